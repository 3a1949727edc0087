#include "Kivlang/KivlangApp.h"

#include "Kivlang/KivTreeRoots.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const MemberSpec kSpec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};

class PlainApp : public KivlangApp {
public:
    KivFolder* GetGlobalFolder() override { return nullptr; }
    KivFolder* GetSettingsRoot(bool) override { return nullptr; }
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }
};

std::string Captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

TEST(KivlangApp, TheApplicationIsTheProcessWideOneWithTheModelRootMain) {
    EXPECT_EQ(KivlangApp::GetApp(), nullptr);
    {
        PlainApp app;
        EXPECT_EQ(KivlangApp::GetApp(), &app);
        EXPECT_STREQ(app.GetMainFolder().GetName().GetString(), "Main");
        EXPECT_EQ(KivTreeRoots::GetModelRoot(), &app.GetMainFolder());
        AWorkerControl* noJob = nullptr;
        EXPECT_EQ(app.OnOperationSelected(noJob), 0);
        EXPECT_EQ(app.RunSelectedOperation(noJob), 0);
        bool active = true;
        const std::string out = Captured([&] { active = app.isPluginActive("viewer"); });
        EXPECT_FALSE(active);
        EXPECT_NE(out.find("KivlangApp::isPluginActive implementation called."), std::string::npos) << out;
    }
    EXPECT_EQ(KivlangApp::GetApp(), nullptr);
    EXPECT_EQ(KivTreeRoots::GetModelRoot(), nullptr);
}

TEST(KivlangApp, ClosingDeletesTheModelAndLoadingIsRefusedUntilThePipelineExists) {
    PlainApp app;
    EXPECT_EQ(Captured([&] { EXPECT_EQ(app.CloseModel(nullptr), 1); }), ""); // nothing loaded
    new KivFolder(&app.GetMainFolder(), ACollectedStr::Collect("Seg"), kSpec);
    const std::string out = Captured([&] { EXPECT_EQ(app.CloseModel(nullptr), 1); });
    EXPECT_EQ(out, "\nClosing model...\nDeleting loaded model...\n...Model deleted.\n");
    EXPECT_TRUE(app.GetMainFolder().IsEmpty());

    bool thrown = false;
    try {
        app.LoadModel(nullptr, ACollectedStr::Collect("/m/arm.kiv"), nullptr);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        thrown = true;
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("Loading a model is not available"), std::string::npos);
    }
    EXPECT_TRUE(thrown);
}

} // namespace
