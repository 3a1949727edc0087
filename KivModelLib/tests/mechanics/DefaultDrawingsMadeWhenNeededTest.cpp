// The default drawings of a model's objects (a frame's "viewRefFrame" and "viewNodes", a
// segment's "viewInertia", a measure's "viewKinMeasure", a joint's "viewJoint") are made when
// something first needs them: a load that nothing in it names them keeps their places among the
// members and among the configuration folders, and whoever asks for one later (a path, the owner,
// a listing, a dump, a search, the scene, the object layers) finds it as a load that made it at
// once would have left it, with what the owner's configuration decided for it meanwhile. A model
// that names a drawing loads as such a load does, its errors included; a study leaves them be.

#include "KivModelLib/tests/LoadedState.h"
#include "KivModelLib/tests/PutOffLoadTest.h"

#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using loadedstate::ExpectSameStates;
using loadedstate::TreeStates;
using putoffload::ChainText;

// The default drawings that wait in their places below `root`, walking the members made: every
// member put off in place but a constraint's reaction.
int CountDrawingsPutOff(KivFolder& root) {
    int count = 0;
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        const bool constraint = dynamic_cast<KivKinEq*>(folder) != nullptr;
        for (unsigned slot = 0; slot < KivFolder::kSlotsInPlace; ++slot)
            if (folder->HasMemberPutOffInPlace(slot) && !(constraint && slot == KivKinEq::kReactionSlot))
                ++count;
        for (KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
    return count;
}

// Whether the state is that of a default drawing: its path ends in one of their names.
bool IsDefaultDrawingLine(const std::string& state) {
    const std::string_view path = std::string_view(state).substr(0, state.find(": "));
    for (const char* name : {".viewRefFrame", ".viewNodes", ".viewInertia", ".viewKinMeasure", ".viewJoint"})
        if (path.ends_with(name))
            return true;
    return false;
}

// The default drawings in the states of a tree.
int CountDefaultDrawings(const std::vector<std::string>& states) {
    return static_cast<int>(std::count_if(states.begin(), states.end(), IsDefaultDrawingLine));
}

// The configuration folders of the current registry by complete name, in construction order; a
// place kept and not taken is "(kept)".
std::vector<std::string> RegistryNames() {
    std::vector<std::string> names;
    const KivConfigRegistry* registry = KivConfigRegistry::Current();
    if (registry == nullptr)
        return names;
    for (const KivConfigFolder* folder : registry->folders)
        names.push_back(folder != nullptr ? KivObject::GetCompleteName(folder) : std::string("(kept)"));
    return names;
}

// The lines of the states below the object at `path` ("Main.S2"), in order.
std::vector<std::string> StatesBelow(const std::vector<std::string>& states, const std::string& path) {
    std::vector<std::string> below;
    for (const std::string& state : states)
        if (state.rfind(path + ".", 0) == 0)
            below.push_back(state);
    return below;
}

class DefaultDrawingsMadeWhenNeededTest : public putoffload::PutOffLoadTest {
protected:
    // The tree and the registry after a load that makes every member at once, after `then`.
    auto FullLoad(const std::string& text, const std::function<void()>& then = {}) {
        return PutOffLoadTest::FullLoad(
            text, [this] { return CountDrawingsPutOff(Main()); }, RegistryNames, then);
    }
};

TEST_F(DefaultDrawingsMadeWhenNeededTest, ALoadPutsTheDefaultDrawingsOffAndTheyHoldWhatAFullLoadGaveThem) {
    const std::string text = ChainText("", false);
    const auto full = FullLoad(text);
    ASSERT_GT(full.states.size(), 300u);
    // Per link the rod's three and two for each of its nodes, the joint's own, those of its
    // measure, its constraint and their two measures, the driver's; and those of the ground and
    // its hook.
    const int drawings = CountDefaultDrawings(full.states);
    ASSERT_EQ(drawings, 3 * 13 + 4);

    const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
    ASSERT_EQ(LoadModel(text), "");
    EXPECT_EQ(CountDrawingsPutOff(Main()), drawings);
    // The load made none; lookups of other names leave them put off.
    EXPECT_EQ(KivFolder::GetPutOffMemberBuilds(), before);
    auto& s1 = Get<KivSeg>("S1");
    EXPECT_NE(s1.FindMember("Mass"), nullptr);
    EXPECT_NE(Find("S1.Top.sRel"), nullptr);
    EXPECT_TRUE(s1.HasMemberPutOffInPlace(KivSeg::kViewInertiaSlot));
    EXPECT_TRUE(s1.HasMemberPutOffInPlace(KivRefFrame::kViewRefFrameSlot));
    for (KivObject* member : s1.GetMembersMade())
        EXPECT_FALSE(std::string_view(member->GetName().GetView()).starts_with("view"));
    // Listing the tree makes them all, each in its place, as a full load left them.
    ExpectSameStates(TreeStates(Main()), full.states);
    EXPECT_EQ(CountDrawingsPutOff(Main()), 0);
    EXPECT_EQ(RegistryNames(), full.recorded);
    Close();
}

TEST_F(DefaultDrawingsMadeWhenNeededTest, EveryReaderOfADefaultDrawingMakesItAsAFullLoadLeftIt) {
    const std::string text = ChainText("", false);
    const auto full = FullLoad(text);
    ASSERT_FALSE(full.states.empty());

    using Ask = std::function<void(KivMainFolder & main, KivSeg & s2, KivStdJoint & j2)>;
    const struct {
        const char* how;
        Ask ask;
        const char* owner;   // the owner whose drawing the reader makes
        const char* drawing; // the drawing's name
    } cases[] = {
        {"a path through the drawing",
         [](KivMainFolder& main, KivSeg&, KivStdJoint&) {
             EXPECT_NE(main.FindByPath("S2.viewInertia.InertiaScale"), nullptr);
         },
         "S2", "viewInertia"},
        {"the owner asking for it",
         [](KivMainFolder&, KivSeg&, KivStdJoint& j2) {
             EXPECT_FALSE(j2.GetViewJoint().GetVisible().IsOn());
         },
         "J2", "viewJoint"},
        {"a node asking for its axes",
         [](KivMainFolder& main, KivSeg&, KivStdJoint&) {
             auto* top = dynamic_cast<KivRefFrame*>(main.FindByPath("S2.Top"));
             ASSERT_NE(top, nullptr);
             top->GetViewRefFrame();
         },
         "S2.Top", "viewRefFrame"},
        {"the list of the owner's members",
         [](KivMainFolder&, KivSeg& s2, KivStdJoint&) { EXPECT_GT(s2.GetMembers().size(), 15u); }, "S2",
         "viewRefFrame"},
        {"a dump of the model",
         [](KivMainFolder& main, KivSeg&, KivStdJoint&) {
             std::ostringstream dump;
             main.WriteXmlDumpOpen(dump, 0, 0);
             main.WriteXmlDumpClose(dump, 0);
             EXPECT_NE(dump.str().find("viewInertia"), std::string::npos);
         },
         "S2", "viewInertia"},
        {"a search of the tree by name",
         [](KivMainFolder& main, KivSeg&, KivStdJoint&) {
             std::vector<KivObject*> found;
             main.CollectMembersToDepth(found, "viewJoint", -1, 0);
             EXPECT_EQ(found.size(), 3u);
         },
         "J2", "viewJoint"},
        {"the scene collecting the drawings",
         [](KivMainFolder& main, KivSeg&, KivStdJoint&) {
             std::vector<KivDrawObject*> drawings;
             CollectDrawObjects(main, drawings);
             EXPECT_TRUE(std::any_of(drawings.begin(), drawings.end(), [](KivDrawObject* drawing) {
                 return KivObject::GetCompleteName(drawing) == "Main.S2.viewInertia";
             }));
         },
         "S2", "viewInertia"},
        {"the scene counting the drawn objects",
         [](KivMainFolder&, KivSeg&, KivStdJoint& j2) { EXPECT_GE(j2.CountSceneObjects(), 1); }, "J2",
         "viewJoint"},
        {"the drawing model asking for the generated drawings",
         [](KivMainFolder&, KivSeg& s2, KivStdJoint&) {
             KivDrawObjectSet generated;
             s2.AddDrawObjects(generated);
             EXPECT_TRUE(generated.Contains(&s2.GetViewInertia()));
         },
         "S2", "viewInertia"},
        {"an object layer asking for the components",
         [](KivMainFolder&, KivSeg& s2, KivStdJoint&) {
             const auto& components = s2.GetComponentObjects();
             EXPECT_EQ(components.count(s2.FindMember("viewNodes")), 1u);
         },
         "S2", "viewNodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_EQ(LoadModel(text), "");
        auto& owner = Get<KivFolder>(c.owner);
        ASSERT_TRUE(owner.HasMemberPutOffInPlace());
        c.ask(Main(), Get<KivSeg>("S2"), Get<KivStdJoint>("J2"));
        // Made in its place: the owner's members made hold it where a full load put it.
        const std::string path = std::string("Main.") + c.owner;
        const std::string line = path + "." + c.drawing + ": ";
        const auto made =
            std::find_if(owner.GetMembersMade().begin(), owner.GetMembersMade().end(),
                         [&c](KivObject* member) { return member->GetName().GetView() == c.drawing; });
        ASSERT_NE(made, owner.GetMembersMade().end());
        const std::vector<std::string> fullBelow = StatesBelow(full.states, path);
        const auto fullLine =
            std::find_if(fullBelow.begin(), fullBelow.end(),
                         [&line](const std::string& state) { return state.rfind(line, 0) == 0; });
        ASSERT_NE(fullLine, fullBelow.end());
        EXPECT_EQ(line + loadedstate::LoadedState(**made), *fullLine);
        EXPECT_EQ(static_cast<KivConfigFolder*>(*made)->GetConfigurationState(), 1);
        // The owner's whole subtree, and then the whole tree, as a full load left them.
        std::vector<std::string> below;
        loadedstate::CollectStates(owner, path, below);
        ExpectSameStates(below, fullBelow);
        ExpectSameStates(TreeStates(Main()), full.states);
        EXPECT_EQ(RegistryNames(), full.recorded);
        Close();
    }
}

TEST_F(DefaultDrawingsMadeWhenNeededTest, AModelThatNamesADefaultDrawingLoadsAsAFullLoad) {
    const struct {
        const char* how;
        std::string text;
        const char* owner;
        unsigned slot;
    } cases[] = {
        {"a colour set by a path assignment", ChainText("  S1.viewRefFrame.RGB = {1.0, 0.0, 0.0};\n", false),
         "S1", KivRefFrame::kViewRefFrameSlot},
        {"Visible switched on for an inertia ellipsoid", ChainText("  S2.viewInertia.Visible = On;\n", false),
         "S2", KivSeg::kViewInertiaSlot},
        {"Visible switched off for a joint drawing", ChainText("  J3.viewJoint.Visible = Off;\n", false),
         "J3", KivStdJoint::kViewJointSlot},
        {"an expression reading a drawing's value",
         ChainText("  KivVar Probe = Main.J1.viewJoint.D;\n", false), "J1", KivStdJoint::kViewJointSlot},
        {"a driver's body setting its drawing",
         ChainText("", false,
                   "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; "
                   "DriverVel = {0.05}; DriverAcc = {0.08}; viewKinMeasure = { Visible = On; }; };\n"),
         "D2", KivKinMeasure::kViewKinMeasureSlot},
        {"a node's body setting its nodes drawing",
         ChainText("", false, nullptr,
                   "KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; viewNodes = { Visible = On; }; };"),
         "S2.Top", KivRefFrame::kViewNodesSlot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto full = FullLoad(c.text);
        ASSERT_FALSE(full.states.empty());
        ASSERT_EQ(LoadModel(c.text), "");
        auto& owner = Get<KivFolder>(c.owner);
        EXPECT_FALSE(owner.HasMemberPutOffInPlace(c.slot));
        EXPECT_EQ(CountDrawingsPutOff(Main()), CountDefaultDrawings(full.states) - 1);
        ExpectSameStates(TreeStates(Main()), full.states);
        EXPECT_EQ(RegistryNames(), full.recorded);
        Close();
    }
}

TEST_F(DefaultDrawingsMadeWhenNeededTest, ADrawingShownByTheDefaultVisibilityIsShownWhenMadeLater) {
    const std::string text = ChainText("", false);
    for (const char* onOff :
         {"AllOnOff", "KivSegOnOff", "KivJointOnOff", "KivKinMeasureOnOff", "KivRefFrameOnOff"}) {
        SCOPED_TRACE(onOff);
        // The switch of the global root as it stands, On for a load's configuration only: the
        // drawings made after it read what the configuration decided.
        const auto setSwitch = [onOff](bool on) {
            KivSwitchVar* visibility = mechtest::DefaultVisibilitySwitch(onOff);
            ASSERT_NE(visibility, nullptr);
            visibility->SetOn(on);
        };
        setSwitch(true);
        const auto full = FullLoad(text);
        setSwitch(true);
        const std::string stopped = LoadModel(text);
        setSwitch(false);
        ASSERT_EQ(stopped, "");
        ASSERT_FALSE(full.states.empty());
        EXPECT_EQ(CountDrawingsPutOff(Main()), CountDefaultDrawings(full.states));
        const bool all = std::string_view(onOff) == "AllOnOff";
        EXPECT_EQ(Get<KivSeg>("S1").GetViewInertia().GetVisible().IsOn(),
                  all || std::string_view(onOff) == "KivSegOnOff");
        EXPECT_EQ(Get<KivStdJoint>("J1").GetViewJoint().GetVisible().IsOn(),
                  all || std::string_view(onOff) == "KivJointOnOff");
        ExpectSameStates(TreeStates(Main()), full.states);
        Close();
    }
}

TEST_F(DefaultDrawingsMadeWhenNeededTest, AnErrorInANamedDrawingStopsTheLoadWithTheMessageOfAFullLoad) {
    const struct {
        const char* how;
        std::string text;
    } cases[] = {
        {"a member the drawing does not have",
         ChainText(
             "", false,
             "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; "
             "DriverVel = {0.05}; DriverAcc = {0.08}; viewKinMeasure = { NoSuchSetting = 1.0; }; };\n")},
        {"a text for a number of a joint drawing", ChainText("  J2.viewJoint.D = \"wide\";\n", false)},
        {"a path below a node's drawing that names nothing",
         ChainText("  KivVar Probe = Main.S2.Top.viewRefFrame.NoSuchValue;\n", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        KivFolder::SetPuttingOffAllowed(false);
        const std::string fullStop = LoadModel(c.text);
        Close();
        KivFolder::SetPuttingOffAllowed(true);
        EXPECT_NE(fullStop, "");
        const std::string stop = LoadModel(c.text);
        Close();
        EXPECT_EQ(stop, fullStop);
    }
}

TEST_F(DefaultDrawingsMadeWhenNeededTest, AStudyLeavesTheDrawingsPutOffAndComputesWhatAFullLoadDoes) {
    const std::string text = ChainText("", true);
    const auto full = FullLoad(text, [this] { RunInverseDynamics(); });
    ASSERT_FALSE(full.states.empty());
    ASSERT_EQ(LoadModel(text), "");
    const int drawings = CountDefaultDrawings(full.states);
    EXPECT_EQ(CountDrawingsPutOff(Main()), drawings);
    RunInverseDynamics();
    // The study made the reactions it collects, no drawing.
    EXPECT_EQ(CountDrawingsPutOff(Main()), drawings);
    EXPECT_FALSE(Get<KivKinEq>("D1").HasMemberPutOffInPlace(KivKinEq::kReactionSlot));
    ExpectSameStates(TreeStates(Main()), full.states);
    EXPECT_EQ(RegistryNames(), full.recorded);
    Close();
}

// The scene's VRML export lists every drawing of the model as a full load's export does, whoever
// made the drawings put off before it: the export itself, the scene alone, or the scene and a
// walk that made every member put off, so that the export has nothing left to make.
TEST_F(DefaultDrawingsMadeWhenNeededTest, TheVrmlExportListsEveryDrawingWhoeverMadeThemBefore) {
    const std::string text = ChainText("", false);
    auto& app = dynamic_cast<KivStdApp&>(*this->app);
    const std::filesystem::path file = folder / "scene.wrl";
    // Every default drawing shown, so that each writes its shapes.
    KivSwitchVar* allShown = mechtest::DefaultVisibilitySwitch("AllOnOff");
    ASSERT_NE(allShown, nullptr);
    allShown->SetOn(true);
    struct Hide {
        KivSwitchVar& all;
        ~Hide() { all.SetOn(false); }
    } hide{*allShown};
    const auto exported = [&] {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream whole;
        whole << in.rdbuf();
        return whole.str();
    };
    const auto full = PutOffLoadTest::FullLoad(
        text, [this] { return CountDrawingsPutOff(Main()); },
        [&] {
            EXPECT_TRUE(app.ExportSceneAsVrml(file.string())) << log.Text();
            return exported();
        },
        [&] { ASSERT_NE(app.GetSceneContainer(), nullptr); });
    // The default drawings write shapes of their own: the full export holds more shapes than
    // one with the default drawings left out of the list.
    ASSERT_GT(CountDefaultDrawings(full.states), 0);
    const auto shapes = [](const std::string& vrml) {
        std::size_t count = 0;
        for (std::size_t at = vrml.find("Shape"); at != std::string::npos; at = vrml.find("Shape", at + 1))
            ++count;
        return count;
    };
    ASSERT_GT(shapes(full.recorded), 0u);

    const struct {
        const char* before;
        bool scene;
        bool makeEverything;
    } cases[] = {
        {"nothing", false, false},
        {"the scene", true, false},
        {"the scene and a walk that made every member", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_EQ(LoadModel(text), "");
        ASSERT_GT(CountDrawingsPutOff(Main()), 0);
        if (c.scene) {
            ASSERT_NE(app.GetSceneContainer(), nullptr);
        }
        if (c.makeEverything) {
            MakeMembersPutOffBelow(&Main());
        }
        if (!c.scene) {
            ASSERT_NE(app.GetSceneContainer(), nullptr);
        }
        ASSERT_TRUE(app.ExportSceneAsVrml(file.string())) << log.Text();
        const std::string vrml = exported();
        EXPECT_EQ(shapes(vrml), shapes(full.recorded));
        EXPECT_TRUE(vrml == full.recorded) << "the exports differ";
        Close();
    }
}

// Makes the default drawings below `folder` as the scene's walk does, in the same order, but each
// making alone: a folder that puts members off in place lists its members, which makes them; the
// walk goes on into every member folder.
void MakeDrawingsOneAtATime(const KivFolder& folder) {
    const KivMemberList& members =
        folder.HasMemberPutOffInPlace() ? folder.GetMembers() : folder.GetMembersMade();
    for (std::size_t i = 0; i < members.size(); ++i)
        if (const KivFolder* inner = KivFolder::DynamicCast(members[i]))
            MakeDrawingsOneAtATime(*inner);
}

// What the study's expression handlers hold, by complete names: each one's values, hook folders
// and step values, and whether its next pass runs the hooks alone; then the handler that claims
// each folder below `root` (walking the members made), by the same names.
std::vector<std::string> HandlerLists(KivMechStudyBase& study, KivFolder& root) {
    std::vector<std::string> lines;
    const struct {
        const char* name;
        AExpressionHandler& handler;
    } handlers[] = {{"design", study.GetDesignHandler()},    {"output", study.GetOutputHandler()},
                    {"runtime", study.GetRuntimeHandler()},  {"time", study.GetTimeHandler()},
                    {"position", study.GetPosHandler()},     {"velocity", study.GetVelHandler()},
                    {"acceleration", study.GetAccHandler()}, {"force", study.GetForceHandler()}};
    for (const auto& [name, handler] : handlers) {
        std::string line = std::string(name) + " values:";
        for (const KivValue* value : handler.GetValuesToEvaluate())
            line += " " + KivObject::GetCompleteName(value);
        line += " hooks:";
        for (const KivFolder* folder : handler.GetHookFolders())
            line += " " + KivObject::GetCompleteName(folder);
        line += " steps:";
        for (std::size_t i = 0; i < handler.GetStepValues().size(); ++i)
            line += " " + KivObject::GetCompleteName(handler.GetStepValues()[i]) +
                    (handler.IsStepShortcut(i) ? "*" : "");
        line += handler.NextPassRunsHooksOnly() ? " hooks only" : "";
        lines.push_back(line);
    }
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        std::string claim = KivObject::GetCompleteName(folder) + " claimed by ";
        const AExpressionHandler* claiming = folder->GetClaimingHandler();
        for (const auto& [name, handler] : handlers)
            if (&handler == claiming)
                claim += name;
        lines.push_back(claiming == nullptr       ? claim + "none"
                        : claim.ends_with(" by ") ? claim + "another"
                                                  : claim);
        for (KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
    return lines;
}

TEST_F(DefaultDrawingsMadeWhenNeededTest, TheScenesMakingsInOneBatchLeaveWhatMakingsOneAtATimeLeave) {
    const std::string text = ChainText("", true);
    // What the study's handlers and the tree hold after the drawings were made, after runs of the
    // study before the making, after two passes of the design handler that collected at the load
    // (the drawings' counters count them once made) and after a run.
    struct Made {
        std::vector<std::string> handlers;
        std::vector<std::string> handlersAfterRun;
        std::vector<std::string> states;
    };
    const auto make = [&](int runsBefore, const std::function<void()>& making) {
        Made made;
        EXPECT_EQ(LoadModel(text), "");
        for (int r = 0; r < runsBefore; ++r)
            RunInverseDynamics();
        EXPECT_GT(CountDrawingsPutOff(Main()), 0);
        making();
        EXPECT_EQ(CountDrawingsPutOff(Main()), 0);
        auto& study = Get<KivMechStudyBase>("Study");
        made.handlers = HandlerLists(study, Main());
        for (int pass = 0; pass < 2; ++pass)
            study.GetDesignHandler().Evaluate();
        // Listing the tree makes the drawings' own members, which catch up on the passes noted.
        made.states = TreeStates(Main());
        RunInverseDynamics();
        made.handlersAfterRun = HandlerLists(study, Main());
        const std::vector<std::string> afterRun = TreeStates(Main());
        made.states.insert(made.states.end(), afterRun.begin(), afterRun.end());
        Close();
        return made;
    };
    for (const int runsBefore : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(runsBefore) + " runs of the study before the making");
        const Made alone = make(runsBefore, [this] { MakeDrawingsOneAtATime(Main()); });
        const Made batch = make(runsBefore, [this] {
            std::vector<KivDrawObject*> drawings;
            CollectDrawObjects(Main(), drawings);
            EXPECT_FALSE(drawings.empty());
        });
        ASSERT_FALSE(alone.states.empty());
        EXPECT_EQ(batch.handlers, alone.handlers);
        EXPECT_EQ(batch.handlersAfterRun, alone.handlersAfterRun);
        ExpectSameStates(batch.states, alone.states);
    }
}

} // namespace
