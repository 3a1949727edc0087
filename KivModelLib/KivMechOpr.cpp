/*
 * Runs the kinematic and inverse dynamic analyses of a mechanical study as operations of the model
 * tree. KivMechOpr::Execute gives the frame: optional updates of design variables and positions,
 * the pre-operation, RunAnalysis, then the post-operation. Full runs loop over the study's time
 * steps, solve each one and record it in the study's output folder, from which LoadStep later
 * brings a row back. Inverse dynamics hands its kinematics to a KivMechOprKinAnl, whose solver
 * kind must be fixed by BuildSolver before the first step. Failures travel as t_ErrVal values up
 * to the step loop and leave it as thrown messages.
 */
#include "KivModelLib/KivMechOpr.h"

#include "KivModelLib/KivMechSolverEnums.h"
#include "KivModelLib/KivMechStudyBase.h"
#include "KivModelLib/KivOprSetMechSolver.h"
#include "KivModelLib/MechanicalMessages.h"
#include "KivStd/KivOprSetUI.h"
#include "KivStd/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "RUzod/ErrorValues.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

// Source lines of the failure reports of the kinematic analysis.
constexpr int kIndeterminateLine = 611;
constexpr int kOverconstrainedLine = 614;
constexpr int kFailedLine = 617;
constexpr const char* kSourceFile = "KivModelLib/KivMechOpr";

// Tests the model's own runtime class, derived classes included, and gives false for null. The
// DynamicCast methods rely on this answer before they use static_cast.
bool IsOfClass(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    const KivRuntimeClass* own = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    // A missing member and a member of another type both end as null here, so callers have one
    // case to test.
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

void SetLowPriority(KivOperation& operation) {
    // Without a "PriorityLow" state in the global root the operation keeps the priority it has.
    if (KivEnumState* low = GlobalState("PriorityLow"))
        operation.GetSettings().GetDisplayPriority().Data()[0] = low;
}

// The object itself, or the target of a linked reference.
KivObject* Resolved(KivObject* object) {
    if (object != nullptr && object->IsReferenceFlagSet() && object->GetLinkedTarget() != nullptr)
        return object->GetLinkedTarget();
    return object;
}

// The moment comes before the demand here, the reverse of CreateMember, so that the demand can
// default to Optional.
template <typename T>
T* MakeMember(KivFolder* owner, const char* name, EvalMoment moment,
              InitDemand demand = InitDemand::Optional) {
    return CreateMember<T>(owner, name, demand, moment);
}

// True when the first `n` values hold a NaN.
bool HasNaN(const std::vector<double>& values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

const char* const kBetaNote =
    "KivMechOprKinAnl is being extended with new solver options that are currently in a beta phase and you "
    "have initialized one of these options.\nVersion 6.1 is preparing this extension by hidden(deprecated) "
    "members to select these new options. Future versions will make these options fully function, current "
    "functionality avaialble with these options is in a beta state and not recommended for actual use.";

// Works down the tree: the object itself first, then each member if it is a folder. An object that
// is no folder ends the recursion.
void DeprecateAll(KivObject* object, const char* note) {
    object->GetMemberSpec().SetAccess(AccessLevel::Deprecated, note);
    if (auto* folder = dynamic_cast<KivFolder*>(object))
        for (std::size_t i = 0; i < folder->GetMemberCount(); ++i)
            DeprecateAll(folder->GetMember(i), note);
}

using Clock = std::chrono::steady_clock;

// Whole milliseconds, with the fraction cut off: 1.9 ms counts as 1.
long long ElapsedMs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

// --- KivMechOprBase ---------------------------------------------------------------------------------

KivMechOprBase::KivMechOprBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, void*)
    : KivOperation(owner, name, std::move(spec)) {
    GetAcceptedOwners().Add(KivMechStudyBase::GetRuntimeClass(), true);
}

// A linked reference is followed to its target first, so the result can be a different object from
// the argument. Null or an object of another class gives null.
KivMechOprBase* KivMechOprBase::DynamicCast(KivObject* object) {
    object = Resolved(object);
    return IsOfClass(object, KivMechOprBase::GetRuntimeClass()) ? static_cast<KivMechOprBase*>(object)
                                                                : nullptr;
}

KivMechStudyBase* KivMechOprBase::GetStudy() const {
    return KivMechStudyBase::DynamicCast(GetOwner());
}

std::string KivMechOprBase::GetDisplayName() const {
    std::string text(GetName().GetView());
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

void KivMechOprBase::UpdateDesignVariables() {
    // An operation whose owner is not a study has no design values to evaluate, and the call does
    // nothing.
    if (KivMechStudyBase* study = GetStudy())
        study->EvaluateDesignValues();
}

void KivMechOprBase::RestoreLoadTimePositions() {
    if (KivMechStudyBase* study = GetStudy())
        study->ResetUpdateStamps();
}

// --- KivMechOprSubProcess ----------------------------------------------------------------------------

KivMechOprSubProcess::KivMechOprSubProcess(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                           void*)
    : KivMechOprBase(owner, name, std::move(spec)), m_operations(KivPick<KivOperation>::Create(this)) {
    // The base constructor has just added the study class as an owner. Clearing must come before
    // the new entry, or it would remove that one too.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivMechOprBase::GetRuntimeClass(), true);
}

// Looks at the owner and then one level higher. For the "PreOperation" of an operation in a study,
// the owner is the operation and its owner is the study; anything nested deeper gets null.
KivMechStudyBase* KivMechOprSubProcess::GetStudy() const {
    if (KivMechStudyBase* study = KivMechStudyBase::DynamicCast(GetOwner()))
        return study;
    return GetOwner() != nullptr ? KivMechStudyBase::DynamicCast(GetOwner()->GetOwner()) : nullptr;
}

int KivMechOprSubProcess::GetOperationCount() {
    return m_operations->GetSize();
}

KivOperation* KivMechOprSubProcess::GetOperation(int i) {
    return m_operations->GetAt(i);
}

KivMechOprBase* KivMechOprSubProcess::FirstMechanicalOperation() {
    // Null for an empty list and also when the first entry is not a mechanical operation. The two
    // questions below then answer false, which leaves the preparation to the enclosing operation.
    return GetOperationCount() > 0 ? KivMechOprBase::DynamicCast(GetOperation(0)) : nullptr;
}

bool KivMechOprSubProcess::UpdatesDesignVariablesFirst() {
    KivMechOprBase* first = FirstMechanicalOperation();
    return first != nullptr && first->UpdatesDesignVariablesFirst();
}

bool KivMechOprSubProcess::RestoresLoadTimePositionsFirst() {
    KivMechOprBase* first = FirstMechanicalOperation();
    return first != nullptr && first->RestoresLoadTimePositionsFirst();
}

void KivMechOprSubProcess::Execute(AWorkerControl* record) {
    const std::string title = GetDisplayName();
    BeginExecution(record, title.c_str());
    const int n = GetOperationCount();
    if (record != nullptr)
        record->SetStepCount(n);
    // Operations run in list order, one step for each. An exception from one of them goes straight
    // to the caller, and the later ones do not run.
    for (int i = 0; i < n; ++i) {
        BeginStep(record, nullptr);
        GetOperation(i)->Execute(record);
        EndStep(record, nullptr, true);
    }
    EndExecution(record, nullptr);
}

// --- KivMechOpr -----------------------------------------------------------------------------------------

KivMechOpr::KivMechOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, void*)
    : KivMechOprBase(owner, name, std::move(spec)),
      m_preOperation(MakeMember<KivMechOprSubProcess>(this, "PreOperation", EvalMoment::Const)),
      m_postOperation(MakeMember<KivMechOprSubProcess>(this, "PostOperation", EvalMoment::Const)) {
    SetLowPriority(*m_preOperation);
    SetLowPriority(*m_postOperation);
}

// PrepareRun comes before the step count is asked for, and the clock starts after both, so neither
// adds to the run time.
void KivMechOpr::Execute(AWorkerControl* record) {
    const std::string title = GetDisplayName();
    BeginExecution(record, title.c_str());
    PrepareRun();
    bool designFirst = false;
    bool positionsFirst = false;
    // A negative step count means that no steps are announced. Both preparations are then skipped
    // as well, because their flags stay false.
    if (GetRunStepCount() < 0) {
        if (record != nullptr)
            record->SetStepCount(0);
    } else {
        // A preparation is left out when the first operation of the pre-operation does it anyway,
        // so it is not done twice. This matters for the count too: with the design update needed,
        // positions not needed and 100 run steps, 101 steps are announced.
        designFirst = UpdatesDesignVariablesFirst() && !m_preOperation->UpdatesDesignVariablesFirst();
        positionsFirst =
            RestoresLoadTimePositionsFirst() && !m_preOperation->RestoresLoadTimePositionsFirst();
        if (record != nullptr)
            record->SetStepCount((designFirst ? 1 : 0) + (positionsFirst ? 1 : 0) + GetRunStepCount());
    }
    m_runTime = 0;
    m_start = Clock::now();
    try {
        // Each preparation opens and closes exactly one step, matching the one added for it to the
        // count above.
        if (designFirst) {
            BeginStep(record, nullptr);
            UpdateDesignVariables();
            EndStep(record, "Design variables have been updated.", true);
        }
        if (positionsFirst) {
            BeginStep(record, nullptr);
            RestoreLoadTimePositions();
            EndStep(record, "Load-time positions have been re-established.", true);
        }
        if (m_preOperation->GetOperationCount() > 0)
            m_preOperation->Execute(record);
        RunAnalysis(record);
        if (m_postOperation->GetOperationCount() > 0)
            m_postOperation->Execute(record);
    } catch (...) {
        // The time up to a failure is kept, so PrintSummary also has a figure for a run that was
        // cut short.
        m_runTime += ElapsedMs(m_start, Clock::now());
        throw;
    }
    const Clock::time_point now = Clock::now();
    m_runTime += ElapsedMs(m_start, now);
    m_start = now;
    EndExecution(record, nullptr);
}

void KivMechOpr::PrintSummary(std::ostream& out) {
    // The run time is held in milliseconds and printed in seconds: 2500 gives 2.5.
    out << "Total simulation time: " << static_cast<double>(m_runTime) / 1e3 << "\n";
}

bool KivMechOpr::HasStepData() {
    KivMechStudyBase* study = GetStudy();
    return m_recordsData && study != nullptr &&
           study->GetOutputFolder().GetAbscissaFolder().GetStateCountCurrent().Data()[0] > 0;
}

bool KivMechOpr::IsStepAvailable(int i) {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return false;
    KivOutputFolder& output = study->GetOutputFolder();
    // The study's output may since have been written by another run. If this operation stored 100
    // states and the folder now holds 50, no step is offered, even where the row itself is
    // complete.
    return output.GetAbscissaFolder().GetStateCountCurrent().Data()[0] == m_lastRunStateCount &&
           output.IsStateDataComplete(i);
}

bool KivMechOpr::LoadStep(int i) {
    KivMechStudyBase* study = GetStudy();
    // The tests run from left to right, and a step that fails one of them leaves the model
    // untouched.
    if (!m_recordsData || study == nullptr || !IsStepAvailable(i))
        return false;
    return RestoreOutputRow(&study->GetOutputFolder(), i);
}

// Counts the entries of the state count data, not the current number of states that HasStepData
// looks at.
int KivMechOpr::GetStepCount() {
    KivMechStudyBase* study = GetStudy();
    return study != nullptr
               ? study->GetOutputFolder().GetAbscissaFolder().GetStateCountData().Data().GetCount()
               : 0;
}

// --- KivMechOprDeprecated -----------------------------------------------------------------------------

KivMechOprDeprecated::KivMechOprDeprecated(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                           void*)
    : KivMechOprBase(owner, name, std::move(spec)) {}

void KivMechOprDeprecated::Execute(AWorkerControl* record) {
    const std::string title = GetDisplayName();
    BeginExecution(record, title.c_str());
    EndExecution(record, nullptr);
}

// --- KivMechOprKinAnl ---------------------------------------------------------------------------------

KivMechOprKinAnl::KivMechOprKinAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechOpr(owner, name, std::move(spec)),
      m_kinematicTol(MakeMember<KivVar>(this, "KinematicTol", EvalMoment::DesignVar)),
      m_maxIteration(MakeMember<KivIntVar>(this, "MaxIteration", EvalMoment::DesignVar)),
      m_maxFallback(MakeMember<KivIntVar>(this, "MaxFallback", EvalMoment::DesignVar)),
      m_relax(MakeMember<KivVar>(this, "Relax", EvalMoment::DesignVar)),
      m_kinematicError(MakeMember<KivVar>(this, "KinematicError", EvalMoment::OutputVar, InitDemand::Denied)),
      m_singleStepOnOff(MakeMember<KivSwitchVar>(this, "SingleStepOnOff", EvalMoment::DesignVar)),
      m_singleStepNo(MakeMember<KivIntVar>(this, "SingleStepNo", EvalMoment::DesignVar)),
      m_useStartGuessOnOff(MakeMember<KivSwitchVar>(this, "UseStartGuessOnOff", EvalMoment::DesignVar)),
      m_posAnalysisOnlyOnOff(MakeMember<KivSwitchVar>(this, "PosAnalysisOnlyOnOff", EvalMoment::DesignVar)),
      m_approxVelAccPerturb(MakeMember<KivVar>(this, "ApproxVelAccPerturb", EvalMoment::DesignVar)),
      m_smallStepAssumptionOnOff(
          MakeMember<KivSwitchVar>(this, "SmallStepAssumptionOnOff", EvalMoment::DesignVar)),
      m_solver(MakeMember<KivObjectPtrVar>(this, "Solver", EvalMoment::Const)),
      m_solverOptions(MakeMember<KivKinAnlSolverOptions>(this, "SolverOptions", EvalMoment::Const)),
      m_sparseSolverDiagEps(MakeMember<KivVar>(this, "SparseSolverDiagEps", EvalMoment::DesignVar)),
      m_sparseSolverMaxIterativeRefinements(
          MakeMember<KivIntVar>(this, "SparseSolverMaxIterativeRefinements", EvalMoment::DesignVar)),
      m_sparseSolver2x2pivoting(
          MakeMember<KivSwitchVar>(this, "SparseSolver2x2pivoting", EvalMoment::DesignVar)),
      m_solverType(
          new KivKinSolverType(this, ACollectedStr::Collect("SolverType"),
                               MemberSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal),
                               KivValueShapes::Scalar)) {
    m_solverType->SetRuntimeClass(KivKinSolverType::GetRuntimeClass());
    // HasStepData and LoadStep refuse to work while this flag is false.
    m_recordsData = true;
    m_kinematicTol->Data()[0] = 1e-6;
    m_maxIteration->Data()[0] = 3000;
    m_maxFallback->Data()[0] = 5;
    m_relax->Data()[0] = 1.0;
    m_singleStepOnOff->SetOn(false);
    m_singleStepNo->Data()[0] = 0;
    m_useStartGuessOnOff->SetOn(true);
    m_posAnalysisOnlyOnOff->SetOn(false);
    m_approxVelAccPerturb->Data()[0] = 0.01;
    m_smallStepAssumptionOnOff->SetOn(true);
    m_sparseSolverDiagEps->Data()[0] = 1e-12;
    m_sparseSolverMaxIterativeRefinements->Data()[0] = 2;
    m_sparseSolver2x2pivoting->SetOn(false);
    m_solver->GetAllowedClasses().push_back(KivOprSetKinematics::GetRuntimeClass());
    // The default target lies inside m_solverOptions, so that member must be created before this
    // line.
    m_solver->Data()[0] = TObjectPtrData{&m_solverOptions->GetKinSolDet1(), nullptr};
    m_solver->GetMemberSpec().SetAccess(AccessLevel::Deprecated, kBetaNote);
    DeprecateAll(m_solverOptions, kBetaNote);
    // Tests the constructor's owner directly. When the operation is created below something other
    // than a study, the error gets no dependency on time.
    if (KivMechStudyBase* study = KivMechStudyBase::DynamicCast(owner))
        m_kinematicError->AddDependency(&study->GetTime());
}

KivMechOprKinAnl::~KivMechOprKinAnl() = default;

KivMechOprKinAnl* KivMechOprKinAnl::DynamicCast(KivObject* object) {
    object = Resolved(object);
    return IsOfClass(object, KivMechOprKinAnl::GetRuntimeClass()) ? static_cast<KivMechOprKinAnl*>(object)
                                                                  : nullptr;
}

// One shared object, created at the first call, so the returned reference stays valid and can be
// compared with later results.
const t_ErrVal& KivMechOprKinAnl::UnknownSolverTypeError() {
    static const t_ErrVal error("Unknown kinematic solver type");
    return error;
}

bool KivMechOprKinAnl::RestoresLoadTimePositionsFirst() {
    return m_useStartGuessOnOff->IsOn();
}

int KivMechOprKinAnl::GetRunStepCount() {
    // A single-step run opens two steps, one for the analysis and one for the dependent variables,
    // whatever the number of time steps.
    if (m_singleStepOnOff->IsOn())
        return 2;
    KivMechStudyBase* study = GetStudy();
    return study != nullptr ? study->GetTimeStepCount() : 0;
}

void KivMechOprKinAnl::BuildSolver() {
    // Takes a copy of the chosen kind. DoKinematicAnalysis reads only this copy, so a change of
    // "SolverType" has no effect until BuildSolver is called again.
    m_builtSolverKind = static_cast<int>(m_solverType->GetKind());
}

// Solves one time step and returns an empty value on success. It throws nothing itself and leaves
// the report to the caller, which lets inverse dynamics use it as well.
t_ErrVal KivMechOprKinAnl::DoKinematicAnalysis(int step, bool reanalysis, bool smallStep) {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return UnknownSolverTypeError();
    const double tolerance = m_kinematicTol->Data()[0];
    const int maxIterations = static_cast<int>(m_maxIteration->Data()[0]);
    const double relax = m_relax->Data()[0];
    const bool positionOnly = m_posAnalysisOnlyOnOff->IsOn();
    switch (static_cast<KinSolverKind>(m_builtSolverKind)) {
    case KinSolverKind::KinSolOff:
    case KinSolverKind::KinSolDeterminate:
    case KinSolverKind::KinSolDeterminate2: {
        // The study's own Newton-Raphson analysis of the determinate system.
        const double error =
            study->KinematicAnalysis(study->GetTimePoint(step), tolerance, maxIterations, relax, positionOnly,
                                     study->GetForceDepKinematics(), false);
        // The error is stored before it is judged, so "KinematicError" shows the value of a failed
        // step too.
        m_kinematicError->Data()[0] = error;
        // Written as a negation so that a NaN error counts as failure. With the default tolerance
        // 1e-6 an error of 5e-7 passes and 2e-6 does not.
        if (!(error <= tolerance))
            return AMech::ERR_POSITION_CONSTRAINTS;
        return {};
    }
    case KinSolverKind::KinSolOverDeterminate:
        return AMech::ERR_FUNCTION_NOT_AVAILABLE;
    default:
        return UnknownSolverTypeError();
    }
}

t_ErrVal KivMechOprKinAnl::CheckCoordinates() const {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return {};
    const std::size_t nSeg = study->GetSegments().size();
    // The study fills the buffer through a bare pointer, so the size must fit what it writes: 7
    // values per segment for positions and 6 for velocities and accelerations. Twelve segments
    // need 84, then 72 and 72.
    std::vector<double> values(7 * nSeg, 0.0);
    study->GetPosCoordinates(values.data());
    // Positions are tested first, so when several sets hold a NaN the message names the positions.
    if (HasNaN(values))
        return AMech::ERR_INDEFINITE_POSITIONS;
    values.assign(6 * nSeg, 0.0);
    study->GetVelCoordinates(values.data());
    if (HasNaN(values))
        return AMech::ERR_INDEFINITE_VELOCITIES;
    values.assign(6 * nSeg, 0.0);
    study->GetAccCoordinates(values.data());
    if (HasNaN(values))
        return AMech::ERR_INDEFINITE_ACCELERATIONS;
    return {};
}

// Returns only if the step is good; an error ends in a thrown message. The NaN test is skipped
// when the analysis has already failed, so the first cause is the one reported.
void KivMechOprKinAnl::CheckStepResult(int i, double tolerance, t_ErrVal& error) {
    KivMechStudyBase* study = GetStudy();
    // Comes before the coordinate test, so violations are listed for a failed analysis but not for
    // a NaN found below.
    if (error.IsError() && study != nullptr)
        study->ReportConstraintViolations(tolerance);
    if (error.IsEmpty())
        error = CheckCoordinates();
    if (error.IsError())
        ReportKinematicFailure(i, error);
}

// Does not return: each branch reports its message and then throws that same object. Callers may
// rely on nothing after the call being run.
void KivMechOprKinAnl::ReportKinematicFailure(int i, const t_ErrVal& error) {
    if (error == AMech::ERR_KIN_INDETERMINATE) {
        const AErrorMechSystem_KinematicallyIndeterminate message(this, "");
        message.Report(kSourceFile, kIndeterminateLine);
        throw message;
    }
    if (error == AMech::ERR_KIN_OVERCONSTRAINED) {
        const AErrorMechSystem_KinematicallyOverconstrained message(this, "");
        message.Report(kSourceFile, kOverconstrainedLine);
        throw message;
    }
    const AErrorMechSystem_KinematicAnalysisFailed message(this, i, error);
    message.Report(kSourceFile, kFailedLine);
    throw message;
}

void KivMechOprKinAnl::RunAnalysis(AWorkerControl* record) {
    // The solver kind must be set before any step is solved, as both run methods call
    // DoKinematicAnalysis.
    BuildSolver();
    KivMechStudyBase* study = GetStudy();
    // RunSingleStep and RunAllSteps dereference the study without a test, so this return has to
    // stay ahead of them.
    if (study == nullptr)
        return;
    study->MarkObjects();
    if (m_singleStepOnOff->IsOn())
        RunSingleStep(record);
    else
        RunAllSteps(record);
}

void KivMechOprKinAnl::RunAllSteps(AWorkerControl* record) {
    KivMechStudyBase& study = *GetStudy();
    t_ErrVal error;
    // BeginRun is paired with one FinishRun on either way out: in the catch block or after the
    // loop.
    study.BeginRun(this);
    study.MarkObjects();
    const int n = study.GetTimeStepCount();
    const double tolerance = m_kinematicTol->Data()[0];
    int i = 0;
    bool stepOpen = false;
    try {
        for (i = 0; i < n; ++i) {
            BeginStep(record, i == 0 ? "Kinematic analysis" : nullptr);
            // Tells the catch block whether a step still has to be closed. It is cleared before
            // EndStep is called, so an exception from EndStep itself does not close the step a
            // second time.
            stepOpen = true;
            study.GetStepCounter().Data()[0] = i;
            error = DoKinematicAnalysis(i, false, false);
            if (error.IsEmpty())
                error = CheckCoordinates();
            if (error.IsEmpty()) {
                // The order matters: forces and output values are brought up to date, the state
                // index is set, and only then is the row recorded. The state count is read last so
                // that it includes the new row, which IsStepAvailable later compares.
                study.UpdateForceAll();
                study.EvaluateOutputMoments();
                study.SetStateIndex(0, i);
                study.RecordStep(true);
                SetLastRunStateCount(static_cast<int>(
                    study.GetOutputFolder().GetAbscissaFolder().GetStateCountCurrent().Data()[0]));
            }
            if (error.IsError()) {
                // Throws for a failed step, so control passes to the catch block, which closes the
                // step and finishes the run.
                CheckStepResult(i, tolerance, error);
                stepOpen = false;
                EndStep(record, "Kinematic analysis terminated", true);
                break;
            }
            stepOpen = false;
            EndStep(record, i == n - 1 ? "Kinematic analysis completed" : nullptr, true);
        }
    } catch (...) {
        // The run ends here: the open step closes, the files get their footers, the failure goes on.
        if (stepOpen)
            EndStep(record, "Kinematic analysis terminated", true);
        study.FinishRun();
        throw;
    }
    study.FinishRun();
    if (error.IsError())
        ReportKinematicFailure(i, error);
}

void KivMechOprKinAnl::RunSingleStep(AWorkerControl* record) {
    KivMechStudyBase& study = *GetStudy();
    const int n = study.GetTimeStepCount();
    // Keeps the step within the study's range: with 100 time steps, 150 becomes 99 and -3 becomes
    // 0. The inner max gives the range 0 to 0 when there are no steps, since clamp needs a lower
    // bound no greater than the upper.
    const int k = std::clamp(static_cast<int>(m_singleStepNo->Data()[0]), 0, std::max(n - 1, 0));
    BeginStep(record, nullptr);
    study.GetStepCounter().Data()[0] = 0;
    t_ErrVal error = DoKinematicAnalysis(k, false, false);
    // Throws on failure, so the second step and its evaluations run only on a solved position.
    CheckStepResult(k, m_kinematicTol->Data()[0], error);
    EndStep(record, "Kinematic analysis completed.", true);
    BeginStep(record, nullptr);
    // Positions, velocities, accelerations and forces are evaluated in this order, before the
    // output moments that follow. No row is recorded here, unlike in RunAllSteps.
    for (AExpressionHandler* handler :
         {&study.GetPosHandler(), &study.GetVelHandler(), &study.GetAccHandler(), &study.GetForceHandler()})
        handler->Evaluate();
    study.EvaluateOutputMoments();
    EndStep(record, "Dependent variables are fully updated.", true);
}

// --- KivMechOprInvDynAnl ----------------------------------------------------------------------------------

KivMechOprInvDynAnl::KivMechOprInvDynAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechOpr(owner, name, std::move(spec)),
      m_forceDepKinOnOff(MakeMember<KivSwitchVar>(this, "ForceDepKinOnOff", EvalMoment::DesignVar)),
      m_forceDepKinError(
          MakeMember<KivVar>(this, "ForceDepKinError", EvalMoment::OutputVar, InitDemand::Denied)),
      m_kinAnlPick(KivPick<KivMechOprKinAnl>::Create(this)) {
    m_recordsData = true;
    m_forceDepKinOnOff->SetOn(false);
    m_forceDepKinError->Data()[0] = 0.0;
    GetExpectedMembers().Expect(KivMechOprKinAnl::GetRuntimeClass(), 1, 1, 0);
    if (KivMechStudyBase* study = KivMechStudyBase::DynamicCast(owner))
        m_forceDepKinError->AddDependency(&study->GetTime());
}

const t_ErrVal& KivMechOprInvDynAnl::MissingKinematicAnalysisError() {
    static const t_ErrVal error("Kinematic Analysis Operation is missing in the Inverse Dynamics Operation");
    return error;
}

void KivMechOprInvDynAnl::RunAnalysis(AWorkerControl* record) {
    // An empty pick leaves m_kinAnl as it was. If it is null, the missing operation comes to light
    // at the first step, through the error returned by DoKinematicAnalysis.
    if (m_kinAnlPick->GetSize() > 0)
        m_kinAnl = m_kinAnlPick->GetAt(0);
    if (m_kinAnl != nullptr)
        m_kinAnl->BuildSolver();
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return;
    if (record != nullptr)
        record->SetStepCount(study->GetTimeStepCount());
    DoInverseDynamicAnalysis(record);
}

t_ErrVal KivMechOprInvDynAnl::DoKinematicAnalysis(int step, bool reanalysis, bool smallStep) {
    if (m_kinAnl == nullptr)
        return MissingKinematicAnalysisError();
    return m_kinAnl->DoKinematicAnalysis(step, reanalysis, smallStep);
}

bool KivMechOprInvDynAnl::SolveInverseDynamics(bool forceDep) {
    if (KivMechStudyBase* study = GetStudy())
        study->CheckKineticDeterminacy(forceDep);
    return true;
}

bool KivMechOprInvDynAnl::SolveForceDependentKinematics(int, t_ErrVal& error) {
    error = AMech::ERR_FUNCTION_NOT_AVAILABLE;
    return false;
}

void KivMechOprInvDynAnl::DoInverseDynamicAnalysis(AWorkerControl* record) {
    // RunAnalysis has already returned for a null study, which this dereference depends on.
    KivMechStudyBase& study = *GetStudy();
    t_ErrVal error;
    m_forceDepKinError->Data()[0] = 0.0;
    study.BeginRun(this);
    study.MarkObjects();
    const int n = study.GetTimeStepCount();
    int i = 0;
    bool ok = false;
    bool stepOpen = false;
    try {
        PrepareInverseDynamics();
        for (i = 0; i < n; ++i) {
            BeginStep(record, i == 0 ? "Inverse dynamic analysis" : nullptr);
            stepOpen = true;
            study.GetStepCounter().Data()[0] = i;
            // The switch is read anew at each step, so a change during the run takes effect from
            // the next step.
            m_fdk = m_forceDepKinOnOff->IsOn();
            if (m_fdk) {
                ok = SolveForceDependentKinematics(i, error);
            } else {
                error = DoKinematicAnalysis(i, false, false);
                // The NaN test is run separately because DoKinematicAnalysis judges only the
                // constraint error. Inverse dynamics must not start from indefinite coordinates.
                if (error.IsEmpty() && m_kinAnl != nullptr)
                    error = m_kinAnl->CheckCoordinates();
                ok = error.IsEmpty();
                if (ok)
                    SolveInverseDynamics(false);
            }
            if (ok) {
                study.EvaluateOutputMoments();
                study.SetStateIndex(0, i);
                study.RecordStep(true);
                const int count = static_cast<int>(
                    study.GetOutputFolder().GetAbscissaFolder().GetStateCountCurrent().Data()[0]);
                SetLastRunStateCount(count);
                // The kinematic operation gets the same count, so its own IsStepAvailable accepts
                // the rows recorded by this run.
                if (m_kinAnl != nullptr)
                    m_kinAnl->SetLastRunStateCount(count);
            }
            stepOpen = false;
            if (!ok) {
                EndStep(record, "Inverse dynamic analysis terminated", true);
                // Leaves i at the failed step, which the message after the loop names.
                break;
            }
            EndStep(record, i == n - 1 ? "Inverse dynamic analysis completed" : nullptr, true);
        }
    } catch (...) {
        if (stepOpen)
            EndStep(record, "Inverse dynamic analysis terminated", true);
        study.FinishRun();
        throw;
    }
    study.FinishRun();
    // ok starts as false, so the test of n keeps a study without time steps from being reported as
    // a failure.
    if (!ok && n > 0) {
        if (error.IsEmpty())
            error = AMech::ERR_POSITION_CONSTRAINTS;
        if (m_kinAnl != nullptr) {
            if (error != MissingKinematicAnalysisError())
                study.ReportConstraintViolations(m_kinAnl->GetKinematicTol().Data()[0]);
            // Throws, so the message below is reached only when there is no kinematic operation to
            // report for.
            m_kinAnl->ReportKinematicFailure(i, error);
        }
        const AErrorMechSystem_KinematicAnalysisFailed message(this, i, error);
        message.Report("KivModelLib/KivMechOpr", 617);
        throw message;
    }
}
