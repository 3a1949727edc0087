/*
 * Runs a model's analysis at one or many designs and records the design measures of each. The
 * operations own the outer sequence (begin, run, record, end), while the studies choose the
 * designs and hand each one to RunAnalysis, which evaluates the design values, executes the
 * analysis and then evaluates the measures. A failed analysis does not end a sweep: its point is
 * recorded with NaN measures. The evaluation study moves the design to its measures, whereas the
 * parameter studies put back the design they started from. The checks in the ConfigureHook methods
 * are what make the later indexing by design variable valid.
 */
#include "KivModelLib/studies/KivDesStudy.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/ModelValueChecks.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivStd/operations/KivOperationSequence.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace {

constexpr const char* kIncompleteAnalysis = "Incomplete analysis has been terminated.\n";
constexpr const char* kBoundsRequired =
    "This optimization operation requires the design domain to be limitted by the design variable bounds.";

// The design study that owns an operation of a design study; null for another owner.
template <typename Study> Study* OwnerStudy(KivOperation& operation) {
    return dynamic_cast<Study*>(operation.GetOwner());
}

// `value` moved into [lo, hi]: lo below lo, else at most hi (a NaN stays NaN).
double Clamp(double value, double lo, double hi) {
    return value < lo ? lo : std::min(hi, value);
}

} // namespace

// --- KivDesStudy ----------------------------------------------------------------------------------

KivDesStudy::KivDesStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStudy(owner, name, std::move(spec)),
      m_logFile(CreateMember<KivFileVar>(this, "LogFile", InitDemand::Optional, EvalMoment::Const)),
      m_analysis(
          CreateMember<KivOperationSequence>(this, "Analysis", InitDemand::Optional, EvalMoment::Const)),
      m_desVars(KivPick<KivDesVar>::Create(this)), m_desMeasures(KivPick<KivDesMeasure>::Create(this)),
      m_measureHandler(
          std::make_unique<AExpressionHandler>(EvalMoment::DesignMeasureVar, this, &GetDesignHandler())) {
    GetExpectedMembers().Expect(KivDesVar::GetRuntimeClass(), 1, 0, 0);
    GetExpectedMembers().Expect(KivDesMeasure::GetRuntimeClass(), 1, 0, 0);
    // The study may run no analysis at all (its design measures then only watch the design).
    m_analysis->GetExpectedMembers().Remove(KivOperation::GetRuntimeClass());
    m_analysis->GetExpectedMembers().Expect(KivOperation::GetRuntimeClass(), 0, 0, 0);
}

KivDesStudy::~KivDesStudy() = default;

int KivDesStudy::GetDesVarCount() const {
    return m_desVars->GetSize();
}

KivDesVar* KivDesStudy::GetDesVar(int i) const {
    return m_desVars->GetAt(i);
}

int KivDesStudy::GetDesMeasureCount() const {
    return m_desMeasures->GetSize();
}

KivDesMeasure* KivDesStudy::GetDesMeasure(int i) const {
    return m_desMeasures->GetAt(i);
}

std::ostream* KivDesStudy::GetLogStream() const {
    return m_logStream.get();
}

void KivDesStudy::ConfigureHook() {
    KivStudy::ConfigureHook();
    if (m_logFile->IsDefinedInModel()) {
        // The old stream is closed before the path is opened again, since a second configuration
        // may name the same file. It also leaves GetLogStream answering null when the opening
        // fails.
        m_logStream.reset();
        const std::string path(m_logFile->GetFileName().GetView());
        auto stream = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
        if (stream->is_open())
            m_logStream = std::move(stream);
        else
            AErrorInDesignStudy_DesignInitializationIssue(
                this, "The log file could not be opened for writing; the study runs without it.",
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
    }
    // These counts are a snapshot taken at configuration, while GetDesVarCount and
    // GetDesMeasureCount read the picks each time they are called.
    m_nDesVar = GetDesVarCount();
    m_nDesMeasure = GetDesMeasureCount();
    // Emptied first, because a repeated configuration would otherwise collect the measure
    // expressions on top of those from the time before.
    m_measureHandler->Clear();
    CollectHandler(*m_measureHandler);
}

// Leaves out only floating-point values marked as unrelated to the design. A value of another type
// fails the cast and is not excluded here.
bool KivDesStudy::IsExcludedFromOutput(const KivValue* value) const {
    const auto* number = dynamic_cast<const KivFloat*>(value);
    return number != nullptr && number->GetDesignMark() == KivFloat::NotDesignRelated;
}

// Besides values with the design measure moment, this accepts the Val of a measure or design
// variable that belongs to this very study, compared by address, so the measure of another study
// does not pass. Design variables count only when m_desVarsAsOutputs is set. A value that matches
// none of these is left to the base class to decide.
bool KivDesStudy::IsStudyVariable(const KivValue* value) const {
    if (value->GetMemberSpec().GetEvalMoment() == EvalMoment::DesignMeasureVar)
        return true;
    const KivFolder* owner = value->GetOwner();
    if (const auto* measure = dynamic_cast<const KivDesMeasure*>(owner)) {
        for (int i = 0; i < GetDesMeasureCount(); ++i)
            if (GetDesMeasure(i) == measure && &measure->GetVal() == value)
                return true;
    } else if (const auto* desVar = dynamic_cast<const KivDesVar*>(owner); desVar && m_desVarsAsOutputs) {
        for (int i = 0; i < GetDesVarCount(); ++i)
            if (GetDesVar(i) == desVar && &desVar->GetVal() == value)
                return true;
    }
    return KivStudy::IsStudyVariable(value);
}

// Analyses the current design. Callers set the design variables first and read IsAnalysisOk or the
// measures afterwards. Only a user message thrown by the analysis is turned into a failed point;
// an exception of another type passes through to the caller.
void KivDesStudy::RunAnalysis(AWorkerControl* record, KivOperation* /*operation*/) {
    EvaluateDesignValues();
    m_analysisOk = true;
    try {
        m_analysis->Execute(record);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        message.GetLogTarget().Log(kIncompleteAnalysis);
        m_analysisOk = false;
        // The exception may have left jobs of the analysis on the engine's stack, so it is unwound
        // to the job of this study before the next design runs. Without a record there is no job
        // to unwind to.
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance(); engine && record)
            engine->PopJobsDownTo(record);
    }
    if (m_analysisOk) {
        // The measures are evaluated only now because they read the results the analysis has just
        // produced.
        m_measureHandler->Evaluate();
        return;
    }
    // The measures would hold whatever the broken analysis left: the point is recorded as failed.
    for (int i = 0; i < GetDesMeasureCount(); ++i)
        GetDesMeasure(i)->GetVal().Data()[0] = std::numeric_limits<double>::quiet_NaN();
}

void KivDesStudy::CheckDesignBounds() {
    // A bound that is no number would put NaN into every design the study makes.
    for (int i = 0; i < GetDesVarCount(); ++i) {
        modelcheck::RequireFinite(GetDesVar(i)->GetMin());
        modelcheck::RequireFinite(GetDesVar(i)->GetMax());
    }
}

// Checks that there is something to vary and that the bounds are numbers, and on request that both
// bounds are given. The message is reported on the operation when there is one, otherwise on the
// study.
void KivDesStudy::CheckDesignVariables(KivOperation* operation, bool requireBounds) {
    if (GetDesVarCount() == 0)
        AErrorInDesignStudy_OptimizationFailed(operation != nullptr ? static_cast<KivObject*>(operation)
                                                                    : this,
                                               "No design variables to optimize. Add KivDesVar to the "
                                               "optimization study.",
                                               AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    CheckDesignBounds();
    if (!requireBounds)
        return;
    // Each incomplete variable gets its own error and the loop goes on, so the user sees all of
    // them at once. With three variables of which two lack a bound, two errors are reported,
    // followed by a single fatal one.
    bool missing = false;
    for (int i = 0; i < GetDesVarCount(); ++i) {
        KivDesVar* desVar = GetDesVar(i);
        const bool lower = desVar->HasLowerBound();
        const bool upper = desVar->HasUpperBound();
        if (lower && upper)
            continue;
        missing = true;
        const char* text = !lower && !upper ? "Upper bound (Max) and lower bound (Min) are missing."
                           : !upper         ? "Upper bound (Max) is missing."
                                            : "Lower bound (Min) missing.";
        AErrorInDesignStudy_DesVarBoundsNotUserDefined(desVar, text, AUsrIO::Error)
            .Report(__FILE__, __LINE__);
    }
    if (missing)
        AErrorInDesignStudy_OptimizationFailed(operation != nullptr ? static_cast<KivObject*>(operation)
                                                                    : this,
                                               kBoundsRequired, AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
}

// --- KivDesEvalStudy ------------------------------------------------------------------------------

KivDesEvalStudy::KivDesEvalStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDesStudy(owner, name, std::move(spec)),
      m_updateDesign(
          CreateMember<KivDesEvalStudyOpr>(this, "UpdateDesign", InitDemand::Denied, EvalMoment::Const)) {}

KivDesEvalStudy::~KivDesEvalStudy() = default;

// Measure i is the new value of design variable i, so the two lists must pair up. With three
// variables and two measures, the update loop would ask for a third measure that does not exist.
void KivDesEvalStudy::ConfigureHook() {
    KivDesStudy::ConfigureHook();
    if (GetConfiguredDesMeasureCount() != GetConfiguredDesVarCount())
        KivErrorInObject_IncompleteCodedError(this,
                                              "There must be the same number of design variable (KivDesVar) "
                                              "and design measures (KivDesMeasure) in this type study.",
                                              AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
}

KivDesEvalStudyOpr::KivDesEvalStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)) {}

// Does one step of a fixed-point iteration: the analysis runs at the present design, and each
// variable then takes the value of its measure. The analysis is not repeated at the new design;
// that is left to the next execution. Does nothing when the owner is not an evaluation study.
void KivDesEvalStudyOpr::Execute(AWorkerControl* record) {
    auto* study = OwnerStudy<KivDesEvalStudy>(*this);
    if (study == nullptr)
        return;
    BeginExecution(record, "Design Update Study");
    study->BeginRun(this);
    study->SetStepCounter(0);
    if (record != nullptr)
        record->SetStep(0);
    BeginStep(record, nullptr);
    study->RunAnalysis(record, this);
    // A failed analysis gives no measures to move to: the design stays.
    if (study->IsAnalysisOk())
        for (int i = 0; i < study->GetConfiguredDesVarCount(); ++i) {
            KivDesVar* desVar = study->GetDesVar(i);
            const double measure = study->GetDesMeasure(i)->GetValue();
            // The measure is held within the variable's bounds: with bounds 0 and 1, a measure of
            // 1.3 gives 1 and a measure of 0.4 is taken as it is.
            desVar->SetDesignValue(Clamp(measure, desVar->GetLowerBound(), desVar->GetUpperBound()));
        }
    study->EvaluateOutputs();
    study->RecordStep(true);
    EndStep(record, nullptr, true);
    study->SetStepCounter(study->GetStepCounter() + 1);
    study->FinishRun();
    EndExecution(record, nullptr);
}

// --- KivParamStudyBase ----------------------------------------------------------------------------

KivParamStudyBase::KivParamStudyBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDesStudy(owner, name, std::move(spec)),
      m_parameterStudy(
          CreateMember<KivParamStudyOpr>(this, "ParameterStudy", InitDemand::Denied, EvalMoment::Const)) {}

KivParamStudyBase::~KivParamStudyBase() = default;

// Must run before the study touches a design variable, since the sweeps overwrite the design
// values. The flag tells a saved design from none at all, which an empty list could not.
void KivParamStudyBase::KeepCurrentDesign() {
    m_savedDesign.clear();
    for (int i = 0; i < GetConfiguredDesVarCount(); ++i)
        m_savedDesign.push_back(GetDesVar(i)->GetDesignValue());
    m_hasSavedDesign = true;
}

// Writes the kept values back without discarding them, so a later call restores the same design
// until KeepCurrentDesign replaces it. Does nothing before the first save.
void KivParamStudyBase::RestoreDesign() {
    if (!m_hasSavedDesign)
        return;
    // The number of design variables may have changed since the design was kept; only the ones
    // present in both are written.
    const int n = std::min(static_cast<int>(m_savedDesign.size()), GetDesVarCount());
    for (int i = 0; i < n; ++i)
        GetDesVar(i)->SetDesignValue(m_savedDesign[static_cast<std::size_t>(i)]);
    // Setting the variables alone would leave the values that depend on them at the last design of
    // the sweep.
    EvaluateDesignValues();
}

KivParamStudyOpr::KivParamStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)) {}

void KivParamStudyOpr::PrepareRun() {
    if (auto* study = OwnerStudy<KivParamStudyBase>(*this))
        study->RestoreDesign();
}

// Brackets the sweep of the derived study so that the model ends with the design it had before,
// whether the run completes or throws. EndExecution is reached only by a completed run.
void KivParamStudyOpr::Execute(AWorkerControl* record) {
    auto* study = OwnerStudy<KivParamStudyBase>(*this);
    if (study == nullptr)
        return;
    BeginExecution(record, "Parameter Study");
    study->KeepCurrentDesign();
    try {
        study->BeginRun(this);
        study->RunStudy(record, this);
        study->FinishRun();
    } catch (...) {
        // A run that stops (missing bounds, a break) leaves the model with its design as well.
        study->RestoreDesign();
        throw;
    }
    study->RestoreDesign();
    EndExecution(record, nullptr);
}

// --- KivParamStudy --------------------------------------------------------------------------------

KivParamStudy::KivParamStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamStudyBase(owner, name, std::move(spec)),
      m_nStep(CreateMember<KivIntArray>(this, "nStep", InitDemand::Obligatory, EvalMoment::Const)) {}

KivParamStudy::~KivParamStudy() = default;

// There is no range check here: d must be below the number of design variables, which
// ConfigureHook has matched to the length of nStep.
int KivParamStudy::StepsOf(int d) const {
    return m_nStep->Data()[d];
}

// The length is checked before the loop, because StepsOf would otherwise read past the end of a
// short nStep. A count of at least 1 gives every dimension of the grid a point.
void KivParamStudy::ConfigureHook() {
    KivParamStudyBase::ConfigureHook();
    if (m_nStep->GetData()->GetCount() != GetConfiguredDesVarCount())
        KivErrorInObject_IncompleteCodedError(
            m_nStep, "Number of elements in nStep must be the same as number of design variables.",
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    for (int i = 0; i < GetConfiguredDesVarCount(); ++i)
        if (StepsOf(i) < 1)
            KivErrorInObject_IncompleteCodedError(
                m_nStep, "The number of parameter variation steps must be a positve integer larger than 0.",
                AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
}

// Gives the output one dimension per design variable, in variable order. An nStep of 3 and 4 makes
// a grid of 3 by 4, or 12 designs. RunGrid relies on this order when it looks up abscissa d for
// variable d.
void KivParamStudy::DoLoadPostProcess() {
    KivOutputFolder& output = GetOutputFolder();
    KivAbscissaFolder& abscissa = output.GetAbscissaFolder();
    for (int i = 0; i < GetConfiguredDesVarCount(); ++i) {
        KivDesVar* desVar = GetDesVar(i);
        const std::string name(desVar->GetName().GetView());
        // A second post-processing of the same study keeps the abscissas it made.
        if (!m_abscissasAdded)
            abscissa.AddAbscissa(&desVar->GetVal(), name.c_str());
        abscissa.SetDimensionSizeOf(&desVar->GetVal(), StepsOf(i));
    }
    m_abscissasAdded = true;
    if (abscissa.GetAbscissaCount() > 0)
        output.SelectAbscissa(0);
    KivStudy::DoLoadPostProcess();
}

// Works in two passes over the same grid. FillGrid first records the design values of every point
// without an analysis, and RunGrid then reads them back and analyses each point. Both bounds are
// required because they are the ends of each variable's range.
void KivParamStudy::RunStudy(AWorkerControl* record, KivOperation* operation) {
    CheckDesignVariables(operation, true);
    if (GetConfiguredDesVarCount() == 0)
        return;
    // The recursion starts by fetching variable 0, so the test for an empty list has to come
    // before it.
    FillGrid(0);
    BeginRun(operation);
    SetStepCounter(0);
    RunGrid(record, 0, operation);
}

// Handles one variable per level of recursion, the last one varying fastest. Only the innermost
// level records, when the indices of all dimensions are set.
void KivParamStudy::FillGrid(int d) {
    KivDesVar* desVar = GetDesVar(d);
    const int n = StepsOf(d);
    const double lo = desVar->GetLowerBound();
    const double hi = desVar->GetUpperBound();
    // Both ends are included: bounds 0 and 10 with 5 steps give a spacing of 2.5 and the values 0,
    // 2.5, 5, 7.5 and 10. A single step would divide by zero, so its spacing is 0 and the variable
    // stays at its lower bound.
    const double step = n > 1 ? (hi - lo) / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        desVar->SetDesignValue(lo + i * step);
        SetStateIndex(d, i);
        if (d + 1 < GetConfiguredDesVarCount()) {
            FillGrid(d + 1);
            continue;
        }
        EvaluateOutputs();
        RecordStep(false);
    }
}

// Visits the points in the order of FillGrid and runs the analysis at the innermost level. A
// failed analysis still records its point and advances the counter, so the remaining points keep
// their places.
void KivParamStudy::RunGrid(AWorkerControl* record, int d, KivOperation* operation) {
    KivAbscissaFolder& abscissa = GetOutputFolder().GetAbscissaFolder();
    for (int i = 0; i < StepsOf(d); ++i) {
        SetStateIndex(d, i);
        double value = 0.0;
        // The design value is taken from the recorded abscissa rather than computed again, so the
        // index of this dimension has to be set before the read.
        abscissa.GetOutputAt(d)->GetData()->GetDouble(&value, abscissa.GetCurrentRow());
        GetDesVar(d)->SetDesignValue(value);
        if (d + 1 < GetConfiguredDesVarCount()) {
            RunGrid(record, d + 1, operation);
            continue;
        }
        if (record != nullptr)
            record->SetStep(GetStepCounter());
        operation->BeginStep(record, nullptr);
        RunAnalysis(record, operation);
        EvaluateOutputs();
        RecordStep(true);
        operation->EndStep(record, nullptr, true);
        // Counts analysed points across all levels, from the 0 set in RunStudy. With nStep 3 and
        // 4, the point with indices 2 and 1 runs as step 2 * 4 + 1 = 9.
        SetStepCounter(GetStepCounter() + 1);
    }
}

// --- KivParamStudy1D ------------------------------------------------------------------------------

KivParamStudy1D::KivParamStudy1D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamStudyBase(owner, name, std::move(spec)),
      m_iterationStep(
          CreateMember<KivFloatVar>(this, "IterationStep", InitDemand::Denied, EvalMoment::DesignMeasureVar)),
      m_designValues(
          CreateMember<KivMatrix>(this, "DesignValues", InitDemand::Obligatory, EvalMoment::Const)),
      m_enforceBounds(
          CreateMember<KivSwitchVar>(this, "EnforceBounds", InitDemand::Optional, EvalMoment::Const)) {
    // The abscissa here is the iteration number, so the design variables are no longer axes and
    // have to be recorded as ordinary outputs to show which design each row used.
    SetDesignVariablesAsOutputs(true);
    KivOutputFolder& output = GetOutputFolder();
    output.GetAbscissaFolder().AddAbscissa(m_iterationStep, nullptr);
    output.SelectAbscissaOf(m_iterationStep);
}

KivParamStudy1D::~KivParamStudy1D() = default;

// A row of DesignValues is one design and a column one variable: a 5 by 2 matrix needs two design
// variables and gives five runs. Data with fewer than two dimensions counts as having no columns,
// so it fails the check as soon as there is a design variable.
void KivParamStudy1D::ConfigureHook() {
    KivParamStudyBase::ConfigureHook();
    const AData* data = m_designValues->GetData();
    const int columns = data->GetRank() >= 2 ? data->GetSize(1) : 0;
    if (columns != GetConfiguredDesVarCount())
        KivErrorInObject_IncompleteCodedError(
            m_designValues,
            "Number of columns in DesignValues must be the same as number of design variables.",
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    m_rowCount = data->GetRank() >= 1 ? data->GetSize(0) : 0;
}

void KivParamStudy1D::DoLoadPostProcess() {
    KivOutputFolder& output = GetOutputFolder();
    output.GetAbscissaFolder().SetDimensionSizeOf(m_iterationStep, m_rowCount);
    output.SelectAbscissa(0);
    KivStudy::DoLoadPostProcess();
}

// Analyses the designs of the matrix row by row, in the order given. Bounds are not demanded,
// unlike in the grid study; they are checked and applied only when EnforceBounds is on.
void KivParamStudy1D::RunStudy(AWorkerControl* record, KivOperation* operation) {
    const bool enforce = m_enforceBounds->IsOn();
    if (enforce)
        CheckDesignBounds();
    const int columns = GetConfiguredDesVarCount();
    for (int i = 0; i < m_rowCount; ++i) {
        if (record != nullptr)
            record->SetStep(i);
        operation->BeginStep(record, nullptr);
        // The abscissa value and the state index both have to name row i before the step is
        // recorded.
        m_iterationStep->Data()[0] = i;
        m_iterationStep->SetAssignmentState(1);
        SetStateIndex(0, i);
        for (int k = 0; k < columns; ++k) {
            KivDesVar* desVar = GetDesVar(k);
            // The matrix is stored row by row: with 3 columns, row 2 and variable 1 are found at 2
            // * 3 + 1 = 7. This holds because ConfigureHook has matched the column count to the
            // number of variables.
            double value = m_designValues->Data()[i * columns + k];
            if (enforce)
                value = Clamp(value, desVar->GetLowerBound(), desVar->GetUpperBound());
            desVar->SetDesignValue(value);
        }
        RunAnalysis(record, operation);
        EvaluateOutputs();
        RecordStep(true);
        operation->EndStep(record, nullptr, true);
    }
}
