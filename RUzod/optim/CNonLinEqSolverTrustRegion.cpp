/*
 * Solves F(x) = 0 with steps kept inside a trust radius. At each point Solve gets a Newton and a
 * Cauchy step, blends them into p, evaluates the residual at x - p and compares the real drop of
 * |F|^2 with the drop the linear model promised. That ratio sets the next radius and decides
 * whether x moves. The problem object holds both the current point and the Jacobian, so Solve
 * switches its unknowns to the trial point and back, and evaluates a new Jacobian only after x has
 * moved.
 */
#include "RUzod/optim/CNonLinEqSolverTrustRegion.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/optim/CNonLinEqWithJac.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cmath>

namespace RUzod::Opt {

namespace {

double Euclidean(const LinAlg::MatrixFC<double>& v) {
    return LinAlg::Nrm2(v);
}

} // namespace

CNonLinEqSolverTrustRegion::CNonLinEqSolverTrustRegion(CNonLinEqWithJac* solved) : CNonLinEqSolver(solved) {
    ReserveNewtonWork(jacobianCopy, pivots);
}

CNonLinEqSolverTrustRegion::~CNonLinEqSolverTrustRegion() = default;

bool CNonLinEqSolverTrustRegion::NewtonStep(const LinAlg::MatrixFC<double>&,
                                            const LinAlg::MatrixFC<double>& fv,
                                            LinAlg::MatrixFC<double>& pN) {
    const LinAlg::Matrix<double>* jacobian = PointJacobian();
    return jacobian != nullptr && SolveNewtonStep(*jacobian, fv, pN, jacobianCopy, pivots);
}

const LinAlg::Matrix<double>* CNonLinEqSolverTrustRegion::PointJacobian() {
    // With the flag set, the stored matrix is fetched without a new evaluation, which for a
    // finite-difference Jacobian saves at least one residual evaluation per unknown. The flag may
    // be set only while the problem's Jacobian belongs to its current point.
    if (!jacobianAtPoint)
        return EvaluateJacobian();
    LinAlg::Matrix<double>* jacobian = nullptr;
    return problem->GetJacobian(jacobian);
}

bool CNonLinEqSolverTrustRegion::JacobianTimes(const LinAlg::MatrixFC<double>& p,
                                               LinAlg::MatrixFC<double>& jp) {
    LinAlg::Matrix<double>* jacobian = nullptr;
    if (problem->GetJacobian(jacobian) == nullptr)
        return false;
    MultiplyJacobian(*jacobian, 'N', p, jp);
    return true;
}

bool CNonLinEqSolverTrustRegion::CauchyStep(const LinAlg::MatrixFC<double>&,
                                            const LinAlg::MatrixFC<double>& fv, LinAlg::MatrixFC<double>& pC,
                                            double radius) {
    const LinAlg::Matrix<double>* jacobian = PointJacobian();
    if (jacobian == nullptr)
        return false;
    LinAlg::MatrixFC<double> g(pC.nRow, 1, 0.0);
    MultiplyJacobian(*jacobian, 'T', fv, g);
    LinAlg::MatrixFC<double> jg(fv.nRow, 1, 0.0);
    JacobianTimes(g, jg);
    const double gamma = Euclidean(g);
    const double kappa = Euclidean(jg);
    // tau is the fraction of the radius at which the linear model is smallest along g. For one
    // unknown with J = 2, F = 0.1 and radius 0.5, g is 0.2 and J*g is 0.4, so tau is 0.008 / 0.08
    // = 0.1 and pC is 0.05, here equal to the Newton step.
    double tau = gamma * gamma * gamma / (radius * kappa * kappa);
    // The negated test also catches the NaN of 0/0 when g and J*g vanish. A tau of 1 or more means
    // the minimum lies on or beyond the radius, so the step stops at the edge.
    if (!(tau < 1.0))
        tau = 1.0;
    // A vanishing gradient gives no Cauchy step.
    const double scale = gamma > 0.0 ? tau * radius / gamma : 0.0;
    for (int i = 0; i < pC.n; ++i)
        pC.data[i] = scale * g.data[i];
    return true;
}

void CNonLinEqSolverTrustRegion::WriteMatlabDiagnostics(const LinAlg::MatrixFC<double>& xv,
                                                        const LinAlg::MatrixFC<double>& fv,
                                                        const LinAlg::MatrixFC<double>& p) {
    WriteMatlab(xv, fv, p);
}

bool CNonLinEqSolverTrustRegion::Solve() {
    const int n = static_cast<int>(nUnknowns());
    const int m = static_cast<int>(nEquations());
    LinAlg::MatrixFC<double> xv(x);
    LinAlg::MatrixFC<double> xt(n, 1, 0.0), p(n, 1, 0.0), pN(n, 1, 0.0), pC(n, 1, 0.0);
    LinAlg::MatrixFC<double> fv(m, 1, 0.0), fNew(m, 1, 0.0), predicted(m, 1, 0.0);
    double radius = 0.5;
    bool jacobianCurrent = false;
    problem->SetUnknowns(xv.data);
    StartEvaluations();
    stepSmall = false;
    const auto limitFailure = [&]() {
        status = ERR_NLEQ_MAX_ITERATIONS;
        WriteMatlabDiagnostics(xv, fv, p);
        return false;
    };
    if (maxIterations == 0)
        return limitFailure();
    for (std::size_t i = 0;;) {
        if (!EvaluateResidual(fv)) {
            status = ERR_NLEQ_FUNCTION;
            return false;
        }
        problem->OnResidualEvaluated();
        // The start point is not accepted on its residual alone, as i must be above 0. With
        // singleStep the solve ends after one tried step, whatever the residual is by then.
        if (i > 0 && (singleStep || Norm(fv.data, residualNormType) < tolerance))
            return true;
        // This stops before another step is tried: with maxIterations = 1 the start is evaluated
        // and no step follows.
        if (i == maxIterations - 1)
            return limitFailure();
        // The Jacobian is evaluated once at each point the iteration moves to and serves the
        // Newton step, the Cauchy step and the predicted reduction there, also for the further
        // steps tried from that point after a rejected one.
        if (!jacobianCurrent) {
            if (EvaluateJacobian() == nullptr)
                return false;
            jacobianCurrent = true;
        }
        jacobianAtPoint = true;
        const bool stepped = NewtonStep(xv, fv, pN) && CauchyStep(xv, fv, pC, radius);
        jacobianAtPoint = false;
        if (!stepped)
            return false;
        // Dogleg: blend from the Newton towards the Cauchy step in tenths until inside the
        // radius; the last blend is the Cauchy step itself, which always lies inside.
        p.CopyValues(pN);
        for (int tenths = 9; tenths >= 0 && Euclidean(p) > radius; --tenths) {
            // For parallel steps of lengths 1 and 0.2 and a radius of 0.5, the blends have lengths
            // 0.92, 0.84 and so on down to 0.52, and the loop ends at o = 0.3 with 0.44.
            const double o = tenths / 10.0;
            for (int k = 0; k < n; ++k)
                p.data[k] = o * pN.data[k] + (1.0 - o) * pC.data[k];
        }
        const double phi = Euclidean(fv);
        if (!JacobianTimes(p, predicted)) {
            status = ERR_NLEQ_JACOBIAN;
            return false;
        }
        // Since p is subtracted from x, the linear model at the trial point is F - J*p. For a full
        // Newton step it is about zero, so psi nearly vanishes and the predicted drop is phi^2.
        for (int k = 0; k < m; ++k)
            predicted.data[k] = fv.data[k] - predicted.data[k];
        const double psi = Euclidean(predicted);

        for (int k = 0; k < n; ++k)
            xt.data[k] = xv.data[k] - p.data[k];
        problem->SetUnknowns(xt.data);
        RefreshFromProblem(xt);
        problem->SetSmallStepHint(stepSmall);
        if (!EvaluateResidual(fNew)) {
            status = ERR_NLEQ_LINESEARCH;
            WriteMatlabDiagnostics(xv, fv, p);
            return false;
        }
        // The trial left the problem at xt; xv stays the reference point until the ratio has been
        // judged.
        problem->SetUnknowns(xv.data);

        const double fNewNorm = Euclidean(fNew);
        // With phi = 2, psi = 0 and a new norm of 0.5, rho is 3.75 / 4, about 0.94. A step that
        // reached a radius of 0.5 then doubles it to 1. A poor step cuts the radius to a quarter
        // of the step's own length, not of the old radius.
        const double rho = (phi * phi - fNewNorm * fNewNorm) / (phi * phi - psi * psi);
        const double stepLength = Euclidean(p);
        if (rho < 0.25)
            radius = 0.25 * stepLength;
        else if (rho > 0.75 && std::fabs(stepLength - radius) < 1e-6)
            radius = std::min(2.0 * radius, 2.0);
        if (LogTargets::Math.Debug.IsEnabled())
            LogStream(LogTargets::Math.Debug) << radius << "\n";
        // A ratio between 0.2 and 0.25 moves the point and still shrinks the radius. After a
        // rejected step xv, its Jacobian and stepSmall stay as they were, and the next pass
        // retries from there with the new radius.
        if (rho > 0.2) {
            xv.CopyValues(xt);
            jacobianCurrent = false;
            stepSmall = Norm(p.data, 0) <= stepTolerance;
        }
        problem->SetUnknowns(xv.data);
        if (++i >= maxIterations)
            return limitFailure();
    }
}

} // namespace RUzod::Opt
