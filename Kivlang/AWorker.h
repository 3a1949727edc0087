#pragma once
// AWorker: the worker, which owns all work on the model. It runs, one unit at a time, functions
// that other threads queue for it, the requests of the user interface (load a model, select,
// run, step, break and reset an operation, run a class operation) and macro commands, and it
// tells the user interface what it does through notifications. It implements the engine
// interface (IKivano::I2KivanoApp); there is one worker per process.
//
// A desktop host starts the worker's own thread (StartThread) with its notification callback;
// a console host runs the worker's loop on its own thread instead (RunLoopOnCallingThread), and
// then every request runs at once and every dialog talks on standard input and output.
//
//   AWorker& worker = *StartKivanoWorker(callback, std::move(application));
//   worker.LoadModelFile("/models/arm.kiv", "-def SCALE=2");      // posted to the worker
//   ...                              // callback: JobState | LoadBegin, | LoadMiddle ..., | LoadEnd
//
// Jobs. What the worker does for the user is a stack of jobs (AWorkerControl): normally the load
// job of the current model at the bottom, the selected operation above it, and the class
// operations and sub-operations that run meanwhile. A command table decides for every command,
// job selection, job state and job kind whether the command is allowed and what it does (see
// Kivlang/data/worker_commands.json).
//
// Notifications: the codes of the callback, and the records that travel with them, are named in
// Kivlang/WorkerNotificationCodes.h, which the user interface includes alone.
//
// Threads. The worker thread runs all model work and holds a level of the data lock meanwhile;
// it lets go of every level while it waits for more work or for the user interface. The thread
// that started the worker (the user interface's) places requests in a single slot and never
// waits for the work; the questions (MayLoad, MayRun, ...) read the job stack under the job lock,
// so the worker never frees a job that they read. Any other thread may only queue functions.

#include "Kivlang/ADataLock.h"
#include "Kivlang/AWorkerCommandTable.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IKivanoExceptions.h"
#include "Kivlang/Parser/MacroFrame.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ACommandParser;
class AWorkerControl;
class IADataList;

// A request of the user interface, as it waits in the slot and as the worker executes it.
struct GUIRequest {
    std::int32_t command = 0; // 0: none
    KivObject* object = nullptr;
    ACollectedStr name;
    std::unique_ptr<IADataList> arguments;
    MacroContext* context = nullptr;

    GUIRequest();
    GUIRequest(std::int32_t command, KivObject* object, const char* name, const IADataList* arguments,
               MacroContext* context);
    GUIRequest(GUIRequest&&) noexcept;
    GUIRequest& operator=(GUIRequest&&) noexcept;
    ~GUIRequest();
    // Same command, object, name and macro context.
    bool IsSameAs(const GUIRequest& other) const;
};

class AWorker : public IKivano::I2KivanoApp {
public:
    // Thrown when a request reaches execution in a state whose action is "refuse".
    class AWorkerControlCriticalResetException {};

    // Run modes of the main loop.
    enum RunMode : int {
        ModeOuter = 0,        // the outermost loop, the console loop, a paused operation step
        ModeMacroPause = 1,   // a paused macro step
        ModeMacroFrame = 2,   // runs the top macro frame to its end
        ModeStepEnd = 3,      // one pass at the end of each step of a running operation
        ModeOneCommand = 4,   // one command of the top frame, one pass
        ModeCriticalPark = 5, // parked in the critical section
    };

    AWorker();
    // Ends the thread (requesting exit and waiting for it), then drops the jobs, the macro frames
    // and the application object.
    ~AWorker() override;

    // --- Lifecycle and threads -----------------------------------------------------------------

    int StartThread(IKivano::WorkerCallback callback) override;
    int RunLoopOnCallingThread() override;
    // 1 sets the exit request. 2 also stops the running work (every loop leaves at its next pass,
    // an operation at its next step end), waits for the worker's thread (or, without one, its
    // loop) to end, however long that takes, and then closes the model of the bottom job; the
    // model is never closed under running work. Called by the worker itself, it only requests:
    // the worker closes the model on its way out.
    int RequestExit(int how) override;
    // Runs on the thread that waits in RequestExit(2) or in the worker's destruction, every 50 ms
    // while the worker still runs: a host whose thread the worker may be waiting for (a
    // notification) answers it here.
    void SetExitWaitHandler(std::function<void()> handler) { m_exitWaitHandler = std::move(handler); }
    bool IsExitRequested() const override { return m_exitState.load() != 0; }
    // Throws the exit exception once RequestExit(2) was asked, on the thread that runs the
    // worker's loop while a loop runs (the exception then ends in the loop's hands).
    void ThrowIfClosing() override;
    void RequestApplicationClose(int how) override;
    bool HasGUICallback() const override { return static_cast<bool>(m_callback); }
    // Installs the notification callback without starting the thread: for a host that runs the
    // worker's loop on its own thread and still has a user interface.
    void SetGUICallback(IKivano::WorkerCallback callback) { m_callback = std::move(callback); }
    bool HasWorkerThread() const { return m_hasThread.load(); }

    // --- Activity and locks --------------------------------------------------------------------

    int TakeChangedFlag() override { return m_activity.exchange(0); }
    bool IsIdle() const override { return m_activity.load() == 1; }
    bool NoGUIRequestPending() override;
    ADataLock& GetDataLock() override { return m_dataLock; }
    AClassOperations* GetClassOperations(KivObject* object) override;
    // how 0 queues the function; 1 runs it at once on the calling thread under the data lock; 2
    // runs it at once when the data lock is free, else queues it. Queued functions run newest
    // first.
    void PostFunction(std::function<void()> function, int how) override;

    // --- The main loop -------------------------------------------------------------------------

    // Runs the loop in a mode, nested loops with a macro-level bound. 1 when it ran a request of
    // the slot or a command of the top frame.
    int MainLoop(int mode, std::optional<std::int64_t> bound = std::nullopt);
    int GetLoopDepth() const { return m_loopDepth.load(); }

    // --- Requests (command codes: WorkerProtocol::Command) ------------------------------------

    int SubmitRequest(int command, KivObject* object, const char* name, const IADataList* arguments,
                      AWorkerControl* job, MacroContext* context);
    int PostToGUISlot(int command, KivObject* object, const char* name, const IADataList* arguments,
                      MacroContext* context);
    int ExecuteRequest(GUIRequest& request, AWorkerControl* job);
    int PostCommand(int command, KivObject* object, const char* name, const IADataList* arguments,
                    MacroContext* context) override;
    int PostControlCommand(int command, const IADataList* arguments, MacroContext* context) override;
    bool IsCommandAllowed(int command, AWorkerControl* job, MacroContext* context);
    // IsCommandAllowed without the rule of the request slot: whether the command table and the
    // run state allow the command for the job.
    bool IsCommandAllowedByTable(int command, AWorkerControl* job, MacroContext* context);
    int LookUpCommandAction(int command, AWorkerControl* job, MacroContext* context);
    // The run-state result of a command (0 go, 1 not now, 2 leave the paused loop); with apply
    // the run state moves on.
    int QueryRunState(int command, bool apply);
    int GetRunState() const { return m_runState.load(); }

    int Load(const char* mainFile, const char* loadArguments, MacroContext* context) override;
    int RequestSelectOperation(KivObject* object, MacroContext* context) override;
    int RequestRun(MacroContext* context) override;
    int RequestStep(int count, MacroContext* context) override;
    int RequestBreak(MacroContext* context) override;
    int RequestReset(MacroContext* context) override;
    int RequestClassOperation(KivObject* object, const char* name, const IADataList* arguments,
                              MacroContext* context) override;
    bool EnterCriticalSection() override;
    bool LeaveCriticalSection() override;
    int RunUIOperationSequence(int value) override;

    bool MayLoad() override;
    bool MaySelectOperation() override;
    bool MayBreak() override;
    bool MayReset() override;
    bool MayRunClassOperation() override;
    bool MayEnterCriticalSection() override;
    bool MayLeaveCriticalSection() override;
    bool MayRun(MacroContext* context) override;
    bool MayStep(MacroContext* context) override;

    // --- Jobs ----------------------------------------------------------------------------------

    AWorkerControl* GetCurrentControl() const override { return m_bottomJob; }
    AWorkerControl* GetHeadControl() const override { return m_headJob; }
    std::vector<JobStatus> GetJobStatus() const override;
    void SelectOperation(KivObject* object, const char* name) override;
    bool IsOperationSelected(KivObject* object) override;
    int NotifyJobState(int event, WorkerNotification::StepEnd marks, AWorkerControl* job = nullptr) override;
    void ResetWorker(bool dropFrames, bool resetRunState, bool popJobs) override;
    void PopJobsDownTo(AWorkerControl* job) override;
    // The job descriptions from the head down, for status lines and tests. The steps of a job
    // change while it runs: call it on the worker thread, while the worker waits in a
    // notification, or while it is idle.
    std::vector<std::string> DescribeJobs();
    const PhaseData& GetPhaseData() const { return m_phaseData; }
    const UISequence& GetUISequence() const { return m_uiSequence; }

    // --- Macro frames and sources --------------------------------------------------------------

    void AddMacroCommands(const char* text, int sourceFlag) override;
    int RunMacroFile(const char* fileName) override;
    int RunMacroText(const char* fileName) override;
    void QueueMacroSource(const char* text, const char* fileName, int line) override;
    void RunQueuedMacroSources(KivObject* object) override;
    MacroFrame* GetTopMacroFrame() override { return m_macroFrames.back().get(); }
    MacroFrame* GetMacroFrame(std::size_t index) {
        return index < m_macroFrames.size() ? m_macroFrames[index].get() : nullptr;
    }
    std::size_t GetMacroFrameCount() const { return m_macroFrames.size(); }
    void DropMacroFrames() override;
    void DropMacroLevel(bool popJobs, std::int64_t level) override;
    void TakePendingMacroText();
    void SetActivePlugin(std::string id) override;
    ACollectedStr GetMacroCommandFolder() const override;
    int PrintMacroHelp() override;
    int GetNonInteractiveFlag() const override;
    void SetNonInteractiveFlag() override;
    ACommandParser& GetCommandParser() { return *m_commandParser; }

    // --- Output and switches -------------------------------------------------------------------

    // Redirects standard output (and the worker's own stream) to the file; null ends a
    // redirection. 0 done, -1 when standard output could not be reopened.
    int SetOutputFile(const char* path) override;
    void SetCrashDumpMode(int value) override;
    int GetCrashDumpMode() const override;

    // The console: where the console dialogs and the macro prompt read (standard input unless a
    // host or a test gives another stream; not owned).
    void SetConsoleInput(std::FILE* input) { m_consoleInput = input; }
    std::FILE* GetConsoleInput() const { return m_consoleInput; }
    // Reads one line of the console without its line end; false at the end of input when nothing
    // was read.
    bool ReadConsoleLine(std::string& line);

    // Failures the user was told about since the worker was made: refused macro commands, failed
    // loads, operations and class operations. A console host ends with a failure status when
    // there was one.
    int GetFailureCount() const { return m_failureCount.load(); }
    void CountFailure() { ++m_failureCount; }

    // --- Notifications -------------------------------------------------------------------------

    // Calls the callback (when there is one) while the calling thread holds no level of the data
    // lock. The writes the calling thread held back (AHeldWrites.h) reach the model first, unless
    // the callback writes them itself.
    void SendToGUI(std::uint32_t code, void* data);
    // Whether the callback writes the held writes itself before the user interface reads the
    // model: a callback that leaves some notifications behind (the desktop's, which hands a
    // running job's steps to the windows at the display's pace) writes them only for those it
    // hands over, and the rows of the steps in between reach the model together. Off unless set;
    // any thread.
    void SetCallbackWritesHeld(bool writes) { m_callbackWritesHeld.store(writes); }
    bool GetCallbackWritesHeld() const { return m_callbackWritesHeld.load(); }

    // --- Dialogs (WorkerDialogRequests.h; console fallbacks without callback) ------------------

    void ShowTextWindow(const char* text, bool firstFlag, bool secondFlag, const char* title) override;
    int ShowMessageBox(const char* message, int type) override;
    int AskText(const char* title, const char* text, const char* label, const char* extraText,
                std::string& value) override;
    void AskFileName(std::string& fileName, std::string& fullPath, bool open, const char* defaultExtension,
                     const char* title, int dialogFlags, const char* filter) override;
    void AskChoice(const char* title, const std::vector<std::string>& items, std::string& selectedText,
                   int& selectedIndex) override;
    void AskFolder(const char* title, std::string& folder) override;
    void BeginProgress(const char* text, int first, int second, int third) override;
    void SetProgress(int percent) override;
    void EndProgress() override;

private:
    friend class ACommandParser;

    // Thread and loop.
    void ThreadMain();
    bool RunQueuedFunction();
    // The worker takes the request and is busy from then on; a withdrawal (`byWorker` false) only
    // empties the slot.
    std::optional<GUIRequest> TakeRequestFromSlot(bool byWorker = true);
    // Waits up to 50 ms for new work (a function, a request, macro text or the exit request).
    void IdleWait();
    void WakeUp();
    // Waits until `ended` holds (checked under the wake lock), running the exit-wait handler
    // between checks.
    void WaitForWorkerEnd(const std::function<bool()>& ended);
    bool IsCallingThreadCreator() const;
    bool IsCallingThreadWorker() const;
    bool CatchAllWanted() const { return GetCrashDumpMode() != 1; }

    // Jobs (under the job lock where the stack changes).
    AWorkerControl* PushJob(WorkerProtocol::JobKind kind, WorkerProtocol::JobSelection selection,
                            KivObject* object, const ACollectedStr& name);
    void PopHeadJob();
    void RestartJob(AWorkerControl* job);
    // Pushes an operation job for the object; the application's answer: 0 when the object is no
    // operation it can select.
    int PushOperationJob(KivObject* object, MacroContext* context);
    void MarkHeadJobFailed();
    // Pops head jobs while the predicate holds; the object of the last popped job when that job
    // was an operation, else null.
    KivObject* PopJobsWhile(const std::function<bool(const AWorkerControl&)>& keepPopping);
    AWorkerControl* FindMacroJob(MacroContext* context, bool takeStep);
    std::int64_t FrameIndexOf(const MacroFrame* frame) const;

    // Execution.
    int RunModelLoad(GUIRequest& request);
    int DeleteModel(AWorkerControl* job);
    void RunOperationJob(AWorkerControl* job, MacroContext* context);
    int RunClassOperation(GUIRequest& request);

    // Notifications. A phase notification carries the marks of the job event that it reports (a
    // step's end, KivOperation::EndStep) and no others: the marks of one event never reach the
    // notifications that follow it.
    void NotifyPhase(int phase, WorkerNotification::StepEnd marks = WorkerNotification::StepEnd::None);
    void SendPause();
    // A progress step or end: the code with the head job's middle phase and its PhaseData.
    void SendProgress(std::uint32_t code);
    void StepUISequence();
    void OnStepBoundary(int event, AWorkerControl* job);
    int StepMacroFrames(std::int64_t frameIndex, bool hasLevel);

    // IsCommandAllowed for the head job, read under the job lock.
    bool IsAllowedNow(int command, MacroContext* context);
    // Whether a request just taken from the slot is still allowed for the head job (another
    // request waiting in the slot by then does not count).
    bool IsTakenRequestAllowed(const GUIRequest& request);

    // Console output of the dialogs.
    void PrintBanner(const char* title);
    void PrintTextBlock(const char* text);

    // Standard output as it was before SetOutputFile redirected it; -1 while not redirected.
    int m_savedStdout = -1;
    std::atomic<int> m_runState{WorkerProtocol::RunIdle};
    std::atomic<int> m_steppingGuard{0};
    // The steps that a Step request without macro context still asks for, the running one
    // included: a pause is requested at each step end and taken when this reaches 1.
    int m_stepsToGo = 0;
    std::atomic<int> m_activity{0};
    std::mutex m_queueLock;
    ADataLock m_dataLock;
    std::deque<std::function<void()>> m_functionQueue;
    std::string m_activePlugin;
    std::thread m_thread;
    std::atomic<bool> m_hasThread{false};
    std::atomic<std::thread::id> m_creatorThread{};
    std::atomic<std::thread::id> m_workerThread{};
    struct NamedMutex;
    std::unique_ptr<NamedMutex> m_namedDataMutex;

    // The job stack: changed only by the worker, under the job lock; read by the questions of
    // other threads under the same lock.
    mutable std::recursive_mutex m_jobLock;
    AWorkerControl* m_bottomJob = nullptr;
    AWorkerControl* m_headJob = nullptr;

    // The request slot.
    std::mutex m_slotMutex;
    std::condition_variable m_slotFreed;
    GUIRequest m_slotRequest;

    std::atomic<int> m_loopDepth{-1};
    std::atomic<int> m_leaveLoop{0};
    std::atomic<int> m_exitState{0};
    // RequestExit(2) came from the worker's own thread: the thread closes the model as it ends.
    std::atomic<bool> m_closeOnWayOut{false};
    std::atomic<bool> m_threadEnded{false};
    std::condition_variable m_workerEnded; // with m_wakeMutex
    std::function<void()> m_exitWaitHandler;
    UISequence m_uiSequence;
    PhaseData m_phaseData;

    std::unique_ptr<ACommandParser> m_commandParser;
    std::vector<std::unique_ptr<MacroFrame>> m_macroFrames;
    std::mutex m_pendingTextGuard;
    MacroFrame m_pendingFrame;
    std::vector<std::unique_ptr<AMacroSource>> m_queuedSources;

    IKivano::WorkerCallback m_callback;
    std::atomic<bool> m_callbackWritesHeld{false};
    std::FILE* m_consoleInput = stdin;
    std::atomic<int> m_failureCount{0};

    // Wakes the idle loop when work arrives.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_workArrived = false;
};

// Creates the worker on the first call (it lives until StopKivanoWorker or the end of the
// process), gives it the application object and, with `startThread`, starts its thread with the
// callback. Kivano must be started (KivanoStartup): the message types and the class registry are
// ready. Every value of the application's global folder records its present data as its saved
// copy.
AWorker* StartKivanoWorker(IKivano::WorkerCallback callback, std::unique_ptr<KivlangApp> application,
                           bool startThread = true);
// Destroys the worker made by StartKivanoWorker (its thread ends, the model is closed and the
// application object deleted); nothing when there is none.
void StopKivanoWorker();
