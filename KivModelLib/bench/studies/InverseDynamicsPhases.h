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

// Runs every time point of the study with the operation's steps, calling mark(boundary, step,
// foreign) at each step's five phase boundaries (0 before the kinematic analysis, 1 after it, 2
// after the force solve, 3 after the output values and the check, 4 after the recorded row;
// `foreign` the seconds the forces answered at 2, else 0). False when a step fails (its message
// is in the log).
template <typename Forces, typename Mark>
bool RunSteps(KivMechStudyBase& study, KivMechOprInvDynAnl& inverse, Forces&& forces, Mark&& mark) {
    const std::unique_lock<ADataLock> level = TakeDataLock();
    study.BeginRun(&inverse);
    study.MarkObjects();
    bool ok = true;
    try {
        inverse.PrepareInverseDynamics();
        const int n = study.GetTimeStepCount();
        for (int i = 0; i < n && ok; ++i) {
            mark(0, i, 0.0);
            study.GetStepCounter().Data()[0] = i;
            study.SetForceDepKinematics(false);
            t_ErrVal error = inverse.DoKinematicAnalysis(i, false, false);
            if (error.IsEmpty() && inverse.GetKinematicAnalysis() != nullptr)
                error = inverse.GetKinematicAnalysis()->CheckCoordinates();
            ok = error.IsEmpty();
            mark(1, i, 0.0);
            if (!ok)
                break;
            const double foreign = forces(i);
            mark(2, i, foreign);
            study.EvaluateOutputMoments();
            study.CheckStepResults();
            mark(3, i, 0.0);
            study.SetStateIndex(0, i);
            study.RecordStep(true);
            mark(4, i, 0.0);
        }
    } catch (...) {
        // The step's own message is in the log already.
        ok = false;
    }
    study.FinishRun();
    return ok;
}

// Runs every time point of the study with the operation's steps; `forces(step)` solves the
// forces of a step (as the operation's SolveInverseDynamics does) and answers the seconds of any
// work of its own that is no part of the step (a peer's solve), which the forces phase leaves
// out. False when a step fails (its message is in the log).
template <typename Forces>
bool RunInPhases(KivMechStudyBase& study, KivMechOprInvDynAnl& inverse, Forces&& forces, StepPhases& phases) {
    double t[5] = {};
    double foreign = 0.0;
    return RunSteps(study, inverse, forces, [&](int boundary, int, double answered) {
        t[boundary] = ThreadSeconds();
        if (boundary == 2)
            foreign = answered;
        if (boundary != 4)
            return;
        phases.kinematics += t[1] - t[0];
        phases.forces += t[2] - t[1] - foreign;
        phases.outputs += t[3] - t[2];
        phases.recording += t[4] - t[3];
        ++phases.steps;
    });
}

// RunInPhases timed as a peer's run of steps is: the clock read before the first step and after
// the last one alone, so that the steps' time holds no readings of the clock between phases (a
// call into the system each). `seconds` takes the steps' seconds (the forces' own seconds left
// out), `steps` the steps that went through. False when a step fails.
template <typename Forces>
bool RunTimedAsWhole(KivMechStudyBase& study, KivMechOprInvDynAnl& inverse, Forces&& forces, double& seconds,
                     int& steps) {
    double start = 0.0, foreign = 0.0;
    int done = 0;
    const bool ok = RunSteps(study, inverse, forces, [&](int boundary, int i, double answered) {
        if (boundary == 0 && i == 0)
            start = ThreadSeconds();
        foreign += answered;
        if (boundary == 4)
            ++done;
        if (boundary == 4 && i == study.GetTimeStepCount() - 1)
            seconds += ThreadSeconds() - start - foreign;
    });
    steps += done;
    return ok;
}

} // namespace benchphases
