#include "Kivlang/AWorker.h"

#include "Kivlang/AHeldWrites.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/ACommandParser.h"
#include "Kivlang/WorkerReports.h"
#include "core/DebugOutput.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/sync/named_mutex.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

using namespace WorkerProtocol;
using IKivano::AWorker_AppExitException;
using IKivano::AWorkerControlException;

namespace {

// The switches of a run mode of the main loop.
struct RunModeSwitches {
    bool loops;
    bool baseFrame;   // run the base frame's macro commands
    bool topFrame;    // run one command of the top macro frame
    bool requestSlot; // take the request of the user interface
    bool sleeps;      // sleep 50 ms each pass
};

constexpr RunModeSwitches kRunModes[] = {
    {true, true, false, true, false},   // 0
    {true, true, false, true, false},   // 1
    {true, false, true, false, false},  // 2
    {false, false, false, true, false}, // 3
    {false, false, true, false, false}, // 4
    {true, false, false, false, true},  // 5
};

constexpr auto kIdleSleep = std::chrono::milliseconds(50);

// Subtracts one from the loop depth however the loop is left.
class LoopDepthScope {
public:
    explicit LoopDepthScope(std::atomic<int>& depth) : m_depth(depth) { ++m_depth; }
    ~LoopDepthScope() { --m_depth; }
    LoopDepthScope(const LoopDepthScope&) = delete;
    LoopDepthScope& operator=(const LoopDepthScope&) = delete;

private:
    std::atomic<int>& m_depth;
};

} // namespace

// The named mutex "AWorkerDataAcess" that other Kivano processes of the same user can open; the
// worker itself never waits on it.
struct AWorker::NamedMutex {
    std::unique_ptr<boost::interprocess::named_mutex> mutex;
};

// --- Requests ------------------------------------------------------------------------------------

GUIRequest::GUIRequest() : name(ACollectedStr::Empty()) {}

GUIRequest::GUIRequest(std::int32_t command, KivObject* object, const char* name, const IADataList* arguments,
                       MacroContext* context)
    : command(command), object(object), name(ACollectedStr::Collect(name != nullptr ? name : "")),
      arguments(arguments != nullptr ? std::make_unique<IADataList>(*arguments) : nullptr), context(context) {
}

GUIRequest::GUIRequest(GUIRequest&&) noexcept = default;
GUIRequest& GUIRequest::operator=(GUIRequest&&) noexcept = default;
GUIRequest::~GUIRequest() = default;

bool GUIRequest::IsSameAs(const GUIRequest& other) const {
    return command == other.command && object == other.object && name == other.name &&
           context == other.context;
}

// --- Lifecycle -----------------------------------------------------------------------------------

AWorker::AWorker() : m_commandParser(std::make_unique<ACommandParser>(*this)) {
    m_macroFrames.push_back(std::make_unique<MacroFrame>());
    m_namedDataMutex = std::make_unique<NamedMutex>();
    try {
        boost::interprocess::permissions userOnly(0600);
        const std::string name = "kivano-" + std::to_string(getuid()) + "-AWorkerDataAcess";
        m_namedDataMutex->mutex = std::make_unique<boost::interprocess::named_mutex>(
            boost::interprocess::open_or_create, name.c_str(), userOnly);
    } catch (const boost::interprocess::interprocess_exception& error) {
        LogTargets::System.Debug.Log(std::string("The worker's named data mutex is not available: ") +
                                     error.what() + "\n");
    }
}

AWorker::~AWorker() {
    if (m_thread.joinable()) {
        // The worker may be waiting for this thread (a notification it hands over): the host
        // answers it while the worker finishes, as on a closing exit.
        RequestExit(1);
        WaitForWorkerEnd([this] { return m_threadEnded.load(); });
        m_thread.join();
    }
    while (m_headJob != nullptr)
        PopHeadJob();
    SetOutputFile(nullptr);
    EndApplication();
}

int AWorker::StartThread(IKivano::WorkerCallback callback) {
    m_creatorThread = std::this_thread::get_id();
    m_callback = std::move(callback);
    m_hasThread = true;
    m_thread = std::thread([this] { ThreadMain(); });
    return 1;
}

void AWorker::ThreadMain() {
    m_workerThread = std::this_thread::get_id();
    struct EndSignal {
        AWorker& worker;
        ~EndSignal() {
            if (worker.m_closeOnWayOut.load())
                worker.DeleteModel(worker.m_bottomJob);
            {
                std::lock_guard wake(worker.m_wakeMutex);
                worker.m_threadEnded = true;
            }
            worker.m_workerEnded.notify_all();
        }
    } endSignal{*this};
    for (;;) {
        try {
            MainLoop(ModeOuter);
            return;
        } catch (const AWorker_AppExitException&) {
            return;
        } catch (...) {
            // Anything else ends this pass of the loop; the worker reports it and goes on.
            if (!CatchAllWanted())
                throw;
            if (!WriteCaughtUserMessage())
                ReportUnknownException("Worker thread");
            std::fflush(stdout);
            if (IsExitRequested())
                return;
        }
    }
}

int AWorker::RunLoopOnCallingThread() {
    if (m_creatorThread.load() == std::thread::id())
        m_creatorThread = std::this_thread::get_id();
    if (m_hasThread || m_loopDepth.load() >= 0)
        return 1;
    m_commandParser->SetConsoleMode(true);
    try {
        MainLoop(ModeOuter);
    } catch (const AWorker_AppExitException&) {
        DeleteModel(m_bottomJob);
    }
    return 1;
}

int AWorker::RequestExit(int how) {
    if (how == 1) {
        int running = 0;
        m_exitState.compare_exchange_strong(running, 1);
        WakeUp();
    } else if (how == 2 && m_creatorThread.load() != std::thread::id()) {
        // Every loop of the worker throws the exit exception at its next pass: a running operation
        // stops at its next step end. The model is closed only where no work can touch it.
        m_exitState = 2;
        WakeUp();
        const bool callerRunsTheLoop = IsCallingThreadWorker() || (!m_hasThread && IsCallingThreadCreator());
        if (callerRunsTheLoop) {
            // The worker asks itself: its way out closes the model once its loops are left
            // (ThreadMain, RunLoopOnCallingThread).
            m_closeOnWayOut = true;
            return 0;
        }
        if (m_thread.joinable()) {
            WaitForWorkerEnd([this] { return m_threadEnded.load(); });
            m_thread.join();
        } else {
            WaitForWorkerEnd([this] { return m_loopDepth.load() < 0; });
        }
        DeleteModel(m_bottomJob);
    }
    return 0;
}

void AWorker::ThrowIfClosing() {
    if (m_exitState.load() != 2 || m_loopDepth.load() < 0)
        return;
    if (IsCallingThreadWorker() || (!m_hasThread && IsCallingThreadCreator()))
        throw AWorker_AppExitException();
}

void AWorker::WaitForWorkerEnd(const std::function<bool()>& ended) {
    for (;;) {
        {
            std::unique_lock wake(m_wakeMutex);
            if (m_workerEnded.wait_for(wake, kIdleSleep, ended))
                return;
        }
        // The worker may wait for the caller (a notification to the closing window): the host
        // answers it meanwhile.
        if (m_exitWaitHandler)
            m_exitWaitHandler();
    }
}

void AWorker::RequestApplicationClose(int how) {
    if (m_callback)
        SendToGUI(WorkerNotification::CloseRequest, nullptr);
    else
        RequestExit(how);
}

bool AWorker::IsCallingThreadCreator() const {
    return m_creatorThread.load() == std::this_thread::get_id();
}

bool AWorker::IsCallingThreadWorker() const {
    return m_workerThread.load() == std::this_thread::get_id();
}

// --- Functions -----------------------------------------------------------------------------------

void AWorker::PostFunction(std::function<void()> function, int how) {
    if (how == 1) {
        std::lock_guard level(m_dataLock);
        function();
        return;
    }
    if (how == 2 && m_dataLock.try_lock()) {
        std::lock_guard level(m_dataLock, std::adopt_lock);
        function();
        return;
    }
    if (how != 0 && how != 2)
        return;
    {
        std::lock_guard queue(m_queueLock);
        m_functionQueue.push_back(std::move(function));
    }
    WakeUp();
}

bool AWorker::RunQueuedFunction() {
    std::function<void()> function;
    {
        std::lock_guard queue(m_queueLock);
        if (m_functionQueue.empty())
            return false;
        m_activity = 2; // busy before the queue is seen empty
        function = std::move(m_functionQueue.back());
        m_functionQueue.pop_back();
    }
    std::lock_guard level(m_dataLock);
    function();
    return true;
}

// --- The request slot ----------------------------------------------------------------------------

bool AWorker::NoGUIRequestPending() {
    std::lock_guard slot(m_slotMutex);
    return m_slotRequest.command == 0;
}

int AWorker::PostToGUISlot(int command, KivObject* object, const char* name, const IADataList* arguments,
                           MacroContext* context) {
    GUIRequest request(command, object, name, arguments, context);
    {
        std::unique_lock slot(m_slotMutex);
        // Another request waits in the slot: wait until the worker has taken it.
        m_slotFreed.wait(slot, [&] { return m_slotRequest.command == 0 || m_slotRequest.IsSameAs(request); });
        if (m_slotRequest.command == 0)
            m_slotRequest = std::move(request);
    }
    WakeUp();
    return 1;
}

std::optional<GUIRequest> AWorker::TakeRequestFromSlot(bool byWorker) {
    std::optional<GUIRequest> taken;
    {
        std::lock_guard slot(m_slotMutex);
        if (m_slotRequest.command == 0)
            return taken;
        // Busy before the slot is seen free: a user interface that waits for an idle engine with no
        // request pending never sees both while the request has not run yet.
        if (byWorker)
            m_activity = 2;
        taken.emplace(std::move(m_slotRequest));
        m_slotRequest = GUIRequest();
    }
    m_slotFreed.notify_all();
    return taken;
}

// --- The main loop -------------------------------------------------------------------------------

void AWorker::WakeUp() {
    {
        std::lock_guard wake(m_wakeMutex);
        m_workArrived = true;
    }
    m_wake.notify_all();
}

void AWorker::IdleWait() {
    std::this_thread::yield();
    std::unique_lock wake(m_wakeMutex);
    m_wake.wait_for(wake, kIdleSleep, [this] { return m_workArrived || IsExitRequested(); });
    m_workArrived = false;
}

int AWorker::MainLoop(int mode, std::optional<std::int64_t> bound) {
    const RunModeSwitches switches = kRunModes[mode];
    LoopDepthScope depth(m_loopDepth);
    // Only the outermost loop goes on when the leave-loop flag is set, and drops the control
    // exceptions that reach it. A macro frame's loop is never the outermost one: it runs inside
    // work of the worker, also where no loop runs around it (on a thread that runs requests at
    // once without the worker's loop), and ends with its frame.
    const bool nested = m_loopDepth.load() > 0 || switches.topFrame;
    m_leaveLoop = 0;
    const ReleaseAllLevels released(m_dataLock);
    int result = 0;
    do {
        bool worked = false;
        try {
            if (IsExitRequested())
                throw AWorker_AppExitException();
            worked = RunQueuedFunction();
            if (switches.requestSlot) {
                TakePendingMacroText();
                if (std::optional<GUIRequest> request = TakeRequestFromSlot()) {
                    m_activity = 2;
                    result = 1;
                    worked = true;
                    std::lock_guard level(m_dataLock);
                    // A request was allowed when it was asked for, but the worker may since have
                    // begun work that refuses it (a macro selected and ran an operation in the
                    // meantime). Refused now, it is dropped, as it would have been refused a
                    // moment later; the work goes on.
                    if (IsTakenRequestAllowed(*request))
                        ExecuteRequest(*request, m_headJob);
                    else
                        OutputDebugText("worker: a request refused by the time it was taken is dropped\n");
                }
            }
            if (switches.baseFrame) {
                std::string plugin;
                {
                    std::lock_guard guard(m_pendingTextGuard);
                    plugin = m_activePlugin;
                }
                if (!plugin.empty() && GetApplication() != nullptr &&
                    !GetApplication()->isPluginActive(plugin)) {
                    std::lock_guard guard(m_pendingTextGuard);
                    m_activePlugin.clear();
                    plugin.clear();
                }
                if (plugin.empty()) {
                    std::lock_guard level(m_dataLock);
                    if (m_commandParser->ExecuteMacroCommand(*m_macroFrames.front(), false) != 0)
                        worked = true;
                }
            }
            if (switches.topFrame) {
                std::lock_guard level(m_dataLock);
                if (m_commandParser->ExecuteMacroCommand(*m_macroFrames.back(), true) != 0) {
                    result = 1;
                    worked = true;
                } else {
                    m_leaveLoop = 1;
                }
            }
            if (switches.sleeps) {
                std::unique_lock wake(m_wakeMutex);
                m_wake.wait_for(wake, kIdleSleep,
                                [this] { return m_leaveLoop.load() != 0 || IsExitRequested(); });
            }
            if (!switches.loops || worked) {
                m_activity = 2;
            } else {
                // What the work printed reaches the log (or the console) before the worker is idle.
                std::fflush(stdout);
                m_activity = 1;
                IdleWait();
            }
        } catch (const AWorkerControlException& control) {
            const int level = control.GetLevel();
            if (nested) {
                if (level == -1 || !bound || level > *bound)
                    throw;
                DropMacroLevel(true, level);
            }
        } catch (const AWorkerControlCriticalResetException&) {
            if (nested)
                throw;
            std::fputs("\n", stdout);
            ReportUnknownException("Worker state parsing kernel");
            std::fflush(stdout);
            CountFailure();
            ResetWorker(true, true, true);
        }
        if (!nested)
            m_leaveLoop = 0;
    } while (switches.loops && m_leaveLoop.load() == 0);
    m_leaveLoop = 0;
    return result;
}

// --- Macro frames and sources --------------------------------------------------------------------

void AWorker::TakePendingMacroText() {
    std::lock_guard guard(m_pendingTextGuard);
    if (m_pendingFrame.GetSourceCount() != 0)
        m_macroFrames.front()->TakeSourcesToFront(m_pendingFrame);
}

void AWorker::AddMacroCommands(const char* text, int sourceFlag) {
    auto source = std::make_unique<AMacroSource>(text != nullptr ? text : "", sourceFlag);
    if (m_hasThread && IsCallingThreadCreator()) {
        {
            std::lock_guard guard(m_pendingTextGuard);
            m_pendingFrame.PushSource(std::move(source));
        }
        WakeUp();
        return;
    }
    if (m_hasThread && !IsCallingThreadWorker())
        return;
    m_macroFrames.front()->PushSource(std::move(source));
    m_commandParser->RunCommandLoop();
}

int AWorker::RunMacroFile(const char* fileName) {
    if (fileName != nullptr) {
        auto source = std::make_unique<AMacroSource>(StringPrintf("runmacro \"%s\"\n", fileName), 1);
        if (m_hasThread && IsCallingThreadCreator()) {
            // The worker thread owns the frames; the text reaches the base frame at its next pass.
            {
                std::lock_guard guard(m_pendingTextGuard);
                m_pendingFrame.PushSource(std::move(source));
            }
            WakeUp();
        } else if (!m_hasThread || IsCallingThreadWorker()) {
            m_macroFrames.front()->PushSource(std::move(source));
        }
    }
    return m_commandParser->RunCommandLoop();
}

int AWorker::RunMacroText(const char* fileName) {
    SetNonInteractiveFlag();
    RunMacroFile(fileName);
    return 0;
}

void AWorker::QueueMacroSource(const char* text, const char* fileName, int line) {
    m_queuedSources.push_back(std::make_unique<AMacroSource>(text != nullptr ? text : "",
                                                             fileName != nullptr ? fileName : "", line,
                                                             std::make_shared<MacroContext>(), 1));
}

void AWorker::RunQueuedMacroSources(KivObject* object) {
    if (m_queuedSources.empty())
        return;
    auto frame = std::make_unique<MacroFrame>();
    const auto count = static_cast<std::int64_t>(m_queuedSources.size());
    for (std::int64_t i = 0; i < count; ++i) {
        MacroContext& context = *m_queuedSources[static_cast<std::size_t>(i)]->GetMacroContext();
        context.position = i + 1;
        context.count = count + 1;
        context.object = object;
        context.frame = frame.get();
    }
    for (std::unique_ptr<AMacroSource>& source : m_queuedSources)
        frame->PushSource(std::move(source));
    m_queuedSources.clear();
    frame->steppingMode = m_macroFrames.back()->steppingMode;
    m_macroFrames.push_back(std::move(frame));
    const auto index = static_cast<std::int64_t>(m_macroFrames.size()) - 1;
    if (m_headJob != nullptr)
        m_headJob->SetMacroLevel(index);
    MainLoop(ModeMacroFrame, index);
    DropMacroLevel(false, index - 1);
}

void AWorker::DropMacroFrames() {
    m_macroFrames.resize(1);
    m_leaveLoop = 1;
}

void AWorker::DropMacroLevel(bool popJobs, std::int64_t level) {
    const auto keep = static_cast<std::size_t>(level < 0 ? 0 : level) + 1;
    if (m_macroFrames.size() > keep)
        m_macroFrames.resize(keep);
    if (!popJobs)
        return;
    if (KivObject* operation = PopJobsWhile([&](const AWorkerControl& head) {
            return head.GetKind() != KindModelLoad && head.GetMacroLevel() != level;
        }))
        PushOperationJob(operation, nullptr);
}

std::int64_t AWorker::FrameIndexOf(const MacroFrame* frame) const {
    for (std::size_t i = 0; i < m_macroFrames.size(); ++i)
        if (m_macroFrames[i].get() == frame)
            return static_cast<std::int64_t>(i);
    return -1;
}

void AWorker::SetActivePlugin(std::string id) {
    std::lock_guard guard(m_pendingTextGuard);
    m_activePlugin = std::move(id);
}

ACollectedStr AWorker::GetMacroCommandFolder() const {
    return m_commandParser->CurrentCommandFolder();
}

int AWorker::PrintMacroHelp() {
    return m_commandParser->PrintMacroHelp(0);
}

int AWorker::GetNonInteractiveFlag() const {
    return m_commandParser->GetNonInteractive();
}

void AWorker::SetNonInteractiveFlag() {
    m_commandParser->SetNonInteractive(1);
}

// --- Output and switches -------------------------------------------------------------------------

int AWorker::SetOutputFile(const char* path) {
    if (m_savedStdout >= 0) {
        std::fflush(stdout);
        dup2(m_savedStdout, STDOUT_FILENO);
        close(m_savedStdout);
        m_savedStdout = -1;
    }
    if (path == nullptr)
        return 0;
    // Appending: other writers of the same log (the desktop's output pane) keep their text.
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    std::fflush(stdout);
    m_savedStdout = dup(STDOUT_FILENO);
    if (m_savedStdout < 0 || dup2(file, STDOUT_FILENO) < 0) {
        if (m_savedStdout >= 0)
            close(m_savedStdout);
        m_savedStdout = -1;
        close(file);
        return -1;
    }
    close(file);
    return 0;
}

namespace {

// The value "Logging.EnableCrashDumpLog" of the settings root, or null.
AData* CrashDumpSwitch(KivlangApp* application) {
    KivFolder* root = application != nullptr ? application->GetSettingsRoot(true) : nullptr;
    KivObject* logging = root != nullptr ? root->FindMember("Logging") : nullptr;
    KivObject* value = logging != nullptr ? logging->FindMember("EnableCrashDumpLog") : nullptr;
    if (value == nullptr || !value->IsValue())
        return nullptr;
    return static_cast<KivValue*>(value)->GetData();
}

} // namespace

void AWorker::SetCrashDumpMode(int value) {
    if (AData* data = CrashDumpSwitch(GetApplication()))
        data->SetInt(value, 0);
}

int AWorker::GetCrashDumpMode() const {
    int value = 0;
    if (const AData* data = CrashDumpSwitch(GetApplication());
        data == nullptr || data->GetInt(&value, 0) != 0)
        return 0;
    return value;
}

// --- Notifications -------------------------------------------------------------------------------

void AWorker::SendToGUI(std::uint32_t code, void* data) {
    if (!m_callback)
        return;
    // The user interface reads the model while it handles the notification, also without the
    // data lock: the writes this thread held back reach the model first, here or in the callback
    // for a notification it hands over.
    if (!m_callbackWritesHeld.load(std::memory_order_relaxed))
        AHeldWrites::WriteAllHeld();
    const ReleaseAllLevels released(m_dataLock);
    m_callback(code, data);
}

// --- Start-up ------------------------------------------------------------------------------------

namespace {

std::unique_ptr<AWorker>& WorkerSingleton() {
    static std::unique_ptr<AWorker> worker;
    return worker;
}

// Every value below the folder records its present data as its saved copy.
void RecordSavedCopies(KivFolder* folder) {
    if (folder == nullptr)
        return;
    for (KivObject* member : folder->GetMembers()) {
        if (member->IsValue())
            static_cast<KivValue*>(member)->RememberInitialData();
        else if (member->IsFolder())
            RecordSavedCopies(static_cast<KivFolder*>(member));
    }
}

} // namespace

AWorker* StartKivanoWorker(IKivano::WorkerCallback callback, std::unique_ptr<KivlangApp> application,
                           bool startThread) {
    if (!IsKivanoStarted())
        throw std::logic_error("StartKivanoWorker: Kivano is not started");
    std::unique_ptr<AWorker>& worker = WorkerSingleton();
    if (!worker) {
        worker = std::make_unique<AWorker>();
        KivanoAddShutdownStep("worker", [] { StopKivanoWorker(); });
    }
    worker->SetApplication(std::move(application));
    if (startThread)
        worker->StartThread(std::move(callback));
    RecordSavedCopies(worker->GetGlobalFolder());
    return worker.get();
}

void StopKivanoWorker() {
    WorkerSingleton().reset();
}
