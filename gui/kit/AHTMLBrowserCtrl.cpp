/*
 * Shows local HTML pages in a text browser and decides what each followed link does. Clicked links
 * and Navigate meet in HandleNavigation, which loads a page into the view, runs an application
 * command through the view's target in the command container, scrolls to an anchor, or passes the
 * address on as a documentation link. Loads are queued on the event loop, so a fragment given to
 * SetHTML waits until the last queued page is in place. The unchanged page text is kept apart from
 * the fragment, so each new fragment replaces the one before.
 */
#include "gui/kit/AHTMLBrowserCtrl.h"

#include "gui/kit/ACommandContainer.h"
#include "gui/shell/DocumentationLinks.h"

#include "Kivlang/I2KivanoApp.h"
#include "core/CProgramArgParser.h"
#include "core/LogSystem.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextTable>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitHtmlPagesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(HtmlPages);
        return true;
    }();
    (void)done;
}

namespace {

// The characters whose escapes a navigation address may carry decoded.
constexpr std::string_view decodedCharacters = " \"<>#{}|\\^~[]`$&+,./:;=?@-_!*()'";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of the escape at `at`, or -1 when there is none.
int EscapeAt(std::string_view text, std::size_t at) {
    // The length test also covers a position past the end, which the look-ahead in
    // DecodeNavigationAddress can ask for. "%2F" gives 2 * 16 + 15 = 47.
    if (at + 3 > text.size() || text[at] != '%')
        return -1;
    const int high = HexValue(text[at + 1]);
    const int low = HexValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast matters: tolower is undefined for the negative values that bytes above 127 have
    // where char is signed.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The page part of an address: before its last "#".
std::string PagePart(const std::string& address) {
    const std::size_t hash = address.rfind('#');
    return hash == std::string::npos ? address : address.substr(0, hash);
}

// The page's text with the body's content replaced by the fragment.
std::string WithBody(const std::string& page, const std::string& fragment) {
    // Lowering keeps the length, so positions found in the copy are valid in the page itself.
    const std::string lower = Lower(page);
    const std::size_t open = lower.find("<body");
    const std::size_t openEnd = open == std::string::npos ? std::string::npos : lower.find('>', open);
    const std::size_t close = lower.rfind("</body>");
    // A page without a complete body, such as the empty text of a file that did not open, gives
    // way to the fragment alone.
    if (openEnd == std::string::npos || close == std::string::npos || close < openEnd)
        return fragment;
    return page.substr(0, openEnd + 1) + fragment + page.substr(close);
}

// The browser of the view: links and the context menu go to the view.
class HtmlTextBrowser : public QTextBrowser {
public:
    explicit HtmlTextBrowser(QWidget* parent) : QTextBrowser(parent) {}
    std::function<void(const QPoint&)> onContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onContextMenu)
            onContextMenu(event->pos());
        // Accepted even when no menu was shown, so that the event does not travel on to the parent
        // widget.
        event->accept();
    }
};

} // namespace

bool IsPageLinkCommandAllowed(std::string_view command) {
    // The application's options, so that each is recognised by its short or long name.
    static const CProgramArgParser parser = [] {
        CProgramArgParser options;
        for (const auto& [shortName, longName] : {std::pair{"hl", "help"},
                                                  {"ed", "editor"},
                                                  {"en", "editorname"},
                                                  {"ob", "object"},
                                                  {"cl", "class"},
                                                  {"mc", "macro"},
                                                  {"xp", "os_explorer"},
                                                  {"ws", "kivworkspace"},
                                                  {"ni", "noninteractive"},
                                                  {"cm", "command"},
                                                  {"ms", "message"},
                                                  {"op", "operation"},
                                                  {"co", "classoperation"}})
            options.AddOption(shortName, longName, nullptr, ProgramArgOption::Text);
        return options;
    }();
    const std::string text(command);
    std::string program;
    std::vector<ProgramArgOption> all;
    std::vector<ProgramArgOption> found;
    std::vector<ProgramArgOption> missing;
    std::string leftover;
    parser.Parse(text.c_str(), &program, all, found, missing, leftover);
    // One option outside these four refuses the whole command: "ob" together with "cm" fails on
    // "cm". A command in which no option is found passes.
    for (const ProgramArgOption& option : found)
        if (option.shortName != "ob" && option.shortName != "cl" && option.shortName != "ed" &&
            option.shortName != "ms")
            return false;
    return true;
}

// Decodes in one pass and never reads its own output again. Escapes of letters, digits and "%"
// stay as they are: "a%20b%41" becomes "a b%41", and "%2541" is unchanged, so decoding cannot
// create a new escape.
std::string DecodeNavigationAddress(std::string_view address) {
    std::string decoded;
    decoded.reserve(address.size());
    std::size_t i = 0;
    while (i < address.size()) {
        const int value = EscapeAt(address, i);
        if (value < 0) {
            decoded += address[i++];
            continue;
        }
        const char c = static_cast<char>(value);
        if ((value >= 0 && value <= 30) || value == 127 ||
            (value < 128 && value != 0 && decodedCharacters.find(c) != std::string_view::npos)) {
            decoded += c;
            i += 3;
            continue;
        }
        // "%C3%A4" passes this test and becomes two bytes, moving on by six characters. Longer
        // sequences such as "%E2%82%AC" fail it and keep their escapes, as does a lead byte
        // without its second.
        const int next = EscapeAt(address, i + 3);
        if (value >= 0xC2 && value <= 0xDF && next >= 0x80 && next <= 0xBF) {
            // A two-byte UTF-8 character; the program's text is UTF-8.
            decoded += c;
            decoded += static_cast<char>(next);
            i += 6;
            continue;
        }
        decoded += address.substr(i, 3);
        i += 3;
    }
    return decoded;
}

AHTMLBrowserCtrl::AHTMLBrowserCtrl(QWidget* parent) : QWidget(parent) {
    InitHtmlPagesOnce();
    m_storeId = ACommandContainer::Instance().RegisterBrowserCtrl(this);
    auto* browser = new HtmlTextBrowser(this);
    m_browser = browser;
    // The browser must not follow links itself; it only reports them, and HandleNavigation
    // decides.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setAcceptDrops(false);
    m_browser->setGeometry(0, 0, width(), height());
    browser->onContextMenu = [this](const QPoint& position) { ShowContextMenu(position); };
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // A relative link of a local page names a page beside it.
        const QUrl base(QString::fromStdString(m_location));
        const QUrl target = url.isRelative() && base.isLocalFile() ? base.resolved(url) : url;
        HandleNavigation(target.toString(QUrl::FullyEncoded).toStdString());
    });
    // Both loads are only queued here, so a fragment set right after construction is held until
    // the resource page is shown.
    Load("about:blank");
    NavigateToResource(358);
}

AHTMLBrowserCtrl::~AHTMLBrowserCtrl() {
    ACommandContainer& container = ACommandContainer::Instance();
    // The use must be given up first, since Remove leaves a target in use alone. If a command of
    // this view is still running, the target stays and a later registration sweeps it out.
    if (AHTMLCtrlStore* store = container.FindHtmlCtrlStore(m_storeId))
        store->ReleaseControl();
    container.Remove(m_storeId);
}

void AHTMLBrowserCtrl::Navigate(std::string_view address, bool discardPending) {
    if (discardPending) {
        m_pendingHTML.clear();
        m_pending = false;
    }
    // The prefix makes HandleNavigation load the address into this view instead of treating it as
    // a command or an outside link.
    HandleNavigation("ahtml:" + std::string(address));
}

void AHTMLBrowserCtrl::NavigateToResource(int id) {
    Navigate("qrc:/html/" + std::to_string(id) + ".html", true);
}

void AHTMLBrowserCtrl::SetHTML(std::string_view text, std::string_view className) {
    const std::string fragment =
        "<div class=\"" + std::string(className) + "\">" + std::string(text) + "</div>";
    // Shown at once only when a page is in place and no load is queued; otherwise the queued page
    // would wipe it out. Only the latest waiting fragment is kept.
    if (m_loaded && !m_pending && m_loadsQueued == 0) {
        m_body = fragment;
        m_browser->setHtml(QString::fromStdString(WithBody(m_page, m_body)));
        return;
    }
    m_pendingHTML = fragment;
    m_pending = true;
}

bool AHTMLBrowserCtrl::ApplyPendingHTML() {
    if (!m_pending || !m_loaded)
        return false;
    m_body = m_pendingHTML;
    // Built from the page as loaded, not from what is shown, so fragments do not pile up.
    m_browser->setHtml(QString::fromStdString(WithBody(m_page, m_body)));
    m_pendingHTML.clear();
    m_pending = false;
    return true;
}

void AHTMLBrowserCtrl::Load(const std::string& address) {
    // A page loads on the next pass of the event loop, as a browser's would.
    ++m_loadsQueued;
    // With the view as the timer's context, a load still queued when the view is destroyed does
    // not run.
    QTimer::singleShot(0, this, [this, address] {
        // Counted down first, so that a slot of DocumentComplete calling SetHTML sees only the
        // loads still to come.
        --m_loadsQueued;
        std::string target = address;
        if (Lower(target).starts_with("res://"))
            target = "qrc:/" + target.substr(6);
        m_location = target;
        m_body.clear();
        if (target == "about:blank") {
            m_page.clear();
            // A blank view does not count as loaded, so SetHTML keeps its fragment for the next
            // real page.
            m_loaded = false;
            m_browser->clear();
        } else {
            const QUrl url(QString::fromStdString(target));
            // "qrc:/html/358.html" is opened as ":/html/358.html". The fragment is not part of the
            // path; it is used for scrolling below.
            const QString file = url.scheme() == "qrc" ? ":" + url.path()
                                 : url.isLocalFile()   ? url.toLocalFile()
                                                       : QString::fromStdString(target);
            QFile in(file);
            m_page = in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
            // Set even when the file did not open, so a waiting fragment is still shown.
            m_loaded = true;
            m_browser->document()->setBaseUrl(url);
            m_browser->setHtml(QString::fromStdString(m_page));
            if (url.hasFragment())
                m_browser->scrollToAnchor(url.fragment());
        }
        emit DocumentComplete(QString::fromStdString(m_location));
        // With several loads queued, only the last may take the fragment; an earlier one would use
        // it up and the next page would replace it.
        if (m_location != "about:blank" && m_loadsQueued == 0)
            ApplyPendingHTML();
    });
}

void AHTMLBrowserCtrl::HandleNavigation(const std::string& address) {
    const std::string decoded = DecodeNavigationAddress(address);
    // The prefix has six characters, so seven means at least one character of address; a bare
    // "ahtml:" goes on as an ordinary link.
    if (Lower(decoded).starts_with("ahtml:") && decoded.size() >= 7) {
        Load(decoded.substr(6));
        return;
    }
    ACommandContainer& container = ACommandContainer::Instance();
    AHTMLCtrlStore* store = container.FindHtmlCtrlStore(m_storeId);
    // Ordinary links pass through the target too, to have their first word split off. While a
    // command runs the target refuses, and the click is ignored.
    if (store == nullptr || decoded.empty() || !store->SetCommand(decoded))
        return;
    const std::string name = Lower(store->GetCommandName());
    if (name == "about:kivano" || name == "about:kivano.exe") {
        if (!IsPageLinkCommandAllowed(decoded)) {
            store->Reset();
            LogSystem::Instance().Log(
                "UI",
                "A page link may only show objects, classes, files and messages; not run: " + decoded + "\n",
                LogWarning);
            return;
        }
        // Null, because the target took the command above and would refuse it a second time.
        container.Execute(m_storeId, nullptr);
        return;
    }
    // Not a command: the target must be freed on this path, or it would stay busy and refuse every
    // later link.
    store->Reset();
    if (decoded.find('#') != std::string::npos) {
        const std::string page = PagePart(decoded);
        // The location is stored undecoded, so it is decoded here to compare like with like;
        // letter case is ignored.
        const std::string current = PagePart(DecodeNavigationAddress(m_location));
        if (m_location.empty() || Lower(page) == Lower(current) || page.empty()) {
            // An anchor in the page shown: the page scrolls to it.
            m_browser->scrollToAnchor(QString::fromStdString(decoded.substr(decoded.rfind('#') + 1)));
            return;
        }
        OpenDocumentationLink(decoded, "Opening link in external browser failed.");
        return;
    }
    if (decoded == "about:blank") {
        Load(decoded);
        return;
    }
    OpenDocumentationLink(address, "Opening link in external browser failed.");
}

// A cursor's format is that of the character before it, so the next character is examined as well;
// otherwise the first letter of a link could be missed. The order decides overlaps: a linked image
// counts as an image, and a link in a table as a link.
int AHTMLBrowserCtrl::MenuIdAt(const QTextCursor& cursor, bool hasSelection) {
    if (hasSelection)
        return MenuTextSelection;
    QTextCursor after = cursor;
    const QTextCharFormat format = cursor.charFormat();
    after.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat next = after.charFormat();
    if (format.isImageFormat() || next.isImageFormat())
        return MenuImage;
    if (format.isAnchor() || next.isAnchor())
        return MenuAnchor;
    if (cursor.currentTable() != nullptr)
        return MenuTable;
    return MenuDefault;
}

std::unique_ptr<QMenu> AHTMLBrowserCtrl::BuildContextMenu(int menuId, const std::string& anchor) {
    bool allowed = true;
    // The view's own callback takes precedence over the engine; with neither present, the menu is
    // allowed.
    if (m_selectionAllowed) {
        allowed = m_selectionAllowed();
    } else if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance()) {
        allowed = engine->MaySelectOperation();
    }
    // Images and tables get no menu, and the caller must expect null.
    if (!allowed || (menuId != MenuDefault && menuId != MenuTextSelection && menuId != MenuAnchor))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&menu](const char* text, int commandId, std::function<void()> run) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(commandId);
        // The menu is the connection's context, so the actions' functions go with it.
        QObject::connect(action, &QAction::triggered, menu.get(), std::move(run));
    };
    const auto selectAll = [this] { m_browser->selectAll(); };
    const auto copy = [this] { m_browser->copy(); };
    const auto print = [this] { Print(false); };
    const auto preview = [this] { Print(true); };
    if (menuId == MenuAnchor) {
        // Goes through HandleNavigation, so the limits on page commands and the busy check hold
        // here too.
        add("Open", 2136, [this, anchor] { HandleNavigation(anchor); });
        add("Copy", 15, copy);
        add("Copy Shortcut", 2262,
            [anchor] { QApplication::clipboard()->setText(QString::fromStdString(anchor)); });
        return menu;
    }
    if (menuId == MenuTextSelection)
        add("Copy", 15, copy);
    add("Select All", 31, selectAll);
    add("Print...", 27, print);
    add("Print Preview", 2003, preview);
    return menu;
}

void AHTMLBrowserCtrl::ShowContextMenu(const QPoint& position) {
    const QTextCursor cursor = m_browser->cursorForPosition(position);
    // The selection is the browser's own, wherever it lies, so it wins over a link or image under
    // the pointer.
    const int menuId = MenuIdAt(cursor, m_browser->textCursor().hasSelection());
    const std::string anchor = m_browser->anchorAt(position).toStdString();
    std::unique_ptr<QMenu> menu = BuildContextMenu(menuId, anchor);
    if (menu != nullptr)
        menu->exec(m_browser->viewport()->mapToGlobal(position));
}

void AHTMLBrowserCtrl::Print(bool preview) {
    // Declared before the dialogs, which keep its address, so that it outlives them.
    QPrinter printer;
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        // Connected before exec, because the preview asks for its pages while the dialog is open.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* target) { m_browser->document()->print(target); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        m_browser->document()->print(&printer);
}

void AHTMLBrowserCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The browser is in no layout, so its size has to follow the view by hand.
    m_browser->setGeometry(0, 0, width(), height());
}
