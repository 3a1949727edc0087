/*
 * Keeps a window with an HTML view and a list of earlier pages, and routes documentation links to
 * it. A link reaches the installed callback, which picks the open modal dialog or else the owner,
 * finds or makes the viewer there and shows the page. Showing a new page pushes the current one on
 * the history and going back pops it; both then go through the same navigation step.
 */
#include "gui/kit/HelpViewer.h"

#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/shell/DocumentationLinks.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The address the HTML view loads a local page from: a file URL with the page's query part and
// anchor.
std::string FileAddress(const std::string& page) {
    if (page.starts_with("file:"))
        return page;
    // Query and anchor are cut off before the conversion, which would take '?' and '#' for parts
    // of the file name and escape them; they are appended unchanged below.
    const std::size_t cut = page.find_first_of("?#");
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.substr(0, cut)));
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (cut != std::string::npos)
        address += page.substr(cut);
    return address;
}

} // namespace

HelpViewer::HelpViewer(QWidget* owner)
    : QWidget(owner, Qt::Window), m_browser(new AHTMLBrowserCtrl(this)),
      m_back(new QAction(QStringLiteral("Back"), this)),
      m_webBrowser(new QAction(QStringLiteral("Open in Web Browser"), this)) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Kivano Help"));
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_back->setShortcut(QKeySequence::Back);
    m_back->setEnabled(false);
    bar->addAction(m_back);
    bar->addAction(m_webBrowser);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_browser, 1);
    connect(m_back, &QAction::triggered, this, [this] { GoBack(); });
    connect(m_webBrowser, &QAction::triggered, this, [this] { OpenInWebBrowser(); });
    // The window's title is the page's.
    connect(m_browser, &AHTMLBrowserCtrl::DocumentComplete, this, [this] {
        const QString title = m_browser->GetBrowser()->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Kivano Help") : title);
    });
    // Half the screen's width and three quarters of its height, but at least 480 by 400: an
    // available area of 1920 by 1080 gives 960 by 810.
    const QRect screen = owner != nullptr && owner->screen() != nullptr ? owner->screen()->availableGeometry()
                                                                        : QRect(0, 0, 1280, 800);
    resize(std::max(480, screen.width() / 2), std::max(400, screen.height() * 3 / 4));
}

HelpViewer::~HelpViewer() = default;

HelpViewer& HelpViewer::Of(QWidget& owner) {
    // Looks at direct children alone, so the viewer of a dialog below the owner is not taken for
    // the owner's own.
    for (HelpViewer* viewer : owner.findChildren<HelpViewer*>(Qt::FindDirectChildrenOnly))
        return *viewer;
    return *new HelpViewer(&owner);
}

void HelpViewer::ShowPage(const std::string& page) {
    // Asking again for the page already shown adds no history entry.
    if (!m_page.empty() && m_page != page)
        m_history.push_back(m_page);
    Navigate(page);
}

void HelpViewer::GoBack() {
    if (m_history.empty())
        return;
    // Copied, since pop_back destroys the entry. The page being left is not kept, so there is no
    // way forward again.
    const std::string page = m_history.back();
    m_history.pop_back();
    Navigate(page);
}

void HelpViewer::Navigate(const std::string& page) {
    m_page = page;
    // Callers change the history first; the Back button takes its state from it here.
    m_back->setEnabled(!m_history.empty());
    m_browser->Navigate(FileAddress(page), true);
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void HelpViewer::OpenInWebBrowser() {
    if (!m_page.empty())
        ::OpenInWebBrowser(m_page, "Opening link in external browser failed.");
}

void InstallHelpViewer(QWidget* owner) {
    if (owner == nullptr) {
        SetDocumentationViewer({});
        return;
    }
    SetDocumentationViewer([owner = QPointer<QWidget>(owner)](const std::string& page) {
        // Looked up when the link is opened, because a modal dialog blocks input to a viewer of
        // the main window.
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* holder = modal != nullptr ? modal : owner.data();
        // The QPointer turns null once the owner is destroyed; false tells the caller that no
        // viewer took the page.
        if (holder == nullptr)
            return false;
        HelpViewer::Of(*holder).ShowPage(page);
        return true;
    });
}
