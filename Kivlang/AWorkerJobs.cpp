// The worker's command table, its requests and jobs: which command is allowed when, what each
// action does, the job stack, the job events that running work reports and the notifications
// that tell the user interface about all of it.

#include "Kivlang/AWorker.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IIKivObject.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/IKivanoDataExports.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/Parser/ACommandParser.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/WorkerReports.h"
#include "core/AUsrMsg.h"
#include "core/LogSystem.h"
#include "core/LogTarget.h"
#include "core/ScopeTimer.h"

#include <chrono>
#include <new>
#include <stdexcept>

using namespace WorkerProtocol;
using IKivano::AWorkerControlException;

namespace {

// The values are the column numbers of kPhaseBits, so both have to keep the same order.
enum Phase { PhaseBegin = 0, PhaseMiddle = 1, PhaseEnd = 2 };

// The phase bits of each job kind: begin, middle, end.
constexpr std::uint32_t kPhaseBits[KindCount][3] = {
    {0, 0, 0},
    {WorkerNotification::LoadBegin, WorkerNotification::LoadMiddle, WorkerNotification::LoadEnd},
    {WorkerNotification::OperationBegin, WorkerNotification::OperationMiddle,
     WorkerNotification::OperationEnd},
    {WorkerNotification::ClassOperationBegin, WorkerNotification::ClassOperationMiddle,
     WorkerNotification::ClassOperationEnd},
};

// The list takes over the data, so the caller keeps no share in it.
std::unique_ptr<IADataList> OneArgument(std::unique_ptr<AData> data) {
    auto list = std::make_unique<IADataList>(1);
    list->SetAt(0, std::move(data));
    return list;
}

std::unique_ptr<IADataList> IntArgument(int value) {
    auto data = std::make_unique<AIntData>();
    // The vector gets its size before element 0 is written.
    data->SetVectorSize(1);
    data->SetInt(value, 0);
    return OneArgument(std::move(data));
}

std::unique_ptr<IADataList> StringArgument(const char* text) {
    auto data = std::make_unique<AStringData>();
    data->SetVectorSize(1);
    // A null text is stored as an empty string, so the list has its one argument in both cases.
    data->SetString(text != nullptr ? text : "", 0);
    return OneArgument(std::move(data));
}

const AData* FirstArgument(const GUIRequest& request) {
    // Null when the request came without an argument list.
    return request.arguments ? request.arguments->GetAt(0) : nullptr;
}

// Polls a condition every 10 ms, at most 200 times.
template <typename Condition> bool PollFor(Condition condition) {
    // The waits add up to about two seconds. After the last one the condition is tested once more,
    // so a change during that wait still counts.
    for (int check = 0; check < 200; ++check) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

// --- The command table ---------------------------------------------------------------------------

int AWorker::QueryRunState(int command, bool apply) {
    // The callers read the result so: 1 refuses the command, 2 also ends the running loop, 3
    // leaves the run state as it is. Without apply this is a mere question and changes nothing.
    const RunStateTransition transition = LookUpRunState(command, m_runState.load());
    if (apply && transition.result != 3)
        m_runState = transition.next;
    return transition.result;
}

// Turns a command, a job and the macro it came from into one action, without changing anything.
// IsCommandAllowedByTable asks it to predict what ExecuteRequest will do with the same answer, so
// a new rule here holds for both.
int AWorker::LookUpCommandAction(int command, AWorkerControl* job, MacroContext* context) {
    // A sequence depends on no job, only on whether one is already running; a negative count means
    // none is.
    if (command == IRunUIOperationSequence)
        return m_uiSequence.count < 0 ? ActionStartUISequence : ActionRefuse;
    // On an empty stack the only job command that makes sense is loading a model. This test also
    // ends the loops that walk to older jobs, because a null job gives no further step down.
    if (job == nullptr)
        return command == ILoad ? ActionLoadModel : ActionRefuse;
    // Step shares the table row of Run. The two differ in the run state and the number of steps,
    // which ExecuteRequest sets.
    int row = command == IStep ? IRun : command;
    // The same command from a macro has its own row, because it acts inside an operation that is
    // already running.
    if (context != nullptr) {
        if (row == ISelectOperation)
            row = ISelectOperationFromMacro;
        else if (row == IRun)
            row = IRunFromMacro;
        else if (row == IReset)
            row = IResetFromMacro;
    }
    // Break changes only the run state, so the kind and state of the job do not matter.
    if (command == IBreak)
        return ActionRunStateOnly;
    // Keeps the table from being read outside its rows.
    if (command > IStep || command < 0 || row >= TableRows)
        return ActionRefuse;
    return TableAction(row, job->GetSelection(), job->GetState(), job->GetKind());
}

bool AWorker::IsCommandAllowed(int command, AWorkerControl* job, MacroContext* context) {
    // PostCommand already holds this lock when it calls here, and IsCommandAllowedByTable takes it
    // once more, so the mutex has to be recursive.
    std::lock_guard jobs(m_jobLock);
    // Leaving a parked critical section is allowed whatever waits in the slot.
    if (command == ILeaveCriticalSection && m_headJob != nullptr && m_headJob->GetState() == StateLocked)
        return true;
    // The user interface has one request slot: while a request waits in it, the interface's own
    // commands are not allowed. A macro's commands run on the worker itself, which takes the
    // waiting request at its next pass: the request does not refuse them (the desktop asks to
    // read the model at the end of a load while the macro that loaded it goes on).
    if (!IsCallingThreadWorker() && !NoGUIRequestPending())
        return false;
    return IsCommandAllowedByTable(command, job, context);
}

// The check without the request slot. IsTakenRequestAllowed needs this form for a request that has
// already been taken out and must not be refused because of the slot.
bool AWorker::IsCommandAllowedByTable(int command, AWorkerControl* job, MacroContext* context) {
    std::lock_guard jobs(m_jobLock);
    if (command == ILeaveCriticalSection && m_headJob != nullptr && m_headJob->GetState() == StateLocked)
        return true;
    for (;;) {
        // Follows the same path as ExecuteRequest but pops nothing. Where execution would remove
        // the jobs down to this one, the question simply goes on with the next older job, which
        // would then be the head.
        const int action = LookUpCommandAction(command, job, context);
        switch (action) {
        case ActionRefuse:
            return false;
        case ActionRunStateOnly:
            // A macro may not give a command that changes only the run state.
            return context == nullptr && QueryRunState(command, false) != 1;
        case ActionAskNextOlderJob:
        case ActionPopDownToJobAndRetry:
            job = job->GetNext();
            continue;
        default:
            // The run state holds back commands of the user. A macro's commands come from work
            // that is already running, so it is not asked for them.
            return context != nullptr || QueryRunState(command, false) != 1;
        }
    }
}

// The enabling questions: whether the command would be allowed for the head job now.
bool AWorker::IsAllowedNow(int command, MacroContext* context) {
    // Holding the lock over both steps keeps another thread from popping the head job between
    // reading the pointer and looking at it.
    std::lock_guard jobs(m_jobLock);
    return IsCommandAllowed(command, m_headJob, context);
}

bool AWorker::IsTakenRequestAllowed(const GUIRequest& request) {
    std::lock_guard jobs(m_jobLock);
    return IsCommandAllowedByTable(request.command, m_headJob, request.context);
}

bool AWorker::MayLoad() {
    return IsAllowedNow(ILoad, nullptr);
}

bool AWorker::MaySelectOperation() {
    return IsAllowedNow(ISelectOperation, nullptr);
}

bool AWorker::MayReset() {
    return IsAllowedNow(IReset, nullptr);
}

bool AWorker::MayRunClassOperation() {
    return IsAllowedNow(IRunClassOperation, nullptr);
}

bool AWorker::MayEnterCriticalSection() {
    return IsAllowedNow(IEnterCriticalSection, nullptr);
}

bool AWorker::MayLeaveCriticalSection() {
    return IsAllowedNow(ILeaveCriticalSection, nullptr);
}

bool AWorker::MayBreak() {
    return IsAllowedNow(IBreak, nullptr);
}

bool AWorker::MayRun(MacroContext* context) {
    return IsAllowedNow(IRun, context);
}

bool AWorker::MayStep(MacroContext* context) {
    return IsAllowedNow(IStep, context);
}

// --- Posting -------------------------------------------------------------------------------------

int AWorker::PostCommand(int command, KivObject* object, const char* name, const IADataList* arguments,
                         MacroContext* context) {
    // Takes the commands that name an object, a file or a sequence; PostControlCommand takes the
    // others. Zero means refused.
    if (command != ILoad && command != ISelectOperation && command != IRunClassOperation &&
        command != IRunUIOperationSequence)
        return 0;
    if (context != nullptr && command == ISelectOperation)
        command = ISelectOperationFromMacro;
    AWorkerControl* head = nullptr;
    {
        // The lock covers reading the head and the check, but not the submission: without a worker
        // thread, or on it, SubmitRequest runs the whole command, and other threads' questions
        // would wait until it ended.
        std::lock_guard jobs(m_jobLock);
        head = m_headJob;
        if (!IsCommandAllowed(command, head, context))
            return 0;
    }
    return SubmitRequest(command, object, name, arguments, head, context);
}

int AWorker::PostControlCommand(int command, const IADataList* arguments, MacroContext* context) {
    // These commands start a job and need the data that PostCommand passes along.
    if (command == ILoad || command == ISelectOperation || command == IRunClassOperation)
        return 0;
    const auto headIsLocked = [this] {
        std::lock_guard jobs(m_jobLock);
        return m_headJob != nullptr && m_headJob->GetState() == StateLocked;
    };
    // Leaving does not go through the request slot. The parked worker sits in a nested MainLoop,
    // so the flag and the wake-up end that loop; then the action restores the job's former state,
    // and the poll waits for exactly that.
    if (command == ILeaveCriticalSection && headIsLocked()) {
        m_leaveLoop = 1;
        WakeUp();
        return PollFor([&] { return !headIsLocked(); }) ? 1 : 0;
    }
    AWorkerControl* head = nullptr;
    {
        std::lock_guard jobs(m_jobLock);
        head = m_headJob;
        if (!IsCommandAllowed(command, head, context))
            return 0;
    }
    const int result = SubmitRequest(command, nullptr, nullptr, arguments, head, context);
    // A posted request only waits in the slot, so the caller may not rely on the critical section
    // yet. It counts as entered when the head job shows StateLocked, which the worker sets just
    // before it parks.
    if (command == IEnterCriticalSection && head != nullptr) {
        if (PollFor(headIsLocked))
            return 1;
        TakeRequestFromSlot(false); // withdrawn: the worker did not park in time
        return 0;
    }
    return result;
}

int AWorker::SubmitRequest(int command, KivObject* object, const char* name, const IADataList* arguments,
                           AWorkerControl* job, MacroContext* context) {
    // Before the command runs, the macro's job gets the macro's position and length as its step
    // and step count, so the notification already carries them.
    if (context != nullptr)
        NotifyJobState(EventMacroStepStart, WorkerNotification::StepEnd::None, FindMacroJob(context, true));
    int result = 0;
    // Three cases by thread: the creator hands the request to the worker through the slot, while
    // the worker itself, or a program without a worker thread, executes at once. Another thread is
    // refused with 0.
    if (m_hasThread && IsCallingThreadCreator()) {
        result = PostToGUISlot(command, object, name, arguments, context);
    } else if (!m_hasThread || IsCallingThreadWorker()) {
        GUIRequest request(command, object, name, arguments, context);
        result = ExecuteRequest(request, job);
    } else {
        return 0;
    }
    if (context != nullptr) {
        // Looked up again, because the command may have popped jobs or pushed new ones and the
        // earlier pointer could be gone.
        AWorkerControl* macroJob = FindMacroJob(context, false);
        // A job that has finished keeps that state; a step mark would make it look active again.
        if (macroJob != nullptr && macroJob->GetState() != StateFinished)
            macroJob->SetState(StateStepFinished);
        NotifyJobState(EventMacroStepEnd, WorkerNotification::StepEnd::None, macroJob);
        if (!IsExitRequested())
            NotifyPhase(PhaseMiddle);
    }
    return result;
}

int AWorker::Load(const char* mainFile, const char* loadArguments, MacroContext* context) {
    // The argument list is a temporary that lives until PostCommand has returned, so whatever is
    // needed later has to be copied during the call.
    return PostCommand(ILoad, nullptr, mainFile, StringArgument(loadArguments).get(), context);
}

int AWorker::RequestSelectOperation(KivObject* object, MacroContext* context) {
    return PostCommand(ISelectOperation, object, nullptr, nullptr, context);
}

int AWorker::RequestRun(MacroContext* context) {
    return PostControlCommand(IRun, nullptr, context);
}

int AWorker::RequestStep(int count, MacroContext* context) {
    // The count travels as the first argument, and ExecuteRequest reads it back from there.
    return PostControlCommand(IStep, IntArgument(count).get(), context);
}

int AWorker::RequestBreak(MacroContext* context) {
    return PostControlCommand(IBreak, nullptr, context);
}

int AWorker::RequestReset(MacroContext* context) {
    return PostControlCommand(IReset, nullptr, context);
}

int AWorker::RequestClassOperation(KivObject* object, const char* name, const IADataList* arguments,
                                   MacroContext* context) {
    return PostCommand(IRunClassOperation, object, name, arguments, context);
}

bool AWorker::EnterCriticalSection() {
    return PostControlCommand(IEnterCriticalSection, nullptr, nullptr) != 0;
}

bool AWorker::LeaveCriticalSection() {
    return PostControlCommand(ILeaveCriticalSection, nullptr, nullptr) != 0;
}

int AWorker::RunUIOperationSequence(int value) {
    // The result is turned round compared with the other requests: 0 for accepted, -1 for refused.
    return PostCommand(IRunUIOperationSequence, nullptr, nullptr, IntArgument(value).get(), nullptr) != 0
               ? 0
               : -1;
}

// --- Execution -----------------------------------------------------------------------------------

int AWorker::ExecuteRequest(GUIRequest& request, AWorkerControl* job) {
    MacroContext* context = request.context;
    if (context != nullptr) {
        // The frame is touched only if it is still found among the worker's frames, since the
        // context holds just a pointer to it.
        if (FrameIndexOf(context->frame) >= 0) {
            MacroFrame& frame = *context->frame;
            // Run ends single stepping in this macro and Step begins it. Frames in mode 2 or 3 are
            // left alone, so these commands do not disturb a stepping that is ending.
            if (frame.steppingMode == 1 && request.command == IRun) {
                frame.steppingMode = 0;
            } else if (frame.steppingMode == 0 && request.command == IStep) {
                frame.steppingMode = 1;
                frame.remainingSteps = request.arguments ? GetIADataInt(FirstArgument(request), 0) : 1;
            }
        }
    } else {
        if (request.command == IStep) {
            int count = 1;
            try {
                count = request.arguments ? GetIADataInt(FirstArgument(request), 0) : 1;
            } catch (const IKivano::IAErrorException&) {
                count = 1; // no readable count: one step
            }
            // Counts below 1 also mean one step.
            m_stepsToGo = count > 1 ? count : 1;
        } else if (request.command == IRun || request.command == IBreak || request.command == IReset) {
            m_stepsToGo = 0;
        }
        // The new run state is set before the action, because RunOperationJob looks to it for
        // whether to run through or pause.
        if (QueryRunState(request.command, true) == 2)
            m_leaveLoop = 1;
    }

    // Two actions change the job and ask the table again. Each round goes to an older job, so the
    // loop ends at the bottom of the stack at the latest.
    for (;;) {
        const int action = LookUpCommandAction(request.command, job, context);
        switch (action) {
        case ActionRefuse:
            throw AWorkerControlCriticalResetException();
        case ActionRunStateOnly:
        case ActionContinueOperation:
            return 1;
        case ActionLoadModel:
            return RunModelLoad(request);
        case ActionPushOperationJob:
            // An object that is no operation is not selected: its job goes again, and an operation
            // job below it is the selected one again.
            if (PushOperationJob(request.object, context) == 0) {
                PopHeadJob();
                // PushOperationJob had already told the application of the rejected job, so it is
                // told again which operation is the selected one.
                if (m_headJob != nullptr && m_headJob->GetKind() == KindOperation &&
                    GetApplication() != nullptr)
                    GetApplication()->OnOperationSelected(m_headJob);
                return 0;
            }
            return 1;
        case ActionRunHeadOperation: {
            // Within a macro the job runs only if the job below it has no object or belongs to the
            // macro's own object. Otherwise the command counts as done without running anything.
            const AWorkerControl* older = job != nullptr ? job->GetNext() : nullptr;
            if (context != nullptr && older != nullptr && older->GetObject() != nullptr &&
                older->GetObject() != context->object)
                return 1;
            RunOperationJob(job, context);
            return 1;
        }
        case ActionResetAndUnwind:
            // The reset deletes the jobs of the code that is still running, so that code must not
            // go on. Level -1 carries it out through all the nested work.
            ResetWorker(true, true, true);
            throw AWorkerControlException(-1, nullptr);
        case ActionRunClassOperation:
            RunClassOperation(request);
            return 1;
        case ActionPopHeadJob:
            PopHeadJob();
            return 1;
        case ActionStartUISequence: {
            std::int32_t value = -1;
            bool read = false;
            try {
                value = GetIADataInt(FirstArgument(request), 0);
                read = true;
            } catch (const IKivano::IAErrorException&) {
                value = -1; // no readable value: the sequence runs without one
            }
            {
                std::lock_guard jobs(m_jobLock); // the questions read the count
                m_uiSequence = {value, 0};
            }
            // The first notification of the sequence goes out here. Later ones follow when jobs
            // start or restart, at the end of phases and at pauses.
            if (read)
                StepUISequence();
            return 1;
        }
        case ActionUnwindToMacroFrame: {
            // Level 0 is the base frame, which is no macro to return to, so it becomes -1 and
            // unwinds everything. Frame index 2 stays level 2, and RunOperationJob passes it on to
            // the code outside.
            std::int64_t level = context != nullptr ? FrameIndexOf(context->frame) : -1;
            if (level < 1)
                level = -1;
            throw AWorkerControlException(static_cast<std::int32_t>(level),
                                          context != nullptr ? context->object : nullptr);
        }
        case ActionReset:
            // The same reset as above but without the exception, for a worker that has no running
            // code to leave.
            ResetWorker(true, true, true);
            return 1;
        case ActionPark: {
            // The former state comes back through the destructor, so it is also restored when the
            // loop ends by an exception. Otherwise the job would stay locked and
            // PostControlCommand would go on taking the section as held.
            const JobState previous = job->GetState();
            job->SetState(StateLocked);
            struct Restore {
                AWorkerControl* job;
                JobState state;
                ~Restore() { job->SetState(state); }
            } restore{job, previous};
            // Nested loop in which the worker stays parked; the call comes back when the critical
            // section is left.
            MainLoop(ModeCriticalPark);
            return 1;
        }
        case ActionAskNextOlderJob:
            job = job->GetNext();
            if (job == nullptr)
                return 1;
            continue;
        case ActionPopDownToJobAndRetry: {
            const AWorkerControl* target = job;
            bool popped = false;
            // The target goes as well. With the jobs C, B and A from the head down and B as
            // target, C and B are popped and the command is tried again on A.
            while (m_headJob != nullptr && !popped) {
                popped = m_headJob == target;
                PopHeadJob();
            }
            job = m_headJob;
            continue;
        }
        default:
            // An action without a case is reported as an error and not taken as done.
            throw std::logic_error("Unknown action of the worker's command table: " + std::to_string(action));
        }
    }
}

// Pushes the load job, closes the current model and loads the new one. The job stays on the stack
// after success and after a reported failure, where its state tells the two apart. Errors end here
// with 0, except an exit and, if catching everything is switched off, unknown exceptions.
int AWorker::RunModelLoad(GUIRequest& request) {
    AWorkerControl* job = PushJob(KindModelLoad, SelectionRunSelected, request.object, request.name);
    m_bottomJob->SetState(StateStepStarted);
    NotifyPhase(PhaseBegin);
    job->SetStepCount(23);
    KivlangApp* application = GetApplication();
    try {
        // Thrown inside the try block, so that a missing application is reported and counted like
        // other load failures.
        if (application == nullptr)
            throw std::logic_error("No application object to load the model");
        const int closed = application->CloseModel(job);
        job->SetState(StateStepFinished);
        NotifyPhase(PhaseMiddle);
        // A model that was not closed ends the request before anything new is loaded.
        if (closed == 0)
            return 0;
        application->LoadModel(job, request.name, request.arguments.get());
        job->SetState(StateFinished);
        NotifyPhase(PhaseEnd);
        // The worker goes back to idle only now, after the load has succeeded and its end has been
        // told.
        m_runState = RunIdle;
        m_steppingGuard = 0;
        return 1;
    } catch (const AWorkerControlException&) {
        // The partly loaded model is removed, so that no later command works on half of it.
        DeleteModel(m_headJob);
        LogTargets::System.Info.Printf("Model loading skipped\n");
    } catch (const std::bad_alloc&) {
        ReportUnknownException(
            "Memory Allocation Error - Model is likely too large or has too many timesteps", "");
        std::fflush(stdout);
        DeleteModel(m_headJob);
    } catch (const IKivano::AWorker_AppExitException&) {
        throw; // Kivano closes: no failure to report
    } catch (...) {
        if (WriteCaughtUserMessage()) {
            LogTargets::System.Info.Printf("Model loading skipped\n");
            std::fflush(stdout);
        } else {
            // With catching switched off, the exception leaves the function at once, before the
            // job is marked or the failure counted.
            if (!CatchAllWanted())
                throw;
            ReportUnknownException("Model load");
            std::fflush(stdout);
            DeleteModel(m_headJob);
        }
    }
    // Each failure that was reported above meets here, is marked in the job and counted once.
    job->SetState(StateIncompletelyFinished);
    CountFailure();
    if (!IsExitRequested())
        NotifyPhase(PhaseEnd);
    return 0;
}

// Closes the model after a failed load. It is called from exception handlers, so it reports an
// error of its own and returns 0; an exception from here would skip the marking and counting of
// the failed load.
int AWorker::DeleteModel(AWorkerControl* job) {
    KivlangApp* application = GetApplication();
    if (application == nullptr)
        return 0;
    try {
        return application->CloseModel(job);
    } catch (...) {
        if (IsCaughtUserMessage()) {
            std::fputs("\nModel destruction failed: \n", stdout);
            WriteCaughtUserMessage();
            std::fflush(stdout);
            return 0;
        }
        if (!CatchAllWanted())
            throw;
        std::fputs("\n", stdout);
        ReportUnknownException("Model destruction");
        std::fflush(stdout);
        return 0;
    }
}

// Runs the operation of a job from a fresh start. A macro's operation restarts its job in place
// and leaves the run state to the operation around it; an operation started by the user resets the
// stack first and ends the run state afterwards. Failures mark the job, while resets travel on as
// exceptions.
void AWorker::RunOperationJob(AWorkerControl* job, MacroContext* context) {
    static ScopeTimerRecord timing("AWorker::RunOperation::2480");
    const ScopeTimer timer(timing);
    if (context != nullptr) {
        RestartJob(job);
        m_headJob->SetSelection(SelectionMacroSelected);
    } else {
        // The run state is kept, because ExecuteRequest has just set it and the step count for
        // this very run.
        ResetWorker(true, false, true);
    }
    // Both counts are compared after the run, since an error that was only logged throws nothing.
    const unsigned long errorsBefore = AUsrIO::AUsrMsg::GetWrittenErrorCount();
    const unsigned long errorRecordsBefore = LogSystem::Instance().GetErrorRecordCount();
    try {
        // Read from the head, not from the parameter: the reset above may have deleted that job
        // and pushed a new one for the same operation.
        AWorkerControl* operation = m_headJob;
        if (GetApplication() != nullptr)
            GetApplication()->RunSelectedOperation(operation);
        // An operation that reported an error and went on (a failed program of a shell
        // execution, an analysis that logged an unresolved step and continued anyhow, for
        // example) ends; an unattended run must not end as clean.
        if (AUsrIO::AUsrMsg::GetWrittenErrorCount() != errorsBefore ||
            LogSystem::Instance().GetErrorRecordCount() != errorRecordsBefore)
            CountFailure();
        operation->SetState(StateFinished);
        // Only the outermost run gives up the macro frames and the stepping; at the end of a
        // macro's operation the macro still needs them.
        if (context == nullptr) {
            DropMacroFrames();
            m_runState = RunIdle;
            m_steppingGuard = 0;
            m_stepsToGo = 0;
        }
        NotifyPhase(PhaseEnd);
    } catch (const AWorkerControlException& control) {
        // Another level names a macro frame further out, so the exception goes on without touching
        // the jobs.
        if (control.GetLevel() != -1)
            throw;
        // After a reset the operation is ready to run again from its first step, and -1 goes on to
        // unwind the work outside.
        RestartJob(m_headJob);
        NotifyPhase(PhaseEnd);
        throw AWorkerControlException(-1, nullptr);
    } catch (const IKivano::AWorker_AppExitException&) {
        throw; // Kivano closes: no failure to report
    } catch (...) {
        if (!WriteCaughtUserMessage()) {
            if (!CatchAllWanted())
                throw;
            ReportUnknownException("Operation", m_bottomJob != nullptr ? m_bottomJob->GetObject() : nullptr);
        }
        std::fflush(stdout);
        // Leaves the failed operation on the stack with its failed state, and counts it.
        MarkHeadJobFailed();
    }
}

// Runs a class operation as a job of its own, which is on the stack only during the call. A reset
// ends here with 0 and is not counted as a failure, whereas a reported error is counted.
int AWorker::RunClassOperation(GUIRequest& request) {
    AWorkerControl* job = PushJob(KindClassOperation, SelectionRunSelected, request.object, request.name);
    NotifyPhase(PhaseBegin);
    // The folder is a local, so the pointer passed below is valid only during the call. Without
    // arguments the operation gets null.
    const ACollectedStr folder = request.arguments ? GetMacroCommandFolder() : ACollectedStr::Empty();
    const unsigned long errorsBefore = AUsrIO::AUsrMsg::GetWrittenErrorCount();
    try {
        // Thrown inside the try block, so it is reported and the job is popped like after other
        // failures.
        if (request.object == nullptr)
            throw std::invalid_argument("No object for the class operation '" +
                                        std::string(request.name.GetView()) + "'");
        request.object->RunClassOperation(request.name, request.arguments.get(),
                                          request.arguments ? const_cast<ACollectedStr*>(&folder) : nullptr);
        // A class operation that refused its arguments or its work reports an error and returns:
        // the run goes on, but an unattended run must not end as clean.
        if (AUsrIO::AUsrMsg::GetWrittenErrorCount() != errorsBefore)
            CountFailure();
        job->SetState(StateFinished);
        // NotifyPhase takes the kind from the head job, so the end has to be told before the pop.
        // The middle phase afterwards then describes the job below, which is the current one
        // again.
        NotifyPhase(PhaseEnd);
        PopHeadJob();
        NotifyPhase(PhaseMiddle);
        return 1;
    } catch (const AWorkerControlException&) {
        job->SetState(StateIncompletelyFinished);
        if (!IsExitRequested())
            NotifyPhase(PhaseEnd);
        // The reset stops here and the work below goes on, so the job has to leave the stack as on
        // success.
        PopHeadJob();
        if (!IsExitRequested())
            NotifyPhase(PhaseMiddle);
        LogTargets::System.Info.Printf("\nRunning class operation was reset.\n");
        return 0;
    } catch (const IKivano::AWorker_AppExitException&) {
        throw; // Kivano closes: no failure to report
    } catch (...) {
        if (WriteCaughtUserMessage()) {
            std::fflush(stdout);
        } else {
            if (!CatchAllWanted())
                throw;
            ReportUnknownException("Class operation controller");
        }
        job->SetState(StateIncompletelyFinished);
        CountFailure();
        if (!IsExitRequested())
            NotifyPhase(PhaseEnd);
        // The failure is reported and counted; the failed job would refuse every later class
        // operation (and every print of a macro) until a reset, so it goes now.
        if (m_headJob == job) {
            PopHeadJob();
            if (!IsExitRequested())
                NotifyPhase(PhaseMiddle);
        }
        return 0;
    }
}

// --- The job stack -------------------------------------------------------------------------------

AWorkerControl* AWorker::PushJob(JobKind kind, JobSelection selection, KivObject* object,
                                 const ACollectedStr& name) {
    // PopHeadJob takes ownership back and deletes the job; until then the stack holds the plain
    // pointer.
    auto* job = new AWorkerControl(this, kind, selection, object, name);
    std::lock_guard jobs(m_jobLock);
    // The links change under the lock, because other threads walk the stack. An older job is
    // reached through m_next, a newer one through m_previous.
    job->m_next = m_headJob;
    if (m_headJob != nullptr)
        m_headJob->m_previous = job;
    m_headJob = job;
    // The first job on an empty stack is head and bottom at once.
    if (m_bottomJob == nullptr)
        m_bottomJob = job;
    return job;
}

void AWorker::PopHeadJob() {
    // Declared outside the locked block, so the job is destroyed after the lock is released. An
    // empty stack is left as it is.
    std::unique_ptr<AWorkerControl> popped;
    {
        std::lock_guard jobs(m_jobLock);
        if (m_headJob == nullptr)
            return;
        popped.reset(m_headJob);
        m_headJob = popped->m_next;
        if (m_headJob != nullptr)
            m_headJob->m_previous = nullptr;
        else
            m_bottomJob = nullptr;
    }
}

// Returns the object of the last job popped if that was an operation, otherwise null. With a class
// operation, operation B and operation A above a load, popping down to the load gives A, the
// outermost operation.
KivObject* AWorker::PopJobsWhile(const std::function<bool(const AWorkerControl&)>& keepPopping) {
    KivObject* operation = nullptr;
    while (m_headJob != nullptr && keepPopping(*m_headJob)) {
        operation = m_headJob->GetKind() == KindOperation ? m_headJob->GetObject() : nullptr;
        PopHeadJob();
    }
    return operation;
}

// Pops everything newer than the job and starts it afresh on the same object, then tells the
// application and the user interface as for a new selection.
void AWorker::RestartJob(AWorkerControl* job) {
    while (m_headJob != nullptr && m_headJob != job)
        PopHeadJob();
    // A job that is not on the stack empties it, and the pointer is not used then.
    if (m_headJob == nullptr)
        return;
    job->Restart();
    if (GetApplication() != nullptr)
        GetApplication()->OnOperationSelected(m_headJob);
    if (!IsExitRequested())
        NotifyPhase(PhaseBegin);
    StepUISequence();
}

bool AWorker::IsOperationSelected(KivObject* object) {
    // A waiting request may be about to change the selection, so the answer is no until the worker
    // has taken it.
    if (object == nullptr || !NoGUIRequestPending())
        return false;
    std::lock_guard jobs(m_jobLock);
    return m_headJob != nullptr && m_headJob->GetKind() == KindOperation && m_headJob->GetObject() == object;
}

// Selects an operation as the new head job. The result is the application's answer, where 0 means
// that the object is not an operation; the job is on the stack even then, and ExecuteRequest
// removes it. Without an application the selection counts as accepted.
int AWorker::PushOperationJob(KivObject* object, MacroContext* context) {
    PushJob(KindOperation, context != nullptr ? SelectionMacroSelected : SelectionRunSelected, object,
            object != nullptr ? object->GetName() : ACollectedStr::Empty());
    const int selected = GetApplication() != nullptr ? GetApplication()->OnOperationSelected(m_headJob) : 1;
    if (!IsExitRequested())
        NotifyPhase(PhaseBegin);
    StepUISequence();
    return selected;
}

void AWorker::MarkHeadJobFailed() {
    // Nested operations end with the outer one. With operations C, B and A above a load, C and B
    // are popped and A takes the failed state.
    while (m_headJob != nullptr && m_headJob->GetNext() != nullptr &&
           m_headJob->GetNext()->GetKind() == KindOperation)
        PopHeadJob();
    // Counted before the test for an empty stack, so the failure is not lost when no job is left.
    CountFailure();
    if (m_headJob == nullptr)
        return;
    m_headJob->SetState(StateIncompletelyFinished);
    if (!IsExitRequested())
        NotifyPhase(PhaseEnd);
}

// Each flag resets one part, so a caller can keep what the next run still needs; RunOperationJob
// keeps the run state.
void AWorker::ResetWorker(bool dropFrames, bool resetRunState, bool popJobs) {
    // Frame 0 is the base and stays.
    if (dropFrames)
        m_macroFrames.resize(1);
    if (resetRunState) {
        m_runState = RunIdle;
        m_steppingGuard = 0;
        m_stepsToGo = 0;
    }
    if (popJobs) {
        // Pops down to the model load and pushes the outermost operation again, as a new job
        // selected to run. The user thus keeps the selected operation after a reset, but without
        // its progress.
        if (KivObject* operation =
                PopJobsWhile([](const AWorkerControl& head) { return head.GetKind() != KindModelLoad; }))
            PushOperationJob(operation, nullptr);
    }
}

// The given job itself stays. If it is not on the stack, the popping ends at the model load and
// does not go past it.
void AWorker::PopJobsDownTo(AWorkerControl* job) {
    PopJobsWhile(
        [job](const AWorkerControl& head) { return head.GetKind() != KindModelLoad && &head != job; });
}

AWorkerControl* AWorker::FindMacroJob(MacroContext* context, bool takeStep) {
    // The search goes from the newest job down, so for an operation that runs nested in itself the
    // inner job is found. Null if no job has the macro's object.
    AWorkerControl* found = m_headJob;
    while (found != nullptr && found->GetObject() != context->object)
        found = found->GetNext();
    if (found != nullptr && takeStep) {
        // A macro of 5 commands at position 2 shows as step 2 of a count of 5.
        found->SetStepCount(static_cast<std::int32_t>(context->count));
        found->SetStep(static_cast<std::int32_t>(context->position));
        if (found->GetState() != StateFinished)
            found->SetState(StateStepStarted);
    }
    return found;
}

void AWorker::SelectOperation(KivObject* object, const char* name) {
    // The operation is already selected by the user or a macro, so a second job is not needed. Its
    // own job then stays after EventEnd, which pops only jobs selected from C++.
    if (m_headJob != nullptr && m_headJob->GetObject() == object &&
        m_headJob->GetSelection() != SelectionCPPSelected)
        return;
    // The operation below is now within a step, the one that runs the new operation.
    if (m_headJob != nullptr)
        m_headJob->SetState(StateStepStarted);
    PushJob(KindOperation, SelectionCPPSelected, object, ACollectedStr::Collect(name != nullptr ? name : ""));
}

AClassOperations* AWorker::GetClassOperations(KivObject* object) {
    // Follows a single link; a target that is itself linked is not followed further.
    if (object != nullptr && object->GetLinkedTarget() != nullptr)
        object = object->GetLinkedTarget();
    return object != nullptr ? object->GetOfferedClassOperations() : nullptr;
}

// Copies the stack from the head down. The lock is held for the whole walk, so the jobs cannot be
// popped and deleted meanwhile.
std::vector<JobStatus> AWorker::GetJobStatus() const {
    std::lock_guard jobs(m_jobLock);
    std::vector<JobStatus> status;
    for (const AWorkerControl* job = m_headJob; job != nullptr; job = job->GetNext()) {
        JobStatus& entry = status.emplace_back();
        entry.kind = job->GetKind();
        entry.selection = job->GetSelection();
        KivObject* object = job->GetObject();
        entry.object = object;
        if (object != nullptr) {
            entry.objectName = std::string(object->GetName().GetView());
            IIKivObject* adaptor = object->GetPluginAdaptor();
            entry.replaysOutput = adaptor != nullptr && adaptor->IsKindOf("KivOperationReplay");
        }
        entry.step = job->GetStep();
        entry.stepCount = job->GetStepCount();
        // Takes the job's text lock inside the job lock. Code that holds the text lock must
        // therefore not ask for the job lock, or two threads could block each other.
        entry.stepText = job->GetStepText();
    }
    return status;
}

std::vector<std::string> AWorker::DescribeJobs() {
    std::lock_guard jobs(m_jobLock);
    std::vector<std::string> descriptions;
    for (const AWorkerControl* job = m_headJob; job != nullptr; job = job->GetNext())
        descriptions.push_back(job->GetDescription().GetString());
    return descriptions;
}

// --- Job events and notifications ----------------------------------------------------------------

void AWorker::NotifyPhase(int phase, WorkerNotification::StepEnd marks) {
    const AWorkerControl* head = m_headJob;
    // Without a job there is no phase to tell, so only the marks are sent.
    if (head == nullptr || head->GetKind() == KindNoOperation) {
        SendToGUI(Bits(marks), nullptr);
        return;
    }
    const std::uint32_t code =
        WorkerNotification::JobState | kPhaseBits[head->GetKind()][phase] | Bits(marks);
    // A member and not a local, so the address stays valid after the call, until the next
    // notification overwrites the values.
    m_phaseData = {head->GetStep(), head->GetStepCount()};
    SendToGUI(code, &m_phaseData);
    // The end of a phase moves a running sequence of the user interface on by one.
    if (phase == PhaseEnd)
        StepUISequence();
}

void AWorker::SendPause() {
    const AWorkerControl* head = m_headJob;
    if (head == nullptr) {
        SendToGUI(WorkerNotification::JobState, nullptr);
    } else {
        m_phaseData = {head->GetStep(), head->GetStepCount()};
        // A pause is sent with the end bits of the head job's kind, although the job itself is not
        // finished and its state stays unchanged.
        SendToGUI(WorkerNotification::JobState | kPhaseBits[head->GetKind()][PhaseEnd], &m_phaseData);
    }
    StepUISequence();
}

void AWorker::SendProgress(std::uint32_t code) {
    const AWorkerControl* head = m_headJob;
    if (head == nullptr || head->GetKind() == KindNoOperation) {
        SendToGUI(code, nullptr);
        return;
    }
    m_phaseData = {head->GetStep(), head->GetStepCount()};
    // The progress code is joined with the middle phase of the running job, so one notification
    // tells both. The sequence of the user interface does not move on here.
    SendToGUI(code | WorkerNotification::JobState | kPhaseBits[head->GetKind()][PhaseMiddle], &m_phaseData);
}

void AWorker::StepUISequence() {
    if (m_uiSequence.count < 0)
        return;
    // Sent before the lock is taken, so the receiver's work does not hold up the questions of
    // other threads.
    if (m_callback)
        SendToGUI(WorkerNotification::SequenceStep, &m_uiSequence);
    std::lock_guard jobs(m_jobLock); // the questions read the count
    // Counts on without a user interface too.
    ++m_uiSequence.count;
}

// Running code reports its events here. The state of the job is set first, then the user interface
// is told, and only then may the worker pause. Returns 0 if nothing was done because of an exit or
// an empty stack.
int AWorker::NotifyJobState(int event, WorkerNotification::StepEnd marks, AWorkerControl* job) {
    // A closing exit (RequestExit(2)) waits for the work to end before the model is closed: a
    // running step's end leaves the work by the exit exception, which the loops around it pass on.
    const bool boundary = event == EventStepEnd || event == EventMacroStepEnd;
    if (boundary && m_exitState.load() == 2 && m_loopDepth.load() >= 0)
        throw IKivano::AWorker_AppExitException();
    if (IsExitRequested() || m_headJob == nullptr)
        return 0;
    // Null stands for the head job.
    if (job == nullptr)
        job = m_headJob;
    switch (event) {
    case EventStart:
        NotifyPhase(PhaseBegin, marks);
        break;
    case EventStepStart:
        job->SetState(StateStepStarted);
        NotifyPhase(PhaseMiddle, marks);
        break;
    case EventStepEnd:
        job->SetState(StateStepFinished);
        NotifyPhase(PhaseMiddle, marks);
        // Comes last, because the call may stay in a nested loop until the user goes on; the user
        // interface has to know of the finished step before that.
        OnStepBoundary(EventStepEnd, job);
        break;
    case EventMacroStepStart:
        // The job's state is not touched here, since FindMacroJob has already set it.
        NotifyPhase(PhaseMiddle, marks);
        break;
    case EventMacroStepEnd:
        NotifyPhase(PhaseMiddle, marks);
        OnStepBoundary(EventMacroStepEnd, job);
        break;
    case EventEnd:
        job->SetState(StateFinished);
        // A job pushed by SelectOperation ends here. The pop deletes it, so job must not be used
        // below, and the end is then told with the data of the next older job.
        if (job->GetSelection() == SelectionCPPSelected)
            PopHeadJob();
        NotifyPhase(PhaseEnd, marks);
        break;
    default:
        break;
    }
    return 1;
}

// Decides at the end of a step whether the worker goes on, pauses for the user or steps a macro. A
// pause is a nested MainLoop, so the calling operation simply stands still in this call and
// continues when the loop returns.
void AWorker::OnStepBoundary(int event, AWorkerControl* job) {
    // Commands run by StepMacroFrames report steps of their own and would come back here; the
    // guard ends that recursion.
    if (m_steppingGuard.load() != 0)
        return;
    // Steps count from 0: with a count of 5, step 4 is the last. Without a step count no step is
    // taken as the last one.
    const bool lastStep =
        job->GetStep() >= 0 && job->GetStepCount() >= 1 && job->GetStep() + 1 == job->GetStepCount();
    const bool atHead = job == m_headJob || m_headJob == nullptr || m_headJob->GetState() == StateInitial;
    const bool boundary = event == EventStepEnd || event == EventMacroStepEnd;
    bool paused = false;
    if (m_runState.load() == RunRunning) {
        // Even without a pause the loop gets a turn after each step, so the worker can be reached
        // during a long run.
        if (event == EventStepEnd)
            MainLoop(ModeStepEnd);
        else if (event != EventMacroStepEnd)
            return;
    } else {
        const bool pauseHere = m_runState.load() == RunPauseRequested && atHead && !lastStep && boundary;
        // A request for 3 steps passes two boundaries, going from 3 to 2 to 1, and pauses at the
        // third.
        if (pauseHere && m_stepsToGo > 1) {
            --m_stepsToGo; // a request for several steps goes on to its last step
        } else if (pauseHere) {
            m_stepsToGo = 0;
            // State and notification come before the loop, because the loop keeps the worker until
            // the pause is over.
            m_runState = RunPaused;
            if (!IsExitRequested())
                SendPause();
            MainLoop(ModeOuter);
            paused = true;
        }
        if (!boundary)
            return;
    }
    m_steppingGuard = 1;
    // The newest frame is the one asked first; it asks the older ones itself.
    const auto lastFrame = static_cast<std::int64_t>(m_macroFrames.size()) - 1;
    // No second pause follows if this boundary has already paused above.
    if (StepMacroFrames(lastFrame, job->GetMacroLevel() != 0) == 1 && !paused && !lastStep) {
        m_runState = RunPaused;
        if (!IsExitRequested())
            SendPause();
        MainLoop(ModeMacroPause);
    }
    m_steppingGuard = 0;
}

// Steps the macro frame at this index and, through recursion, the older ones. The result 0 means
// go on, 1 means pause now, 2 means that nothing is being stepped here. The frame's mode is 0 for
// running through, 1 for stepping, 2 for stepping ended and 3 for a pause put off to the next
// call.
int AWorker::StepMacroFrames(std::int64_t frameIndex, bool hasLevel) {
    MacroFrame* frame = frameIndex >= 0 ? GetMacroFrame(static_cast<std::size_t>(frameIndex)) : nullptr;
    // Also ends the recursion below frame 0.
    if (frame == nullptr)
        return 2;
    switch (frame->steppingMode) {
    case 0:
        return 0;
    case 2:
        return 2;
    case 3:
        // The pause that was put off is taken now, once.
        frame->steppingMode = 2;
        return 1;
    case 1:
        break;
    default:
        throw std::logic_error("Unhandled type of MacroStepping");
    }
    // A count of -1 is left alone. From 3, the first call leaves 2 and goes on, the second leaves
    // 1 and runs a command.
    if (frame->remainingSteps != -1)
        --frame->remainingSteps;
    if (frame->remainingSteps > 1)
        return 0;

    // Runs one command of this frame; false when the command dropped the frame.
    const auto runOne = [&] {
        m_commandParser->ExecuteMacroCommand(*frame, true);
        // Compares the pointer with the frame now at this index, because the command may have
        // removed the frame; after false it must not be used again.
        return GetMacroFrame(static_cast<std::size_t>(frameIndex)) == frame;
    };
    const auto answerAfterCommand = [&] {
        // When the macro's text is used up and it is still being stepped, the stepping ends with
        // one last pause.
        if (frame->HasNoUnreadText() && frame->steppingMode == 1) {
            frame->steppingMode = 2;
            return 1;
        }
        return 0;
    };
    // The older frames decide first, since this macro runs within them. They get false for
    // hasLevel, which describes only the newest frame's job.
    switch (StepMacroFrames(frameIndex - 1, false)) {
    case 0:
        // A job with a macro level does not run a command from here.
        if (hasLevel || !runOne())
            return 0;
        return answerAfterCommand();
    case 1: {
        if (hasLevel) {
            // The pause is kept for the next call, which finds mode 3 and returns 1.
            frame->steppingMode = 3;
            return 0;
        }
        if (!runOne())
            return 0;
        // Read before it is overwritten, because the command may have changed the mode. Modes 0 to
        // 2 serve directly as the result; with another mode one more command runs.
        const std::int32_t mode = frame->steppingMode;
        frame->steppingMode = 2;
        if (mode >= 0 && mode <= 2)
            return mode;
        if (!runOne())
            return 0;
        return answerAfterCommand();
    }
    case 2:
        // No older frame is being stepped, so this one does not run a command either.
        return 2;
    default:
        return 0;
    }
}
