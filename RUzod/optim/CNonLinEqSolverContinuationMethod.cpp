/*
 * Follows the curve F(x) - lambda*r0 = 0 from the start point at lambda = 1 down to lambda = 0,
 * where x is a root of F. A path point is one column of n + 1 entries, x and then lambda, and f
 * holds r0 for the whole solve. Each step predicts along the tangent, corrects back towards the
 * curve, derives the next step length and accepts or repeats. Solve corrects x and lambda
 * together; FollowTangentPath leaves the correction at fixed lambda to separate solvers. Near
 * lambda = 0 EndOfPath can hand over to a Newton solver on F itself.
 */
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/CMathObject.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/Vector.h"
#include "RUzod/optim/CNonLinContinuationEq.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

#include <algorithm>
#include <limits>
#include <numbers>
#include <ostream>
#include <sstream>

namespace RUzod::Opt {

namespace {

double Dot(const LinAlg::MatrixFC<double>& a, const LinAlg::MatrixFC<double>& b) {
    double s = 0.0;
    for (int i = 0; i < a.n; ++i)
        s += a.data[i] * b.data[i];
    return s;
}

} // namespace

CNonLinEqSolverContinuationMethod::CNonLinEqSolverContinuationMethod(CNonLinEqWithJac* solved)
    : CNonLinEqSolver(solved) {
    const int n = static_cast<int>(solved->nUnknowns);
    // The extra last entry is lambda. SetStartValues writes just the n entries before it, so every
    // path begins at lambda = 1.
    x.SetSize(n + 1, 1, 0.0);
    x.data[n] = 1.0;
}

CNonLinEqSolverContinuationMethod::~CNonLinEqSolverContinuationMethod() = default;

// Factorises the transpose of the derivative [J, -r] of H, with one column per equation. The last
// row is -r because H changes with lambda at the rate -r0. For a square J and full rank, exactly
// one direction is orthogonal to all columns, and Tangent takes it from Q.
bool CNonLinEqSolverContinuationMethod::DecomposeAugmented(const LinAlg::MatrixFC<double>& jacobian,
                                                           const LinAlg::MatrixFC<double>& r,
                                                           LinAlg::MatrixFC<double>& a,
                                                           LinAlg::MatrixFC<double>& tau) {
    const int m = jacobian.nRow;
    const int n = jacobian.nCol;
    a.SetSize(n + 1, m);
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i)
            a(i, j) = jacobian(j, i);
        a(n, j) = -r.data[j];
    }
    tau.SetSize(n, 1, 0.0);
    if (LinAlg::QR(a, tau) != 0) {
        status = ERR_NLEQ_DECOMPOSITION;
        return false;
    }
    // J alone may be singular as long as -r supplies the missing direction: J = 0 and r = 2 with
    // one unknown give |R(0,0)| = 2, so the rank is 1 and the path can go on. The threshold is
    // absolute and therefore depends on how the equations are scaled.
    int rank = 0;
    for (int i = 0; i < std::min(n + 1, m); ++i)
        rank += std::fabs(a(i, i)) > 1e-12;
    if (rank < n) {
        status = ERR_NLEQ_SINGULAR_JACOBIAN;
        return false;
    }
    return true;
}

bool CNonLinEqSolverContinuationMethod::Tangent(const LinAlg::MatrixFC<double>& a,
                                                const LinAlg::MatrixFC<double>& tau, double sigma,
                                                LinAlg::MatrixFC<double>& t) {
    // The last column of Q, Q*e: the reflectors of the factorisation applied to the last unit
    // vector, without forming Q.
    const int size = a.nRow;
    // A tall matrix has one reflector per column, a square one needs one fewer: 3 x 2 gives 2
    // reflectors, 3 x 3 also gives 2.
    const int reflectors = size > a.nCol ? a.nCol : a.nCol - 1;
    t.SetSize(size, 1, 0.0);
    t.data[size - 1] = 1.0;
    LinAlg::QRApplyQ(a, tau, t, 'L', 'N', size, 1, reflectors);
    // Both signs of the unit vector are tangents. The flip makes the lambda component oppose
    // sigma, so passing lambda as sigma points the path towards 0 from either side: lambda = 0.4
    // with component 0.3 gives 0.12, and t is negated.
    if (sigma * t.data[size - 1] > 0.0)
        t.Scale(-1.0);
    return true;
}

bool CNonLinEqSolverContinuationMethod::SolveAugmented(const LinAlg::MatrixFC<double>& a,
                                                       const LinAlg::MatrixFC<double>& tau,
                                                       const LinAlg::MatrixFC<double>& b,
                                                       LinAlg::MatrixFC<double>& y) {
    // [J, -r] = A^T = [R^T 0] Q^T: the minimum-norm solution is Q [R^-T b; 0].
    const int n = a.nCol;
    y.SetSize(n + 1, 1);
    // y is right-hand side, intermediate and solution in turn. The zero in the last entry leaves
    // out any part along the null vector of [J, -r], which is what makes the solution the shortest
    // one.
    std::copy(b.data, b.data + n, y.data);
    y.data[n] = 0.0;
    LinAlg::Trsm(a, y, 'L', 'T', 'U', 'N', 1.0, n, 1);
    // The triangular solve is not tested itself, so a division by a vanishing diagonal entry shows
    // up in the finiteness check.
    if (LinAlg::QRApplyQ(a, tau, y, 'L', 'N') != 0 ||
        !std::all_of(y.data, y.data + y.n, [](double v) { return std::isfinite(v); })) {
        status = ERR_NLEQ_DECOMPOSITION_INVALID;
        return false;
    }
    return true;
}

// Shortens a correction that will be subtracted, so that a lambda between 0 and 1 stays in that
// range. With lambda = 0.2, c = 0.5 and h = 1 the factor is 0.4 and lambda lands on 0; with lambda
// = 0.9 and c = -0.4 it is 0.25 and lambda lands on 1. The caller must rule out c = 0, which is
// divided by.
bool CNonLinEqSolverContinuationMethod::ClampCorrection(double h, double lambda,
                                                        LinAlg::MatrixFC<double>& s) {
    const double c = s.data[s.n - 1];
    const double target = c < 0.0 ? lambda - 1.0 : lambda;
    const double d = std::min(h, target / c);
    if (!(d < 1.0))
        return false;
    s.Scale(d);
    return true;
}

// Moves the problem to y and computes H there. The move is a lasting effect that
// DecomposeAtCurrent builds on.
bool CNonLinEqSolverContinuationMethod::EvaluateAt(const LinAlg::MatrixFC<double>& y,
                                                   LinAlg::MatrixFC<double>& h) {
    problem->SetUnknowns(y.data);
    if (!EvaluateResidual(h)) {
        status = ERR_NLEQ_FUNCTION;
        return false;
    }
    // The subtraction works on the copy in h, so problem->residual still holds F. For F = 3, r0 =
    // 4 and lambda = 0.75 the result is 0: the point lies on the curve.
    const double lambda = y.data[y.n - 1];
    for (int i = 0; i < h.n; ++i)
        h.data[i] -= lambda * f.data[i];
    return true;
}

// Uses the problem's current unknowns, so EvaluateAt for the wanted point has to come first. The
// vector passed on is the start residual f, not the current residual, because it is the fixed r0
// of the homotopy.
bool CNonLinEqSolverContinuationMethod::DecomposeAtCurrent(LinAlg::MatrixFC<double>& a,
                                                           LinAlg::MatrixFC<double>& tau) {
    if (!problem->EvalJacobian()) {
        status = ERR_NLEQ_JACOBIAN;
        return false;
    }
    std::unique_ptr<LinAlg::MatrixFC<double>> copy;
    return DecomposeAugmented(problem->DenseJacobian(copy), f, a, tau);
}

bool CNonLinEqSolverContinuationMethod::StartPath(LinAlg::MatrixFC<double>& y) {
    y.Copy(x);
    problem->SetUnknowns(y.data);
    StartEvaluations();
    // This fills f with r0. Nothing may overwrite f until the solve ends, since EvaluateAt and
    // DecomposeAtCurrent both read it.
    if (!EvaluateResidual(f)) {
        status = ERR_NLEQ_FUNCTION;
        return false;
    }
    return true;
}

// Cuts a step that would carry lambda below 0. From lambda = 0.1 with component -0.5, a step of 1
// would reach -0.4, so the length becomes 0.2 and the predictor lands on 0.
double CNonLinEqSolverContinuationMethod::PredictorLength(double lambda, double tLambda, double h) {
    if (tLambda < 0.0 && lambda >= 0.0 && lambda + h * tLambda < 0.0)
        return lambda / -tLambda;
    return h;
}

void CNonLinEqSolverContinuationMethod::LogLine(const std::string& text) {
    MathLog() << text << std::flush;
}

std::string CNonLinEqSolverContinuationMethod::StepReport(double alpha, double delta, double kappa,
                                                          double phi, double h, double lambda, double error) {
    std::ostringstream out;
    out << "alpha: " << alpha << ", delta: " << delta << ", kappa: " << kappa << ", f: " << phi
        << ", h: " << h << ", lambda: " << lambda << ", err: " << error << "\n";
    return out.str();
}

bool CNonLinEqSolverContinuationMethod::Predict(const LinAlg::MatrixFC<double>& a,
                                                const LinAlg::MatrixFC<double>& tau,
                                                const LinAlg::MatrixFC<double>& y, double step,
                                                LinAlg::MatrixFC<double>& t, LinAlg::MatrixFC<double>& yP,
                                                LinAlg::MatrixFC<double>& hP) {
    // The factorisation must belong to y. A cut length applies to this prediction alone, and the
    // caller's step stays as it was. Afterwards the problem stands at yP, ready for
    // DecomposeAtCurrent.
    const int n = y.n - 1;
    const double lambda = y.data[n];
    Tangent(a, tau, lambda, t);
    const double length = PredictorLength(lambda, t.data[n], step);
    for (int k = 0; k <= n; ++k)
        yP.data[k] = y.data[k] + length * t.data[k];
    return EvaluateAt(yP, hP);
}

CNonLinEqSolverContinuationMethod::Acceptance CNonLinEqSolverContinuationMethod::AcceptPoint(
    const LinAlg::MatrixFC<double>& point, LinAlg::MatrixFC<double>& y, LinAlg::MatrixFC<double>& h,
    double& error, LinAlg::MatrixFC<double>& a, LinAlg::MatrixFC<double>& tau) {
    // y is replaced before the evaluation, so it holds the new point even when the answer is
    // Failed.
    y.CopyValues(point);
    if (!EvaluateAt(y, h))
        return Acceptance::Failed;
    error = Error(h);
    const double lambda = y.data[y.n - 1];
    if (AtPathEnd(lambda, error))
        return Acceptance::PathEnd;
    // At lambda = 0 but not converged: the final solve finishes.
    if (std::fabs(lambda) < lambdaTolerance)
        return Acceptance::AtZero;
    // The factorisation is renewed only when the path goes on; after the other outcomes a and tau
    // may still describe the previous point.
    return DecomposeAtCurrent(a, tau) ? Acceptance::Continue : Acceptance::Failed;
}

bool CNonLinEqSolverContinuationMethod::EndOfPath(const LinAlg::MatrixFC<double>& y, double error,
                                                  double step, std::size_t steps, bool gss,
                                                  const char* message) {
    const double lambda = y.data[y.n - 1];
    // Steps below maxSteps mean that the loop was left early, here at lambda = 0 without
    // convergence. The final solver gets the unused budget: 30 steps out of 100 leave it 70
    // iterations.
    if (step < minStep || (steps < maxSteps && std::fabs(lambda) < lambdaTolerance)) {
        bool result = false;
        if (FinishSmallStep(y, error, maxSteps - steps, gss, message, result))
            return result;
    }
    if (steps >= maxSteps) {
        status = ERR_NLEQ_MAX_ITERATIONS;
        return false;
    }
    return true;
}

// Answers true when it has settled the outcome in result, and false when the point already meets
// the end condition, so that EndOfPath decides.
bool CNonLinEqSolverContinuationMethod::FinishSmallStep(const LinAlg::MatrixFC<double>& y, double error,
                                                        std::size_t iterationsLeft, bool gss,
                                                        const char* message, bool& result) {
    const double lambda = std::fabs(y.data[y.n - 1]);
    // A stop well away from lambda = 0 is a stalled path and not a near solution. If
    // lambdaTolerance were 1e-4, a stop at 0.005 would still go to Newton and one at 0.02 would
    // fail.
    if (lambda >= 100.0 * lambdaTolerance) {
        status = ERR_NLEQ_LINESEARCH;
        result = false;
        return true;
    }
    if (AtPathEnd(lambda, error))
        return false;
    LogLine(message);
    // This solver works on F directly, without the homotopy, and takes just the x part of y as its
    // start.
    std::unique_ptr<CNonLinEqSolverNewtonRaphsonBase> newton =
        gss ? std::make_unique<CNonLinEqSolverNewtonRaphsonGSS>(problem)
            : std::make_unique<CNonLinEqSolverNewtonRaphsonBase>(problem);
    newton->maxIterations = iterationsLeft;
    newton->SetStartValues(y.data);
    newton->tolerance = tolerance;
    // Set after the tolerance because type 3 replaces it with 1; weights are passed for that type
    // alone.
    newton->SetResidualNormType(residualNormType, residualNormType == 3 ? residualWeights.data : nullptr);
    newton->SetSparseLinearSolver(sparseLinearSolver);
    result = newton->Solve();
    // Copied only on an error, so a successful final solve does not touch the status kept here.
    if (newton->status.IsError())
        status = newton->status;
    return true;
}

void CNonLinEqSolverContinuationMethod::SetUpCorrector(CNonLinEqSolverNewtonRaphsonBase& solver) const {
    if (solver.residualNormType != 3)
        solver.tolerance = tolerance;
    solver.minStep = minStep;
    // The one limit bounds the path steps and also the iterations of each single correction.
    solver.maxIterations = maxSteps;
    solver.maxStep = initialStep;
    solver.SetResidualNormType(residualNormType, residualNormType == 3 ? residualWeights.data : nullptr);
    solver.SetSparseLinearSolver(sparseLinearSolver);
}

bool CNonLinEqSolverContinuationMethod::StartHomotopy(LinAlg::MatrixFC<double>& y,
                                                      CNonLinContinuationEq& homotopy) {
    if (!StartPath(y))
        return false;
    // The homotopy must subtract the same vector as EvaluateAt, otherwise the corrector would aim
    // at a different curve than the predictor.
    homotopy.r0.CopyValues(f);
    return true;
}

// Measures F and not H, from the stored residual, so it reflects the problem's last evaluation.
double CNonLinEqSolverContinuationMethod::SystemResidualNorm() const {
    return Norm(problem->residual.data, residualNormType);
}

bool CNonLinEqSolverContinuationMethod::CorrectorSequence(CNonLinContinuationEq& homotopy,
                                                          CNonLinEqSolverNewtonRaphsonBase& corrector,
                                                          CNonLinEqSolverNewtonRaphsonBase& backup,
                                                          LinAlg::MatrixFC<double>& yP) {
    // A backup that keeps succeeding while Newton keeps failing cannot loop for ever.
    constexpr int maxPasses = 10;
    const int n = yP.n - 1;
    const double lambdaP = yP.data[n];
    bool ok = true;
    bool backupOk = true;
    bool extra = true;
    for (int pass = 0; pass < maxPasses; ++pass) {
        // One failure of the backup is forgiven. If Newton and the backup both keep failing, two
        // rounds of each run and the third pass stops; if the backup keeps succeeding, maxPasses
        // ends the loop.
        if (!ok) {
            if (!backupOk && !extra)
                break;
            if (!backupOk)
                extra = false;
        }
        LogLine("Corrector Newton\n");
        corrector.SetStartValues(yP.data);
        homotopy.SetLambda(lambdaP);
        ok = corrector.Solve();
        if (ok)
            break;
        std::ostringstream line;
        line << "Corrector with Newton algorithm failed( " << SystemResidualNorm()
             << "). Starting steepest descent algorithm." << (corrector.status.IsError() ? "1" : "0") << "\n";
        LogLine(line.str());
        // The homotopy passes its unknowns on to F, so problem->x is where Newton stopped. The
        // backup continues from there, and the next Newton try from where the backup ended.
        std::copy(problem->x.begin(), problem->x.end(), yP.data);
        backup.SetStartValues(yP.data);
        backupOk = backup.Solve();
        std::copy(problem->x.begin(), problem->x.end(), yP.data);
    }
    LogLine("Corrector done\n");
    if (!ok) {
        status = corrector.status;
        return false;
    }
    std::copy(problem->x.begin(), problem->x.end(), yP.data);
    // The correction moves x only; lambda stays at its predicted value.
    yP.data[n] = lambdaP;
    return true;
}

void CNonLinEqSolverContinuationMethod::StepMeasures(const LinAlg::MatrixFC<double>& t,
                                                     const LinAlg::MatrixFC<double>& aP,
                                                     const LinAlg::MatrixFC<double>& tauP, double lambdaP,
                                                     const LinAlg::MatrixFC<double>& hP,
                                                     const LinAlg::MatrixFC<double>& yC, double& alpha,
                                                     double& delta, double& kappa) {
    const int n = yC.n - 1;
    LinAlg::MatrixFC<double> tP(n + 1, 1), d(n + 1, 1), d2(n + 1, 1), z(n + 1, 1), hz(hP.nRow, 1, 0.0);
    const t_ErrVal kept = status;
    Tangent(aP, tauP, lambdaP, tP);
    // Rounding can lift the product of two equal unit vectors slightly above 1, where acos would
    // give NaN.
    alpha = std::acos(std::clamp(Dot(t, tP), -1.0, 1.0));
    delta = kappa = std::numeric_limits<double>::quiet_NaN();
    if (SolveAugmented(aP, tauP, hP, d)) {
        delta = LinAlg::Nrm2(d);
        for (int k = 0; k <= n; ++k)
            z.data[k] = yC.data[k] - d.data[k];
        // This moves the problem away from the corrected point, so the caller has to evaluate at y
        // or yC before it uses a Jacobian again.
        if (EvaluateAt(z, hz) && SolveAugmented(aP, tauP, hz, d2))
            kappa = LinAlg::Nrm2(d2) / delta;
    }
    // The measures only report: their failures do not count.
    status = kept;
}

double CNonLinEqSolverContinuationMethod::StepFactor(double alpha, double delta) const {
    // The step is divided by this factor: 0.5 doubles it, 2 halves it and marks the step as
    // rejected. Taking the smaller of alpha and pi - alpha ignores the tangents' signs. With an
    // angle ratio of 0.5 and a distance ratio of 2.25 the factor is max(0.5, 1.5) = 1.5. A NaN
    // delta as second argument of max leaves the angle to decide.
    return std::clamp(
        std::max(std::min(alpha, std::numbers::pi - alpha) / nomAngle, std::sqrt(delta / nomDistance)), 0.5,
        2.0);
}

bool CNonLinEqSolverContinuationMethod::FollowTangentPath(CNonLinContinuationEq& homotopy,
                                                          CNonLinEqSolverNewtonRaphsonBase& corrector,
                                                          CNonLinEqSolverNewtonRaphsonBase& backup,
                                                          bool adaptiveStep) {
    const int n = static_cast<int>(nUnknowns());
    const int m = static_cast<int>(nEquations());
    LinAlg::MatrixFC<double> y(n + 1, 1), yP(n + 1, 1), t(n + 1, 1);
    LinAlg::MatrixFC<double> h(m, 1, 0.0), hP(m, 1, 0.0), a, aP, tau, tauP;
    SetUpCorrector(corrector);
    SetUpCorrector(backup);
    double step = initialStep;
    if (!StartHomotopy(y, homotopy))
        return false;
    if (Norm(f.data, residualNormType) < tolerance)
        return true;
    if (!DecomposeAtCurrent(a, tau))
        return false;
    double lambda = 1.0;
    double error = 0.0;
    std::size_t i = 0;
    for (; i < maxSteps; ++i) {
        // The factorisation at the predicted point has to be made now, before the corrector moves
        // the problem.
        if (!Predict(a, tau, y, step, t, yP, hP) || !DecomposeAtCurrent(aP, tauP))
            return false;
        const double lambdaP = yP.data[n];
        LinAlg::MatrixFC<double> yC(yP);
        if (!CorrectorSequence(homotopy, corrector, backup, yC))
            return false;
        double alpha = 0.0, delta = 0.0, kappa = 0.0;
        StepMeasures(t, aP, tauP, lambdaP, hP, yC, alpha, delta, kappa);
        double phi = 1.0;
        bool accept = true;
        if (adaptiveStep) {
            phi = StepFactor(alpha, delta);
            step /= phi;
            if (step < minStep) {
                // A rejected step that cannot get shorter ends the path, while an accepted one
                // continues at the minimum. With minStep 1e-6 and step 1.5e-6, a factor of 2 stops
                // here and 1.6 goes on with 1e-6.
                if (phi >= 2.0)
                    break;
                step = minStep;
            }
            accept = phi < 2.0;
        } else {
            step = std::max(step, minStep);
        }
        LogLine(StepReport(alpha, delta, kappa, phi, step, lambda, error));
        if (!accept) {
            // Rejected: the next predictor starts from the same point with a shorter step.
            if (!EvaluateAt(y, h))
                return false;
            continue;
        }
        const Acceptance next = AcceptPoint(yC, y, h, error, a, tau);
        lambda = y.data[n];
        if (next != Acceptance::Continue) {
            // Leaving the loop sends an unconverged point at lambda = 0 to the final solver.
            // Failed returns false with the status already set.
            if (next == Acceptance::AtZero)
                break;
            return next == Acceptance::PathEnd;
        }
    }
    return EndOfPath(y, error, step, i, true, "backup solver\n");
}

// Corrects with minimum-norm steps from the same factorisation that gives the tangent, so lambda
// may change during the correction too.
bool CNonLinEqSolverContinuationMethod::Solve() {
    const int n = static_cast<int>(nUnknowns());
    const int m = static_cast<int>(nEquations());
    LinAlg::MatrixFC<double> y(n + 1, 1), yP(n + 1, 1), t(n + 1, 1), tP(n + 1, 1), s(n + 1, 1), s2(n + 1, 1);
    LinAlg::MatrixFC<double> h(m, 1, 0.0), hP(m, 1, 0.0), a, aP, tau, tauP;
    double step = initialStep;
    if (!StartPath(y))
        return false;
    if (Norm(f.data, residualNormType) < tolerance)
        return true;
    if (!DecomposeAtCurrent(a, tau))
        return false;
    double lambda = 1.0;
    double error = 0.0;
    std::size_t i = 0;
    for (; i < maxSteps; ++i) {
        if (!Predict(a, tau, y, step, t, yP, hP))
            return false;
        double lambdaP = yP.data[n];
        double m0 = Error(hP);
        if (!DecomposeAtCurrent(aP, tauP))
            return false;
        Tangent(aP, tauP, lambdaP, tP);
        const double alpha = std::acos(std::clamp(Dot(t, tP), -1.0, 1.0));
        // The first correction measures the distance, a second one the contraction.
        if (!SolveAugmented(aP, tauP, hP, s))
            return false;
        const double delta = LinAlg::Nrm2(s);
        // s2 is first the point after one correction and then the second correction, computed with
        // the factorisation of the predicted point.
        for (int k = 0; k <= n; ++k)
            s2.data[k] = yP.data[k] - s.data[k];
        if (!EvaluateAt(s2, h) || !SolveAugmented(aP, tauP, h, s2))
            return false;
        // A predictor exactly on the curve has delta = 0; the guard avoids 0 / 0.
        const double kappa = delta > 0.0 ? LinAlg::Nrm2(s2) / delta : 0.0;
        // Corrector: Newton steps in the augmented space.
        for (std::size_t c = 0; m0 > tolerance && c < maxCorrectorSteps; ++c) {
            // The first pass applies the s that measured the distance; later passes use the s
            // computed at the end of the pass before.
            for (int k = 0; k <= n; ++k)
                yP.data[k] -= s.data[k];
            lambdaP = yP.data[n];
            if (!EvaluateAt(yP, hP))
                return false;
            // At lambda = 0 the correction stops, and AcceptPoint decides whether the point has
            // converged.
            if (std::fabs(lambdaP) < 1e-10)
                break;
            m0 = Error(hP);
            if (!DecomposeAtCurrent(aP, tauP) || !SolveAugmented(aP, tauP, hP, s))
                return false;
            // The threshold keeps ClampCorrection from dividing by a vanishing lambda part.
            if (std::fabs(s.data[n]) > 1e-8)
                ClampCorrection(step, lambdaP, s);
        }
        // Step length control from the tangent angle and the distance of the first correction.
        const double phi = StepFactor(alpha, delta);
        step /= phi;
        // Here a step below the minimum ends the path even for a factor under 2; yP is dropped and
        // y stays the last accepted point.
        if (step < minStep)
            break;
        if (phi < 2.0) {
            const Acceptance next = AcceptPoint(yP, y, h, error, a, tau);
            lambda = y.data[n];
            if (next != Acceptance::Continue) {
                if (next == Acceptance::AtZero)
                    break;
                return next == Acceptance::PathEnd;
            }
        } else {
            LogLine(StepReport(alpha, delta, kappa, phi, step, lambda, error));
            // Back on the current point for the next predictor.
            if (!EvaluateAt(y, h))
                return false;
        }
    }
    // Passing false selects the plain Newton solver for the final iteration, where
    // FollowTangentPath asks for the GSS one.
    return EndOfPath(y, error, step, i, false, "Continuation: start final iteration.\n");
}

} // namespace RUzod::Opt
