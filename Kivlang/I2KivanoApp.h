#pragma once
// IKivano::I2KivanoApp: the engine interface, the one object through which the user interface,
// the local service, GUI plug-ins and the language's own operations ask the engine for anything:
// load a model, select, run, step, break and reset an operation, run a class operation, ask the
// user through a dialog, run macro commands, and read the job stack. The worker (AWorker) is its
// only implementation, and there is one per process: Instance() answers it.
//
// Operations that start work answer 0 when the work was posted, -1 when there is no application
// object or the worker refused it, and -3 when the application refused the call (AcceptsCall).
//
// Threads: the worker's own thread runs every request at once; the thread that started the worker
// (the user interface's) places requests in a slot that the worker empties; any other thread's
// request is refused and must be queued as a function instead (PostFunction). Model objects are
// handed over as KivObject pointers.

#include "Kivlang/KivlangApp.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AData;
class ADataLock;
class AClassOperations;
class AWorkerControl;
struct JobStatus;
class IADataList;
class KivFolder;
class KivObject;
class MacroFrame;
struct MacroContext;

namespace IKivano {

class IAString;

// The user interface's notification entry: a notification code and its data (a dialog request
// record to fill in, the phase data of a job, or nothing). It returns only when the user
// interface has handled the notification.
using WorkerCallback = std::function<void(std::uint32_t code, void* data)>;

class IKivanoApp {
public:
    virtual ~IKivanoApp() = default;
};

class I2KivanoApp : public IKivanoApp {
public:
    // Stores the object as the process-wide engine interface; no application yet.
    I2KivanoApp();
    // Clears the engine interface, closes the model and deletes the application object.
    ~I2KivanoApp() override;
    I2KivanoApp(const I2KivanoApp&) = delete;
    I2KivanoApp& operator=(const I2KivanoApp&) = delete;

    // The engine interface, or null.
    static I2KivanoApp* Instance();
    // True when there is an engine interface and the run is interactive: the model may ask the
    // user.
    static bool AskingIsAllowed();

    KivlangApp* GetApplication() const { return m_application.get(); }
    // Whether there is an application and its model is loaded (KivlangApp::IsModelLoaded).
    bool IsModelLoaded() const { return m_application != nullptr && m_application->IsModelLoaded(); }
    // Takes ownership of the application object (replacing any earlier one).
    void SetApplication(std::unique_ptr<KivlangApp> application);

    // --- Forwarded to the application object ----------------------------------------------

    // The model root "Main", the global folder and the settings root (made when missing); null
    // without application.
    KivFolder* GetMainFolder() const;
    KivFolder* GetGlobalFolder() const;
    KivFolder* GetSettingsRoot() const;
    int LoadModelFile(const char* mainFile, const char* loadArguments);
    int ChooseOperation(KivObject* object);
    int RunOperation();
    int StepOperation();
    int BreakOperation();
    int ResetOperation();
    // Runs a class operation with `count` data arguments (none when the array is null or the count
    // negative); the arguments are copied, the caller keeps its array.
    int RunObjectClassOperation(KivObject* object, const char* name, int count, const AData* const* data);
    bool CanRun();
    bool CanStep();
    // Waits until the worker has taken the selection of the operation object (see
    // IsOperationSelected), polling on the calling thread every 10 ms for at most `boundMs`
    // milliseconds; true when it has.
    bool WaitUntilOperationSelected(KivObject* object, int boundMs);
    bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) const;
    int RunSelfTest(std::string_view name, int& runCount, int& errorCount) const;

    // --- The questions of the object model, in short forms of the dialogs below ---------------

    bool IsNonInteractive() const { return GetNonInteractiveFlag() != 0; }
    // Offers the choices with the question; the index chosen (and its text in `answer`), or -1.
    int ChoiceRequest(std::string_view text, const std::vector<std::string>& choices, std::string& answer);
    // An input box whose answer comes in with the default and goes out with the user's; true on OK.
    bool InputBox(std::string_view title, std::string_view secondText, std::string_view prompt,
                  std::string_view errorText, std::string& answer);
    void MessageBox(std::string_view text);
    // Asks for a file to save (`save`) or to open; `result` is the chosen path, empty on Cancel.
    void FileRequest(std::string& result, std::string_view prompt, bool save,
                     std::string_view defaultExtension, std::string_view initialName, std::string_view title,
                     std::string_view filter);

    // --- The worker's operations ---------------------------------------------------------------

    virtual bool IsExitRequested() const = 0;
    virtual int RequestExit(int how) = 0;
    // Long work of the worker (the scan and parse of a model text, the evaluation of its values)
    // calls this where it may stop: while Kivano closes, on the thread that runs the worker's
    // loop, it throws AWorker_AppExitException, which every loop passes on to its end. Nothing
    // on any other thread or while nothing closes.
    virtual void ThrowIfClosing() {}
    // ThrowIfClosing of the process's engine interface; nothing without one.
    static void StopPoint();
    virtual AWorkerControl* GetCurrentControl() const = 0;
    virtual AWorkerControl* GetHeadControl() const = 0;
    // The jobs from the head down, copied under the job lock: what other threads read of the
    // job stack while the worker runs (the controls themselves may end at any moment).
    virtual std::vector<JobStatus> GetJobStatus() const = 0;
    virtual int RunUIOperationSequence(int value) = 0;
    virtual int RunMacroText(const char* fileName) = 0;
    virtual bool MayLoad() = 0;
    virtual bool MaySelectOperation() = 0;
    virtual bool MayBreak() = 0;
    virtual bool MayReset() = 0;
    virtual bool MayRunClassOperation() = 0;
    virtual int SetOutputFile(const char* path) = 0;
    virtual int TakeChangedFlag() = 0;
    virtual bool IsIdle() const = 0;
    virtual bool NoGUIRequestPending() = 0;
    virtual void PostFunction(std::function<void()> function, int how) = 0;
    virtual ADataLock& GetDataLock() = 0;
    // The class operations the object offers (a linked reference: its target's); null for none.
    virtual AClassOperations* GetClassOperations(KivObject* object) = 0;

    virtual void ShowTextWindow(const char* text, bool firstFlag, bool secondFlag, const char* title) = 0;
    virtual int ShowMessageBox(const char* message, int type) = 0;
    virtual int AskText(const char* title, const char* text, const char* label, const char* extraText,
                        std::string& value) = 0;
    virtual void AskFileName(std::string& fileName, std::string& fullPath, bool open,
                             const char* defaultExtension, const char* title, int dialogFlags,
                             const char* filter) = 0;
    virtual void AskChoice(const char* title, const std::vector<std::string>& items,
                           std::string& selectedText, int& selectedIndex) = 0;
    virtual void AskFolder(const char* title, std::string& folder) = 0;
    virtual void BeginProgress(const char* text, int first, int second, int third) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void EndProgress() = 0;

    virtual void SelectOperation(KivObject* object, const char* name) = 0;
    // Whether the object's selection has been taken: no request waits for the worker and the
    // head job is the operation job of the object.
    virtual bool IsOperationSelected(KivObject* object) = 0;
    // A job event of the job (the head job when null); a step's end tells with its marks what it
    // changed.
    virtual int NotifyJobState(int event, WorkerNotification::StepEnd marks,
                               AWorkerControl* job = nullptr) = 0;
    virtual int StartThread(WorkerCallback callback) = 0;
    virtual int RunLoopOnCallingThread() = 0;
    virtual bool HasGUICallback() const = 0;

    virtual int Load(const char* mainFile, const char* loadArguments, MacroContext* context) = 0;
    virtual int RequestSelectOperation(KivObject* object, MacroContext* context) = 0;
    virtual int RequestRun(MacroContext* context) = 0;
    virtual int RequestStep(int count, MacroContext* context) = 0;
    virtual int RequestBreak(MacroContext* context) = 0;
    virtual int RequestReset(MacroContext* context) = 0;
    virtual int RequestClassOperation(KivObject* object, const char* name, const IADataList* arguments,
                                      MacroContext* context) = 0;
    virtual bool EnterCriticalSection() = 0;
    virtual bool LeaveCriticalSection() = 0;
    virtual void RequestApplicationClose(int how) = 0;
    virtual bool MayRun(MacroContext* context) = 0;
    virtual bool MayStep(MacroContext* context) = 0;
    virtual bool MayEnterCriticalSection() = 0;
    virtual bool MayLeaveCriticalSection() = 0;

    virtual void AddMacroCommands(const char* text, int sourceFlag) = 0;
    virtual int RunMacroFile(const char* fileName) = 0;
    virtual void QueueMacroSource(const char* text, const char* fileName, int line) = 0;
    virtual void RunQueuedMacroSources(KivObject* object) = 0;
    virtual ACollectedStr GetMacroCommandFolder() const = 0;
    virtual int PrintMacroHelp() = 0;

    virtual void ResetWorker(bool dropFrames, bool resetRunState, bool popJobs) = 0;
    virtual void PopJobsDownTo(AWorkerControl* job) = 0;
    virtual MacroFrame* GetTopMacroFrame() = 0;
    virtual int GetNonInteractiveFlag() const = 0;
    virtual void SetNonInteractiveFlag() = 0;
    virtual void SetCrashDumpMode(int value) = 0;
    virtual int GetCrashDumpMode() const = 0;
    virtual void SetActivePlugin(std::string id) = 0;
    virtual int PostCommand(int command, KivObject* object, const char* name, const IADataList* arguments,
                            MacroContext* context) = 0;
    virtual int PostControlCommand(int command, const IADataList* arguments, MacroContext* context) = 0;
    virtual void DropMacroFrames() = 0;
    virtual void DropMacroLevel(bool popJobs, std::int64_t level) = 0;

protected:
    // Closes the model and deletes the application object (the destruction steps); the worker
    // calls it from its own destructor, after its thread has ended.
    void EndApplication();

private:
    // Runs a destruction step; a user message is logged and followed by `failureText`, any other
    // exception is reported as an unknown error of the module "Model delete" (unless crash dumps
    // are wanted).
    template <typename Step> void RunDestructionStep(Step step, const char* failureText);
    // Common pattern of the forwarders that start work.
    template <typename Post>
    int Forward(EngineCall call, KivObject* object, std::string_view text, Post post);

    std::unique_ptr<KivlangApp> m_application;
};

// Shows a text window through the engine interface; without one the title, the text and an
// empty line go to standard output.
void ShowTextWindow(std::string_view text, std::string_view title);

} // namespace IKivano
