/*
 * Builds the project section of a model and carries out what it offers: listing the model's files,
 * naming a start view, running an operation as a task and loading another model. During
 * configuration a project finds out whether its "MainFile" is the file that was loaded and keeps
 * the answer in m_active. KivProjectFiles reads that flag to decide whether to fill its source and
 * data lists, and CollectSendToFiles later turns those lists into entries for files on disk. Tasks
 * work through the one I2KivanoApp instance, where an operation has to be selected, taken over by
 * the worker and allowed to run, in that order.
 */
#include "KivStd/projects/KivProject.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/values/KivDescription.h"
#include "KivStd/values/LanguageCast.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/SendToFile.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;

// With a null target no class is named to the pointer, so AllowClass is called only when there is
// a restriction to make.
KivObjectPtrVar* PointerMember(KivFolder* owner, const char* name, InitDemand demand,
                               const KivRuntimeClass* target) {
    auto* pointer = CreateMember<KivObjectPtrVar>(owner, name, demand, EvalMoment::Const);
    if (target != nullptr)
        pointer->AllowClass(target);
    return pointer;
}

// Only the first target counts. An unset pointer has no element 0, so the count is tested before
// it is read.
template <typename T> T* TargetAs(const KivObjectPtrVar& pointer) {
    return pointer.Data().GetCount() > 0 ? LanguageCast<T>(pointer.GetObjectAt(0)) : nullptr;
}

// The description of the model when it gives one, else the folder's fixed text: a line, and in
// the HTML mode a line break after it.
void WriteDescriptionOrText(KivProjectDescriptionObject& object, std::ostream& out, int mode, int flags,
                            const char* text) {
    if (object.GetDescription()->IsDefinedInModel()) {
        object.GetDescription()->WriteTable(out, mode, flags);
        return;
    }
    out << text << "\n";
    if (mode == 3)
        out << "<br />\n";
}

// Works on the text alone, so it also serves for files that do not exist: "/m/a/../b" becomes
// "/m/b". Relative names are taken from the current directory, symbolic links are not resolved,
// and if no absolute path can be made the given one is normalised instead.
fs::path Normalised(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    return (error ? fs::path(path) : absolute).lexically_normal();
}

// Whether two names name one file: the same file when both exist, else the same normalised path.
// Letter case counts.
bool IsSameFile(const std::string& a, const std::string& b) {
    // Without this test two empty names would end up as equal paths, and a project with no
    // "MainFile" would match a model that has no file name.
    if (a.empty() || b.empty())
        return false;
    std::error_code error;
    // equivalent compares the files themselves, so a symbolic link and its target count as one
    // file. The textual comparison below is used only when it reports an error, for example when
    // neither file exists.
    const bool same = fs::equivalent(fs::path(a), fs::path(b), error);
    if (!error)
        return same;
    return Normalised(a) == Normalised(b);
}

// Gives null when the object's root is not a main folder; callers test for that before they ask
// for file names.
KivMainFolder* MainFolderOf(const KivObject& object) {
    return dynamic_cast<KivMainFolder*>(object.GetRoot());
}

// Every file value of the folder's subtree evaluated before ConfigVar, in member order, depth
// first (a value before its folder's later members); references are not followed.
void CollectEarlyFileValues(KivFolder& folder, std::vector<KivFile*>& files) {
    for (KivObject* member : folder.GetMembers()) {
        // A reference leads to an object that has its own place in the tree, so following it could
        // list the same file twice.
        if (member == nullptr || member->IsReference() || member->IsReferenceFlagSet())
            continue;
        if (auto* file = dynamic_cast<KivFile*>(member)) {
            const EvalMoment moment = file->GetMemberSpec().GetEvalMoment();
            // The range includes SysConst and excludes ConfigVar. The project's own "SourceFiles"
            // and "DataFiles" are ConfigVar values, so the lists being filled never feed
            // themselves.
            if (moment >= EvalMoment::SysConst && moment < EvalMoment::ConfigVar)
                files.push_back(file);
            continue;
        }
        if (auto* subfolder = dynamic_cast<KivFolder*>(member))
            CollectEarlyFileValues(*subfolder, files);
    }
}

// The regular, visible files that a name or wildcard pattern matches, in glob's order.
std::vector<std::string> MatchingFiles(const std::string& pattern) {
    std::vector<std::string> matches;
    glob_t found{};
    // GLOB_NOESCAPE makes a backslash an ordinary character of the name. Any result other than 0,
    // including no match at all, leaves the list empty.
    if (glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string path = found.gl_pathv[i];
            // Only the name without its folder is kept; CollectSendToFiles puts the pattern's
            // folder in front again.
            const std::string name = fs::path(path).filename().string();
            if (name.empty() || name == "." || name == ".." || name.front() == '.')
                continue;
            struct stat info {};
            // stat follows symbolic links, so a link to a file is kept, while a broken link or a
            // link to a directory is dropped.
            if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
                continue;
            matches.push_back(name);
        }
    }
    // Called after a failed glob too, which is why the structure is zeroed at its declaration.
    globfree(&found);
    // GLOB_NOSORT leaves the order unspecified; sorting here makes the result repeatable. The
    // comparison goes by character code, so "Z" comes before "a".
    std::sort(matches.begin(), matches.end());
    return matches;
}

} // namespace

// --- KivProjectFiles ----------------------------------------------------------------------------

KivProjectFiles::KivProjectFiles(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)),
      m_mainFile(CreateMember<KivFileVar>(this, "MainFile", InitDemand::Optional, EvalMoment::Const)),
      m_sourceFiles(CreateMember<KivFile>(this, "SourceFiles", InitDemand::Denied, EvalMoment::ConfigVar)),
      m_dataFiles(CreateMember<KivFile>(this, "DataFiles", InitDemand::Denied, EvalMoment::ConfigVar)),
      m_setValueFile(
          CreateMember<KivFileVar>(this, "SetValueFile", InitDemand::Optional, EvalMoment::Const)) {
    // ConfigureSystemFolder casts the owner to KivProject and relies on this folder standing
    // directly inside one.
    GetAcceptedOwners().Add(KivProject::GetRuntimeClass(), true);
}

void KivProjectFiles::WriteDescription(std::ostream& out, int mode, int flags) {
    WriteDescriptionOrText(*this, out, mode, flags,
                           "To view the Files used by this project, please expand this node of the tree.");
}

void KivProjectFiles::ConfigureSystemFolder() {
    KivProjectDescriptionObject::ConfigureSystemFolder();
    m_project = KivProject::DynamicCast(GetOwner());
    // m_active has to be decided by now, since the lists are filled for an active project only. In
    // any other project they are left as they were created.
    if (m_project == nullptr || !m_project->IsActive())
        return;
    KivMainFolder* main = MainFolderOf(*this);
    if (main == nullptr)
        return;
    // The base folder is made absolute and normalised in the same way as each source file, because
    // the relative paths are worked out from the text of both.
    FillSourceFiles(Normalised(main->GetMainFileName()).parent_path().string());
    FillDataFiles();
}

// The root must be a KivMainFolder; the caller has checked it, and it is used here without another
// test.
void KivProjectFiles::FillSourceFiles(const std::string& baseFolder) {
    const KivMainFolder* main = MainFolderOf(*this);
    const std::vector<std::string>& files = main->GetModelFiles();
    AFileData& data = m_sourceFiles->Data();
    data.SetVectorSize(static_cast<int>(files.size()));
    const ACollectedStr& base = ACollectedStr::Collect(baseFolder);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int e = static_cast<int>(i);
        const fs::path file = Normalised(files[i]);
        // From base "/m/walk" the file "/m/walk/body/leg" becomes "body/leg", and "/m/lib/arm"
        // becomes "../lib/arm". An empty result means that no relative path can be formed, and the
        // file then keeps its normalised path.
        fs::path relative = file.lexically_relative(fs::path(baseFolder));
        if (relative.empty())
            relative = file;
        data.SetBaseFolder(base, e);
        data.SetFileName(ACollectedStr::Collect(relative.string()), e);
    }
}

void KivProjectFiles::FillDataFiles() {
    std::vector<KivFile*> values;
    if (KivMainFolder* main = MainFolderOf(*this))
        CollectEarlyFileValues(*main, values);
    // The elements are counted first so that the vector gets its size once, before it is written
    // by index. Values with 2, 0 and 3 elements give a size of 5.
    int count = 0;
    for (KivFile* value : values)
        count += value->Data().GetCount();
    AFileData& data = m_dataFiles->Data();
    data.SetVectorSize(count);
    // The index runs on across all values, so in that example the third value's elements land at
    // 2, 3 and 4.
    int e = 0;
    for (KivFile* value : values) {
        const AFileData& source = value->Data();
        for (int i = 0; i < source.GetCount(); ++i, ++e) {
            TFileData element = source.FileElements()[i];
            element.handle.reset(); // the copy opens no stream of the value's
            element.stream.reset();
            data.FileElements()[e] = std::move(element);
        }
    }
}

// --- KivProjectAutos and the folders --------------------------------------------------------------

KivProjectAutos::KivProjectAutos(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)),
      m_startView(PointerMember(this, "StartView", InitDemand::Optional,
                                KivProjectModelViewDefinition::GetRuntimeClass())) {
    GetAcceptedOwners().Add(KivProject::GetRuntimeClass(), true);
}

void KivProjectAutos::WriteDescription(std::ostream& out, int mode, int flags) {
    WriteDescriptionOrText(*this, out, mode, flags,
                           "To view the Auto values for this project, please expand this node of the tree.");
}

KivProjectModelViewDefinition* KivProjectAutos::GetStartView() const {
    return TargetAs<KivProjectModelViewDefinition>(*m_startView);
}

KivProjectTaskFolder::KivProjectTaskFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)),
      m_tasks(KivPick<KivProjectTaskBase>::Create(this)) {
    GetAcceptedOwners().Add(KivProject::GetRuntimeClass(), true);
    // Accepting its own class as owner lets task folders be nested; the view and output folders
    // below do the same.
    GetAcceptedOwners().Add(KivProjectTaskFolder::GetRuntimeClass(), true);
    GetExpectedMembers().Expect(KivProjectTaskBase::GetRuntimeClass(), 0, 0, 0);
}

void KivProjectTaskFolder::WriteDescription(std::ostream& out, int mode, int flags) {
    WriteDescriptionOrText(
        *this, out, mode, flags,
        "To perform a Project Task, please select it in this folder and press the Execute Task button.");
}

KivProjectModelViewFolder::KivProjectModelViewFolder(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)),
      m_views(KivPick<KivProjectModelViewDefinition>::Create(this)) {
    GetAcceptedOwners().Add(KivProject::GetRuntimeClass(), true);
    GetAcceptedOwners().Add(KivProjectModelViewFolder::GetRuntimeClass(), true);
    GetExpectedMembers().Expect(KivProjectModelViewDefinition::GetRuntimeClass(), 0, 0, 0);
}

void KivProjectModelViewFolder::WriteDescription(std::ostream& out, int mode, int flags) {
    WriteDescriptionOrText(*this, out, mode, flags,
                           "To set a ModelView Definition, please select it in this folder and press the Set "
                           "Model View button.");
}

KivProjectOutputFolder::KivProjectOutputFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)),
      m_outputs(KivPick<KivProjectOutputObject>::Create(this)) {
    GetAcceptedOwners().Add(KivProject::GetRuntimeClass(), true);
    GetAcceptedOwners().Add(KivProjectOutputFolder::GetRuntimeClass(), true);
    GetExpectedMembers().Expect(KivProjectOutputObject::GetRuntimeClass(), 0, 0, 0);
}

void KivProjectOutputFolder::WriteDescription(std::ostream& out, int mode, int flags) {
    WriteDescriptionOrText(*this, out, mode, flags,
                           "To use an KivProject Output, please select it in this folder and follow the "
                           "Output-specific instructions in the description pane.");
}

// --- KivProject -----------------------------------------------------------------------------------

namespace {

// The projects alive in the process.
std::atomic<int> gProjects{0};

} // namespace

// Relaxed order is enough because the counter stands for nothing but itself; no other data is made
// visible to a thread through it.
bool KivProject::AnyExists() {
    return gProjects.load(std::memory_order_relaxed) > 0;
}

KivProject::~KivProject() {
    // Matches the increment at the end of the constructor.
    gProjects.fetch_sub(1, std::memory_order_relaxed);
}

KivProject* KivProject::DynamicCast(KivObject* object) {
    return LanguageCast<KivProject>(object);
}

KivProject::KivProject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)),
      m_tasks(CreateMember<KivProjectTaskFolder>(this, "Tasks", InitDemand::Obligatory, EvalMoment::Const)),
      m_views(
          CreateMember<KivProjectModelViewFolder>(this, "Views", InitDemand::Obligatory, EvalMoment::Const)),
      m_files(CreateMember<KivProjectFiles>(this, "Files", InitDemand::Obligatory, EvalMoment::Const)),
      m_autos(CreateMember<KivProjectAutos>(this, "Autos", InitDemand::Optional, EvalMoment::Const)),
      m_output(
          CreateMember<KivProjectOutputFolder>(this, "Output", InitDemand::Obligatory, EvalMoment::Const)) {
    // Counted last, after all members exist. If creating a member throws, the destructor does not
    // run and the counter has not been touched, so the two stay in balance.
    gProjects.fetch_add(1, std::memory_order_relaxed);
}

// The optional holds a value in every case, so a caller has to look at the string itself to see
// whether a name was given.
std::optional<std::string> KivProject::GetValuesFileName() const {
    return std::string(m_files->GetSetValueFile().GetFileName().GetView());
}

// Appends to the caller's list without clearing it, in the order main file, sources, data files.
// Each entry carries the complete file name, the shorter name stored in the element and the kind
// of file. Elements with an empty name are left out.
bool KivProject::CollectSendToFiles(std::vector<SendToFile>& files) {
    // A project that is not active does not offer its "MainFile", which names some other model
    // than the loaded one.
    if (m_active) {
        AFileData& main = m_files->GetMainFile().Data();
        for (int i = 0; i < main.GetCount(); ++i)
            if (!main.FileElements()[i].name.IsEmpty())
                files.push_back({std::string(main.GetFileName(i).GetView()),
                                 std::string(main.FileElements()[i].name.GetView()),
                                 SendToFile::MainFile,
                                 {}});
    }
    AFileData& sources = m_files->GetSourceFiles().Data();
    for (int i = 0; i < sources.GetCount(); ++i)
        if (!sources.FileElements()[i].name.IsEmpty())
            files.push_back({std::string(sources.GetFileName(i).GetView()),
                             std::string(sources.FileElements()[i].name.GetView()),
                             SendToFile::ModelFile,
                             {}});
    AFileData& data = m_files->GetDataFiles().Data();
    for (int i = 0; i < data.GetCount(); ++i) {
        if (data.FileElements()[i].name.IsEmpty())
            continue;
        // A data file value may hold a wildcard pattern, which is matched against the disk at the
        // time of this call. "/d/trial*.txt" with trial1.txt and trial2.txt present gives two
        // entries; a plain name gives one if the file exists, and no match adds nothing.
        const std::string pattern(data.GetFileName(i).GetView());
        const std::string folder = fs::path(pattern).parent_path().string();
        for (const std::string& name : MatchingFiles(pattern))
            files.push_back({folder + "/" + name, name, SendToFile::ValueFile, {}});
    }
    return true;
}

void KivProject::ConfigureSystemFolder() {
    // The flag is set before the base class goes on with the configuration, because
    // KivProjectFiles reads it in its own ConfigureSystemFolder and would otherwise leave its
    // lists unfilled.
    if (KivMainFolder* main = MainFolderOf(*this))
        if (IsSameFile(main->GetMainFileName(), std::string(m_files->GetMainFile().GetFileName().GetView())))
            m_active = true;
    KivProjectDescriptionObject::ConfigureSystemFolder();
}

// The same comparison that decides m_active, but for a name given by the caller and without
// changing any state.
bool KivProject::NamesMainFile(const std::string& mainFile) const {
    return IsSameFile(mainFile, std::string(m_files->GetMainFile().GetFileName().GetView()));
}

KivProjectModelViewDefinition* KivProject::GetStartView() const {
    return m_autos->GetStartView();
}

// --- Tasks ----------------------------------------------------------------------------------------

KivProjectTaskBase::KivProjectTaskBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)) {
    GetAcceptedOwners().Add(KivProjectTaskFolder::GetRuntimeClass(), true);
}

KivProjectTaskOperation::KivProjectTaskOperation(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectTaskBase(owner, name, std::move(spec)),
      m_operation(PointerMember(this, "Operation", InitDemand::Optional, KivOperation::GetRuntimeClass())),
      m_taskView(PointerMember(this, "TaskView", InitDemand::Optional,
                               KivProjectModelViewDefinition::GetRuntimeClass())) {}

// Null when no operation is set, which Execute takes as a task with nothing to run.
KivOperation* KivProjectTaskOperation::GetOperation() const {
    return TargetAs<KivOperation>(*m_operation);
}

KivProjectModelViewDefinition* KivProjectTaskOperation::GetTaskView() const {
    return TargetAs<KivProjectModelViewDefinition>(*m_taskView);
}

// Supplies the wait for the general Execute below: first until the engine reports the operation as
// selected, then until the worker is at rest. The second wait has a bound of its own, so with 2000
// ms the call can take about 4000 ms.
bool KivProjectTaskOperation::Execute(int selectionWaitMs) {
    return Execute([selectionWaitMs](KivOperation* operation) {
        IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
        if (engine == nullptr || !engine->WaitUntilOperationSelected(operation, selectionWaitMs))
            return false;
        // The head job is the operation's before the worker has finished taking the selection
        // (it still reports the new job), and until then the run is refused: wait, within the
        // same bound, until the worker is idle again.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionWaitMs);
        // All three conditions must hold in the same pass. The selection is asked for again
        // because another one may have replaced it since the first wait ended.
        while (!engine->IsIdle() || !engine->NoGUIRequestPending() ||
               !engine->IsOperationSelected(operation)) {
            // The time is looked at only after the conditions have failed, so an engine that is
            // already at rest passes even with a bound of 0.
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
}

// Selects, waits, asks for permission and runs, in this order; any step that fails ends the task
// with false and nothing is run. The wait is passed in so that a caller can choose how to wait for
// the worker.
bool KivProjectTaskOperation::Execute(const SelectionWait& waitForSelection) {
    KivOperation* operation = GetOperation();
    // A task without an operation counts as done, and the engine is not needed for it.
    if (operation == nullptr)
        return true;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // ChooseOperation returns 0 when it accepts the selection; there is nothing to wait for after
    // any other result.
    if (engine == nullptr || engine->ChooseOperation(operation) != 0)
        return false;
    // Running before the worker has taken the selection would run the operation selected before.
    if (!waitForSelection || !waitForSelection(operation))
        return false;
    // Asked after the wait, since the answer depends on the state the worker has reached by then.
    if (!engine->CanRun())
        return false;
    engine->RunOperation();
    // True tells that the run was handed to the engine, not how the operation ended.
    return true;
}

KivProjectTaskLoadModel::KivProjectTaskLoadModel(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectTaskBase(owner, name, std::move(spec)),
      m_mainFile(CreateMember<KivFileVar>(this, "MainFile", InitDemand::Optional, EvalMoment::Const)),
      m_arguments(CreateMember<KivStringVar>(this, "Arguments", InitDemand::Optional, EvalMoment::Const)),
      m_showMainFile(
          CreateMember<KivSwitchVar>(this, "ShowMainFile", InitDemand::Optional, EvalMoment::Const)) {
    m_showMainFile->SetOn(true);
}

// MayLoad is asked first, so a refused load leaves the current model alone. LoadModelFile reports
// success as 0, which becomes true here.
bool KivProjectTaskLoadModel::Execute() {
    const std::string path(m_mainFile->GetFileName().GetView());
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr || !engine->MayLoad())
        return false;
    return engine->LoadModelFile(path.c_str(), "") == 0;
}

// --- Outputs --------------------------------------------------------------------------------------

KivProjectOutputObject::KivProjectOutputObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectDescriptionObject(owner, name, std::move(spec)) {
    GetAcceptedOwners().Add(KivProjectOutputFolder::GetRuntimeClass(), true);
}

// "Chart" is the one pointer among these classes that is obligatory; "StartView", "Operation" and
// "TaskView" may be left unset, and their getters then return null.
KivProjectChart::KivProjectChart(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivProjectOutputObject(owner, name, std::move(spec)),
      m_chart(PointerMember(this, "Chart", InitDemand::Obligatory, KivChart::GetRuntimeClass())) {}
