// Project tasks executed as the project view executes them: from the thread that started the
// worker, while the worker runs the model on its own thread. An operation task selects its
// operation, waits until the worker has taken that selection and runs it; a load task loads its
// model.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/projects/KivProject.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "core/tests/Eventually.h"

#include <future>

namespace mechtest {
namespace {

// Two kinematic studies of the pendulum, each with its own output file (11 and 5 rows), and a project whose
// tasks run them, run nothing, and load another model.
const char* const kProject = R"(
  KivKinStudy Study2 = {
    KivSeg &Rod = Main.Rod;
    KivKinEq &Hinge = Main.Hinge;
    KivKinEq &Lock = Main.Lock;
    tEnd = 1.0;
    nStep = 5;
    KivOutputFile File = { FileName = "study2_out.txt"; Values = {&Main.Rod.r}; };
  };
  KivProject P = {
    Files = { MainFile = "model.kiv"; };
    Tasks = {
      KivProjectTaskOperation RunStudy = { Operation = &Main.Study.Kinematics; };
      KivProjectTaskOperation RunStudy2 = { Operation = &Main.Study2.Kinematics; };
      KivProjectTaskOperation Nothing = {};
      KivProjectTaskLoadModel LoadOther = { MainFile = "other.kiv"; };
    };
  };
)";

// A bound on the selection wait that a loaded machine does not reach; the busy case keeps the
// task's own bound.
constexpr int kPatientMs = 20000;

class KivProjectTaskTest : public MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        std::string model =
            filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "study_pendulum.kiv");
        model.replace(model.find("KivMechStudyBase Study ="), 16, "KivKinStudy");
        model.insert(model.rfind("};"), kProject);
        filetest::WriteFile(folder / "model.kiv", model);
        filetest::WriteFile(folder / "other.kiv", "Main = { KivVar OnlyInOther = 2.0; };\n");
        application = app.get();
        worker = std::make_unique<AWorker>();
        worker->SetApplication(std::move(app));
        worker->StartThread([](std::uint32_t, void*) {});
        worker->TakeChangedFlag();
        ASSERT_EQ(worker->LoadModelFile((folder / "model.kiv").string().c_str(), ""), 0);
        ASSERT_TRUE(WaitUntil([&] { return Member("P.Tasks.RunStudy") != nullptr; })) << log.Text();
    }
    void TearDown() override {
        worker.reset();
        MechAppTest::TearDown();
    }

    // The object at a dotted path below "Main", read under the worker's data lock.
    KivObject* Member(const char* path) {
        std::lock_guard lock(worker->GetDataLock());
        return application->GetMainFolder().FindByPath(path);
    }
    template <typename Task> Task* TaskAt(const char* path) {
        auto* task = dynamic_cast<Task*>(Member(path));
        EXPECT_NE(task, nullptr) << path;
        return task;
    }
    // Polls until the worker is idle with no request waiting and the condition holds; false only
    // when the hang guard runs out.
    bool WaitUntil(const std::function<bool()>& condition) {
        return kiv_test::Eventually(
            [&] { return worker->NoGUIRequestPending() && worker->IsIdle() && condition(); });
    }
    std::size_t Rows(const char* file) {
        std::lock_guard lock(worker->GetDataLock());
        return std::filesystem::exists(folder / file) ? NumberRows(folder / file).size() : 0;
    }

    HeadlessStdApp* application = nullptr;
    std::unique_ptr<AWorker> worker;
};

TEST_F(KivProjectTaskTest, OperationTasksRunTheirOwnOperationsBackToBack) {
    auto* first = TaskAt<KivProjectTaskOperation>("P.Tasks.RunStudy");
    auto* second = TaskAt<KivProjectTaskOperation>("P.Tasks.RunStudy2");
    ASSERT_TRUE(first && second);
    worker->TakeChangedFlag();
    EXPECT_TRUE(first->Execute(kPatientMs));
    ASSERT_TRUE(WaitUntil([&] { return Rows("study_out.txt") >= 11; })) << log.Text();
    EXPECT_EQ(Rows("study_out.txt"), 11u);
    EXPECT_EQ(Rows("study2_out.txt"), 0u);
    // The second task, at once: its own operation runs, not the one selected before.
    std::filesystem::remove(folder / "study_out.txt");
    worker->TakeChangedFlag();
    EXPECT_TRUE(second->Execute(kPatientMs));
    ASSERT_TRUE(WaitUntil([&] { return Rows("study2_out.txt") >= 5; })) << log.Text();
    EXPECT_EQ(Rows("study2_out.txt"), 5u);
    EXPECT_EQ(Rows("study_out.txt"), 0u);
    EXPECT_EQ(worker->GetHeadControl()->GetObject(), Member("Study2.Kinematics"));
}

TEST_F(KivProjectTaskTest, ATaskWithoutOperationSendsNothingAndABusyWorkerRefuses) {
    AWorkerControl* head = worker->GetHeadControl();
    EXPECT_TRUE(TaskAt<KivProjectTaskOperation>("P.Tasks.Nothing")->Execute());
    EXPECT_TRUE(worker->NoGUIRequestPending());
    EXPECT_EQ(worker->GetHeadControl(), head) << "no selection was made";

    // The worker is busy with other work: the selection is not taken, and nothing runs.
    auto* task = TaskAt<KivProjectTaskOperation>("P.Tasks.RunStudy");
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker->PostFunction(
        [&] {
            started.set_value();
            released.wait();
        },
        0);
    started.get_future().wait();
    EXPECT_FALSE(task->Execute());
    release.set_value();
    ASSERT_TRUE(
        WaitUntil([&] { return worker->GetHeadControl()->GetObject() == Member("Study.Kinematics"); }));
    EXPECT_EQ(Rows("study_out.txt"), 0u) << "the refused task ran nothing";
}

TEST_F(KivProjectTaskTest, ALoadTaskLoadsItsModel) {
    auto* task = TaskAt<KivProjectTaskLoadModel>("P.Tasks.LoadOther");
    ASSERT_NE(task, nullptr);
    worker->TakeChangedFlag();
    EXPECT_TRUE(task->Execute());
    ASSERT_TRUE(WaitUntil([&] { return Member("OnlyInOther") != nullptr; })) << log.Text();
    EXPECT_EQ(Member("P"), nullptr);
}

} // namespace
} // namespace mechtest
