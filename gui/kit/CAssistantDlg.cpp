/*
 * Builds the controls once in OnCreate and then switches between three page controls that share
 * one area: a markup text control for the recent lists and the demo, and two HTML views for the
 * start and about pages. A click on a tab and a call from OpenAssistantPage both end in ShowPage,
 * which hides the three, notes the index and loads the one it shows. A file-wide pointer tracks
 * the open dialog, so that a further request turns that dialog to its page. Closing passes through
 * done, which writes the settings back and drops the pointer.
 */
#include "gui/kit/CAssistantDlg.h"

#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/shell/DemoPackages.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "core/ATex.h"
#include "core/ProductVersionInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>

#include <filesystem>
#include <fstream>

namespace {

// Set by the constructor and cleared by done or the destructor, whichever runs first; it does not
// own the dialog.
CAssistantDlg* openAssistant = nullptr;

// An empty folder becomes "/", "/opt/doc" becomes "/opt/doc/", and a folder that already ends in a
// slash stays as it is.
std::string WithFinalSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// The settings may be null. They are kept as a bare pointer that done writes through, so they must
// outlive the dialog. The other controls stay null until OnCreate makes them.
CAssistantDlg::CAssistantDlg(int firstPage, QWidget* parent, ZavuvSettingsKivano_Assistant* settings)
    : KivSizedDialog("Kivano Assistant", 0.6, 0.6, parent), m_firstPage(firstPage), m_settings(settings),
      m_text(std::make_unique<CTextBrowserCtrl>()) {
    setSizeGripEnabled(true);
    openAssistant = this;
}

CAssistantDlg::~CAssistantDlg() {
    // Another assistant may have registered itself since; its entry must survive the end of this
    // one.
    if (openAssistant == this)
        openAssistant = nullptr;
}

CAssistantDlg* CAssistantDlg::GetInstance() {
    return openAssistant;
}

void CAssistantDlg::OnCreate() {
    KivSizedDialog::OnCreate();
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setFont(GetDialogFont());
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, [this] { done(IdOk); });

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("1080"));
    m_tabs->setFont(GetDialogFont());
    for (const char* text :
         {"Getting Started", "Recent *.kiv files", "Recent project files", "Demo", "About"})
        m_tabs->addTab(QString::fromUtf8(text));
    m_pageArea = new QWidget(this);

    m_text->Configure(0, 1, 0);
    m_text->Create(m_pageArea);
    m_about = new AHTMLBrowserCtrl(m_pageArea);
    m_start = new AHTMLBrowserCtrl(m_pageArea);
    m_about->hide();
    m_start->hide();

    // An index outside the tabs selects tab 0: with five tabs, 7 gives 0 and 4 stays 4. The tab is
    // set before currentChanged is connected, so this step loads nothing and the direct ShowPage
    // call loads the first page once.
    const int first = m_firstPage >= 0 && m_firstPage < m_tabs->count() ? m_firstPage : 0;
    m_tabs->setCurrentIndex(first);
    ShowPage(m_firstPage);
    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int index) { UserCallbackGuard([this, index] { ShowPage(index); }); });

    m_startup = new QCheckBox(QStringLiteral("Open Kivano Assistant on startup"), this);
    m_startup->setObjectName(QStringLiteral("1081"));
    m_startup->setFont(GetDialogFont());
    m_startup->setChecked(m_settings != nullptr && m_settings->Open_on_system_start->IsOn());
    m_startup->adjustSize();
    // The controls show also when the dialog was shown before it made them.
    for (QWidget* control : {static_cast<QWidget*>(m_tabs), m_pageArea, static_cast<QWidget*>(m_close),
                             static_cast<QWidget*>(m_startup)})
        control->show();
    Layout();
}

int CAssistantDlg::DoModal() {
    return KivSizedDialog::DoModal();
}

void CAssistantDlg::done(int result) {
    // Other endings leave the startup setting alone, as does a dialog that ends before OnCreate
    // has made the check box. The page index needs a similar check, being -1 until a page was
    // shown.
    if (result == IdOk && m_settings != nullptr && m_startup != nullptr)
        m_settings->Open_on_system_start->SetOn(m_startup->isChecked());
    // The page shown last is the one the assistant opens on next time.
    if (m_settings != nullptr && m_currentPage >= 0)
        m_settings->Tab_id->Data()[0] = m_currentPage;
    // Cleared before the base class ends the dialog, so that from here on OpenAssistantPage makes
    // a new one and does not turn to a dialog that is closing.
    if (openAssistant == this)
        openAssistant = nullptr;
    KivSizedDialog::done(result);
}

void CAssistantDlg::resizeEvent(QResizeEvent* event) {
    KivSizedDialog::resizeEvent(event);
    Layout();
}

void CAssistantDlg::Layout() {
    // A resize can arrive before OnCreate has made the controls; there is nothing to place then.
    if (m_tabs == nullptr)
        return;
    const int w = width();
    const int h = height();
    const int tabHeight = m_tabs->sizeHint().height();
    m_tabs->setGeometry(2, 2, w - 4, tabHeight);
    // Leaves a strip at the bottom for the button and the check box. With a height of 400 and tabs
    // 30 high, the area runs from 32 to 352 and the strip's controls start at 362. The maximum
    // keeps a very low window from giving a negative height.
    m_pageArea->setGeometry(2, 2 + tabHeight, w - 4, std::max(0, h - 50 - tabHeight));
    const QRect inside(0, 0, m_pageArea->width(), m_pageArea->height());
    if (ARichEditCtrl* text = m_text->GetRichEdit())
        text->setGeometry(inside);
    m_about->setGeometry(inside);
    m_start->setGeometry(inside);
    m_close->setGeometry(w - 110, h - 38, 100, 28);
    m_startup->setGeometry(10, h - 38, m_startup->width(), 28);
}

void CAssistantDlg::ShowPage(int index) {
    // The controls must exist before a page can be shown, also when a caller asks early. OnCreate
    // itself calls ShowPage, so EnsureCreated must not start OnCreate again from here.
    EnsureCreated();
    ARichEditCtrl* text = m_text->GetRichEdit();
    if (text != nullptr)
        text->hide();
    m_about->hide();
    m_start->hide();
    m_currentPage = index;
    const ApplicationFolders& folders = GetApplicationFolders();
    switch (index) {
    case PageRecentModels:
    case PageRecentProjects:
        if (text != nullptr)
            text->show();
        // The text control serves the lists and the demo with different settings, so it is
        // configured anew before each load.
        m_text->Configure(0, 0, 0);
        m_text->LoadFile(folders.roamingDataFolder + (index == PageRecentModels
                                                          ? "/RecentKivFiles.list.kivml"
                                                          : "/RecentZavuvAndMainFiles.list.kivml"));
        break;
    case PageDemo:
        if (text != nullptr)
            text->show();
        ShowDemoPage();
        break;
    case PageAbout:
        m_about->show();
        m_about->SetHTML(AboutPageHtml(folders.documentationFolder), "default_body");
        break;
    // The start page, and also the fallback for an index that names no page.
    default:
        m_start->show();
        m_start->Navigate(StartPageAddress(folders.assistFolder + "/GettingStarted.html"), true);
        break;
    }
}

void CAssistantDlg::ShowDemoPage() {
    const ApplicationFolders& folders = GetApplicationFolders();
    m_text->Configure(0, 1, 1);
    m_text->LoadFile(folders.assistFolder + "/DemoInstallGuide.kivml");
    // The guide is loaded first and the package pages after it, in the order of DemoPackages.
    for (const char* package : DemoPackages) {
        const std::string page = DemoPackagePagePath(folders.roamingDataFolder, package);
        // Without its page the package is not installed: its introduction is written, which
        // tells what it holds and links to the install, which asks for the folder. Opening the
        // tab asks nothing.
        if (!std::ifstream(page).good())
            RunDemoPackageScript(package, "", folders.roamingDataFolder, true);
        m_text->LoadFile(page, 1, true);
    }
}

// The folder is escaped because it goes into href attributes, where a quote or an ampersand would
// break the markup. The slash is added first, so the file names can simply be appended.
std::string CAssistantDlg::AboutPageHtml(const std::string& documentationFolder) {
    const std::string base = ATex::EscapeHtml(WithFinalSlash(documentationFolder));
    std::string html;
    auto line = [&html](const std::string& piece) { html += piece + "\n"; };
    line("Kivano version : " + GetVersionText(VersionFormatNumbers));
    line("<br />");
    line("<br />");
    line("<br />");
    line("<br/>");
    line(ATex::EscapeHtml(GetLegalNoticeText()) + "<br/>");
    line("<br/>");
    line("Kivano uses third party modules under license, see Acknowledgements in the Release Notes. <br/>");
    line("<a href=\"" + base + "ReleaseNotes.html\">");
    line("<button class=\"button\" title=\"Release Notes\">Release Notes</button>");
    line("</a><br/>");
    line("<a href=\"" + base + "ack.html\">");
    line("<button class=\"button\" title=\"Go to the Acknowledgements section of the Kivano documentation\">"
         "Acknowledgements</button>");
    line("</a><br/>");
    return html;
}

// Version 2.5.1 with build 300 gives "?v1=2&v2=5&v3=1&v4=300" after the file's path, which lets
// the page read the version from its own address.
std::string CAssistantDlg::StartPageAddress(const std::string& startPage) {
    const ProductVersionInfo& version = GetProductVersionInfo();
    return "file://" + startPage + "?v1=" + std::to_string(version.major) +
           "&v2=" + std::to_string(version.minor) + "&v3=" + std::to_string(version.patch) +
           "&v4=" + std::to_string(version.buildNumber);
}

int OpenAssistantPage(int page, QWidget* owner, ZavuvSettingsKivano_Assistant* settings) {
    // The assistant stays beside the main window without holding it: a file handed over by
    // another start, or opened meanwhile, reaches the main window at once. It remembers the page
    // it shows last when it closes.
    if (CAssistantDlg* open = CAssistantDlg::GetInstance()) {
        // Called directly because setCurrentIndex sends no signal when the tab is already the
        // current one, and the page would then not be loaded afresh. The owner and settings passed
        // in are not used on this path.
        open->ShowPage(page);
        open->GetTabs()->setCurrentIndex(page);
        open->raise();
        open->activateWindow();
        return page;
    }
    auto* dialog = new CAssistantDlg(page, owner, settings);
    // The dialog frees itself when it closes, so this pointer must not be kept; GetInstance gives
    // the open one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
    return page;
}
