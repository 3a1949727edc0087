// The rows an output folder holds back while a study runs under the worker's thread: whoever reads
// the outputs meanwhile finds every recorded row, from another thread that takes the data lock
// while the run is paused or after it, and on the worker's thread where it hands a notification
// to the user interface.

#include "KivStd/outputs/KivOutputFolder.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/AHeldWrites.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

using namespace studytest;

namespace {

constexpr int kSteps = 21; // two whole groups of held rows and a part of a third
constexpr double kDt = 0.01;

// An operation that runs the time study's steps one by one, as an analysis does.
class TestStudyRun : public KivOperation {
    KIV_RUNTIME_CLASS(TestStudyRun)
    using KivOperation::KivOperation;

    void Execute(AWorkerControl* record) override {
        BeginExecution(record, nullptr);
        record->SetStepCount(kSteps);
        study->SizeSteps(kSteps);
        study->BeginRun(this);
        for (int i = 0; i < kSteps; ++i) {
            BeginStep(record, nullptr);
            study->Step(i, kDt, false);
            stepsDone = i + 1;
            EndStep(record, nullptr, true);
            heldAfterSteps += study->GetOutputFolder().HasHeldRows() ? 1 : 0;
        }
        study->FinishRun();
        EndExecution(record, nullptr);
    }

    TestTimeStudy* study = nullptr;
    std::atomic<int> stepsDone{0};
    // The steps after whose end the folder still held rows back.
    std::atomic<int> heldAfterSteps{0};
};

constexpr KivClassInfo kTestStudyRunInfo = TestClassInfo("TestStudyRun", &KivOperation::GetRuntimeClass);

class KivOutputFolderWorkerTest : public OperationTest {
protected:
    // Loads a model with a time study recording x = 2 t and the operation that runs it.
    void LoadStudy() {
        ASSERT_TRUE(LoadModel([&](KivFolder& main) {
            study = new TestTimeStudy(&main, "Study");
            KivFloatVar* t = &study->GetTime();
            MakeScalar(study, "x", EvalMoment::TimeVar, [t] { return 2.0 * t->Data()[0]; }, {t});
            run = CreateMember<TestStudyRun>(&main, "Run", InitDemand::Optional, EvalMoment::Const);
            run->study = study;
        }));
        // One output: held only when asked for (KivOutputFolder::kLeastHeld).
        const std::lock_guard lock(worker->GetDataLock());
        study->GetOutputFolder().HoldRows(true);
    }
    // The number of the first `rows` rows of the recorded x that differ from 2 t (every row when
    // x is not recorded).
    int WrongRows(int rows) const {
        auto* x = dynamic_cast<KivOutputFloat*>(study->GetOutputFolder().FindMemberPath("x"));
        if (x == nullptr)
            return rows;
        int wrong = 0;
        for (int i = 0; i < rows; ++i)
            wrong += x->GetRowElements(i)[0] != 2.0 * kDt * i ? 1 : 0;
        return wrong;
    }
    // Takes the data lock on the test's thread and counts the wrong rows of the steps done.
    int WrongRowsUnderLock() {
        const std::lock_guard lock(worker->GetDataLock());
        return WrongRows(run->stepsDone.load());
    }

    void StepThenRunAndRead();

    TestTimeStudy* study = nullptr;
    TestStudyRun* run = nullptr;
};

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestStudyRun, kTestStudyRunInfo)

// Steps the run 11 times, the test's thread reading under the data lock after each step, then
// runs it to its end and reads again.
void KivOutputFolderWorkerTest::StepThenRunAndRead() {
    ASSERT_TRUE(PostAndWait([&] { worker->ChooseOperation(run); }));
    for (int step = 1; step <= 11; ++step) {
        ASSERT_TRUE(PostAndWait([&] { worker->StepOperation(); }));
        ASSERT_EQ(run->stepsDone.load(), step);
        EXPECT_EQ(WrongRowsUnderLock(), 0) << "after step " << step;
    }
    ASSERT_TRUE(PostAndWait([&] { worker->RunOperation(); }));
    ASSERT_EQ(run->stepsDone.load(), kSteps);
    EXPECT_EQ(WrongRowsUnderLock(), 0);
    // A whole run as well.
    run->heldAfterSteps = 0;
    ASSERT_TRUE(PostAndWait([&] { worker->RunOperation(); }));
    EXPECT_EQ(WrongRowsUnderLock(), 0);
}

TEST_F(KivOutputFolderWorkerTest, WithoutNotificationsRowsStayHeldFromStepToStepAndAReaderFindsThemAll) {
    // The console application: the worker hands no notifications and keeps rows held back from
    // step to step; a reader that takes the data lock while the run pauses or after it finds them.
    LoadStudy();
    StartWorkerThread(nullptr);
    StepThenRunAndRead();
    // The step whose row makes its group whole writes the group at once; every other step ends
    // with rows held.
    EXPECT_EQ(run->heldAfterSteps.load(), kSteps - kSteps / KivOutputFolder::kHeldRows);
}

TEST_F(KivOutputFolderWorkerTest, WithNotificationsTheWorkerWritesHeldRowsBeforeEachAndAReaderFindsThemAll) {
    LoadStudy();
    StartWorkerThread();
    StepThenRunAndRead();
    EXPECT_EQ(run->heldAfterSteps.load(), 0);
}

TEST_F(KivOutputFolderWorkerTest, NotificationsOnTheWorkersThreadFindEveryRowOfTheStepsDone) {
    // The user interface reads the model in its handler of a notification, also without the data
    // lock, while the worker waits.
    LoadStudy();
    std::atomic<int> notifications{0};
    std::atomic<int> wrong{0};
    StartWorkerThread([&](std::uint32_t, void*) {
        ++notifications;
        wrong += WrongRows(run->stepsDone.load());
    });
    ASSERT_TRUE(PostAndWait([&] { worker->ChooseOperation(run); }));
    ASSERT_TRUE(PostAndWait([&] { worker->RunOperation(); }));
    ASSERT_EQ(run->stepsDone.load(), kSteps);
    EXPECT_GE(notifications.load(), kSteps);
    EXPECT_EQ(wrong.load(), 0);
}
