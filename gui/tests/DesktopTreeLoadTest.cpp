// The desktop's user interface reads the model tree from a thread of its own (and answers its
// remote-control service and plug-ins there), yet a load on the desktop's worker leaves the
// drawings' settings put off as a console load does. Whichever thread first needs them makes them,
// under the model's data lock: two threads that look at once find the same members, a thread that
// looks while the worker runs an analysis waits for the worker to let go, and what they find is
// what a load that put nothing off left.

#include "gui/tests/EngineTestSupport.h"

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
