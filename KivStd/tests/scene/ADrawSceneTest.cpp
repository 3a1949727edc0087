// The drawing scene: which drawings it lists from which root, the order of its style, geometry,
// step and reset hooks, and the box of the visible drawings with its fall-back to the scene.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/scene/ADrawScene.h"
#include "KivStd/tests/scene/ProbeDrawing.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <cmath>
#include <limits>

namespace stdapptest {
namespace {

using scenetest::ProbeCalls;
using scenetest::ProbeDrawing;
using Calls = std::vector<std::string>;
using Point = ADrawScene::Point;

// A drawing with a drawing inside, a style and a hidden drawing in a folder, and a point-like
// drawing without a step in a folder of its own.
const char* const kDrawSceneModel = R"(Main = {
  ProbeDrawing A = { Lo = {0, 0, 0}; Hi = {1, 2, 3}; ProbeDrawing Inner = { Lo = {-1, -1, -1}; Hi = {0, 0, 0}; }; };
  KivFolder F = { ProbeStyle S = {}; ProbeDrawing B = { Visible = Off; Lo = {-5, -5, -5}; Hi = {5, 5, 5}; }; };
  KivFolder P = { ProbeDrawing Dot = { Lo = {2, 2, 2}; Hi = {2, 2, 2}; Quiet = 1; }; };
};
)";

class ADrawSceneTest : public StdAppTest {
protected:
    ADrawSceneTest() { testModule = scenetest::ProbeModule(); }
    void SetUp() override {
        StdAppTest::SetUp();
        ProbeCalls().clear(); // what an earlier test's drawings recorded is not this load's
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText("scene.kiv", kDrawSceneModel);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        callsOfLoad = ProbeCalls();
        ProbeCalls().clear();
    }
    void TearDown() override {
        ProbeCalls().clear();
        StdAppTest::TearDown();
    }
    static std::vector<std::string> Names(const ADrawScene& scene) {
        std::vector<std::string> names;
        for (const KivDrawObject* drawing : scene.GetDrawObjects())
            names.push_back(KivObject::GetCompleteName(drawing));
        return names;
    }
    Calls callsOfLoad;
};

TEST_F(ADrawSceneTest, CollectAndUpdateFromEachKindOfRoot) {
    struct Case {
        const char* root; // null: no root
        std::vector<std::string> listed;
        Calls updateCalls;
    };
    const Case cases[] = {
        {nullptr, {}, {}},
        // The whole model: the style takes up its values before any drawing reads the model.
        {"Main",
         {"Main.A", "Main.A.Inner", "Main.F.B", "Main.P.Dot"},
         {"style S", "geometry A", "geometry Inner", "geometry B", "geometry Dot"}},
        // A root that is a drawing is its own first entry.
        {"A", {"Main.A", "Main.A.Inner"}, {"geometry A", "geometry Inner"}},
        {"F", {"Main.F.B"}, {"style S", "geometry B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root != nullptr ? c.root : "no root");
        KivObject* root = c.root == nullptr                    ? nullptr
                          : std::string_view(c.root) == "Main" ? &app->GetMainFolder()
                                                               : Find(c.root);
        ADrawScene scene;
        scene.SetRoot(root);
        ProbeCalls().clear();
        scene.Update();
        EXPECT_EQ(ProbeCalls(), c.updateCalls);
        EXPECT_EQ(Names(scene), c.listed);
        EXPECT_EQ(scene.IsCollected(), root != nullptr);
        scene.Collect();
        EXPECT_EQ(Names(scene), c.listed) << "collected again, the list is the same";
        scene.Clear();
        EXPECT_FALSE(scene.IsCollected());
        EXPECT_TRUE(scene.GetDrawObjects().empty());
    }
}

// Loaded as the desktop loads (other threads read the tree: a scene update makes nothing put off
// for the styles), the model still has its listening style told before the drawings read the
// model.
TEST_F(ADrawSceneTest, AModelReadByOtherThreadsStillTellsItsListeningStyle) {
    KivMainFolder& main = app->GetMainFolder();
    main.SetTreeReadByOtherThreads(true);
    const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText("scene.kiv", kDrawSceneModel);
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    EXPECT_TRUE(KivMainFolder::IsTreeReadByOtherThreadsAt(&main));
    ADrawScene scene;
    scene.SetRoot(&main);
    ProbeCalls().clear();
    scene.Update();
    EXPECT_EQ(ProbeCalls(), (Calls{"style S", "geometry A", "geometry Inner", "geometry B", "geometry Dot"}));
    main.SetTreeReadByOtherThreads(false);
}

TEST_F(ADrawSceneTest, StepAndResetVisitTheListOnlyStepsWhileTheModelIsLoaded) {
    ADrawScene scene;
    scene.SetRoot(Find("A"));
    scene.Collect();
    scene.StepObjects();
    scene.ResetObjects();
    EXPECT_EQ(ProbeCalls(), (Calls{"step A", "step Inner", "reset A", "reset Inner"}));

    // A drawing without a step is listed and reset, never stepped; collected again, and after a
    // clear, the stepped list follows the list.
    ADrawScene whole;
    whole.SetRoot(&app->GetMainFolder());
    whole.Collect();
    whole.Collect();
    std::vector<std::string> stepped;
    for (const KivDrawObject* drawing : whole.GetSteppedObjects())
        stepped.push_back(KivObject::GetCompleteName(drawing));
    EXPECT_EQ(stepped, (std::vector<std::string>{"Main.A", "Main.A.Inner", "Main.F.B"}));
    ProbeCalls().clear();
    whole.StepObjects();
    whole.ResetObjects();
    EXPECT_EQ(ProbeCalls(),
              (Calls{"step A", "step Inner", "step B", "reset A", "reset Inner", "reset B", "reset Dot"}));
    whole.Clear();
    EXPECT_TRUE(whole.GetSteppedObjects().empty());
    ProbeCalls().clear();
    whole.StepObjects();
    EXPECT_TRUE(ProbeCalls().empty()) << "a cleared scene steps nothing";

    ProbeCalls().clear();
    KivMainFolder& main = app->GetMainFolder();
    main.SetLoadState(KivMainFolder::TreeConstructed);
    scene.StepObjects();
    main.SetLoadState(KivMainFolder::Loaded);
    EXPECT_TRUE(ProbeCalls().empty()) << "a model that has not finished loading is not stepped";
}

TEST_F(ADrawSceneTest, TheApplicationsDrawSceneFollowsLoadAndClose) {
    ADrawScene& scene = app->GetDrawScene();
    EXPECT_EQ(scene.GetRoot(), &app->GetMainFolder());
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"Main.A", "Main.A.Inner", "Main.F.B", "Main.P.Dot"}));
    EXPECT_TRUE(callsOfLoad.empty()) << "the load collects the drawings; the views update them: "
                                     << ::testing::PrintToString(callsOfLoad);
    Close();
    EXPECT_EQ(ProbeCalls(), (Calls{"reset A", "reset Inner", "reset B", "reset Dot"}));
    EXPECT_TRUE(scene.GetDrawObjects().empty());
    EXPECT_FALSE(scene.IsCollected());
}

TEST_F(ADrawSceneTest, BoundingBoxOfTheVisibleDrawingsAndItsFallBacks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Point farMax{-1e10, -1e10, -1e10};
    const Point farMin{1e10, 1e10, 1e10};
    struct Case {
        const char* name;
        const char* root;
        std::function<void()> prepare;
        Point max;
        Point min;
    };
    const Case cases[] = {
        // The hidden B (±5) does not count.
        {"visible drawings", "Main", [] {}, {2, 2, 3}, {-1, -1, -1}},
        {"only a hidden drawing, no scene", "F", [] {}, farMax, farMin},
        // A visible drawing whose box holds a NaN counts as visible but widens nothing; with the
        // other drawing hidden nothing is left and no scene is built: the far corners stay.
        {"NaN box", "A",
         [&] {
             Get<KivSwitchVar>("A.Inner.Visible").SetOn(false);
             Get<KivVec3>("A.Lo").Data()[1] = nan;
         },
         farMax, farMin},
        // A point is degenerate; without a built scene its corners stay.
        {"point, no scene", "P", [] {}, {2, 2, 2}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ADrawScene scene;
        scene.SetRoot(std::string_view(c.root) == "Main" ? &app->GetMainFolder() : Find(c.root));
        scene.Collect();
        c.prepare();
        Point max{};
        Point min{};
        EXPECT_TRUE(scene.GetBoundingBox(max, min));
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(min, c.min);
    }
}

TEST_F(ADrawSceneTest, ADegenerateBoxOfTheApplicationsSceneComesFromTheBuiltScene) {
    for (const char* path : {"A.Visible", "A.Inner.Visible"})
        Get<KivSwitchVar>(path).SetOn(false);
    ADrawScene& own = app->GetDrawScene();
    ADrawScene other;
    other.SetRoot(&app->GetMainFolder());
    other.Collect();
    Point max{};
    Point min{};
    // Only the point Dot is visible; before the scene is built its corners stay.
    own.GetBoundingBox(max, min);
    EXPECT_EQ(max, (Point{2, 2, 2}));

    ZEP::ZEPContainer* container = app->GetSceneContainer();
    ASSERT_NE(container, nullptr);
    const ZEP::BoundingBox sceneBox = container->GetRoot()->GetBoundingBox(true, 0.0);
    ASSERT_NE(sceneBox.max.x(), 2.0) << "the scene's box differs from the point's";
    own.GetBoundingBox(max, min);
    EXPECT_EQ(max, (Point{sceneBox.max.x(), sceneBox.max.y(), sceneBox.max.z()}));
    EXPECT_EQ(min, (Point{sceneBox.min.x(), sceneBox.min.y(), sceneBox.min.z()}));
    // Another drawing scene does not ask the application's scene.
    other.GetBoundingBox(max, min);
    EXPECT_EQ(max, (Point{2, 2, 2}));
}

TEST_F(ADrawSceneTest, TheCurrentModelSceneIsNamedByTheMainFileExactly) {
    const std::string mainFile = app->GetMainFolder().GetMainFilePath();
    std::string upper = mainFile;
    upper.back() = 'V';
    const struct {
        std::string name;
        bool current;
    } cases[] = {{"", false}, {mainFile, true}, {upper, false}, {mainFile + "x", false}};
    for (const auto& c : cases) {
        ADrawScene scene;
        scene.SetModelName(c.name);
        EXPECT_EQ(scene.IsCurrentModelScene(), c.current) << c.name;
    }
}

} // namespace
} // namespace stdapptest
