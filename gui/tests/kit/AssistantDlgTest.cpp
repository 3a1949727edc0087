// The assistant: each tab shows its own control, the demo page prepares the page of a package
// that is not installed and asks nothing, the bundled demo page's text and links, the start-up
// switch is written only by Close, the about page and the start page's address, and the open
// assistant as the process knows it.

#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CAssistantDlg.h"
#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/shell/DemoPackages.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/KivSwitchVar.h"
#include "core/ProductVersionInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class AssistantDlgTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
        settings = std::make_unique<KivWinGUISettingsRoot>();
        settings->SetRuntimeClass(KivWinGUISettingsRoot::GetRuntimeClass());
        // Taken before the folders are replaced further down, since TearDown has no other record
        // of what to put back.
        previous = GetApplicationFolders();
        ApplicationFolders folders;
        folders.assistFolder = (folder / "Assist").string();
        folders.documentationFolder = (folder / "Documentation").string();
        folders.roamingDataFolder = (folder / "data").string();
        folders.versionDocumentsFolder = (folder / "documents").string();
        folders.demoScriptsFolder = (folder / "Assist" / "Demo").string();
        SetApplicationFolders(folders);
        Write("Assist/DemoInstallGuide.kivml", Document("Install guide text"));
        Write("Assist/GettingStarted.html", "<html><body>Welcome page</body></html>");
        Write("data/RecentKivFiles.list.kivml", Document("recent model list"));
        Write("data/RecentZavuvAndMainFiles.list.kivml", Document("recent project list"));
        // The preparation script writes the package page; the install script leaves a mark.
        Write("Assist/Demo/DemoRepository.preinstall.sh",
              "printf '%s' '" + Document("Package introduction") + "' > \"$2\"\n");
        // The script writes its first argument to a side file and then renames it, so a reader
        // that finds "installed" finds it complete.
        Write("Assist/Demo/DemoRepository.install.sh",
              "printf '%s\\n' \"$1\" > \"" + (folder / "installed.part").string() + "\"\nmv \"" +
                  (folder / "installed.part").string() + "\" \"" + (folder / "installed").string() + "\"\n");
    }
    // Undoes SetUp in reverse: the folders first, then the settings while the QApplication still
    // lives, then the application, and the base class last.
    void TearDown() override {
        SetApplicationFolders(previous);
        settings.reset();
        application.reset();
        GuiTest::TearDown();
    }

    // The body goes in unescaped, so it may hold markup. One body also ends up between single
    // quotes in a shell script, where an apostrophe would end the quoting early.
    static std::string Document(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n" + body +
               "\n</kv:kivml>\n";
    }
    // The parent folders come first because a file stream does not create them. The stream is a
    // temporary, so the file is flushed and closed when the statement ends and can be read
    // straight after.
    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories((folder / relative).parent_path());
        std::ofstream(folder / relative, std::ios::binary) << text;
    }
    // Several passes, because handling one event can post others; the fixed count keeps a source
    // that posts without end from hanging the test.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    static std::string Text(CAssistantDlg& dialog) {
        return dialog.GetTextBrowser().GetRichEdit()->toPlainText().toStdString();
    }
    // Which of the three controls is shown: "text", "about", "start".
    static std::vector<std::string> Shown(CAssistantDlg& dialog) {
        // Asks isHidden rather than isVisible: the children of a dialog that was not shown are all
        // invisible, while isHidden still tells which of them the tab switch put away. The names
        // come in a fixed order, so the result can be compared as a whole.
        std::vector<std::string> shown;
        if (!dialog.GetTextBrowser().GetRichEdit()->isHidden())
            shown.push_back("text");
        if (!dialog.GetAboutBrowser()->isHidden())
            shown.push_back("about");
        if (!dialog.GetStartBrowser()->isHidden())
            shown.push_back("start");
        return shown;
    }
    ZavuvSettingsKivano_Assistant* Assistant() { return settings->Kivano_Assistant; }

    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static instead of locals of SetUp.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<KivWinGUISettingsRoot> settings;
    ApplicationFolders previous;
};

} // namespace

TEST_F(AssistantDlgTest, EachTabShowsItsOwnControl) {
    MessageBoxRecorder boxes({MessageBoxAnswer::No});
    CAssistantDlg dialog(CAssistantDlg::PageRecentModels, nullptr, Assistant());
    dialog.EnsureCreated();
    // The page numbers are written as literals here, so a change in the order of the tabs fails
    // this test even if the page constants move along with it.
    EXPECT_EQ(dialog.GetCurrentPage(), 1);
    EXPECT_EQ(dialog.GetTabs()->count(), 5);
    EXPECT_EQ(dialog.GetTabs()->tabText(3).toStdString(), "Demo");
    EXPECT_EQ(dialog.GetTabs()->currentIndex(), 1);
    // The text is null for the pages that do not use the text control; for those the loop checks
    // just which control is shown.
    struct Row {
        int page;
        std::vector<std::string> shown;
        const char* text;
    };
    // Row one names the page the dialog opened on, so it checks the state after creation. The text
    // control is then refilled for page 2, hidden for 0 and 4, and has to come back with new text
    // for page 3.
    const Row rows[] = {{1, {"text"}, "recent model list"},
                        {2, {"text"}, "recent project list"},
                        {0, {"start"}, nullptr},
                        {4, {"about"}, nullptr},
                        {3, {"text"}, "Install guide text"}};
    for (const Row& row : rows) {
        dialog.GetTabs()->setCurrentIndex(row.page);
        Settle();
        EXPECT_EQ(dialog.GetCurrentPage(), row.page);
        EXPECT_EQ(Shown(dialog), row.shown) << row.page;
        if (row.text != nullptr) {
            EXPECT_NE(Text(dialog).find(row.text), std::string::npos) << row.page << ": " << Text(dialog);
        }
    }
    // Read while the Demo tab is current: the start page's control is hidden by now but still
    // holds the page it loaded in the third row.
    EXPECT_NE(dialog.GetStartBrowser()->GetBrowser()->toPlainText().toStdString().find("Welcome page"),
              std::string::npos);
}

TEST_F(AssistantDlgTest, DemoPageWithoutThePackagePagePreparesItAndAsksNothing) {
    MessageBoxRecorder boxes({MessageBoxAnswer::Yes});
    {
        CAssistantDlg dialog(CAssistantDlg::PageDemo, nullptr, Assistant());
        dialog.EnsureCreated();
        // Opening the tab neither asks nor installs: the package page's link does, asking for
        // the folder.
        EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
        // There is no Settle before these reads, so the preparation script must have run and its
        // page been loaded by the time EnsureCreated returns. Both documents stand in the one text
        // control.
        EXPECT_NE(Text(dialog).find("Install guide text"), std::string::npos);
        EXPECT_NE(Text(dialog).find("Package introduction"), std::string::npos);
    }
    // With the page present nothing is asked either, and the page is shown.
    CAssistantDlg again(CAssistantDlg::PageDemo, nullptr, Assistant());
    again.EnsureCreated();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_NE(Text(again).find("Package introduction"), std::string::npos);
    // The page was already there, so there is no script result to wait for and no watch is
    // started.
    EXPECT_FALSE(again.GetTextBrowser().IsFileWatchRunning());
}

// The installation's own demo page, before and after the package is installed: sentences keep
// the blanks between their words, and every installed model is a link of its own on its own line.
TEST_F(AssistantDlgTest, TheBundledDemoPageReadsAsSentencesWithOneLinkPerModel) {
    // A copy with two folders changed: the pages and scripts come from the real installation,
    // while the data folder stays the test's own, so what the scripts write lands there.
    ApplicationFolders folders = GetApplicationFolders();
    folders.assistFolder = std::string(KIVANO_INSTALLATION_DIR) + "/Assist";
    folders.demoScriptsFolder = folders.assistFolder + "/Demo";
    SetApplicationFolders(folders);
    MessageBoxRecorder boxes;
    CAssistantDlg dialog(CAssistantDlg::PageDemo, nullptr, Assistant());
    dialog.EnsureCreated();
    const std::string before = Text(dialog);
    // Each phrase runs over several words, so a blank lost between two of them fails the search;
    // the one ending in a line feed also fixes where its line stops.
    for (const char* text : {"a folder of your choice. Installing a package again replaces",
                             "motion capture from C3D and BVH files", "modelling language.\n",
                             "They are not installed yet. Install the demo models"})
        EXPECT_NE(before.find(text), std::string::npos) << text << "\n" << before;
    EXPECT_TRUE(boxes.Texts().empty());

    // The folder name holds a blank, so the path has to reach the script as one argument.
    const fs::path target = folder / "Demo models";
    const fs::path page = folder / "data" / "DemoRepository.kivml";
    ASSERT_TRUE(RunDemoPackageScript("DemoRepository", target.string(), (folder / "data").string(), false));
    // Reads the page afresh at each call and wants both a model link and the closing root tag, so
    // a half-written page does not count; a missing file reads as empty and gives false. The extra
    // parentheses keep the declaration from being parsed as a function.
    const auto installed = [&page] {
        std::ifstream in(page);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("kv:loadmain") != std::string::npos && text.find("</kv:kivml>") != std::string::npos;
    };
    // At most 3000 waits of 10 ms, about 30 seconds, ending as soon as the page is complete. No
    // events are processed meanwhile, so the dialog still shows the old page afterwards.
    for (int i = 0; i < 3000 && !installed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(installed());
    // Demo is already the current page, so this call has to load the file again, not just switch
    // tabs.
    dialog.ShowPage(CAssistantDlg::PageDemo);
    const std::string after = Text(dialog);
    std::vector<std::string> models;
    for (const auto& entry : fs::recursive_directory_iterator(target))
        if (entry.path().extension() == ".kiv")
            models.push_back(entry.path().lexically_relative(target).string());
    // With a single model, one link for each model and one link for the whole list would look the
    // same.
    ASSERT_GE(models.size(), 2u);
    std::size_t links = 0;
    for (const ARichEditCtrlLinkRange& link : dialog.GetTextBrowser().GetRichEdit()->GetLinks())
        links += link.tag == "kv:loadmain" ? 1 : 0;
    EXPECT_EQ(links, models.size());
    // A line feed on both sides means the path stands alone on its line; a path that is merely
    // part of a longer one does not match.
    for (const std::string& model : models)
        EXPECT_NE(after.find("\n" + model + "\n"), std::string::npos) << model << "\n" << after;
}

TEST_F(AssistantDlgTest, CloseWritesTheCheckBoxTheCloseBoxLeavesTheSetting) {
    KivSwitchVar& setting = *Assistant()->Open_on_system_start;
    // The test can only see a write if the setting starts on, as both dialogs below clear the
    // check box.
    ASSERT_TRUE(setting.IsOn());
    {
        CAssistantDlg dialog(CAssistantDlg::PageAbout, nullptr, Assistant());
        // DoModal does not return until the dialog closes, so the steps are queued first and run
        // inside its event loop. With the dialog as context, the call is dropped if the dialog
        // goes first.
        QTimer::singleShot(0, &dialog, [&dialog] {
            EXPECT_EQ(CAssistantDlg::GetInstance(), &dialog);
            EXPECT_TRUE(dialog.GetStartupCheckBox()->isChecked());
            dialog.GetStartupCheckBox()->setChecked(false);
            dialog.reject(); // the window's close box
        });
        EXPECT_EQ(dialog.DoModal(), KivDialog::IdCancel);
        // The dialog object still exists here, so it is the end of the modal run, not the
        // destructor, that withdraws the instance.
        EXPECT_EQ(CAssistantDlg::GetInstance(), nullptr);
    }
    EXPECT_TRUE(setting.IsOn());
    {
        // The first dialog discarded its change, so this one starts from the same setting and
        // differs just in how it is closed.
        CAssistantDlg dialog(CAssistantDlg::PageAbout, nullptr, Assistant());
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.GetStartupCheckBox()->setChecked(false);
            dialog.GetCloseButton()->click();
        });
        EXPECT_EQ(dialog.DoModal(), KivDialog::IdOk);
        EXPECT_EQ(CAssistantDlg::GetInstance(), nullptr);
    }
    EXPECT_FALSE(setting.IsOn());
}

// Here show() comes without EnsureCreated, so showing has to build the controls itself. isVisible
// is the right question this time, as the window really is on screen.
TEST_F(AssistantDlgTest, ControlsShowWhenTheDialogIsShownFirst) {
    MessageBoxRecorder boxes;
    CAssistantDlg dialog(CAssistantDlg::PageAbout, nullptr, Assistant());
    dialog.show();
    Settle();
    EXPECT_TRUE(dialog.GetTabs()->isVisible());
    EXPECT_TRUE(dialog.GetCloseButton()->isVisible());
    EXPECT_TRUE(dialog.GetStartupCheckBox()->isVisible());
    EXPECT_TRUE(dialog.GetAboutBrowser()->isVisible());
    EXPECT_FALSE(dialog.GetStartBrowser()->isVisible());
    dialog.reject();
}

TEST_F(AssistantDlgTest, TheAboutPageOpensBesideItsOwnerWithoutHoldingIt) {
    QWidget owner;
    owner.show();
    // The call comes back at once: the assistant is open, not modal, on its about page.
    EXPECT_EQ(OpenAssistantPage(CAssistantDlg::PageAbout, &owner), CAssistantDlg::PageAbout);
    CAssistantDlg* open = CAssistantDlg::GetInstance();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(open->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(open->GetCurrentPage(), CAssistantDlg::PageAbout);
    // Asked again for another page, the same assistant turns to it.
    EXPECT_EQ(OpenAssistantPage(CAssistantDlg::PageDemo, &owner), CAssistantDlg::PageDemo);
    // The same pointer proves that the open dialog was turned to the other page and not replaced
    // by a second one.
    EXPECT_EQ(CAssistantDlg::GetInstance(), open);
    EXPECT_EQ(open->GetCurrentPage(), CAssistantDlg::PageDemo);
    // Closed, it is gone.
    open->close();
    // Closing leaves the deletion to a posted event, and no event loop runs here to deliver it, so
    // it is sent by hand. The pointer "open" dangles after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CAssistantDlg::GetInstance(), nullptr);
}

TEST_F(AssistantDlgTest, AboutPageAndStartPageAddress) {
    const std::string about = CAssistantDlg::AboutPageHtml("/opt/kivano/Documentation");
    EXPECT_EQ(about.substr(0, about.find('\n')), "Kivano version : " + GetVersionText(VersionFormatNumbers));
    EXPECT_NE(about.find(GetLegalNoticeText()), std::string::npos);
    EXPECT_NE(about.find("<a href=\"/opt/kivano/Documentation/ReleaseNotes.html\">\n<button class=\"button\" "
                         "title=\"Release Notes\">Release Notes</button>\n</a><br/>\n"),
              std::string::npos);
    EXPECT_NE(
        about.find(
            "<a href=\"/opt/kivano/Documentation/ack.html\">\n<button class=\"button\" title=\"Go to the "
            "Acknowledgements section of the Kivano documentation\">Acknowledgements</button>\n"),
        std::string::npos);
    // A trailing slash on the folder must not double the one before the file name, so both
    // spellings give the same page.
    EXPECT_EQ(CAssistantDlg::AboutPageHtml("/opt/kivano/Documentation/"), about);

    const ProductVersionInfo& version = GetProductVersionInfo();
    // The four version parts travel as a query: version 1.2.3 with build 4 would end in
    // "?v1=1&v2=2&v3=3&v4=4".
    EXPECT_EQ(CAssistantDlg::StartPageAddress("/a/GettingStarted.html"),
              "file:///a/GettingStarted.html?v1=" + std::to_string(version.major) +
                  "&v2=" + std::to_string(version.minor) + "&v3=" + std::to_string(version.patch) +
                  "&v4=" + std::to_string(version.buildNumber));

    // The checks above call the static builders directly; from here on a real dialog has to show
    // their results in its own browsers.
    CAssistantDlg dialog(CAssistantDlg::PageAbout, nullptr, Assistant());
    dialog.EnsureCreated();
    Settle();
    const std::string shown = dialog.GetAboutBrowser()->GetBrowser()->toPlainText().toStdString();
    EXPECT_NE(shown.find("Kivano version : "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Acknowledgements"), std::string::npos) << shown;
    dialog.GetTabs()->setCurrentIndex(CAssistantDlg::PageStart);
    Settle();
    EXPECT_EQ(dialog.GetStartBrowser()->GetLocation(),
              CAssistantDlg::StartPageAddress((folder / "Assist" / "GettingStarted.html").string()));
}
