#pragma once
// Newton's method for square nonlinear equation systems: x <- x - dx with J*dx = F(x), the
// base of Kivano's Newton family (plain, golden-section and relaxed Newton, steepest descent).

#include "RUzod/optim/CNonLinEqSolver.h"

namespace RUzod::Opt {

// Plain Newton: full steps until the residual norm is below the tolerance. At least one step
// is always taken; at most maxIterations - 1 steps are taken.
class CNonLinEqSolverNewtonRaphsonBase : public CNonLinEqSolver {
public:
    explicit CNonLinEqSolverNewtonRaphsonBase(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverNewtonRaphsonBase() override;

    bool Solve() override;
    // dx with J*dx = fv at the problem's current point (see ComputeNewtonStep).
    virtual bool NewtonStep(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                            LinAlg::MatrixFC<double>& dx);
    // The same direction through a Householder QR factorisation of the Jacobian.
    virtual bool NewtonStepQR(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                              LinAlg::MatrixFC<double>& dx);
    // Shortens dx so that no component exceeds maxStep; true when it was shortened (or its
    // largest component equals maxStep).
    virtual bool LimitStep(LinAlg::MatrixFC<double>& dx);
    virtual double StepScale() { return 1.0; }
    virtual void WriteMatlabDiagnostics(const LinAlg::MatrixFC<double>& xv,
                                        const LinAlg::MatrixFC<double>& fv,
                                        const LinAlg::MatrixFC<double>& dx);
    virtual void SetSingleStep(bool single) { singleStep = single; }

    std::size_t maxIterations = 100;
    double maxStep = 1e6;
    std::unique_ptr<LinAlg::MatrixFC<double>> jacobianCopy;
    std::unique_ptr<LinAlg::MatrixFC<int>> pivots;
    double maxRelaxation = 1.0;
    // One Newton step, then success whatever the residual.
    bool singleStep = false;
    bool stepSmall = false;

protected:
    // status `reason`, the Matlab diagnostics, and false.
    bool DiagnosedFailure(const t_ErrVal& reason, const LinAlg::MatrixFC<double>& xv,
                          const LinAlg::MatrixFC<double>& fv, const LinAlg::MatrixFC<double>& dx);
    // status "Reached maximum number of iteration without converging.", the Matlab
    // diagnostics, and false.
    bool IterationLimitFailure(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                               const LinAlg::MatrixFC<double>& dx);

private:
    // The work of NewtonStepQR, sized on its first step and reused: the factorised Jacobian, the
    // reflectors' factors and LAPACK's workspace.
    LinAlg::MatrixFC<double> qrFactor;
    LinAlg::MatrixFC<double> qrTau;
    std::vector<double> qrWork;
};

} // namespace RUzod::Opt
