#pragma once
// KivlangApp: the application object, the one object per process that owns the loaded model.
// The worker asks it to load, close and run; the engine interface forwards to it. It holds the
// model root "Main" (a KivMainFolder) and makes it the root that every "Main." name is looked up
// from. Derived application objects supply the global folder, the settings root and the answers
// to the engine's questions; the standard application (KivStdApp) and the desktop and console
// applications derive from it.
//
// The worker calls the operations below on its own thread while it holds the model's data lock:
//
//   CloseModel(job)                          before every load, and when the console ends
//   LoadModel(job, main file, arguments)     after closing; the arguments of a load request
//   OnOperationSelected(job)                 when an operation job is pushed or restarted
//   RunSelectedOperation(job)                when the user or a macro runs the operation
//   isPluginActive(id)                       while a GUI plug-in holds back the macro commands
//
// and AcceptsCall from the thread that uses the engine interface.

#include "Kivlang/KivMainFolder.h"

#include <string>
#include <string_view>

class AWorkerControl;
class IADataList;
class KivFolder;
class KivObject;

// The engine-interface calls that start work; AcceptsCall may refuse each of them.
enum class EngineCall {
    LoadModelFile,
    ChooseOperation,
    RunOperation,
    StepOperation,
    BreakOperation,
    ResetOperation,
    RunObjectClassOperation,
};

class KivlangApp {
public:
    // Makes the model root "Main" and stores the object as the process-wide application object.
    KivlangApp();
    // Clears the process-wide application object; then the model root goes.
    virtual ~KivlangApp();
    KivlangApp(const KivlangApp&) = delete;
    KivlangApp& operator=(const KivlangApp&) = delete;

    // The application object, or null.
    static KivlangApp* GetApp();

    KivMainFolder& GetMainFolder() { return m_mainFolder; }

    // The folder of the language's global objects (built-in functions, constants, System values).
    virtual KivFolder* GetGlobalFolder() = 0;
    // The root of the application's settings; made when `create` is set and it does not exist.
    // Null when the application has none.
    virtual KivFolder* GetSettingsRoot(bool create) = 0;

    // Loads the main file with the load request's arguments (the load-argument text as the
    // first, a string) for the job: 1 when the model was loaded. Failures are thrown as user
    // messages or IKivano::AWorkerControlException. Until the model-load pipeline joins this
    // class, a load is refused with a fatal error saying so.
    virtual int LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments);
    // Closes the current model for the job (none when the program ends): when the model root
    // holds a model it logs "\nClosing model...", deletes the model's objects and logs
    // "\n...Model deleted.\n". 1 when the worker may go on to load, 0 when closing failed.
    // Failures are thrown as user messages.
    virtual int CloseModel(AWorkerControl* job);
    // An operation job became the head job; 1 when its object is an operation that is now
    // selected. This class selects nothing: 0.
    virtual int OnOperationSelected(AWorkerControl* job);
    // Runs the selected operation for the job; 1 when it ran, 0 when none is selected. This class
    // has none: 0.
    virtual int RunSelectedOperation(AWorkerControl* job);
    // Whether the engine interface may start the call (with its object and text, either may be
    // empty).
    virtual bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) = 0;
    // Whether the GUI plug-in with this id is loaded and running. Only applications with plug-ins
    // know: this class logs an error and answers false.
    virtual bool isPluginActive(std::string id);
    // Runs the named self-test of every library (the library registry's self-test runner).
    virtual int RunSelfTest(std::string_view name, int& runCount, int& errorCount);

private:
    KivMainFolder m_mainFolder;
};
