#include "Kivlang/KivMainFolder.h"

#include "Kivlang/AWorkerCommandTable.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivGlobalBase.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivPythonHomes.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivReferenceNode.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/SaveModifiedValues.h"
#include "Kivlang/ScannerMessages.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// The binding kind that name resolution gives the names of global objects.
constexpr std::uint32_t kGlobalObjectBinding = 4;

// The end of a load step that changes nothing the windows show.
constexpr WorkerNotification::StepEnd kNoMarks = WorkerNotification::StepEnd::None;

const MemberSpec kMainSpec{InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal};

// A progress line of the load: the text followed by a line end when it has none.
void LogLoadLine(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    LogTargets::System.Info.Log(line);
}

KivFolder* GlobalRootOfApplication() {
    if (KivlangApp* app = KivlangApp::GetApp())
        if (KivFolder* global = app->GetGlobalRoot())
            return global;
    return KivTreeRoots::GetGlobalRoot();
}

// The nodes a node leads to: a folder's node to those of its members, a reference's node to
// those of the members of its target.
const std::vector<KivReferenceNode*>& ReferenceNodeChildren(KivReferenceNode& node) {
    if (node.reference == nullptr || node.object == nullptr)
        return node.children;
    KivReferenceNode* target = node.object->BuildReferenceGraph();
    return target != nullptr && target != &node ? target->children : node.children;
}

// Walks the graph depth first from the node with an explicit stack. A node met again while it
// is on the path closes a circle, which always passes through a reference: the first reference
// on the circle is reported. A node whose walk has ended led to no circle and is not walked again.
// A circle through a reference whose target is of a class it does not accept is no error of its
// own but a consequence of that one: the walk ends and answers the first such reference, whose
// error the load then raises alone. Null when no circle was met.
const KivRefObject* MarkReferenceNode(KivReferenceNode& start) {
    struct Frame {
        KivReferenceNode* node;
        std::size_t next;
    };
    std::vector<Frame> path{{&start, 0}};
    start.onPath = 1;
    while (!path.empty()) {
        Frame& top = path.back();
        const std::vector<KivReferenceNode*>& children = ReferenceNodeChildren(*top.node);
        if (top.next >= children.size()) {
            top.node->onPath = 2;
            path.pop_back();
            continue;
        }
        KivReferenceNode* child = children[top.next++];
        if (child == nullptr || child->onPath == 2)
            continue;
        if (child->onPath == 1) {
            auto onCircle =
                std::find_if(path.begin(), path.end(), [child](const Frame& f) { return f.node == child; });
            auto reference = std::find_if(onCircle, path.end(),
                                          [](const Frame& f) { return f.node->reference != nullptr; });
            auto wrongClass = std::find_if(onCircle, path.end(), [](const Frame& f) {
                return f.node->reference != nullptr && f.node->reference->HasWrongClassTarget();
            });
            if (wrongClass != path.end())
                return wrongClass->node->reference;
            const KivRefObject* closing = reference != path.end() ? reference->node->reference : nullptr;
            const ANameScope* scope = closing != nullptr ? closing->GetDeclarationNode() : nullptr;
            AError_CircularReference(scope != nullptr ? scope->GetNameToken() : nullptr)
                .Report(__FILE__, __LINE__);
            continue;
        }
        child->onPath = 1;
        path.push_back({child, 0});
    }
    return nullptr;
}

// Frees the nodes of the graph built from `root` (a folder's node, the root's of the tree): those
// of the folders and references below it, found through the folders' nodes, whose children are
// the nodes of their members, instead of through every object of the tree.
void FreeReferenceGraph(KivReferenceNode* root) {
    std::vector<KivReferenceNode*> nodes;
    if (root != nullptr)
        nodes.push_back(root);
    while (!nodes.empty()) {
        KivReferenceNode* node = nodes.back();
        nodes.pop_back();
        if (node->reference != nullptr) {
            node->reference->FreeReferenceNode();
            continue;
        }
        nodes.insert(nodes.end(), node->children.begin(), node->children.end());
        node->object->FreeReferenceNode();
    }
}

// Reports each reference below the roots (in the order of the tree, as they were linked) whose
// target is of a class it does not accept, except `except`.
void ReportWrongClassReferences(std::initializer_list<KivFolder*> roots, const KivRefObject* except) {
    std::vector<KivObject*> stack;
    for (auto root = std::rbegin(roots); root != std::rend(roots); ++root)
        if (*root != nullptr)
            stack.push_back(*root);
    while (!stack.empty()) {
        KivObject* object = stack.back();
        stack.pop_back();
        if (object->IsReference()) {
            const auto* reference = dynamic_cast<const KivRefObject*>(object);
            if (reference != nullptr && reference != except && reference->HasWrongClassTarget())
                reference->ReportWrongClass(false);
            continue;
        }
        if (object->IsFolder()) {
            // Members put off hold no references.
            const auto& members = static_cast<const KivFolder*>(object)->GetMembersMade();
            stack.insert(stack.end(), members.rbegin(), members.rend());
        }
    }
}

// Runs `operation` on the global root (when it is a folder of the kind) and then on the model
// root, or in the other order.
template <typename Folder, typename Operation>
void OnRoots(Folder* first, Folder* second, Operation operation) {
    if (first != nullptr)
        operation(*first);
    if (second != nullptr)
        operation(*second);
}

} // namespace

KivConfigRegistry* KivConfigRegistry::Current() {
    // Asked by every configuration folder at every moment: a root of exactly this class is
    // known by its type's identity, without the run-time type search.
    KivFolder* root = KivTreeRoots::GetModelRoot();
    if (root != nullptr && &typeid(*root) == &typeid(KivMainFolder))
        return &static_cast<KivMainFolder*>(root)->GetConfigRegistry();
    auto* main = dynamic_cast<KivMainFolder*>(root);
    return main != nullptr ? &main->GetConfigRegistry() : nullptr;
}

KivMainFolder::KivMainFolder(KivFolder*, const ACollectedStr&, MemberSpec)
    : KivSystemFolder(nullptr, ACollectedStr::Collect("Main"), kMainSpec) {}

KivMainFolder::KivMainFolder() : KivMainFolder(nullptr, ACollectedStr::Collect("Main"), kMainSpec) {}

KivMainFolder::~KivMainFolder() {
    // The members' destructors look at the registry, which goes before the folder's own
    // destructor deletes them; the members refer to the parser's scopes.
    while (!IsEmpty())
        delete GetMember(0);
    m_parser.reset();
}

// --- Loading flag ------------------------------------------------------------------------------

bool KivMainFolder::BeginLoading() {
    const std::lock_guard<std::mutex> guard(m_loadingLock);
    if (m_loading)
        return false;
    m_loading = true;
    m_loadingThread = std::this_thread::get_id();
    return true;
}

void KivMainFolder::EndLoading() {
    {
        const std::lock_guard<std::mutex> guard(m_loadingLock);
        m_loading = false;
        m_loadingThread = {};
    }
    m_loadingEnded.notify_all();
}

bool KivMainFolder::IsLoading() const {
    const std::lock_guard<std::mutex> guard(m_loadingLock);
    return m_loading;
}

// --- The pipeline ------------------------------------------------------------------------------

void KivMainFolder::DoLoad(AWorkerControl* job, const std::string& mainFile,
                           const std::string& loadArguments) {
    const auto start = std::chrono::steady_clock::now();
    if (!BeginLoading()) {
        KivErrorInObject_IncompleteCodedError(
            this, ("A model is being loaded already: the load of '" + mainFile + "' is refused.").c_str(),
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
        return; // only when fatal errors are not raised
    }
    try {
        CloseModel(job, 1);
        KivTreeRoots::SetModelRoot(this);
        m_globalRoot = GlobalRootOfApplication();
        if (m_globalRoot != nullptr)
            KivTreeRoots::SetGlobalRoot(m_globalRoot);
        m_mainFilePath.clear();
        const bool opened = OpenMainFile(mainFile, true);
        m_mainFilePath = opened ? mainFile : std::string();
        LogLoadLine(FormatString("Loading  %s  :  \"%s\"\n", "Main", m_mainFilePath.c_str()));
        m_phasesRunning = true;
        RunPhases(job, loadArguments);
        m_phasesRunning = false;
        ForgetCollectedObjects();
    } catch (...) {
        // A failed load leaves no half-built model behind.
        m_phasesRunning = false;
        ReleaseMomentWalks();
        ForgetCollectedObjects();
        DeleteModelTree();
        m_loadState = NoModel;
        EndLoading();
        throw;
    }
    LogLoadLine("Loaded successfully.");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    LogLoadLine(FormatString("Elapsed Time : %f\n", elapsed.count()));
    EndLoading();
}

void KivMainFolder::RunPhases(AWorkerControl* job, const std::string& loadArguments) {
    const auto phase = [this, job](const char* logLine, const char* title, const std::function<void()>& work,
                                   WorkerNotification::StepEnd marks) {
        if (logLine != nullptr)
            LogLoadLine(logLine);
        BeginLoadStep(job, title);
        work();
        EndLoadStep(job, marks);
    };
    KivFolder* global = m_globalRoot;
    AGlobalNameScope* root = nullptr;

    phase(
        "Scanning...", "Scanning",
        [&] {
            if (KivlangApp* app = KivlangApp::GetApp())
                m_parser->DoScann(app->BuildLoaderDefinitions(loadArguments, this));
            else
                m_parser->DoScann(loadArguments);
        },
        WorkerNotification::ScanningEnd);
    m_loadState = Scanned;
    SetPythonHomes();

    phase(
        "Passing...", "Parsing", [&] { root = m_parser->DoParse(); }, kNoMarks);
    // The text is parsed: from here on tokens are read only through the scopes, expression nodes
    // and records that hold them, so the others are freed before the model tree takes their
    // room; the load has not ended, so no reader outside it sees the kept ones move.
    m_parser->KeepOnlyHeldTokens();
    phase(
        "Constructing model tree...", "Constructing model tree",
        [&] {
            if (root != nullptr)
                root->Construct();
        },
        kNoMarks);
    m_loadState = TreeConstructed;
    CreatePluginAdaptors();
    phase(
        nullptr, "Validating model tree",
        [&] {
            if (root != nullptr && root->GetRecord() != nullptr)
                root->GetRecord()->CheckScopes();
        },
        kNoMarks);
    phase(
        "Linking identifiers...", "Linking identifiers",
        [&] {
            try {
                OnRoots<KivFolder>(global, this, [](KivFolder& f) { f.DoLoad_LinkIds(0); });
            } catch (...) {
                // The references of a wrong class linked so far are told before what ended the load.
                ReportWrongClassReferences({global, this}, nullptr);
                throw;
            }
        },
        kNoMarks);
    phase(
        nullptr, "Validating references", [&] { DoLoad_CircularReferenceCheck(); }, kNoMarks);
    phase(
        nullptr, "Looking up dependencies",
        [&] {
            OnRoots<KivFolder>(global, this, [](KivFolder& f) {
                f.CollectDependencies();
                f.CheckCircularDependency();
            });
        },
        kNoMarks);
    OnRoots<KivFolder>(global, this, [](KivFolder& f) { f.ReportDeprecatedRecursive(); });
    ResetForMoment(EvalMoment::Const);
    OnRoots<KivFolder>(global, this, [](KivFolder& f) { f.CheckInitDemand(); });
    phase(
        nullptr, "Updating",
        [&] { OnRoots<KivFolder>(this, global, [](KivFolder& f) { f.UpdateValidEvaluationMoment(); }); },
        kNoMarks);
    phase(
        "Evaluating constants...", "Evaluating constants",
        [&] { DoLoad_EvaluateExpressions(EvalMoment::Const); }, kNoMarks);
    phase(
        "Configuring model...", "Configuring model (1/3)",
        [&] {
            if (auto* systemGlobal = dynamic_cast<KivSystemFolder*>(global))
                systemGlobal->ConfigureSystemFolder();
            ConfigureSystemFolder();
            KivConfigFolder::ConfigureModel(*this);
        },
        kNoMarks);
    phase(
        nullptr, "Configuring model (2/3)", [] { KivConfigFolder::SetupDependencyArray(); }, kNoMarks);
    phase(
        nullptr, "Configuring model (3/3)", [&] { DoLoad_EvaluateExpressions(EvalMoment::ConfigVar); },
        kNoMarks);

    LogLoadLine("Evaluating model...");
    for (int m = static_cast<int>(EvalMoment::DesignVar); m <= static_cast<int>(EvalMoment::RuntimeVar);
         ++m) {
        const std::string title = "Evaluating variables (" + std::to_string(m - 3) + "/10)";
        phase(
            nullptr, title.c_str(), [&] { DoLoad_EvaluateExpressions(static_cast<EvalMoment>(m)); },
            kNoMarks);
    }

    ReleaseMomentWalks();

    BeginLoadStep(job, "Configuring output");
    // The studies build their output trees in the post-processing; the design studies record only
    // the values classified as design-related.
    KivFloat::ClassifyDesignUseBelow(this);
    DoLoadPostProcess();
    CreatePluginAdaptors();
    EndLoadStep(job, WorkerNotification::OutputEnd);
    m_loadState = Loaded;
    // Counted over every main folder of the process, so that a folder made after another one
    // never repeats a number that the other's objects were keyed on.
    static std::atomic<std::uint64_t> completedLoads{0};
    m_loadSerial.store(completedLoads.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    ResetReevaluation();

    AskForValuesFile(job);
}

bool KivMainFolder::IsTreeReadByOtherThreadsAt(const KivObject* object) {
    const KivObject* top = object;
    while (top != nullptr && top->GetOwner() != nullptr)
        top = top->GetOwner();
    const auto* main = dynamic_cast<const KivMainFolder*>(top);
    return main != nullptr && main->m_treeReadByOtherThreads;
}

void KivMainFolder::AskForValuesFile(AWorkerControl* job) {
    // Only a user who is there can answer; an unattended run never waits for one. Such a run
    // loads values with the class operation "Load Values".
    if (!IKivano::I2KivanoApp::AskingIsAllowed())
        return;
    const std::optional<std::string> file = GetValuesFileName();
    if (!file || file->empty())
        return;
    BeginLoadStep(job, "");
    const std::string question =
        "Project information in the model associates a file of modified values from a "
        "previous session\nFile: " +
        *file + "\n\nDo you want to load these values ?\n";
    constexpr int kYesNo = 4;
    constexpr int kYes = 6;
    if (IKivano::I2KivanoApp::Instance()->ShowMessageBox(question.c_str(), kYesNo) == kYes) {
        LoadValuesFile("");
        ReevaluateValues();
    }
    EndLoadStep(job, WorkerNotification::ValuesFileEnd);
}

void KivMainFolder::DoLoad_EvaluateExpressions(EvalMoment moment) {
    if (!m_modelWalk)
        m_modelWalk = std::make_unique<MomentEvaluationWalk>();
    if (!m_globalWalk)
        m_globalWalk = std::make_unique<MomentEvaluationWalk>();
    // The configuration that follows the constants makes members, which changes the shape of
    // the trees: what a walk would remember of them at the constants would not be used.
    const auto walk = [moment](MomentEvaluationWalk& walker, KivObject* root) {
        if (moment == EvalMoment::Const)
            walker.RunOnce(root, moment);
        else
            walker.Run(root, moment);
    };
    ResetForMoment(moment);
    RunMomentHooks(moment);
    walk(*m_modelWalk, this);
    RunMemberUpdates(moment);
    if (m_globalRoot != nullptr) {
        m_globalRoot->RunMomentHooks(moment);
        walk(*m_globalWalk, m_globalRoot);
        m_globalRoot->RunMemberUpdates(moment);
    }
}

void KivMainFolder::ReleaseMomentWalks() {
    m_modelWalk.reset();
    m_globalWalk.reset();
}

void KivMainFolder::DoLoad_CircularReferenceCheck() {
    KivReferenceNode* node = BuildReferenceGraph();
    const auto freeNodes = [node] { FreeReferenceGraph(node); };
    const KivRefObject* wrongClassCircle = nullptr;
    try {
        if (node != nullptr)
            wrongClassCircle = MarkReferenceNode(*node);
    } catch (...) {
        freeNodes();
        ReportWrongClassReferences({m_globalRoot, this}, nullptr);
        throw;
    }
    freeNodes();
    ReportWrongClassReferences({m_globalRoot, this}, wrongClassCircle);
    // The circle stays, so the load cannot go on; its only error is the wrong class.
    if (wrongClassCircle != nullptr)
        wrongClassCircle->ReportWrongClass(true);
}

bool KivMainFolder::OpenMainFile(const std::string& fileName, bool report) {
    auto parser = std::make_unique<AKivlangParser>();
    std::swap(parser, m_parser);
    parser.reset();
    if (m_parser->LoadFile(fileName.c_str()) == 1)
        return true;
    m_parser.reset();
    if (report)
        AErrorScanner_FileWasNotFound(fileName.c_str(), nullptr, std::nullopt).Report(__FILE__, __LINE__);
    return false;
}

void KivMainFolder::BeginLoadStep(AWorkerControl* job, const char* title) {
    LogTargets::System.Debug.Log(std::string("Load step : ") + title + "\n");
    if (job != nullptr)
        job->SetStepText(title);
    if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
        engine->NotifyJobState(WorkerProtocol::EventStepStart, kNoMarks, job);
}

void KivMainFolder::EndLoadStep(AWorkerControl* job, WorkerNotification::StepEnd marks) {
    if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
        engine->NotifyJobState(WorkerProtocol::EventStepEnd, marks, job);
}

void KivMainFolder::SetPythonHomes() {
    KivlangApp* app = KivlangApp::GetApp();
    if (app == nullptr)
        return;
    const auto defined = [this](const char* name) { return FindLoadDefinition(m_parser.get(), name); };
    app->SetPythonHomes(
        FindPythonHome(defined(kPythonHomeDefinition), app->GetInstallFolder(), kPythonHomeDefinition),
        FindPythonHome(defined(kPluginPythonHomeDefinition), app->GetInstallFolder(),
                       kPluginPythonHomeDefinition));
}

// --- Closing -----------------------------------------------------------------------------------

void KivMainFolder::CloseModel(AWorkerControl*, int) {
    {
        std::unique_lock<std::mutex> guard(m_loadingLock);
        if (m_loading && m_loadingThread != std::this_thread::get_id()) {
            // A load runs on another thread: nothing changes before it has ended.
            m_loadingEnded.wait(guard, [this] { return !m_loading; });
        } else if (m_loading && m_phasesRunning) {
            guard.unlock();
            KivErrorInObject_IncompleteCodedError(
                this, "The model cannot be closed while it is being loaded.", AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
            return;
        }
    }
    if (!IsEmpty()) {
        LogTargets::System.Info.Log("\nClosing model...");
        if (m_loadState == Loaded) {
            LogTargets::System.Info.Log("\nSaving modified values...");
            SaveModifiedValues(this, "", ModifiedValuesSave::OnlyWhenSet);
        }
        LogTargets::System.Info.Log("\nDeleting loaded model...");
    }
    EmptyGlobalPathFolder();
    if (m_parser) {
        m_loadState = NoModel;
        m_parser->ClearIncludeTree();
    }
    const bool hadMembers = !IsEmpty();
    DeleteModelTree();
    if (hadMembers)
        LogTargets::System.Info.Log("\n...Model deleted.\n");
    DetachScope(0);
    // A model that names global objects ("&System.StandardViews...", "z") leaves them the
    // records of its parse, which the next load frees before it links: forget them here.
    KivFolder* global = m_globalRoot != nullptr ? m_globalRoot : KivTreeRoots::GetGlobalRoot();
    if (global != nullptr)
        for (KivObjectWalk walk(global); !walk.IsDone(); walk.Advance()) {
            KivObject* object = walk.Current();
            if (object->GetDeclarationScope() != nullptr)
                object->DetachScope(0);
            if (object->GetConstructionScope() != nullptr)
                object->DetachScope(1);
        }
}

void KivMainFolder::DeleteModelTree() {
    EmptyGlobalPathFolder();
    KivConfigFolder::ClearRegistry();
    ResetReevaluation();
    m_foundObjects.clear();
    // The members go first to last, as a folder's destructor deletes its own. A member leaves the
    // list in its destructor: the list is turned round first, so that each leaves from the end
    // instead of moving all the members after it up (quadratic in a large model's top level).
    const std::size_t count = GetMemberCount();
    for (std::size_t i = 0; i < count / 2; ++i)
        std::swap(GetMemberAt(i), GetMemberAt(count - 1 - i));
    while (!IsEmpty())
        delete GetMember(GetMemberCount() - 1);
    ClearHandlerClaims();
}

void KivMainFolder::EmptyGlobalPathFolder() {
    KivFolder* global = m_globalRoot != nullptr ? m_globalRoot : KivTreeRoots::GetGlobalRoot();
    if (global == nullptr)
        return;
    static const ACollectedStr& pathName = ACollectedStr::Collect("Path");
    if (auto* path = KivFolder::DynamicCast(global->FindMemberByName(pathName)))
        path->ClearMembers();
}

// --- Questions about the model -----------------------------------------------------------------

KivSystemFolder* KivMainFolder::GetActiveProject() {
    if (m_loadState != Loaded)
        return nullptr;
    SubfolderPicker& subfolders = GetSystemSubfolders();
    for (int i = 0; i < subfolders.GetSize(); ++i)
        if (KivSystemFolder* folder = subfolders.GetAt(i); folder->IsActive())
            return folder;
    return nullptr;
}

std::optional<std::string> KivMainFolder::GetValuesFileName() const {
    KivSystemFolder* project = const_cast<KivMainFolder*>(this)->GetActiveProject();
    return project != nullptr ? project->GetValuesFileName() : std::nullopt;
}

std::string KivMainFolder::GetMainFileName() const {
    return IsEmpty() ? std::string() : m_mainFilePath;
}

std::shared_ptr<AIncludeTree2Gen> KivMainFolder::GetIncludeTree() const {
    return m_parser ? m_parser->GetIncludeTree() : nullptr;
}

void KivMainFolder::ResetForMoment(EvalMoment moment) {
    PassAndResetForMoment(*this, moment);
}

void KivMainFolder::ConfigureSystemFolder() {
    m_modelFiles.clear();
    m_modelFiles.push_back(m_mainFilePath);
    AddIncludedFileNames();
    KivSystemFolder::ConfigureSystemFolder();
}

void KivMainFolder::AddIncludedFileNames() {
    const std::shared_ptr<AIncludeTree2Gen> tree = GetIncludeTree();
    if (!tree)
        return;
    for (const ACollectedStr& name : tree->GetFileNames()) {
        const std::string file(name.GetView());
        if (std::find(m_modelFiles.begin(), m_modelFiles.end(), file) == m_modelFiles.end())
            m_modelFiles.push_back(file);
    }
}

// --- Lookups -----------------------------------------------------------------------------------

KivObject* KivMainFolder::FindGlobalByIndexedName(const ACollectedStr& name) {
    if (name.GetBindingKind() != kGlobalObjectBinding || name.GetBindingIndex() < 0)
        return nullptr;
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    if (global == nullptr)
        return nullptr;
    return global->GetMember(static_cast<std::size_t>(name.GetBindingIndex()));
}

KivObject* KivMainFolder::FindObjectByPath(KivFolder* mainFolder, std::deque<std::string>& components,
                                           bool variant) {
    std::deque<std::string> path;
    path.swap(components);
    if (mainFolder == nullptr || path.empty() || path.front() != mainFolder->GetName().GetView())
        return nullptr;
    if (path.size() == 1)
        return mainFolder;
    const std::vector<std::string_view> segments(path.begin() + 1, path.end());
    return mainFolder->FindMemberAlongTexts(segments);
}

KivFolder* CreateFolderMember(const KivFolderMemberRecord& record) {
    const MemberSpec spec(record.demand, record.moment,
                          record.accessGiven ? record.access : AccessLevel::Normal);
    auto* folder = new KivFolder(record.owner, ACollectedStr::Collect(record.name), spec);
    folder->SetRuntimeClass(KivFolder::GetRuntimeClass());
    return folder;
}
