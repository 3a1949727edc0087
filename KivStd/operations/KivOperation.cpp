/*
 * Drives the stages of a run against the engine's job records: opening and closing replace the
 * caller's record pointer with the engine's head record, and the steps between work on that
 * record. Opening tells the engine first and echoes afterwards; the later stages echo first, while
 * the record still describes them. The selected operation is a file-wide pointer that decides who
 * prints the banner and the summary. Two atomics, also shared by all operations, decide whether a
 * scene update takes pictures. Without an engine the stages still run, with the record they were
 * given.
 */
#include "KivStd/operations/KivOperation.h"

#include "KivStd/operations/KivOprSetUI.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/SystemMessages.h"
#include "core/LogStream.h"

#include <atomic>
#include <ostream>
#include <string>

namespace {

KivOperation* s_selectedOperation = nullptr;

// The analysis that holds the recorders' pictures (null for none), and whether the update of the
// scene now running ends one of its time steps. The worker sets them; the replay player may ask
// from the user interface's thread while no operation runs.
std::atomic<const KivOperation*> s_pictureHolder{nullptr};
std::atomic<bool> s_timeStepEnding{false};

const std::string kBanner(87, '*');

IKivano::I2KivanoApp* Engine() {
    return IKivano::I2KivanoApp::Instance();
}

} // namespace

KivOperation::KivOperation(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivConfigFolder(owner, name, std::move(spec)),
      m_settings(CreateMember<KivOprSetUI>(this, "Settings", InitDemand::Optional, EvalMoment::Const)) {}

KivOperation::~KivOperation() {
    // The file-wide pointer does not own the operation, so it must be cleared here or it would
    // dangle.
    if (s_selectedOperation == this)
        s_selectedOperation = nullptr;
}

KivOperation* KivOperation::DynamicCast(KivObject* object) {
    // A reference is followed before the class test, because the target's class is what counts.
    // The target may itself be null, hence the second null test.
    if (object != nullptr && object->IsReferenceFlagSet())
        object = object->GetLinkedTarget();
    if (object == nullptr || !object->IsDerivedFrom(KivOperation::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivOperation*>(object);
}

int KivOperation::SetSelectedOperation(KivOperation* operation) {
    s_selectedOperation = operation;
    return 1;
}

KivOperation* KivOperation::GetSelectedOperation() {
    return s_selectedOperation;
}

bool KivOperation::IsEchoOn(const AWorkerControl* record) const {
    // A null record does not silence the echo; only a record whose flag is 0 does.
    return m_settings->IsEchoOn() && (record == nullptr || record->GetFlag() != 0);
}

void KivOperation::WriteId(std::ostream& out, const AWorkerControl* record) {
    if (record != nullptr)
        record->WriteStepPath(out);
    else
        out << 0;
    // Completes the id in both cases, so a run without a record starts its lines with "0) ".
    out << ") ";
}

bool KivOperation::IsOutermostSelectedRun(const AWorkerControl* record) const {
    IKivano::I2KivanoApp* engine = Engine();
    return this == s_selectedOperation && record != nullptr && engine != nullptr &&
           record->GetNext() == engine->GetCurrentControl();
}

void KivOperation::BeginExecution(AWorkerControl*& record, const char* text) {
    // The head record is read only after SelectOperation, which may have put a new one on the
    // stack. Without an engine the caller's record stays as it is, possibly null, so the code
    // below tests it again.
    if (IKivano::I2KivanoApp* engine = Engine()) {
        engine->SelectOperation(this, text != nullptr ? text : "");
        record = engine->GetHeadControl();
    }
    if (record != nullptr)
        record->ResetStep();
    if (!IsEchoOn(record))
        return;
    LogStream line(LogTargets::System.Info);
    if (IsOutermostSelectedRun(record))
        line << "\n" << kBanner << "\n";
    WriteId(line, record);
    if (text != nullptr)
        line << text << " ("
             << "Operation: " << GetCompleteName(this) << ")";
    else
        line << "Operation: " << GetCompleteName(this);
    line << ": "
         << "\n";
}

void KivOperation::BeginStep(AWorkerControl* record, const char* text) {
    // A null text is stored as an empty one, so the status of the previous step does not linger.
    if (record != nullptr)
        record->SetStepText(text != nullptr ? text : "");
    if (IsEchoOn(record) && text != nullptr) {
        LogStream line(LogTargets::System.Info);
        WriteId(line, record);
        line << text << "..."
             << "\n";
    }
    // Sent whether or not the echo is on; the log settings do not affect what the worker hears.
    if (IKivano::I2KivanoApp* engine = Engine())
        engine->NotifyJobState(WorkerProtocol::EventStepStart, WorkerNotification::StepEnd::None, record);
}

int KivOperation::EndStep(AWorkerControl* record, const char* text, bool updateScene) {
    return FinishStep(record, text, updateScene, false);
}

int KivOperation::EndTimeStep(AWorkerControl* record, const char* text) {
    return FinishStep(record, text, true, true);
}

int KivOperation::FinishStep(AWorkerControl* record, const char* text, bool updateScene, bool timeStep) {
    // The scene is updated before the worker is notified, so when a Break takes hold in
    // NotifyJobState the view already shows the finished step.
    if (updateScene && m_settings->IsModelSceneUpdateOn()) {
        if (KivlangApp* app = KivlangApp::GetApp()) {
            // Only for the scene's update: a Break served below may let the replay player update
            // the scene, which is no time step.
            struct Ending {
                // Remembers the earlier flag and puts it back at the end of the enclosing block,
                // before the worker is notified. This holds for nested updates and when OnStepEnd
                // throws.
                explicit Ending(bool on) : was(s_timeStepEnding.exchange(on)) {}
                ~Ending() { s_timeStepEnding = was; }
                bool was;
            } ending(timeStep && s_pictureHolder.load() == this);
            // The flag is true here only for a time step of the holder itself. An analysis that
            // runs inside the holder also calls EndTimeStep, but s_pictureHolder is not that
            // analysis, so its update takes no picture.
            app->OnStepEnd();
        }
    }
    if (IsEchoOn(record) && text != nullptr) {
        LogStream line(LogTargets::System.Info);
        WriteId(line, record);
        line << "..." << text << "\n";
    }
    IKivano::I2KivanoApp* engine = Engine();
    return engine != nullptr ? engine->NotifyJobState(WorkerProtocol::EventStepEnd,
                                                      WorkerNotification::OperationStep, record)
                             : 0;
}

KivOperation::PictureRun::PictureRun(const KivOperation& operation, bool hold) {
    const KivOperation* none = nullptr;
    // Succeeds only while there is no holder, in one atomic step. A failed exchange writes the
    // present holder into its first argument, which is why a local variable is passed.
    m_holds = hold && s_pictureHolder.compare_exchange_strong(none, &operation);
}

KivOperation::PictureRun::~PictureRun() {
    // A run that failed to become the holder must leave the outer run's hold in place.
    if (m_holds)
        s_pictureHolder = nullptr;
}

bool KivOperation::IsPictureStep() {
    // With analysis A as holder, A's EndStep gives false and A's EndTimeStep gives true; with no
    // holder both give true.
    return s_pictureHolder.load() == nullptr || s_timeStepEnding.load();
}

void KivOperation::EndExecution(AWorkerControl*& record, const char* text) {
    // The output must come before EventEnd: the id and the banner test read the record, which the
    // worker removes on that event.
    if (IsEchoOn(record)) {
        LogStream line(LogTargets::System.Info);
        if (text != nullptr) {
            WriteId(line, record);
            line << text << "\n";
        }
        if (GetMemberSpec().GetAccess() == AccessLevel::Deprecated) {
            const std::string& note = GetMemberSpec().GetNote();
            ASystemMessages::AError_DeprecatedObject(
                this, note.empty() ? "The executed operation is deprecated/removed." : note.c_str(),
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        }
        if (this == s_selectedOperation)
            PrintSummary(line);
        if (IsOutermostSelectedRun(record))
            line << "\n" << kBanner << "\n";
    }
    if (IKivano::I2KivanoApp* engine = Engine()) {
        engine->NotifyJobState(WorkerProtocol::EventEnd, WorkerNotification::StepEnd::None, record);
        // Fetched again because the old pointer may refer to a record that is gone.
        record = engine->GetHeadControl();
    }
}

void KivOperation::Run() {
    PrepareRun();
    IKivano::I2KivanoApp* engine = Engine();
    // Execute gets its own copy of the pointer, which BeginExecution then replaces with the record
    // of the run.
    Execute(engine != nullptr ? engine->GetHeadControl() : nullptr);
}
