/*
 * Derives velocities and accelerations from finite differences of the soft equations, since the
 * positions only satisfy these in the least-squares sense. Position analysis goes to the inner
 * solver. The velocity analysis saves the state at t0, re-solves the positions shortly before and
 * after, and fits the velocities to the difference quotients; the acceleration analysis does the
 * same with second differences. It reuses the saved positions, multipliers, soft values and
 * Jacobians of the velocity analysis, so the order at each time is position, velocity,
 * acceleration.
 */
#include "RUzod/kinsolve/CKinSolver_ApproximateVelAccAnal.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProblem.h"
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixFC.h"

#include <algorithm>

namespace AMech {

using RUzod::LinAlg::MatrixFC;

// Returns from the calling method on an error. The expression is evaluated once, and the do-while
// form makes the macro act as a single statement.
#define KIV_TRY(expr)                                                                                        \
    do {                                                                                                     \
        t_ErrVal kivErr_ = (expr);                                                                           \
        if (kivErr_.IsError())                                                                               \
            return kivErr_;                                                                                  \
    } while (false)

CKinSolver_ApproximateVelAccAnal::CKinSolver_ApproximateVelAccAnal(
    CKinSolver_Optimization_NewtonRaphson& innerIn)
    : CKinOptSolver(innerIn.GetModel(), innerIn.GetProblem()), inner(innerIn) {
    // The counts are read once and size all work vectors and matrices, so the model must keep its
    // size while this solver is in use.
    nq = model.GetNumCoordinates();
    nv = model.GetNumVelocityCoordinates();
    nr = model.GetNumSoftConstraints();
    nrv = model.GetNumVelocitySoftConstraints();
    nc = model.GetNumHardConstraints();
    ncv = model.GetNumVelocityHardConstraints();
    q0.assign(nq, 0.0);
    lambda0.assign(nc, 0.0);
    for (auto* v : {&phi0, &phiPlus, &phiMinus, &phiPlus2, &phiMinus2, &phiDot, &phiDDot})
        v->assign(nr, 0.0);
    softVelRhs.assign(nrv, 0.0);
    hardVelRhs.assign(ncv, 0.0);
    softJac.assign(nrv * nv, 0.0);
    hardJac.assign(ncv * nv, 0.0);
    softAccRhs.assign(nrv, 0.0);
    hardAccRhs.assign(ncv, 0.0);
    result.assign(nv, 0.0);
    zeros.assign(nv, 0.0);
    hardTarget.assign(ncv, 0.0);
    const std::size_t size = nv + ncv;
    // At least one row is allocated, so that a model without soft velocity rows does not ask for a
    // matrix with a zero dimension.
    jsT = std::make_unique<MatrixFC<double>>(nv, std::max<std::size_t>(nrv, 1), 0.0);
    softTarget = std::make_unique<MatrixFC<double>>(std::max<std::size_t>(nrv, 1), std::size_t{1}, 0.0);
    normal = std::make_unique<MatrixFC<double>>(nv, nv, 0.0);
    gradient = std::make_unique<MatrixFC<double>>(nv, std::size_t{1}, 0.0);
    system = std::make_unique<MatrixFC<double>>(size, size, 0.0);
    rhs = std::make_unique<MatrixFC<double>>(size, std::size_t{1}, 0.0);
    pivots = std::make_unique<MatrixFC<int>>(size, std::size_t{1}, 0);
    systemRows.assign(size * size, 0.0);
    sparseSolution.assign(size, 0.0);
}

CKinSolver_ApproximateVelAccAnal::~CKinSolver_ApproximateVelAccAnal() = default;

void CKinSolver_ApproximateVelAccAnal::SetPositions(const double* v) {
    inner.SetPositions(v);
}
void CKinSolver_ApproximateVelAccAnal::SetVelocities(const double* v) {
    inner.SetVelocities(v);
}
void CKinSolver_ApproximateVelAccAnal::SetAccelerations(const double* v) {
    inner.SetAccelerations(v);
}
void CKinSolver_ApproximateVelAccAnal::GetPositions(double* v) const {
    inner.GetPositions(v);
}
void CKinSolver_ApproximateVelAccAnal::GetVelocities(double* v) const {
    inner.GetVelocities(v);
}
void CKinSolver_ApproximateVelAccAnal::GetAccelerations(double* v) const {
    inner.GetAccelerations(v);
}
double CKinSolver_ApproximateVelAccAnal::GetKinematicError() const {
    return inner.GetKinematicError();
}
void CKinSolver_ApproximateVelAccAnal::SetLambda(const double* v) {
    inner.SetLambda(v);
}
void CKinSolver_ApproximateVelAccAnal::SetLambdaDot(const double* v) {
    inner.SetLambdaDot(v);
}
void CKinSolver_ApproximateVelAccAnal::SetLambdaDDot(const double* v) {
    inner.SetLambdaDDot(v);
}
void CKinSolver_ApproximateVelAccAnal::GetLambda(double* v) const {
    inner.GetLambda(v);
}
void CKinSolver_ApproximateVelAccAnal::GetLambdaDot(double* v) const {
    inner.GetLambdaDot(v);
}
void CKinSolver_ApproximateVelAccAnal::GetLambdaDDot(double* v) const {
    inner.GetLambdaDDot(v);
}

void CKinSolver_ApproximateVelAccAnal::SetSmallStepFlag(int flag) {
    smallStep = flag;
    inner.SetSmallStepFlag(flag);
}

t_ErrVal CKinSolver_ApproximateVelAccAnal::DoPositionAnalysis() {
    PrintMessage("CKinSolver_ApproximateVelAccAnal::DoPositionAnalysis():\n");
    KIV_TRY(inner.DoPositionAnalysis());
    positionStatus = t_ErrVal();
    return {};
}

// Each solve starts from the saved q0 and lambda0 and not from the previous result, so the solves
// on both sides of t0 have the same starting point.
t_ErrVal CKinSolver_ApproximateVelAccAnal::Resolve(double tau) {
    inner.SetTime(tau);
    inner.SetPositions(q0.data());
    inner.SetLambda(lambda0.data());
    return inner.DoPositionAnalysis();
}

void CKinSolver_ApproximateVelAccAnal::Restore(double t0) {
    inner.SetTime(t0);
    inner.SetPositions(q0.data());
    inner.SetLambda(lambda0.data());
    problem.SetPositions(q0.data());
    problem.SetLambda(lambda0.data());
}

// On success the model is left at t0 - dt, the last time solved. The caller must therefore bring
// it back with Resolve or Restore before it publishes a result.
t_ErrVal CKinSolver_ApproximateVelAccAnal::SoftValuesAround(double t0, double dt, std::vector<double>& plus,
                                                            std::vector<double>& minus) {
    for (auto [tau, values] : {std::pair{t0 + dt, &plus}, std::pair{t0 - dt, &minus}}) {
        t_ErrVal err = Resolve(tau);
        if (err.IsEmpty())
            err = model.EvalSoftConstraints(values->data());
        if (err.IsError()) {
            Restore(t0);
            return err;
        }
    }
    return {};
}

// Solves the symmetric system with JsᵀJs at the top left, Jh below it and zeros at the bottom
// right; the unknowns are x followed by one multiplier per hard row. For Js the 2 x 2 identity,
// softTarget (1, 3), Jh = (1, 1) and hardTarget 2, the right-hand side (1, 3, 2) becomes x = (0,
// 2) and multiplier 1.
bool CKinSolver_ApproximateVelAccAnal::SolveConstrainedLeastSquares() {
    // Normal matrix JsᵀJs (lower triangle) and right-hand side Jsᵀ·target; Js is row-major, which
    // is Jsᵀ column by column.
    const int nvInt = static_cast<int>(nv), nrvInt = static_cast<int>(nrv), ncvInt = static_cast<int>(ncv);
    std::copy(softJac.begin(), softJac.end(), jsT->Data());
    normal->Fill(0.0);
    gradient->Fill(0.0);
    // Without soft rows the normal matrix stays zero, and the system is regular only if the hard
    // Jacobian is square and regular itself.
    if (nrv > 0) {
        RUzod::LinAlg::Syrk(*jsT, *normal, 'N', 1.0, 0.0, 'L', nvInt, nrvInt);
        RUzod::LinAlg::Gemm(*jsT, *softTarget, *gradient, 'N', 'N', 1.0, 0.0, nvInt, 1, nrvInt);
    }
    const int size = nvInt + ncvInt;
    system->Fill(0.0);
    MatrixFC<double>& k = *system;
    for (int j = 0; j < nvInt; ++j)
        for (int i = j; i < nvInt; ++i)
            k(i, j) = (*normal)(i, j);
    for (int i = 0; i < ncvInt; ++i)
        for (int j = 0; j < nvInt; ++j)
            k(nvInt + i, j) = hardJac[static_cast<std::size_t>(i) * nv + j];
    for (int i = 0; i < nvInt; ++i)
        (*rhs)(i, 0) = (*gradient)(i, 0);
    for (int i = 0; i < ncvInt; ++i)
        (*rhs)(nvInt + i, 0) = hardTarget[i];
    // A regular system is solved sparsely; the symmetric indefinite factorisation decides the
    // others.
    if (SolveSparse(size))
        return true;
    // SolveSparse works on copies, so after a refusal the matrix and right-hand side are still as
    // assembled here.
    const int info = RUzod::LinAlg::SolveSymmetric(k, *rhs, *pivots, 'L', size, 1);
    if (info != 0)
        return false;
    return true;
}

bool CKinSolver_ApproximateVelAccAnal::SolveSparse(int size) {
    const auto n = static_cast<std::size_t>(size);
    const double* lower = system->Data(); // column-major
    // Mirrors the lower triangle into a full row-by-row matrix. For n = 3, entry (2, 0) is read at
    // index 2 and written to indices 6 and 2.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j; i < n; ++i) {
            const double value = lower[i + j * n];
            systemRows[i * n + j] = value;
            systemRows[j * n + i] = value;
        }
    if (!systemLU.Factor(systemRows.data(), n))
        return false;
    std::copy_n(rhs->Data(), n, sparseSolution.begin());
    if (!systemLU.Solve(sparseSolution.data()))
        return false;
    std::copy_n(sparseSolution.begin(), n, rhs->Data());
    return true;
}

t_ErrVal CKinSolver_ApproximateVelAccAnal::DoVelocityAnalysis() {
    if (positionStatus.IsError())
        return positionStatus;
    // With zero velocities the velocity equations evaluate to their constant parts bs and bh.
    // These, the soft values and the Jacobians must all be taken before SoftValuesAround moves the
    // model away from t0.
    problem.SetVelocities(zeros.data());
    problem.GetPositions(q0.data());
    problem.GetLambda(lambda0.data());
    KIV_TRY(model.EvalSoftConstraints(phi0.data()));
    KIV_TRY(model.EvalSoftVelocityConstraints(softVelRhs.data()));
    KIV_TRY(model.EvalHardVelocityConstraints(hardVelRhs.data()));
    KIV_TRY(model.EvalSoftVelocityJacobianDense(softJac.data()));
    KIV_TRY(model.EvalHardVelocityJacobianDense(hardJac.data()));
    const double t0 = model.GetTime();
    const double h = perturbation;
    KIV_TRY(SoftValuesAround(t0, h, phiPlus, phiMinus));
    // Central difference over 2h: with h = 0.001, values 0.502 and 0.498 give 0.004 / 0.002 = 2.
    // The fit below pairs velocity row k with soft equation k.
    for (std::size_t k = 0; k < nr; ++k)
        phiDot[k] = (phiPlus[k] - phiMinus[k]) / (2.0 * h);
    // Minimise |Js v + bs − Φ̇|² subject to Jh v + bh = 0.
    for (std::size_t k = 0; k < nrv; ++k)
        (*softTarget)(static_cast<int>(k), 0) = phiDot[k] - softVelRhs[k];
    for (std::size_t k = 0; k < ncv; ++k)
        hardTarget[k] = -hardVelRhs[k];
    if (!SolveConstrainedLeastSquares()) {
        Restore(t0);
        return ERR_VELOCITY_INCOMPLETE;
    }
    std::copy_n(rhs->Data(), nv, result.begin());
    // The model still stands at t0 - h. The velocities are handed over after the return to t0 has
    // succeeded, so a failed re-solve publishes none.
    const t_ErrVal err = Resolve(t0);
    if (err.IsError()) {
        Restore(t0);
        return err;
    }
    problem.SetVelocities(result.data());
    inner.SetVelocities(result.data());
    velocityStatus = t_ErrVal();
    return {};
}

t_ErrVal CKinSolver_ApproximateVelAccAnal::DoAccelerationAnalysis() {
    if (positionStatus.IsError())
        return positionStatus;
    if (velocityStatus.IsError())
        return velocityStatus;
    // The right-hand sides are evaluated at t0 with the step's velocities and zero accelerations,
    // before the re-solves change the time.
    problem.SetAccelerations(zeros.data());
    KIV_TRY(model.EvalSoftAccelerationRHS(softAccRhs.data()));
    KIV_TRY(model.EvalHardAccelerationRHS(hardAccRhs.data()));
    const double t0 = model.GetTime();
    const double h = perturbation;
    KIV_TRY(SoftValuesAround(t0, 2.0 * h, phiPlus2, phiMinus2));
    // Second difference with spacing 2h, hence the divisor (2h)². For a soft equation t² at t0 = 0
    // and h = 0.001, both neighbours are 4e-6, and 8e-6 / 4e-6 gives 2. The middle value phi0
    // comes from the velocity analysis at the same t0.
    for (std::size_t k = 0; k < nr; ++k)
        phiDDot[k] = (phiPlus2[k] + phiMinus2[k] - 2.0 * phi0[k]) / (4.0 * h * h);
    // Minimise |Js a − (Φ̈ + cs)|² subject to Jh a = ch.
    for (std::size_t k = 0; k < nrv; ++k)
        (*softTarget)(static_cast<int>(k), 0) = phiDDot[k] + softAccRhs[k];
    // The hard rows read Jh a = ch, so the values are taken over without the sign change of the
    // velocity analysis.
    std::copy(hardAccRhs.begin(), hardAccRhs.end(), hardTarget.begin());
    if (!SolveConstrainedLeastSquares()) {
        Restore(t0);
        return ERR_ACCELERATION_INCOMPLETE;
    }
    // Entries of rhs after the first nv are the multipliers of the hard rows and are dropped.
    std::copy_n(rhs->Data(), nv, result.begin());
    const t_ErrVal err = Resolve(t0);
    if (err.IsError()) {
        Restore(t0);
        return err;
    }
    problem.SetAccelerations(result.data());
    inner.SetAccelerations(result.data());
    accelerationStatus = t_ErrVal();
    return {};
}

#undef KIV_TRY

} // namespace AMech
