#pragma once
// KivOperation: the base of every operation a model declares and the user runs, steps or
// replays: dummies, sequences, macros, program starts, replays, value assignments, and the
// analyses of the mechanical and design studies.
//
// Every Execute follows one pattern on the worker thread:
//
//   BeginExecution(record, "Title");         // a record of the worker's job stack for the run
//   record->SetStepCount(n);                 // when the number of steps is known
//   for each step:
//       BeginStep(record, nullptr);          // the step index grows; the worker is told
//       ... the step's work ...
//       EndStep(record, nullptr, true);      // the view may redraw; Break and Step land here
//   EndExecution(record, nullptr);
//
// A nested operation runs with its caller's record: its BeginExecution pushes a record above it,
// so its steps are numbered below the caller's step ("3.0", "3.1", ...). Lines go to the log
// channel "SYSTEM" at INFO while "Settings.Echo" is On and the record allows output; the
// operation the user selected opens and closes its run with a row of asterisks.
//
// The replay interface lets the replay player and the replay operation step through data that
// an earlier run recorded.

#include "Kivlang/KivConfigFolder.h"

#include <iosfwd>

class AWorkerControl;
class KivOprSetUI;

class KivOperation : public KivConfigFolder {
    KIV_RUNTIME_CLASS(KivOperation)
    KivOperation(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // An operation that is the selected one stops being it.
    ~KivOperation() override;

    // The object when its class is KivOperation or derived (a linked reference: its target);
    // null otherwise and for null.
    static KivOperation* DynamicCast(KivObject* object);

    KivOprSetUI& GetSettings() const { return *m_settings; }

    // --- The run protocol ---------------------------------------------------------------------

    // Opens a run: the worker pushes a record for this operation (unless the head record is the
    // one it made when it ran this operation as the selected one); `record` becomes the head
    // record with its step index reset. With echo: the banner (selected operation directly above
    // the outermost record), then "<id>) <text> (Operation: <name>): " or "<id>) Operation:
    // <name>: ".
    void BeginExecution(AWorkerControl*& record, const char* text);
    // Starts a step: the record's step index grows and its status text becomes `text`; with echo
    // and a text "<id>) <text>..."; the worker hears that a step begins.
    void BeginStep(AWorkerControl* record, const char* text);
    // Ends a step: with `updateScene` and "ModelSceneUpdate" On the application object brings
    // the model scene up to date (KivlangApp::OnStepEnd); with echo and a text "<id>) ...<text>"; the worker
    // hears that the step ended and serves a pending Break or single Step of the user there. Answers the
    // worker's answer.
    int EndStep(AWorkerControl* record, const char* text, bool updateScene);
    // Ends a time step of an analysis: EndStep with the scene update, which takes the camera
    // recorders' pictures when this operation holds them (PictureRun).
    int EndTimeStep(AWorkerControl* record, const char* text);
    // Closes the run: with echo the text line, the deprecation warning of a deprecated operation,
    // the summary and the closing banner of the selected operation; the worker hears the end and
    // removes the run's own record; `record` becomes the worker's head record again.
    void EndExecution(AWorkerControl*& record, const char* text);
    // "Echo" of the settings is On and the record (when given) allows output.
    bool IsEchoOn(const AWorkerControl* record) const;
    // Runs the operation as the selected one: PrepareRun, then Execute with the worker's head
    // record.
    void Run();

    // The camera recorders' pictures. An analysis that steps through time holds them while it
    // runs: then only the ends of its own time steps (EndTimeStep) take pictures, one per step;
    // the other updates of the scene meanwhile (its design-variable and load-time-position
    // steps, its PreOperation and PostOperation with the initial conditions, analyses run
    // inside it) redraw the views but take none. While no analysis holds them, every update of
    // the scene takes pictures (a step of a sequence, a replayed frame, the replay player).
    // A PictureRun that is asked to hold them makes its operation the holder unless one holds
    // them already, until it ends.
    class PictureRun {
    public:
        PictureRun(const KivOperation& operation, bool hold);
        ~PictureRun();
        PictureRun(const PictureRun&) = delete;
        PictureRun& operator=(const PictureRun&) = delete;

    private:
        bool m_holds = false;
    };
    // Whether the update of the model scene now running takes the recorders' pictures.
    static bool IsPictureStep();

    // The operation the user runs (null for none); only SetSelectedOperation changes it.
    static int SetSelectedOperation(KivOperation* operation);
    static KivOperation* GetSelectedOperation();

    // --- Operations of the operation classes ---------------------------------------------------

    // Called once just before the selected operation runs; nothing here.
    virtual void PrepareRun() {}
    // The closing summary of a run of the selected operation; nothing here.
    virtual void PrintSummary(std::ostream& out) {}
    // Copies the recorded data of step i back into the model: false here.
    virtual bool LoadStep(int i) { return false; }
    virtual bool HasStepData() { return false; }
    virtual bool IsStepAvailable(int i) { return false; }
    virtual int GetStepCount() { return 0; }
    // The operation whose recorded data stands for this one: itself here.
    virtual KivOperation* GetActiveOperation() { return this; }
    // Runs the operation under the record; nothing here.
    virtual void Execute(AWorkerControl* record) {}

private:
    // EndStep and EndTimeStep: `timeStep` marks the end of a time step of an analysis.
    int FinishStep(AWorkerControl* record, const char* text, bool updateScene, bool timeStep);
    // Starts a log text with the record's id and ") ".
    static void WriteId(std::ostream& out, const AWorkerControl* record);
    // True when the record's parent is the worker's outermost record and this operation is the
    // selected one.
    bool IsOutermostSelectedRun(const AWorkerControl* record) const;

    KivOprSetUI* m_settings;
};
