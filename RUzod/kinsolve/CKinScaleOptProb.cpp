/*
 * Fits the parameters of a kinematic model, shared by all frames, together with each frame's
 * coordinates and multipliers, by weighted least squares under hard constraints. Callers store the
 * unknowns; the evaluations then walk the frames, place the model at each one and build values and
 * derivatives from its soft, hard and extra equations. The Newton step condenses each frame onto
 * the parameters, solves the small dense system left over and substitutes back. The frame
 * evaluations share one model and a set of scratch members, so they rely on the model standing at
 * their frame.
 */
#include "RUzod/kinsolve/CKinScaleOptProb.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/linalg/Matrix.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/ADSSFactorObject.h"
#include "RUzod/sparse/APARDISOFactorObject.h"
#include "RUzod/sparse/UMFPACKFactorObject.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace AMech {

namespace {

using RUzod::LinAlg::CheckedSize;
using Tensor1 = CKinScaleOptProb::Tensor1;
using Tensor2 = CKinScaleOptProb::Tensor2;
using Tensor3 = CKinScaleOptProb::Tensor3;

// Forward-difference step of the parameter Jacobians.
constexpr double fdStep = 1.0e-6;

// The do/while makes this a single statement that can stand under an if without braces. It
// evaluates the call once and returns its error from the enclosing function, which therefore has
// to return t_ErrVal itself.
#define KIV_TRY(call)                                                                                        \
    do {                                                                                                     \
        if (t_ErrVal err_ = (call); err_.IsError())                                                          \
            return err_;                                                                                     \
    } while (false)

// The weight of equation k: the per-equation weights, or the single weight of the extra
// residual group.
double Weight(const double* w, double s, int k) {
    return w ? w[k] : s;
}

// Σ_k w_k φ_k ∂φ_k/∂x added into out.
void AddGradient(Tensor1& out, const Tensor2& jac, const double* values, const double* w, double s) {
    // The weights count as constants: no derivative of w enters here or in the second-order sums.
    // With w = 2, φ = 3 and ∂φ/∂x = 4 the entry adds 2 · 4 · 3 = 24 to the gradient of ½ w φ².
    for (const auto& [idx, v] : jac) {
        const int k = idx[0];
        out.Add({idx[1]}, Weight(w, s, k) * v * values[k]);
    }
}

// Σ_k w_k φ_k ∂²φ_k (entries whose product is exactly 0 are left out; a NaN is kept).
void AddSecondOrderTerm(Tensor2& out, const Tensor3& hess, const double* values, const double* w, double s) {
    // The entries are added as they come, without mirroring, so the result is symmetric only when
    // the model delivers both triangles.
    for (const auto& [idx, v] : hess) {
        const int k = idx[0];
        const double c = values[k] * v * Weight(w, s, k);
        if (!(c == 0.0))
            out.Add({idx[1], idx[2]}, c);
    }
}

// Σ_k w_k (∂φ_k)(∂φ_k)ᵀ, both triangles: every entry paired with itself and with the later
// entries of its equation.
void AddGaussNewtonTerm(Tensor2& out, const Tensor2& jac, const double* w, double s) {
    for (auto it = jac.begin(); it != jac.end(); ++it) {
        const int k = it->first[0], i = it->first[1];
        const double wk = Weight(w, s, k);
        // Stopping at the first other equation works because the entries are ordered by equation
        // first. Derivatives 2 and 3 in columns 0 and 1 with weight 1 give (0,0) = 4, (0,1) =
        // (1,0) = 6 and (1,1) = 9; mirroring the diagonal too would double it.
        for (auto other = it; other != jac.end() && other->first[0] == k; ++other) {
            const int j = other->first[1];
            const double v = wk * it->second * other->second;
            out.Add({i, j}, v);
            if (i != j)
                out.Add({j, i}, v);
        }
    }
}

// Σ_k w_k (∂φ_k/∂q)(∂φ_k/∂p)ᵀ, indexed (coordinate, parameter).
void AddMixedGaussNewtonTerm(Tensor2& out, const Tensor2& jac, const Tensor2& parJac, const double* w,
                             double s) {
    for (const auto& [idx, v] : jac) {
        const int k = idx[0];
        const double wk = Weight(w, s, k);
        // INT_MIN lies below every column index, so the search lands on the first entry of
        // equation k, or past it when k has none, and the loop then ends at once.
        for (auto it = parJac.GetEntries().lower_bound({k, INT_MIN}); it != parJac.end() && it->first[0] == k;
             ++it)
            out.Add({idx[1], it->first[1]}, wk * v * it->second);
    }
}

void Zero(std::vector<double>& v) {
    std::fill(v.begin(), v.end(), 0.0);
}

} // namespace

// --- CKinScaleOptProb ------------------------------------------------------------------------

CKinScaleOptProb::CKinScaleOptProb(CKinematicModel& modelIn, int nFramesIn, double tStartIn, double tEndIn,
                                   const double* times)
    : model(&modelIn), nFrames(nFramesIn), tStart(tStartIn), tEnd(tEndIn),
      frameTimes(static_cast<std::size_t>(std::max(nFramesIn, 0))) {
    // A count of 0 or less leaves frameTimes empty; the max in the initialiser keeps a negative
    // count from turning into a huge size.
    if (nFrames <= 0)
        return;
    if (times) {
        std::copy(times, times + nFrames, frameTimes.begin());
        return;
    }
    // The spacing below divides by nFrames - 1, which is 0 for a single frame.
    if (nFrames == 1) {
        frameTimes[0] = tStart;
        return;
    }
    // Five frames from 0 to 2 lie at 0, 0.5, 1, 1.5 and 2. Without the cast the integer quotient
    // would be 0 for every frame but the last.
    for (int t = 0; t < nFrames; ++t)
        frameTimes[t] = tStart + static_cast<double>(t) / (nFrames - 1) * (tEnd - tStart);
    // Set directly because tStart + (tEnd - tStart) can miss tEnd by a rounding error.
    frameTimes[nFrames - 1] = tEnd;
}

CKinScaleOptProb::~CKinScaleOptProb() = default;

// --- CKinScaleSumDiagWeightedLeastSquareOptProb -------------------------------------------------

CKinScaleSumDiagWeightedLeastSquareOptProb::CKinScaleSumDiagWeightedLeastSquareOptProb(
    CKinematicModel& modelIn, int nFramesIn, double tStartIn, double tEndIn, const double* times)
    : CKinScaleOptProb(modelIn, nFramesIn, tStartIn, tEndIn, times), nq(modelIn.GetNumCoordinates()),
      np(modelIn.GetNumParameters()), ns(modelIn.GetNumSoftConstraints()),
      nc(modelIn.GetNumHardConstraints()), nx(modelIn.GetNumExtraResiduals()),
      extraFrame(modelIn.GetExtraResidualFrame()) {
    // All buffers are sized by the counts read once above, so the model must keep its counts
    // afterwards. q and lambda hold one block per frame, while p exists once for all frames.
    const std::size_t T = frameTimes.size();
    q.assign(T * nq, 0.0);
    lambda.assign(T * nc, 0.0);
    p.assign(np, 0.0);
    phi.assign(ns, 0.0);
    w.assign(ns, 0.0);
    psi.assign(nc, 0.0);
    e.assign(nx, 0.0);
    frameBlock.assign(nq + nc, 0.0);
    pWork.assign(np, 0.0);
    phi0.assign(T * ns, 0.0);
    psi0.assign(T * nc, 0.0);

    const int iq = CheckedSize(nq), ip = CheckedSize(np), is = CheckedSize(ns), ic = CheckedSize(nc),
              ix = CheckedSize(nx);
    // These need one matrix per frame because UpdateParameterJacobians fills them parameter by
    // parameter across all frames; the tensors below are scratch for the current frame.
    softParJac.resize(T);
    hardParJac.resize(T);
    for (std::size_t t = 0; t < T; ++t) {
        softParJac[t].GetDims() = {is, ip};
        hardParJac[t].GetDims() = {ic, ip};
    }
    gradQ.GetDims() = {iq};
    gradP.GetDims() = {ip};
    J.GetDims() = {is, iq};
    A.GetDims() = {ic, iq};
    D.GetDims() = {is, ip};
    B.GetDims() = {ic, ip};
    Hpp.GetDims() = {ip, ip};
    Hqp.GetDims() = {iq, ip};
    Hqq.GetDims() = {iq, iq};
    extraJac.GetDims() = {ix, iq};
    extraParJac.GetDims() = {ix, ip};
    softHess.GetDims() = {is, iq, iq};
    hardHess.GetDims() = {ic, iq, iq};
    softParHess.GetDims() = {is, ip, ip};
    hardParHess.GetDims() = {ic, ip, ip};
    softMixedHess.GetDims() = {is, iq, ip};
    hardMixedHess.GetDims() = {ic, iq, ip};
    extraHess.GetDims() = {ix, iq, iq};
    extraParHess.GetDims() = {ix, ip, ip};
    extraMixedHess.GetDims() = {ix, iq, ip};
    S.assign(np * np, 0.0);
    rowPerm.assign(np, 0);
    colPerm.assign(np, 0);
}

CKinScaleSumDiagWeightedLeastSquareOptProb::~CKinScaleSumDiagWeightedLeastSquareOptProb() = default;

// Also the length of the residual: nq coordinates and nc multipliers per frame, then the
// parameters, then the extra constraints. Ten frames with nq = 6, nc = 2, np = 3 and one extra
// constraint give 10 · 8 + 3 + 1 = 84.
std::uint64_t CKinScaleSumDiagWeightedLeastSquareOptProb::GetNumUnknowns() const {
    return frameTimes.size() * (nq + nc) + np + GetNumExtraConstraints();
}

// Expects the values of all frames in a row, frame after frame. They are only stored; the model
// receives them when PositionModel visits a frame.
void CKinScaleSumDiagWeightedLeastSquareOptProb::SetCoordinates(const double* in) {
    std::copy(in, in + q.size(), q.begin());
}

void CKinScaleSumDiagWeightedLeastSquareOptProb::SetParameters(const double* in) {
    std::copy(in, in + p.size(), p.begin());
}

void CKinScaleSumDiagWeightedLeastSquareOptProb::SetMultipliers(const double* in) {
    std::copy(in, in + lambda.size(), lambda.begin());
}

void CKinScaleSumDiagWeightedLeastSquareOptProb::GetCoordinates(double* out) const {
    std::copy(q.begin(), q.end(), out);
}

void CKinScaleSumDiagWeightedLeastSquareOptProb::GetParameters(double* out) const {
    std::copy(p.begin(), p.end(), out);
}

void CKinScaleSumDiagWeightedLeastSquareOptProb::GetMultipliers(double* out) const {
    std::copy(lambda.begin(), lambda.end(), out);
}

// Has to run before the single-frame evaluations, which read the model as it stands and use t just
// to pick multipliers, stored differences and the extra residuals. The positions go last, so a
// model that alters its positions on a new time still ends up with those of this frame.
void CKinScaleSumDiagWeightedLeastSquareOptProb::PositionModel(int t) {
    model->SetTime(frameTimes[t]);
    model->SetPositions(q.data() + static_cast<std::size_t>(t) * nq);
}

t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::ComputeNewtonStep(double*) {
    if (nFrames > 0)
        return ERR_FUNCTION_NOT_AVAILABLE;
    // No frame contributes: the reduced system of the parameters is the zero np × np matrix.
    Zero(S);
    // A zero matrix has rank 0, so having any parameters ends in the error below, for example with
    // 0 of 3 rows; np = 0 skips factorising an empty matrix.
    const std::uint64_t rank = np == 0 ? 0
                                       : RUzod::LinAlg::LUFactorFullPivot(S.data(), np, np, rowPerm.data(),
                                                                          colPerm.data(), 1.05, 1.0e-16);
    if (rank < np) {
        LogStream(LogTargets::Math.Warning)
            << StringPrintf("Failed to factorize the Ap matrix: only %d independent rows out of %d found\n",
                            static_cast<int>(rank), static_cast<int>(np));
        return ERR_KIN_INDETERMINATE;
    }
    // No parameters either: there is nothing to step.
    return {};
}

// Computes ½ Σ w φ² plus, in a frame with extra residuals, ½ s Σ e². With w = {1, 4} and φ = {2,
// 1} the first sum is 2 + 2 = 4; s = 10 and e = {0.1, 0.2} add 0.5 · 10 · 0.05 = 0.25. After a
// failure f may hold the soft part alone.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameObjective(int t, double& f) {
    Zero(phi);
    KIV_TRY(model->EvalSoftConstraints(phi.data()));
    Zero(w);
    KIV_TRY(model->EvalSoftConstraintWeights(w.data()));
    f = 0.0;
    for (std::size_t k = 0; k < ns; ++k)
        f += 0.5 * w[k] * phi[k] * phi[k];
    if (IsExtraResidualFrame(t)) {
        Zero(e);
        KIV_TRY(model->EvalExtraResiduals(e.data()));
        double s = 0.0;
        KIV_TRY(model->EvalExtraResidualWeight(s));
        double sum = 0.0;
        for (double v : e)
            sum += v * v;
        f += 0.5 * s * sum;
    }
    return {};
}

// Sums the frames with the parameters the model already holds: unlike the Lagrangian, it does not
// pass p on. With report set, the model is told of the begin and end of each frame. A failure
// returns at once and leaves the sum so far in f.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalObjective(double& f, bool report) {
    f = 0.0;
    for (int t = 0; t < nFrames; ++t) {
        if (report)
            KIV_TRY(model->BeginStep(static_cast<std::size_t>(t)));
        PositionModel(t);
        double ft = 0.0;
        KIV_TRY(EvalFrameObjective(t, ft));
        f += ft;
        if (report)
            KIV_TRY(model->EndStep(static_cast<std::size_t>(t), 1, 1));
    }
    return {};
}

t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFramesLagrangian(double& l, bool readBack) {
    model->SetParameters(p.data());
    l = 0.0;
    for (int t = 0; t < nFrames; ++t) {
        PositionModel(t);
        // Replaces the stored coordinates by the positions the model reports after being placed,
        // so with readBack this evaluation can change q.
        if (readBack)
            model->GetPositions(q.data() + static_cast<std::size_t>(t) * nq);
        double ft = 0.0;
        KIV_TRY(EvalFrameObjective(t, ft));
        l += ft;
        Zero(psi);
        KIV_TRY(model->EvalHardConstraints(psi.data()));
        // Where the hard constraints are met this sum is 0 and the frame contributes its plain
        // objective.
        for (std::size_t k = 0; k < nc; ++k)
            l += lambda[t * nc + k] * psi[k];
    }
    return {};
}

t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalLagrangian(double& l) {
    return EvalFramesLagrangian(l, false);
}

// Weighted gradient Jᵀ(wφ) for the coordinates. Residuals, Jacobian and weights are asked of the
// model anew, so nothing left in the scratch members by an earlier evaluation matters.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameObjectiveGradient(Tensor1& out, int t) {
    out.Clear();
    Zero(phi);
    KIV_TRY(model->EvalSoftConstraints(phi.data()));
    J.Clear();
    KIV_TRY(model->EvalSoftConstraintJacobian(J));
    Zero(w);
    KIV_TRY(model->EvalSoftConstraintWeights(w.data()));
    AddGradient(out, J, phi.data(), w.data(), 0.0);
    if (IsExtraResidualFrame(t)) {
        Zero(e);
        KIV_TRY(model->EvalExtraResiduals(e.data()));
        extraJac.Clear();
        KIV_TRY(model->EvalExtraResidualJacobian(extraJac));
        double s = 0.0;
        KIV_TRY(model->EvalExtraResidualWeight(s));
        AddGradient(out, extraJac, e.data(), nullptr, s);
    }
    return {};
}

// The soft Jacobian comes through this class's own EvalSoftConstraintParameterJacobian and so
// follows the finite-difference switch; the one of the extra residuals is the model's in either
// mode.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameObjectiveParameterGradient(Tensor1& out,
                                                                                         int t) {
    out.Clear();
    Zero(phi);
    KIV_TRY(model->EvalSoftConstraints(phi.data()));
    D.Clear();
    KIV_TRY(EvalSoftConstraintParameterJacobian(D, t));
    Zero(w);
    KIV_TRY(model->EvalSoftConstraintWeights(w.data()));
    AddGradient(out, D, phi.data(), w.data(), 0.0);
    if (IsExtraResidualFrame(t)) {
        Zero(e);
        KIV_TRY(model->EvalExtraResiduals(e.data()));
        extraParJac.Clear();
        KIV_TRY(model->EvalExtraResidualParameterJacobian(extraParJac));
        double s = 0.0;
        KIV_TRY(model->EvalExtraResidualWeight(s));
        AddGradient(out, extraParJac, e.data(), nullptr, s);
    }
    return {};
}

// Full Hessian of the weighted squares, w (φ ∇²φ + ∇φ ∇φᵀ), not just the Gauss-Newton part. One
// equation with w = 1, φ = 3, slope 2 and curvature 1 gives 3 · 1 + 2 · 2 = 7.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameObjectiveHessian(Tensor2& out, int t) {
    out.Clear();
    Zero(phi);
    KIV_TRY(model->EvalSoftConstraints(phi.data()));
    J.Clear();
    KIV_TRY(model->EvalSoftConstraintJacobian(J));
    softHess.Clear();
    KIV_TRY(model->EvalSoftConstraintHessians(softHess));
    Zero(w);
    KIV_TRY(model->EvalSoftConstraintWeights(w.data()));
    AddSecondOrderTerm(out, softHess, phi.data(), w.data(), 0.0);
    AddGaussNewtonTerm(out, J, w.data(), 0.0);
    if (IsExtraResidualFrame(t)) {
        Zero(e);
        KIV_TRY(model->EvalExtraResiduals(e.data()));
        extraHess.Clear();
        KIV_TRY(model->EvalExtraResidualHessians(extraHess));
        extraJac.Clear();
        KIV_TRY(model->EvalExtraResidualJacobian(extraJac));
        double s = 0.0;
        KIV_TRY(model->EvalExtraResidualWeight(s));
        AddSecondOrderTerm(out, extraHess, e.data(), nullptr, s);
        AddGaussNewtonTerm(out, extraJac, nullptr, s);
    }
    return {};
}

// Finite differences replace first derivatives only: the second ones are asked of the model in
// either mode, and an error it reports ends the evaluation.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameObjectiveParameterHessian(Tensor2& out, int t) {
    out.Clear();
    Zero(phi);
    KIV_TRY(model->EvalSoftConstraints(phi.data()));
    D.Clear();
    KIV_TRY(EvalSoftConstraintParameterJacobian(D, t));
    softParHess.Clear();
    KIV_TRY(model->EvalSoftConstraintParameterHessians(softParHess));
    Zero(w);
    KIV_TRY(model->EvalSoftConstraintWeights(w.data()));
    AddSecondOrderTerm(out, softParHess, phi.data(), w.data(), 0.0);
    AddGaussNewtonTerm(out, D, w.data(), 0.0);
    if (IsExtraResidualFrame(t)) {
        Zero(e);
        KIV_TRY(model->EvalExtraResiduals(e.data()));
        extraParJac.Clear();
        KIV_TRY(model->EvalExtraResidualParameterJacobian(extraParJac));
        extraParHess.Clear();
        KIV_TRY(model->EvalExtraResidualParameterHessians(extraParHess));
        double s = 0.0;
        KIV_TRY(model->EvalExtraResidualWeight(s));
        AddSecondOrderTerm(out, extraParHess, e.data(), nullptr, s);
        AddGaussNewtonTerm(out, extraParJac, nullptr, s);
    }
    return {};
}

// The result has coordinates as rows and parameters as columns and is not mirrored. J and D must
// belong to the same frame and state, since their rows are paired equation by equation.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameObjectiveMixedHessian(Tensor2& out, int t) {
    out.Clear();
    Zero(phi);
    KIV_TRY(model->EvalSoftConstraints(phi.data()));
    J.Clear();
    KIV_TRY(model->EvalSoftConstraintJacobian(J));
    D.Clear();
    KIV_TRY(EvalSoftConstraintParameterJacobian(D, t));
    softMixedHess.Clear();
    KIV_TRY(model->EvalSoftConstraintMixedHessians(softMixedHess));
    Zero(w);
    KIV_TRY(model->EvalSoftConstraintWeights(w.data()));
    AddSecondOrderTerm(out, softMixedHess, phi.data(), w.data(), 0.0);
    AddMixedGaussNewtonTerm(out, J, D, w.data(), 0.0);
    if (IsExtraResidualFrame(t)) {
        Zero(e);
        KIV_TRY(model->EvalExtraResiduals(e.data()));
        extraJac.Clear();
        KIV_TRY(model->EvalExtraResidualJacobian(extraJac));
        extraParJac.Clear();
        KIV_TRY(model->EvalExtraResidualParameterJacobian(extraParJac));
        extraMixedHess.Clear();
        KIV_TRY(model->EvalExtraResidualMixedHessians(extraMixedHess));
        double s = 0.0;
        KIV_TRY(model->EvalExtraResidualWeight(s));
        AddSecondOrderTerm(out, extraMixedHess, e.data(), nullptr, s);
        AddMixedGaussNewtonTerm(out, extraJac, extraParJac, nullptr, s);
    }
    return {};
}

// Writes ∇f + Aᵀλ for the coordinates, then the nc hard constraints. EvalFrameKKTMatrix and
// EvalFrameKKTParameterBlock hold the derivatives of exactly these rows, so a change of sign or
// order here has to be made there too.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameKKTResidual(double* out, int t) {
    std::fill(out, out + nq + nc, 0.0);
    KIV_TRY(EvalFrameObjectiveGradient(gradQ, t));
    A.Clear();
    KIV_TRY(model->EvalHardConstraintJacobian(A));
    Zero(psi);
    KIV_TRY(model->EvalHardConstraints(psi.data()));
    // This assigns, so it has to come before the multiplier terms are added; afterwards it would
    // overwrite them.
    for (const auto& [idx, v] : gradQ)
        out[idx[0]] = v;
    const double* lam = lambda.data() + static_cast<std::size_t>(t) * nc;
    for (const auto& [idx, v] : A)
        out[idx[1]] += lam[idx[0]] * v;
    for (std::size_t k = 0; k < nc; ++k)
        out[nq + k] = psi[k];
    return {};
}

// Derivative of the frame residual by the frame's own unknowns: the Hessian of the Lagrangian
// bordered by Aᵀ and A, with an empty nc × nc corner. out must not be A, Hqq or hardHess, which
// are filled on the way.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameKKTMatrix(Tensor2& out, int t) {
    out.Clear();
    A.Clear();
    KIV_TRY(model->EvalHardConstraintJacobian(A));
    KIV_TRY(EvalFrameObjectiveHessian(Hqq, t));
    for (const auto& [idx, v] : Hqq)
        out.SetValue(idx, v);
    hardHess.Clear();
    KIV_TRY(model->EvalHardConstraintHessians(hardHess));
    const double* lam = lambda.data() + static_cast<std::size_t>(t) * nc;
    for (const auto& [idx, v] : hardHess)
        out.Add({idx[1], idx[2]}, lam[idx[0]] * v);
    const int iq = static_cast<int>(nq);
    // With nq = 6 the entry of constraint 1 and coordinate 4 goes to (4, 7) and (7, 4).
    for (const auto& [idx, v] : A) {
        out.SetValue({idx[1], iq + idx[0]}, v);
        out.SetValue({iq + idx[0], idx[1]}, v);
    }
    return {};
}

// Derivative of the frame residual by the parameters: mixed derivatives of the Lagrangian in the
// first nq rows, those of the hard constraints in the nc rows below. Its transpose couples the
// parameter equations to the frame.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameKKTParameterBlock(Tensor2& out, int t) {
    out.Clear();
    KIV_TRY(EvalFrameObjectiveMixedHessian(Hqp, t));
    for (const auto& [idx, v] : Hqp)
        out.SetValue(idx, v);
    hardMixedHess.Clear();
    KIV_TRY(model->EvalHardConstraintMixedHessians(hardMixedHess));
    const double* lam = lambda.data() + static_cast<std::size_t>(t) * nc;
    for (const auto& [idx, v] : hardMixedHess)
        out.Add({idx[1], idx[2]}, lam[idx[0]] * v);
    B.Clear();
    KIV_TRY(EvalHardConstraintParameterJacobian(B, t));
    const int iq = static_cast<int>(nq);
    for (const auto& [idx, v] : B)
        out.SetValue({iq + idx[0], idx[1]}, v);
    return {};
}

t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameKKTMatrixDense(double* out, int t) {
    const int n = CheckedSize(nq + nc);
    std::fill(out, out + static_cast<std::size_t>(n) * n, 0.0);
    KIV_TRY(EvalFrameKKTMatrix(local, t));
    for (const auto& [idx, v] : local)
        out[static_cast<std::size_t>(idx[0]) * n + idx[1]] = v;
    return {};
}

// Stored column by column, unlike the dense KKT matrix, which goes row by row: for n = 8 the entry
// (2, 3) lands at 2 + 3 · 8 = 26 here and at 2 · 8 + 3 = 19 there.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFrameKKTParameterBlockDense(double* out, int t) {
    const int n = CheckedSize(nq + nc);
    std::fill(out, out + static_cast<std::size_t>(n) * np, 0.0);
    KIV_TRY(EvalFrameKKTParameterBlock(local, t));
    for (const auto& [idx, v] : local)
        out[idx[0] + static_cast<std::size_t>(idx[1]) * n] = v;
    return {};
}

// With finite differences the entries come from the last UpdateParameterJacobians and are not
// refreshed here, so new coordinates or parameters need that call first. out is not cleared; the
// callers do that.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalSoftConstraintParameterJacobian(Tensor2& out,
                                                                                         int t) {
    if (!finiteDifferences)
        return model->EvalSoftConstraintParameterJacobian(out);
    for (const auto& [idx, v] : softParJac[t])
        out.SetValue(idx, v);
    return {};
}

t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalHardConstraintParameterJacobian(Tensor2& out,
                                                                                         int t) {
    if (!finiteDifferences)
        return model->EvalHardConstraintParameterJacobian(out);
    for (const auto& [idx, v] : hardParJac[t])
        out.SetValue(idx, v);
    return {};
}

// Forward differences (φ(p + h e_j) - φ(p)) / h for both kinds of constraints. One pass at p
// stores the base values, then each parameter is shifted in turn, so 3 parameters and 10 frames
// take 4 · 10 = 40 evaluations of each kind. The model moves through all frames meanwhile, so
// callers run this before their own frame loop.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::UpdateParameterJacobians() {
    model->SetParameters(p.data());
    for (int t = 0; t < nFrames; ++t) {
        PositionModel(t);
        KIV_TRY(model->EvalSoftConstraints(phi0.data() + static_cast<std::size_t>(t) * ns));
        KIV_TRY(model->EvalHardConstraints(psi0.data() + static_cast<std::size_t>(t) * nc));
        softParJac[t].Clear();
        hardParJac[t].Clear();
    }
    for (std::size_t j = 0; j < np; ++j) {
        KIV_TRY(model->BeginStep(j));
        // A fresh copy for each parameter, so that only parameter j is off its value. The step is
        // absolute and does not scale with that value.
        pWork = p;
        pWork[j] += fdStep;
        model->SetParameters(pWork.data());
        const int col = static_cast<int>(j);
        for (int t = 0; t < nFrames; ++t) {
            PositionModel(t);
            KIV_TRY(model->EvalSoftConstraints(phi.data()));
            KIV_TRY(model->EvalHardConstraints(psi.data()));
            const double* soft0 = phi0.data() + static_cast<std::size_t>(t) * ns;
            for (std::size_t l = 0; l < ns; ++l) {
                const double d = (phi[l] - soft0[l]) / fdStep;
                // Exact zeros stay out of the sparse matrix; written this way, a NaN passes the
                // test and is stored.
                if (!(d == 0.0))
                    softParJac[t].SetValue({static_cast<int>(l), col}, d);
            }
            const double* hard0 = psi0.data() + static_cast<std::size_t>(t) * nc;
            for (std::size_t l = 0; l < nc; ++l) {
                const double d = (psi[l] - hard0[l]) / fdStep;
                if (!(d == 0.0))
                    hardParJac[t].SetValue({static_cast<int>(l), col}, d);
            }
        }
        KIV_TRY(model->EndStep(j, 0, 0));
    }
    // Undoes the shift of the last parameter, since the callers go on evaluating at p without
    // setting it again.
    model->SetParameters(p.data());
    return {};
}

// Fills r with the frame blocks, then the parameter rows from P on; 10 frames of 8 values give P =
// 80. Rows for extra constraints are only zeroed here, and the class that has such constraints
// writes them.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalFramesKKTResidual(double* r) {
    std::fill(r, r + GetNumUnknowns(), 0.0);
    gradP.Clear();
    B.Clear();
    model->SetParameters(p.data());
    if (finiteDifferences)
        KIV_TRY(UpdateParameterJacobians());
    const std::size_t block = nq + nc, P = frameTimes.size() * block;
    for (int t = 0; t < nFrames; ++t) {
        KIV_TRY(model->BeginStep(static_cast<std::size_t>(t)));
        PositionModel(t);
        KIV_TRY(EvalFrameKKTResidual(frameBlock.data(), t));
        std::copy(frameBlock.begin(), frameBlock.end(), r + t * block);
        KIV_TRY(EvalFrameObjectiveParameterGradient(gradP, t));
        // All frames depend on the same parameters, so these rows collect a sum over the frames,
        // while each frame's own block is written once.
        for (const auto& [idx, v] : gradP)
            r[P + idx[0]] += v;
        if (nc > 0) {
            B.Clear();
            KIV_TRY(EvalHardConstraintParameterJacobian(B, t));
            const double* lam = lambda.data() + static_cast<std::size_t>(t) * nc;
            for (const auto& [idx, v] : B)
                r[P + idx[1]] += lam[idx[0]] * v;
        }
        KIV_TRY(model->EndStep(static_cast<std::size_t>(t), 0, 1));
    }
    return {};
}

t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProb::EvalKKTResidual(double* r) {
    return EvalFramesKKTResidual(r);
}

// --- CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints ---------------------------------

CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::
    CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints(CKinematicModel& modelIn, int nFramesIn,
                                                               double tStartIn, double tEndIn)
    : CKinScaleSumDiagWeightedLeastSquareOptProb(modelIn, nFramesIn, tStartIn, tEndIn),
      ne(modelIn.GetNumParameterConstraints()), mu(ne, 0.0), g(ne, 0.0) {
    const int ie = CheckedSize(ne), ip = CheckedSize(np);
    G.GetDims() = {ie, ip};
    gHess.GetDims() = {ie, ip, ip};
    // The condensed system holds the parameters and one multiplier per extra constraint. S and the
    // permutations, which the base class sized for np, are enlarged to match.
    const std::size_t n = nq + nc, nr = np + ne;
    frameKKT.resize(frameTimes.size());
    tripletRows.reserve(n * n);
    tripletCols.reserve(n * n);
    tripletValues.reserve(n * n);
    W.assign(frameTimes.size() * n * np, 0.0);
    S.assign(nr * nr, 0.0);
    b.assign(nr, 0.0);
    rowPerm.assign(nr, 0);
    colPerm.assign(nr, 0);
}

CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::
    ~CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints() = default;

void CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::SetExtraMultipliers(const double* in) {
    std::copy(in, in + mu.size(), mu.begin());
}

void CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::GetExtraMultipliers(double* out) const {
    std::copy(mu.begin(), mu.end(), out);
}

// Adds Gᵀμ to the parameter rows and puts the constraints g into the last ne rows. The frame part
// has to run first, since it zeroes r and passes the parameters to the model.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::EvalKKTResidual(double* r) {
    G.Clear();
    KIV_TRY(EvalFramesKKTResidual(r));
    // The model still stands at the last frame.
    const std::size_t P = frameTimes.size() * (nq + nc);
    G.Clear();
    KIV_TRY(model->EvalParameterConstraintJacobian(G));
    Zero(g);
    KIV_TRY(model->EvalParameterConstraints(g.data()));
    for (const auto& [idx, v] : G)
        r[P + idx[1]] += mu[idx[0]] * v;
    for (std::size_t l = 0; l < ne; ++l)
        r[P + np + l] = g[l];
    return {};
}

// Adds μ·g to the frame sum. It asks for the read-back, so the stored coordinates may differ after
// this call.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::EvalLagrangian(double& l) {
    KIV_TRY(EvalFramesLagrangian(l, true));
    Zero(g);
    KIV_TRY(model->EvalParameterConstraints(g.data()));
    for (std::size_t k = 0; k < ne; ++k)
        l += mu[k] * g[k];
    return {};
}

// Holds the factors of one frame matrix so that several right-hand sides can be solved with them.
// Factorize comes first; Solve then uses the object that exists and takes the same matrix again.
// Each matrix needs a new instance: after a second Factorize with another choice, Solve could
// still pick the earlier object.
class CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::FrameSolver {
public:
    // Creates the factor object of the choice (0 UMFPACK, 1 PARDISO, 2 the direct sparse
    // solver) for a and factorises a.
    t_ErrVal Factorize(int choice, const RUzod::LinAlg::MatrixCCS<double>& a) {
        switch (choice) {
        case 0:
            umfpack = std::make_unique<RUzod::UMFPACK::FactorObject>(a);
            return umfpack->Factorize(a);
        case 1:
            pardiso = std::make_unique<RUzod::APARDISO::FactorObject>(a, true, 1.0e-12, false, 10);
            return pardiso->Factorize();
        // Stands for 2 alone, as ComputeNewtonStep turns down values outside 0 to 2 beforehand.
        default:
            dss = std::make_unique<RUzod::ADSS::FactorObject>(a);
            return dss->Factorize(a);
        }
    }
    t_ErrVal Solve(const RUzod::LinAlg::MatrixCCS<double>& a, RUzod::LinAlg::MatrixFC<double>& x,
                   const RUzod::LinAlg::MatrixFC<double>& rhs) {
        if (umfpack)
            return umfpack->Solve(a, x, rhs);
        if (pardiso)
            return pardiso->Solve(a, x, rhs);
        return dss->Solve(a, x, rhs);
    }

private:
    std::unique_ptr<RUzod::UMFPACK::FactorObject> umfpack;
    std::unique_ptr<RUzod::APARDISO::FactorObject> pardiso;
    std::unique_ptr<RUzod::ADSS::FactorObject> dss;
};

// Solves the Newton system of all unknowns by condensation. From K x + C Δp = -F a frame's step is
// x = -K⁻¹F - K⁻¹C Δp; put into the parameter equations, this leaves a dense system in Δp and Δμ
// whose parameter block is the parameter Hessian minus Σ CᵀK⁻¹C. delta receives increments in the
// order of EvalKKTResidual; after an error it may be partly filled and is no usable step.
t_ErrVal CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints::ComputeNewtonStep(double* delta) {
    const int n = CheckedSize(nq + nc);
    const std::size_t nr = np + ne, block = nq + nc, P = frameTimes.size() * block;
    std::fill(delta, delta + GetNumUnknowns(), 0.0);
    Zero(S);
    Zero(b);
    Zero(W);
    // Checked before the model is touched, so an unknown choice leaves delta at zero and the model
    // as it was.
    if (linearSolver < 0 || linearSolver > 2) {
        PrintMessage("unknown solver selected\n");
        return ERR_UNKNOWN_SCALE_LINEAR_SOLVER;
    }

    model->SetParameters(p.data());
    if (finiteDifferences)
        KIV_TRY(UpdateParameterJacobians());

    RUzod::LinAlg::MatrixFC<double> rhs(n, 1), sol(n, 1);
    for (int t = 0; t < nFrames; ++t) {
        const auto step = static_cast<std::size_t>(t);
        KIV_TRY(model->BeginStep(step));
        PositionModel(t);
        KIV_TRY(EvalFrameKKTResidual(frameBlock.data(), t));
        Tensor2& K = frameKKT[step];
        K.Clear();
        KIV_TRY(EvalFrameKKTMatrix(K, t));
        tripletRows.clear();
        tripletCols.clear();
        tripletValues.clear();
        for (const auto& [idx, v] : K) {
            tripletRows.push_back(idx[0]);
            tripletCols.push_back(idx[1]);
            tripletValues.push_back(v);
        }
        const RUzod::LinAlg::MatrixCCS<double> matrix(tripletRows.data(), tripletCols.data(),
                                                      tripletValues.data(), n, n,
                                                      static_cast<std::int64_t>(tripletValues.size()));
        FrameSolver solver;
        // A failure here is reported as an indeterminate model whichever solver was chosen; the
        // solver's own reason appears in the message alone.
        if (const t_ErrVal err = solver.Factorize(linearSolver, matrix); err.IsError()) {
            PrintMessage("The KKT matrix of frame %i could not be factorised: %s\n", t, err.what());
            return ERR_KIN_INDETERMINATE;
        }
        std::copy(frameBlock.begin(), frameBlock.end(), rhs.Data());
        KIV_TRY(solver.Solve(matrix, sol, rhs));
        const double* x = sol.Data();
        // x is kept twice: negated as the part of the step that does not depend on Δp, and in
        // frameBlock for b. It points into sol, which the solves per parameter below overwrite.
        for (std::size_t i = 0; i < block; ++i) {
            delta[step * block + i] = -x[i];
            frameBlock[i] = x[i];
        }

        C.Clear();
        KIV_TRY(EvalFrameKKTParameterBlock(C, t));
        double* Wt = W.data() + step * block * np;
        for (const auto& [idx, v] : C) {
            Wt[static_cast<std::size_t>(idx[1]) * block + idx[0]] = v;
            b[idx[1]] += frameBlock[idx[0]] * v;
        }
        // One solve per parameter turns column k of W from C into K⁻¹C, which the back
        // substitution needs later. The product CᵀK⁻¹C reads the sparse C, because W no longer
        // holds all of it.
        for (std::size_t k = 0; k < np; ++k) {
            double* column = Wt + k * block;
            std::copy(column, column + block, rhs.Data());
            KIV_TRY(solver.Solve(matrix, sol, rhs));
            std::copy(sol.Data(), sol.Data() + block, column);
            for (const auto& [idx, v] : C)
                S[idx[1] * nr + k] -= column[idx[0]] * v;
        }

        // The frame's direct parameter terms follow: second derivatives of its Lagrangian go into
        // S, and its parameter gradient, negated, into b.
        KIV_TRY(EvalFrameObjectiveParameterHessian(Hpp, t));
        hardParHess.Clear();
        KIV_TRY(model->EvalHardConstraintParameterHessians(hardParHess));
        KIV_TRY(EvalFrameObjectiveParameterGradient(gradP, t));
        B.Clear();
        KIV_TRY(EvalHardConstraintParameterJacobian(B, t));
        const double* lam = lambda.data() + step * nc;
        for (const auto& [idx, v] : gradP)
            b[idx[0]] -= v;
        for (const auto& [idx, v] : B)
            b[idx[1]] -= lam[idx[0]] * v;
        for (const auto& [idx, v] : Hpp)
            S[idx[0] * nr + idx[1]] += v;
        for (const auto& [idx, v] : hardParHess)
            S[idx[1] * nr + idx[2]] += lam[idx[0]] * v;
        KIV_TRY(model->EndStep(step, 1, 1));
    }

    // The model stands at the last frame.
    Zero(g);
    KIV_TRY(model->EvalParameterConstraints(g.data()));
    G.Clear();
    KIV_TRY(model->EvalParameterConstraintJacobian(G));
    gHess.Clear();
    KIV_TRY(model->EvalParameterConstraintHessians(gHess));
    for (std::size_t l = 0; l < ne; ++l)
        b[np + l] = -g[l];
    // Borders the system by G and Gᵀ. With np = 3 and ne = 1 the entry of constraint 0 and
    // parameter 2 goes to (3, 2) and (2, 3), positions 14 and 11 of S. The step solves for the
    // change of μ, so the present μ enters b.
    for (const auto& [idx, v] : G) {
        const std::size_t row = np + idx[0];
        b[idx[1]] -= mu[idx[0]] * v;
        S[row * nr + idx[1]] = v;
        S[idx[1] * nr + row] = v;
    }
    for (const auto& [idx, v] : gHess)
        S[idx[1] * nr + idx[2]] += mu[idx[0]] * v;

    const std::uint64_t rank =
        RUzod::LinAlg::LUFactorFullPivot(S.data(), nr, nr, rowPerm.data(), colPerm.data(), 1.05, 1.0e-16);
    if (rank == nr) {
        // A full rank ends a series of deficient ones, so the count covers consecutive deficient
        // steps across calls.
        if (rankDeficientAttempts > 0) {
            PrintMessage(" - attempt successful, analysis continues.\n");
            rankDeficientAttempts = 0;
        }
    } else if (rankDeficientAttempts >= rankDeficientLimit) {
        // With a limit of 3, three deficient steps in a row still go on to the solve with the
        // reduced rank, and the fourth ends here.
        return ERR_KIN_INDETERMINATE;
    } else {
        ++rankDeficientAttempts;
        PrintMessage(
            "WARNING: Kinematic parameter analysis failed : there are %i design variables but only %i "
            "independent associated optimality conditions",
            static_cast<int>(nr), static_cast<int>(rank));
        PrintMessage("\n - attempts to continue (attempt no. %i)\n", rankDeficientAttempts);
    }
    // Solves with the rank found, so dependent rows are tolerated as long as b agrees with them;
    // the others are counted as unsolvable. On success b holds Δp followed by Δμ.
    const std::uint64_t unsolvable = RUzod::LinAlg::LUSolveFullPivot(
        S.data(), nr, nr, b.data(), 1, rowPerm.data(), colPerm.data(), rank, 1.0e-16);
    if (unsolvable > 0) {
        PrintMessage("Position analysis failed :  %i unsolvable constraint(s) found\n",
                     static_cast<int>(unsolvable));
        if (rank < nq) {
            PrintMessage("WARNING  :  System is kinematically indeterminate");
            return ERR_KIN_INDETERMINATE;
        }
        return ERR_KIN_OVERCONSTRAINED;
    }
    for (std::size_t j = 0; j < nr; ++j)
        delta[P + j] = b[j];
    // Back substitution: delta already holds -K⁻¹F, and K⁻¹C Δp is taken off. A stored -0.5 with W
    // = 2 and Δp = 0.1 becomes -0.7. Δμ plays no part, as the frame equations contain no μ.
    for (std::size_t t = 0; t < frameTimes.size(); ++t) {
        const double* Wt = W.data() + t * block * np;
        for (std::size_t i = 0; i < block; ++i)
            for (std::size_t j = 0; j < np; ++j)
                delta[t * block + i] -= Wt[j * block + i] * b[j];
    }
    return {};
}

} // namespace AMech
