#pragma once
// Newton's method with a golden-section line search along each Newton step (the modelling
// language's NEWTON_GSS choice, and the corrector of the continuation solvers).

#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"

namespace RUzod::Opt {

// (sqrt(5) - 1) / 2: the golden-section ratio of the line search.
extern const double GOLDEN_SECTION_RATIO;

// Each iteration searches the step factor t in [0, 1] of the last Newton step by golden
// sections (at most 25 reductions, until the residual norm is below the tolerance). A search
// that collapses (t below ratio^25) twice in a row switches to the finite-difference Jacobian;
// a third collapse in a row ends the solve with "Failed to converge in linesearch iteration.".
class CNonLinEqSolverNewtonRaphsonGSS : public CNonLinEqSolverNewtonRaphsonBase {
public:
    explicit CNonLinEqSolverNewtonRaphsonGSS(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverNewtonRaphsonGSS() override;

    bool Solve() override;
    virtual double SearchScale() { return 1.0; }
    // Evaluates the point xTrial = xv - t*dx into fTrial; small tells whether the step t*dx is
    // within the step tolerance. A failed evaluation sets "Evaluation of the equation system
    // failed." and answers false.
    virtual bool TryStep(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& dx, double t,
                         LinAlg::MatrixFC<double>& xTrial, LinAlg::MatrixFC<double>& fTrial, bool& small);

private:
    bool LineSearchFailure(LinAlg::MatrixFC<double>& xv, LinAlg::MatrixFC<double>& fv,
                           LinAlg::MatrixFC<double>& dx);
};

} // namespace RUzod::Opt
