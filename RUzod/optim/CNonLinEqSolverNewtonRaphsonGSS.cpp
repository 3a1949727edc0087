/*
 * Takes a Newton step, then searches the factor t in [0, 1] by golden section when the full step
 * has been evaluated. The step is first subtracted from xv; the next pass adds it back, so that
 * the trials start from the previous point. TryStep moves the problem to each trial, and the last
 * trial becomes the new iterate. Repeated collapse of t towards 0 switches to a numeric Jacobian
 * and finally ends in failure.
 */
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

#include <cmath>

namespace RUzod::Opt {

// About 0.618. It satisfies r*r = 1 - r, which lets one of the two inner points be reused after
// each section.
const double GOLDEN_SECTION_RATIO = (std::sqrt(5.0) - 1.0) * 0.5;

namespace {

constexpr int maxSectionSteps = 25;

// Semicolons make a Matlab column and the closing quote turns it into a row. Without a stream
// nothing is written.
void WriteVector(std::ostream* out, const char* name, const LinAlg::MatrixFC<double>& v) {
    if (!out)
        return;
    *out << name << " = [ ";
    for (int i = 0; i < v.n; ++i)
        *out << v.data[i] << ";";
    *out << "]';\n";
}

} // namespace

CNonLinEqSolverNewtonRaphsonGSS::CNonLinEqSolverNewtonRaphsonGSS(CNonLinEqWithJac* solved)
    : CNonLinEqSolverNewtonRaphsonBase(solved) {}

CNonLinEqSolverNewtonRaphsonGSS::~CNonLinEqSolverNewtonRaphsonGSS() = default;

// Evaluates the residual at xv - t*dx and leaves the problem at that trial point; xv itself must
// stay at the base point of the search. The negated comparison makes a NaN step length count as
// small.
bool CNonLinEqSolverNewtonRaphsonGSS::TryStep(const LinAlg::MatrixFC<double>& xv,
                                              const LinAlg::MatrixFC<double>& dx, double t,
                                              LinAlg::MatrixFC<double>& xTrial,
                                              LinAlg::MatrixFC<double>& fTrial, bool& small) {
    small = !(stepTolerance < t * LinAlg::MaxAbs(dx.data, nUnknowns()));
    for (int i = 0; i < xTrial.n; ++i)
        xTrial.data[i] = xv.data[i] - t * dx.data[i];
    problem->SetUnknowns(xTrial.data);
    RefreshFromProblem(xTrial);
    problem->SetSmallStepHint(small);
    if (!EvaluateResidual(fTrial)) {
        status = ERR_NLEQ_FUNCTION;
        return false;
    }
    return true;
}

// A failing direction may change status, so DiagnosedFailure comes last and restores the line
// search reason.
bool CNonLinEqSolverNewtonRaphsonGSS::LineSearchFailure(LinAlg::MatrixFC<double>& xv,
                                                        LinAlg::MatrixFC<double>& fv,
                                                        LinAlg::MatrixFC<double>& dx) {
    // Diagnostics: the LU and the QR direction at the final point.
    if (NewtonStep(xv, fv, dx))
        WriteVector(matlabLog.get(), "ludq", dx);
    if (NewtonStepQR(xv, fv, dx))
        WriteVector(matlabLog.get(), "prdq", dx);
    return DiagnosedFailure(ERR_NLEQ_LINESEARCH, xv, fv, dx);
}

bool CNonLinEqSolverNewtonRaphsonGSS::Solve() {
    if (singleStep)
        return CNonLinEqSolverNewtonRaphsonBase::Solve();
    const double r = GOLDEN_SECTION_RATIO;
    // About 6e-6. The factor drops below it only when the sections keep moving to the lower end,
    // meaning that the search found no useful step length.
    const double collapseLimit = std::pow(r, maxSectionSteps);
    const int n = static_cast<int>(nUnknowns());
    LinAlg::MatrixFC<double> xv(x);
    LinAlg::MatrixFC<double> fv(static_cast<int>(nEquations()), 1, 0.0);
    LinAlg::MatrixFC<double> dx(n, 1, 0.0);
    LinAlg::MatrixFC<double> xt(n, 1, 0.0);
    problem->SetUnknowns(xv.data);
    RefreshFromProblem(xv);
    StartEvaluations();
    stepSmall = false;
    double t = 1.0;
    bool collapsed = false;
    bool retried = false;
    if (maxIterations == 0)
        return IterationLimitFailure(xv, fv, dx);
    for (std::size_t i = 0;;) {
        problem->SetSmallStepHint(stepSmall);
        if (!EvaluateResidual(fv)) {
            status = ERR_NLEQ_FUNCTION;
            return false;
        }
        double g = Norm(fv.data, residualNormType);
        if (i > 0) {
            // Search the factor of the last step from the previous point.
            xv.AddElements(dx);
            // The first trials lie at about 0.382 and 0.618.
            double lo = 0.0, hi = 1.0;
            double t1 = (1 - r) * hi + r * lo;
            if (!TryStep(xv, dx, t1, xt, fv, stepSmall)) {
                WriteMatlabDiagnostics(xv, fv, dx);
                return false;
            }
            double n1 = LinAlg::SumAbs(fv.data, nEquations());
            double t2 = (1 - r) * lo + r * hi;
            if (!TryStep(xv, dx, t2, xt, fv, stepSmall))
                return false;
            double n2 = LinAlg::SumAbs(fv.data, nEquations());
            LogIteration(i, fv, xt, t2);
            t = t2;
            g = Norm(fv.data, residualNormType);
            for (int k = 0; k < maxSectionSteps && !(g < tolerance); ++k) {
                // The part beyond the worse inner point is dropped and the other inner point is
                // kept, so one new evaluation suffices. From the first bracket, n2 > n1 gives hi =
                // 0.618, t2 = 0.382 and a new t1 = 0.236; otherwise lo = 0.382, t1 = 0.618 and a
                // new t2 = 0.764.
                const bool lowerPart = n2 > n1;
                if (lowerPart) {
                    hi = t2;
                    t2 = t1;
                    t = t1 = (1 - r) * hi + r * lo;
                } else {
                    lo = t1;
                    t1 = t2;
                    t = t2 = (1 - r) * lo + r * hi;
                }
                if (!TryStep(xv, dx, t, xt, fv, stepSmall))
                    return false;
                const double n3 = Norm(fv.data, 0);
                LogIteration(i, fv, xt, t);
                g = Norm(fv.data, residualNormType);
                if (lowerPart) {
                    n2 = n1;
                    n1 = n3;
                } else {
                    n1 = n2;
                    n2 = n3;
                }
                // One of n1 and n2 has just received n3, so this asks whether both inner values
                // agree within 1e-8, that is, whether the residual is flat there. The search still
                // continues.
                if (std::fabs(n1 - n3) < 1e-8 && std::fabs(n2 - n3) < 1e-8) {
                    stepSmall = false;
                    problem->useNumericJacobian = false;
                }
            }
            // Takes the last trial, to which fv, g and the problem's point also belong.
            xv.CopyValues(xt);
            if (std::fabs(t) < collapseLimit) {
                if (collapsed) {
                    // Two collapses in a row: retry with the finite-difference Jacobian.
                    WriteMatlabDiagnostics(xv, fv, dx);
                    problem->SetUnknowns(xv.data);
                    if (!NewtonStep(xv, fv, dx))
                        return false;
                    WriteMatlabDiagnostics(xv, fv, dx);
                    problem->useNumericJacobian = true;
                    if (!NewtonStep(xv, fv, dx))
                        return false;
                    if (matlabLog)
                        *matlabLog << "disp('Numerical Jac calculation')\n";
                    WriteMatlabDiagnostics(xv, fv, dx);
                    // Reached again only on a third collapse in a row, after the numeric Jacobian
                    // has had its chance. The first merely sets collapsed, the second sets
                    // retried, and a step that does not collapse clears both.
                    if (retried) {
                        problem->useNumericJacobian = false;
                        return LineSearchFailure(xv, fv, dx);
                    }
                    retried = true;
                }
                collapsed = true;
            } else {
                collapsed = false;
                retried = false;
            }
        }
        problem->OnResidualEvaluated();
        // Unlike the plain Newton loop, this accepts a start point that already meets the
        // tolerance without taking a step.
        if (g < tolerance)
            return true;
        if (i == maxIterations - 1)
            return IterationLimitFailure(xv, fv, dx);
        if (!NewtonStep(xv, fv, dx)) {
            WriteMatlabDiagnostics(xv, fv, dx);
            return false;
        }
        LimitStep(dx);
        stepSmall = true;
        LogIteration(i, fv, xv, t);
        xv.SubtractElements(dx);
        // The flag becomes the small-step hint for the next full-step evaluation.
        if (Norm(dx.data, 0) > stepTolerance)
            stepSmall = false;
        problem->SetUnknowns(xv.data);
        RefreshFromProblem(xv);
        if (++i >= maxIterations)
            return IterationLimitFailure(xv, fv, dx);
    }
}

} // namespace RUzod::Opt
