#pragma once
// Projects: how a user works with a model. A KivProject holds a folder of tasks (load a model,
// run an operation), a folder of model-view definitions, a folder of project outputs (charts),
// the project's file information ("Files") and the automatic start view ("Autos"). The classes
// hold data and answer a few questions; the project views of the user interface list and execute
// them, and the model root asks them which project is active, which modified-values file it
// names and which files go with "Send to".
//
// A project is active when "Files.MainFile" names the loaded model's main file: the same file
// (std::filesystem::equivalent), or, when either file does not exist, the same normalised
// absolute path. Names are case-sensitive here, so a name differing only in letter case is
// another file. Only the active project fills "Files.SourceFiles" (the model's source files,
// relative to the main file's folder) and "Files.DataFiles" (the elements of every file value of
// the model evaluated before ConfigVar, in tree order).
//
//   KivProject P = {
//     Files = { MainFile = "main.kiv"; SetValueFile = "values.kivset"; };
//     Tasks = { KivProjectTaskOperation Run = { Operation = &Main.Study.Kinematics; }; };
//   };

#include "KivStd/values/KivProjectObject.h"
#include "Kivlang/KivPick.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class KivFile;
class KivFileVar;
class KivObjectPtrVar;
class KivOperation;
class KivProject;
class KivProjectModelViewDefinition;
class KivProjectOutputObject;
class KivProjectTaskBase;
class KivStringVar;
class KivSwitchVar;

// The project's file information.
class KivProjectFiles : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectFiles)
    KivProjectFiles(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Without a Description of the model: "To view the Files used by this project, please
    // expand this node of the tree."
    void WriteDescription(std::ostream& out, int mode, int flags) override;
    // Remembers the owning project; for an active one fills SourceFiles and DataFiles.
    void ConfigureSystemFolder() override;

    KivFileVar& GetMainFile() const { return *m_mainFile; }
    KivFile& GetSourceFiles() const { return *m_sourceFiles; }
    KivFile& GetDataFiles() const { return *m_dataFiles; }
    KivFileVar& GetSetValueFile() const { return *m_setValueFile; }
    KivProject* GetProject() const { return m_project; }

private:
    void FillSourceFiles(const std::string& baseFolder);
    void FillDataFiles();

    KivFileVar* m_mainFile;
    KivFile* m_sourceFiles;
    KivFile* m_dataFiles;
    KivFileVar* m_setValueFile;
    KivProject* m_project = nullptr;
};

// What happens automatically: the view applied when the model is loaded.
class KivProjectAutos : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectAutos)
    KivProjectAutos(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void WriteDescription(std::ostream& out, int mode, int flags) override;
    // The target of StartView when it is a project model-view definition; else none.
    KivProjectModelViewDefinition* GetStartView() const;

private:
    KivObjectPtrVar* m_startView;
};

class KivProjectTaskFolder : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectTaskFolder)
    KivProjectTaskFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void WriteDescription(std::ostream& out, int mode, int flags) override;
    // The tasks among the direct members, references followed.
    KivPick<KivProjectTaskBase>& GetTasks() const { return *m_tasks; }

private:
    KivPick<KivProjectTaskBase>* m_tasks;
};

class KivProjectModelViewFolder : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectModelViewFolder)
    KivProjectModelViewFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void WriteDescription(std::ostream& out, int mode, int flags) override;
    KivPick<KivProjectModelViewDefinition>& GetViews() const { return *m_views; }

private:
    KivPick<KivProjectModelViewDefinition>* m_views;
};

class KivProjectOutputFolder : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectOutputFolder)
    KivProjectOutputFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void WriteDescription(std::ostream& out, int mode, int flags) override;
    KivPick<KivProjectOutputObject>& GetOutputs() const { return *m_outputs; }

private:
    KivPick<KivProjectOutputObject>* m_outputs;
};

class KivProject : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProject)
    static KivProject* DynamicCast(KivObject* object);
    KivProject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivProject() override;
    // Whether any project exists in the process: without one no search of a model finds one.
    static bool AnyExists();

    bool IsActive() const override { return m_active; }
    // The full path of Files.SetValueFile.
    std::optional<std::string> GetValuesFileName() const override;
    // For the active project: the main file (kind main file), the source files (model files)
    // and the existing files that the data files' names or patterns match (value files),
    // leaving out directories and hidden (dot) files. True.
    bool CollectSendToFiles(std::vector<SendToFile>& files) override;
    // Decides whether the project is active (once active, it stays), then configures Files.
    void ConfigureSystemFolder() override;
    KivProjectModelViewDefinition* GetStartView() const;
    // Whether "Files.MainFile" names this file, by the rule of the active project. A project
    // inside an ordinary folder is not among the model root's system folders, so the load does
    // not mark it active; the project views ask it this way.
    bool NamesMainFile(const std::string& mainFile) const;

    KivProjectTaskFolder& GetTasks() const { return *m_tasks; }
    KivProjectModelViewFolder& GetViews() const { return *m_views; }
    KivProjectFiles& GetFiles() const { return *m_files; }
    KivProjectAutos& GetAutos() const { return *m_autos; }
    KivProjectOutputFolder& GetOutput() const { return *m_output; }

private:
    KivProjectTaskFolder* m_tasks;
    KivProjectModelViewFolder* m_views;
    KivProjectFiles* m_files;
    KivProjectAutos* m_autos;
    KivProjectOutputFolder* m_output;
    bool m_active = false;
};

// A task of a task folder; the project views execute it.
class KivProjectTaskBase : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectTaskBase)
    KivProjectTaskBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void WriteDescriptionPage(std::ostream& out, int mode, int flags) { WriteDescription(out, mode, flags); }
};

// Runs an operation through the engine.
class KivProjectTaskOperation : public KivProjectTaskBase {
    KIV_RUNTIME_CLASS(KivProjectTaskOperation)
    KivProjectTaskOperation(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // How long Execute waits for the worker to take the selection.
    static constexpr int kSelectionWaitMs = 1000;

    // Waits until the worker has taken the selection of the operation: true when it has. A
    // caller on the user-interface thread must handle events while it waits, since the worker
    // reports its change of jobs to that thread and waits for it.
    using SelectionWait = std::function<bool(KivOperation* operation)>;

    // Without an operation: true, and nothing is asked. Otherwise selects the operation, waits
    // until the worker has taken that selection and is idle again (at most `selectionWaitMs`
    // milliseconds for each, polling without handling events: for callers off the user-interface
    // thread) and runs it: false when the engine refused the selection, did not take it in time
    // or may not run now.
    bool Execute(int selectionWaitMs = kSelectionWaitMs);
    // The same with the caller's wait for the selection.
    bool Execute(const SelectionWait& waitForSelection);
    // The target of Operation when it is an operation; else none.
    KivOperation* GetOperation() const;
    // The target of TaskView when it is a project model-view definition; else none.
    KivProjectModelViewDefinition* GetTaskView() const;

private:
    KivObjectPtrVar* m_operation;
    KivObjectPtrVar* m_taskView;
};

// Loads a model through the engine.
class KivProjectTaskLoadModel : public KivProjectTaskBase {
    KIV_RUNTIME_CLASS(KivProjectTaskLoadModel)
    KivProjectTaskLoadModel(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Asks the engine to load MainFile without load arguments, when it may load now; true when
    // the load was posted.
    bool Execute();
    KivFileVar* GetMainFile() const { return m_mainFile; }
    KivStringVar* GetArguments() const { return m_arguments; }
    KivSwitchVar* GetShowMainFile() const { return m_showMainFile; }

private:
    KivFileVar* m_mainFile;
    KivStringVar* m_arguments;
    KivSwitchVar* m_showMainFile;
};

class KivProjectOutputObject : public KivProjectDescriptionObject {
    KIV_RUNTIME_CLASS(KivProjectOutputObject)
    KivProjectOutputObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// A chart among a project's outputs.
class KivProjectChart : public KivProjectOutputObject {
    KIV_RUNTIME_CLASS(KivProjectChart)
    KivProjectChart(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void WriteDescriptionPage(std::ostream& out, int mode, int flags) { WriteDescription(out, mode, flags); }
    KivObjectPtrVar* GetChart() const { return m_chart; }

private:
    KivObjectPtrVar* m_chart;
};
