/*
 * Iterates on a copy of the start vector x while the problem holds the current point. Each pass
 * evaluates the residual, tests it, solves for dx, limits its length, subtracts it and passes the
 * new point to the problem. SetUnknowns must therefore come before the next residual or Newton
 * step, which both refer to the problem's current point. On success the solution is left in the
 * problem.
 */
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/Vector.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

namespace RUzod::Opt {

CNonLinEqSolverNewtonRaphsonBase::CNonLinEqSolverNewtonRaphsonBase(CNonLinEqWithJac* solved)
    : CNonLinEqSolver(solved) {
    ReserveNewtonWork(jacobianCopy, pivots);
}

CNonLinEqSolverNewtonRaphsonBase::~CNonLinEqSolverNewtonRaphsonBase() = default;

bool CNonLinEqSolverNewtonRaphsonBase::NewtonStep(const LinAlg::MatrixFC<double>&,
                                                  const LinAlg::MatrixFC<double>& fv,
                                                  LinAlg::MatrixFC<double>& dx) {
    return ComputeNewtonStep(fv, dx, jacobianCopy, pivots);
}

// With J = Q*R the step is dx = R^-1 * Q^T * fv: the reflectors are applied to a copy of fv, then
// the upper triangle is solved in place. The factorisation overwrites qrFactor, so the Jacobian is
// copied in afresh on each call. The problem must already stand at the wanted point, as the point
// argument is not used.
bool CNonLinEqSolverNewtonRaphsonBase::NewtonStepQR(const LinAlg::MatrixFC<double>&,
                                                    const LinAlg::MatrixFC<double>& fv,
                                                    LinAlg::MatrixFC<double>& dx) {
    if (!problem->EvalJacobian()) {
        status = ERR_NLEQ_JACOBIAN;
        return false;
    }
    problem->CopyDenseJacobian(qrFactor);
    qrTau.SetSize(std::min(qrFactor.nRow, qrFactor.nCol), 1, 0.0);
    LinAlg::QR(qrFactor, qrTau, qrWork);
    dx.CopyValues(fv);
    LinAlg::QRApplyQ(qrFactor, qrTau, dx, 'L', 'T', qrWork);
    LinAlg::Trsm(qrFactor, dx, 'L', 'N', 'U', 'N', 1.0, qrFactor.nCol, 1);
    return true;
}

// All components get the same factor, so the direction is kept. With maxStep 0.01 and a largest
// component of 0.05 the factor is 0.2. A zero dx returns early for a positive maxStep, which
// avoids dividing by zero.
bool CNonLinEqSolverNewtonRaphsonBase::LimitStep(LinAlg::MatrixFC<double>& dx) {
    const double m = Norm(dx.data, 0);
    if (maxStep > m)
        return false;
    const double scale = maxStep / m;
    for (std::size_t i = 0; i < nEquations(); ++i)
        dx.data[i] *= scale;
    return true;
}

void CNonLinEqSolverNewtonRaphsonBase::WriteMatlabDiagnostics(const LinAlg::MatrixFC<double>& xv,
                                                              const LinAlg::MatrixFC<double>& fv,
                                                              const LinAlg::MatrixFC<double>& dx) {
    WriteMatlab(xv, fv, dx);
}

bool CNonLinEqSolverNewtonRaphsonBase::IterationLimitFailure(const LinAlg::MatrixFC<double>& xv,
                                                             const LinAlg::MatrixFC<double>& fv,
                                                             const LinAlg::MatrixFC<double>& dx) {
    return DiagnosedFailure(ERR_NLEQ_MAX_ITERATIONS, xv, fv, dx);
}

// Returns false so that callers can end with it directly; status is set before the virtual
// diagnostics run.
bool CNonLinEqSolverNewtonRaphsonBase::DiagnosedFailure(const t_ErrVal& reason,
                                                        const LinAlg::MatrixFC<double>& xv,
                                                        const LinAlg::MatrixFC<double>& fv,
                                                        const LinAlg::MatrixFC<double>& dx) {
    status = reason;
    WriteMatlabDiagnostics(xv, fv, dx);
    return false;
}

bool CNonLinEqSolverNewtonRaphsonBase::Solve() {
    const int n = static_cast<int>(nUnknowns());
    LinAlg::MatrixFC<double> xv(x);
    LinAlg::MatrixFC<double> fv(static_cast<int>(nEquations()), 1, 0.0);
    LinAlg::MatrixFC<double> dx(n, 1, 0.0);
    problem->SetUnknowns(xv.data);
    StartEvaluations();
    stepSmall = false;
    // Handled apart because maxIterations is unsigned and maxIterations - 1 would wrap to a huge
    // limit in the loop.
    if (maxIterations == 0)
        return IterationLimitFailure(xv, fv, dx);
    for (std::size_t i = 0;;) {
        if (!EvaluateResidual(fv)) {
            status = ERR_NLEQ_FUNCTION;
            return false;
        }
        problem->OnResidualEvaluated();
        // The i > 0 test forces one step even from a start point that already meets the tolerance.
        if (i > 0 && (singleStep || Norm(fv.data, residualNormType) < tolerance))
            return true;
        if (i == maxIterations - 1)
            return IterationLimitFailure(xv, fv, dx);
        if (!NewtonStep(xv, fv, dx))
            return false;
        LimitStep(dx);
        xv.SubtractElements(dx);
        // Measured after limiting, so it describes the step really taken. It is only recorded and
        // does not end the loop.
        stepSmall = Norm(dx.data, 0) <= stepTolerance;
        problem->SetUnknowns(xv.data);
        if (++i >= maxIterations)
            return IterationLimitFailure(xv, fv, dx);
    }
}

} // namespace RUzod::Opt
