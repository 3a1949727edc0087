// Object layers over a loaded mechanism: the object sets of model layers (members, named
// sub-layers, itself, exclusion), the standard layers of System.StandardViews.Layers, the
// standard view definitions they fill, and layers that reach themselves.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

#include <algorithm>
#include <memory>
#include <set>

namespace mechtest {
namespace {

// Compares, by complete name, what object layers collect from a loaded model and what the standard
// views hold afterwards. Layers of the model are found with Layer, global ones with StandardLayer
// and StandardView. EntryNames keeps the order of a pointer array, while Names turns an object set
// into sorted names. WithComponents and Union build the expected sets from the loaded objects
// themselves, so a model must be loaded before WithComponents is called. Some tests also load
// short model texts that must fail, and check what is left or which message stopped them.
class KivObjectLayerTest : public MechAppTest {
protected:
    // Load answers the stopping message, so false means success. The ASSERT leaves only this
    // helper: a calling test goes on after a failed load.
    void LoadLayers() { ASSERT_FALSE(Load(CopyFixture("layers.kiv"))); }

    KivObject* Global(const std::string& path) { return app->GetGlobalFolder()->FindByPath(path.c_str()); }
    KivObjectLayer& StandardLayer(const char* name) {
        auto* layer =
            KivObjectLayerGlobals::DynamicCast(Global(std::string("System.StandardViews.Layers.") + name));
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The name has to
        // be that of an existing layer.
        EXPECT_NE(layer, nullptr) << name;
        return *layer;
    }
    KivStandardModelViewDefinitionGlobals& StandardView(const char* name) {
        auto* view = KivStandardModelViewDefinitionGlobals::DynamicCast(
            Global(std::string("System.StandardViews.StandardViewDefinitions.") + name));
        EXPECT_NE(view, nullptr) << name;
        return *view;
    }
    // The complete names of the entries of a pointer array, in order.
    static std::vector<std::string> EntryNames(const KivObjectPtr& pointers) {
        std::vector<std::string> names;
        for (int i = 0; i < pointers.Data().GetCount(); ++i)
            names.push_back(KivObject::GetCompleteName(pointers.GetObjectAt(i)));
        return names;
    }
    // The complete names of the set's objects below Main, sorted.
    static std::set<std::string> Names(const KivObjectLayer::ObjectSet& set) {
        // Sorting by name makes the comparison independent of the order in which the set yields
        // its objects.
        std::set<std::string> names;
        for (KivObject* object : set)
            names.insert(KivObject::GetCompleteName(object));
        return names;
    }
    KivObjectLayer& Layer(const char* path) {
        auto* layer = KivObjectLayer::DynamicCast(Find(path));
        EXPECT_NE(layer, nullptr) << path;
        return *layer;
    }
    // The object itself with every object of its component set.
    std::set<std::string> WithComponents(const char* path) {
        KivObject* object = Find(path);
        std::set<std::string> names = {KivObject::GetCompleteName(object)};
        // Null stands for an object without a component set; the result is then its own name
        // alone.
        if (const KivObjectLayer::ObjectSet* components = KivObjectLayer::ObjectSetOf(object))
            for (const std::string& name : Names(*components))
                names.insert(name);
        return names;
    }
    static std::set<std::string> Union(std::initializer_list<std::set<std::string>> sets) {
        // A component that two of the sets share is kept once, as in the layer's own set.
        std::set<std::string> all;
        for (const auto& set : sets)
            all.insert(set.begin(), set.end());
        return all;
    }
};

TEST_F(KivObjectLayerTest, ModelLayersCollectTheirObjects) {
    LoadLayers();
    const auto* arm = dynamic_cast<KivMechObject*>(Find("Arm"));
    ASSERT_NE(arm, nullptr);
    // With no components, WithComponents("Arm") would shrink to the single name Main.Arm, and the
    // cases below would no longer show that components are collected.
    ASSERT_FALSE(arm->GetComponentObjects().empty()) << "a segment has components after the load";
    struct Case {
        const char* layer;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        // Objects with the components of each, and the sets of both layers inside.
        {"WithMembers", Union({WithComponents("Arm"), WithComponents("Hinge"), WithComponents("Drive")})},
        // The named sub-layer only; the layer inside is ignored.
        {"Named", Union({WithComponents("Hand"), WithComponents("Hinge")})},
        // Its own entry is skipped.
        {"ListsItself", WithComponents("Hand")},
        {"ExcludedAll", {}},
        // A layer among the objects brings itself and its set.
        {"Group", Union({WithComponents("Push"), {"Main.HandOnly"}, WithComponents("Hand")})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(Layer(c.layer).GetObjectSet()), c.expected) << c.layer;
    // Joints hands its set to the layer around it but not its own name. Compare Group above, where
    // HandOnly is listed as an object and so does appear by name.
    EXPECT_EQ(Names(Layer("WithMembers").GetObjectSet()).count("Main.WithMembers.Joints"), 0u)
        << "a sub-layer itself is not in the set";
}

TEST_F(KivObjectLayerTest, StandardLayersListTheirClassesInTreeOrder) {
    LoadLayers();
    struct Case {
        const char* layer;
        std::vector<std::string> objects;
    };
    // The expected lists are vectors, so order counts: Arm has to come before Hand. The empty rows
    // check that a layer with nothing to list stays empty.
    const Case cases[] = {
        {"OLGSegments", {"Main.Arm", "Main.Hand"}},
        {"OLGJoints", {"Main.Hinge"}},
        {"OLGKinematicsDriversMotion", {"Main.Drive"}},
        {"OLGForcesApplied", {"Main.Push"}},
        {"OLGMuscles", {"Main.ViaOne", "Main.ViaTwo"}},
        {"OLGLigaments", {"Main.Band"}},
        {"OLGBones", {}},
        {"OLGMusclesNodes", {}},
        {"OLGKinematicsMocapMarkers", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryNames(StandardLayer(c.layer).GetObjects()), c.objects) << c.layer;
    // The entries of OLGJoints are just Main.Hinge; its object set also holds the components of
    // that joint.
    EXPECT_EQ(Names(StandardLayer("OLGJoints").GetObjectSet()), WithComponents("Hinge"));

    // Kinds in member order, and the default of a new one.
    auto* layers = KivFolder::DynamicCast(Global("System.StandardViews.Layers"));
    ASSERT_NE(layers, nullptr);
    // ASSERT, because the loop below reads members 0 to 15 by index.
    ASSERT_EQ(layers->GetMemberCount(), 16u);
    // The kind equals the position in the folder, so inserting or moving a standard layer shifts
    // the kinds after it and fails here.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(KivObjectLayerGlobals::DynamicCast(layers->GetMember(i))->GetKind(), static_cast<int>(i));
    // A folder without a parent keeps the new layer out of the global Layers folder, whose 16
    // members are checked above.
    const auto scratch =
        std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Scratch"),
                                    MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    auto* fresh =
        CreateMember<KivObjectLayerGlobals>(scratch.get(), "Fresh", InitDemand::Denied, EvalMoment::Const);
    // The default lies outside the kinds 0 to 15 that the standard layers use.
    EXPECT_EQ(fresh->GetKind(), 17);
    // This layer was created after the load, so its Const moment is run by hand before its entries
    // are read.
    EXPECT_TRUE(fresh->MomentHook(EvalMoment::Const));
    EXPECT_EQ(fresh->GetObjects().Data().GetCount(), 0) << "kind 17 lists nothing";
}

TEST_F(KivObjectLayerTest, TheReactionsLayerOfATreeOtherThreadsReadListsTheReactions) {
    // The desktop's views follow the standard layers; its load makes the reactions the
    // constraints put off, and the reactions layer lists them as a load that put nothing off.
    app->GetMainFolder().SetTreeReadByOtherThreads(true);
    LoadLayers();
    // One list serves both loads below, so they are held to the same reactions in the same order.
    const std::vector<std::string> reactions = {"Main.Hinge.Constraints.Reaction", "Main.Drive.Reaction"};
    EXPECT_EQ(EntryNames(StandardLayer("OLGForcesReaction").GetObjects()), reactions);
    // Put back before the second load, which is to differ only in putting nothing off. A failed
    // check above does not leave the test body, so this line is still reached.
    app->GetMainFolder().SetTreeReadByOtherThreads(false);
    // The setting is static and would outlast this test; the destructor allows putting off again
    // however the test ends.
    struct Eager {
        Eager() { KivFolder::SetPuttingOffAllowed(false); }
        ~Eager() { KivFolder::SetPuttingOffAllowed(true); }
    } eager;
    LoadLayers();
    EXPECT_EQ(EntryNames(StandardLayer("OLGForcesReaction").GetObjects()), reactions)
        << "a load that put nothing off";
}

TEST_F(KivObjectLayerTest, StandardViewsAreFilledAnewAtEveryLoad) {
    // The global object that fills the unused entries of a view's draw group sequence.
    KivObject* none = Global("None");
    ASSERT_NE(none, nullptr);
    // Many loads make leftovers add up. If each load appended its layers, the muscle view with
    // three would reach 120 entries after 40 loads instead of staying at 100.
    for (int load = 0; load < 40; ++load) {
        LoadLayers();
        // Only the first and the last load are examined; those between just load and close.
        if (load != 0 && load != 39) {
            // The continue skips the Close at the end of the loop body, so the model is closed
            // here.
            Close();
            continue;
        }
        struct Case {
            const char* view;
            std::vector<std::string> layers;
        };
        const std::string layers = "Global.System.StandardViews.Layers.";
        // GSVMechanicalSegments also takes a layer of the model itself, placed after the standard
        // one.
        const Case cases[] = {
            {"GSVMechanicalSegmentsJoints", {layers + "OLGSegments", layers + "OLGJoints"}},
            {"GSVMechanicalSegments", {layers + "OLGSegments", "Main.ForStandardView"}},
            {"GSVMusculoskeletalMuscleBoneLigaments",
             {layers + "OLGMuscles", layers + "OLGBones", layers + "OLGLigaments"}},
            {"GSVKinematicsDriversMotion", {layers + "OLGKinematicsDriversMotion"}},
        };
        for (const Case& c : cases) {
            std::vector<std::string> entries = EntryNames(StandardView(c.view).GetDrawGroupSequence());
            ASSERT_EQ(entries.size(), 100u) << c.view;
            const std::string noneName = KivObject::GetCompleteName(none);
            // Two layers leave 98 entries of None, one layer leaves 99. With the check of the
            // leading entries below, this proves that the layers stand first and the rest is None.
            EXPECT_EQ(std::count(entries.begin(), entries.end(), noneName),
                      static_cast<long>(100 - c.layers.size()))
                << c.view << " after load " << load;
            // Cut only after the count, which needs all 100 entries.
            entries.resize(c.layers.size());
            EXPECT_EQ(entries, c.layers) << c.view << " after load " << load;
        }
        const auto switchText = [](KivSwitch& value) { return value.GetData()->ValueText(); };
        KivStandardModelViewDefinitionGlobals& joints = StandardView("GSVMechanicalSegmentsJoints");
        // One switch for each of the view's two standard layers.
        EXPECT_EQ(switchText(joints.GetShowAutoGenerated()), "{On, On}");
        EXPECT_EQ(joints.GetShowModelDefined().Data().GetCount(), 0);
        EXPECT_EQ(switchText(StandardView("GSVMechanicalSegments").GetShowModelDefined()), "{On}");
        KivStandardModelViewDefinitionGlobals& muscles =
            StandardView("GSVMusculoskeletalMuscleBoneLigaments");
        EXPECT_EQ(switchText(muscles.GetShowModelDefined()), "{On, On, On}");
        EXPECT_EQ(switchText(muscles.GetShowAutoGenerated()), "{On, On, On}");
        EXPECT_EQ(switchText(StandardView("GSVKinematicsDriversMotion").GetShowAutoGenerated()), "{On}");
        EXPECT_EQ(StandardView("GSVMechanicalSegments").GetViewName(), "Mechanical - Segments");
        EXPECT_EQ(StandardView("GSVMusculoskeletalMuscleBoneLigaments").GetViewName(),
                  "MusculoSkeletal - Muscles,Bones,Ligaments");
        // After the last round this also leaves the closed state that the checks below start from.
        Close();
    }
    // Closed, and after a failed load, nothing of the system points into a model.
    const auto forgotten = [&](const char* when) {
        EXPECT_EQ(StandardLayer("OLGSegments").GetObjects().Data().GetCount(), 0) << when;
        const std::vector<std::string> entries =
            EntryNames(StandardView("GSVMechanicalSegments").GetDrawGroupSequence());
        // The sequence keeps its length of 100 when no model is open, with None in each place.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), KivObject::GetCompleteName(none)), 100) << when;
        // The global objects the model named keep no record of its parse, which the next load frees.
        for (const char* named :
             {"System", "System.StandardViews.StandardViewDefinitions.GSVMechanicalSegments", "z"}) {
            // ASSERT leaves only the lambda, before the null pointer would be used.
            ASSERT_NE(Global(named), nullptr) << named;
            EXPECT_EQ(Global(named)->GetDeclarationScope(), nullptr) << named << " " << when;
            EXPECT_EQ(Global(named)->GetConstructionScope(), nullptr) << named << " " << when;
        }
    };
    forgotten("closed");
    // True means the load was stopped, here by the fatal message. The segment gives the model an
    // object of the kind that OLGSegments lists.
    ASSERT_TRUE(LoadText("failing.kiv",
                         "Main = {\n  KivSeg S = { Mass = 1; Jii = {1, 1, 1}; };\n"
                         "  KivMessage Stop = { TriggerRuntime = On; Type = MSG_ErrorFatal; };\n};\n"));
    forgotten("failed");
}

TEST_F(KivObjectLayerTest, ModelCannotAssignAStandardLayer) {
    EXPECT_EQ(StandardLayer("OLGSegments").GetObjects().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(StandardLayer("OLGSegments").GetStandardViewDefinitions().GetMemberSpec().GetInitDemand(),
              InitDemand::Denied);
    // The assignment goes through a reference declared in the model, so the denial has to hold for
    // the layer reached and not just for its global path.
    const auto failure =
        LoadText("assign.kiv", "Main = {\n  KivVar Val = 1;\n"
                               "  KivObjectLayer &L = System.StandardViews.Layers.OLGSegments;\n"
                               "  L.Objects = {&Main.Val};\n};\n");
    ASSERT_TRUE(failure);
    EXPECT_GE(failure->GetKind(), AUsrIO::Error);
    // The message has to name the member, so that an unrelated error does not pass the test.
    EXPECT_NE(failure->ToString().find("'Objects'"), std::string::npos) << failure->ToString();
}

TEST_F(KivObjectLayerTest, LayerReachingItselfEndsTheLoad) {
    struct Case {
        // Serves as the file name of the model text and as the label of a failure.
        const char* name;
        const char* layers;
        // The layer that the message has to name, by its complete name.
        const char* reported;
    };
    // The paths back are A, B, A through objects; A, B, C, A through Layers; A straight to itself
    // through ExcludeLayers; and A, In, A through a sub-layer. A layer's own entry directly in its
    // Objects is no such error: ListsItself in layers.kiv loads.
    const Case cases[] = {
        {"objects",
         "KivObjectLayer A = { Objects = {&Main.B}; };\n  KivObjectLayer B = { Objects = {&Main.A}; };",
         "Main.A"},
        {"layers",
         "KivObjectLayer A = { Objects = {&Main.Val}; Layers = {&Main.B}; };\n"
         "  KivObjectLayer B = { Objects = {&Main.Val}; Layers = {&Main.C}; };\n"
         "  KivObjectLayer C = { Objects = {&Main.Val}; Layers = {&Main.A}; };",
         "Main.A"},
        {"exclude", "KivObjectLayer A = { Objects = {&Main.Val}; ExcludeLayers = {&Main.A}; };", "Main.A"},
        {"member",
         "KivObjectLayer A = { Objects = {&Main.Val}; KivObjectLayer In = { Objects = {&Main.A}; }; };",
         "Main.A"},
    };
    for (const Case& c : cases) {
        // Val is declared ahead of the layers because most cases list it as an ordinary object.
        const auto failure = LoadText(std::string(c.name) + ".kiv",
                                      std::string("Main = {\n  KivVar Val = 1;\n  ") + c.layers + "\n};\n");
        ASSERT_TRUE(failure) << c.name;
        // Exactly FatalError, where the denied assignment above accepts Error or anything higher.
        EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError) << c.name;
        EXPECT_NE(
            failure->ToString().find(std::string("The layer ") + c.reported + " includes or excludes itself"),
            std::string::npos)
            << c.name << ": " << failure->ToString();
    }
}

} // namespace
} // namespace mechtest
