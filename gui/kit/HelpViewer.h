#pragma once
// HelpViewer: the program's own window for the installed documentation and the Kivlang reference.
// It shows a local HTML page in the program's HTML view (AHTMLBrowserCtrl), follows the page's
// links to other local pages inside itself, goes back to the pages shown before, and hands the
// page to the user's web browser only when the user asks ("Open in Web Browser"). Its title is the
// page's title. One viewer belongs to the main window; while a modal dialog is open, pages asked
// for from it show in a viewer of that dialog, so that the user can read them at once.
//
// InstallHelpViewer makes the documentation's links (the Help menu, the reference manual, the
// command line's -cl and -hl, the links of the HTML views) open local pages here. User-interface
// thread only.

#include <QWidget>

#include <string>
#include <vector>

class AHTMLBrowserCtrl;
class QAction;

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by `owner`.
    explicit HelpViewer(QWidget* owner);
    ~HelpViewer() override;

    // The viewer that `owner` owns, made when it has none.
    static HelpViewer& Of(QWidget& owner);

    // Shows the local page (a path or "file://" address, with a query part and an anchor) and
    // brings the window to the front; the page shown before can be gone back to.
    void ShowPage(const std::string& page);
    // The page shown, as given (empty before any).
    const std::string& GetPage() const { return m_page; }
    // The page shown before the current one: shown again.
    void GoBack();
    bool CanGoBack() const { return !m_history.empty(); }
    // Hands the page shown to the user's web browser.
    void OpenInWebBrowser();

    AHTMLBrowserCtrl& GetBrowser() const { return *m_browser; }
    QAction* GetBackAction() const { return m_back; }
    QAction* GetWebBrowserAction() const { return m_webBrowser; }

private:
    void Navigate(const std::string& page);

    AHTMLBrowserCtrl* m_browser;
    QAction* m_back;
    QAction* m_webBrowser;
    std::string m_page;
    std::vector<std::string> m_history;
};

// From now on the documentation's local pages open in the viewer of `owner` (of the open modal
// dialog while there is one); null, or `owner` gone, gives them back to the web browser.
void InstallHelpViewer(QWidget* owner);
