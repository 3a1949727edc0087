// A desktop started as the program starts it (the application's InitInstance, every XDG folder in
// the test's folder): its replay toolbar is installed and the main window hands out its replay.

#include "gui/PluginService.h"
#include "gui/frame/ReplayInterface.h"
#include "gui/frame/ToolBar.h"
#include "gui/tests/AppTestSupport.h"
#include "gui/views/CPlayerToolBar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class StartedDesktopTest : public enginetest::EngineTest {
protected:
    StartedDesktopTest() { withFrame = false; }
    void TearDown() override {
        StopPluginToolkitServer();
        CloseAllScriptDocuments();
        SettingsStorageImpl().ResetForTests();
        enginetest::EngineTest::TearDown();
    }

    apptest::ScopedVariable dataHome{"XDG_DATA_HOME", (folder / "data").string()};
    apptest::ScopedVariable configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    apptest::ScopedVariable configDirs{"XDG_CONFIG_DIRS", (folder / "etc").string()};
    apptest::ScopedVariable dataDirs{"XDG_DATA_DIRS", (folder / "share").string()};
    apptest::ScopedVariable documents{"XDG_DOCUMENTS_DIR", (folder / "documents").string()};
    bool madeDocuments = std::filesystem::create_directories(folder / "documents");
    MessageBoxRecorder boxes;
};

TEST_F(StartedDesktopTest, TheReplayToolbarRunsTheReplayFromTheStart) {
    qt->showAssistantHook = [](int page) { return page; };
    ASSERT_TRUE(qt->InitInstance()) << log.Text();
    frame.reset(qt->GetMainFrame());
    ASSERT_NE(frame, nullptr);
    auto* replay = dynamic_cast<CPlayerToolBar*>(frame->GetReplayInterface());
    ASSERT_NE(replay, nullptr) << "the main window hands out the replay toolbar's replay";
    // The bar of id 142 holds the position label, the slider and the maximum label.
    EXPECT_EQ(frame->GetReplayToolBar()->GetCommandIds(), (std::vector<int>{1610, 1609, 1611}));
    EXPECT_FALSE(replay->IsEnabled()) << "no model, no replay";
}

} // namespace
