/*
 * Runs the analyses of a mechanical study. A common frame does the preparation, the nested
 * operations before the analysis, the analysis itself and the nested operations after it. The
 * kinematic analysis builds its solvers at the start of a run and solves positions, then
 * velocities, then accelerations at a time point, with the study's handlers evaluated in between.
 * The inverse dynamic analysis sends its steps through such a kinematic analysis, adds the
 * equilibrium and can search for the offsets that bring the force-dependent reactions to zero.
 * Inside a step failures travel as error values; they become thrown messages when the step is
 * judged.
 */
#include "KivModelLib/studies/KivMechOpr.h"

#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"

#include "KivModelLib/studies/AMechSysModel_KivMechStudy.h"
#include "KivModelLib/studies/CNonLinEqFDK.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"
#include "RUzod/kinsolve/CKinSolver_ApproximateVelAccAnal.h"
#include "RUzod/kinsolve/CKinSolver_NewtonRaphson.h"
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"
#include "RUzod/optim/CNonLinEqSolver.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/optim/COptProbNonLinEq.h"
#include "RUzod/optim/COptProbUnconstrainedPolynomial.h"
#include "RUzod/optim/COptSolverComplexPenalty.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivMechSolverEnums.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/studies/KivOprSetMechSolver.h"
#include "KivModelLib/studies/KivOprSetNLEqSolver.h"
#include "KivStd/operations/KivOprSetUI.h"
#include "KivStd/outputs/KivOutputFolder.h"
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
#include "Kivlang/ObjectMessages.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "core/AUsrMsg.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/MessageContext.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <utility>

namespace {

// Source lines of the failure reports of the kinematic analysis.
constexpr int kIndeterminateLine = 611;
constexpr int kOverconstrainedLine = 614;
constexpr int kFailedLine = 617;
constexpr const char* kSourceFile = "KivModelLib/KivMechOpr";

// Asks the object's own descriptor, so a null object and an object without a descriptor both
// answer false. The static casts in the DynamicCast methods below rest on this answer.
bool IsOfClass(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    const KivRuntimeClass* own = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

// Gives null when there is no global root, no member of that name or a member that is not an enum
// state, so the result has to be tested before use.
KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

// Leaves the display priority as it is when the state PriorityLow cannot be found; the constructor
// of KivMechOpr can therefore call it without a global root.
void SetLowPriority(KivOperation& operation) {
    if (KivEnumState* low = GlobalState("PriorityLow"))
        operation.GetSettings().GetDisplayPriority().Data()[0] = low;
}

// The object itself, or the target of a linked reference.
KivObject* Resolved(KivObject* object) {
    // Follows a single link. A flagged reference without a target stands for itself, so an object
    // that is not null does not resolve to null.
    if (object != nullptr && object->IsReferenceFlagSet() && object->GetLinkedTarget() != nullptr)
        return object->GetLinkedTarget();
    return object;
}

// Members made here are optional for the model to set unless the caller says otherwise, as the
// error outputs do with Denied. Mind the order of the arguments: CreateMember takes the demand
// before the moment, this helper after it.
template <typename T>
T* MakeMember(KivFolder* owner, const char* name, EvalMoment moment,
              InitDemand demand = InitDemand::Optional) {
    return CreateMember<T>(owner, name, demand, moment);
}

// Adds the differences of values[0, N) with themselves to the lanes of `found`, two at a time: a
// number's difference with itself is +0 unless the number is a NaN or an infinity, when it is NaN,
// and a sum of zeros and a NaN is NaN, so that a lane of the sums is NaN exactly when some number
// added to it is not finite.
template <int N> __m128d AddSelfDifferences(__m128d found, const double* values) {
#pragma GCC unroll 4
    // For N = 7 the pairs start at 0, 2 and 4 and the number at 6 is left for the scalar step
    // below; for N = 6 the three pairs cover the whole range.
    for (int i = 0; i + 1 < N; i += 2) {
        const __m128d pair = _mm_loadu_pd(values + i);
        found = _mm_add_pd(found, _mm_sub_pd(pair, pair));
    }
    if constexpr (N % 2 != 0) {
        // The scalar add works on the low lane and passes the high lane of found through, so a NaN
        // gathered there by the pairs is not lost.
        const __m128d last = _mm_load_sd(values + N - 1);
        found = _mm_add_sd(found, _mm_sub_sd(last, last));
    }
    return found;
}

// Whether a lane of the sums of AddSelfDifferences is NaN.
bool FoundNonFinite(__m128d found) {
    // A NaN is unordered even with itself, so a set mask bit marks a lane that has taken in a
    // number that is not finite.
    return _mm_movemask_pd(_mm_cmpunord_pd(found, found)) != 0;
}

// True when the two vectors hold the same numbers place by place as operator== takes them (a NaN
// equals nothing, -0 equals 0): the whole range compared two numbers at a time without a branch
// per number, as a step's comparison finds them equal.
bool SameNumbers(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t count = x.size();
    if (y.size() != count)
        return false;
    __m128d differ = _mm_setzero_pd();
    std::size_t i = 0;
    for (; i + 1 < count; i += 2)
        differ = _mm_or_pd(differ, _mm_cmpneq_pd(_mm_loadu_pd(x.data() + i), _mm_loadu_pd(y.data() + i)));
    // The pairs leave one number over when the count is odd: with 7 numbers the loop stops at i =
    // 6 and the last one is compared by itself. With 6 it stops at i = count, and the test of i
    // keeps the read inside the vector. Two empty vectors are equal.
    return _mm_movemask_pd(differ) == 0 && (i == count || x[i] == y[i]);
}

const char* const kBetaNote =
    "KivMechOprKinAnl is being extended with new solver options that are currently in a beta phase and you "
    "have initialized one of these options.\nVersion 6.1 is preparing this extension by hidden(deprecated) "
    "members to select these new options. Future versions will make these options fully function, current "
    "functionality avaialble with these options is in a beta state and not recommended for actual use.";

// Goes down through nested folders, since the access is set on one member spec at a time; a member
// that is not a folder ends its branch of the walk.
void DeprecateAll(KivObject* object, const char* note) {
    object->GetMemberSpec().SetAccess(AccessLevel::Deprecated, note);
    if (auto* folder = dynamic_cast<KivFolder*>(object))
        for (std::size_t i = 0; i < folder->GetMemberCount(); ++i)
            DeprecateAll(folder->GetMember(i), note);
}

using Clock = std::chrono::steady_clock;

// The cast cuts to whole milliseconds: 1.9 ms count as 1.
long long ElapsedMs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

// --- KivMechOprBase ---------------------------------------------------------------------------------

KivMechOprBase::KivMechOprBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, void*)
    : KivOperation(owner, name, std::move(spec)) {
    GetAcceptedOwners().Add(KivMechStudyBase::GetRuntimeClass(), true);
}

// Accepts a linked reference and casts its target, so the pointer returned may differ from the one
// passed in.
KivMechOprBase* KivMechOprBase::DynamicCast(KivObject* object) {
    object = Resolved(object);
    return IsOfClass(object, KivMechOprBase::GetRuntimeClass()) ? static_cast<KivMechOprBase*>(object)
                                                                : nullptr;
}

// Looks at the direct owner alone and gives null when that is no study. The step methods that
// dereference the result without a test rely on RunAnalysis or DoKinematicAnalysis having returned
// early in that case.
KivMechStudyBase* KivMechOprBase::GetStudy() const {
    return KivMechStudyBase::DynamicCast(GetOwner());
}

// Works on a copy, so the member keeps its name: Run_A is shown as "Run A".
std::string KivMechOprBase::GetDisplayName() const {
    std::string text(GetName().GetView());
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

void KivMechOprBase::UpdateDesignVariables() {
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
    // The base constructor has entered the study class as an owner. It is cleared first because a
    // sub-process sits inside a mechanical operation, one level below the study.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivMechOprBase::GetRuntimeClass(), true);
}

// Tries the owner and then the owner's owner, since the usual owner is an operation that belongs
// to the study. From a deeper nesting the study is not found and the result is null.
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

// Looks at the head of the list alone. An empty list or a first operation of another class gives
// null, and the two questions below then answer false.
KivMechOprBase* KivMechOprSubProcess::FirstMechanicalOperation() {
    return GetOperationCount() > 0 ? KivMechOprBase::DynamicCast(GetOperation(0)) : nullptr;
}

// Lets the parent avoid doing the same preparation twice: when the first nested operation updates
// the design variables itself, KivMechOpr::Execute leaves its own update out. The question about
// load-time positions below serves the same purpose.
bool KivMechOprSubProcess::UpdatesDesignVariablesFirst() {
    KivMechOprBase* first = FirstMechanicalOperation();
    return first != nullptr && first->UpdatesDesignVariablesFirst();
}

bool KivMechOprSubProcess::RestoresLoadTimePositionsFirst() {
    KivMechOprBase* first = FirstMechanicalOperation();
    return first != nullptr && first->RestoresLoadTimePositionsFirst();
}

// Runs the operations in list order with one progress step for each. Nothing is caught here, so an
// exception from one operation keeps the later ones from running and goes on to the parent, which
// notes the run time.
void KivMechOprSubProcess::Execute(AWorkerControl* record) {
    const std::string title = GetDisplayName();
    BeginExecution(record, title.c_str());
    const int n = GetOperationCount();
    if (record != nullptr)
        record->SetStepCount(n);
    for (int i = 0; i < n; ++i) {
        BeginStep(record, nullptr);
        KivOperation* operation = GetOperation(i);
        operation->Execute(record);
        // A single-step kinematic analysis (the study's initial conditions) only places the model
        // for the run it prepares, which builds solvers of its own.
        if (auto* kinematics = dynamic_cast<KivMechOprKinAnl*>(operation);
            kinematics != nullptr && kinematics->GetSingleStepOnOff().IsOn())
            kinematics->ReleaseSolver();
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

// The frame both analyses share: design variables, load-time positions, PreOperation, RunAnalysis
// and PostOperation, in this order. A throw from one of them skips the rest, EndExecution
// included, so PostOperation sees the results of a completed analysis.
void KivMechOpr::Execute(AWorkerControl* record) {
    const std::string title = GetDisplayName();
    BeginExecution(record, title.c_str());
    PrepareRun();
    bool designFirst = false;
    bool positionsFirst = false;
    // A negative count announces no steps and leaves both preparations switched off; the nested
    // operations and the analysis below are still reached.
    if (GetRunStepCount() < 0) {
        if (record != nullptr)
            record->SetStepCount(0);
    } else {
        designFirst = UpdatesDesignVariablesFirst() && !m_preOperation->UpdatesDesignVariablesFirst();
        positionsFirst =
            RestoresLoadTimePositionsFirst() && !m_preOperation->RestoresLoadTimePositionsFirst();
        // With both preparations due and 100 time steps the record is told 102 steps; a
        // single-step kinematic analysis, which counts 2 by itself, is told 4. The count must
        // match the BeginStep calls made below and in RunAnalysis.
        if (record != nullptr)
            record->SetStepCount((designFirst ? 1 : 0) + (positionsFirst ? 1 : 0) + GetRunStepCount());
    }
    m_runTime = 0;
    m_start = Clock::now();
    // The recorders picture the time steps of this analysis, not its preparation.
    const PictureRun pictures(*this, StepsThroughTime());
    try {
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
        // An empty sub-process is passed over entirely, so it opens no execution of its own in the
        // record.
        if (m_preOperation->GetOperationCount() > 0)
            m_preOperation->Execute(record);
        {
            // Messages of the analysis tell the study's step and time.
            KivMechStudyBase* study = GetStudy();
            const AUsrIO::MessageContextScope steps(study != nullptr ? study->BeginStepMessages()
                                                                     : AUsrIO::CurrentMessageContext());
            RunAnalysis(record);
        }
        if (m_postOperation->GetOperationCount() > 0)
            m_postOperation->Execute(record);
    } catch (...) {
        // The time up to the failure is added before the exception goes on, so PrintSummary also
        // tells how long a broken-off run took.
        m_runTime += ElapsedMs(m_start, Clock::now());
        throw;
    }
    // One reading serves both the sum and the new start, so a later addition to the run time
    // cannot count this span twice or lose a piece between two readings.
    const Clock::time_point now = Clock::now();
    m_runTime += ElapsedMs(m_start, now);
    m_start = now;
    EndExecution(record, nullptr);
}

// The run time is kept in milliseconds and printed in seconds: 2500 appears as 2.5.
void KivMechOpr::PrintSummary(std::ostream& out) {
    out << "Total simulation time: " << static_cast<double>(m_runTime) / 1e3 << "\n";
}

// Needs an operation that records data, which both analyses switch on in their constructors, and
// at least one state in the study's output.
bool KivMechOpr::HasStepData() {
    KivMechStudyBase* study = GetStudy();
    return m_recordsData && study != nullptr &&
           study->GetOutputFolder().GetAbscissaFolder().GetStateCountCurrent().Data()[0] > 0;
}

// The study's operations write to one output folder, so the state count noted at the end of this
// operation's last recorded step is compared with the present one. After another run has left a
// different count, the rows are no longer taken for this operation's own.
bool KivMechOpr::IsStepAvailable(int i) {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return false;
    KivOutputFolder& output = study->GetOutputFolder();
    return output.GetAbscissaFolder().GetStateCountCurrent().Data()[0] == m_lastRunStateCount &&
           output.IsStateDataComplete(i);
}

// Gives false before anything is restored when the row is not available, so a refused request
// leaves the study as it stands.
bool KivMechOpr::LoadStep(int i) {
    KivMechStudyBase* study = GetStudy();
    if (!m_recordsData || study == nullptr || !IsStepAvailable(i))
        return false;
    return RestoreOutputRow(&study->GetOutputFolder(), i);
}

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

// Begin and end stay paired although nothing happens in between, so the record sees a complete
// execution when an old model runs this operation.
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
    m_recordsData = true;
    m_kinematicTol->Data()[0] = 1e-6;
    m_maxIteration->Data()[0] = 3000;
    // Reaches the optimisation solver alone, as its number of restarts; the study's own analysis
    // and the determinate solver are called without it. ApproxVelAccPerturb below likewise matters
    // to the optimisation path alone.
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
    m_solver->AllowClass(KivOprSetKinematics::GetRuntimeClass());
    // By default Solver points into this operation's own SolverOptions, at the first determinate
    // settings. The analysis consults it when SolverType is KinSolSettingNotUsed; with the other
    // types the pointer has no influence on the result.
    m_solver->Data()[0] = TObjectPtrData{&m_solverOptions->GetKinSolDet1(), nullptr};
    m_solver->GetMemberSpec().SetAccess(AccessLevel::Deprecated, kBetaNote);
    DeprecateAll(m_solverOptions, kBetaNote);
    // The error belongs to one time point, hence the dependency on the study's time. Under an
    // owner that is not a study the member gets no dependency.
    if (KivMechStudyBase* study = KivMechStudyBase::DynamicCast(owner))
        m_kinematicError->AddDependency(&study->GetTime());
}

KivMechOprKinAnl::~KivMechOprKinAnl() = default;

KivMechOprKinAnl* KivMechOprKinAnl::DynamicCast(KivObject* object) {
    object = Resolved(object);
    return IsOfClass(object, KivMechOprKinAnl::GetRuntimeClass()) ? static_cast<KivMechOprKinAnl*>(object)
                                                                  : nullptr;
}

const t_ErrVal& KivMechOprKinAnl::UnknownSolverTypeError() {
    // Built at the first call and returned by reference, so callers can return it as a step's
    // error or compare another error with it. The other named errors below work the same way.
    static const t_ErrVal error("Unknown kinematic solver type");
    return error;
}

// With the switch off a run starts from the positions the segments have at that moment, for
// example those left by the run before.
bool KivMechOprKinAnl::RestoresLoadTimePositionsFirst() {
    return m_useStartGuessOnOff->IsOn();
}

// The single-step run counts 2 for its two BeginStep calls, one for the analysis and one for the
// dependent values. Otherwise the count is the number of time points, or 0 without a study.
int KivMechOprKinAnl::GetRunStepCount() {
    if (m_singleStepOnOff->IsOn())
        return 2;
    KivMechStudyBase* study = GetStudy();
    return study != nullptr ? study->GetTimeStepCount() : 0;
}

namespace {

// The kinematic solver a settings folder's Type stands for.
int SolverKindOfSystem(KinSysKind kind) {
    switch (kind) {
    case KinSysKind::KIN_SYS_DET1:
        return static_cast<int>(KinSolverKind::KinSolDeterminate);
    case KinSysKind::KIN_SYS_DET2:
        return static_cast<int>(KinSolverKind::KinSolDeterminate2);
    case KinSysKind::KIN_SYS_OVER_DET1:
        return static_cast<int>(KinSolverKind::KinSolOverDeterminate);
    }
    // Reached by a value outside the enum. Here, as in ReleaseSolver, -1 marks that there is no
    // solver kind to build.
    return -1;
}

} // namespace

// A missing root or member counts as 0. The two users read the value differently: MakeNLEqSolver
// distinguishes 0 from the rest, while BuildSolver asks for exactly 1, so a change of the values
// has to be checked against both.
int KivMechOprKinAnl::GetPardisoOnOff() {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    auto* value = root != nullptr ? dynamic_cast<KivIntVar*>(root->FindByPath("System.Lib.MKL.PARDISO_OnOff"))
                                  : nullptr;
    return value != nullptr ? static_cast<int>(value->Data()[0]) : 0;
}

// Gives null when Solver refers to nothing or to an object of another class; a linked reference is
// followed to its target first.
KivOprSetKinematics* KivMechOprKinAnl::GetKinematicSettings() const {
    return dynamic_cast<KivOprSetKinematics*>(Resolved(m_solver->GetObjectAt(0)));
}

// BuildSolver makes at most one of the two, so the order of the tests does not matter. The result
// is null for KinSolOff, for an unknown kind and after ReleaseSolver.
AMech::CKinematicSolver* KivMechOprKinAnl::GetKinematicSolver() const {
    if (m_detSolver != nullptr)
        return m_detSolver.get();
    return m_optSolver.get();
}

const t_ErrVal& KivMechOprKinAnl::MissingKinematicSettingsError() {
    static const t_ErrVal error(
        "SolverType is KinSolSettingNotUsed, but Solver refers to no kinematic solver settings "
        "(KivOprSetKinematics)");
    return error;
}

const t_ErrVal& KivMechOprKinAnl::MissingNLEqSettingsError() {
    static const t_ErrVal error(
        "The kinematic solver settings refer to no nonlinear-equation solver settings (KivOprSetNLEqSolver)");
    return error;
}

// Translates one settings folder into an equation solver made by the kinematic solver in force, so
// BuildSolver must have created that one before. The tolerance is handed in from the operation's
// KinematicTol; the iteration limit comes from the folder. Null means that no kinematic solver
// exists or that it made none for the kind.
std::unique_ptr<RUzod::Opt::CNonLinEqSolver>
KivMechOprKinAnl::MakeNLEqSolver(const KivOprSetNLEqSolver& settings, double tolerance) {
    AMech::CKinematicSolver* kinematicSolver = GetKinematicSolver();
    if (kinematicSolver == nullptr)
        return nullptr;
    const NewtonSolverKind type = settings.GetSolverKind();
    int kind = -1;
    switch (type) {
    case NewtonSolverKind::NEWTON_RELAX:
        kind = 1;
        break;
    case NewtonSolverKind::NEWTON_GSS:
        kind = 2;
        break;
    case NewtonSolverKind::CONTINUATION1:
        kind = 3;
        break;
    case NewtonSolverKind::CONTINUATION2:
        kind = 4;
        break;
    }
    std::unique_ptr<RUzod::Opt::CNonLinEqSolver> solver = kinematicSolver->CreateNonLinEqSolver(kind);
    if (solver == nullptr)
        return nullptr;
    solver->SetTolerance(tolerance);
    solver->SetMinStep(1e-7);
    solver->SetMeritNormType(1, nullptr);
    solver->SetResidualNormType(0, nullptr);
    if (auto* newton = dynamic_cast<RUzod::Opt::CNonLinEqSolverNewtonRaphsonBase*>(solver.get())) {
        // A negative limit is raised to 0 before the cast: as an unsigned number -1 would turn
        // into the largest count there is.
        newton->maxIterations = static_cast<std::size_t>(std::max(settings.GetMaxIteration(), 0));
        newton->maxRelaxation = settings.GetSearchIntervalLength();
    } else if (auto* continuation =
                   dynamic_cast<RUzod::Opt::CNonLinEqSolverContinuationMethod*>(solver.get())) {
        continuation->maxSteps = static_cast<std::size_t>(std::max(settings.GetMaxIteration(), 0));
        // The path settings exist in the continuation class of settings alone. With settings of
        // another class the solver keeps the values it was made with.
        if (const auto* path = dynamic_cast<const KivOprSetNLEqSolverCont*>(&settings)) {
            continuation->initialStep = path->GetInitStepSize();
            continuation->nomAngle = path->GetNomAngle();
            continuation->nomContraction = path->GetNomContraction();
            continuation->nomDistance = path->GetNomDistance();
        }
    }
    // The sparse direct solver: the PARDISO choice unless the System value switches it off.
    solver->SetSparseLinearSolver(GetPardisoOnOff() == 0 ? 1 : 0);
    return solver;
}

// The main solver is set before the fallbacks, which are added in the order of their list. A
// folder without a main solver passes here and is reported at the first step, by SettingsPath.
void KivMechOprKinAnl::AddNLEqSolvers(const KivOprSetKinematics& settings) {
    AMech::CKinematicSolver* kinematicSolver = GetKinematicSolver();
    if (kinematicSolver == nullptr)
        return;
    const double tolerance = m_kinematicTol->Data()[0];
    if (KivOprSetNLEqSolver* main = settings.GetSolver())
        kinematicSolver->SetMainNonLinEqSolver(MakeNLEqSolver(*main, tolerance));
    for (KivOprSetNLEqSolver* fallback : settings.GetFallBackSolvers())
        kinematicSolver->AddFallbackNonLinEqSolver(MakeNLEqSolver(*fallback, tolerance));
}

// Makes the objects for the solver kind chosen now and sizes the workspaces for the study's
// present coordinates. The analysis goes by the kind stored here and not by SolverType, so a type
// changed during a run takes effect at the next build. Call it before the first
// DoKinematicAnalysis of a run; the inverse dynamic analysis does so for the kinematic analysis it
// uses.
void KivMechOprKinAnl::BuildSolver() {
    KivMechStudyBase* study = GetStudy();
    m_builtSolverKind = static_cast<int>(m_solverType->GetKind());
    m_builtFromSettings = m_solverType->GetKind() == KinSolverKind::KinSolSettingNotUsed;
    KivOprSetKinematics* settings = m_builtFromSettings ? GetKinematicSettings() : nullptr;
    // KinSolSettingNotUsed names no solver itself, so the kind is taken from the settings folder.
    // Without a folder it is -1, nothing is built and SettingsPath reports the missing settings at
    // the first step.
    if (m_builtFromSettings)
        m_builtSolverKind = settings != nullptr ? SolverKindOfSystem(settings->GetSystemKind()) : -1;
    // Dependents go before what they work on.
    m_approxSolver.reset();
    m_optSolver.reset();
    m_problem.reset();
    m_detSolver.reset();
    m_model.reset();
    if (study == nullptr)
        return;
    switch (static_cast<KinSolverKind>(m_builtSolverKind)) {
    // This kind has no solver object, because DoKinematicAnalysis hands the work to the study. The
    // model is still made: it supplies the constraint count used below and receives the operation
    // and the control record in RunAnalysis.
    case KinSolverKind::KinSolOff:
        m_model = std::make_unique<AMechStudy::CKivMechStudyModel>(*study);
        break;
    case KinSolverKind::KinSolDeterminate:
        m_model = std::make_unique<AMechStudy::CKivMechStudyModel>(*study);
        m_detSolver = std::make_unique<AMech::CKinSolver_NewtonRaphson>(*m_model);
        break;
    case KinSolverKind::KinSolOverDeterminate:
    case KinSolverKind::KinSolDeterminate2:
        // The two kinds share the optimisation solver and differ in the model's second argument
        // and in the problem: plain least squares for KinSolDeterminate2, least squares with
        // diagonal weights for KinSolOverDeterminate.
        m_model = std::make_unique<AMechStudy::CKivMechStudyModel>(
            *study, m_builtSolverKind == static_cast<int>(KinSolverKind::KinSolDeterminate2) ? 1 : -1);
        if (m_builtSolverKind == static_cast<int>(KinSolverKind::KinSolDeterminate2))
            m_problem = std::make_unique<AMech::CKinOptProbConstrainedLeastSquare>(*m_model);
        else
            m_problem = std::make_unique<AMech::CKinOptProbConstrainedDiagWeightedLeastSquare>(*m_model);
        m_optSolver = std::make_unique<AMech::CKinSolver_Optimization_NewtonRaphson>(*m_model, *m_problem);
        if (GetPardisoOnOff() == 1)
            m_optSolver->SetLinearSolver(AMech::CKinSolver_Optimization_NewtonRaphson::PARDISO);
        m_optSolver->SetSparseSolverSettings(
            m_sparseSolverDiagEps->Data()[0],
            static_cast<int>(m_sparseSolverMaxIterativeRefinements->Data()[0]),
            m_sparseSolver2x2pivoting->IsOn());
        // OptimisationPath sets tolerance, iterations and restarts on the optimiser but asks this
        // wrapper for the position, velocity and acceleration analyses, so the two must be made
        // and released together.
        m_approxSolver = std::make_unique<AMech::CKinSolver_ApproximateVelAccAnal>(*m_optSolver);
        break;
    // Leaves the model and the solvers null. The tests below allow for that, and the first step
    // answers with an error value.
    default:
        break;
    }
    if (settings != nullptr)
        AddNLEqSolvers(*settings);
    // The solvers' progress and attempt lines are debug records of the "KIN" channel.
    if (m_model != nullptr)
        m_model->SetLogTargets(LogTargets::Kin);
    if (m_problem != nullptr)
        m_problem->SetLogTargets(LogTargets::Kin);
    if (m_detSolver != nullptr)
        m_detSolver->SetLogTargets(LogTargets::Kin);
    if (m_optSolver != nullptr)
        m_optSolver->SetLogTargets(LogTargets::Kin);
    if (m_approxSolver != nullptr)
        m_approxSolver->SetLogTargets(LogTargets::Kin);
    const std::size_t nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
    const std::size_t nh = m_model != nullptr ? m_model->GetNumHardConstraints() : 0;
    // Only the approximate solver's steps are recorded (RecordHistory): without it the history
    // takes no memory, which for a long chain would be time points × coordinates.
    m_historyRows = m_approxSolver != nullptr ? study->GetTimeStepCount() + 1 : 0;
    // In a position-only analysis FinishAnalysis hands this vector to the study by bare pointer as
    // velocities and as accelerations, so it must be at least as long as the velocity coordinates.
    m_zero.assign(std::max(nq, static_cast<std::size_t>(study->GetVelCoordinateCount())), 0.0);
    // A fresh vector is swapped in, so the memory of an earlier, larger run is given back instead
    // of being kept as capacity. For 100 time points and 10 segments there are 101 rows of 70
    // positions, which makes 7070 numbers.
    std::vector<double>(static_cast<std::size_t>(m_historyRows) * nq, 0.0).swap(m_positionHistory);
    std::vector<double>(static_cast<std::size_t>(m_historyRows) * nh, 0.0).swap(m_multiplierHistory);
    m_historyCount = 0;
    m_historyTime = study->GetFirstTime();
    const std::size_t nv =
        static_cast<std::size_t>(std::max<std::int64_t>(study->GetVelCoordinateCount(), 0));
    m_start.assign(nq, 0.0);
    m_solvedQ.assign(nq, 0.0);
    m_solvedVel.assign(nv, 0.0);
    m_solvedAcc.assign(nv, 0.0);
    // There is no solved step to carry forward yet, so the first step of a run starts from the
    // model's positions without a prediction.
    m_solvedValid = false;
}

// Undoes BuildSolver. Until that has run again DoKinematicAnalysis answers with the unknown-type
// error, as the stored kind is -1 and no solver is left.
void KivMechOprKinAnl::ReleaseSolver() {
    // Dependents go before what they work on.
    m_approxSolver.reset();
    m_optSolver.reset();
    m_problem.reset();
    m_detSolver.reset();
    m_model.reset();
    m_builtSolverKind = -1;
    m_builtFromSettings = false;
    m_historyRows = 0;
    m_historyCount = 0;
    // Empty vectors are swapped in because clear() would keep the allocated memory.
    for (std::vector<double>* workspace : {&m_zero, &m_positionHistory, &m_multiplierHistory, &m_start,
                                           &m_solvedQ, &m_solvedVel, &m_solvedAcc})
        std::vector<double>().swap(*workspace);
    m_solvedValid = false;
}

// Fills m_start with the model's present positions and, when it returns true, moves them forward
// by the rates of the last solved step. The caller starts from m_start in both cases; the result
// tells it whether a second attempt from the unmoved positions makes sense.
bool KivMechOprKinAnl::PredictStart(double time, bool smallStep) {
    m_model->GetPositions(m_start.data());
    // The rates fit only if the segments still stand exactly where the last solved step left them;
    // a reset to load-time positions or a changed offset ends the prediction. A small-step call
    // has its start chosen by the caller, and at the same time h would be 0.
    if (!m_solvedValid || smallStep || time == m_solvedTime || !SameNumbers(m_start, m_solvedQ))
        return false;
    const double h = time - m_solvedTime;
    // Per segment: the origin by r + h·ṙ + h²/2·r̈; the axes turned by the rotation vector
    // φ' = h·ω' + h²/2·ω̇' in the segment's own axes, e ← e ⊗ (cos |φ'|/2, sin |φ'|/2 · φ'/|φ'|),
    // which keeps the Euler parameters of unit length and is exact for a turn about a fixed axis
    // at a uniform angular acceleration.
    // The six numbers h·v + h²/2·a of a segment two at a time, each lane's operations those of
    // the plain expression (h²/2 as (0.5·h)·h).
    const std::size_t segments = m_solvedVel.size() / 6;
    const __m128d hPair = _mm_set1_pd(h);
    const __m128d halfSquarePair = _mm_set1_pd(0.5 * h * h);
    // Gives h·v + h²/2·a for two numbers: with h = 0.1, v = 2 and a = 4 a lane becomes 0.2 + 0.02
    // = 0.22.
    const auto advance = [hPair, halfSquarePair](const double* v, const double* a) {
        return _mm_add_pd(_mm_mul_pd(hPair, _mm_loadu_pd(v)), _mm_mul_pd(halfSquarePair, _mm_loadu_pd(a)));
    };
    for (std::size_t s = 0; s < segments; ++s) {
        // A segment has seven position numbers, three for the origin and then four Euler
        // parameters, but six rates, three linear and then three angular; hence the two different
        // strides.
        double* r = m_start.data() + 7 * s;
        double* e = r + 3;
        const double* v = m_solvedVel.data() + 6 * s;
        const double* a = m_solvedAcc.data() + 6 * s;
        const __m128d d01 = advance(v, a);
        const __m128d d23 = advance(v + 2, a + 2);
        const __m128d d45 = advance(v + 4, a + 4);
        _mm_storeu_pd(r, _mm_add_pd(_mm_loadu_pd(r), d01));
        // The third coordinate is written by itself, because the high lane of d23 already holds
        // the first rotation component and the next place in memory is an Euler parameter.
        r[2] += _mm_cvtsd_f64(d23);
        const double phi[3] = {_mm_cvtsd_f64(_mm_unpackhi_pd(d23, d23)), _mm_cvtsd_f64(d45),
                               _mm_cvtsd_f64(_mm_unpackhi_pd(d45, d45))};
        const double angle = std::sqrt(phi[0] * phi[0] + phi[1] * phi[1] + phi[2] * phi[2]);
        // Without a rotation the factor below would be 0/0. The origin has been moved already, and
        // the Euler parameters stay as they are.
        if (angle == 0.0)
            continue;
        const double p0 = std::cos(0.5 * angle);
        const double k = std::sin(0.5 * angle) / angle;
        const double p[3] = {k * phi[0], k * phi[1], k * phi[2]};
        // The four old values are copied first since each of the new ones needs them all; writing
        // in place would mix old and new. From e = (1, 0, 0, 0) the product gives (p0, p[0], p[1],
        // p[2]).
        const double e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3];
        e[0] = e0 * p0 - e1 * p[0] - e2 * p[1] - e3 * p[2];
        e[1] = e0 * p[0] + p0 * e1 + e2 * p[2] - e3 * p[1];
        e[2] = e0 * p[1] + p0 * e2 + e3 * p[0] - e1 * p[2];
        e[3] = e0 * p[2] + p0 * e3 + e1 * p[1] - e2 * p[0];
    }
    return true;
}

// Reads the finished step back from the solver for the next PredictStart, so it must come after
// the velocity and acceleration analyses. Two segments have nq = 14 and nv = 12, which fits the
// test 7·(12/6) = 14; nv = 13 leaves a remainder and the prediction is dropped.
void KivMechOprKinAnl::KeepSolvedStep(double time, const AMech::CKinematicSolver& solver) {
    const std::size_t nq = m_solvedQ.size();
    const std::size_t nv = m_solvedVel.size();
    // Only a study of segments alone (7 position and 6 velocity coordinates each) whose step
    // has velocities and accelerations is carried forward.
    if (m_posAnalysisOnlyOnOff->IsOn() || nq != 7 * (nv / 6) || nv % 6 != 0) {
        m_solvedValid = false;
        return;
    }
    solver.GetPositions(m_solvedQ.data());
    solver.GetVelocities(m_solvedVel.data());
    solver.GetAccelerations(m_solvedAcc.data());
    m_solvedTime = time;
    m_solvedValid = true;
}

// Returns a copy of one recorded row, or an empty vector when the row has not been recorded. The
// offset uses the coordinate count the study has now, which must be the one of the last
// BuildSolver: row 2 of 14 coordinates starts at 28.
std::vector<double> KivMechOprKinAnl::GetPositionHistory(int row) const {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr || row < 0 || row >= m_historyCount || row >= m_historyRows)
        return {};
    const auto nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
    const auto begin =
        m_positionHistory.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * nq);
    return {begin, begin + static_cast<std::ptrdiff_t>(nq)};
}

void KivMechOprKinAnl::RecordHistory(double time, bool reanalysis) {
    if (m_approxSolver == nullptr || m_model == nullptr || m_historyCount < 0 ||
        m_historyCount >= m_historyRows)
        return;
    const std::size_t nq = m_model->GetNumCoordinates();
    const std::size_t nh = m_model->GetNumHardConstraints();
    const auto row = static_cast<std::size_t>(m_historyCount);
    // The counts are read from the model now, while the storage was sized in BuildSolver, so the
    // end of the row is checked before the solver writes through the pointer.
    if ((row + 1) * nq <= m_positionHistory.size())
        m_approxSolver->GetPositions(m_positionHistory.data() + row * nq);
    if (nh > 0 && (row + 1) * nh <= m_multiplierHistory.size())
        m_approxSolver->GetLambda(m_multiplierHistory.data() + row * nh);
    // An ordinary analysis takes its row and moves on to the next. A re-analysis at the time noted
    // last leaves the counter alone, so the next record overwrites the row just written.
    if (!reanalysis || time != m_historyTime) {
        ++m_historyCount;
        m_historyTime = time;
    }
}

// Completes a step whose positions are solved; a template because both solvers offer the two
// analyses under the same names. The position handler runs before the velocity analysis and the
// velocity handler before the acceleration analysis, so each analysis finds the study up to date.
// An error returns at once and leaves the later handlers unevaluated.
template <typename Solver> t_ErrVal KivMechOprKinAnl::FinishAnalysis(Solver& solver) {
    KivMechStudyBase& study = *GetStudy();
    const bool positionOnly = m_posAnalysisOnlyOnOff->IsOn();
    study.EvaluateHandler(study.GetPosHandler());
    if (positionOnly) {
        // Zeros are written instead of leaving the coordinates alone, since the study may still
        // hold the rates of an earlier analysis. The accelerations below are treated the same way.
        study.SetVelCoordinates(m_zero.data());
    } else if (t_ErrVal error = solver.DoVelocityAnalysis(); error.IsError()) {
        return error;
    }
    study.EvaluateHandler(study.GetVelHandler());
    if (positionOnly) {
        study.SetAccCoordinates(m_zero.data());
    } else if (t_ErrVal error = solver.DoAccelerationAnalysis(); error.IsError()) {
        return error;
    }
    study.EvaluateHandler(study.GetAccHandler());
    return {};
}

// Solves one time point with the Newton-Raphson solver: the settings go in again at each call, the
// positions are solved from the predicted or the present start, and FinishAnalysis adds the rates.
// On success the step is kept as the base of the next prediction.
t_ErrVal KivMechOprKinAnl::DeterminatePath(int step, int maxIterations, double relax, bool reanalysis,
                                           bool smallStep) {
    KivMechStudyBase& study = *GetStudy();
    AMech::CKinSolver_NewtonRaphson& solver = *m_detSolver;
    solver.SetPositionTolerance(m_kinematicTol->Data()[0]);
    solver.SetMaxIterations(maxIterations);
    solver.SetRelaxation(relax);
    solver.SetReanalysisFlag(reanalysis ? 1 : 0);
    solver.SetSmallStepFlag(smallStep ? 1 : 0);
    const double time = study.GetTimePoint(step);
    // A smooth motion starts near the solution when carried forward from the last step: a long
    // chain then needs a few Newton steps where it needs many from the last step's positions. The
    // solver takes such a start on to the exact solution within rounding, so that the result
    // stays within the kinematic tolerance of the one reached from the last step's positions.
    const bool predicted = PredictStart(time, smallStep);
    solver.SetPredictedStart(predicted);
    solver.SetPositions(m_start.data());
    solver.SetTime(time);
    t_ErrVal error = solver.DoPositionAnalysis();
    if (error.IsError() && predicted) {
        // The prediction led astray: the analysis from the last step's positions decides.
        solver.SetPredictedStart(false);
        // PredictStart agreed to move the start because the present positions equalled m_solvedQ,
        // so this vector still holds the start before the prediction.
        solver.SetPositions(m_solvedQ.data());
        error = solver.DoPositionAnalysis();
    }
    // The error is stored in the operation and in the study before the failure is returned, so a
    // failed step shows how far it was from the tolerance.
    m_kinematicError->Data()[0] = solver.GetKinematicError();
    study.GetKinematicError().Data()[0] = solver.GetKinematicError();
    // The kept step is dropped until this one has come through its accelerations. A failure on the
    // way thus leaves the next analysis without a prediction.
    m_solvedValid = false;
    if (error.IsError())
        return error;
    error = FinishAnalysis(solver);
    if (error.IsEmpty())
        KeepSolvedStep(time, solver);
    return error;
}

// Solves one time point with the optimisation solver through its wrapper. The argument fallbacks
// is -1 when the settings folder governs the solver: the restart attempts are then left as they
// are, since the fallback solvers were added in BuildSolver.
t_ErrVal KivMechOprKinAnl::OptimisationPath(int step, int maxIterations, double relax, bool reanalysis,
                                            bool smallStep, int fallbacks) {
    KivMechStudyBase& study = *GetStudy();
    AMech::CKinSolver_Optimization_NewtonRaphson& solver = *m_optSolver;
    AMech::CKinSolver_ApproximateVelAccAnal& approx = *m_approxSolver;
    solver.SetOptimalityTolerance(m_kinematicTol->Data()[0]);
    solver.SetMaxIterations(maxIterations);
    solver.SetRelaxation(relax);
    if (fallbacks >= 0)
        solver.SetRestartAttempts(fallbacks);
    approx.SetPerturbation(m_approxVelAccPerturb->Data()[0]);
    const double time = study.GetTimePoint(step);
    approx.SetTime(time);
    std::vector<double> q(m_model->GetNumCoordinates());
    m_model->GetPositions(q.data());
    approx.SetPositions(q.data());
    // The multipliers start from zero at each call, one for each hard constraint, whereas the
    // positions start from where the model stands.
    const std::vector<double> lambda(m_model->GetNumHardConstraints(), 0.0);
    approx.SetLambda(lambda.data());
    approx.SetSmallStepFlag(smallStep ? 1 : 0);
    const t_ErrVal error = approx.DoPositionAnalysis();
    m_kinematicError->Data()[0] = solver.GetKinematicError();
    study.GetKinematicError().Data()[0] = solver.GetKinematicError();
    // Chosen by the settings folder, only a solved position enters the history.
    if (fallbacks >= 0 || error.IsEmpty())
        RecordHistory(time, reanalysis);
    if (error.IsError())
        return error;
    return FinishAnalysis(approx);
}

// Takes the iteration limit and the relaxation from the main equation solver's settings, the
// latter from the search interval length, so the operation's own MaxIteration and Relax have no
// effect on this way. KinematicTol still applies.
t_ErrVal KivMechOprKinAnl::SettingsPath(int step, bool reanalysis, bool smallStep) {
    KivOprSetKinematics* settings = GetKinematicSettings();
    if (settings == nullptr)
        return MissingKinematicSettingsError();
    const KivOprSetNLEqSolver* equations = settings->GetSolver();
    if (equations == nullptr)
        return MissingNLEqSettingsError();
    const int maxIterations = equations->GetMaxIteration();
    const double relax = equations->GetSearchIntervalLength();
    // The folder is read again at each step, while the solvers date from BuildSolver. If its type
    // has been switched to the other family since, the solver needed is null and the step returns
    // an error.
    switch (settings->GetSystemKind()) {
    case KinSysKind::KIN_SYS_DET1:
        if (m_detSolver == nullptr)
            return UnknownSolverTypeError();
        return DeterminatePath(step, maxIterations, relax, reanalysis, smallStep);
    case KinSysKind::KIN_SYS_DET2:
    case KinSysKind::KIN_SYS_OVER_DET1:
        if (m_approxSolver == nullptr)
            return UnknownSolverTypeError();
        return OptimisationPath(step, maxIterations, relax, reanalysis, smallStep, -1);
    }
    return UnknownSolverTypeError();
}

// Gives 2 when the small-step assumption is off and the call itself is no small step, otherwise 0.
// With the default, the switch being on, the result is 0 for both kinds of call.
int KivMechOprKinAnl::WrapInitMode(bool smallStep) const {
    return !m_smallStepAssumptionOnOff->IsOn() && !smallStep ? 2 : 0;
}

// One time point without a message or a throw of its own for a failed solution: an empty error
// means success, and the caller reports the rest. The flag reanalysis marks a time point solved
// again with other offsets, smallStep a start close to the solution. The kinematic runs and the
// force-dependent search both come through here, after BuildSolver.
t_ErrVal KivMechOprKinAnl::DoKinematicAnalysis(int step, bool reanalysis, bool smallStep) {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return UnknownSolverTypeError();
    const double tolerance = m_kinematicTol->Data()[0];
    const int maxIterations = static_cast<int>(m_maxIteration->Data()[0]);
    const double relax = m_relax->Data()[0];
    const bool positionOnly = m_posAnalysisOnlyOnOff->IsOn();
    // Without the small-step assumption the wrapping objects start their wrapping afresh, for this
    // analysis only: whatever updates them after it (the next load, another operation) solves
    // from where they are, also when the analysis throws.
    struct InitModeScope {
        explicit InitModeScope(int mode) { gSPLineInitMode = gSPSheetInitMode = mode; }
        // Sets 0 and not a saved earlier value, so 0 is the mode in force between analyses.
        ~InitModeScope() { gSPLineInitMode = gSPSheetInitMode = 0; }
    } initMode(WrapInitMode(smallStep));
    if (LogTargets::Kin.Debug.IsEnabled()) {
        LogStream(LogTargets::Kin.Debug)
            << "KivMechOprKinAnl::DoKinematicAnalysis(t=" << study->GetTimePoint(step) << ")";
        const KivOprSetKinematics* settings = m_builtFromSettings ? GetKinematicSettings() : nullptr;
        if (!m_builtFromSettings)
            LogStream(LogTargets::Kin.Debug)
                << "SolverType = " << m_solverType->GetFirstStateName().GetView();
        else if (settings != nullptr)
            LogStream(LogTargets::Kin.Debug)
                << "Solver.Type = " << settings->GetType().GetFirstStateName().GetView();
    }
    // The settings folder is tested first, because m_builtSolverKind then holds the kind derived
    // from it and the switch below would run with the operation's own limits.
    if (m_builtFromSettings)
        return SettingsPath(step, reanalysis, smallStep);
    switch (static_cast<KinSolverKind>(m_builtSolverKind)) {
    case KinSolverKind::KinSolOff: {
        // The study's own Newton-Raphson analysis.
        LogTargets::Kin.Debug.Printf("KinSolOff - DoKinematicAnalysis(..):");
        const double error =
            study->KinematicAnalysis(study->GetTimePoint(step), tolerance, maxIterations, relax, positionOnly,
                                     study->GetForceDepKinematics(), false);
        m_kinematicError->Data()[0] = error;
        study->GetKinematicError().Data()[0] = error;
        // Written as a negated comparison so that a NaN also counts as a failure; a test for error
        // > tolerance would let it pass.
        if (!(std::fabs(error) <= tolerance))
            return AMech::ERR_POSITION_CONSTRAINTS;
        return {};
    }
    case KinSolverKind::KinSolDeterminate:
        if (m_detSolver == nullptr)
            return UnknownSolverTypeError();
        return DeterminatePath(step, maxIterations, relax, reanalysis, smallStep);
    case KinSolverKind::KinSolOverDeterminate:
    case KinSolverKind::KinSolDeterminate2:
        if (m_approxSolver == nullptr)
            return UnknownSolverTypeError();
        return OptimisationPath(step, maxIterations, relax, reanalysis, smallStep,
                                static_cast<int>(m_maxFallback->Data()[0]));
    default:
        // A solver type without a solver analyses nothing: that is an error, not a success.
        return UnknownSolverTypeError();
    }
}

// Finds NaN and infinity that an analysis has left behind without reporting an error. The kinds
// are judged in turn, so if positions and velocities are both affected, the error names the
// positions.
t_ErrVal KivMechOprKinAnl::CheckCoordinates() const {
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return {};
    // Each kind over every segment before the next kind, as the study's coordinates run: the
    // positions read where the segments keep them, the rates and accelerations through a room of
    // one segment's, so that no room of a whole chain's coordinates is written for the check.
    const std::vector<KivSeg*>& segments = study->GetSegments();
    __m128d found = _mm_setzero_pd();
    for (const KivSeg* segment : segments)
        found = AddSelfDifferences<7>(found, segment->GetPosCoordinateValues());
    if (FoundNonFinite(found))
        return AMech::ERR_INDEFINITE_POSITIONS;
    double values[6];
    for (const KivSeg* segment : segments) {
        segment->GetVelCoordinates(values);
        found = AddSelfDifferences<6>(found, values);
    }
    if (FoundNonFinite(found))
        return AMech::ERR_INDEFINITE_VELOCITIES;
    for (const KivSeg* segment : segments) {
        segment->GetAccCoordinates(values);
        found = AddSelfDifferences<6>(found, values);
    }
    if (FoundNonFinite(found))
        return AMech::ERR_INDEFINITE_ACCELERATIONS;
    return {};
}

// Comes back normally when the analysis reported no error and the coordinates are finite;
// otherwise ReportKinematicFailure throws. The constraint violations are listed first, and just
// for an error of the analysis, not for coordinates found non-finite here. The error is taken by
// reference because the coordinate check may set it.
void KivMechOprKinAnl::CheckStepResult(int i, double tolerance, t_ErrVal& error) {
    KivMechStudyBase* study = GetStudy();
    if (error.IsError() && study != nullptr)
        study->ReportConstraintViolations(tolerance);
    if (error.IsEmpty())
        error = CheckCoordinates();
    if (error.IsError())
        ReportKinematicFailure(i, error);
}

// Does not return: each way out logs its message and throws it. The two causes with a class of
// their own are picked by comparing the error value; the general message carries the step number
// and the error itself.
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

// The solvers are built anew for each run, so changed settings or a changed number of segments
// take effect here. Without a study the run ends before anything is stepped.
void KivMechOprKinAnl::RunAnalysis(AWorkerControl* record) {
    BuildSolver();
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return;
    if (m_model != nullptr) {
        // The model refers to this operation for the length of the run. The reference is taken
        // back after the run and also when it throws, so both exits below have to stay.
        m_model->SetOperation(this);
        m_model->SetControlRecord(record);
    }
    study->MarkObjects();
    try {
        if (m_singleStepOnOff->IsOn())
            RunSingleStep(record);
        else
            RunAllSteps(record);
    } catch (...) {
        if (m_model != nullptr)
            m_model->SetOperation(nullptr);
        throw;
    }
    if (m_model != nullptr)
        m_model->SetOperation(nullptr);
}

// Solves the time points in order, each from the positions the one before has left, and records a
// step as soon as it is evaluated. The first failure ends the run; the rows recorded before it
// remain.
void KivMechOprKinAnl::RunAllSteps(AWorkerControl* record) {
    KivMechStudyBase& study = *GetStudy();
    t_ErrVal error;
    study.BeginRun(this);
    study.MarkObjects();
    const int n = study.GetTimeStepCount();
    const double tolerance = m_kinematicTol->Data()[0];
    m_historyCount = 0;
    int i = 0;
    // Tells the handler below whether a BeginStep still waits for its end. It is cleared before
    // EndTimeStep is called, so a throw from there does not close the same step twice.
    bool stepOpen = false;
    try {
        for (i = 0; i < n; ++i) {
            BeginStep(record, i == 0 ? "Kinematic analysis" : nullptr);
            stepOpen = true;
            study.GetStepCounter().Data()[0] = i;
            error = DoKinematicAnalysis(i, false, false);
            if (error.IsEmpty())
                error = CheckCoordinates();
            if (error.IsEmpty()) {
                // The row is recorded after the forces, the outputs and the checks, so a throw
                // from one of them keeps an incomplete step out of the output.
                study.UpdateForceAll();
                study.EvaluateOutputMoments();
                study.CheckStepResults();
                study.SetStateIndex(0, i);
                study.RecordStep(true);
                // Noted after each recorded step and not once at the end, so the rows written
                // before a failure still count as available in IsStepAvailable.
                SetLastRunStateCount(static_cast<int>(
                    study.GetOutputFolder().GetAbscissaFolder().GetStateCountCurrent().Data()[0]));
            }
            if (error.IsError()) {
                // Throws for an error while the step is still marked open; the handler below then
                // closes the step and finishes the run.
                CheckStepResult(i, tolerance, error);
                stepOpen = false;
                EndTimeStep(record, "Kinematic analysis terminated");
                break;
            }
            stepOpen = false;
            EndTimeStep(record, i == n - 1 ? "Kinematic analysis completed" : nullptr);
        }
    } catch (...) {
        // The run ends here: the open step closes, the files get their footers, the failure goes on.
        if (stepOpen)
            EndTimeStep(record, "Kinematic analysis terminated");
        study.FinishRun();
        throw;
    }
    study.FinishRun();
    if (error.IsError())
        ReportKinematicFailure(i, error);
}

// Solves one chosen time point, then evaluates the dependent values as a second progress step. No
// row is recorded here, since the purpose is to place the model, for instance ahead of a full run.
void KivMechOprKinAnl::RunSingleStep(AWorkerControl* record) {
    KivMechStudyBase& study = *GetStudy();
    const int n = study.GetTimeStepCount();
    // The number given by the model is held within the time points: with 10 of them 25 becomes 9
    // and -3 becomes 0. The inner max keeps the upper bound at 0 when there are none, as
    // std::clamp requires it not to lie below the lower bound.
    const int k = std::clamp(static_cast<int>(m_singleStepNo->Data()[0]), 0, std::max(n - 1, 0));
    m_historyCount = 0;
    BeginStep(record, nullptr);
    study.GetStepCounter().Data()[0] = 0;
    t_ErrVal error;
    {
        // The wrapping objects update in single-step mode for this analysis only, also when it throws.
        struct UpdateModeScope {
            UpdateModeScope() { gSPLineUpdateMode = gSPSheetUpdateMode = 2; }
            ~UpdateModeScope() { gSPLineUpdateMode = gSPSheetUpdateMode = 0; }
        } singleStepMode;
        error = DoKinematicAnalysis(k, false, false);
    }
    // Throws after a failure, so the evaluation of dependent values below works on solved and
    // finite coordinates.
    CheckStepResult(k, m_kinematicTol->Data()[0], error);
    EndStep(record, "Kinematic analysis completed.", true);
    BeginStep(record, nullptr);
    // The single step only placed the wrapping objects: the dependent values are a new pass that
    // computes every object in full.
    ++gMechUpdateStamp;
    // Positions come first, then velocities, accelerations and forces, the order FinishAnalysis
    // keeps as well. Changing it would let a handler work with values of the previous pass.
    for (AExpressionHandler* handler :
         {&study.GetPosHandler(), &study.GetVelHandler(), &study.GetAccHandler(), &study.GetForceHandler()})
        study.EvaluateHandler(*handler);
    study.EvaluateOutputMoments();
    if (error.IsEmpty()) {
        // The wrapping lines start their next analysis afresh, from their initial wrap with their
        // warnings armed again; the values above were taken from their solution at this step.
        for (KivMechObject* object : study.GetMechObjects())
            if (object->IsDerivedFrom(KivKinSPLine::GetRuntimeClass()))
                object->ClearUpdateStamps();
    }
    EndTimeStep(record, "Dependent variables are fully updated.");
}

// --- KivMechOprInvDynAnl ----------------------------------------------------------------------------------

KivMechOprInvDynAnl::KivMechOprInvDynAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechOpr(owner, name, std::move(spec)),
      m_forceDepKinOnOff(MakeMember<KivSwitchVar>(this, "ForceDepKinOnOff", EvalMoment::DesignVar)),
      m_forceDepKin(MakeMember<KivOprSetForceDepKin>(this, "ForceDepKin", EvalMoment::Const)),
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

// Releases from the end of the chain: the optimiser was given a pointer to the objective, the
// objective one to the problem and the problem one to the equation, and none of them owns what it
// points to.
KivMechOprInvDynAnl::~KivMechOprInvDynAnl() {
    m_complexOptimizer.reset();
    m_fdkObjective.reset();
    m_fdkProblem.reset();
    m_fdkEquation.reset();
}

const t_ErrVal& KivMechOprInvDynAnl::MissingKinematicAnalysisError() {
    static const t_ErrVal error("Kinematic Analysis Operation is missing in the Inverse Dynamics Operation");
    return error;
}

// Takes the first kinematic analysis of the list and builds its solver here, since its own
// RunAnalysis is not called. Without one the run still begins, and the first step returns
// MissingKinematicAnalysisError.
void KivMechOprInvDynAnl::RunAnalysis(AWorkerControl* record) {
    if (m_kinAnlPick->GetSize() > 0)
        m_kinAnl = m_kinAnlPick->GetAt(0);
    if (m_kinAnl != nullptr)
        m_kinAnl->BuildSolver();
    KivMechStudyBase* study = GetStudy();
    if (study == nullptr)
        return;
    if (record != nullptr)
        record->SetStepCount(study->GetTimeStepCount());
    // The Complex solver is made ahead of the time steps, so unusable settings, such as too small
    // a population, stop the operation before the first one. The Newton search needs no object of
    // its own.
    if (m_forceDepKinOnOff->IsOn() && study->GetForceDepReactionCount() > 0 &&
        m_forceDepKin->GetSolverType().GetKind() == FDKSolverKind::FDK_Solver_Complex)
        MakeComplexSolver();
    DoInverseDynamicAnalysis(record);
}

t_ErrVal KivMechOprInvDynAnl::DoKinematicAnalysis(int step, bool reanalysis, bool smallStep) {
    if (m_kinAnl == nullptr)
        return MissingKinematicAnalysisError();
    return m_kinAnl->DoKinematicAnalysis(step, reanalysis, smallStep);
}

// The result is true whenever the study's call comes back, so a failure in the equilibrium can
// reach the callers as an exception alone; EvaluateFDKResidual catches the user messages among
// these.
bool KivMechOprInvDynAnl::SolveInverseDynamics(bool forceDep) {
    if (KivMechStudyBase* study = GetStudy())
        study->CheckKineticDeterminacy(forceDep);
    return true;
}

namespace {

// Stands for the residuals of a point whose analysis failed. It also serves as a mark: a force
// error at or above this value means that no usable point was found, as SolveFDKComplex tests.
constexpr double kFailedResidual = 1e16;
// Largest change of one coordinate that still counts as a small step for the kinematics that
// follow.
constexpr double kSmallFdkStep = 1e-5;

double SumAbs(const std::vector<double>& v) {
    return RUzod::LinAlg::SumAbs(v.data(), v.size());
}

double MaxAbs(const std::vector<double>& v) {
    return RUzod::LinAlg::MaxAbs(v.data(), v.size());
}

// A step of 2e-5 counts as small with factor 0.5, which gives 1e-5, but not with factor 1. An
// empty step is small, and a NaN in it makes it not small.
bool AllSmall(const std::vector<double>& dx, double factor) {
    return std::all_of(dx.begin(), dx.end(),
                       [factor](double d) { return std::fabs(factor * d) <= kSmallFdkStep; });
}

const t_ErrVal& UnknownFDKSolverError() {
    static const t_ErrVal error("Unknown solver type of force-dependent kinematics");
    return error;
}

} // namespace

// Solves the kinematics at the offsets the study holds now and then the equilibrium. For a small
// step the study is first put back to the saved positions, so successive trials start from one
// place instead of from where the last trial ended. Without saved positions the call becomes an
// ordinary analysis.
bool KivMechOprInvDynAnl::AnalyseAtFDKCoordinates(int step, bool smallStep) {
    KivMechStudyBase& study = *GetStudy();
    if (smallStep && m_savedPositions.empty())
        smallStep = false;
    if (smallStep && static_cast<std::int64_t>(m_savedPositions.size()) == study.GetPosCoordinateCount())
        study.SetPosCoordinates(m_savedPositions.data());
    // Marked as a re-analysis, because a search solves the same time point many times with moved
    // offsets.
    m_fdkError = DoKinematicAnalysis(step, true, smallStep);
    if (m_fdkError.IsEmpty() && m_kinAnl != nullptr)
        m_fdkError = m_kinAnl->CheckCoordinates();
    if (m_fdkError.IsError())
        return false;
    return SolveInverseDynamics(true);
}

// Gives the reactions along the force-dependent directions, which the searches bring towards zero.
// The vector must already have one place for each reaction, as the study writes through its
// pointer. After a failure it holds kFailedResidual in each place and the reason is in m_fdkError.
// Exceptions other than user messages pass through.
bool KivMechOprInvDynAnl::EvaluateFDKResidual(std::vector<double>& f, int step, bool smallStep) {
    KivMechStudyBase& study = *GetStudy();
    bool ok = false;
    try {
        ok = AnalyseAtFDKCoordinates(step, smallStep);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // The message has been logged where it was reported; its text is the reason.
        m_fdkError = t_ErrVal(message.ToString());
        ok = false;
    }
    if (!ok) {
        std::fill(f.begin(), f.end(), kFailedResidual);
        return false;
    }
    study.GetForceDepReactions(f.data());
    return true;
}

// Finite differences, one coordinate moved at a time. Rows are reactions and columns coordinates,
// so entry (j, i) lies at j·n + i. Three directions take six analyses in the symmetric form and
// three in the one-sided form, which is also the one that uses f.
bool KivMechOprInvDynAnl::ComputeFDKJacobian(const std::vector<double>& f, const std::vector<double>& q0,
                                             std::vector<double>& jac, int step) {
    KivMechStudyBase& study = *GetStudy();
    const std::size_t n = f.size();
    const double h = m_forceDepKin->GetPerturbation().Data()[0];
    const bool symmetric = m_forceDepKin->GetPerturbationSymmetricOnOff().IsOn();
    // These buffers are kept in m_work to save allocations. The vectors f, q0 and jac passed in by
    // the Newton search live there too, so a buffer taken here must be none of those.
    std::vector<double>& p0 = m_work.p0;
    std::vector<double>& plus = m_work.plus;
    std::vector<double>& minus = m_work.minus;
    std::vector<double>& q = m_work.moved;
    p0.resize(static_cast<std::size_t>(study.GetPosCoordinateCount()));
    study.GetPosCoordinates(p0.data());
    plus.resize(n);
    minus.resize(n);
    jac.assign(n * n, 0.0);
    // Each column from the analysis at the start positions with one coordinate moved.
    const auto evaluateMoved = [&](std::size_t i, double by, std::vector<double>& out) {
        study.SetPosCoordinates(p0.data());
        q = q0;
        q[i] += by;
        study.SetForceDepOffsets(q.data());
        return EvaluateFDKResidual(out, step, true);
    };
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i) {
        // A failed analysis ends the loop through ok, and the backward one is left out when the
        // differences are one-sided.
        ok = evaluateMoved(i, h, plus) && (!symmetric || evaluateMoved(i, -h, minus));
        // With h = 1e-5, plus = 0.02 and minus = -0.02 the symmetric entry is 0.04 / 2e-5 = 2000.
        for (std::size_t j = 0; j < n && ok; ++j)
            jac[j * n + i] = symmetric ? (plus[j] - minus[j]) / (2.0 * h) : (plus[j] - f[j]) / h;
    }
    // Done after a failure as well, so the caller finds its positions and offsets again. The rates
    // and reactions are still those of the last moved point.
    study.SetPosCoordinates(p0.data());
    study.SetForceDepOffsets(q0.data());
    return ok;
}

// Solves jac · dx = f, so the step is to be subtracted: one direction with f = 4 and a slope of
// 2000 gives dx = 0.002, and the coordinate goes down by that much. False means that there is no
// step, because an analysis failed or the matrix does not determine one.
bool KivMechOprInvDynAnl::ComputeFDKNewtonStep(const std::vector<double>& f, std::vector<double>& dx,
                                               std::vector<double>& tolv, int step) {
    KivMechStudyBase& study = *GetStudy();
    const int n = static_cast<int>(f.size());
    // The linear solver overwrites its right-hand side with the solution, so dx starts as a copy
    // and f keeps the residuals.
    dx = f;
    std::vector<double>& q0 = m_work.q0;
    std::vector<double>& jac = m_work.jac;
    q0.resize(f.size());
    study.GetForceDepOffsets(q0.data());
    if (!ComputeFDKJacobian(f, q0, jac, step))
        return false;
    // The Jacobian has left the reactions of its last moved point behind; this analysis brings the
    // study back to the unmoved offsets.
    if (!AnalyseAtFDKCoordinates(step, true))
        return false;
    std::vector<int>& rowPerm = m_work.rowPerm;
    std::vector<int>& colPerm = m_work.colPerm;
    rowPerm.resize(f.size());
    colPerm.resize(f.size());
    const int rank =
        RUzod::LinAlg::LUFactorFullPivot(jac.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
    // A rank below n means that the reactions do not answer independently to the n coordinates, so
    // no single step is determined.
    if (rank < n) {
        LogStream(LogTargets::Kivlang.Error) << "Force-dependent position analysis failed :  " << rank
                                             << "  independent constraints and " << n << " unknowns\n";
        return false;
    }
    const int unsolvable = RUzod::LinAlg::LUSolveFullPivot(jac.data(), n, n, dx.data(), 1, rowPerm.data(),
                                                           colPerm.data(), rank, 1e-16);
    if (unsolvable > 0) {
        LogStream(LogTargets::Kivlang.Warning) << "WARNING  :  Force-dependent system is indeterminate\n";
        return false;
    }
    if (m_forceDepKin->GetUseAdaptiveForceTolOnOff().IsOn() && m_kinAnl != nullptr)
        for (int j = 0; j < n; ++j)
            tolv[static_cast<std::size_t>(j)] =
                m_kinAnl->GetKinematicTol().Data()[0] * std::fabs(jac[static_cast<std::size_t>(j) * n + j]);
    return true;
}

// Newton search for the offsets at which the reactions vanish. A round evaluates the residuals,
// shortens the last step if necessary, tests for convergence and takes the next step. False means
// that an analysis failed or the relaxation ran out. A search that ends without convergence is
// logged, keeps its force error and still returns true, so the time step goes on.
bool KivMechOprInvDynAnl::SolveFDKNewton(int step) {
    KivMechStudyBase& study = *GetStudy();
    const int maxIt = static_cast<int>(m_forceDepKin->GetMaxIteration().Data()[0]);
    const double ftol = m_forceDepKin->GetForceTol().Data()[0];
    const double maxStep = m_forceDepKin->GetMaxNewtonStep().Data()[0];
    const bool lineSearch = m_forceDepKin->GetLocalSearchOnOff().IsOn();
    const bool adaptive = m_forceDepKin->GetUseAdaptiveForceTolOnOff().IsOn();
    const int n = study.GetForceDepReactionCount();
    const auto un = static_cast<std::size_t>(n);
    std::vector<double>& f = m_work.f;
    std::vector<double>& dx = m_work.dx;
    std::vector<double>& q = m_work.q;
    std::vector<double>& trial = m_work.trial;
    std::vector<double>& tolv = m_work.tolv;
    std::vector<double>& p = m_work.start;
    f.assign(un, 0.0);
    dx.assign(un, 0.0);
    q.assign(un, 0.0);
    trial.assign(un, 0.0);
    // Starts at ForceTol for each residual. With the adaptive tolerance on, ComputeFDKNewtonStep
    // replaces the values, so the first convergence test still goes by ForceTol.
    tolv.assign(un, ftol);
    // Holds zeros at first, which do no harm because the first evaluation is no small step and
    // does not use them. After that evaluation the real positions are stored here.
    m_savedPositions.assign(static_cast<std::size_t>(study.GetPosCoordinateCount()), 0.0);
    // The positions along the force-dependent directions become the first offsets, so the search
    // begins where the study stands.
    study.GetForceDepPositions(q.data());
    study.SetForceDepOffsets(q.data());
    int it = 0;
    double previousL1 = 0.0, err = 0.0;
    // The flag small tells the next evaluation that the offsets have hardly moved and the saved
    // positions may serve as its start. The flag tiny remembers that the last golden-section
    // search ended at almost no step.
    bool small = false, tiny = false;
    enum class Exit { Converged, Limit, NoStep, Failed } exit = Exit::Limit;
    const auto logError = [](const std::string& text) { LogStream(LogTargets::Kivlang.Error) << text; };
    char buffer[256];
    if (maxIt >= 1) {
        while (true) {
            if (!EvaluateFDKResidual(f, step, small)) {
                exit = Exit::Failed;
                break;
            }
            err = MaxAbs(f);
            double l1 = SumAbs(f);
            // Without the line search a step that raised the sum of the residuals is taken back by
            // halves: adding dx/2 and then dx/4 leaves 1/2 and then 1/4 of the step, until the sum
            // is no larger than before the step.
            if (it >= 1 && !lineSearch && l1 > previousL1) {
                double m = 1.0;
                bool relaxed = false;
                while (true) {
                    // The factor is halved from 1, and 2^-40, about 9.1e-13, is the first value
                    // below the limit, so the loop gives up after 40 halvings.
                    if (m < 1e-12)
                        break;
                    m /= 2.0;
                    for (std::size_t k = 0; k < un; ++k)
                        q[k] += m * dx[k];
                    small = AllSmall(dx, m);
                    study.SetForceDepOffsets(q.data());
                    if (!EvaluateFDKResidual(f, step, small)) {
                        exit = Exit::Failed;
                        break;
                    }
                    err = MaxAbs(f);
                    l1 = SumAbs(f);
                    if (l1 <= previousL1) {
                        relaxed = true;
                        break;
                    }
                }
                if (exit == Exit::Failed)
                    break;
                if (!relaxed) {
                    std::snprintf(
                        buffer, sizeof buffer,
                        "Failed to resolve force-dependent kinematic constraints. Newton relaxation too "
                        "small. (final force error = %E)\n",
                        err);
                    logError(buffer);
                    for (int j = 0; j < n; ++j)
                        if (std::fabs(f[static_cast<std::size_t>(j)]) > ftol) {
                            std::snprintf(buffer, sizeof buffer,
                                          "Constraint no. %i above error tolerance %f, error = %f.\n", j,
                                          ftol, std::fabs(f[static_cast<std::size_t>(j)]));
                            logError(buffer);
                        }
                    for (std::size_t k = 0; k < un; ++k)
                        q[k] -= m * dx[k];
                    study.SetForceDepOffsets(q.data());
                    exit = Exit::Failed;
                    m_fdkError = t_ErrVal("Failed to resolve force-dependent kinematic constraints");
                    break;
                }
            } else if (it >= 1 && lineSearch) {
                // Golden-section search along the last step, from the previous point p.
                const double g = (std::sqrt(5.0) - 1.0) / 2.0;
                // The offsets have already been moved by -dx. Adding dx again gives the previous
                // point p, from which the trials p - x·dx run with x between 0 and 1.
                for (std::size_t k = 0; k < un; ++k)
                    q[k] += dx[k];
                p = q;
                // The inner points stand at about 0.382 and 0.618. Because of the golden ratio one
                // of them falls on an inner point of the shortened interval, so a round costs one
                // new evaluation instead of two.
                double a = 0.0, b = 1.0, x1 = 1.0 - g, x2 = g, last = 0.0;
                bool failed = false;
                const auto evaluate = [&](double x) {
                    for (std::size_t k = 0; k < un; ++k)
                        trial[k] = p[k] - x * dx[k];
                    small = AllSmall(dx, x);
                    study.SetForceDepOffsets(trial.data());
                    last = x;
                    if (!EvaluateFDKResidual(f, step, small))
                        failed = true;
                    // The offsets follow the latest trial, as f and the study do. After the search
                    // q is therefore the point evaluated last, and the error taken below belongs
                    // to it.
                    q = trial;
                    return SumAbs(f);
                };
                double v1 = evaluate(x1);
                // After a failed evaluation the second one is left out, and the loop below is not
                // entered.
                double v2 = failed ? 0.0 : evaluate(x2);
                // A round keeps 0.618 of the interval, so 25 rounds leave about 6e-6 of the step.
                // The loop ends earlier when the largest residual falls below ForceTol.
                for (int k = 0; k < 25 && !failed; ++k) {
                    // The lower value tells which end to cut off. If x2 is no worse than x1, the
                    // interval becomes [0.382, 1], the old x2 = 0.618 serves as x1 and the new x2
                    // is 0.382·0.382 + 0.618·1 = 0.764.
                    if (v2 <= v1) {
                        a = x1;
                        x1 = x2;
                        v1 = v2;
                        x2 = (1.0 - g) * a + g * b;
                        v2 = evaluate(x2);
                    } else {
                        b = x2;
                        x2 = x1;
                        v2 = v1;
                        x1 = (1.0 - g) * b + g * a;
                        v1 = evaluate(x1);
                    }
                    if (MaxAbs(f) < ftol)
                        break;
                }
                if (failed) {
                    exit = Exit::Failed;
                    break;
                }
                err = MaxAbs(f);
                l1 = SumAbs(f);
                // The search has shrunk to practically no step. Once this may happen; a second
                // time in a row means that further Newton steps would only repeat it, so the loop
                // ends.
                if (std::fabs(last) < std::pow(g, 25)) {
                    if (tiny) {
                        exit = Exit::Converged;
                        break;
                    }
                    tiny = true;
                } else {
                    tiny = false;
                }
            }
            // The positions just reached become the start of the small-step analyses that follow,
            // above all those of the Jacobian.
            study.GetPosCoordinates(m_savedPositions.data());
            m_forceDepKinError->Data()[0] = err;
            bool converged = true;
            if (adaptive) {
                // The residuals' magnitudes against the tolerances.
                for (std::size_t j = 0; j < un; ++j)
                    converged = converged && std::fabs(f[j]) < tolv[j];
            } else {
                converged = err < ftol;
            }
            if (converged) {
                exit = Exit::Converged;
                break;
            }
            // The last round allowed ends after its evaluation, before a step is taken that would
            // not be evaluated. With MaxIteration 1 the residuals are computed once and no step
            // follows.
            if (it == maxIt - 1)
                break;
            if (!ComputeFDKNewtonStep(f, dx, tolv, step)) {
                // No step to take: the coordinates reached stand, with their force error.
                exit = Exit::NoStep;
                break;
            }
            // One factor scales the whole step, which keeps its direction. With MaxNewtonStep
            // 0.001 and dx = (0.004, -0.002) the first entry sets o to 0.25; the second, now
            // 0.0005, passes, and the step becomes (0.001, -0.0005).
            double o = 1.0;
            for (std::size_t j = 0; j < un; ++j)
                if (std::fabs(dx[j] * o) > maxStep)
                    o = std::fabs(maxStep / dx[j]);
            for (std::size_t j = 0; j < un; ++j) {
                dx[j] *= o;
                q[j] -= dx[j];
            }
            small = AllSmall(dx, 1.0);
            study.SetForceDepOffsets(q.data());
            ++it;
            if (it >= maxIt)
                break;
            previousL1 = l1;
        }
    }
    // Dropped before the method returns, so an analysis outside this search cannot go back to its
    // positions.
    m_savedPositions.clear();
    if (exit == Exit::Failed)
        return false;
    // An end through two tiny searches in a row is marked Converged but goes on to the message
    // below, as its residuals did not pass the convergence test.
    if (exit == Exit::Converged && !tiny)
        return true;
    // Not converged: the step goes on with the coordinates reached, and the remaining force error
    // stays visible.
    if (exit == Exit::NoStep) {
        // The last evaluation may have been a perturbed one: analyse the coordinates reached again.
        study.SetForceDepOffsets(q.data());
        if (!EvaluateFDKResidual(f, step, false))
            return false;
        err = MaxAbs(f);
    }
    std::snprintf(
        buffer, sizeof buffer,
        exit == Exit::NoStep ? "Failed to resolve force-dependent kinematics. No Newton step could be "
                               "computed (final force error = "
                               "%E). Continue anyhow...\n"
        : exit == Exit::Converged
            ? "Failed to resolve force-dependent kinematics. Too small steps for GSS search causes looping "
              "of Newton method (final force error = %E). Continue anyhow...\n"
            : "Failed to resolve force-dependent kinematics. Too many iterations used (final force error = "
              "%E). Continue anyhow...\n",
        err);
    logError(buffer);
    m_forceDepKinError->Data()[0] = err;
    return true;
}

// Runs the chosen search for one time step and sets error when it returns false. The reason kept
// in m_fdkError is preferred; the general text is used when there is none. Trials that failed on
// the way to a usable result leave error untouched.
bool KivMechOprInvDynAnl::SolveForceDependentKinematics(int step, t_ErrVal& error) {
    m_fdkError = t_ErrVal();
    bool ok = false;
    switch (m_forceDepKin->GetSolverType().GetKind()) {
    case FDKSolverKind::FDK_Solver_Newton:
        ok = SolveFDKNewton(step);
        break;
    case FDKSolverKind::FDK_Solver_Complex:
        ok = SolveFDKComplex(step);
        break;
    default:
        error = UnknownFDKSolverError();
        return false;
    }
    if (!ok)
        error = m_fdkError.IsError() ? m_fdkError : t_ErrVal("Force-dependent kinematics failed");
    return ok;
}

// Gives AnalyseAtFDKCoordinates the place from which its small-step analyses start. The equation
// calls it through its callback.
void KivMechOprInvDynAnl::SaveFDKPositions() {
    KivMechStudyBase& study = *GetStudy();
    m_savedPositions.resize(static_cast<std::size_t>(study.GetPosCoordinateCount()));
    study.GetPosCoordinates(m_savedPositions.data());
}

// Applies one design tolerance and one box size to each of the optimiser's variables. The
// optimiser must exist. SolveFDKComplex calls this twice, for the first search and for the
// refinement, so no setting of one stage carries over to the other.
void KivMechOprInvDynAnl::SetComplexTolerances(double objectiveTol, double designTol, double boxSize) {
    RUzod::Opt::COptSolverComplexPenalty& optimizer = *m_complexOptimizer;
    const auto n = static_cast<std::size_t>(optimizer.nVar);
    optimizer.objectiveTol = objectiveTol;
    optimizer.designTol.assign(n, designTol);
    optimizer.spread.assign(n, boxSize);
}

// Builds the chain from the equation over the problem and the objective to the optimiser. Each of
// these gets a bare pointer to the one before it, so they are made in this order and replaced
// together.
void KivMechOprInvDynAnl::MakeComplexSolver() {
    KivMechStudyBase& study = *GetStudy();
    // Dependents go before what they work on.
    m_complexOptimizer.reset();
    m_fdkObjective.reset();
    m_fdkProblem.reset();
    m_fdkEquation.reset();
    const int n = study.GetForceDepReactionCount();
    const KivOprSetForceDepKin& settings = *m_forceDepKin;
    // The equation reaches the study through this analysis, asked for it at each call as here.
    FDKEquationCalls calls;
    calls.setOffsets = [this](const double* offsets) {
        if (KivMechStudyBase* current = GetStudy())
            current->SetForceDepOffsets(offsets);
    };
    calls.getPositions = [this](double* positions) {
        KivMechStudyBase* current = GetStudy();
        if (current == nullptr)
            return false;
        current->GetForceDepPositions(positions);
        return true;
    };
    calls.evaluateResidual = [this](std::vector<double>& f, int at, bool smallStep) {
        return EvaluateFDKResidual(f, at, smallStep);
    };
    calls.computeJacobian = [this](const std::vector<double>& f, const std::vector<double>& q0,
                                   std::vector<double>& jac,
                                   int at) { return ComputeFDKJacobian(f, q0, jac, at); };
    calls.analyseAtCoordinates = [this](int at, bool smallStep) {
        return AnalyseAtFDKCoordinates(at, smallStep);
    };
    calls.savePositions = [this] { SaveFDKPositions(); };
    m_fdkEquation =
        std::make_unique<CNonLinEqFDK>(std::move(calls), static_cast<std::size_t>(n),
                                       study.GetPosCoordinateCount(), settings.GetPerturbation().Data()[0]);
    m_fdkProblem = std::make_unique<RUzod::Opt::COptProbNonLinEq>(m_fdkEquation.get());
    // The exponent is a real number in the settings but a whole one in the objective: 2.0 gives 2,
    // and 2.6 is rounded to 3.
    m_fdkObjective = std::make_unique<RUzod::Opt::COptProbUnconstrainedPolynomial>(
        m_fdkProblem.get(), 1.0, static_cast<int>(std::lround(settings.GetComplexPowerExp().Data()[0])));
    m_complexOptimizer = std::make_unique<RUzod::Opt::COptSolverComplexPenalty>(
        m_fdkObjective.get(), settings.GetComplexAnalysisFailedPenalty().Data()[0]);
    KivIntVar& populationMember = settings.GetComplexPopulationSize();
    // Without a size given by the model twice the number of directions is taken and written to the
    // setting, where the number used can be read.
    int population = 2 * n;
    if (populationMember.HasValue())
        population = static_cast<int>(populationMember.Data()[0]);
    else
        populationMember.Data()[0] = population;
    // The search needs at least n + 1 members: three directions need 4, and the default gives 6.
    // For one direction the default of 2 is just enough.
    if (population < n + 1) {
        const KivErrorInObject_IncompleteCodedError message(
            this,
            "The Complex solver requires a least one more element in the population than the number of "
            "design "
            "variables",
            AUsrIO::FatalError);
        message.Report(kSourceFile, 1933);
        throw message;
    }
    m_complexOptimizer->populationSize = population;
    SetComplexTolerances(settings.GetComplexConvergenceObjectiveTol().Data()[0],
                         settings.GetComplexConvergenceDesignTol().Data()[0],
                         settings.GetComplexPopulationBoxSize().Data()[0]);
    m_complexOptimizer->reflection = settings.GetComplexAlpha().Data()[0];
    m_complexOptimizer->repeatConstant = static_cast<int>(settings.GetComplexMaxNumRepeat().Data()[0]);
}

// Searches from q with a fresh population and tells whether the optimiser converged. The start
// point is set and evaluated in the objective before InitPopulation is called, so this order has
// to stay. A failure of the optimiser itself is thrown and not returned as false.
bool KivMechOprInvDynAnl::RunComplexOptimizer(const std::vector<double>& q) {
    RUzod::Opt::COptSolverComplexPenalty& optimizer = *m_complexOptimizer;
    if (!optimizer.Initialize()) {
        const KivErrorInObject_IncompleteCodedError message(this, "initialization of optimizer failed",
                                                            AUsrIO::FatalError);
        message.Report(kSourceFile, 2254);
        throw message;
    }
    m_fdkObjective->SetVariables(q.data());
    m_fdkObjective->Evaluate();
    optimizer.InitPopulation();
    const int maxIt = static_cast<int>(m_forceDepKin->GetMaxIteration().Data()[0]);
    // Takes at most MaxIteration - 1 steps; with MaxIteration 1 there is none, and the fresh
    // population alone is tested for convergence.
    for (int it = 0; it < maxIt - 1; ++it) {
        // Cleared before each step, so the message below cannot show the text of an earlier one.
        optimizer.statusText = nullptr;
        if (!optimizer.Step()) {
            const std::string text = std::string("Optimization step failed :  ") +
                                     (optimizer.statusText != nullptr ? optimizer.statusText : "");
            const KivErrorInObject_IncompleteCodedError message(this, text.c_str(), AUsrIO::FatalError);
            message.Report(kSourceFile, 2283);
            throw message;
        }
        if (optimizer.IsConverged())
            return true;
    }
    return optimizer.IsConverged();
}

// Picks the member with the lowest value, the first one if several are equal, and evaluates it
// again: the study has to stand at this point and not at the trial made last. Returns the largest
// residual there, or kFailedResidual when the evaluation fails.
double KivMechOprInvDynAnl::EvaluateBestComplexMember(std::vector<double>& q) {
    const RUzod::Opt::COptSolverComplexPenalty& optimizer = *m_complexOptimizer;
    int best = 0;
    for (int j = 1; j < optimizer.populationSize; ++j)
        if (optimizer.memberValues[j] < optimizer.memberValues[best])
            best = j;
    for (std::size_t i = 0; i < q.size(); ++i) {
        q[i] = optimizer.population(static_cast<int>(i), best);
        m_fdkObjective->SetVariable(i, q[i]);
    }
    if (!m_fdkObjective->Evaluate())
        return kFailedResidual;
    return RUzod::LinAlg::MaxAbs(m_fdkEquation->residual.data, q.size());
}

// Works in two stages: a first search from the present offsets and, if the force error is not
// below ForceTol, a refinement close to the best point. An error that remains is logged and kept,
// and the step goes on unless even the best point could not be analysed.
bool KivMechOprInvDynAnl::SolveFDKComplex(int step) {
    KivMechStudyBase& study = *GetStudy();
    if (study.GetForceDepReactionCount() == 0) {
        // Nothing to search: the kinematics and the equilibrium as they are.
        m_work.best.clear();
        m_forceDepKinError->Data()[0] = 0.0;
        return EvaluateFDKResidual(m_work.best, step, false);
    }
    // Also the first run with force-dependent kinematics switched on during it finds its solver.
    if (m_complexOptimizer == nullptr || m_fdkEquation == nullptr ||
        m_fdkEquation->nUnknowns != static_cast<std::size_t>(study.GetForceDepReactionCount()))
        MakeComplexSolver();
    const KivOprSetForceDepKin& settings = *m_forceDepKin;
    const double ftol = settings.GetForceTol().Data()[0];
    std::vector<double>& q = m_work.best;
    q.resize(static_cast<std::size_t>(study.GetForceDepReactionCount()));
    char buffer[256];
    // The equation passes this step number on in its callbacks, so it must be set before a search
    // begins.
    m_fdkEquation->SetTimeStep(step);
    // Positions saved for another step are dropped. As long as none are saved,
    // AnalyseAtFDKCoordinates treats a small-step call as an ordinary one.
    m_savedPositions.clear();
    // The first search, from the coordinates of the previous step.
    SetComplexTolerances(settings.GetComplexConvergenceObjectiveTol().Data()[0],
                         settings.GetComplexConvergenceDesignTol().Data()[0],
                         settings.GetComplexPopulationBoxSize().Data()[0]);
    m_fdkEquation->SetSmallStepHint(false);
    study.GetForceDepOffsets(q.data());
    bool converged = RunComplexOptimizer(q);
    double err = EvaluateBestComplexMember(q);
    if (err >= ftol) {
        // A refinement with small steps from the best point, in a small population around it.
        std::vector<double>& qLinear = m_work.linear;
        qLinear = q;
        m_fdkEquation->SetSmallStepHint(true);
        SetComplexTolerances(settings.GetComplexRefinementConvergenceObjectiveTol().Data()[0],
                             settings.GetComplexRefinementConvergenceDesignTol().Data()[0],
                             settings.GetComplexRefinementPopulationBoxSize().Data()[0]);
        // Saved when the best point could be analysed, since the study then stands at its solved
        // positions. After a failure there is no good start to keep, and the refinement runs
        // ordinary analyses.
        if (err < kFailedResidual)
            m_fdkEquation->SavePositions();
        converged = RunComplexOptimizer(q);
        err = EvaluateBestComplexMember(q);
        for (std::size_t i = 0; i < q.size(); ++i) {
            const double difference = std::fabs(qLinear[i] - q[i]);
            // A shift above this limit is reported but kept: a coordinate moved by 0.007 gives a
            // warning, and the refined value still stands.
            if (difference <= 0.005)
                continue;
            std::snprintf(
                buffer, sizeof buffer,
                "Warning: FDK direction %d corrected too much with an assumption of linear kinematics. "
                "Nonlinear and linear difference of %E\n",
                static_cast<int>(i), difference);
            LogStream(LogTargets::Kivlang.Warning) << buffer;
        }
        // This message is for a search that settled at a point with too large a force error. One
        // that ran out of iterations is reported further down, so a step gets one of the two.
        if (err >= ftol && converged) {
            std::snprintf(buffer, sizeof buffer,
                          "Failed to resolve force-dependent kinematics. The Complex solver converged to a "
                          "solution, but with a force error of  %E. Continue anyhow...\n",
                          err);
            LogStream(LogTargets::Kivlang.Error) << buffer;
        }
    }
    m_savedPositions.clear();
    // The study stands at the best point: when even its analysis fails, the step has no result.
    if (err >= kFailedResidual && m_fdkError.IsError())
        return false;
    if (!converged && err >= ftol) {
        std::snprintf(buffer, sizeof buffer,
                      "Failed to resolve force-dependent kinematics. Too many iterations used (final force "
                      "error = %E). Continue anyhow...\n",
                      err);
        LogStream(LogTargets::Kivlang.Error) << buffer;
    }
    m_forceDepKinError->Data()[0] = err;
    return true;
}

// --- KivOprSetForceDepKin ---------------------------------------------------------------------------------

KivOprSetForceDepKin::KivOprSetForceDepKin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_forceTol(MakeMember<KivVar>(this, "ForceTol", EvalMoment::DesignVar)),
      m_useAdaptiveForceTol(
          MakeMember<KivSwitchVar>(this, "UseAdaptiveForceTolOnOff", EvalMoment::DesignVar)),
      m_maxIteration(MakeMember<KivIntVar>(this, "MaxIteration", EvalMoment::DesignVar)),
      m_perturbation(MakeMember<KivVar>(this, "Perturbation", EvalMoment::DesignVar)),
      m_perturbationSymmetric(
          MakeMember<KivSwitchVar>(this, "PerturbationSymmetricOnOff", EvalMoment::DesignVar)),
      m_localSearch(MakeMember<KivSwitchVar>(this, "LocalSearchOnOff", EvalMoment::DesignVar)),
      m_maxNewtonStep(MakeMember<KivVar>(this, "MaxNewtonStep", EvalMoment::DesignVar)),
      m_solverType(new KivFDKSolverType(
          this, ACollectedStr::Collect("SolverType"),
          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar)),
      m_complexPowerExp(MakeMember<KivVar>(this, "ComplexPowerExp", EvalMoment::DesignVar)),
      m_complexAlpha(MakeMember<KivVar>(this, "ComplexAlpha", EvalMoment::DesignVar)),
      m_complexMaxNumRepeat(MakeMember<KivIntVar>(this, "ComplexMaxNumRepeat", EvalMoment::DesignVar)),
      m_complexPopulationSize(MakeMember<KivIntVar>(this, "ComplexPopulationSize", EvalMoment::DesignVar)),
      m_complexAnalysisFailedPenalty(
          MakeMember<KivVar>(this, "ComplexAnalysisFailedPenalty", EvalMoment::DesignVar)),
      m_complexConvergenceObjectiveTol(
          MakeMember<KivVar>(this, "ComplexConvergenceObjectiveTol", EvalMoment::DesignVar)),
      m_complexConvergenceDesignTol(
          MakeMember<KivVar>(this, "ComplexConvergenceDesignTol", EvalMoment::DesignVar)),
      m_complexPopulationBoxSize(MakeMember<KivVar>(this, "ComplexPopulationBoxSize", EvalMoment::DesignVar)),
      m_complexRefinementConvergenceObjectiveTol(
          MakeMember<KivVar>(this, "ComplexRefinementConvergenceObjectiveTol", EvalMoment::DesignVar)),
      m_complexRefinementConvergenceDesignTol(
          MakeMember<KivVar>(this, "ComplexRefinementConvergenceDesignTol", EvalMoment::DesignVar)),
      m_complexRefinementPopulationBoxSize(
          MakeMember<KivVar>(this, "ComplexRefinementPopulationBoxSize", EvalMoment::DesignVar)) {
    m_solverType->SetRuntimeClass(KivFDKSolverType::GetRuntimeClass());
    // ComplexPopulationSize gets no default here, because a sensible size depends on the number of
    // force-dependent directions; MakeComplexSolver works it out when the value is missing.
    m_complexPowerExp->Data()[0] = 2.0;
    m_complexAlpha->Data()[0] = 1.3;
    m_complexMaxNumRepeat->Data()[0] = 4;
    m_complexAnalysisFailedPenalty->Data()[0] = 1e16;
    m_complexConvergenceObjectiveTol->Data()[0] = 1.0;
    m_complexConvergenceDesignTol->Data()[0] = 1e-5;
    m_complexPopulationBoxSize->Data()[0] = 0.005;
    // The refinement keeps the objective tolerance of the first search but uses a box of 1e-5
    // instead of 0.005 and a design tolerance of 1e-9 instead of 1e-5, as it starts next to the
    // best point.
    m_complexRefinementConvergenceObjectiveTol->Data()[0] = 1.0;
    m_complexRefinementConvergenceDesignTol->Data()[0] = 1e-9;
    m_complexRefinementPopulationBoxSize->Data()[0] = 1e-5;
    m_forceTol->Data()[0] = 0.001;
    m_useAdaptiveForceTol->SetOn(false);
    m_maxIteration->Data()[0] = 100;
    m_perturbation->Data()[0] = 1e-5;
    m_perturbationSymmetric->SetOn(true);
    // With this on, SolveFDKNewton searches along each step by golden section; with it off, it
    // halves a step that has raised the residuals.
    m_localSearch->SetOn(true);
    m_maxNewtonStep->Data()[0] = 0.001;
}

// The check follows the evaluation of the base class, so it tests the values the members have
// after this moment and not their earlier ones.
std::uint32_t KivOprSetForceDepKin::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivOprSetMechSolver::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar)
        CheckSettings();
    return result;
}

void KivOprSetForceDepKin::CheckSettings() const {
    // The negated comparison refuses a NaN as well as zero and negative numbers.
    if (!(m_forceTol->Data()[0] > 0.0)) {
        const KivErrorInObject_IncompleteCodedError message(
            m_forceTol, "ForceTol must be small positive number", AUsrIO::FatalError);
        message.Report(kSourceFile, 1702);
        throw message;
    }
    if (m_maxIteration->Data()[0] < 1) {
        const KivErrorInObject_IncompleteCodedError message(
            m_maxIteration, "MaxIteration must be positive integer", AUsrIO::FatalError);
        message.Report(kSourceFile, 1706);
        throw message;
    }
}

// Steps through the time points: kinematics, then equilibrium, or the force-dependent search that
// contains both. A solved step is recorded, and the first failed one ends the loop. A failure
// returned as an error value is reported after FinishRun, whereas an exception is passed on from
// the handler.
void KivMechOprInvDynAnl::DoInverseDynamicAnalysis(AWorkerControl* record) {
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
        // Called inside the try block, so a failure during the preparation still reaches
        // FinishRun.
        PrepareInverseDynamics();
        for (i = 0; i < n; ++i) {
            BeginStep(record, i == 0 ? "Inverse dynamic analysis" : nullptr);
            stepOpen = true;
            study.GetStepCounter().Data()[0] = i;
            // The switch is read again at each step, so force-dependent kinematics may be turned
            // on or off during a run; the study is told before the analysis begins.
            m_fdk = m_forceDepKinOnOff->IsOn();
            study.SetForceDepKinematics(m_fdk);
            if (m_fdk) {
                ok = SolveForceDependentKinematics(i, error);
            } else {
                error = DoKinematicAnalysis(i, false, false);
                if (error.IsEmpty() && m_kinAnl != nullptr)
                    error = m_kinAnl->CheckCoordinates();
                ok = error.IsEmpty();
                if (ok)
                    SolveInverseDynamics(false);
            }
            if (ok) {
                study.EvaluateOutputMoments();
                study.CheckStepResults();
                study.SetStateIndex(0, i);
                study.RecordStep(true);
                const int count = static_cast<int>(
                    study.GetOutputFolder().GetAbscissaFolder().GetStateCountCurrent().Data()[0]);
                SetLastRunStateCount(count);
                // The kinematic analysis has solved the same steps and reads the same output, so
                // it is given the same count and can load these rows too.
                if (m_kinAnl != nullptr)
                    m_kinAnl->SetLastRunStateCount(count);
            }
            stepOpen = false;
            if (!ok) {
                EndTimeStep(record, "Inverse dynamic analysis terminated");
                break;
            }
            EndTimeStep(record, i == n - 1 ? "Inverse dynamic analysis completed" : nullptr);
        }
    } catch (...) {
        if (stepOpen)
            EndTimeStep(record, "Inverse dynamic analysis terminated");
        study.FinishRun();
        throw;
    }
    study.FinishRun();
    // With no time points ok keeps its initial false although nothing has failed, hence the test
    // of n.
    if (!ok && n > 0) {
        if (error.IsEmpty())
            error = AMech::ERR_POSITION_CONSTRAINTS;
        if (m_kinAnl != nullptr) {
            if (error != MissingKinematicAnalysisError())
                study.ReportConstraintViolations(m_kinAnl->GetKinematicTol().Data()[0]);
            // Throws its own message, so the one below is for a run without a kinematic analysis.
            m_kinAnl->ReportKinematicFailure(i, error);
        }
        const AErrorMechSystem_KinematicAnalysisFailed message(this, i, error);
        message.Report("KivModelLib/KivMechOpr", 617);
        throw message;
    }
}
