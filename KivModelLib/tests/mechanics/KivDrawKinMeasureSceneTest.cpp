// The scene objects of hidden measure, frame, segment-inertia, frame-node, force and joint drawings,
// built when first needed: after the scene's build the hidden drawings of a small chain wait in
// their parents; the scene then stands, for the
// view history, the children's order and their nodes, as if they had been built with it; each
// thing that needs a waiting drawing builds it, the others leave it waiting, and afterwards the
// drawing stands as the one of a model whose drawings were all built with the scene; the exports
// write what those of such a model write.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/scene/ZEPDrawObject.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPLink.h"

#include <osg/Group>
#include <osg/MatrixTransform>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ZEP;

// Two rods on revolute joints, the first one driven, and a linear measure between the ground
// and the lower rod's end: every measure's drawing hidden but the second joint's.
std::string KinMeasureChain(const std::string& settings = {}) {
    const std::string rod = "Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; "
                            "KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; }; "
                            "KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };";
    return "Main = {\n"
           "  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n"
           "  KivSeg S1 = { " +
           rod +
           " r0 = {0.0, -0.15, 0.0}; };\n"
           "  KivSeg S2 = { " +
           rod +
           " r0 = {0.0, -0.45, 0.0}; };\n"
           "  KivRevoluteJoint J1 = { Axis = z; KivRefFrame &F0 = Main.Ground.Hook; "
           "KivRefFrame &F1 = Main.S1.Top; " +
           settings +
           " };\n"
           "  KivRevoluteJoint J2 = { Axis = z; KivRefFrame &F0 = Main.S1.Bottom; "
           "KivRefFrame &F1 = Main.S2.Top; viewKinMeasure.Visible = On; };\n"
           "  KivKinEqSimpleDriver D1 = { KivKinMeasure &J = Main.J1; DriverPos = {0.02}; "
           "DriverVel = {0.05}; DriverAcc = {0.08}; " +
           settings +
           " };\n"
           "  KivKinLinear Lin = { Ref = 0; KivRefFrame &A = Main.Ground; KivRefFrame &B = Main.S2.Bottom; " +
           settings +
           " };\n"
           "};\n";
}

// The hidden measures of the chain, frames whose axes it hides, and its other hidden drawings
// whose scene objects wait: segments' inertia, frames' nodes, forces and joints.
const char* const kHiddenMeasures[] = {"J1", "D1", "Lin"};
const char* const kHiddenFrames[] = {"Ground", "Ground.Hook", "S1", "S2.Bottom"};
const char* const kHiddenOthers[] = {"S1.viewInertia",       "S2.viewInertia",
                                     "Ground.viewNodes",     "S1.viewNodes",
                                     "S2.Bottom.viewNodes",  "J1.Constraints.Reaction.viewForce",
                                     "D1.Reaction.viewForce", "J1.viewJoint",
                                     "J2.viewJoint"};

// Whether the scene object of a measure, frame, force or joint drawing waits.
bool ScenePutOff(KivObject* drawing) {
    if (const auto* measure = dynamic_cast<KivDrawKinMeasure*>(drawing))
        return measure->IsScenePutOff();
    if (const auto* frame = dynamic_cast<KivDrawRefFrame*>(drawing))
        return frame->IsScenePutOff();
    if (const auto* force = dynamic_cast<KivDrawForce*>(drawing))
        return force->IsScenePutOff();
    if (const auto* joint = dynamic_cast<KivDrawStdJoint*>(drawing))
        return joint->IsScenePutOff();
    ADD_FAILURE() << "not a drawing whose scene object may wait";
    return false;
}

// What a scene object shows of itself: its records in the common and interactive views, the
// record it draws, whether it draws in the interactive view and how many children it has.
struct Shown {
    ViewRecord common;
    ViewRecord interactive;
    ViewRecord current;
    bool visible = false;
    std::size_t children = 0;
    bool operator==(const Shown&) const = default;
};

class KivDrawKinMeasureScene : public mechtest::MechAppTest {
public:
    using MechAppTest::Find;
    void TearDown() override {
        KivFolder::SetPuttingOffAllowed(true);
        MechAppTest::TearDown();
    }
    KivStdApp& StdApp() { return dynamic_cast<KivStdApp&>(*app); }
    // Loads the chain and builds its scene as a model view does (a file of another name than the
    // last one's: the view history starts anew).
    ZEPContainer* LoadScene(const std::string& settings = {}, const std::string& name = "chain.kiv") {
        EXPECT_FALSE(LoadText(name, KinMeasureChain(settings)).has_value()) << log.Text();
        ZEPContainer* container = StdApp().GetSceneContainer();
        EXPECT_NE(container, nullptr) << log.Text();
        return container;
    }
    // The chain's scene, the drawings' members put off by the load (the hidden drawings' scene
    // objects then wait) or all made at once (every drawing built with the scene).
    ZEPContainer* LoadChainScene(bool putOff) {
        KivFolder::SetPuttingOffAllowed(putOff);
        ZEPContainer* container = LoadScene("", putOff ? "waits.kiv" : "built.kiv");
        KivFolder::SetPuttingOffAllowed(true);
        return container;
    }
    KivDrawKinMeasure& Drawing(const char* measure) {
        auto* drawing =
            dynamic_cast<KivDrawKinMeasure*>(Find((std::string(measure) + ".viewKinMeasure").c_str()));
        EXPECT_NE(drawing, nullptr) << measure;
        return *drawing;
    }
    ZEPCompositeObject& SceneOf(const char* folder) {
        ZEPObject* object = dynamic_cast<KivFolder&>(*Find(folder)).GetSceneComposite();
        EXPECT_NE(object, nullptr) << folder;
        return *object->AsComposite();
    }
    static Shown ShownOf(ZEPObject* object) {
        ZEPCompositeObject* composite = object != nullptr ? object->AsComposite() : nullptr;
        if (composite == nullptr)
            return {};
        return {composite->GetViewRecord(CommonView), composite->GetViewRecord(InteractiveView),
                composite->GetCurrentRecord(), composite->IsVisible(InteractiveView),
                composite->GetChildren().size()};
    }
};

// The composites of the tree in order, each linked one's children following the member order
// of its folder, and each built group holding its children's nodes in the children's order.
void ExpectPlacedAsBuiltWithTheScene(ZEPCompositeObject& composite) {
    const std::vector<ZEPObject*> children = composite.GetChildren();
    if (const auto* link = dynamic_cast<const ZEPLink*>(&composite);
        link != nullptr && link->GetObject() != nullptr && link->GetObject()->IsFolder()) {
        std::map<const KivObject*, std::size_t> memberIndex;
        const auto& folder = static_cast<const KivFolder&>(*link->GetObject());
        for (std::size_t i = 0; i < folder.GetMemberCount(); ++i)
            memberIndex[folder.GetMember(i)] = i;
        std::size_t last = 0;
        for (ZEPObject* child : children) {
            const auto* childLink = dynamic_cast<const ZEPLink*>(child);
            if (childLink == nullptr || !memberIndex.contains(childLink->GetObject()))
                continue;
            const std::size_t index = memberIndex[childLink->GetObject()];
            EXPECT_GE(index, last) << KivObject::GetCompleteName(childLink->GetObject());
            last = index;
        }
    }
    if (composite.IsNodeBuilt() && composite.GetPendingChildren().empty()) {
        osg::Group* group = composite.GetGroup();
        ASSERT_EQ(group->getNumChildren(), children.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(group->getChild(static_cast<unsigned int>(i)), children[i]->GetNode()) << i;
    }
    for (ZEPObject* child : children)
        if (ZEPCompositeObject* inner = child->AsComposite())
            ExpectPlacedAsBuiltWithTheScene(*inner);
}

TEST_F(KivDrawKinMeasureScene, HiddenDrawingsWaitAndTheSceneStandsAsIfBuiltWithThem) {
    ZEPContainer* container = LoadScene();
    ASSERT_NE(container, nullptr);
    ZEPCompositeObject& root = *container->GetModelRoot();
    for (const char* measure : kHiddenMeasures) {
        EXPECT_TRUE(Drawing(measure).IsScenePutOff()) << measure;
        EXPECT_TRUE(Drawing(measure).HasMembersPutOff()) << measure;
        EXPECT_TRUE(SceneOf(measure).HoldsPutOffChild(Drawing(measure))) << measure;
    }
    EXPECT_FALSE(Drawing("J2").IsScenePutOff());
    for (const char* path : kHiddenOthers) {
        auto& drawing = dynamic_cast<KivDrawObject&>(*Find(path));
        EXPECT_TRUE(ScenePutOff(&drawing)) << path;
        EXPECT_TRUE(drawing.GetOwner()->GetSceneComposite()->AsComposite()->HoldsPutOffChild(drawing))
            << path;
    }
    // The frames' axes wait alike.
    const auto frameAxes = [&](const char* frame) -> KivDrawRefFrame& {
        return dynamic_cast<KivDrawRefFrame&>(*Find((std::string(frame) + ".viewRefFrame").c_str()));
    };
    for (const char* frame : kHiddenFrames)
        EXPECT_TRUE(frameAxes(frame).IsScenePutOff()) << frame;
    // The axes of a node are a part of the node's drawing: a show of its parts builds them.
    ASSERT_TRUE(frameAxes("S1.Top").IsScenePutOff());
    SceneOf("S1.Top").SetVisible(true, InteractiveView, FilterParts);
    EXPECT_FALSE(frameAxes("S1.Top").IsScenePutOff());
    ASSERT_NE(frameAxes("S1.Top").GetSceneComposite(), nullptr);
    EXPECT_TRUE(frameAxes("S1.Top").GetSceneComposite()->IsPart());
    EXPECT_TRUE(frameAxes("S1.Top").GetSceneComposite()->IsVisible(InteractiveView));
    SceneOf("S1.Top").SetVisible(false, InteractiveView, FilterParts);
    // The first frame has built the groups; the drawings built now go into them.
    root.GetNode();
    ViewState waiting;
    root.GetViewState(waiting);

    // An export needs them all.
    std::ostringstream x3d;
    root.WriteX3d(x3d);
    for (const char* measure : kHiddenMeasures) {
        EXPECT_FALSE(Drawing(measure).IsScenePutOff()) << measure;
        EXPECT_EQ(SceneOf(measure).GetPutOffChildCount(), 0u) << measure;
        ZEPObject* object = Drawing(measure).GetSceneComposite();
        ASSERT_NE(object, nullptr) << measure;
        EXPECT_EQ(object->GetParent(), &SceneOf(measure)) << measure;
        EXPECT_FALSE(object->IsVisible(InteractiveView)) << measure;
    }
    for (const char* frame : kHiddenFrames) {
        EXPECT_FALSE(frameAxes(frame).IsScenePutOff()) << frame;
        EXPECT_NE(frameAxes(frame).GetSceneComposite(), nullptr) << frame;
    }
    for (const char* path : kHiddenOthers) {
        auto& drawing = dynamic_cast<KivDrawObject&>(*Find(path));
        EXPECT_FALSE(ScenePutOff(&drawing)) << path;
        ZEPObject* object = drawing.GetSceneComposite();
        ASSERT_NE(object, nullptr) << path;
        EXPECT_EQ(object->GetParent(), drawing.GetOwner()->GetSceneComposite()) << path;
        EXPECT_FALSE(object->IsVisible(InteractiveView)) << path;
    }
    ViewState built;
    root.GetViewState(built);
    EXPECT_TRUE(waiting == built) << "the view history reads the waiting drawings as built ones";
    ExpectPlacedAsBuiltWithTheScene(root);
}

TEST_F(KivDrawKinMeasureScene, WhatNeedsAWaitingDrawingBuildsItAsBuiltWithTheScene) {
    // Each action on the scene of the chain whose drawings wait, and again on that of the chain
    // whose drawings' members are all made at the load (with the defaults) and so built with the
    // scene, for a drawing of each class whose scene object may wait: `builds` names the classes
    // of the drawings the action builds (M a measure's, S the segments' inertia and nodes, which
    // the segments' filter reaches, F a force's, J a joint's). A joint's drawing whose members
    // are made reads its colour at the scene's updates, and its colour is evaluated after the
    // load's first one: both scenes of the joint's row are updated once before the action.
    struct Waiting {
        const char* path;
        char kind;
        bool updatedFirst;
    };
    const Waiting drawings[] = {{"J1.viewKinMeasure", 'M', false},
                                {"S1.viewInertia", 'S', false},
                                {"S1.viewNodes", 'S', false},
                                {"J1.Constraints.Reaction.viewForce", 'F', false},
                                {"J1.viewJoint", 'J', true}};
    struct Case {
        const char* name;
        std::function<void(KivDrawKinMeasureScene&, ZEPContainer&, KivDrawObject&)> act;
        const char* builds;
    };
    const auto onRoot = [](std::function<void(ZEPCompositeObject&)> act) {
        return [act](KivDrawKinMeasureScene&, ZEPContainer& container, KivDrawObject&) {
            act(*container.GetModelRoot());
        };
    };
    const Case cases[] = {
        {"a hide in the common view",
         onRoot([](ZEPCompositeObject& r) { r.SetVisible(false, CommonView, FilterAll); }), ""},
        {"a show of the segments",
         onRoot([](ZEPCompositeObject& r) { r.SetVisible(true, CommonView, FilterSegments); }), "S"},
        {"an opacity of the frames",
         onRoot([](ZEPCompositeObject& r) { r.SetOpacity(0.5, InteractiveView, FilterRefFrames); }), ""},
        {"a deselection", onRoot([](ZEPCompositeObject& r) { r.SetSelected(false, InteractiveView); }), ""},
        {"another current view", onRoot([](ZEPCompositeObject& r) { r.SetCurrentView(CommonView); }), ""},
        {"updates", onRoot([](ZEPCompositeObject& r) {
             r.Update(true, true, true);
             r.Update(false, true, false);
         }),
         ""},
        {"a reset of the interactive view",
         onRoot([](ZEPCompositeObject& r) { r.ResetView(InteractiveView, FilterAll); }), ""},
        {"a show of the measures",
         onRoot([](ZEPCompositeObject& r) { r.SetVisible(true, InteractiveView, FilterKinMeasures); }), "M"},
        {"a show of the forces",
         onRoot([](ZEPCompositeObject& r) { r.SetVisible(true, InteractiveView, FilterForces); }), "F"},
        {"a show of the joints",
         onRoot([](ZEPCompositeObject& r) { r.SetVisible(true, InteractiveView, FilterJoints); }), "J"},
        {"an opacity of the joints",
         onRoot([](ZEPCompositeObject& r) { r.SetOpacity(0.25, CommonView, FilterJoints); }), "J"},
        {"a hide in the interactive view",
         onRoot([](ZEPCompositeObject& r) { r.SetVisible(false, InteractiveView, FilterAll); }), "MSFJ"},
        {"an opacity of the measures",
         onRoot([](ZEPCompositeObject& r) { r.SetOpacity(0.25, CommonView, FilterKinMeasures); }), "M"},
        {"an opacity of the segments",
         onRoot([](ZEPCompositeObject& r) { r.SetOpacity(0.25, InteractiveView, FilterSegments); }), "S"},
        {"a colour",
         onRoot([](ZEPCompositeObject& r) { r.SetColor(Vec3d(0.1, 0.2, 0.3), 0.5, InteractiveView); }),
         "MSFJ"},
        {"a wireframe", onRoot([](ZEPCompositeObject& r) { r.SetWireframe(true, InteractiveView); }), "MSFJ"},
        {"a selection of the joint",
         [](KivDrawKinMeasureScene& test, ZEPContainer& container, KivDrawObject&) {
             container.SelectObjects({test.Find("J1")}, InteractiveView, FilterAll);
         },
         "MFJ"},
        {"a show from the object lists",
         [](KivDrawKinMeasureScene&, ZEPContainer& container, KivDrawObject& drawing) {
             container.ShowObjects({&drawing}, InteractiveView, FilterAll, false);
         },
         "MSFJ"},
        {"the model shows it",
         [](KivDrawKinMeasureScene&, ZEPContainer& container, KivDrawObject& drawing) {
             drawing.GetVisible().SetOn(true);
             container.GetModelRoot()->Update(true, true, false);
         },
         "MSFJ"},
    };
    for (const Waiting& waiting : drawings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(waiting.path) + ": " + c.name);
            const bool builds = std::string_view(c.builds).find(waiting.kind) != std::string_view::npos;
            // The drawing of a model that builds it with the scene, then that of one that lets it wait.
            Shown results[2];
            ViewState states[2];
            for (int waits = 0; waits < 2; ++waits) {
                ZEPContainer* container = LoadChainScene(waits == 1);
                ASSERT_NE(container, nullptr);
                container->SetCurrentView(InteractiveView);
                container->GetModelRoot()->GetNode();
                auto& drawing = dynamic_cast<KivDrawObject&>(*Find(waiting.path));
                if (waiting.updatedFirst)
                    container->GetModelRoot()->Update(false, false, false);
                ASSERT_EQ(ScenePutOff(&drawing), waits == 1);
                c.act(*this, *container, drawing);
                EXPECT_EQ(!ScenePutOff(&drawing), waits == 0 || builds);
                // Whatever comes next needs it.
                results[waits] = ShownOf(drawing.GetSceneComposite());
                container->GetModelRoot()->GetViewState(states[waits]);
                ExpectPlacedAsBuiltWithTheScene(*container->GetModelRoot());
            }
            EXPECT_TRUE(results[1] == results[0]) << "the drawing stands as one built with the scene";
            EXPECT_TRUE(states[1] == states[0]) << "the view history reads it as one built with the scene";
        }
    }
}

TEST_F(KivDrawKinMeasureScene, TheExportsOfAWaitingSceneAreThoseOfASceneBuiltAtOnce) {
    // Each export of the model scene (as the model view's Export asks it) of the chain whose
    // hidden drawings wait, and of the chain whose drawings' members are all made at the load and
    // so built with the scene: the same file; afterwards no drawing waits.
    const auto fileText = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const char* extension : {".x3d", ".wrl", ".osgt"}) {
        SCOPED_TRACE(extension);
        std::string written[2];
        for (int waits = 0; waits < 2; ++waits) {
            ZEPContainer* container = LoadChainScene(waits == 1);
            ASSERT_NE(container, nullptr);
            for (const char* path : kHiddenOthers)
                ASSERT_EQ(ScenePutOff(Find(path)), waits == 1) << path;
            const std::filesystem::path file =
                folder / (std::string(waits == 1 ? "waits" : "built") + extension);
            std::string failure;
            ASSERT_TRUE(StdApp().ExportScene(file.string(), failure)) << failure << log.Text();
            written[waits] = fileText(file);
            for (const char* path : kHiddenOthers)
                EXPECT_FALSE(ScenePutOff(Find(path))) << path;
        }
        EXPECT_FALSE(written[0].empty());
        EXPECT_TRUE(written[1] == written[0]) << "the export of the waiting scene is that of the built one";
    }
}

// The view history's first entry, pushed when the scene is built, holds the scene as it stood
// then: each view action afterwards, on a drawing built with the scene or on one that waited and
// is built by the action, leaves it so, and an undo back to it brings that state back (unless
// the model prescribes otherwise since); a redo then brings the action's.
TEST_F(KivDrawKinMeasureScene, TheHistorysFirstEntryIsTheSceneAsBuiltWhateverComesAfter) {
    struct Case {
        const char* name;
        std::function<void(KivDrawKinMeasureScene&, ZEPContainer&)> act;
        bool buildsTheWaitingOne;
        // The model prescribes what it did at the build: an undo gives the first entry back.
        bool undoesToIt;
    };
    const auto sceneOfDrawing = [](KivDrawKinMeasureScene& test, const char* measure) -> ZEPCompositeObject& {
        ZEPObject* object = test.Drawing(measure).GetSceneComposite();
        EXPECT_NE(object, nullptr) << measure;
        return *object->AsComposite();
    };
    const Case cases[] = {
        {"a hide of a drawing built with the scene",
         [&](KivDrawKinMeasureScene& test, ZEPContainer&) {
             sceneOfDrawing(test, "J2").SetVisible(false, InteractiveView, FilterAll);
         },
         false, true},
        {"a show of a drawing that waited",
         [](KivDrawKinMeasureScene& test, ZEPContainer& container) {
             container.ShowObjects({test.Find("J1.viewKinMeasure")}, InteractiveView, FilterAll, false);
         },
         true, true},
        {"an opacity of the measures",
         [](KivDrawKinMeasureScene&, ZEPContainer& container) {
             container.GetModelRoot()->SetOpacity(0.25, InteractiveView, FilterKinMeasures);
         },
         true, true},
        {"a selection",
         [](KivDrawKinMeasureScene& test, ZEPContainer& container) {
             container.SelectObjects({test.Find("J2.viewKinMeasure")}, InteractiveView, FilterAll);
         },
         false, true},
        {"the model hides a drawing built with the scene, and the view is reset",
         [](KivDrawKinMeasureScene& test, ZEPContainer& container) {
             test.Drawing("J2").GetVisible().SetOn(false);
             container.GetModelRoot()->Update(true, true, false);
             container.GetModelRoot()->ResetView(InteractiveView, FilterAll);
         },
         false, false},
        {"the model shows a drawing that waited, and the view takes it in",
         [](KivDrawKinMeasureScene& test, ZEPContainer& container) {
             test.Drawing("J1").GetVisible().SetOn(true);
             container.GetModelRoot()->Update(true, true, false);
             container.CaptureViewState();
         },
         true, false},
    };
    int load = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another file each time: the history starts anew.
        ZEPContainer* container = LoadScene("", "chain" + std::to_string(load++) + ".kiv");
        ASSERT_NE(container, nullptr);
        container->SetCurrentView(InteractiveView);
        ZEPCompositeObject& root = *container->GetModelRoot();
        root.GetNode();
        ASSERT_TRUE(Drawing("J1").IsScenePutOff());
        ViewState asBuilt;
        root.GetViewState(asBuilt);
        ASSERT_EQ(container->GetHistorySize(), 1u);
        c.act(*this, *container);
        EXPECT_EQ(!Drawing("J1").IsScenePutOff(), c.buildsTheWaitingOne);
        ViewState acted;
        root.GetViewState(acted);
        ASSERT_FALSE(acted == asBuilt) << "the action changes what the history would hold";
        container->PushViewState();
        ASSERT_EQ(container->GetHistorySize(), 2u);
        EXPECT_TRUE(container->GetHistoryEntry(0) == asBuilt);
        EXPECT_TRUE(container->GetHistoryEntry(1) == acted);
        container->UndoViewAction();
        ViewState undone;
        root.GetViewState(undone);
        EXPECT_EQ(undone == asBuilt, c.undoesToIt);
        EXPECT_TRUE(container->GetSelection().empty());
        if (!c.undoesToIt)
            continue;
        container->RedoViewAction();
        ViewState redone;
        root.GetViewState(redone);
        EXPECT_TRUE(redone == acted);
    }
}

// The state without what its scene objects took in from the interactive view.
void ClearCaptured(ViewState& state) {
    state.capturedVisible.reset();
    state.capturedOpacity.reset();
    for (ViewState& child : state.children)
        ClearCaptured(child);
}

// A reload of the same file keeps the history: its first entry holds the names and settings of
// the scene that went (a drawing renamed in the file since stands in it under its old name, and
// an undo back to it leaves the renamed one as the reset gives it), and it applies by name to the
// reloaded scene. A load of another file starts a new history, and so does the same file again
// after a load of another that failed.
TEST_F(KivDrawKinMeasureScene, AReloadKeepsTheFirstEntryOfTheSceneThatWent) {
    ZEPContainer* container = LoadScene("", "kept.kiv");
    ASSERT_NE(container, nullptr);
    container->SetCurrentView(InteractiveView);
    ViewState asBuilt;
    container->GetModelRoot()->GetViewState(asBuilt);

    // The same file with the second joint renamed.
    std::string renamed = KinMeasureChain();
    for (std::size_t at = renamed.find("J2"); at != std::string::npos; at = renamed.find("J2", at))
        renamed.replace(at, 2, "J3");
    ASSERT_FALSE(LoadText("kept.kiv", renamed).has_value()) << log.Text();
    container = StdApp().GetSceneContainer();
    ASSERT_NE(container, nullptr);
    container->SetCurrentView(InteractiveView);
    ASSERT_EQ(container->GetHistorySize(), 1u);
    EXPECT_TRUE(container->GetHistoryEntry(0) == asBuilt) << "written out before the scene went";
    ZEPObject* j3 = Drawing("J3").GetSceneComposite();
    ASSERT_NE(j3, nullptr);
    j3->SetVisible(false, InteractiveView, FilterAll);
    container->PushViewState();
    container->UndoViewAction();
    EXPECT_TRUE(j3->IsVisible(InteractiveView)) << "no entry names it: the reset shows it";

    // The same file as first loaded: the first entry applies to the drawing of its name.
    ASSERT_FALSE(LoadText("kept.kiv", KinMeasureChain()).has_value()) << log.Text();
    container = StdApp().GetSceneContainer();
    ASSERT_NE(container, nullptr);
    container->SetCurrentView(InteractiveView);
    EXPECT_TRUE(container->GetHistoryEntry(0) == asBuilt);
    auto* j2 = dynamic_cast<ZEPDrawObject*>(Drawing("J2").GetSceneComposite());
    ASSERT_NE(j2, nullptr);
    j2->SetVisible(false, InteractiveView, FilterAll);
    container->SelectObject(j2, InteractiveView, FilterAll);
    container->PushViewState();
    container->ResetView();
    EXPECT_EQ(container->GetHistoryPosition(), 0u);
    EXPECT_TRUE(j2->IsVisible(InteractiveView));
    EXPECT_FALSE(j2->GetSelectedInteractively());
    EXPECT_FALSE(j2->GetInteractiveVisible().has_value());

    // Another file: the history holds the new scene alone.
    container = LoadScene("", "other.kiv");
    ASSERT_NE(container, nullptr);
    ViewState fresh;
    container->GetModelRoot()->GetViewState(fresh);
    ASSERT_EQ(container->GetHistorySize(), 1u);
    EXPECT_TRUE(container->GetHistoryEntry(0) == fresh);

    // A load of another file that fails, then the last file again, with the first entry read
    // before and without: the same scene, and the first entry holds it but for what the scene
    // took in before (a reload takes nothing in).
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "not read");
        container = LoadScene("", read ? "last.kiv" : "other.kiv");
        ASSERT_NE(container, nullptr);
        ViewState before;
        container->GetModelRoot()->GetViewState(before);
        if (read) {
            ASSERT_TRUE(container->GetHistoryEntry(0) == before);
        }
        EXPECT_TRUE(LoadText("broken.kiv", "Main = {\n").has_value());
        container = LoadScene("", read ? "last.kiv" : "other.kiv");
        ASSERT_NE(container, nullptr);
        EXPECT_TRUE(StdApp().IsSameModelScene());
        ViewState again;
        container->GetModelRoot()->GetViewState(again);
        ASSERT_EQ(container->GetHistorySize(), 1u);
        ViewState first = container->GetHistoryEntry(0);
        EXPECT_FALSE(again == before) << "the reloaded scene has taken nothing in";
        // Unread, the first entry went with the scene and the reloaded one stands in for it.
        EXPECT_EQ(first == again, !read);
        ClearCaptured(before);
        ClearCaptured(again);
        ClearCaptured(first);
        EXPECT_TRUE(again == before);
        EXPECT_TRUE(first == before);
    }
}

// The worker's load closes the model first, with the file to load in its job: a close for
// another file than the scene's lets go of a first entry that still stands for the scene, one
// for the same file writes it out as the scene goes; either way the next scene's history is as on a load.
TEST_F(KivDrawKinMeasureScene, TheWorkersLoadDropsTheFirstEntryOnlyForAnotherFile) {
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "the same file" : "another file");
        ZEPContainer* container = LoadScene("", sameFile ? "closed.kiv" : "first.kiv");
        ASSERT_NE(container, nullptr);
        ViewState before;
        container->GetModelRoot()->GetViewState(before);
        const std::string next = (folder / (sameFile ? "closed.kiv" : "next.kiv")).string();
        AWorkerControl job(nullptr, WorkerProtocol::KindModelLoad, WorkerProtocol::SelectionRunSelected,
                           nullptr, ACollectedStr::Collect(next));
        app->CloseModel(&job);
        ASSERT_EQ(container->GetHistorySize(), 1u);
        EXPECT_EQ(container->GetHistoryEntry(0) == before, sameFile) << "written out, or let go";
        container = LoadScene("", sameFile ? "closed.kiv" : "next.kiv");
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(StdApp().IsSameModelScene(), sameFile);
        ViewState built;
        container->GetModelRoot()->GetViewState(built);
        ASSERT_EQ(container->GetHistorySize(), 1u);
        // The same file's reload keeps the entry of the scene that went, which took in more.
        EXPECT_EQ(container->GetHistoryEntry(0) == built, !sameFile);
    }
}

} // namespace
