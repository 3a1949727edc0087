/*
 * Searches for the design values that minimise one design measure while the others act as
 * constraints. The study sorts its measures into an objective, equalities and inequalities; the
 * problem adapter writes trial design values into the model, runs the analysis and reads those
 * measures back as function values. The operation's Execute prepares the settings, builds that
 * problem and hands both to an OptimisationRun, which calls back into a host object to begin,
 * record and end each iteration. The sorted lists are shared by the settings and the problem, so
 * sorting must come before either is sized.
 */
#include "KivModelLib/studies/KivOptStudy.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/studies/AOptStudyProblem.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivModelLib/studies/OptimisationRun.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/ADimensions.h"
#include "core/AUsrMsg.h"

#include <fstream>
#include <string>

namespace {

// A size list holding just the end marker has no dimensions, so the Solver member is a single
// value and not an array.
constexpr std::int32_t kScalar[] = {ADimensions::EndMarker};

// Reports the message and throws that same object. Callers rely on it not returning: the code
// after a failed check assumes that the check held.
[[noreturn]] void Fatal(const KivObject* object, const char* text) {
    const KivErrorInObject_IncompleteCodedError message(object, text, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

// Gives the setting its default and marks it assigned, so it can be read when the model says
// nothing. Whether the model gave a value is asked separately, through IsDefinedInModel.
KivVar* MakeSetting(KivFolder* owner, const char* name, double value) {
    auto* member = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    member->Data()[0] = value;
    member->SetAssignmentState(1);
    return member;
}

KivIntVar* MakeIntSetting(KivFolder* owner, const char* name, int value) {
    auto* member = CreateMember<KivIntVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    member->Data()[0] = value;
    member->SetAssignmentState(1);
    return member;
}

// No default is set here because the length depends on the number of design variables and
// constraints; PrepareArray fills the array once these are known.
KivVector* MakeArraySetting(KivFolder* owner, const char* name) {
    return CreateMember<KivVector>(owner, name, InitDemand::Optional, EvalMoment::ConfigVar);
}

// Copies the values into a plain vector, so what is handed to the optimiser is detached from the
// model's own array.
std::vector<double> Elements(const KivVector& vector) {
    std::vector<double> elements(static_cast<std::size_t>(vector.Data().GetCount()));
    for (std::size_t i = 0; i < elements.size(); ++i)
        elements[i] = vector.Data()[static_cast<int>(i)];
    return elements;
}

// An array setting: checked against its required length when the model gives it (a scalar
// partner given as well is overridden, with the warning `overrideText` when there is one), else
// filled with the partner's value.
void PrepareArray(KivVector& array, const KivVar& partner, int length, const char* lengthText,
                  const char* overrideText) {
    // The length is checked before the override warning, so an array of the wrong length gives the
    // error alone. An array from the model is never changed here.
    if (array.IsDefinedInModel()) {
        if (array.Data().GetCount() != length)
            Fatal(&array, lengthText);
        if (partner.IsDefinedInModel() && overrideText != nullptr)
            KivErrorInObject_IncompleteCodedError(&array, overrideText, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        return;
    }
    // Sized and filled again at every call, so a changed scalar or count is picked up by the next
    // run. With length 3 and a partner of 1e-5 the array becomes 1e-5, 1e-5, 1e-5.
    array.Data().SetDimensions(std::vector<std::int32_t>{length});
    for (int i = 0; i < length; ++i)
        array.Data()[i] = partner.Data()[0];
}

constexpr const char* kOneForEachDesVar =
    "There must be one element for each design variable in the problem.";

} // namespace

// --- KivEnumOptSolver -----------------------------------------------------------------------------

KivEnumOptSolver::KivEnumOptSolver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                   const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

// The solver's value is cast straight to OptSolverKind in PrepareSettings and Execute, so the
// order of these names and that enumeration must be kept in step.
const KivEnumStateTable& KivEnumOptSolver::GetEnumStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(
        states, {"OptSimpleSearch", "OptFeasibleDirSearch1", "OptFeasibleDirSearch2", "OptComplexPenalty"});
}

// --- KivOptStudyOprSolverData ------------------------------------------------------------------------

KivOptStudyOprSolverData::KivOptStudyOprSolverData(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivOprData(owner, name, std::move(spec)),
      m_objective(
          CreateMember<KivVector>(this, "Objective", InitDemand::Denied, EvalMoment::DesignMeasureVar)),
      m_constraints(
          CreateMember<KivMatrix>(this, "Constraints", InitDemand::Denied, EvalMoment::DesignMeasureVar)),
      m_desVars(CreateMember<KivMatrix>(this, "DesVars", InitDemand::Denied, EvalMoment::DesignMeasureVar)) {}

// Column j of both matrices belongs to the same population member as Objective[j]. With 4 members,
// 2 constraints and 3 variables the sizes are 4, 2 × 4 and 3 × 4.
void KivOptStudyOprSolverData::Shape(int members, int constraints, int variables) {
    m_objective->Data().SetDimensions(std::vector<std::int32_t>{members});
    m_constraints->Data().SetDimensions(std::vector<std::int32_t>{constraints, members});
    m_desVars->Data().SetDimensions(std::vector<std::int32_t>{variables, members});
}

// --- KivOptStudy -----------------------------------------------------------------------------------

KivOptStudy::KivOptStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDesStudy(owner, name, std::move(spec)),
      m_iterationStep(
          CreateMember<KivFloatVar>(this, "IterationStep", InitDemand::Denied, EvalMoment::DesignMeasureVar)),
      m_maxIterationStep(MakeIntSetting(this, "MaxIterationStep", 100)),
      m_optimization(
          CreateMember<KivOptStudyOpr>(this, "Optimization", InitDemand::Denied, EvalMoment::Const)) {
    SetDesignVariablesAsOutputs(true);
    // The run checks the design variables; a study without any still loads.
    GetExpectedMembers().Remove(KivDesVar::GetRuntimeClass());
    GetExpectedMembers().Expect(KivDesVar::GetRuntimeClass(), 0, 0, 0);
    KivOutputFolder& output = GetOutputFolder();
    output.GetAbscissaFolder().AddAbscissa(m_iterationStep, nullptr);
    output.SelectAbscissaOf(m_iterationStep);
}

// Defined here, where <fstream> is included, because destroying m_runLog needs the complete stream
// type.
KivOptStudy::~KivOptStudy() = default;

// Starts from empty lists, so it can be called repeatedly: when the design values are evaluated,
// when the operation's configuration values are, and before each run. The lists hold plain
// pointers to the study's measures and keep the order in which GetDesMeasure returns them, which
// is also the order of the constraint function values.
void KivOptStudy::SortDesignMeasures() {
    m_objective = nullptr;
    m_equalities.clear();
    m_inequalities.clear();
    for (int i = 0; i < GetDesMeasureCount(); ++i) {
        KivDesMeasure* measure = GetDesMeasure(i);
        switch (measure->GetRole()) {
        case 1:
            if (m_objective != nullptr)
                Fatal(this, "Multiple objectives have been specified, only one is allowed.");
            m_objective = measure;
            break;
        case 2:
            m_equalities.push_back(measure);
            break;
        // Both directions of inequality share one list; AOptStudyProblem::Evaluate looks at the
        // role again to turn the sign of role 4.
        case 3:
        case 4:
            m_inequalities.push_back(measure);
            break;
        // A measure with another role takes no part in the optimisation, neither as objective nor
        // as constraint.
        default:
            break;
        }
    }
    if (m_objective == nullptr)
        Fatal(this, "Objective function is missing.");
}

// The base class evaluates its members first; the sorting then reads the roles of the measures.
std::uint32_t KivOptStudy::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivDesStudy::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar)
        SortDesignMeasures();
    return answer;
}

void KivOptStudy::DoLoadPostProcess() {
    KivOutputFolder& output = GetOutputFolder();
    // The number of states must be set before the base class builds the outputs. A
    // MaxIterationStep of 0 or less still gives one state.
    output.GetAbscissaFolder().SetDimensionSizeOf(m_iterationStep,
                                                  std::max(m_maxIterationStep->Data()[0], 1));
    output.SelectAbscissa(0);
    KivStudy::DoLoadPostProcess();
}

// The stream the study already holds is used while it is open. CloseLog closes it at the end of a
// run, so a later run falls through to m_runLog, which appends and so keeps the text of the
// earlier runs.
std::ostream* KivOptStudy::OpenLogForRun() {
    std::ostream* log = GetLogStream();
    if (log == nullptr || !GetLogFile().IsDefinedInModel())
        return nullptr;
    auto* file = dynamic_cast<std::ofstream*>(log);
    if (file != nullptr && file->is_open())
        return file;
    // An earlier run closed the file: the next one appends.
    if (m_runLog == nullptr || !m_runLog->is_open())
        m_runLog = std::make_unique<std::ofstream>(std::string(GetLogFile().GetFileName().GetView()),
                                                   std::ios::out | std::ios::app);
    if (!m_runLog->is_open()) {
        const AErrorInFile message(static_cast<const KivObject*>(&GetLogFile()),
                                   "Error while opening logfile.", std::nullopt, AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    return m_runLog.get();
}

// Closes whichever of the two streams is open. The is_open tests make a second call, or a call
// without any log, do nothing.
void KivOptStudy::CloseLog() {
    if (auto* file = dynamic_cast<std::ofstream*>(GetLogStream()); file != nullptr && file->is_open())
        file->close();
    if (m_runLog != nullptr && m_runLog->is_open())
        m_runLog->close();
}

// --- AOptStudyProblem -------------------------------------------------------------------------------

AOptStudyProblem::AOptStudyProblem(KivOptStudy& study, std::uint64_t nVar, std::uint64_t nEq,
                                   std::uint64_t nIneq)
    : COptProb(nVar, nEq, nIneq), m_study(study), m_perturbations(nVar, 0.0) {}

AOptStudyProblem::~AOptStudyProblem() = default;

// The base class keeps the optimiser's copy of the values and the design variables carry them into
// the model. Both must change together, or Evaluate would analyse another design than the one the
// optimiser believes it is testing.
void AOptStudyProblem::SetVariables(const double* values) {
    COptProb::SetVariables(values);
    for (std::uint64_t i = 0; i < nVar; ++i)
        m_study.GetDesVar(static_cast<int>(i))->SetDesignValue(values[i]);
}

// The same pairing for one variable; Execute also uses it to set the starting point.
void AOptStudyProblem::SetVariable(std::uint64_t i, double value) {
    COptProb::SetVariable(i, value);
    m_study.GetDesVar(static_cast<int>(i))->SetDesignValue(value);
}

// Runs the analysis at the current design and fills funValues in a fixed order: the objective at
// 0, then the equalities, then the inequalities. With one equality and two inequalities these land
// at 1, 2 and 3. The values are written even when the analysis failed, so a caller must look at
// the returned flag before using them.
bool AOptStudyProblem::Evaluate() {
    m_study.RunAnalysis(m_record, m_operation);
    funValues[0] = m_study.GetObjective()->GetValue();
    std::uint64_t j = 1;
    for (const KivDesMeasure* measure : m_study.GetEqualities())
        funValues[j++] = measure->GetValue();
    // The optimiser wants each inequality to be at most 0, so role 4 is negated: a measure of 3
    // becomes -3 and is met, one of -0.5 becomes 0.5 and is violated.
    for (const KivDesMeasure* measure : m_study.GetInequalities())
        funValues[j++] = measure->GetRole() == 4 ? -measure->GetValue() : measure->GetValue();
    return m_study.IsAnalysisOk();
}

// Uses one perturbation per design variable. They are zero after construction, so Execute must
// copy in NumSensitivityPerturbationArr before the run starts.
bool AOptStudyProblem::EvaluateGradients() {
    return FiniteDifferenceGradients(m_perturbations.data());
}

// --- KivOptStudyOpr ----------------------------------------------------------------------------------

KivOptStudyOpr::KivOptStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)),
      m_solver(new KivEnumOptSolver(this, ACollectedStr::Collect("Solver"),
                                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                                    kScalar)),
      m_objectiveTol(MakeSetting(this, "ConvergenceObjectiveTol", 1e-5)),
      m_designTol(MakeSetting(this, "ConvergenceDesignTol", 1e-5)),
      m_designTolArr(MakeArraySetting(this, "ConvergenceDesignTolArr")),
      m_activationTol(MakeSetting(this, "ConstraintActivationTol", 1e-4)),
      m_activationTolArr(MakeArraySetting(this, "ConstraintActivationTolArr")),
      m_perturbation(MakeSetting(this, "NumSensitivityPerturbation", 1e-5)),
      m_perturbationArr(MakeArraySetting(this, "NumSensitivityPerturbationArr")),
      m_populationSize(MakeIntSetting(this, "PopulationSize", 1)),
      m_boxSize(MakeSetting(this, "PopulationBoxSize", 1.0)),
      m_boxSizeArr(MakeArraySetting(this, "PopulationBoxSizeArr")),
      m_complexAlpha(MakeSetting(this, "ComplexAlpha", 1.3)),
      m_complexMaxRepeat(MakeIntSetting(this, "ComplexMaxNumRepeat", 4)),
      m_complexPenalty(MakeSetting(this, "ComplexPenalty", 1000.0)),
      m_complexPenaltyExponent(MakeSetting(this, "ComplexPenaltyPowerExponent", 2.0)),
      m_complexFailedPenalty(MakeSetting(this, "ComplexAnalysisFailedPenalty", 1e6)),
      m_solverData(CreateMember<KivOptStudyOprSolverData>(this, "SolverData", InitDemand::Denied,
                                                          EvalMoment::ConfigVar)) {
    m_solver->SetRuntimeClass(KivEnumOptSolver::GetRuntimeClass());
    // The state is found only when the global states exist; otherwise the default solver is left
    // unset instead of storing a null state.
    if (KivEnumState* state = GlobalState("OptFeasibleDirSearch1"))
        m_solver->Data()[0] = state;
    // Only an optimisation study may own this operation, which is what the cast in Study() relies
    // on.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivOptStudy::GetRuntimeClass(), true);
}

// Defined here because the problem and the run are only forward-declared in the header, and their
// owners need the complete types to delete them.
KivOptStudyOpr::~KivOptStudyOpr() = default;

// Null when the owner is no optimisation study; both callers test for this and then do nothing
// further.
KivOptStudy* KivOptStudyOpr::Study() const {
    return dynamic_cast<KivOptStudy*>(GetOwner());
}

// Needs freshly sorted measures, since the constraint count comes from the study's lists. It is
// called at the load and again at the start of each run.
void KivOptStudyOpr::PrepareSettings(KivOptStudy& study, bool atLoad) {
    const int n = study.GetDesVarCount();
    const int constraints = static_cast<int>(study.GetEqualities().size() + study.GetInequalities().size());
    // The overrides are told once, at the load.
    const auto overrides = [atLoad](const char* text) { return atLoad ? text : nullptr; };
    PrepareArray(*m_designTolArr, *m_designTol, n, kOneForEachDesVar,
                 overrides("Values in ConvergenceDesignTolArr overrides ConvergenceDesignTol."));
    // Each design variable adds two box constraints. With 1 equality, 2 inequalities and 3 design
    // variables the array needs 3 + 2 * 3 = 9 elements.
    PrepareArray(
        *m_activationTolArr, *m_activationTol, constraints + 2 * n,
        "There must be one element for each constraint in the problem, including the design variable "
        "box constraints.",
        overrides("Values in ConstraintActivationTolArr overrides ConstraintActivationTol."));
    PrepareArray(*m_perturbationArr, *m_perturbation, n, kOneForEachDesVar,
                 overrides("Values in NumSensitivityPerturbationArr overrides NumSensitivityPerturbation."));
    PrepareArray(*m_boxSizeArr, *m_boxSize, n, kOneForEachDesVar,
                 overrides("Values in PopulationBoxSizeArr overrides PopulationBoxSize."));
    const bool complex = m_solver->GetValue() == static_cast<int>(OptSolverKind::ComplexPenalty);
    const int population = m_populationSize->Data()[0];
    if (complex) {
        // PopulationBoxSize has a default of 1.0, but the Complex solver does not accept it
        // silently: the model must give either the scalar or the array.
        if (!m_boxSizeArr->IsDefinedInModel() && !m_boxSize->IsDefinedInModel())
            Fatal(m_boxSize, "The size of the box must be specified when the Complex solver is used");
        if (m_populationSize->IsDefinedInModel() && population < 1)
            Fatal(m_populationSize, "The population size must be greater than zero");
        // This also catches the default population of 1, which is too small as soon as there is
        // one design variable. With 3 design variables at least 4 members are needed.
        if (population < n + 1)
            Fatal(m_populationSize,
                  "The population size must be at least one larger than the number of design "
                  "variables");
    }
    // The population is checked for the Complex solver only, so it is raised to at least 1 here
    // for the others. The Complex solver gets no constraint rows.
    m_solverData->Shape(std::max(population, 1), complex ? 0 : constraints, n);
    if (m_complexFailedPenalty->IsDefinedInModel() && m_complexFailedPenalty->Data()[0] < 0.0)
        Fatal(m_complexFailedPenalty, "The penalty must be greater than or equal to zero");
}

std::uint32_t KivOptStudyOpr::EvaluateMembersAtMoment(EvalMoment moment) {
    // The base class goes first, so that the arrays and scalars have their configuration values
    // before PrepareSettings compares them.
    const std::uint32_t answer = KivOperation::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::ConfigVar)
        if (KivOptStudy* study = Study()) {
            // The measures are sorted here already, so that the constraint count is that of a run.
            study->SortDesignMeasures();
            PrepareSettings(*study, true);
        }
    return answer;
}

namespace {

// The optimisation study as the run's host: one output row per iteration.
class OptStudyRunHost : public OptRunHost {
public:
    OptStudyRunHost(KivOptStudy& study, KivOptStudyOpr& operation, AOptStudyProblem& problem,
                    AWorkerControl* record)
        : m_study(study), m_operation(operation), m_problem(problem), m_record(record) {}

    // The abscissa and the record get the step number before the operation's step begins.
    // Attaching comes last and gives the problem the operation and record that its Evaluate passes
    // to RunAnalysis.
    void BeginIteration(int step) override {
        m_study.GetIterationStep().Data()[0] = step;
        m_study.GetIterationStep().SetAssignmentState(1);
        if (m_record != nullptr)
            m_record->SetStep(step);
        m_operation.BeginStep(m_record, nullptr);
        m_problem.Attach(&m_operation, m_record);
    }
    void RecordIteration(int step) override {
        // Row 0 is recorded without solver data being copied, so SolverData then keeps the shape
        // from PrepareSettings.
        if (step > 0 && run != nullptr)
            FillSolverData(run->GetSolverData());
        // The outputs are evaluated and the state index is set before the row is recorded, so that
        // the row holds this iteration's values at its own step.
        m_study.EvaluateOutputs();
        m_study.SetStateIndex(0, step);
        m_study.RecordStep(true);
    }
    void EndIteration(int) override { m_operation.EndStep(m_record, nullptr, true); }
    // Execute calls this too when the log cannot be opened, so it must work without an open log.
    void FinishRun() override {
        m_study.CloseLog();
        m_study.FinishRun();
    }

    // Set by Execute after construction, because the run takes the host in its own constructor and
    // neither can be complete first. Not owned.
    const OptimisationRun* run = nullptr;

private:
    void FillSolverData(const OptSolverData& data) {
        KivOptStudyOprSolverData& target = m_operation.GetSolverData();
        // The counts are worked out from the flat array lengths: 12 design values for 4 members
        // mean 3 variables. The lower limit of 1 avoids a division by zero when there are no
        // members.
        const int variables = static_cast<int>(data.designs.size()) / std::max(data.members, 1);
        const int constraints = static_cast<int>(data.constraints.size()) / std::max(data.members, 1);
        target.Shape(data.members, constraints, variables);
        for (int j = 0; j < data.members; ++j)
            target.GetObjective().Data()[j] = data.objective[static_cast<std::size_t>(j)];
        // Copied element by element without reordering, so the optimiser's array must have the
        // same layout as the matrix.
        for (std::size_t k = 0; k < data.constraints.size(); ++k)
            target.GetConstraints().Data()[static_cast<int>(k)] = data.constraints[k];
        for (std::size_t k = 0; k < data.designs.size(); ++k)
            target.GetDesVars().Data()[static_cast<int>(k)] = data.designs[k];
    }

    KivOptStudy& m_study;
    KivOptStudyOpr& m_operation;
    AOptStudyProblem& m_problem;
    AWorkerControl* m_record;
};

} // namespace

// Prepares the model side, builds the problem and settings, then leaves the iterations to the
// OptimisationRun. Fatal errors leave by exception; reaching the iteration limit does not.
void KivOptStudyOpr::Execute(AWorkerControl* record) {
    KivOptStudy* study = Study();
    if (study == nullptr)
        return;
    BeginExecution(record, "Optimization");
    study->CheckDesignVariables(this, true);
    // The lists and the settings once more, so that the run works with what the model holds now.
    study->SortDesignMeasures();
    PrepareSettings(*study, false);
    const int n = study->GetDesVarCount();
    // Checked only here, since a study without design variables is allowed to load.
    if (n == 0)
        Fatal(this, "The optimization problem has no design variables.");

    // The previous run works on the previous problem by reference, so it must be released before
    // that problem is replaced.
    m_run.reset();
    m_problem = std::make_unique<AOptStudyProblem>(*study, n, study->GetEqualities().size(),
                                                   study->GetInequalities().size());
    for (int i = 0; i < n; ++i) {
        KivDesVar* desVar = study->GetDesVar(i);
        // The search starts from the value the design variable holds now, and its bounds are read
        // afresh.
        m_problem->SetVariable(i, desVar->GetDesignValue());
        m_problem->SetBounds(i, desVar->GetLowerBound(), desVar->GetUpperBound());
    }
    m_problem->GetPerturbations() = Elements(*m_perturbationArr);

    OptRunSettings settings;
    settings.solver = static_cast<OptSolverKind>(m_solver->GetValue());
    settings.objectiveTol = m_objectiveTol->Data()[0];
    settings.designTol = Elements(*m_designTolArr);
    settings.activationTol = Elements(*m_activationTolArr);
    settings.populationSize = m_populationSize->Data()[0];
    settings.boxSize = Elements(*m_boxSizeArr);
    settings.complexAlpha = m_complexAlpha->Data()[0];
    settings.complexMaxRepeat = m_complexMaxRepeat->Data()[0];
    settings.complexPenalty = m_complexPenalty->Data()[0];
    settings.complexPenaltyExponent = m_complexPenaltyExponent->Data()[0];
    settings.complexFailedPenalty = m_complexFailedPenalty->Data()[0];
    settings.maxIterationStep = study->GetMaxIterationStep().Data()[0];

    // From here on the study is in a run, so a failure to open the log must still go through
    // FinishRun before the exception is passed on.
    study->BeginRun(this);
    OptStudyRunHost host(*study, *this, *m_problem, record);
    std::ostream* log = nullptr;
    try {
        log = study->OpenLogForRun();
    } catch (...) {
        host.FinishRun();
        throw;
    }
    m_run =
        std::make_unique<OptimisationRun>(*m_problem, settings, host, log, KivObject::GetCompleteName(this));
    // Must be set before Run, or no iteration would copy its solver data.
    host.run = m_run.get();
    OptRunResult result;
    try {
        result = m_run->Run();
    } catch (const OptRunError& error) {
        // An error about the solver choice is reported on the Solver member, so that the message
        // points at the setting to change; others are reported on the operation as a failed
        // optimisation.
        if (error.subject == OptRunError::SolverSetting)
            Fatal(m_solver, error.what());
        const AErrorInDesignStudy_OptimizationFailed message(this, error.what(), AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    EndExecution(record, nullptr);
    // Stopping at the iteration limit is a warning and not an error: the execution has already
    // ended normally and the recorded rows remain.
    if (!result.converged)
        AErrorInDesignStudy_OptimizationFailed(
            this, "Maximum number of iterations exceeded, optimization did not converge properly",
            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
}
