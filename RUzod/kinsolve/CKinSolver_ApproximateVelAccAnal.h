#pragma once
// Velocities and accelerations of an over-determinate model whose positions are a least-squares
// compromise: the soft equations' time derivatives are found by re-solving the positions at
// neighbouring times, and the velocities (accelerations) are those that reproduce them in the
// least-squares sense while the hard equations hold exactly. Position analysis is left to the
// over-determinate solver that this one wraps.

#include "RUzod/kinsolve/CKinOptSolver.h"
#include "RUzod/sparse/SparseRowLU.h"

#include <memory>
#include <vector>

namespace RUzod::LinAlg {
template <class T> class MatrixFC;
}

namespace AMech {

class CKinSolver_Optimization_NewtonRaphson;

class CKinSolver_ApproximateVelAccAnal : public CKinOptSolver {
public:
    // Takes the inner solver's model and problem; the inner solver must outlive this one.
    explicit CKinSolver_ApproximateVelAccAnal(CKinSolver_Optimization_NewtonRaphson& inner);
    ~CKinSolver_ApproximateVelAccAnal() override;

    void SetPositions(const double* q) override;
    void SetVelocities(const double* v) override;
    void SetAccelerations(const double* a) override;
    void GetPositions(double* q) const override;
    void GetVelocities(double* v) const override;
    void GetAccelerations(double* a) const override;
    double GetKinematicError() const override;
    void SetSmallStepFlag(int flag) override;

    // The inner solver's position analysis.
    t_ErrVal DoPositionAnalysis() override;
    // Each re-solves the positions at two neighbouring times (t0 ± h, or t0 ± 2h) and once more at
    // t0. When a re-solve fails its error is returned, and the model is put back at t0 with the
    // step's positions and multipliers.
    t_ErrVal DoVelocityAnalysis() override;
    t_ErrVal DoAccelerationAnalysis() override;

    void SetLambda(const double* lambda) override;
    void SetLambdaDot(const double* lambdaDot) override;
    void SetLambdaDDot(const double* lambdaDDot) override;
    void GetLambda(double* lambda) const override;
    void GetLambdaDot(double* lambdaDot) const override;
    void GetLambdaDDot(double* lambdaDDot) const override;

    // The time step h of the finite differences.
    void SetPerturbation(double h) { perturbation = h; }
    double GetPerturbation() const { return perturbation; }

    // The sparse factorisation of the least-squares systems (its settings decide which systems
    // it takes).
    RUzod::SparseRowLU& GetSparseFactorisation() { return systemLU; }

private:
    // Positions re-solved at time tau from the step's positions and multipliers.
    t_ErrVal Resolve(double tau);
    // Back to time t0 with the step's positions and multipliers, without an analysis.
    void Restore(double t0);
    // Re-solves at t0 + dt and t0 - dt and evaluates the soft equations at both; restores t0 on
    // failure.
    t_ErrVal SoftValuesAround(double t0, double dt, std::vector<double>& plus, std::vector<double>& minus);
    // Minimises |Js x − softTarget|² subject to Jh x = hardTarget, x into the first nv entries of
    // rhs; answers false when the symmetric system is singular.
    bool SolveConstrainedLeastSquares();
    // The same system, assembled in full from its lower triangle and solved by the sparse
    // factorisation; false (rhs untouched) when that factorisation refuses the matrix.
    bool SolveSparse(int size);

    CKinSolver_Optimization_NewtonRaphson& inner;
    double perturbation = 0.001;
    int smallStep = 0;

    // Counts read from the model.
    std::size_t nq, nv, nr, nrv, nc, ncv;

    // Saved state of the step and the soft-equation values around it.
    std::vector<double> q0, lambda0;
    std::vector<double> phi0, phiPlus, phiMinus, phiPlus2, phiMinus2, phiDot, phiDDot;
    // Velocity-level quantities of the step: right-hand sides and Jacobians (row by row) of the
    // soft and hard rows; acceleration-level right-hand sides.
    std::vector<double> softVelRhs, hardVelRhs, softJac, hardJac, softAccRhs, hardAccRhs;
    std::vector<double> result, zeros, hardTarget;
    // The dense work of the least-squares solves.
    std::unique_ptr<RUzod::LinAlg::MatrixFC<double>> jsT, softTarget, normal, gradient, system, rhs;
    std::unique_ptr<RUzod::LinAlg::MatrixFC<int>> pivots;
    // The symmetric system in full, row by row, its sparse factors and solution.
    std::vector<double> systemRows, sparseSolution;
    RUzod::SparseRowLU systemLU;
};

} // namespace AMech
