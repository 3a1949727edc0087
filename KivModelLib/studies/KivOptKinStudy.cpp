/*
 * Runs a parameter optimisation on top of one kinematic analysis. At the moment DesignVar the
 * study finds that analysis and its mechanical study. The operation's Execute then runs the
 * analysis once, builds a model, a least-squares problem and a Newton-Raphson solver on each
 * other, and starts the solver from the recorded positions and multipliers. Iterate drives the
 * solver one step at a time, publishing and recording the progress values after each step until
 * the solver reports convergence or the step limit is reached.
 */
#include "KivModelLib/studies/KivOptKinStudy.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/joints/DriverSupport.h"
#include "KivModelLib/studies/AMechSysModel_KivMechStudy.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/operations/KivOperationSequence.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "RUzod/kinsolve/CKinScaleOptProb.h"
#include "RUzod/kinsolve/CKinScaleSolver_NewtonRaphson.h"
#include "core/AUsrMsg.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <vector>

namespace {

// A setting that the model may change; the default is written together with its assignment state,
// as in SetValue.
KivVar* MakeSetting(KivFolder* owner, const char* name, double value) {
    auto* member = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::ConfigVar);
    member->Data()[0] = value;
    member->SetAssignmentState(1);
    return member;
}

// Denied keeps a model from initialising the value; ShowProgress writes it after each solver step.
KivVar* MakeProgressValue(KivFolder* owner, const char* name) {
    return CreateMember<KivVar>(owner, name, InitDemand::Denied, EvalMoment::DesignMeasureVar);
}

void SetValue(KivVar& var, double value) {
    var.Data()[0] = value;
    var.SetAssignmentState(1);
}

} // namespace

// --- KivOptKinStudy ------------------------------------------------------------------------------------

KivOptKinStudy::KivOptKinStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOptStudy(owner, name, std::move(spec)),
      m_kinObjective(CreateMember<KivDesMeasure>(this, "KinObjective", InitDemand::Denied,
                                                 EvalMoment::DesignMeasureVar)),
      m_parameterOptimization(CreateMember<KivOptKinStudyOpr>(this, "ParameterOptimization",
                                                              InitDemand::Denied, EvalMoment::Const)) {
    // The run writes the objective; it is the study's one ObjectiveFun measure.
    KivVar& val = m_kinObjective->GetVal();
    val.GetMemberSpec().SetInitDemand(InitDemand::Denied);
    // Zero stands until the first ShowProgress writes the solver's objective.
    SetValue(val, 0.0);
    if (KivEnumState* objective = GlobalState("ObjectiveFun"))
        m_kinObjective->GetType().Data()[0] = objective;
}

KivOptKinStudy::~KivOptKinStudy() = default;

// Finds the one kinematic analysis that the optimisation works on. This happens only at DesignVar,
// after the base class has evaluated the members; other moments just pass the base answer on.
std::uint32_t KivOptKinStudy::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivOptStudy::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    // Cleared first, so that a failed check below leaves no pointer from an earlier evaluation.
    // The code after each check relies on driver::Fatal not returning.
    m_kinematicAnalysis = nullptr;
    m_mechStudy = nullptr;
    KivOperationSequence& analysis = GetAnalysis();
    if (analysis.GetSubOperationCount() != 1)
        driver::Fatal(
            this, "In this optimization study, the Analysis operation-sequence is only allowed to include "
                  "exactly one kinematic analysis");
    KivObject* operation = analysis.GetSubOperation(0);
    m_kinematicAnalysis = KivMechOprKinAnl::DynamicCast(operation);
    if (m_kinematicAnalysis == nullptr)
        driver::Fatal(
            this, "The Analysis operation does not include a reference to a kinematic analysis operation");
    m_mechStudy = m_kinematicAnalysis->GetStudy();
    return answer;
}

// --- KivOptKinStudyOpr ---------------------------------------------------------------------------------

KivOptKinStudyOpr::KivOptKinStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)), m_convergenceTol(MakeSetting(this, "ConvergenceTol", 1e-6)),
      m_maxKKTError(MakeProgressValue(this, "MaxKKTError")),
      m_absSumKKTError(MakeProgressValue(this, "AbsSumKKTError")),
      m_currentStepLength(MakeProgressValue(this, "CurrentStepLength")),
      m_objectiveFunctionValue(MakeProgressValue(this, "ObjectiveFunctionValue")),
      m_relax0(MakeSetting(this, "Relax0", 1.0)) {
    // The inherited owner list is emptied first, so only a KivOptKinStudy is accepted; Study
    // depends on that.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivOptKinStudy::GetRuntimeClass(), true);
}

// The solver works on the problem and the problem on the model: they go in that order.
KivOptKinStudyOpr::~KivOptKinStudyOpr() {
    ReleaseRun();
}

// Also used before and after a run. Each pointer may already be empty, as resetting an empty one
// does nothing.
void KivOptKinStudyOpr::ReleaseRun() {
    m_solver.reset();
    m_problem.reset();
    m_model.reset();
}

// Gives null when the owner is of another type; Execute tests for that, while ShowProgress does
// not.
KivOptKinStudy* KivOptKinStudyOpr::Study() const {
    return dynamic_cast<KivOptKinStudy*>(GetOwner());
}

// Needs a living solver and a valid study, which Execute ensures before it calls Iterate. The
// objective value goes both to this operation's progress member and to the study's KinObjective
// measure.
void KivOptKinStudyOpr::ShowProgress() {
    KivOptKinStudy& study = *Study();
    SetValue(*m_maxKKTError, m_solver->GetLargestResidual());
    SetValue(*m_objectiveFunctionValue, m_solver->GetObjectiveValue());
    SetValue(study.GetKinObjective().GetVal(), m_solver->GetObjectiveValue());
    SetValue(*m_absSumKKTError, m_solver->GetResidualSum());
    SetValue(*m_currentStepLength, m_solver->GetStepLength());
}

namespace {

// The starting coordinates and hard-constraint multipliers of every time step, from the
// kinematic analysis that just ran. Steps it did not record (a determinate solver records none)
// start from the positions it ended with.
void StartingIterate(const KivMechOprKinAnl& kinematics, const AMechStudy::CKivMechStudyModel& model,
                     std::size_t steps, std::vector<double>& q, std::vector<double>& lambda) {
    const std::size_t nq = model.GetNumCoordinates(), nc = model.GetNumHardConstraints();
    // A negative count is raised to zero before the cast, which would otherwise turn it into a
    // huge unsigned number.
    const std::size_t recorded =
        std::min(steps, static_cast<std::size_t>(std::max(kinematics.GetHistoryCount(), 0)));
    const std::vector<double>& positions = kinematics.GetPositionHistoryRows();
    const std::vector<double>& multipliers = kinematics.GetMultiplierHistoryRows();
    // Multipliers start at zero and stay so for steps without a record.
    q.assign(steps * nq, 0.0);
    lambda.assign(steps * nc, 0.0);
    std::vector<double> current(nq);
    model.GetPositions(current.data());
    for (std::size_t t = 0; t < steps; ++t) {
        // Rows lie one after another, nq values per step. With nq 3, five steps and two recorded
        // rows, steps 0 and 1 copy values 0..2 and 3..5, and steps 2 to 4 take the current
        // positions. The size test guards against a history shorter than its count.
        const bool known = t < recorded && (t + 1) * nq <= positions.size();
        std::copy_n(known ? positions.begin() + static_cast<std::ptrdiff_t>(t * nq) : current.begin(), nq,
                    q.begin() + static_cast<std::ptrdiff_t>(t * nq));
        if (t < recorded && (t + 1) * nc <= multipliers.size())
            std::copy_n(multipliers.begin() + static_cast<std::ptrdiff_t>(t * nc), nc,
                        lambda.begin() + static_cast<std::ptrdiff_t>(t * nc));
    }
}

} // namespace

// Runs the analysis and then the optimisation, as two nested executions on the progress record.
// Running out of iterations gives a warning, while a solver error is thrown.
void KivOptKinStudyOpr::Execute(AWorkerControl* record) {
    KivOptKinStudy* study = Study();
    if (study == nullptr)
        return;
    BeginExecution(record, "Kinematic optimization");
    study->CheckDesignVariables(this, false);
    study->EvaluateDesignValues();
    // Has to run before StartingIterate, which reads the positions and multipliers that this
    // analysis leaves behind.
    study->GetAnalysis().Execute(record);
    KivMechOprKinAnl* kinematics = study->GetKinematicAnalysis();
    KivMechStudyBase* mechStudy = study->GetMechStudy();
    // The DesignVar evaluation does not test the mechanical study for null, so that case is caught
    // here.
    if (kinematics == nullptr || mechStudy == nullptr)
        driver::Fatal(
            study, "The Analysis operation does not include a reference to a kinematic analysis operation");

    BeginExecution(record, "Optimization");
    // Clears what an earlier run left behind if it ended in an exception, since that path skips
    // the release at the end.
    ReleaseRun();
    m_model = std::make_unique<AMechStudy::CKivMechStudyModelParStudy>(*mechStudy, *study);
    m_model->SetOperation(this);
    m_model->SetControlRecord(record);
    const int steps = mechStudy->GetTimeStepCount();
    m_problem = std::make_unique<AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints>(
        *m_model, steps, mechStudy->GetFirstTime(), mechStudy->GetLastTime());
    // Any other value leaves the problem's own choice of linear solver in place.
    if (KivMechOprKinAnl::GetPardisoOnOff() == 1)
        m_problem->SetLinearSolver(1);
    m_problem->SetFiniteDifferenceParameterJacobians(true);
    m_solver = std::make_unique<AMech::CKinScaleSolver_NewtonRaphson>(*m_problem);
    const int maxIterations = study->GetMaxIterationStep().Data()[0];
    m_solver->SetMaxIterations(maxIterations);
    m_solver->SetTolerance(m_convergenceTol->Data()[0]);
    m_solver->SetInitialStepLength(m_relax0->Data()[0]);

    // The search starts from the model's present parameter values.
    std::vector<double> p(m_model->GetNumParameters());
    m_model->GetParameters(p.data());
    m_solver->SetParameters(p.data());
    std::vector<double> q, lambda;
    // A negative step count is taken as zero, as the parameter is unsigned.
    StartingIterate(*kinematics, *m_model, static_cast<std::size_t>(std::max(steps, 0)), q, lambda);
    m_solver->SetCoordinates(q.data());
    m_solver->SetMultipliers(lambda.data());
    // StartingIterate yields values for the hard constraints only, so there are none to pass for
    // the extra constraints.
    m_solver->SetExtraMultipliers(nullptr);

    study->BeginRun(this);
    study->GetIterationStep().Data()[0] = 0.0;
    study->GetIterationStep().SetAssignmentState(1);
    if (record != nullptr)
        record->SetStepCount(maxIterations);
    m_solver->Reset();
    bool converged = false;
    // The rows recorded so far are kept on every way out.
    try {
        converged = Iterate(*study, record, maxIterations);
    } catch (...) {
        // FinishRun is needed here as well as on the normal way out; the bare throw passes on the
        // original exception unchanged.
        study->FinishRun();
        throw;
    }
    study->FinishRun();
    // The two EndExecution calls match the two BeginExecution calls, inner one first, with the
    // run's objects released in between.
    EndExecution(record, nullptr);
    ReleaseRun();
    EndExecution(record, nullptr);
    // Not thrown: the steps already recorded remain, and the user is only warned that the last one
    // is not a converged result.
    if (!converged)
        AErrorInDesignStudy_OptimizationFailed(
            this, "Maximum number of iterations exceeded, optimization did not converge properly",
            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
}

// Returns true at the first converged step and false when the limit is used up. With a limit of
// 50, i runs from 0 to 49; a limit of zero runs no step and counts as not converged.
bool KivOptKinStudyOpr::Iterate(KivOptKinStudy& study, AWorkerControl* record, int maxIterations) {
    for (int i = 0; i < maxIterations; ++i) {
        BeginStep(record, nullptr);
        // A separate pointer for the inner execution, so that record still serves BeginStep and
        // EndStep.
        AWorkerControl* stepRecord = record;
        BeginExecution(stepRecord, "Optimization step");
        m_model->SetControlRecord(stepRecord);
        study.GetIterationStep().Data()[0] = i;
        study.GetIterationStep().SetAssignmentState(1);
        const t_ErrVal error = m_solver->Iterate();
        if (error.IsError()) {
            // The solver's progress records of the failed evaluation are closed with the step's.
            if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance(); engine && stepRecord)
                engine->PopJobsDownTo(stepRecord);
            EndExecution(stepRecord, nullptr);
            EndStep(record, nullptr, true);
            // Both the step and its execution are closed before the throw, so the progress records
            // stay balanced while Execute finishes the run.
            const AErrorInDesignStudy_OptimizationFailed message(this, error.what(), AUsrIO::FatalError);
            message.Report(__FILE__, __LINE__);
            throw message;
        }
        // The order matters: the progress values and the objective are written first, then the
        // outputs are evaluated, and the row is recorded last so that it belongs to this step.
        study.SetStateIndex(0, i);
        ShowProgress();
        study.EvaluateOutputs();
        study.RecordStep(true);
        // An empty solver status is taken as convergence. It is read after recording, so the
        // converged step has its row too.
        const bool converged = m_solver->GetStatus().IsEmpty();
        EndExecution(stepRecord, nullptr);
        EndStep(record, nullptr, true);
        if (converged) {
            LogStream(LogTargets::System.Info) << "Optimization converged\n";
            return true;
        }
    }
    return false;
}
