// A load shown in the main window builds the model's scene once, however many views and panes hear
// of the load and draw it: the first model view in front draws the loaded model, and each load
// adds exactly one build to the application's count.

#include "gui/tests/EngineTestSupport.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"

#include "KivStd/KivStdApp.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class SceneBuildCountTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        qt->GetCommands().ConnectCommands(*frame);
        frame->resize(1200, 900);
        frame->show();
        ASSERT_TRUE(enginetest::PumpUntil([this] { return frame->isVisible(); }));
        view = qobject_cast<CModelViewPane*>(frame->GetPane(2001));
        ASSERT_NE(view, nullptr);
        view->raise();
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv", folder / "pendulum_drawn.kiv");
    }

    // Loads the drawn pendulum and handles events until the first view has drawn it and some
    // more; the scene builds the load added.
    std::uint64_t BuildsOfOneLoad() {
        const std::uint64_t before = guiApp->GetSceneBuildCount();
        const std::int64_t frames = view->GetView().GetModelFrameCount();
        EXPECT_TRUE(Load((folder / "pendulum_drawn.kiv").string())) << log.Text();
        EXPECT_TRUE(enginetest::PumpUntil([&] { return view->GetView().GetModelFrameCount() > frames; }));
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return guiApp->GetSceneBuildCount() - before;
    }

    CModelViewPane* view = nullptr;
};

TEST_F(SceneBuildCountTest, EachLoadBuildsTheSceneOnce) {
    EXPECT_EQ(BuildsOfOneLoad(), 1u) << "the first load";
    EXPECT_EQ(BuildsOfOneLoad(), 1u) << "the same model again";
}

} // namespace
