// The main window on the program's own application object: its idle function joins the
// application's idle passes for the frame's lifetime and refreshes the status line there, and its
// start-up task goes to the application's task queue.

#include "gui/app/MainFrameServices.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(MainFrameServicesTest, TheFrameJoinsTheApplicationsIdlePasses) {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    CKivanoApp application(argc, argv);
    FrameServices services = MakeFrameServices(application);
    ASSERT_TRUE(services.addIdleFunction);
    ASSERT_TRUE(services.postTask);
    std::vector<std::string> configured;
    // The logger stays as the test process has it.
    services.configureLogs = [&configured](const std::string& text) { configured.push_back(text); };
    const std::size_t before = application.GetIdleFunctionCount();
    {
        CMainFrame frame(services);
        ASSERT_TRUE(frame.Create());
        // The frame's own, its two operation toolbars' updates, the watchers of the settings,
        // properties and data view panes, the text polls of the six component trees, and the
        // project tree's operation task view, which follows the engine while a task runs.
        EXPECT_EQ(application.GetIdleFunctionCount(), before + 13);
        EXPECT_TRUE(frame.GetStatusPane(0)->text().isEmpty());
        application.OnIdle(0);
        EXPECT_EQ(frame.GetStatusPane(0)->text().toStdString(), "  Ready");
        EXPECT_EQ(frame.windowTitle().toStdString(), "Kivano");
        EXPECT_EQ(configured.size(), 1u);
        application.OnIdle(0);
        EXPECT_EQ(configured.size(), 1u);
    }
    EXPECT_EQ(application.GetIdleFunctionCount(), before);
}

} // namespace
