#pragma once
// The kinematic scale solver finds the model parameters, coordinates and multipliers of all
// frames of a motion that satisfy the optimality conditions of a kinematic parameter
// identification: a damped Newton-Raphson iteration on the KKT residual over all frames. The
// kinematic optimisation study drives it one iteration at a time and shows its progress values
// (largest and summed residual, objective, step length) as outputs.

#include "RUzod/kinsolve/CKinematicSolverBase.h"
#include "core/t_ErrVal.h"

#include <cstdint>
#include <vector>

namespace AMech {

class CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints;

// A solver of an identification problem. Its status is empty after construction and once the
// iteration has converged; Reset marks it "Position analysis is not completed".
class CKinematicScaleSolver : public CKinematicSolverBase {
public:
    using Problem = CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints;

    // The problem is not owned and must outlive the solver.
    explicit CKinematicScaleSolver(Problem& problem);
    ~CKinematicScaleSolver() override;

    // Coordinates of all frames, frame-major; here it only marks the analysis not completed.
    virtual void SetCoordinates(const double* q);
    virtual void SetParameters(const double* p) = 0;
    virtual void SetMultipliers(const double* lambda) = 0;
    // Null sets the multipliers of the parameter equations to zero.
    virtual void SetExtraMultipliers(const double* mu) = 0;
    virtual void GetCoordinates(double* q) const = 0;
    virtual void GetMultipliers(double* lambda) const = 0;
    virtual void GetExtraMultipliers(double* mu) const = 0;
    virtual void GetParameters(double* p) const = 0;
    // Restarts the iteration from the stored iterate; always succeeds.
    virtual t_ErrVal Reset() = 0;
    // Iterates until convergence or the iteration limit.
    virtual t_ErrVal Solve() = 0;
    // One damped Newton iteration.
    virtual t_ErrVal Iterate() = 0;

    const t_ErrVal& GetStatus() const { return status; }
    Problem& GetProblem() const { return *problem; }

protected:
    t_ErrVal status;
    Problem* problem;
};

// Damped Newton-Raphson on the KKT residual r of the identification problem. While the absolute
// residual sum grows after a step, the step length is halved (down to about 1e-6, then the
// iteration fails and returns to the previous iterate); after a step without growth it doubles
// again up to 1. Convergence: the largest absolute residual below the tolerance. Every iteration
// evaluates the objective over all frames, which records the study's outputs of each frame.
// Diagnostic lines go to the solver's own message log.
class CKinScaleSolver_NewtonRaphson : public CKinematicScaleSolver {
public:
    // Reads the problem's sizes once; the problem must not change size afterwards. All work
    // vectors are allocated here: the iteration allocates nothing.
    explicit CKinScaleSolver_NewtonRaphson(Problem& problem);
    ~CKinScaleSolver_NewtonRaphson() override;

    void SetCoordinates(const double* q) override;
    void SetParameters(const double* p) override;
    void SetMultipliers(const double* lambda) override;
    void SetExtraMultipliers(const double* mu) override;
    void GetCoordinates(double* q) const override;
    void GetMultipliers(double* lambda) const override;
    void GetExtraMultipliers(double* mu) const override;
    void GetParameters(double* p) const override;
    t_ErrVal Reset() override;
    // "Maximally number of iterations is exceeded in position analysis" when the limit is reached
    // without convergence; an iteration's error at once.
    t_ErrVal Solve() override;
    // "Failed to solve position analysis" when a KKT evaluation fails or the step length falls
    // below 1e-6 while the residual sum still grows; errors of the objective and of the Newton
    // step are returned unchanged.
    t_ErrVal Iterate() override;

    // Settings.
    void SetInitialStepLength(double length) { initialStepLength = length; }
    double GetInitialStepLength() const { return initialStepLength; }
    void SetTolerance(double value) { tolerance = value; }
    double GetTolerance() const { return tolerance; }
    void SetMaxIterations(int count) { maxIterations = count; }
    int GetMaxIterations() const { return maxIterations; }

    // Progress of the iteration: max |r_i| and Σ |r_i| of the last KKT evaluation, the objective
    // of the last iteration, the current step length and the Newton updates since Reset.
    double GetLargestResidual() const { return largestResidual; }
    double GetResidualSum() const { return residualSum; }
    double GetObjectiveValue() const { return objectiveValue; }
    double GetStepLength() const { return stepLength; }
    std::uint64_t GetIterationCount() const { return iterationCount; }
    // The last KKT residual and Newton step, in the problem's layout.
    const std::vector<double>& GetResidual() const { return r; }
    const std::vector<double>& GetStep() const { return delta; }

private:
    // Hands q, λ, p and μ to the problem.
    void PushIterate();
    // Moves the iterate by factor·Δ.
    void MoveIterate(double factor);
    // Zeroes r and evaluates it, computing its largest and summed absolute values; a failure is
    // logged and answered with the solver's own error value.
    t_ErrVal EvaluateResidual(const char* label);

    // Settings.
    double initialStepLength = 1.0;
    double tolerance = 1.0e-13;
    int maxIterations = 1;

    // Sizes, read from the problem at construction.
    std::uint64_t nq, nc, ne, np, nFrames, nUnknowns;

    // State of the iteration.
    double largestResidual = 0.0;
    double residualSum = 0.0;
    double objectiveValue = 0.0;
    double stepLength;
    double previousResidualSum = 0.0;
    std::uint64_t iterationCount = 0;
    std::vector<double> q, lambda, p, mu;
    std::vector<double> delta, r, previousResidual;
};

} // namespace AMech
