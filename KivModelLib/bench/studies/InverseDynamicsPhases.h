#pragma once
// The inverse dynamics of a loaded study run step by step as its operation runs it (the run
// begun, each time point's kinematic analysis, force solve, output values and recorded row, the
// run finished), each phase timed on the thread's CPU clock, for the benchmarks that tell where a
// step's time goes. The operation's pre-operations (the initial conditions) are not run: the
// positions of the last run start the first step. A benchmark compares the phases' sum with the
// operation's own run to show that the two agree.

#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivInt.h"
#include "core/t_ErrVal.h"

#include <ctime>
#include <memory>
#include <mutex>

namespace benchphases {

// The CPU time of this thread, in seconds.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The engine's data lock, taken: the worker holds it while it runs an operation, and the runs
// here hold it as well, so that the output folder records as it does under the worker (it holds
// rows back only then). The benchmarks load their models with the application alone: an engine
// without a thread is made for the lock, once, and lives to the program's end.
inline std::unique_lock<ADataLock> TakeDataLock() {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr) {
        static const std::unique_ptr<AWorker> own = std::make_unique<AWorker>();
        engine = own.get();
    }
    return std::unique_lock<ADataLock>(engine->GetDataLock());
}

// Runs the operation once over every time point of the study: its seconds of thread CPU time, or
// a negative number when it stopped with an error (which the log tells) or before the last
// time point.
inline double TimedRun(KivMechStudyBase& study, KivMechOpr& operation) {
    const std::unique_lock<ADataLock> level = TakeDataLock();
    const double start = ThreadSeconds();
    try {
        operation.Execute(nullptr);
    } catch (...) {
        return -1.0;
    }
    const double seconds = ThreadSeconds() - start;
    return study.GetStepCounter().Data()[0] == study.GetTimeStepCount() - 1 ? seconds : -1.0;
}

// Seconds summed over the steps, phase by phase.
struct StepPhases {
    double kinematics = 0.0; // the kinematic analysis and its coordinate check
    double forces = 0.0;     // the step's force solve (reactions, or the muscle recruitment)
    double outputs = 0.0;    // the output values of the step and the check of its results
    double recording = 0.0;  // the step's row recorded
    int steps = 0;
    double Total() const { return kinematics + forces + outputs + recording; }
};

// Runs every time point of the study with the operation's steps; `forces(step)` solves the
// forces of a step (as the operation's SolveInverseDynamics does) and answers the seconds of any
// work of its own that is no part of the step (a peer's solve), which the forces phase leaves
// out. False when a step fails (its message is in the log).
template <typename Forces>
bool RunInPhases(KivMechStudyBase& study, KivMechOprInvDynAnl& inverse, Forces&& forces, StepPhases& phases) {
    const std::unique_lock<ADataLock> level = TakeDataLock();
    study.BeginRun(&inverse);
    study.MarkObjects();
    bool ok = true;
    try {
        inverse.PrepareInverseDynamics();
        const int n = study.GetTimeStepCount();
        for (int i = 0; i < n && ok; ++i) {
            const double t0 = ThreadSeconds();
            study.GetStepCounter().Data()[0] = i;
            study.SetForceDepKinematics(false);
            t_ErrVal error = inverse.DoKinematicAnalysis(i, false, false);
            if (error.IsEmpty() && inverse.GetKinematicAnalysis() != nullptr)
                error = inverse.GetKinematicAnalysis()->CheckCoordinates();
            ok = error.IsEmpty();
            const double t1 = ThreadSeconds();
            if (!ok)
                break;
            const double foreign = forces(i);
            const double t2 = ThreadSeconds();
            study.EvaluateOutputMoments();
            study.CheckStepResults();
            const double t3 = ThreadSeconds();
            study.SetStateIndex(0, i);
            study.RecordStep(true);
            const double t4 = ThreadSeconds();
            phases.kinematics += t1 - t0;
            phases.forces += t2 - t1 - foreign;
            phases.outputs += t3 - t2;
            phases.recording += t4 - t3;
            ++phases.steps;
        }
    } catch (...) {
        // The step's own message is in the log already.
        ok = false;
    }
    study.FinishRun();
    return ok;
}

} // namespace benchphases
