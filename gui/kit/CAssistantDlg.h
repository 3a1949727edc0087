#pragma once
// CAssistantDlg: the assistant, a resizable dialog with five pages: the start page, the recent
// model files, the recent project and main files, the demo packages and the about page. The
// program shows it beside the main window without holding the main window (About shows it
// modal). The start and about pages are HTML views, the others markup views. Its check box "Open
// Kivano Assistant on startup" shows the assistant setting Open_on_system_start and writes it
// back only when the dialog ends with Close; the page shown last is written to Tab_id whenever
// it ends.
//
// The pages and scripts come from the application's folders (gui/shell/DocumentationLinks.h):
// the start page and the demo install guide in the assistant folder, the recent lists and the
// demo package pages in the user's data folder. User-interface thread only.

#include "gui/kit/KivSizedDialog.h"

#include <memory>
#include <string>

class AHTMLBrowserCtrl;
class CTextBrowserCtrl;
class QCheckBox;
class QPushButton;
class QTabBar;
class ZavuvSettingsKivano_Assistant;

class CAssistantDlg : public KivSizedDialog {
    Q_OBJECT
public:
    enum Page : int {
        PageStart = 0,
        PageRecentModels = 1,
        PageRecentProjects = 2,
        PageDemo = 3,
        PageAbout = 4
    };

    // Opens on the page (0 to 4) with the assistant folder of the desktop settings; without one
    // nothing is remembered.
    explicit CAssistantDlg(int firstPage, QWidget* parent = nullptr,
                           ZavuvSettingsKivano_Assistant* settings = nullptr);
    ~CAssistantDlg() override;

    // The open assistant, or null.
    static CAssistantDlg* GetInstance();

    // Ends with Close: the check box's state goes into the setting.
    int DoModal() override;
    // Shows the page: its control, loaded afresh.
    void ShowPage(int index);
    // The page shown last; -1 before any.
    int GetCurrentPage() const { return m_currentPage; }

    // The controls, for the tests and the owner.
    QTabBar* GetTabs() const { return m_tabs; }
    QPushButton* GetCloseButton() const { return m_close; }
    QCheckBox* GetStartupCheckBox() const { return m_startup; }
    CTextBrowserCtrl& GetTextBrowser() const { return *m_text; }
    AHTMLBrowserCtrl* GetAboutBrowser() const { return m_about; }
    AHTMLBrowserCtrl* GetStartBrowser() const { return m_start; }

    // The packages of the demo page.
    static constexpr const char* DemoPackages[] = {"DemoRepository"};
    // The about page's HTML body.
    static std::string AboutPageHtml(const std::string& documentationFolder);
    // The start page's address: the file and the product version as "?v1=M&v2=m&v3=p&v4=build".
    static std::string StartPageAddress(const std::string& startPage);

protected:
    void OnCreate() override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void Layout();
    void ShowDemoPage();

    int m_firstPage;
    int m_currentPage = -1;
    ZavuvSettingsKivano_Assistant* m_settings;
    QTabBar* m_tabs = nullptr;
    QWidget* m_pageArea = nullptr;
    QPushButton* m_close = nullptr;
    QCheckBox* m_startup = nullptr;
    std::unique_ptr<CTextBrowserCtrl> m_text;
    AHTMLBrowserCtrl* m_about = nullptr;
    AHTMLBrowserCtrl* m_start = nullptr;
};

// Shows the assistant on the page, beside its owner and without holding it (About is page 4), with
// the assistant folder of the desktop settings; an assistant already open turns to the page and
// comes to the front. Answers the page.
int OpenAssistantPage(int page, QWidget* owner, ZavuvSettingsKivano_Assistant* settings = nullptr);
