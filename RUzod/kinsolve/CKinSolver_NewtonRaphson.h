#pragma once
// The kinematic solver of kinematically determinate models: a damped Newton-Raphson iteration
// on all position-level constraint rows with a dense LU factorisation with complete pivoting,
// and direct linear solves for the velocities and accelerations. A square, clearly non-singular
// Jacobian is factorised sparsely instead (the same solution, in time linear in the model's
// size); the dense factorisation decides the rank of every other one. A model that gives its
// Jacobians' structure has them assembled straight into the sparse factorisation, ordered once
// for the solver's life; their dense form is made only for a matrix the sparse factorisation
// refuses.

#include "RUzod/kinsolve/CKinematicSolver.h"
#include "RUzod/kinsolve/CNonLinEqKinModel.h"
#include "RUzod/sparse/SparseRowLU.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace RUzod::Opt {
class CNonLinEqSolverNewtonRaphsonRelax;
}

namespace AMech {

// Per time step: SetPositions (the start guess), SetTime, DoPositionAnalysis, then
// DoVelocityAnalysis and DoAccelerationAnalysis. Rank deficiency of the position Jacobian is
// tolerated for a few consecutive iterations (the unknowns beyond the rank take no step);
// inconsistent linearised equations end the analysis at once.
class CKinSolver_NewtonRaphson : public CKinematicSolver {
public:
    // Sizes are read from the model once; the model must outlive the solver.
    explicit CKinSolver_NewtonRaphson(CKinematicModel& model);
    ~CKinSolver_NewtonRaphson() override;

    void SetPositions(const double* q) override;
    void SetVelocities(const double* v) override;
    void SetAccelerations(const double* a) override;
    void GetPositions(double* q) const override;
    void GetVelocities(double* v) const override;
    void GetAccelerations(double* a) const override;
    double GetKinematicError() const override { return kinematicError; }
    t_ErrVal DoPositionAnalysis() override;
    t_ErrVal DoVelocityAnalysis() override;
    t_ErrVal DoAccelerationAnalysis() override;
    void SetReanalysisFlag(int flag) override { reanalysisFlag = flag; }

    // Bound on the largest absolute constraint value.
    void SetPositionTolerance(double tolerance) { positionTolerance = tolerance; }
    double GetPositionTolerance() const { return positionTolerance; }
    void SetMaxIterations(int count) { maxIterations = count; }
    // Whether the next position analyses start from positions carried forward from the last
    // solved step (off by default). Such an analysis takes at least one Newton step and, once
    // within the tolerance, goes on with steps on the last factors while each shrinks the error
    // tenfold (down to a millionth of the tolerance), so that its result is as near the exact
    // solution as the iteration allows, however near the start was.
    void SetPredictedStart(bool on) { predictedStart = on; }
    int GetMaxIterations() const { return maxIterations; }
    // The step factor of the first Newton step of each position analysis.
    void SetRelaxation(double factor) { relaxation = factor; }
    double GetRelaxation() const { return relaxation; }
    void SetMaxRankDeficientAttempts(int count) { maxAttempts = count; }
    int GetReanalysisFlag() const { return reanalysisFlag; }
    // The Newton steps (position Jacobians factorised) of all position analyses since the solver
    // was made.
    long GetPositionStepCount() const { return positionSteps; }
    // The sum of absolute constraint values of the last evaluation.
    double GetKinematicErrorSum() const { return kinematicErrorSum; }
    // The rank of the last velocity Jacobian factorisation.
    int GetVelocityRank() const { return velocityRank; }
    // Whether the last position step and the last velocity analysis used the sparse
    // factorisation (false: the dense one).
    bool LastPositionStepWasSparse() const { return positionSparse; }
    bool LastVelocityAnalysisWasSparse() const { return velocitySparse; }
    // Off: every factorisation is the dense one.
    void SetSparseFactorisation(bool on) { sparseFactorisation = on; }

    // The model's position equations as a nonlinear equation system, and a relaxed Newton
    // solver over it, made when first asked for: its dense Newton work (constraint rows ×
    // coordinates) is no part of a solver that factorises the model's Jacobians itself.
    CNonLinEqKinModel& GetNonLinEqModel() { return nonLinEqModel; }
    RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax& GetNonLinEqSolver();
    bool HasNonLinEqSolver() const { return nonLinEqSolver != nullptr; }

private:
    // Evaluates the constraint values at the positions last written into the right-hand side
    // and sets the kinematic error and sum.
    t_ErrVal EvaluateConstraints();
    void WritePositions();
    t_ErrVal FinishPositionAnalysis(int iterations);
    // The steps on the last factors that bring a converged analysis from a predicted start
    // further (SetPredictedStart); a step that does not shrink the error is taken back.
    t_ErrVal PolishPositions();
    // Zeroes the step vector's rows after the constraint values, as far as the position solves
    // read it.
    void ClearPositionStepTail();
    // Zeroes the right-hand side of the velocity and acceleration solves from row `from`, as far
    // as they read it.
    void ClearVelocityStep(std::size_t from);
    // Solves the factorised position Jacobian for the step vector in place; answers the count
    // of unsolvable rows.
    int SolveWithPositionFactors();
    // The Newton step of the dense factorisation: the step vector solved in place, or the
    // failure that ends the analysis; attempts counts the rank-deficient factorisations.
    t_ErrVal DenseNewtonStep(int& attempts);
    // The position (velocity) Jacobian at the current positions, factorised sparsely when it
    // can be (positionSparse, velocitySparse), else left in its dense array for the dense
    // factorisation.
    t_ErrVal FactorPositionJacobian();
    // The failure of an analysis whose Jacobian the dense factorisation would have to take but
    // whose rows × cols entries exceed the dense routines' int sizes.
    t_ErrVal DenseTooLarge(const char* analysis, std::size_t rows, std::size_t cols);
    t_ErrVal FactorVelocityJacobian();
    // Sizes the dense Jacobian of the positions (velocities) and its factorisation's orders, all
    // zeros, once the dense routines are to serve; what they hold stays.
    void SizeDensePosition();
    void SizeDenseVelocity();
    // Factorises the velocity Jacobian and solves it for the rows at rest in `step`; v stays zero.
    t_ErrVal SolveVelocityStep();
    t_ErrVal FinishVelocityAnalysis();
    // Sets zero accelerations, solves for the accelerations and sets them (into `a` as well).
    t_ErrVal SolveAccelerations();

    // Sizes, fixed at construction.
    const std::size_t nq;
    const std::size_t nv;
    const std::size_t m;
    const std::size_t mv;
    // Rows of the factorised position matrix: the constraint rows, completed with zero rows up
    // to the coordinate count, so that an under-determined system is solved like a
    // rank-deficient square one.
    const std::size_t mPos;

    // Settings.
    double pivotTolerance = 1e-16;
    double pivotThreshold = 1.05;
    double solveTolerance = 1e-16;
    double positionTolerance = 1e-10;
    double relaxation = 1.0;
    int maxIterations = 100;
    bool predictedStart = false;
    int maxAttempts = 5;
    int reanalysisFlag = 0;

    // State of the current step.
    std::vector<double> q;
    std::vector<double> v;
    std::vector<double> a;
    // Zeros, nv of them: the accelerations each acceleration analysis starts from (for a model
    // that reads them).
    const std::vector<double> zeroAccelerations;
    double kinematicError = 0.0;
    double kinematicErrorSum = 0.0;
    int velocityRank = 0;
    // The rank of the last dense position factorisation.
    int positionRank = 0;
    long positionSteps = 0;
    bool sparseFactorisation = true;
    bool positionSparse = false;
    bool velocitySparse = false;
    // Whether the position (velocity) factorisation holds the model's fixed structure.
    bool positionStructured = false;
    // Whether the dense Jacobians' entries fit the dense routines' int sizes.
    bool denseFits = true;
    bool velocityStructured = false;

    // Workspaces, sized at construction.
    std::vector<double> qBeforeStep; // positions before the last Newton step
    std::vector<double> step;        // Newton step / right-hand side
    std::vector<double> constraints; // constraint values of the last evaluation
    // Dense Jacobians, row-major, mPos × nq and mv × nv (the velocity one holds its factors after
    // a dense velocity analysis), and their factorisations' row and column orders; empty while the
    // structured sparse factorisations serve.
    std::vector<double> jacobian;
    std::vector<double> velocityJacobian;
    std::vector<int> rowPerm;
    std::vector<int> colPerm;
    std::vector<int> velocityRowPerm;
    std::vector<int> velocityColPerm;
    RUzod::SparseRowLU positionLU;
    RUzod::SparseRowLU velocityLU;
    // The factorisation of the structured position Jacobian: the model's shared one when it offers
    // it (GetSharedPositionFactorisation), else positionLU.
    RUzod::SparseRowLU* positionFactors = &positionLU;
    // The factorisation of the structured velocity Jacobian: the model's shared one when it offers
    // it (GetSharedVelocityFactorisation), else velocityLU.
    RUzod::SparseRowLU* velocityFactors = &velocityLU;

    CNonLinEqKinModel nonLinEqModel;
    std::unique_ptr<RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax> nonLinEqSolver;
};

} // namespace AMech
