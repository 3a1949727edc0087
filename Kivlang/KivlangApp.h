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
//
// The application object also knows the program's folders (SetFolders, once at start-up), makes
// the process's folder for temporary files and removes those that ended processes left behind,
// and produces the definitions every model load receives: the load arguments of the loads so
// far (later definitions of a name win) after the predefined KIVANO_ definitions of the
// application (GetDefinitionsText).

#include "Kivlang/KivMainFolder.h"
#include "core/ProgramArgOption.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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
    // Whether the whole model is there: not before the first load, not while a load runs, not
    // after one failed or the model was closed.
    bool IsModelLoaded() const { return m_mainFolder.GetLoadState() == KivMainFolder::Loaded; }

    // The folder of the language's global objects (built-in functions, constants, System values).
    virtual KivFolder* GetGlobalFolder() = 0;
    // The root of the application's settings; made when `create` is set and it does not exist.
    // Null when the application has none.
    virtual KivFolder* GetSettingsRoot(bool create) = 0;

    // The global root (the global folder).
    KivFolder* GetGlobalRoot() { return GetGlobalFolder(); }

    // Loads the main file with the load request's arguments (the load-argument text as the
    // first, a string) through the model root's load pipeline, for the job: 1 when the model was
    // loaded. Failures are thrown as user messages or IKivano::AWorkerControlException; the model
    // root is empty then.
    virtual int LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments);
    // Closes the current model for the job (none when the program ends): the model root saves
    // the values the user set and deletes the model. 1 when the worker may go on to load.
    // Failures are thrown as user messages.
    virtual int CloseModel(AWorkerControl* job);
    // An operation job became the head job; 1 when its object is an operation that is now
    // selected. This class selects nothing: 0.
    virtual int OnOperationSelected(AWorkerControl* job);
    // Runs the selected operation for the job; 1 when it ran, 0 when none is selected. This class
    // has none: 0.
    virtual int RunSelectedOperation(AWorkerControl* job);
    // The end of an operation's step that brings the model scene up to date (the operation's
    // "ModelSceneUpdate" On): an application with a model scene updates it from the model's
    // current state. This class has none: nothing happens.
    virtual void OnStepEnd() {}
    // Whether threads other than the worker read the model tree (a user interface, a
    // remote-control service): the members folders put off are then made under the model's data
    // lock (see KivMainFolder::SetTreeReadByOtherThreads). This class: no.
    virtual bool IsTreeReadByOtherThreads() const { return false; }
    // Whether the engine interface may start the call (with its object and text, either may be
    // empty).
    virtual bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) = 0;
    // Whether the GUI plug-in with this id is loaded and running. Only applications with plug-ins
    // know: this class logs an error and answers false.
    virtual bool isPluginActive(std::string id);
    // Runs the named self-test of every library (the library registry's self-test runner).
    virtual int RunSelfTest(std::string_view name, int& runCount, int& errorCount);
    // The application's predefined definitions as load-argument text, for a load in `context`;
    // nothing in this class. Applications fill it with GetSystemDefinitions.
    virtual void GetDefinitionsText(std::string& text, const void* context);

    // --- Folders -------------------------------------------------------------------------------

    // Stores the program's folders; a null argument takes its default: the install folder the
    // current folder; the executable path the current folder when the install folder is null
    // too, else empty; common application data the executable path; application data the
    // common one; local application data and user files the application data folder; the
    // temporary root the local application data folder; host and user name empty. Then makes
    // the process's temporary folder and removes the stale ones of ended processes.
    void SetFolders(const char* installFolder, const char* executablePath, const char* commonAppData,
                    const char* appData, const char* localAppData, const char* userFiles,
                    const char* temporaryRoot, const char* hostName, const char* userName);
    // The process's temporary folder "tempPID<process id>" in the temporary root, made on the
    // first call with its lock file "tempPID<process id>.lck", which the process keeps locked
    // while it runs; the same folder afterwards. Both go when the application ends. Empty when it
    // cannot be made.
    const std::string& CreateTemporaryFolder();
    // Removes every "tempPID*" folder of the temporary root whose lock file no running process
    // holds, with its lock file; a folder that cannot be removed is logged as a warning.
    void CleanTemporaryFolders();
    const std::string& GetInstallFolder() const { return m_installFolder; }
    const std::string& GetExecutablePath() const { return m_executablePath; }
    const std::string& GetAppDataFolder() const { return m_appData; }
    const std::string& GetCommonAppDataFolder() const { return m_commonAppData; }
    const std::string& GetLocalAppDataFolder() const { return m_localAppData; }
    const std::string& GetUserFilesFolder() const { return m_userFiles; }
    const std::string& GetTemporaryFolder() const { return m_temporaryFolder; }
    const std::string& GetTemporaryRoot() const { return m_temporaryRoot; }
    const std::string& GetHostName() const { return m_hostName; }
    const std::string& GetUserName() const { return m_userName; }

    // The Python installations that function extensions and GUI plug-ins use; empty when none
    // was found. Every model load sets them (KivMainFolder::SetPythonHomes).
    const std::string& GetPythonHome() const { return m_pythonHome; }
    const std::string& GetPluginPythonHome() const { return m_pluginPythonHome; }
    void SetPythonHomes(std::string pythonHome, std::string pluginPythonHome);

    // --- Definitions of a load ----------------------------------------------------------------

    // The definitions for a load: GetDefinitionsText(context), a blank and the load-argument
    // text, merged into the definitions of the earlier loads (ParseLoaderOptions).
    const std::vector<ProgramArgOption>& BuildLoaderDefinitions(std::string_view loadArguments,
                                                                const void* context);
    const std::vector<ProgramArgOption>& GetDefinitions() const { return m_definitions; }
    // The predefined definitions as load-argument text: the version, its four numbers, the legal
    // notice, the architecture, host and user name, the program's folders and the main file's
    // names, each made fit for model text.
    void GetSystemDefinitions(std::string& text, const void* context, const std::string& versionText, int v1,
                              int v2, int v3, int v4, const std::string& legalNotice);
    // GetSystemDefinitions with this build of Kivano: its version as dotted numbers, its major,
    // minor, patch and build numbers and its legal notice. The console and desktop applications
    // answer GetDefinitionsText with it.
    void GetProductSystemDefinitions(std::string& text, const void* context);

private:
    // Removes the process's own temporary folder and its lock file (when this process made them).
    void RemoveOwnTemporaryFolder();

    KivMainFolder m_mainFolder;
    std::vector<ProgramArgOption> m_definitions;
    std::string m_installFolder;
    std::string m_executablePath;
    std::string m_appData;
    std::string m_commonAppData;
    std::string m_localAppData;
    std::string m_userFiles;
    std::string m_temporaryFolder;
    std::string m_temporaryRoot;
    std::string m_hostName;
    std::string m_userName;
    std::string m_pythonHome;
    std::string m_pluginPythonHome;
    // The lock file of the temporary folder, held open and locked; -1 without one.
    int m_lockFile = -1;
    // The process that made the temporary folder: a child forked from it shares the folder and
    // leaves it to its parent.
    pid_t m_temporaryOwner = -1;
};
