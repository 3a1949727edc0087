/*
 * Solves F(x) = 0 by damped Newton steps. Each pass evaluates the residual, shortens the step just
 * taken if the merit norm h has grown, tests the norm g against the tolerance, then gets a new
 * direction dx from the virtual NewtonStep and moves on. The problem object holds the point being
 * evaluated, so a change of xv has to go through moveTo before the next EvaluateResidual. The
 * factor a, the last search's factor d and the norm hPrev carry over from pass to pass.
 */
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

#include <algorithm>
#include <cmath>

namespace RUzod::Opt {

CNonLinEqSolverNewtonRaphsonRelax::CNonLinEqSolverNewtonRaphsonRelax(CNonLinEqWithJac* solved)
    : CNonLinEqSolverNewtonRaphsonBase(solved) {
    minStep = 1e-5;
}

CNonLinEqSolverNewtonRaphsonRelax::~CNonLinEqSolverNewtonRaphsonRelax() = default;

bool CNonLinEqSolverNewtonRaphsonRelax::Solve() {
    if (singleStep)
        return CNonLinEqSolverNewtonRaphsonBase::Solve();
    const int n = static_cast<int>(nUnknowns());
    LinAlg::MatrixFC<double> xv(x);
    LinAlg::MatrixFC<double> fv(static_cast<int>(nEquations()), 1, 0.0);
    LinAlg::MatrixFC<double> dx(n, 1, 0.0);
    double a = maxRelaxation;
    double d = maxRelaxation;
    double hPrev = 0.0;
    bool numeric = problem->useNumericJacobian;
    const auto moveTo = [&]() {
        problem->SetUnknowns(xv.data);
        RefreshFromProblem(xv);
    };
    moveTo();
    StartEvaluations();
    stepSmall = false;
    if (maxIterations == 0)
        return IterationLimitFailure(xv, fv, dx);
    for (std::size_t i = 0;;) {
        if (fixedRelaxation)
            a = 1.0;
        problem->SetSmallStepHint(stepSmall);
        if (!EvaluateResidual(fv))
            return DiagnosedFailure(ERR_NLEQ_FUNCTION, xv, fv, dx);
        double g = Norm(fv.data, residualNormType);
        double h = MeritNorm(fv.data);
        if (i > 0) {
            if (h > hPrev) {
                // The bar is fixed once per search from the old norm: with d = 1 and hPrev = 10,
                // halving goes on until h is at most 9.9. A step that did not raise h skips the
                // search, however small its gain.
                const double required = (1.0 - d / 100.0) * hPrev;
                while (h > required) {
                    // With minStep at 1e-5 and a starting from 1, the seventeenth halving gives
                    // about 7.6e-6, the first value below the limit.
                    if (a < minStep) {
                        // The relaxation is too small: finite differences for the rest of the
                        // solve, from the point evaluated last (so the residual stays that of
                        // the point), or failure when they were in use already.
                        if (numeric) {
                            problem->useNumericJacobian = false;
                            return DiagnosedFailure(ERR_NLEQ_LINESEARCH, xv, fv, dx);
                        }
                        numeric = true;
                        problem->useNumericJacobian = true;
                        break;
                    }
                    a /= 2.0;
                    stepSmall = true;
                    for (int k = 0; k < n; ++k) {
                        // When a was the factor of the step just taken, xv stands at the old point
                        // minus 2a*dx after the halving, so adding a*dx leaves the old point minus
                        // a*dx. A full step thus gives back 0.5*dx, then 0.25*dx.
                        xv.data[k] += a * dx.data[k];
                        if (std::fabs(a * dx.data[k]) > 1e-5)
                            stepSmall = false;
                    }
                    moveTo();
                    problem->SetSmallStepHint(stepSmall);
                    if (!EvaluateResidual(fv))
                        return DiagnosedFailure(ERR_NLEQ_LINESEARCH, xv, fv, dx);
                    g = Norm(fv.data, residualNormType);
                    h = MeritNorm(fv.data);
                }
                d = a;
            } else {
                a = std::min(2.0 * a, maxRelaxation);
            }
        }
        if (fixedRelaxation)
            a = maxRelaxation;
        problem->OnResidualEvaluated();
        if (g < tolerance)
            return true;
        hPrev = h;
        if (i == maxIterations - 1)
            return IterationLimitFailure(xv, fv, dx);
        if (!NewtonStep(xv, fv, dx)) {
            WriteMatlabDiagnostics(xv, fv, dx);
            return false;
        }
        stepSmall = LimitStep(dx);
        LogIteration(i, fv, xv, a);
        for (int k = 0; k < n; ++k)
            xv.data[k] -= a * dx.data[k];
        moveTo();
        if (++i >= maxIterations)
            return IterationLimitFailure(xv, fv, dx);
    }
}

} // namespace RUzod::Opt
