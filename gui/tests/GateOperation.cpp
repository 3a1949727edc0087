/*
 * Runs a five-step operation whose first step blocks on a condition variable until a test sets the
 * open flag under the mutex. The flags are static, so instances share one gate, which stays open
 * until it is reset.
 */
#include "gui/tests/GateOperation.h"

#include "KivStd/tests/TestClassSupport.h"
#include "Kivlang/AWorkerControl.h"

std::mutex TestGateOperation::s_mutex;
std::condition_variable TestGateOperation::s_opened;
bool TestGateOperation::s_open = false;
bool TestGateOperation::s_waiting = false;

void TestGateOperation::Execute(AWorkerControl* record) {
    BeginExecution(record, nullptr);
    record->SetStepCount(5);
    for (int i = 0; i < 5; ++i) {
        BeginStep(record, nullptr);
        if (i == 0) {
            std::unique_lock lock(s_mutex);
            s_waiting = true;
            // The predicate lets a gate opened beforehand pass at once, and waiting releases the
            // lock so that Open can take it.
            s_opened.wait(lock, [] { return s_open; });
        }
        EndStep(record, nullptr, false);
    }
    EndExecution(record, nullptr);
}

void TestGateOperation::Reset() {
    std::lock_guard lock(s_mutex);
    s_open = false;
    s_waiting = false;
}

void TestGateOperation::Open() {
    {
        std::lock_guard lock(s_mutex);
        s_open = true;
    }
    s_opened.notify_all();
}

bool TestGateOperation::IsWaiting() {
    std::lock_guard lock(s_mutex);
    return s_waiting;
}

KivanoModule GateOperationModule() {
    return testclass::Module<TestGateOperation>("GateOperation");
}

KIV_DEFINE_TEST_CLASS(TestGateOperation, "TestGateOperation", KivOperation)
