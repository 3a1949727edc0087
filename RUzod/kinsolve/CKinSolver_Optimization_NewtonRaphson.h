#pragma once
// The kinematic solver of over-determinate models: at each time step it solves the optimality
// conditions of the model's constrained least-squares problem (hard equations exact, soft
// equations in the least-squares sense) for the positions and the multipliers of the hard
// equations, by a damped Newton iteration with a sparse direct solver, a dense fallback with
// complete pivoting, a bounded number of rank-deficient steps and restarts from the initial
// multipliers.

#include "RUzod/kinsolve/CKinOptSolver.h"
#include "RUzod/sparse/CSparseTensor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace RUzod::LinAlg {
template <class T> class MatrixFC;
}
namespace RUzod::Opt {
class CNonLinEqSolver;
}

namespace AMech {

class CNonLinEqKKTOptProblem;

class CKinSolver_Optimization_NewtonRaphson : public CKinOptSolver {
public:
    // Sparse solver choices.
    enum LinearSolver { UMFPACK = 0, PARDISO = 1 };

    CKinSolver_Optimization_NewtonRaphson(CKinematicModel& model, CKinOptProblem& problem);
    ~CKinSolver_Optimization_NewtonRaphson() override;

    // The model's positions, read back into the solver (the model may adjust them); the status is
    // not touched.
    void SetPositions(const double* q) override;
    void SetVelocities(const double* v) override;
    void SetAccelerations(const double* a) override;
    void GetPositions(double* q) const override;
    void GetVelocities(double* v) const override;
    void GetAccelerations(double* a) const override;
    // The largest absolute optimality condition at the last evaluation.
    double GetKinematicError() const override;

    // Runs the damped Newton iteration, restarting from the multipliers it started with as often
    // as the restart attempts allow.
    t_ErrVal DoPositionAnalysis() override;
    // Solve the time-differentiated optimality conditions; the problem must provide them.
    t_ErrVal DoVelocityAnalysis() override;
    t_ErrVal DoAccelerationAnalysis() override;

    void SetLambda(const double* lambda) override;
    void SetLambdaDot(const double* lambdaDot) override;
    void SetLambdaDDot(const double* lambdaDDot) override;
    void GetLambda(double* lambda) const override;
    void GetLambdaDot(double* lambdaDot) const override;
    void GetLambdaDDot(double* lambdaDDot) const override;

    // One attempt of the damped Newton iteration from the current positions and multipliers.
    virtual t_ErrVal DoPositionAnalysis_InsideFallbackLoop();

    // Settings.
    void SetLinearSolver(int choice) { linearSolver = choice; }
    void SetOptimalityTolerance(double tolerance) { optimalityTolerance = tolerance; }
    void SetMaxIterations(int count) { maxIterations = count; }
    void SetRelaxation(double factor) { relaxation = factor; }
    void SetMaxRankDeficientAttempts(int count) { maxRankDeficientAttempts = count; }
    void SetRestartAttempts(int count) { restartAttempts = count; }
    // The settings of the sparse symmetric solver (choice 1): diagonal regularisation, maximum
    // number of iterative refinements and 2 × 2 pivoting.
    void SetSparseSolverSettings(double diagonalEps, int maxRefinements, bool pivoting2x2);

    int GetLinearSolver() const { return linearSolver; }
    double GetOptimalityTolerance() const { return optimalityTolerance; }
    int GetMaxIterations() const { return maxIterations; }
    double GetRelaxation() const { return relaxation; }
    int GetRestartAttempts() const { return restartAttempts; }

    // Counts over the solver's life: Newton steps taken, and how many of them the sparse solver
    // could not solve so that the dense fallback ran.
    std::uint64_t GetNewtonStepCount() const { return newtonSteps; }
    std::uint64_t GetDenseFallbackCount() const { return denseFallbacks; }

private:
    // Positions and multipliers to the problem; the positions are read back.
    void PassState();
    // Optimality conditions at the state passed last; an error is written to the message stream.
    t_ErrVal EvaluateConditions();
    void MeasureConditions();
    void ReportBadNumbers(const double* values, std::size_t count, const char* label) const;
    // The sparse Newton step into step; an error when the sparse solver could not solve it.
    t_ErrVal SparseStep();
    t_ErrVal DenseStep(int& rankAttempts);

    // Counts read from the model.
    std::uint64_t nq, nv, nc, ncv, n;

    // Settings.
    double pivotTolerance = 1e-16;
    double pivotThreshold = 1.05;
    double optimalityTolerance = 1e-13;
    double relaxation = 1.0;
    int maxIterations = 500;
    int maxRankDeficientAttempts = 10;
    int restartAttempts = 0;
    int linearSolver = UMFPACK;
    double sparseDiagonalEps = 1e-12;
    int sparseMaxRefinements = 10;
    bool sparsePivoting2x2 = false;

    // State of the step.
    std::vector<double> q, lambda, lambdaDot, lambdaDDot, velocities, accelerations;

    // Work of the Newton iteration.
    std::vector<double> step, conditions;
    double kinematicError = 0.0;
    double merit = 0.0;
    CSparseTensor<2, double> kkt;
    std::vector<std::int64_t> tripletRows, tripletCols;
    std::vector<double> tripletValues;
    std::unique_ptr<RUzod::LinAlg::MatrixFC<double>> sparseRhs, sparseSolution;
    // Dense matrices (n × n, row by row), made on first use: the position-level fallback and the
    // velocity-level matrix with its factors, which the acceleration analysis reuses.
    std::vector<double> denseKkt, velocityKkt;
    std::vector<int> rowPerm, colPerm, velocityRowPerm, velocityColPerm;
    int velocityRank = 0;

    std::uint64_t newtonSteps = 0;
    std::uint64_t denseFallbacks = 0;

    // The optimality conditions as a nonlinear equation system, and the general solvers over it.
    std::unique_ptr<CNonLinEqKKTOptProblem> kktEquations;
    std::vector<std::unique_ptr<RUzod::Opt::CNonLinEqSolver>> equationSolvers;
};

} // namespace AMech
