/*
 * Drives a design optimisation from the choice of the optimiser to its last iteration, telling the
 * host about each iteration as it goes. Run builds the optimiser, evaluates the starting design as
 * iteration 0 and then steps until convergence or the iteration limit. BuildSolver has to come
 * first, because Start and Iterate use the solver it stores and Start branches on whether it also
 * made a penalty problem. Failures travel as exceptions to Run, which lets the host finish before
 * passing them on.
 */
#include "KivModelLib/studies/OptimisationRun.h"

#include "RUzod/optim/COptProb.h"
#include "RUzod/optim/COptProbUnconstrainedPolynomial.h"
#include "RUzod/optim/COptSolverComplexPenalty.h"
#include "RUzod/optim/COptSolverFeasibleDirSearch.h"
#include "RUzod/optim/COptSolverSimpleSearch.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/RuntimeRandom.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cmath>
#include <ostream>

namespace {

constexpr const char* kSimpleSearchConstrained =
    "The Simple Search Optimizer does not work for constrained problems like the current problem.";
constexpr const char* kPopulationTooSmall = "The Complex solver requires a least one more element in the "
                                            "population than the number of design variables";

} // namespace

OptimisationRun::OptimisationRun(RUzod::Opt::COptProb& problem, OptRunSettings settings, OptRunHost& host,
                                 std::ostream* log, std::string operationName)
    : m_problem(problem), m_settings(std::move(settings)), m_host(host), m_log(log),
      m_operationName(std::move(operationName)) {}

// Defined here rather than in the header, where the classes held by the unique_ptr members are
// only declared; deleting them needs their full definitions.
OptimisationRun::~OptimisationRun() = default;

void OptimisationRun::Fail(OptRunError::Subject subject, const std::string& text) {
    throw OptRunError(subject, text);
}

void OptimisationRun::BuildSolver() {
    using namespace RUzod::Opt;
    const std::uint64_t n = m_problem.nVar;
    switch (m_settings.solver) {
    case OptSolverKind::SimpleSearch:
        // Simple Search takes the problem as it is, with no penalty wrapper, so a single equality
        // or inequality constraint is enough to refuse it.
        if (m_problem.nEq + m_problem.nIneq > 0)
            Fail(OptRunError::SolverSetting, kSimpleSearchConstrained);
        m_solver = std::make_unique<COptSolverSimpleSearch>(&m_problem);
        break;
    case OptSolverKind::FeasibleDirSearch1:
    case OptSolverKind::FeasibleDirSearch2: {
        m_solver = std::make_unique<COptSolverFeasibleDirSearch>(
            &m_problem, m_settings.solver == OptSolverKind::FeasibleDirSearch2);
        // Slot j of the optimiser takes element j - 1: the problem's constraints, then the
        // lower and the upper bound of each variable.
        const std::vector<double>& tolerances = m_settings.activationTol;
        // Slot 0 belongs to the objective and is skipped. A short list is allowed: with nFun = 4
        // and two tolerances, slots 1 and 2 are set and slot 3 keeps the solver's own value.
        for (std::uint64_t j = 1; j < m_solver->nFun && j - 1 < tolerances.size(); ++j)
            m_solver->activeTol[j] = tolerances[j - 1];
        break;
    }
    case OptSolverKind::ComplexPenalty: {
        // Three design variables need at least four members.
        if (m_settings.populationSize < static_cast<int>(n) + 1)
            Fail(OptRunError::SolverSetting, kPopulationTooSmall);
        // The exponent is truncated towards zero; one beyond the int range throws.
        const int power = boost::numeric_cast<int>(std::trunc(m_settings.complexPenaltyExponent));
        // The Complex solver works on this wrapper, which turns the constraints into penalties,
        // and keeps a plain pointer to it. The wrapper is therefore a member declared before
        // m_solver, so that it is destroyed after it.
        m_penalty =
            std::make_unique<COptProbUnconstrainedPolynomial>(&m_problem, m_settings.complexPenalty, power);
        auto complex =
            std::make_unique<COptSolverComplexPenalty>(m_penalty.get(), m_settings.complexFailedPenalty);
        // Seeding has to precede InitPopulation, which Start calls, for the seed to govern the
        // initial population.
        if (m_settings.seed.has_value())
            RuntimeSeed(*m_settings.seed);
        complex->populationSize = m_settings.populationSize;
        complex->spread = m_settings.boxSize;
        // Brings the list to one entry per variable: for n = 3, {0.1, 0.2} becomes {0.1, 0.2,
        // 0.0}, and surplus entries are dropped.
        complex->spread.resize(n, 0.0);
        complex->reflection = m_settings.complexAlpha;
        complex->repeatConstant = m_settings.complexMaxRepeat;
        m_solver = std::move(complex);
        break;
    }
    default:
        Fail(OptRunError::SolverSetting, "Solver configuration error in KivOptStudyOpr");
    }
    m_solver->log = m_log;
    m_solver->objectiveTol = m_settings.objectiveTol;
    for (std::uint64_t i = 0; i < n && i < m_settings.designTol.size(); ++i)
        m_solver->designTol[i] = m_settings.designTol[i];
}

void OptimisationRun::Start() {
    m_host.BeginIteration(0);
    if (!m_solver->Initialize()) {
        m_host.EndIteration(0);
        Fail(OptRunError::Initialisation, "initialization of optimizer failed");
    }
    // The starting design once more, then its values as iteration 0.
    const std::vector<double> start = m_problem.x;
    for (std::uint64_t i = 0; i < m_problem.nVar; ++i) {
        // With a penalty problem the values go in through the wrapper that the solver sees;
        // otherwise they go straight to the design problem, together with its bounds.
        if (m_penalty != nullptr) {
            m_penalty->SetVariable(i, start[i]);
        } else {
            m_problem.SetVariable(i, start[i]);
            m_problem.SetBounds(i, m_problem.lowerBound[i], m_problem.upperBound[i]);
        }
    }
    // Evaluates the design problem itself, not the penalty form, and records it before the Complex
    // population is made, so iteration 0 shows the starting design.
    m_problem.Evaluate();
    m_host.RecordIteration(0);
    if (auto* complex = dynamic_cast<RUzod::Opt::COptSolverComplexPenalty*>(m_solver.get()))
        complex->InitPopulation();
    m_host.EndIteration(0);
}

bool OptimisationRun::Iterate(int step, OptRunResult& result) {
    m_host.BeginIteration(step);
    // Cleared before each step, so that a failure cannot report a text left by an earlier one; a
    // step that fails without a text gives an empty message.
    m_solver->statusText = nullptr;
    if (!m_solver->Step()) {
        m_host.EndIteration(step);
        Fail(OptRunError::Iteration, m_solver->statusText != nullptr ? m_solver->statusText : "");
    }
    m_host.RecordIteration(step);
    m_host.EndIteration(step);
    result.lastIteration = step;
    // Counts an unbroken streak: converged, converged, not converged, converged gives 1, 2, 0, 1.
    result.objectiveConvergedSteps = m_solver->objectiveConverged ? result.objectiveConvergedSteps + 1 : 0;
    result.designConvergedSteps = m_solver->designConverged ? result.designConvergedSteps + 1 : 0;
    result.converged = m_solver->IsConverged();
    return !result.converged;
}

OptRunResult OptimisationRun::Run() {
    OptRunResult result;
    // The host finishes the run on every way out, so that the outputs and the log are complete
    // also after a failure.
    try {
        BuildSolver();
        if (m_log != nullptr)
            *m_log << "Optimization started (Operation: " << m_operationName << ")\n";
        Start();
        // The limit counts iteration 0 as well: 100 allows steps 1 to 99, and a limit of 1 or less
        // leaves only the starting design.
        for (int step = 1; step < m_settings.maxIterationStep; ++step)
            if (!Iterate(step, result))
                break;
    } catch (...) {
        // Catches every exception type, including a failed numeric_cast in BuildSolver or an error
        // from the host. The normal FinishRun call stands outside the try block, so an exception
        // thrown there does not lead to a second call.
        m_host.FinishRun();
        throw;
    }
    if (result.converged) {
        LogStream(LogTargets::System.Info) << "Optimization converged\n";
        LogStream(LogTargets::System.Info)
            << "  Number of steps with design convergence: " << result.designConvergedSteps << "\n";
        LogStream(LogTargets::System.Info)
            << "  Number of steps with objective convergence: " << result.objectiveConvergedSteps << "\n";
    }
    if (m_log != nullptr)
        *m_log << "Optimization finished (Operation: " << m_operationName << ")\n\n\n";
    m_host.FinishRun();
    return result;
}

OptSolverData OptimisationRun::GetSolverData() const {
    OptSolverData data;
    const std::uint64_t n = m_problem.nVar;
    // The cast also gives null while no solver exists; the single-member branch then reads the
    // problem directly, which needs funValues to hold at least the objective.
    if (const auto* complex = dynamic_cast<const RUzod::Opt::COptSolverComplexPenalty*>(m_solver.get())) {
        data.members = complex->populationSize;
        for (int j = 0; j < data.members; ++j)
            data.objective.push_back(complex->memberValues[j]);
        data.designs.resize(n * static_cast<std::size_t>(data.members));
        // Stored variable by variable with the members side by side: with 2 variables and 3
        // members, variable 1 of member 2 is at index 1 * 3 + 2 = 5.
        for (std::uint64_t i = 0; i < n; ++i)
            for (int j = 0; j < data.members; ++j)
                data.designs[i * data.members + j] = complex->population(static_cast<int>(i), j);
        return data;
    }
    data.members = 1;
    data.objective = {m_problem.funValues[0]};
    data.constraints.assign(m_problem.funValues.begin() + 1, m_problem.funValues.end());
    data.designs = m_problem.x;
    return data;
}
