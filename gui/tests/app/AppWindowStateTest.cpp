// The application's part of the window state in the open settings file, and the layouts: a
// restart gives back the open files, the main file, the operation and the layout; layouts switch,
// save, restore and reset from the factory default.

#include "gui/kit/CommandIds.h"
#include "gui/tests/AppTestSupport.h"

#include "gui/kit/DockablePaneWnd.h"
#include "gui/shell/ZRTSettingsStore.h"

#include "core/ProductVersionInfo.h"

namespace {

using apptest::AppTest;

constexpr int kOutput = 154;
constexpr int kFiles = 160;

class AppStateTest : public AppTest {
protected:
    // The store's streams of the application's state.
    std::string Stream(const StoragePathI& path, const std::u16string& name) {
        return SettingsStorage()->ReadStream(path, u"", name);
    }
    void ShowFrame() {
        frame->show();
        enginetest::PumpUntil([this] { return frame->isVisible(); });
    }
};

TEST_F(AppStateTest, ARestartGivesBackTheFilesInOrderTheMainFileAndTheOperation) {
    const std::string a = MakeFile("a.kiv");
    const std::string b = MakeFile("b.kiv");
    const std::string c = MakeFile("c.kiv");
    for (const std::string& path : {a, b, c})
        ASSERT_NE(OpenScriptFile(path), nullptr);
    qt->SetMainFile(b);
    qt->SetSelectedOperationName("Main.Study.Kinematics");
    qt->GetWindowState().SetActiveLayoutNumber(1);
    qt->GetWindowState().SaveState();
    EXPECT_EQ(Stream(*FilesStoragePath, u"filelist.txt"), a + "\n" + b + "\n" + c + "\n");
    EXPECT_EQ(Stream(*ConfigStoragePath, u"factorytrackingnumber.txt"), "9");
    EXPECT_EQ(Stream(*LayoutSettingStoragePath, u"activelayoutname.txt"), "L1");

    // The next start: no file open, no main file, no operation.
    CloseAllScriptDocuments();
    qt->SetMainFile("");
    qt->SetSelectedOperationName("");
    qt->GetWindowState().SetActiveLayoutNumber(0);
    qt->GetWindowState().LoadState();
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(qt->GetMainFile(), b);
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Study.Kinematics");
    EXPECT_EQ(qt->GetWindowState().GetActiveLayoutNumber(), 1);
    // The stored main file differed: Load Model ran (the main file is open, so without a question).
    EXPECT_EQ(loads, (std::vector<std::string>{b}));

    // Loaded again with the same main file: no load; a stray document closes, an open one stays.
    const std::string stray = MakeFile("stray.kiv");
    ASSERT_NE(OpenScriptFile(stray), nullptr);
    qt->GetWindowState().LoadState();
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(AppStateTest, FilesOfTheListThatAreGoneAreToldInOneBox) {
    struct Case {
        const char* name;
        int missing;
        std::vector<std::string> lines; // of the one box; empty: no box
    };
    const std::string kept = MakeFile("kept.kiv");
    std::vector<std::string> gone;
    for (int i = 0; i < 2000; ++i)
        gone.push_back(MakeFile("gone" + std::to_string(i) + ".kiv"));
    for (const std::string& path : gone)
        std::filesystem::remove(path);
    std::vector<std::string> listed{"2000 files were not found:"};
    for (int i = 0; i < 20; ++i)
        listed.push_back("'" + gone[static_cast<std::size_t>(i)] + "'");
    listed.push_back("... and 1980 more.");
    const Case cases[] = {
        {"none gone", 0, {}},
        {"one gone: the editor's own message", 1, {"File '" + gone[0] + "' was not found!"}},
        {"two gone", 2, {"2 files were not found:", "'" + gone[0] + "'", "'" + gone[1] + "'"}},
        {"two thousand gone: a count and the first twenty", 2000, listed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseAllScriptDocuments();
        std::string list = kept + "\n";
        for (int i = 0; i < c.missing; ++i)
            list += gone[static_cast<std::size_t>(i)] + "\n";
        SettingsStorage()->WriteStream(*FilesStoragePath, u"", u"filelist.txt", list);
        const std::size_t before = boxes.Boxes().size();
        qt->GetWindowState().LoadCustomState();
        EXPECT_EQ(OpenPaths(), std::vector<std::string>{kept}) << "the files that exist open all the same";
        ASSERT_EQ(boxes.Boxes().size() - before, c.lines.empty() ? 0u : 1u);
        if (!c.lines.empty()) {
            std::string text;
            for (const std::string& line : c.lines)
                text += (text.empty() ? "" : "\n") + line;
            EXPECT_EQ(boxes.Boxes().back().text, text);
        }
    }
}

TEST_F(AppStateTest, ALayoutNumberIsReadAsANumberOrZeroWithAWarning) {
    struct Row {
        std::string stored;
        int number;
        bool warned;
    } rows[] = {{"", 0, false},   {"2", 2, false},          {"  1", 1, false}, {"-3", -3, false},
                {"abc", 0, true}, {"99999999999", 0, true}, {"4x", 4, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        const int before = log.Count("is not a number of the layouts");
        qt->GetWindowState().SetActiveLayoutNumber(7);
        qt->SetSelectedOperationName("Main.Keep");
        SettingsStorage()->WriteStream(*FilesStoragePath, u"", u"selectoperation.txt",
                                       "Main.Study.Kinematics");
        SettingsStorage()->WriteStream(*LayoutSettingStoragePath, u"", u"activelayoutnumber.txt", row.stored);
        EXPECT_NO_THROW(qt->GetWindowState().LoadCustomState());
        EXPECT_EQ(qt->GetWindowState().GetActiveLayoutNumber(), row.number);
        EXPECT_EQ(log.Count("is not a number of the layouts") - before, row.warned ? 1 : 0);
        // The steps before it took effect all the same.
        EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Study.Kinematics");
    }
}

TEST_F(AppStateTest, LayoutsSwitchAwayAndBackWithTheirDocks) {
    ShowFrame();
    DockablePaneBasicWnd* output = frame->GetPane(kOutput);
    DockablePaneBasicWnd* files = frame->GetPane(kFiles);
    ASSERT_TRUE(output != nullptr && files != nullptr);
    // Switching to the current layout only saves the window state.
    Trigger(CommandId::SwitchToStandardLayout);
    EXPECT_EQ(SettingsStorage()->GetLayoutName(), u"L1");
    EXPECT_EQ(qt->GetWindowState().GetActiveLayoutNumber(), 0);
    frame->GetCommands()->RunUpdates();
    EXPECT_TRUE(frame->GetCommands()->GetAction(CommandId::SwitchToStandardLayout)->isChecked());
    // Compact does not exist yet: the window stays as it is, and is rearranged.
    Trigger(CommandId::SwitchToCompactLayout);
    EXPECT_EQ(SettingsStorage()->GetLayoutName(), u"L2");
    EXPECT_EQ(qt->GetWindowState().GetActiveLayoutNumber(), 1);
    EXPECT_EQ(frame->dockWidgetArea(output), Qt::BottomDockWidgetArea);
    frame->addDockWidget(Qt::RightDockWidgetArea, output);
    files->hide();
    frame->resizeDocks({output}, {333}, Qt::Horizontal);
    QCoreApplication::processEvents();
    const int compactWidth = output->width();
    // Back to the standard layout: its arrangement returns.
    Trigger(CommandId::SwitchToStandardLayout);
    EXPECT_EQ(SettingsStorage()->GetLayoutName(), u"L1");
    EXPECT_EQ(frame->dockWidgetArea(output), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(files->isVisibleTo(frame.get()));
    // And the compact one once more, with its area, size and hidden pane.
    Trigger(CommandId::SwitchToCompactLayout);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->dockWidgetArea(output), Qt::RightDockWidgetArea);
    EXPECT_FALSE(files->isVisibleTo(frame.get()));
    EXPECT_EQ(output->width(), compactWidth);
    frame->GetCommands()->RunUpdates();
    EXPECT_TRUE(frame->GetCommands()->GetAction(CommandId::SwitchToCompactLayout)->isChecked());
    EXPECT_FALSE(frame->GetCommands()->GetAction(CommandId::SwitchToStandardLayout)->isChecked());
    // The redrawing held during the load comes back on a later idle pass.
    EXPECT_FALSE(frame->updatesEnabled());
    EXPECT_TRUE(enginetest::PumpUntil([this] {
        qt->OnIdle(0);
        return frame->updatesEnabled();
    }));
}

TEST_F(AppStateTest, LayoutCommandsSaveRestoreAndResetFromTheFactoryFile) {
    ShowFrame();
    // The factory default comes with the installation: a test installation holds the built one.
    const std::filesystem::path install = folder / "install";
    std::filesystem::create_directories(install / "Assist");
    apptest::WriteText(folder / "etc" / "Kivano" / "Kivano.conf",
                       "[" + GetVersionText(VersionFormatTitle) + "]\nInstallDir=" + install.string() + "\n");
    qt->GetFolders().SetUpFolders();
    const std::string userDefault = qt->GetWindowState().GetUserDefaultSettingsPath();
    ASSERT_EQ(qt->GetWindowState().GetFactoryDefaultSettingsPath(),
              (install / "Assist" / "settings.kivproj").string());

    struct Row {
        const char* name;
        bool factoryPresent;
        std::vector<MessageBoxAnswer> answers;
        std::vector<std::string> texts;
        bool userDefaultWritten;
    } rows[] = {
        {"cancel",
         true,
         {MessageBoxAnswer::Cancel},
         {"Warning: This will completely reset the layouts in settings."},
         false},
        {"no factory file",
         false,
         {MessageBoxAnswer::Ok},
         {"Warning: This will completely reset the layouts in settings.",
          qt->GetWindowState().GetFactoryDefaultSettingsPath()},
         false},
        {"reset",
         true,
         {MessageBoxAnswer::Ok},
         {"Warning: This will completely reset the layouts in settings.", "Factory reset complete."},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        std::filesystem::remove(userDefault, ignored);
        std::filesystem::remove(qt->GetWindowState().GetFactoryDefaultSettingsPath(), ignored);
        if (row.factoryPresent)
            std::filesystem::copy_file(KIVANO_FACTORY_SETTINGS,
                                       qt->GetWindowState().GetFactoryDefaultSettingsPath());
        MessageBoxRecorder answers(row.answers);
        Trigger(CommandId::FactoryReset);
        EXPECT_EQ(answers.Texts(), row.texts);
        EXPECT_EQ(std::filesystem::exists(userDefault), row.userDefaultWritten);
        if (row.texts.size() == 2 && !row.userDefaultWritten) {
            EXPECT_EQ(answers.Boxes()[1].caption, "Factory settings file not found");
        }
    }
    // After the reset the open file has the factory's three layouts: the compact one hides the
    // right-hand panes.
    Trigger(CommandId::SwitchToCompactLayout);
    EXPECT_FALSE(frame->GetPane(162)->isVisibleTo(frame.get()));
    Trigger(CommandId::SwitchToStandardLayout);
    EXPECT_TRUE(frame->GetPane(162)->isVisibleTo(frame.get()));

    // Saving the current layout as compact into the user default, then restoring all layouts.
    frame->GetPane(kFiles)->hide();
    {
        MessageBoxRecorder answers;
        Trigger(CommandId::SaveCurrentLayoutAsCompact);
        EXPECT_EQ(answers.Texts(),
                  (std::vector<std::string>{"Current layout successfully saved to default settings "}));
    }
    frame->GetPane(kFiles)->show();
    {
        MessageBoxRecorder answers({MessageBoxAnswer::Cancel});
        Trigger(CommandId::RestoreLayouts);
        EXPECT_EQ(answers.Texts().size(), 1u);
    }
    {
        MessageBoxRecorder answers;
        Trigger(CommandId::RestoreLayouts);
        EXPECT_EQ(answers.Texts().back(), "Layouts successfully restored from settings");
    }
    // The current layout (standard) was restored from the user default, whose L1 is the factory's.
    EXPECT_TRUE(frame->GetPane(kFiles)->isVisibleTo(frame.get()));
    Trigger(CommandId::SwitchToCompactLayout);
    EXPECT_FALSE(frame->GetPane(kFiles)->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->GetPane(162)->isVisibleTo(frame.get()));
}

} // namespace

namespace {

// The built factory file, from which a first start's settings come, opens in the standard layout.
TEST_F(AppStateTest, TheFactoryFileOpensInTheStandardLayout) {
    const std::filesystem::path copy = folder / "factory.kivproj";
    std::filesystem::copy_file(KIVANO_FACTORY_SETTINGS, copy);
    // Opened as the application opens a settings file: the standard layout is the current one.
    qt->GetWindowState().SetActiveLayoutNumber(2);
    qt->GetWindowState().OpenSettingsFile(copy.string(), false, false, true);
    ASSERT_EQ(SettingsStorage()->GetPath(), copy.string());
    EXPECT_EQ(Stream(*LayoutSettingStoragePath, u"activelayoutname.txt"), "L1");
    EXPECT_EQ(Stream(*LayoutSettingStoragePath, u"activelayoutnumber.txt"), "0");
    EXPECT_EQ(SettingsStorage()->GetLayoutName(), u"L1");
    EXPECT_EQ(qt->GetWindowState().GetActiveLayoutNumber(), 0);
}

} // namespace
