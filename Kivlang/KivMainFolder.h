#pragma once
// KivMainFolder: the model root "Main", which holds a loaded model. The language application
// object keeps one for its whole life. It runs the model-load pipeline (DoLoad): it closes the
// previous model, reads the main file with the model parser and takes the model through its
// phases, each logged and reported to the user interface as a step of the load job:
//
//   Scanning, Parsing, Constructing model tree, Validating model tree, Linking identifiers,
//   Validating references, Looking up dependencies, Updating, Evaluating constants,
//   Configuring model (1/3) to (3/3), Evaluating variables (1/10) to (10/10), Configuring output
//
// and, when the active project names a modified-values file and the user is there to answer,
// the question whether to load its values. A load that fails deletes what it had built: the
// model root is then empty, as before a load. Closing (CloseModel) writes the values the user set
// into the active project's values file and deletes the tree.
//
// The main folder also answers which project is active and which values file it names, what the
// main file is and which files the model consists of, and it offers the class operations "Send
// to", "Load Values", "Reset Values" and "Update Values".
//
// Threads: loads, closes and class operations run on the worker thread under the model's data
// lock. A close asked for while a load runs on another thread waits for the load to end first;
// a second load while one runs, and a close from inside a running load, are refused.

#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivSystemFolder.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AIncludeTree2Gen;
class AKivlangParser;
class AWorkerControl;
class IADataList;
class MomentEvaluationWalk;
struct SendToFile;

class KivMainFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivMainFolder)

    // The load states, by the names of the worker's protocol (NoModel ... Loaded).
    using LoadState = WorkerProtocol::ModelLoadState;
    using enum WorkerProtocol::ModelLoadState;

    // The model root "Main" (no owner, Obligatory, Const, Normal), empty, with no parser; the
    // arguments are ignored.
    KivMainFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    KivMainFolder();
    // Deletes the model's objects while the configuration registry still exists, then the parser.
    ~KivMainFolder() override;

    // --- The model-load pipeline -----------------------------------------------------------------

    // Closes the previous model and loads the main file with the load-argument text (loader
    // options "-def NAME=VALUE", "-p NAME=PATH") for the job (null: no job reports the steps).
    // Failures are thrown (user messages, the worker's control exception); the tree built so far
    // is deleted first. A load while one runs is refused with a fatal error.
    void DoLoad(AWorkerControl* job, const std::string& mainFile, const std::string& loadArguments);
    // Evaluates one moment on the model root, then on the global root.
    void DoLoad_EvaluateExpressions(EvalMoment moment);
    // Raises AError_CircularReference when a reference leads back into a folder that holds it;
    // the reference graph is freed in every case. Then, or before the circle's error, it reports
    // the references linked to a target of a class they do not accept; a circle that passes
    // through such a reference ends the load with that reference's error instead.
    void DoLoad_CircularReferenceCheck();
    // Makes a new parser that reads the file: true. When the file cannot be read there is no
    // parser afterwards, and with `report` AErrorScanner_FileWasNotFound is raised.
    bool OpenMainFile(const std::string& fileName, bool report);
    // The step titles of a load are told to the job and the worker.
    void BeginLoadStep(AWorkerControl* job, const char* title);
    void EndLoadStep(AWorkerControl* job, WorkerNotification::StepEnd marks);
    // The Python home and the plug-in Python home of the application, from the load's
    // definitions or the installation (see KivPythonHomes.h).
    void SetPythonHomes();

    // --- Closing and modified values ----------------------------------------------------------

    // Saves the values the user set (when a model is loaded and values were set) into the
    // active project's values file, empties the global Path folder and deletes the tree. Waits
    // for a load that runs on another thread; from inside a running load it is refused with a
    // fatal error.
    void CloseModel(AWorkerControl* job, int flag);
    // Loads and overrides values from a modified-values file; without a name, from the active
    // project's. False when no file is known or the file could not be applied (reported).
    bool LoadValuesFile(const std::string& fileName);

    // --- Questions about the model -------------------------------------------------------------

    int GetLoadState() const { return m_loadState; }
    void SetLoadState(int state) { m_loadState = state; }

    // --- Members made when first needed, and the threads that read the tree --------------------

    // Folders may put off making their members until something needs them (see
    // KivFolder::HasMembersPutOff); they are made when first needed, by whichever thread first
    // needs them. Where other threads read the tree too (the desktop's user interface, which
    // also answers its remote-control service and plug-ins), a making takes the model's data
    // lock, so that it never runs beside the worker's work on the model. Where only the thread
    // that loads and runs the model reads it (the console, the benchmarks, an engine without a
    // desktop), the makings take a lock of their own. Folders built after the load put off their
    // members as those of the load do. Set before the load; false at first.
    void SetTreeReadByOtherThreads(bool read) { m_treeReadByOtherThreads = read; }
    bool IsTreeReadByOtherThreads() const { return m_treeReadByOtherThreads; }
    // Whether `object` belongs to the tree of a main folder that other threads read.
    static bool IsTreeReadByOtherThreadsAt(const KivObject* object);
    // The number of loads that reached the loaded state since the program started: what keeps
    // pointers into the model tree keys them on it, since a new load replaces every object.
    std::uint64_t GetLoadSerial() const { return m_loadSerial.load(std::memory_order_acquire); }
    bool IsLoading() const;
    // The first active project among the system subfolders, once a model is loaded; else null.
    KivSystemFolder* GetActiveProject();
    // The active project's values file.
    std::optional<std::string> GetValuesFileName() const override;
    // The main file; empty while the main folder has no members.
    std::string GetMainFileName() const;
    const std::string& GetMainFilePath() const { return m_mainFilePath; }
    // The main file, then every other file the model was read from, each once (made by the
    // configuration of the model).
    const std::vector<std::string>& GetModelFiles() const { return m_modelFiles; }
    // The include tree of the model's parser; empty without a parser.
    std::shared_ptr<AIncludeTree2Gen> GetIncludeTree() const;
    AKivlangParser* GetParser() const { return m_parser.get(); }
    KivFolder* GetGlobalRootOfLoad() const { return m_globalRoot; }

    // The configuration folders of the loaded model (see KivConfigFolder).
    KivConfigRegistry& GetConfigRegistry() { return m_configRegistry; }
    // The objects that name scopes found by their names after the construct pass; kept for the
    // life of the loaded model.
    std::vector<KivObject*>& GetFoundObjects() { return m_foundObjects; }

    // --- Lookups ---------------------------------------------------------------------------------

    // The global object that an interned name was bound to by name resolution (binding kind 4,
    // its index in the global root's members); null for a name of another kind or with a
    // negative index. An index beyond the global root's members raises std::out_of_range.
    static KivObject* FindGlobalByIndexedName(const ACollectedStr& name);
    // The object named by `components` ("Main", "Model", "Seg1") when the first component is
    // the main folder's name; the main folder itself for that one component; null otherwise.
    // The components are consumed: the queue is empty afterwards in every case. Both variants
    // give the same answer.
    static KivObject* FindObjectByPath(KivFolder* mainFolder, std::deque<std::string>& components,
                                       bool variant);

    // --- Operations of every object and folder -------------------------------------------------

    // Begins the moment on the tree (configuration folders clear the pass flags), then resets it.
    void ResetForMoment(EvalMoment moment) override;
    // Rebuilds the list of model files, then configures the system folders below.
    void ConfigureSystemFolder() override;
    // The model root's class operations (see KivMainFolderOperations.cpp).
    AClassOperations* GetClassOperations() override;

    // --- Class operations --------------------------------------------------------------------

    // "Send to": copies the model's files into a folder (argument 0, else asked), keeping their
    // layout below their common folder.
    void OnSendTo(const ACollectedStr& name, const IADataList* arguments, void* context);
    // "Load Values": a values file (argument 0, else asked) is loaded and overrides the values
    // it names.
    void OnLoadValues(const ACollectedStr& name, const IADataList* arguments, void* context);
    // "Reset Values": after the user agrees, every value set gets its data from before back.
    void OnResetValues(const ACollectedStr& name, const IADataList* arguments, void* context);
    // "Update Values": ReevaluateValues between two lines on "SYSTEM".
    void OnUpdateValues(const ACollectedStr& name, const IADataList* arguments, void* context);
    // The files "Send to" copies: the active project's, else the main file, the files it
    // includes and the files that file values name; duplicates removed, each with its path below
    // the common folder. Several active projects: the first one's, the others reported. Answers
    // whether there are files to copy.
    bool CollectSendToFiles(std::vector<SendToFile>& files) override;
    // Copies the files into the destination folder; failures are logged and reported, and the
    // others are copied still. Answers the number of files copied.
    int CopySendToFiles(std::vector<SendToFile>& files, const std::string& destination);

private:
    // The phases after the main file was opened.
    void RunPhases(AWorkerControl* job, const std::string& loadArguments);
    void AskForValuesFile(AWorkerControl* job);
    // Deletes the model's objects and forgets what belongs to them.
    void DeleteModelTree();
    void EmptyGlobalPathFolder();
    void AddIncludedFileNames();
    // Lets go of the evaluation walks of the load's moments.
    void ReleaseMomentWalks();
    // Starts a load: false when one runs already.
    bool BeginLoading();
    void EndLoading();

    KivConfigRegistry m_configRegistry;
    std::vector<KivObject*> m_foundObjects;
    std::string m_mainFilePath;
    std::vector<std::string> m_modelFiles;
    int m_loadState = NoModel;
    bool m_treeReadByOtherThreads = false;
    std::atomic<std::uint64_t> m_loadSerial{0};
    KivFolder* m_globalRoot = nullptr;
    std::unique_ptr<AKivlangParser> m_parser;
    // The loading flag, the thread that loads, and what a waiting close waits on.
    mutable std::mutex m_loadingLock;
    std::condition_variable m_loadingEnded;
    bool m_loading = false;
    std::thread::id m_loadingThread;
    // The phases of the load run (the loading thread alone reads and writes it).
    bool m_phasesRunning = false;
    // The evaluation walks of the load's moments over the model and the global root, kept from
    // one moment to the next and let go when the moments are done.
    std::unique_ptr<MomentEvaluationWalk> m_modelWalk;
    std::unique_ptr<MomentEvaluationWalk> m_globalWalk;
};

// What a class needs to make a plain folder member of itself.
struct KivFolderMemberRecord {
    KivFolder* owner;
    const char* name;
    InitDemand demand;
    EvalMoment moment;
    AccessLevel access;
    bool accessGiven; // when false the member gets Normal, whatever `access` says
};

// A new KivFolder member of record.owner, stamped with the KivFolder class.
KivFolder* CreateFolderMember(const KivFolderMemberRecord& record);

// Loads and overrides values from a modified-values file into the folder's tree. With the
// application's EnableCrashDumpLog setting at 1 an unexpected exception passes on (to the crash
// handler); otherwise it is reported with "Value-file file invalid." and answers false.
bool LoadValuesController(KivFolder* folder, const std::string& path);
// The work of LoadValuesController: the file's statements override the values they name, each
// with Set Value first, so that "Reset Values" can return to the data from before. A user
// message on the way is logged and answers false; the values overridden before it stay.
bool OverrideValues(KivFolder* folder, const std::string& path);
