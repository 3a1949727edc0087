#pragma once
// AHTMLBrowserCtrl: the view that shows generated HTML in the user interface (the object
// descriptions, the assistant's start and about pages). It fills one page template, a resource
// of the program, and its owner hands it HTML fragments for the template's body.
//
// Navigation is the program's own. A navigation that the program starts carries the prefix
// "ahtml:" and loads inside; a link whose first word is "about:kivano" or "about:kivano.exe"
// (any case) is a command line of the application and runs through the command container when
// it only shows something (see IsPageLinkCommandAllowed); an
// anchor into the page shown scrolls the page to it; "about:blank" loads inside; every other
// link opens as a documentation link (OpenDocumentationLink: a local page in the program's own
// page view, a web page in the user's browser). A relative link of a local page names the page
// beside it. Pages run no script. Pages load on the next pass of the event loop,
// as a browser's would: a fragment given before the template has loaded waits for it.
// User-interface thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QMenu;
class QTextBrowser;
class QTextCursor;
class QUrl;

// The decoding of navigation addresses: "%XX" of a control character (0 to 30, 127) or of one
// of the address's reserved or unsafe characters becomes that character; two escapes in a row
// that make a two-byte UTF-8 character become it; every other escape stays.
std::string DecodeNavigationAddress(std::string_view address);

// Whether a page link's command line keeps to the options that only show something: an object
// (-ob), a class's reference page (-cl), a file in the editor (-ed) and a message (-ms). A page
// is written from model text, so its links run nothing else (no macro, command or operation).
bool IsPageLinkCommandAllowed(std::string_view command);

class AHTMLBrowserCtrl : public QWidget {
    Q_OBJECT
public:
    // The kinds of context menu, by what lies under the mouse.
    enum MenuId : int {
        MenuDefault = 0,
        MenuImage = 1,
        MenuControl = 2,
        MenuTable = 3,
        MenuTextSelection = 4,
        MenuAnchor = 5
    };

    // Registers with the command container and starts loading the page template.
    explicit AHTMLBrowserCtrl(QWidget* parent = nullptr);
    // Lets the container's target go; the container drops it unless a command of it runs.
    ~AHTMLBrowserCtrl() override;

    // Loads the address inside (after "ahtml:", as the program's own navigation); with
    // `discardPending` a waiting fragment is dropped.
    void Navigate(std::string_view address, bool discardPending);
    // Loads the program's HTML resource of that number ("qrc:/html/<id>.html"); a waiting
    // fragment is dropped.
    void NavigateToResource(int id);
    // Puts `<div class="className">text</div>` into the page's body; before a page with a body
    // has loaded it waits, replacing a fragment that waited before.
    void SetHTML(std::string_view text, std::string_view className);
    // Puts the waiting fragment into the body; false when none waits or no page has loaded.
    bool ApplyPendingHTML();
    bool HasPendingHTML() const { return m_pending; }

    // What a click on a link does (see above); the address as the page has it.
    void HandleNavigation(const std::string& address);
    // The address of the page shown ("qrc:/html/358.html", "about:blank"); empty before any.
    const std::string& GetLocation() const { return m_location; }
    // The fragment in the body, as last put there.
    const std::string& GetBodyHTML() const { return m_body; }

    // The menu for what lies at the cursor (selection, anchor, image, table, or the default).
    static int MenuIdAt(const QTextCursor& cursor, bool hasSelection);
    // The context menu of that kind, or null: none for images, controls and tables, none while
    // the engine would refuse the selection of an operation.
    std::unique_ptr<QMenu> BuildContextMenu(int menuId, const std::string& anchor = {});
    // Whether the engine would take an operation selection now; the engine's answer unless set.
    void SetSelectionAllowedQuery(std::function<bool()> query) { m_selectionAllowed = std::move(query); }

    QTextBrowser* GetBrowser() const { return m_browser; }
    int GetStoreId() const { return m_storeId; }

signals:
    // A page finished loading.
    void DocumentComplete(const QString& address);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Load(const std::string& address);
    void ShowContextMenu(const QPoint& position);
    void Print(bool preview);

    QTextBrowser* m_browser = nullptr;
    int m_storeId = 0;
    std::string m_location;
    std::string m_page; // the HTML text of the page loaded
    std::string m_body;
    std::string m_pendingHTML;
    bool m_pending = false;
    bool m_loaded = false; // a page with a body has finished loading
    int m_loadsQueued = 0;
    std::function<bool()> m_selectionAllowed;
};
