// The operation lists over models loaded through the engine, without windows: containment
// through folders and references, the initial, current and complete lists, Show More and Show
// Less, the operation chosen after a load, and the objects the tree opens.

#include "gui/browser/OperationLists.h"
#include "gui/tests/EngineTestSupport.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/operations/KivStudy.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

class OperationListsTest : public enginetest::EngineTest {
protected:
    OperationListsTest() { withFrame = false; }

    bool LoadFixture(const char* name) {
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / name, folder / name,
                      fs::copy_options::overwrite_existing);
        if (!Load((folder / name).string()))
            return false;
        main = &KivlangApp::GetApp()->GetMainFolder();
        return true;
    }
    // Writes the model text to the test's folder and loads it.
    bool LoadWritten(const char* name, const std::string& text) {
        std::ofstream(folder / name) << text;
        if (!Load((folder / name).string()))
            return false;
        main = &KivlangApp::GetApp()->GetMainFolder();
        return true;
    }
    KivObject* Object(const char* path) { return ANamePath(path).Resolve(); }
    static std::vector<std::string> Names(const std::vector<KivObject*>& objects) {
        std::vector<std::string> names;
        for (const KivObject* object : objects)
            names.push_back(KivObject::GetCompleteName(object));
        return names;
    }

    KivObject* main = nullptr;
};

using Names_t = std::vector<std::string>;

TEST_F(OperationListsTest, ListsFollowDepthPriorityAndAccess) {
    ASSERT_TRUE(LoadFixture("operations.kiv"));
    OperationLists lists;
    std::vector<KivObject*> revealed;
    lists.Build(main, &revealed);
    // The shallowest operation lies two levels down: the initial list goes to depth 2, with the
    // high-priority operations from any depth and nothing from below the low-priority sequence
    // but its own high-priority member.
    const Names_t initial{
        "Main.Tasks.Prepare",         "Main.Tasks.Run",    "Main.Tasks.Deeper.Deepest.Urgent",
        "Main.Tasks.Background.Loud", "Main.Tasks.Chosen", "Main.Tasks.Later"};
    EXPECT_FALSE(lists.IsStudyMode());
    EXPECT_EQ(lists.GetCurrentDepth(), 2);
    EXPECT_EQ(Names(lists.GetInitialOperations()), initial);
    EXPECT_EQ(Names(lists.GetCurrentOperations()), initial);
    EXPECT_EQ(Names(lists.GetAllOperations()),
              (Names_t{"Main.Tasks.Prepare", "Main.Tasks.Run", "Main.Tasks.Run.StepA", "Main.Tasks.Run.StepB",
                       "Main.Tasks.Deeper.Deepest.Urgent", "Main.Tasks.Deeper.Deepest.Bottom.Quiet",
                       "Main.Tasks.Background.Loud", "Main.Tasks.Chosen", "Main.Tasks.Later",
                       "Main.Studies.Study.Kinematics"}));
    EXPECT_EQ(Names(revealed), (Names_t{"Main.Tasks.Prepare", "Main.Tasks.Run", "Main.Tasks.Background",
                                        "Main.Tasks.Chosen", "Main.Tasks.Later"}));
    // Of two operations selected on load, the later one in depth-first order.
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.Tasks.Later");

    // Show More and Show Less, step by step; depth 4 adds nothing, so the second Show More goes on
    // to depth 5.
    struct Step {
        bool more;
        int depth;
        Names_t added; // beyond the initial list
        bool canMore;
        bool canLess;
    };
    const Names_t third{"Main.Tasks.Run.StepA", "Main.Tasks.Run.StepB", "Main.Studies.Study.Kinematics"};
    const Step steps[] = {
        {true, 3, third, true, true},
        {true,
         5,
         {"Main.Tasks.Run.StepA", "Main.Tasks.Run.StepB", "Main.Tasks.Deeper.Deepest.Bottom.Quiet",
          "Main.Studies.Study.Kinematics"},
         false,
         true},
        {true,
         5,
         {"Main.Tasks.Run.StepA", "Main.Tasks.Run.StepB", "Main.Tasks.Deeper.Deepest.Bottom.Quiet",
          "Main.Studies.Study.Kinematics"},
         false,
         true},
        {false, 4, third, true, true},
        {false, 2, {}, true, false},
        {false, 2, {}, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.more ? "more to " : "less to ") << step.depth);
        const std::vector<KivObject*> shown = step.more ? lists.ShowMore() : lists.ShowLess();
        EXPECT_EQ(lists.GetCurrentDepth(), step.depth);
        Names_t added;
        for (const std::string& name : Names(shown))
            if (std::find(initial.begin(), initial.end(), name) == initial.end())
                added.push_back(name);
        EXPECT_EQ(added, step.added);
        EXPECT_EQ(shown.size(), initial.size() + step.added.size()) << "no operation twice";
        EXPECT_EQ(lists.CanShowMore(), step.canMore);
        EXPECT_EQ(lists.CanShowLess(), step.canLess);
    }

    // An operation whose access is not Normal is in no list and never the default.
    Object("Main.Tasks.Later")->GetMemberSpec().SetAccess(AccessLevel::Hidden, "");
    Object("Main.Tasks.Deeper.Deepest.Urgent")->GetMemberSpec().SetAccess(AccessLevel::Detailed, "");
    lists.Build(main);
    EXPECT_EQ(
        Names(lists.GetInitialOperations()),
        (Names_t{"Main.Tasks.Prepare", "Main.Tasks.Run", "Main.Tasks.Background.Loud", "Main.Tasks.Chosen"}));
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.Tasks.Chosen");
    Object("Main.Tasks.Chosen")->GetMemberSpec().SetAccess(AccessLevel::Hidden, "");
    lists.Build(main);
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.Tasks.Background.Loud")
        << "no default chosen on load: the last of the initial list";
    for (const char* path : {"Main.Tasks.Later", "Main.Tasks.Deeper.Deepest.Urgent", "Main.Tasks.Chosen"})
        Object(path)->GetMemberSpec().SetAccess(AccessLevel::Normal, "");

    lists.Clear();
    EXPECT_TRUE(lists.GetInitialOperations().empty());
    EXPECT_TRUE(lists.GetAllOperations().empty());
    EXPECT_EQ(lists.GetDefaultOperation(), nullptr);
    EXPECT_EQ(lists.GetCurrentDepth(), 0);
}

TEST_F(OperationListsTest, AStudyUnderMainIsOpenedAndListedFromDepthTwo) {
    ASSERT_TRUE(LoadFixture("operations_study.kiv"));
    OperationLists lists;
    std::vector<KivObject*> revealed;
    lists.Build(main, &revealed);
    EXPECT_TRUE(lists.IsStudyMode());
    EXPECT_EQ(lists.GetCurrentDepth(), 2);
    // Opened to its first member.
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], static_cast<KivFolder*>(Object("Main.Study"))->GetMembers().front());
    // Depth 2 reaches the study's members only: the operation two levels down in another folder
    // waits for Show More.
    EXPECT_EQ(Names(lists.GetInitialOperations()), (Names_t{"Main.Study.Kinematics"}));
    const Names_t all{"Main.Study.Kinematics", "Main.Tools.Inner.Tool", "Main.Tools.Direct"};
    EXPECT_EQ(Names(lists.GetAllOperations()), all);
    EXPECT_EQ(Names(lists.ShowMore()), all);
    // Back at depth 2 as any folder's depth, not the study's.
    EXPECT_EQ(Names(lists.ShowLess()), (Names_t{"Main.Study.Kinematics", "Main.Tools.Direct"}));
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.Study.Kinematics");
}

TEST_F(OperationListsTest, ALaterReferenceToTheOperationSelectedOnLoadClearsIt) {
    ASSERT_TRUE(LoadFixture("operations_late_ref.kiv"));
    OperationLists lists;
    lists.Build(main);
    // The reference is listed as itself.
    EXPECT_EQ(Names(lists.GetInitialOperations()),
              (Names_t{"Main.Tasks.Chosen", "Main.Tasks.Last", "Main.Shortcuts.ToChosen"}));
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.Shortcuts.ToChosen");
    EXPECT_EQ(KivObject::GetCompleteName(FindDefaultOperation(Object("Main.Tasks"))), "Main.Tasks.Chosen");
}

TEST_F(OperationListsTest, ContainmentCountsEveryPath) {
    ASSERT_TRUE(LoadFixture("operations.kiv"));
    OperationContainment containment;
    // In the order a tree asks, the study's second reference still holds an operation.
    struct Case {
        const char* path;
        bool contains;
    };
    const Case cases[] = {
        {"Main.Tasks", true},   {"Main.Studies", true},      {"Main.ViaOne", true},
        {"Main.ViaTwo", true},  {"Main.ViaTwo.Study", true},

        {"Main.Values", false}, {"Main.Values.v", false},    {"Main.Tasks.Deeper", true},
        {"Main", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containment.ContainsOperation(Object(c.path)), c.contains) << c.path;
    // Asked again, and asked afresh in the reverse order, the answers stay.
    for (const Case& c : cases)
        EXPECT_EQ(containment.ContainsOperation(Object(c.path)), c.contains) << c.path;
    OperationContainment reverse;
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
        EXPECT_EQ(reverse.ContainsOperation(Object(it->path)), it->contains) << it->path;
    // The shallowest operation, within a budget and without one.
    const KivClassList operations{KivOperation::GetRuntimeClass()};
    EXPECT_EQ(MinimalClassDepth(main, operations, -1), 2);
    EXPECT_EQ(MinimalClassDepth(main, operations, 1), -1);
    EXPECT_EQ(MinimalClassDepth(Object("Main.ViaOne.Study"), {KivStudy::GetRuntimeClass()}, 0), 0)
        << "a reference counts with its target's class";
}

// Every object below the root, in depth-first order.
void AllObjects(KivObject* object, std::vector<KivObject*>& out) {
    out.push_back(object);
    if (object->IsFolder())
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
            AllObjects(member, out);
}

// References that lead forward, to folders the walk meets after them, and through each other.
constexpr const char* kForwardModel =
    "Main = {\n"
    "  KivFolder Ahead = { KivFolder &Twice = Main.Twice; };\n"
    "  KivFolder Early = { KivKinStudy &Study = Main.Late.Inner.Study; };\n"
    "  KivFolder Twice = { KivFolder &Early = Main.Early; KivVar v = 1; };\n"
    "  KivFolder Bare = { KivFolder &Plain = Main.Plain; };\n"
    "  KivFolder Plain = { KivFolder Empty = {}; };\n"
    "  KivFolder Late = { KivFolder Inner = { KivKinStudy Study = {}; }; };\n"
    "};\n";

// Operations deep in folders, some of them in a file that a folder includes, with a reference to
// the deepest one from a later folder, and a folder without any.
constexpr const char* kDeepOperationsModel =
    "Main = {\n"
    "  KivFolder Outer = {\n"
    "    KivOperationDummy First = {};\n"
    "    KivFolder Middle = {\n"
    "      #include \"operations_deep_part.kiv\"\n"
    "      KivOperationDummy AfterPart = {};\n"
    "    };\n"
    "  };\n"
    "  KivFolder Shortcuts = { KivOperationDummy &ToDeepest = Main.Outer.Middle.Part.Down.Deepest; };\n"
    "  KivFolder Plain = { KivFolder Nothing = { KivVar v = 1; }; };\n"
    "};\n";
constexpr const char* kDeepOperationsPart =
    "KivFolder Part = {\n"
    "  KivFolder Down = {\n"
    "    KivOperationDummy Deepest = { Settings.SelectOnLoad = On; };\n"
    "    KivOperationDummy Urgent = { Settings.DisplayPriority = PriorityHigh; };\n"
    "  };\n"
    "  KivOperationDummy InPart = {};\n"
    "};\n";

// A pendulum of three rods with a study over all of them (its outputs, the study's own
// operations and references), then a folder declared after the study whose operation lies two
// levels down and is selected on load, beside a reference to the study's kinematics.
std::string OperationsAfterStudyModel() {
    std::string text = "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string study = "  KivMechStudy Study = {\n    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 11;\n";
    for (int i = 1; i <= 3; ++i) {
        const std::string k = std::to_string(i);
        const std::string above = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivSeg S" + k + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                std::to_string(-0.3 * i + 0.15) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        text += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = " + above +
                "; KivRefFrame &F1 = Main.S" + k + ".Top; };\n";
        text += "  KivKinEqSimpleDriver D" + k + " = { KivKinMeasure &J = Main.J" + k +
                "; DriverPos = {0.02}; DriverVel = {0.05}; DriverAcc = {0.08}; };\n";
        study += "    KivSeg &S" + k + " = Main.S" + k + "; KivRevoluteJoint &J" + k + " = Main.J" + k +
                 "; KivKinEqSimpleDriver &D" + k + " = Main.D" + k + ";\n";
    }
    return text + study +
           "  };\n"
           "  KivFolder After = {\n"
           "    KivFolder Inner = { KivOperationDummy Late = { Settings.SelectOnLoad = On; }; };\n"
           "    KivMechOprKinAnl &Kinematics = Main.Study.Kinematics;\n"
           "  };\n"
           "};\n";
}

// The lists over a root with the objects they reveal and the containment their walk settles.
struct BuiltOperationLists {
    explicit BuiltOperationLists(KivObject* root) { lists.Build(root, &revealed, &containment); }
    OperationLists lists;
    std::vector<KivObject*> revealed;
    OperationContainment containment;
};

TEST_F(OperationListsTest, OperationsDeepInFoldersAndAnIncludedFileAreListedInDeclarationOrder) {
    std::ofstream(folder / "operations_deep_part.kiv") << kDeepOperationsPart;
    ASSERT_TRUE(LoadWritten("operations_deep.kiv", kDeepOperationsModel)) << log.Text();
    BuiltOperationLists built(main);
    OperationLists& lists = built.lists;
    const std::vector<KivObject*>& revealed = built.revealed;
    OperationContainment& containment = built.containment;
    // The shallowest operations lie two levels down: the initial list takes them, the reference
    // among them, and the high-priority one from the included file.
    EXPECT_FALSE(lists.IsStudyMode());
    EXPECT_EQ(lists.GetCurrentDepth(), 2);
    const Names_t initial{"Main.Outer.First", "Main.Outer.Middle.Part.Down.Urgent", "Main.Shortcuts.ToDeepest"};
    EXPECT_EQ(Names(lists.GetInitialOperations()), initial);
    const Names_t all{"Main.Outer.First",
                      "Main.Outer.Middle.Part.Down.Deepest",
                      "Main.Outer.Middle.Part.Down.Urgent",
                      "Main.Outer.Middle.Part.InPart",
                      "Main.Outer.Middle.AfterPart",
                      "Main.Shortcuts.ToDeepest"};
    EXPECT_EQ(Names(lists.GetAllOperations()), all);
    EXPECT_EQ(Names(revealed), (Names_t{"Main.Outer.First", "Main.Shortcuts.ToDeepest"}));
    // The operation selected on load is referred to later: no choice, the initial list's last.
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.Shortcuts.ToDeepest");
    // Show More goes down one level at a time into the included folders.
    struct Step {
        int depth;
        std::size_t count;
    };
    for (const Step step : {Step{3, 4}, Step{4, 5}, Step{5, 6}}) {
        EXPECT_EQ(lists.ShowMore().size(), step.count) << "to depth " << step.depth;
        EXPECT_EQ(lists.GetCurrentDepth(), step.depth);
    }
    EXPECT_EQ(Names(lists.GetCurrentOperations()), all);
    EXPECT_FALSE(lists.CanShowMore());
    for (const Step step : {Step{4, 5}, Step{3, 4}, Step{2, 3}}) {
        EXPECT_EQ(lists.ShowLess().size(), step.count) << "to depth " << step.depth;
        EXPECT_EQ(lists.GetCurrentDepth(), step.depth);
    }
    EXPECT_EQ(Names(lists.GetCurrentOperations()), initial);
    // The folders of the included file hold operations; the plain one none.
    struct Case {
        const char* path;
        bool contains;
    };
    for (const Case c : {Case{"Main.Outer.Middle.Part", true}, Case{"Main.Outer.Middle.Part.Down", true},
                         Case{"Main.Outer.Middle", true}, Case{"Main.Shortcuts.ToDeepest", true},
                         Case{"Main.Shortcuts", true}, Case{"Main.Plain", false}, Case{"Main.Plain.Nothing", false},
                         Case{"Main.Plain.Nothing.v", false}, Case{"Main", true}}) {
        EXPECT_EQ(containment.GetKept(Object(c.path)), std::optional<bool>(c.contains)) << c.path;
        EXPECT_EQ(containment.ContainsOperation(Object(c.path)), c.contains) << c.path;
    }
}

TEST_F(OperationListsTest, AnOperationDeclaredAfterAStudyWithManyOutputsIsListedAndChosen) {
    ASSERT_TRUE(LoadWritten("operations_after_study.kiv", OperationsAfterStudyModel())) << log.Text();
    BuiltOperationLists built(main);
    OperationLists& lists = built.lists;
    const std::vector<KivObject*>& revealed = built.revealed;
    const OperationContainment& containment = built.containment;
    // The study under the root opens the lists from depth 2: its own operations; the later
    // folder's reference (depth 2 outside the study) and its operation two levels down wait for
    // Show More.
    ASSERT_TRUE(lists.IsStudyMode());
    EXPECT_EQ(lists.GetCurrentDepth(), 2);
    const Names_t initial = Names(lists.GetInitialOperations());
    EXPECT_NE(std::find(initial.begin(), initial.end(), "Main.Study.Kinematics"), initial.end());
    for (const std::string& name : initial)
        EXPECT_EQ(name.rfind("Main.Study.", 0), 0u) << name;
    // Every study operation in the complete list comes before what follows the study.
    const Names_t all = Names(lists.GetAllOperations());
    ASSERT_GE(all.size(), initial.size() + 2);
    EXPECT_EQ(Names_t(all.end() - 2, all.end()), (Names_t{"Main.After.Inner.Late", "Main.After.Kinematics"}));
    for (auto name = all.begin(); name != all.end() - 2; ++name)
        EXPECT_EQ(name->rfind("Main.Study.", 0), 0u) << *name;
    // The complete list is what a walk without a budget collects, and the choice on load the
    // later operation (the reference after it leads to one not selected on load).
    std::vector<KivObject*> collected;
    CollectOperations(main, -1, false, false, false, collected);
    EXPECT_EQ(Names(collected), all);
    EXPECT_EQ(KivObject::GetCompleteName(lists.GetDefaultOperation()), "Main.After.Inner.Late");
    ASSERT_FALSE(revealed.empty());
    EXPECT_EQ(revealed.front(), static_cast<KivFolder*>(Object("Main.Study"))->GetMembers().front());
    // Show More reaches the later folder's operations.
    const Names_t more = Names(lists.ShowMore());
    EXPECT_EQ(lists.GetCurrentDepth(), 3);
    for (const char* name : {"Main.After.Inner.Late", "Main.After.Kinematics"})
        EXPECT_NE(std::find(more.begin(), more.end(), name), more.end()) << name;
    // The study's references and outputs lead to no operation; the segments hold none.
    for (const char* path : {"Main.Study.S1", "Main.Study.J2", "Main.S3", "Main.J1", "Main.Ground"})
        EXPECT_EQ(containment.GetKept(Object(path)), std::optional<bool>(false)) << path;
    for (const char* path : {"Main.Study", "Main.After", "Main.After.Inner", "Main.After.Kinematics", "Main"})
        EXPECT_EQ(containment.GetKept(Object(path)), std::optional<bool>(true)) << path;
}

TEST_F(OperationListsTest, TheListsWalkSettlesTheContainmentOfEveryObject) {
    std::ofstream(folder / "operations_deep_part.kiv") << kDeepOperationsPart;
    const std::vector<std::pair<std::string, std::string>> written{
        {"operations_forward.kiv", kForwardModel},
        {"operations_deep.kiv", kDeepOperationsModel},
        {"operations_after_study.kiv", OperationsAfterStudyModel()}};
    for (const char* fixture : {"operations.kiv", "operations_study.kiv", "operations_late_ref.kiv",
                                "operations_forward.kiv", "operations_deep.kiv", "operations_after_study.kiv"}) {
        SCOPED_TRACE(fixture);
        const auto text = std::find_if(written.begin(), written.end(),
                                       [fixture](const auto& model) { return model.first == fixture; });
        if (text != written.end()) {
            ASSERT_TRUE(LoadWritten(fixture, text->second)) << log.Text();
        } else {
            ASSERT_TRUE(LoadFixture(fixture));
        }
        OperationLists lists;
        OperationContainment walked;
        std::vector<KivObject*> revealed;
        lists.Build(main, &revealed, &walked);
        // The lists are those of a build without containment.
        OperationLists alone;
        alone.Build(main);
        EXPECT_EQ(Names(lists.GetInitialOperations()), Names(alone.GetInitialOperations()));
        EXPECT_EQ(Names(lists.GetAllOperations()), Names(alone.GetAllOperations()));
        EXPECT_EQ(lists.GetDefaultOperation(), alone.GetDefaultOperation());
        // The complete list, the default and the objects revealed are what the separate walks
        // find: the shallowest study or operation, then the objects of its class within its depth.
        std::vector<KivObject*> collected;
        CollectOperations(main, -1, false, false, false, collected);
        EXPECT_EQ(Names(lists.GetAllOperations()), Names(collected));
        if (KivObject* chosen = FindDefaultOperation(main))
            EXPECT_EQ(lists.GetDefaultOperation(), chosen);
        const KivClassList studies{KivStudy::GetRuntimeClass()};
        const KivClassList operations{KivOperation::GetRuntimeClass()};
        std::vector<KivObject*> expected;
        if (MinimalClassDepth(main, studies, -1) == 1)
            CollectRevealedObjects(main, studies, 1, true, expected);
        else if (const int depth = MinimalClassDepth(main, operations, -1); depth != -1)
            CollectRevealedObjects(main, operations, depth, false, expected);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Names(revealed), Names(expected));
        EXPECT_GT(walked.GetKeptCount(), 0u);
        // Every object, asked in the order of the tree or the reverse, answers as a search from
        // nothing does.
        std::vector<KivObject*> objects;
        AllObjects(main, objects);
        OperationContainment searched;
        for (KivObject* object : objects)
            EXPECT_EQ(walked.ContainsOperation(object), searched.ContainsOperation(object))
                << KivObject::GetCompleteName(object);
        OperationContainment reverse;
        lists.Build(main, nullptr, &reverse);
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            EXPECT_EQ(reverse.ContainsOperation(*it), searched.ContainsOperation(*it))
                << KivObject::GetCompleteName(*it);
        // Every object below the root is answered without a search.
        const std::size_t kept = walked.GetKeptCount();
        for (KivObject* object : objects)
            EXPECT_TRUE(walked.GetKept(object).has_value()) << KivObject::GetCompleteName(object);
        EXPECT_EQ(walked.GetKeptCount(), kept);
    }
    // Every folder and reference off a cycle is answered without a search (no answer is added),
    // whether or not it holds a reference or leads through one.
    ASSERT_TRUE(LoadFixture("operations.kiv"));
    OperationLists lists;
    OperationContainment walked;
    lists.Build(main, nullptr, &walked);
    const std::size_t kept = walked.GetKeptCount();
    for (const char* path : {"Main.Tasks", "Main.Tasks.Deeper", "Main.Studies", "Main.Values", "Main.ViaOne",
                             "Main.ViaOne.Study", "Main.ViaTwo", "Main.ViaTwo.Study", "Main"}) {
        EXPECT_TRUE(walked.GetKept(Object(path)).has_value()) << path;
        walked.ContainsOperation(Object(path));
    }
    EXPECT_EQ(walked.GetKeptCount(), kept);
    // Forward, through a reference to a folder that itself leads forward, and to a folder without.
    ASSERT_TRUE(LoadWritten("operations_forward.kiv", kForwardModel)) << log.Text();
    OperationContainment forward;
    lists.Build(main, nullptr, &forward);
    struct Case {
        const char* path;
        bool contains;
    };
    const Case cases[] = {{"Main.Ahead.Twice", true}, {"Main.Ahead", true},       {"Main.Early.Study", true},
                          {"Main.Early", true},       {"Main.Twice.Early", true}, {"Main.Twice", true},
                          {"Main.Bare.Plain", false}, {"Main.Bare", false},       {"Main", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(forward.GetKept(Object(c.path)), std::optional<bool>(c.contains)) << c.path;
    }
}

// Lists over a folder below the main folder: a reference that leads outside it is answered by a
// search there, and what lies outside is searched when asked, as before any walk.
TEST_F(OperationListsTest, AReferenceLeadingOutOfTheWalkedFolderIsSearched) {
    ASSERT_TRUE(LoadFixture("operations.kiv"));
    struct Case {
        const char* root;
        const char* member;
        bool contains;
    };
    for (const Case c : {Case{"Main.ViaOne", "Main.ViaOne.Study", true}, Case{"Main.Values", "Main.Values.v", false}}) {
        SCOPED_TRACE(c.root);
        OperationLists lists;
        OperationContainment walked;
        lists.Build(Object(c.root), nullptr, &walked);
        EXPECT_EQ(walked.GetKept(Object(c.root)), std::optional<bool>(c.contains));
        EXPECT_EQ(walked.GetKept(Object(c.member)), std::optional<bool>(c.contains));
        EXPECT_EQ(walked.ContainsOperation(Object(c.root)), c.contains);
        // Outside the walked folder nothing is settled: its folders are searched when asked.
        for (const char* outside : {"Main.Tasks.Deeper", "Main.ViaTwo"}) {
            EXPECT_FALSE(walked.GetKept(Object(outside)).has_value()) << outside;
            EXPECT_TRUE(walked.ContainsOperation(Object(outside))) << outside;
        }
    }
}

} // namespace

namespace {

// A reference cycle, which the language refuses in model text, made in code: the test ends.
TEST(OperationContainment, ACycleOfReferencesEndsWithoutAnOperation) {
    const MemberSpec spec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
    const auto name = [](const char* text) { return ACollectedStr::Collect(text); };
    auto main = std::make_unique<KivFolder>(nullptr, name("Main"), spec);
    auto* loop = new KivFolder(main.get(), name("Loop"), spec);
    auto* back = new KivRefObject(loop, name("Back"), spec, KivFolder::GetRuntimeClass());
    back->SetTarget(loop);
    auto* other = new KivFolder(main.get(), name("Other"), spec);
    auto* toLoop = new KivRefObject(other, name("ToLoop"), spec, KivFolder::GetRuntimeClass());
    toLoop->SetTarget(loop);

    OperationContainment containment;
    EXPECT_FALSE(containment.ContainsOperation(loop));
    EXPECT_FALSE(containment.ContainsOperation(back));
    EXPECT_FALSE(containment.ContainsOperation(other));
    EXPECT_FALSE(containment.ContainsOperation(main.get()));
    // The lists' walk leaves every folder of the cycle to the search, which ends as well.
    OperationLists lists;
    OperationContainment walked;
    lists.Build(main.get(), nullptr, &walked);
    EXPECT_EQ(walked.GetKeptCount(), 0u);
    for (KivObject* object :
         {static_cast<KivObject*>(main.get()), static_cast<KivObject*>(loop), static_cast<KivObject*>(back),
          static_cast<KivObject*>(other), static_cast<KivObject*>(toLoop)})
        EXPECT_FALSE(walked.ContainsOperation(object));
    EXPECT_EQ(MinimalClassDepth(main.get(), {KivFolder::GetRuntimeClass()}, -1), 0);
}

} // namespace
