// The desktop's user interface reads the model tree from a thread of its own (and answers its
// remote-control service and plug-ins there), yet a load on the desktop's worker leaves the
// drawings' settings put off as a console load does. Whichever thread first needs them makes them,
// under the model's data lock: two threads that look at once find the same members, a thread that
// looks while the worker runs an analysis waits for the worker to let go, and what they find is
// what a load that put nothing off left.

#include "gui/tests/EngineTestSupport.h"

#include "gui/app/CMainFrame.h"
#include "gui/browser/ComponentTreeRebuild.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/browser/OperationLists.h"
#include "gui/project/ProjectTreeFilter.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include "KivModelLib/tests/LoadedState.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::EngineTest;

constexpr const char* kModel =
    "Main = {\n"
    "  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.1, 0.0}; }; };\n"
    "  KivKinLinear Distance = { KivRefFrame &F = Main.Ground.Hook; };\n"
    "};\n";

// Whether the folder has members put off, by its class or in their places.
bool PutsOffMembers(const KivFolder& folder) {
    return folder.HasMembersPutOff() || folder.HasMemberPutOffInPlace();
}

// The folders below `root` that have members put off, and the folders in all, without making any.
void CountFolders(KivFolder& root, int& putOff, int& folders) {
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        ++folders;
        putOff += PutsOffMembers(*folder) ? 1 : 0;
        for (KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
}

// The first folder below `root`, in the order of the tree, that has members put off; null when
// there is none.
KivFolder* FirstFolderPutOff(KivFolder& root) {
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        if (PutsOffMembers(*folder))
            return folder;
        const KivMemberList& members = folder->GetMembersMade();
        for (auto member = members.rbegin(); member != members.rend(); ++member)
            if (!(*member)->IsReferenceFlagSet() && (*member)->IsFolder())
                stack.push_back(static_cast<KivFolder*>(*member));
    }
    return nullptr;
}

// The names of the folder's members, made when they were put off.
std::vector<std::string> MemberNames(const KivFolder& folder) {
    std::vector<std::string> names;
    for (const KivObject* member : folder.GetMembers())
        names.emplace_back(member->GetName().GetView());
    return names;
}

// A pendulum with a study, its drawings and reactions put off, and a project in an ordinary
// folder: what the walks of the user interface over a loaded tree look for.
constexpr const char* kWalkedModel =
    "Main = {\n"
    "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
    "  KivSeg Rod = {\n"
    "    Mass = 2.0; Jii = {0.2, 0.001, 0.2}; r0 = {0.0, 1.0, 0.0};\n"
    "    KivRefNode Top = { sRel = {0.0, 0.5, 0.0}; };\n"
    "  };\n"
    "  KivRevoluteJoint Hinge = {\n"
    "    Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot; KivRefFrame &Top = Main.Rod.Top;\n"
    "  };\n"
    "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.5}; DriverVel = "
    "{1.0}; };\n"
    "  KivMechStudy Study = {\n"
    "    KivSeg &Rod = Main.Rod; KivRevoluteJoint &Hinge = Main.Hinge;\n"
    "    KivKinEqSimpleDriver &Drive = Main.Drive; Gravity = {0.0, -9.81, 0.0}; nStep = 2;\n"
    "  };\n"
    "  KivFolder Setup = {\n"
    "    KivProject Proj = {\n"
    "      Files = { MainFile = \"walks.kiv\"; };\n"
    "      Tasks = { KivProjectTaskOperation Run = { Operation = &Main.Study.Kinematics; }; };\n"
    "    };\n"
    "  };\n"
    "};\n";

// The complete names of the objects, in their order.
std::vector<std::string> Names(const std::vector<KivObject*>& objects) {
    std::vector<std::string> names;
    for (const KivObject* object : objects)
        names.push_back(object != nullptr ? KivObject::GetCompleteName(object) : "(none)");
    return names;
}

// The grouping of a component tree as lines: "<path>: <child>" for every child of every item
// ("item <name>", or an object's complete name and its label), then "<path> stands for <name>".
std::vector<std::string> GroupingLines(const VirtualTreeMap& map) {
    std::vector<std::string> lines;
    for (const auto& [path, item] : map) {
        std::set<std::string> children;
        for (const TreeElement& child : item->children)
            children.insert(child.IsComponent() ? "item " + child.GetComponent()->name
                                                : KivObject::GetCompleteName(child.GetObject()) + " as " +
                                                      child.GetLabelText());
        for (const std::string& child : children)
            lines.push_back(path + ": " + child);
        for (const KivObject* object : item->info.objects)
            lines.push_back(path + " stands for " + KivObject::GetCompleteName(object));
    }
    return lines;
}

// The folders below `root` made so far, depth first, without making any.
std::vector<KivFolder*> FoldersMade(KivFolder& root) {
    std::vector<KivFolder*> folders;
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        folders.push_back(folder);
        const KivMemberList& members = folder->GetMembersMade();
        for (auto member = members.rbegin(); member != members.rend(); ++member)
            if (!(*member)->IsReferenceFlagSet() && (*member)->IsFolder())
                stack.push_back(static_cast<KivFolder*>(*member));
    }
    return folders;
}

// A component tree's classes and filter mode.
struct ComponentFilter {
    std::vector<const KivRuntimeClass*> classes;
    int mode;
};

// What the walks of the user interface find in the loaded tree, by names: the grouping of each
// component filter, the project tree's answer for each of the folders `asked` names (and for the
// main folder), and the operation lists, first as the load leaves them (`walked` takes the count of
// makings then), then longer and shorter again as the user asks.
std::vector<std::string> WalkResults(KivMainFolder& main, const std::vector<ComponentFilter>& filters,
                                     const std::vector<std::string>& asked, std::uint64_t& walked) {
    std::vector<std::string> lines;
    for (const ComponentFilter& filter : filters) {
        const ComponentClassSet classes(filter.classes.begin(), filter.classes.end());
        ComponentFolderCache cache;
        ComponentTreeQuery query;
        query.mainFolder = &main;
        query.loadState = WorkerProtocol::Loaded;
        query.loadCount = 1;
        query.classes = &classes;
        query.mode = filter.mode;
        query.majorGroups = &MajorGroupClasses();
        query.cache = &cache;
        lines.emplace_back("grouping");
        for (std::string& line : GroupingLines(RebuildComponentTree(query)))
            lines.push_back(std::move(line));
    }
    ProjectTreeFilter projects;
    lines.push_back("main shows " + std::to_string(projects.ShowsObject(&main, 1)));
    for (const std::string& name : asked) {
        KivObject* folder = main.FindByPath(name);
        lines.push_back(name + (folder == nullptr
                                    ? " missing"
                                    : " shows " + std::to_string(projects.ShowsObject(folder, 1))));
    }
    OperationLists lists;
    std::vector<KivObject*> revealed;
    OperationContainment containment;
    lists.Build(&main, &revealed, &containment);
    const auto add = [&lines](const std::string& what, const std::vector<KivObject*>& objects) {
        lines.push_back(what);
        for (std::string& name : Names(objects))
            lines.push_back(std::move(name));
    };
    add("all", lists.GetAllOperations());
    add("initial", lists.GetInitialOperations());
    add("revealed", revealed);
    add("default", {lists.GetDefaultOperation()});
    lines.push_back("depth " + std::to_string(lists.GetCurrentDepth()));
    walked = KivFolder::GetPutOffMemberBuilds();
    add("more", lists.ShowMore());
    add("less", lists.ShowLess());
    return lines;
}

// The desktop's engine without its main window: the windows' own looks at the loaded tree are left
// out, so that the tests decide which thread looks first.
class DesktopTreeLoadTest : public EngineTest {
protected:
    DesktopTreeLoadTest() { withFrame = false; }
    void TearDown() override {
        KivFolder::SetPuttingOffAllowed(true);
        EngineTest::TearDown();
    }
    KivMainFolder& Main() { return KivlangApp::GetApp()->GetMainFolder(); }
    void LoadText(const std::string& name, const std::string& text) {
        const std::filesystem::path file = folder / name;
        filetest::WriteFile(file, text);
        ASSERT_TRUE(Load(file.string())) << log.Text();
    }
    std::string PendulumText() {
        std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The states of the whole tree, read on the worker.
    std::vector<std::string> StatesOnWorker() {
        std::vector<std::string> states;
        EXPECT_TRUE(OnWorker([&] { states = loadedstate::TreeStates(Main()); }));
        return states;
    }
    void RunInverseDynamics() {
        KivObject* operation = worker->GetMainFolder()->FindMemberPath("Study.InverseDynamics");
        ASSERT_NE(operation, nullptr);
        ASSERT_TRUE(ChooseAndRun(operation)) << log.Text();
    }
};

TEST_F(DesktopTreeLoadTest, TwoThreadsThatFirstLookAtATreeTheDesktopLoadedAtOnceFindWhatAFullLoadGave) {
    ASSERT_TRUE(guiApp->IsTreeReadByOtherThreads());
    KivFolder::SetPuttingOffAllowed(false);
    LoadText("drawings.kiv", kModel);
    const std::vector<std::string> full = StatesOnWorker();
    ASSERT_GT(full.size(), 50u);
    KivFolder::SetPuttingOffAllowed(true);

    const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
    LoadText("drawings.kiv", kModel);
    int putOff = -1;
    int folders = 0;
    KivFolder* looked = nullptr;
    std::size_t madeBefore = 0;
    ASSERT_TRUE(OnWorker([&] {
        putOff = 0;
        CountFolders(Main(), putOff, folders);
        looked = FirstFolderPutOff(Main());
        madeBefore = looked != nullptr ? looked->GetMembersMade().size() : 0;
    }));
    // The default drawings of the frames and of the measure wait in their places.
    EXPECT_GE(putOff, 3);
    EXPECT_GT(folders, 3);
    ASSERT_NE(looked, nullptr);
    const std::uint64_t madeByLoad = KivFolder::GetPutOffMemberBuilds() - before;

    // The user interface's thread and a service's at the same moment, while the worker waits for
    // work: first the drawing, then the whole tree.
    std::array<std::vector<std::string>, 2> names;
    std::array<std::vector<std::string>, 2> states;
    std::latch start(2);
    const auto look = [&](std::size_t i) {
        start.arrive_and_wait();
        names[i] = MemberNames(*looked);
        states[i] = loadedstate::TreeStates(Main());
    };
    std::thread service(look, 1);
    look(0);
    service.join();
    EXPECT_EQ(names[0], names[1]);
    EXPECT_GT(names[0].size(), madeBefore);
    loadedstate::ExpectSameStates(states[0], full);
    loadedstate::ExpectSameStates(states[1], full);
    loadedstate::ExpectSameStates(StatesOnWorker(), full);
    EXPECT_GT(KivFolder::GetPutOffMemberBuilds() - before, madeByLoad);
}

TEST_F(DesktopTreeLoadTest, AThreadThatFirstLooksWhileTheWorkerRunsAnAnalysisFindsWhatAFullLoadAndRunGave) {
    KivFolder::SetPuttingOffAllowed(false);
    LoadText("pendulum.kiv", PendulumText());
    RunInverseDynamics();
    const std::vector<std::string> full = StatesOnWorker();
    KivFolder::SetPuttingOffAllowed(true);

    LoadText("pendulum.kiv", PendulumText());
    KivFolder* looked = nullptr;
    std::size_t madeBefore = 0;
    ASSERT_TRUE(OnWorker([&] {
        looked = FirstFolderPutOff(Main());
        madeBefore = looked != nullptr ? looked->GetMembersMade().size() : 0;
    }));
    ASSERT_NE(looked, nullptr);
    // A service's thread lists the drawing's members as soon as the run has begun (or once it has
    // ended, when it was quicker); the user interface's thread takes the run's notifications
    // meanwhile. The values it would read while the worker computes are not its to read.
    std::vector<std::string> names;
    std::atomic<bool> ran{false};
    std::thread service([&] {
        while (worker->IsIdle() && !ran.load())
            std::this_thread::yield();
        names = MemberNames(*looked);
    });
    RunInverseDynamics();
    ran.store(true);
    service.join();
    EXPECT_GT(names.size(), madeBefore);
    EXPECT_FALSE(PutsOffMembers(*looked));
    loadedstate::ExpectSameStates(StatesOnWorker(), full);
}

// The worker holds the model's data lock for its whole work: a thread that needs members put off
// meanwhile makes them only once the worker has let go.
TEST_F(DesktopTreeLoadTest, AThreadThatNeedsMembersPutOffWaitsForTheWorkerToLetGoOfTheModel) {
    LoadText("drawings.kiv", kModel);
    KivFolder* looked = nullptr;
    ASSERT_TRUE(OnWorker([&] { looked = FirstFolderPutOff(Main()); }));
    ASSERT_NE(looked, nullptr);
    std::vector<std::string> names;
    std::thread reader;
    std::size_t membersAtStart = 0;
    bool unchangedWhileWorking = true;
    ASSERT_TRUE(OnWorker([&] {
        membersAtStart = looked->GetMembersMade().size();
        std::latch started(1);
        reader = std::thread([&] {
            started.count_down();
            names = MemberNames(*looked);
        });
        started.wait();
        // Work on the model that takes a while (walks over the tree as it stands): the reader is
        // kept out all along.
        for (int i = 0; i < 2000; ++i) {
            int putOff = 0;
            int folders = 0;
            CountFolders(Main(), putOff, folders);
            unchangedWhileWorking = unchangedWhileWorking && putOff > 0 && PutsOffMembers(*looked) &&
                                    looked->GetMembersMade().size() == membersAtStart;
        }
    }));
    reader.join();
    EXPECT_TRUE(unchangedWhileWorking);
    EXPECT_GT(names.size(), membersAtStart);
    EXPECT_FALSE(PutsOffMembers(*looked));
}

} // namespace

namespace {

// The filters of the six component panes as the desktop makes them, and filters whose classes the
// members put off have (reactions as forces of every kind, drawings).
std::vector<ComponentFilter> PaneAndPutOffFilters() {
    std::vector<ComponentFilter> filters;
    for (const int pane : {175, 176, 177, 178, 179, 180})
        filters.push_back({ComponentTreeClasses(pane), ComponentTreeFilterMode});
    filters.push_back({{KivForceBase::GetRuntimeClass()}, ComponentModeAllSubClasses});
    filters.push_back({{KivDrawObject::GetRuntimeClass()}, ComponentModeSameMajorGroup});
    return filters;
}

} // namespace

// The user interface's walks over a tree the desktop loaded (the component trees' groupings, the
// project tree's answers, the operation lists) find what they find in a tree that put nothing
// off; those that look for no class of what the folders put off make nothing, and those that do
// make what they need.
TEST_F(DesktopTreeLoadTest, TheUserInterfacesWalksFindWhatAFullLoadGivesAndMakeOnlyWhatTheyLookFor) {
    struct Case {
        const char* name;
        std::vector<ComponentFilter> filters;
        bool makes;
    };
    const std::vector<ComponentFilter> panes = [] {
        std::vector<ComponentFilter> filters = PaneAndPutOffFilters();
        filters.resize(6);
        return filters;
    }();
    const std::vector<Case> cases = {
        {"the panes' filters", panes, false},
        {"forces of every kind", {{{KivForceBase::GetRuntimeClass()}, ComponentModeAllSubClasses}}, true},
        {"drawings", {{{KivDrawObject::GetRuntimeClass()}, ComponentModeSameMajorGroup}}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KivFolder::SetPuttingOffAllowed(false);
        LoadText("walks.kiv", kWalkedModel);
        std::vector<std::string> asked;
        std::vector<std::string> full;
        KivFolder::SetPuttingOffAllowed(true);

        LoadText("walks.kiv", kWalkedModel);
        // The worker's own work after the load is over before the walks begin.
        ASSERT_TRUE(OnWorker([] {}));
        int putOff = 0;
        for (KivFolder* folder : FoldersMade(Main()))
            putOff += PutsOffMembers(*folder) ? 1 : 0;
        // The frames', the segment's, the joint's and the driver's drawings and reactions.
        EXPECT_GE(putOff, 4);
        for (KivFolder* folder : FoldersMade(Main()))
            if (folder != &Main())
                asked.push_back(KivObject::GetCompleteName(folder, &Main()));
        const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
        std::uint64_t walked = 0;
        const std::vector<std::string> lazy = WalkResults(Main(), test.filters, asked, walked);
        EXPECT_EQ(walked != before, test.makes);

        KivFolder::SetPuttingOffAllowed(false);
        LoadText("walks.kiv", kWalkedModel);
        full = WalkResults(Main(), test.filters, asked, walked);
        KivFolder::SetPuttingOffAllowed(true);
        EXPECT_EQ(lazy, full);
        // The project shows, and the study's operation is listed.
        EXPECT_NE(std::find(full.begin(), full.end(), "main shows 1"), full.end());
        EXPECT_NE(std::find(full.begin(), full.end(), "Main.Study.Kinematics"), full.end());
    }
}
