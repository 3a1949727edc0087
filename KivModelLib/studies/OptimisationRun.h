#pragma once
// The iterations of a design optimisation, apart from the language classes that configure them:
// the optimiser that the study's Solver names, built on the design problem and handed the
// study's settings, the starting design as iteration 0, then one iteration after the other
// until the optimiser reports convergence or the iterations run out. The owner records each
// iteration through its host:
//
//   OptimisationRun run(problem, settings, host, &logFile, "Main.Opt.Optimization");
//   OptRunResult result = run.Run();   // BeginIteration / RecordIteration / EndIteration per
//                                      // iteration, FinishRun on every way out
//
// The log gets "Optimization started (Operation: <name>)", the optimiser's trace and, after a
// run that completed its iterations, "Optimization finished (Operation: <name>)" with two empty
// lines. A failure throws OptRunError after the host has finished the run.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace RUzod::Opt {
class COptProb;
class COptSolver;
class COptProbUnconstrainedPolynomial;
} // namespace RUzod::Opt

// The optimisers, numbered as the states of KivEnumOptSolver.
enum class OptSolverKind : int {
    SimpleSearch = 0,
    FeasibleDirSearch1 = 1,
    FeasibleDirSearch2 = 2,
    ComplexPenalty = 3
};

struct OptRunSettings {
    OptSolverKind solver = OptSolverKind::FeasibleDirSearch1;
    double objectiveTol = 1e-5;
    // One per design variable, relative to the variable's bound range.
    std::vector<double> designTol;
    // One per constraint of the feasible-direction optimisers, in their order: the equality
    // constraints, the inequality constraints, then the lower and the upper bound of each
    // variable in turn. A constraint counts as active from this margin below 0. Empty: no margin.
    std::vector<double> activationTol;
    // The Complex optimiser: members, the half-width of the initial population per variable, the
    // reflection factor, the repeats of moving the worst member, the penalty form and the value
    // of a member whose analysis failed.
    int populationSize = 1;
    std::vector<double> boxSize;
    double complexAlpha = 1.3;
    int complexMaxRepeat = 4;
    double complexPenalty = 1000.0;
    double complexPenaltyExponent = 2.0;
    double complexFailedPenalty = 1e6;
    // The seed of the random initial population; none: the optimiser's own (the clock).
    std::optional<std::uint32_t> seed;
    // Iteration 0 is the starting design; iterations 1 .. maxIterationStep - 1 follow.
    int maxIterationStep = 100;
};

// Why a run stopped: the message text, and whether it concerns the Solver setting (a choice
// that cannot run this problem) or the run (a failing initialisation or iteration, which the
// design study reports as an optimisation failure).
class OptRunError : public std::runtime_error {
public:
    enum Subject { SolverSetting, Initialisation, Iteration };
    OptRunError(Subject subject, const std::string& text) : std::runtime_error(text), subject(subject) {}
    Subject subject;
};

// What the run reports to the study that owns it.
class OptRunHost {
public:
    virtual ~OptRunHost() = default;
    // Iteration `step` begins (0: the starting design).
    virtual void BeginIteration(int step) = 0;
    // Iteration `step` succeeded: its values are to be recorded.
    virtual void RecordIteration(int step) = 0;
    // Iteration `step` ends (also when it failed).
    virtual void EndIteration(int step) = 0;
    // The run is over, whichever way: outputs and files are to be finished.
    virtual void FinishRun() = 0;
};

struct OptRunResult {
    bool converged = false;
    // The last iteration run (0 when only the starting design was evaluated).
    int lastIteration = 0;
    // Consecutive iterations, up to the last, with design and with objective convergence.
    int designConvergedSteps = 0;
    int objectiveConvergedSteps = 0;
};

// The optimiser's view after an iteration, by population member (one member but for Complex).
struct OptSolverData {
    int members = 0;
    std::vector<double> objective;   // members
    std::vector<double> constraints; // constraints × members, empty for Complex
    std::vector<double> designs;     // variables × members
};

class OptimisationRun {
public:
    // The problem, host and log (none: no log) stay the caller's and must outlive the run.
    OptimisationRun(RUzod::Opt::COptProb& problem, OptRunSettings settings, OptRunHost& host,
                    std::ostream* log, std::string operationName);
    ~OptimisationRun();
    OptimisationRun(const OptimisationRun&) = delete;
    OptimisationRun& operator=(const OptimisationRun&) = delete;

    // The whole run; throws OptRunError after the host finished the run.
    OptRunResult Run();

    // After an iteration: the optimiser's current members and values.
    OptSolverData GetSolverData() const;
    // The optimiser (null before Run builds it).
    RUzod::Opt::COptSolver* GetSolver() const { return m_solver.get(); }

private:
    void BuildSolver();
    void Start();
    bool Iterate(int step, OptRunResult& result);
    [[noreturn]] void Fail(OptRunError::Subject subject, const std::string& text);

    RUzod::Opt::COptProb& m_problem;
    OptRunSettings m_settings;
    OptRunHost& m_host;
    std::ostream* m_log;
    std::string m_operationName;
    std::unique_ptr<RUzod::Opt::COptProbUnconstrainedPolynomial> m_penalty;
    std::unique_ptr<RUzod::Opt::COptSolver> m_solver;
};
