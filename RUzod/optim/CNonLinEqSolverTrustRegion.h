#pragma once
// A dogleg trust-region solver for square nonlinear equation systems: each step blends the
// Newton step and the Cauchy step into a step no longer than the trust radius, which grows or
// shrinks with the ratio of the actual to the predicted reduction of |F|^2.

#include "RUzod/optim/CNonLinEqSolver.h"

namespace RUzod::Opt {

// The radius starts at 0.5 in every solve and never grows above 2. At least one iteration is
// made; at most maxIterations - 1 steps are tried.
class CNonLinEqSolverTrustRegion : public CNonLinEqSolver {
public:
    explicit CNonLinEqSolverTrustRegion(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverTrustRegion() override;

    bool Solve() override;
    // The Newton step pN with J*pN = fv (see ComputeNewtonStep). Called by Solve, this and
    // CauchyStep use the Jacobian Solve evaluated at the point; called alone, each evaluates it.
    virtual bool NewtonStep(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                            LinAlg::MatrixFC<double>& pN);
    // The Cauchy step pC: the minimiser of the linear model along the steepest-descent
    // direction J^T*fv inside the radius (subtracted from x).
    virtual bool CauchyStep(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                            LinAlg::MatrixFC<double>& pC, double radius);
    virtual double StepScale() { return 1.0; }
    virtual void WriteMatlabDiagnostics(const LinAlg::MatrixFC<double>& xv,
                                        const LinAlg::MatrixFC<double>& fv,
                                        const LinAlg::MatrixFC<double>& p);
    virtual void SetSingleStep(bool single) { singleStep = single; }

    std::size_t maxIterations = 100;
    std::unique_ptr<LinAlg::MatrixFC<double>> jacobianCopy;
    std::unique_ptr<LinAlg::MatrixFC<int>> pivots;
    bool singleStep = false;
    bool stepSmall = false;

private:
    // J*p at the problem's current point into jp; false when the Jacobian is missing.
    bool JacobianTimes(const LinAlg::MatrixFC<double>& p, LinAlg::MatrixFC<double>& jp);
    // The Jacobian at the problem's current point: the one Solve evaluated there, else evaluated
    // now; null with status ERR_NLEQ_JACOBIAN when that fails.
    const LinAlg::Matrix<double>* PointJacobian();

    // Set by Solve while the steps are taken at a point whose Jacobian it evaluated.
    bool jacobianAtPoint = false;
};

} // namespace RUzod::Opt
