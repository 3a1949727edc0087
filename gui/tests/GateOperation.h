#pragma once
// An operation for the desktop's engine tests that runs as long as a test wants: five steps, the
// first of which waits until the test opens the gate. A test starts Kivano with its module
// (GateOperationModule) and declares "TestGateOperation Gate = {};" in its model.

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/KivanoStartup.h"

#include <condition_variable>
#include <mutex>

class TestGateOperation : public KivOperation {
    KIV_RUNTIME_CLASS(TestGateOperation)
    using KivOperation::KivOperation;
    void Execute(AWorkerControl* record) override;

public:
    // Closes the gate for the next run.
    static void Reset();
    // Lets the waiting step (and every later run) through.
    static void Open();
    // The first step has begun and waits at the gate (or went through it).
    static bool IsWaiting();

private:
    static std::mutex s_mutex;
    static std::condition_variable s_opened;
    static bool s_open;
    static bool s_waiting;
};

// The module that registers the class, for the modules a test starts Kivano with.
KivanoModule GateOperationModule();
