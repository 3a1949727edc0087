/*
 * Evaluates a least-squares problem under hard equations: the objective, the Lagrangian, the
 * optimality conditions with their Jacobian K, and the right-hand sides of the linear systems for
 * velocities and accelerations. The setters pass the state on to the model; the Ensure methods
 * fill member arrays and sparse tensors from it and flag them as cached; the Eval methods combine
 * those into results. SetTime and SetPositions clear the flags. The names ending in Dot and DDot
 * hold partial time derivatives at fixed positions, and the terms from the motion of the positions
 * are added separately.
 */
#include "RUzod/kinsolve/CKinOptProbConstrainedLeastSquare.h"

#include "RUzod/kinsolve/CKinematicModel.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <limits>

namespace AMech {

namespace {

// The tensor dimensions are int; numeric_cast throws on a count that does not fit instead of
// wrapping it.
int ToInt(std::uint64_t count) {
    return boost::numeric_cast<int>(count);
}

// The weight of soft equation i, or 1 without weights.
double W(const double* w, std::size_t i) {
    return w ? w[i] : 1.0;
}

} // namespace

// The counts are read from the model once and the arrays sized by them, so the model must keep its
// numbers of coordinates and equations while this object lives. qDot takes the larger of nq and nv
// because SetVelocities writes nv values while the sums index it by coordinate.
CKinOptProbConstrainedLeastSquare::CKinOptProbConstrainedLeastSquare(CKinematicModel& modelIn)
    : CKinOptProblem(modelIn), nq(model.GetNumCoordinates()), nv(model.GetNumVelocityCoordinates()),
      nr(model.GetNumSoftConstraints()), nrv(model.GetNumVelocitySoftConstraints()),
      nc(model.GetNumHardConstraints()), ncv(model.GetNumVelocityHardConstraints()), nqInt(ToInt(nq)), r(nr),
      c(nc), rDot(nr), rDDot(nr), cDot(nc), cDDot(nc), lambda(nc), lambdaDot(nc), lambdaDDot(nc),
      qDot(std::max(nq, nv)) {
    // In the tensors of the equations the first index is the equation and the others are
    // coordinates; the evaluators rely on this when they use idx[0] to look up a residual, weight
    // or multiplier.
    const int q = nqInt, s = ToInt(nr), h = ToInt(nc);
    softJac.GetDims() = {s, q};
    hardJac.GetDims() = {h, q};
    softHess.GetDims() = {s, q, q};
    hardHess.GetDims() = {h, q, q};
    objHess.GetDims() = {q, q};
    curvature.GetDims() = {q, q};
    objGrad.GetDims() = {q};
    softJacDot.GetDims() = {s, q};
    softJacDDot.GetDims() = {s, q};
    hardJacDot.GetDims() = {h, q};
    hardJacDDot.GetDims() = {h, q};
    softHessDot.GetDims() = {s, q, q};
    hardHessDot.GetDims() = {h, q, q};
    softThird.GetDims() = {s, q, q, q};
    hardThird.GetDims() = {h, q, q, q};
    objGradDot.GetDims() = {q};
    objGradDDot.GetDims() = {q};
    objHessDot.GetDims() = {q, q};
    objHessVel.GetDims() = {q, q};
}

CKinOptProbConstrainedLeastSquare::~CKinOptProbConstrainedLeastSquare() = default;

void CKinOptProbConstrainedLeastSquare::ResetCache() {
    cached.fill(false);
}

void CKinOptProbConstrainedLeastSquare::SetTime(double t) {
    // ResetCache is virtual, so a derived class drops its own cached data here too, such as
    // weights that change with time.
    ResetCache();
    time = t;
    model.SetTime(t);
}

void CKinOptProbConstrainedLeastSquare::SetPositions(const double* q) {
    ResetCache();
    model.SetPositions(q);
}

void CKinOptProbConstrainedLeastSquare::SetVelocities(const double* v) {
    // A copy is kept here because the Hessian's velocity derivative and the acceleration
    // right-hand side multiply by the velocities directly.
    std::copy_n(v, nv, qDot.begin());
    model.SetVelocities(v);
}

void CKinOptProbConstrainedLeastSquare::SetAccelerations(const double* a) {
    model.SetAccelerations(a);
}
void CKinOptProbConstrainedLeastSquare::SetLambda(const double* l) {
    std::copy_n(l, nc, lambda.begin());
}
void CKinOptProbConstrainedLeastSquare::SetLambdaDot(const double* l) {
    std::copy_n(l, ncv, lambdaDot.begin());
}
void CKinOptProbConstrainedLeastSquare::SetLambdaDDot(const double* l) {
    std::copy_n(l, ncv, lambdaDDot.begin());
}
void CKinOptProbConstrainedLeastSquare::GetPositions(double* q) {
    model.GetPositions(q);
}
void CKinOptProbConstrainedLeastSquare::GetVelocities(double* v) {
    model.GetVelocities(v);
}
void CKinOptProbConstrainedLeastSquare::GetAccelerations(double* a) {
    model.GetAccelerations(a);
}
void CKinOptProbConstrainedLeastSquare::GetLambda(double* l) const {
    std::copy_n(lambda.begin(), nc, l);
}
void CKinOptProbConstrainedLeastSquare::GetLambdaDot(double* l) const {
    std::copy_n(lambdaDot.begin(), ncv, l);
}
void CKinOptProbConstrainedLeastSquare::GetLambdaDDot(double* l) const {
    std::copy_n(lambdaDDot.begin(), ncv, l);
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureWeights(int, Weights& out) {
    // Null pointers mean unit weights: W then returns 1, and the time derivatives skip the terms
    // with wDot and wDDot.
    out = Weights{};
    return {};
}

template <class Produce>
t_ErrVal CKinOptProbConstrainedLeastSquare::Ensure(Quantity quantity, Produce&& produce) {
    // The flag is set only after success, so a failed quantity is produced again at the next
    // request. A producer may call other Ensure methods, as the Hessian does for the residuals and
    // Jacobian; these dependencies must stay free of cycles.
    if (cached[quantity])
        return {};
    t_ErrVal err = produce();
    if (err.IsError())
        return err;
    cached[quantity] = true;
    return {};
}

// --- quantities read from the model --------------------------------------------------------

namespace {

template <class Eval> t_ErrVal FillArray(std::vector<double>& target, Eval&& eval) {
    // Clears the values of the previous state, so an entry the model does not write reads as zero.
    std::fill(target.begin(), target.end(), 0.0);
    return eval(target.data());
}

} // namespace

t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureR() {
    return Ensure(qR, [&] { return FillArray(r, [&](double* p) { return model.EvalSoftConstraints(p); }); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureC() {
    return Ensure(qC, [&] { return FillArray(c, [&](double* p) { return model.EvalHardConstraints(p); }); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureRDot() {
    return Ensure(qRDot, [&] {
        return FillArray(rDot, [&](double* p) { return model.EvalSoftConstraintTimeDerivative(p); });
    });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureRDDot() {
    return Ensure(qRDDot, [&] {
        return FillArray(rDDot, [&](double* p) { return model.EvalSoftConstraintSecondTimeDerivative(p); });
    });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureCDot() {
    return Ensure(qCDot, [&] {
        return FillArray(cDot, [&](double* p) { return model.EvalHardConstraintTimeDerivative(p); });
    });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureCDDot() {
    return Ensure(qCDDot, [&] {
        return FillArray(cDDot, [&](double* p) { return model.EvalHardConstraintSecondTimeDerivative(p); });
    });
}

// Defines one cached reader per tensor. Clear is needed because the tensor still holds the entries
// of the previous state, whose positions the new ones need not cover.
#define KIV_ENSURE_TENSOR(Name, flag, tensor, call)                                                          \
    t_ErrVal CKinOptProbConstrainedLeastSquare::Name() {                                                     \
        return Ensure(flag, [&] {                                                                            \
            tensor.Clear();                                                                                  \
            return model.call(tensor);                                                                       \
        });                                                                                                  \
    }

KIV_ENSURE_TENSOR(EnsureJ, qJ, softJac, EvalSoftConstraintJacobian)
KIV_ENSURE_TENSOR(EnsureA, qA, hardJac, EvalHardConstraintJacobian)
KIV_ENSURE_TENSOR(EnsureRHess, qRHess, softHess, EvalSoftConstraintHessians)
KIV_ENSURE_TENSOR(EnsureB, qB, hardHess, EvalHardConstraintHessians)
KIV_ENSURE_TENSOR(EnsureJDot, qJDot, softJacDot, EvalSoftConstraintJacobianTimeDerivative)
KIV_ENSURE_TENSOR(EnsureJDDot, qJDDot, softJacDDot, EvalSoftConstraintJacobianSecondTimeDerivative)
KIV_ENSURE_TENSOR(EnsureADot, qADot, hardJacDot, EvalHardConstraintJacobianTimeDerivative)
KIV_ENSURE_TENSOR(EnsureADDot, qADDot, hardJacDDot, EvalHardConstraintJacobianSecondTimeDerivative)
KIV_ENSURE_TENSOR(EnsureRHessDot, qRHessDot, softHessDot, EvalSoftConstraintHessiansTimeDerivative)
KIV_ENSURE_TENSOR(EnsureBDot, qBDot, hardHessDot, EvalHardConstraintHessiansTimeDerivative)
KIV_ENSURE_TENSOR(EnsureRThird, qRThird, softThird, EvalSoftConstraintThirdDerivatives)
KIV_ENSURE_TENSOR(EnsureCThird, qCThird, hardThird, EvalHardConstraintThirdDerivatives)

#undef KIV_ENSURE_TENSOR

// --- quantities assembled here -------------------------------------------------------------

t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureH() {
    return Ensure(qH, [&] { return EvalObjectiveHessian(objHess); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureS() {
    return Ensure(qS, [&] { return EvalConstraintCurvature(curvature); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureG() {
    return Ensure(qG, [&] { return EvalObjectiveGradient(objGrad); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureF() {
    return Ensure(qF, [&] { return EvalObjective(f); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureGDot() {
    return Ensure(qGDot, [&] { return EvalObjectiveGradientTimeDerivative(objGradDot); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureGDDot() {
    return Ensure(qGDDot, [&] { return EvalObjectiveGradientSecondTimeDerivative(objGradDDot); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureHDot() {
    return Ensure(qHDot, [&] { return EvalObjectiveHessianTimeDerivative(objHessDot); });
}
t_ErrVal CKinOptProbConstrainedLeastSquare::EnsureHv() {
    return Ensure(qHv, [&] { return EvalObjectiveHessianVelocityDerivative(objHessVel); });
}

// Returns from the enclosing method on an error. The evaluators that use it clear their output
// first and make these calls before adding any term, so a failure leaves the output zero or empty;
// keep that order when adding a dependency.
#define KIV_TRY(expr)                                                                                        \
    do {                                                                                                     \
        t_ErrVal kivErr_ = (expr);                                                                           \
        if (kivErr_.IsError())                                                                               \
            return kivErr_;                                                                                  \
    } while (false)

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjective(double& out) {
    out = 0.0;
    KIV_TRY(EnsureR());
    Weights wt;
    KIV_TRY(EnsureWeights(0, wt));
    double sum = 0.0;
    // With r = {3, 4} and w = {1, 0.5} the sum is 9 + 8 = 17 and the objective 8.5.
    for (std::size_t i = 0; i < nr; ++i)
        sum += W(wt.w, i) * r[i] * r[i];
    out = 0.5 * sum;
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjectiveGradient(Tensor1& g) {
    g.Clear();
    KIV_TRY(EnsureR());
    KIV_TRY(EnsureJ());
    Weights wt;
    KIV_TRY(EnsureWeights(0, wt));
    // g = Jᵀ·W·r, gathered entry by entry: a residual 2 with weight 3 and a Jacobian entry 4 adds
    // 24 to that coordinate.
    for (const auto& [idx, v] : softJac) {
        g.Add({idx[1]}, W(wt.w, idx[0]) * r[idx[0]] * v);
    }
    return {};
}

namespace {

// Calls visit(i, j, a, k, b) for every pair of entries (i, j, a), (i, k, b) of one row of the
// order-2 tensor, the second at or after the first in key order.
template <class Visit> void ForEachRowPair(const CKinOptProblem::Tensor2& t, Visit&& visit) {
    // The entries are sorted by row first, so a row is one contiguous run and the inner loop can
    // stop at the first entry of another row.
    for (auto first = t.begin(); first != t.end(); ++first)
        for (auto second = first; second != t.end() && second->first[0] == first->first[0]; ++second)
            visit(first->first[0], first->first[1], first->second, second->first[1], second->second);
}

// Calls visit(j, v) for every entry (i, j, v) of row i of the order-2 tensor.
template <class Visit> void ForEachInRow(const CKinOptProblem::Tensor2& t, int i, Visit&& visit) {
    // The smallest possible column makes lower_bound land on the row's first stored entry; a row
    // without entries visits nothing.
    const auto& entries = t.GetEntries();
    for (auto it = entries.lower_bound({i, std::numeric_limits<int>::min()});
         it != entries.end() && it->first[0] == i; ++it)
        visit(it->first[1], it->second);
}

} // namespace

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjectiveHessian(Tensor2& h) {
    h.Clear();
    KIV_TRY(EnsureR());
    KIV_TRY(EnsureJ());
    KIV_TRY(EnsureRHess());
    Weights wt;
    KIV_TRY(EnsureWeights(0, wt));
    // First part of H = Σ w_i·(r_i·∇²r_i + ∇r_i·∇r_iᵀ). Each entry goes to one cell only, so H is
    // symmetric only if the model stores both halves of its Hessians. Zero products are left out
    // to keep the tensor sparse.
    for (const auto& [idx, v] : softHess) {
        const double x = r[idx[0]] * v * W(wt.w, idx[0]);
        if (x != 0.0)
            h.Add({idx[1], idx[2]}, x);
    }
    // Each unordered pair comes once, so an off-diagonal product is added on both sides and a
    // diagonal one once: a row {2, 3} with unit weight adds 4 and 9 on the diagonal and 6 to both
    // (0, 1) and (1, 0).
    ForEachRowPair(softJac, [&](int i, int j, double a, int k, double b) {
        const double x = a * b * W(wt.w, i);
        h.Add({j, k}, x);
        if (j != k)
            h.Add({k, j}, x);
    });
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalLagrangian(double& out) {
    out = 0.0;
    KIV_TRY(EnsureF());
    KIV_TRY(EnsureC());
    double sum = 0.0;
    // The multipliers enter with a plus sign, and the gradient, the curvature and the right-hand
    // sides follow the same convention.
    for (std::size_t i = 0; i < nc; ++i)
        sum += lambda[i] * c[i];
    out = sum + f;
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalLagrangianGradient(double* out) {
    std::fill_n(out, nq, 0.0);
    KIV_TRY(EnsureG());
    KIV_TRY(EnsureA());
    // Assigning suffices here, as an index occurs once in the gradient; the constraint terms must
    // come afterwards because they add to it.
    for (const auto& [idx, v] : objGrad) {
        out[idx[0]] = v;
    }
    for (const auto& [idx, v] : hardJac) {
        out[idx[1]] += lambda[idx[0]] * v;
    }
    return {};
}

// The system whose root is the constrained optimum: the first nq values are the Lagrangian's
// gradient, the next nc the residuals of the hard equations. EvalOptimalityJacobian uses the same
// row order.
t_ErrVal CKinOptProbConstrainedLeastSquare::EvalOptimalityConditions(double* out) {
    std::fill_n(out, nq + nc, 0.0);
    KIV_TRY(EnsureG());
    KIV_TRY(EnsureA());
    KIV_TRY(EnsureC());
    for (const auto& [idx, v] : objGrad) {
        out[idx[0]] = v;
    }
    for (const auto& [idx, v] : hardJac) {
        out[idx[1]] += lambda[idx[0]] * v;
    }
    for (std::size_t i = 0; i < nc; ++i)
        out[nq + i] = c[i];
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalConstraintCurvature(Tensor2& s) {
    s.Clear();
    KIV_TRY(EnsureB());
    // S = Σ λ_i·∇²c_i, the part of the Lagrangian's Hessian that comes from the hard equations;
    // linear equations add nothing.
    for (const auto& [idx, v] : hardHess) {
        s.Add({idx[1], idx[2]}, lambda[idx[0]] * v);
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalOptimalityJacobian(Tensor2& k) {
    k.Clear();
    KIV_TRY(EnsureA());
    KIV_TRY(EnsureH());
    KIV_TRY(EnsureS());
    // K = [H + S, Aᵀ; A, 0]. H is set into the empty tensor and S then added, since the two share
    // cells. The caller gives k its dimensions, as the dense form does.
    for (const auto& [idx, v] : objHess) {
        k.SetValue({idx[0], idx[1]}, v);
    }
    for (const auto& [idx, v] : curvature) {
        k.Add({idx[0], idx[1]}, v);
    }
    for (const auto& [idx, v] : hardJac) {
        // Constraint rows follow the nq coordinates: with nq = 3, equation 1 and coordinate 2 fill
        // (2, 4) and (4, 2). The block belonging to the multipliers alone gets no entries.
        const int row = nqInt + idx[0];
        k.SetValue({idx[1], row}, v);
        k.SetValue({row, idx[1]}, v);
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalOptimalityJacobianDense(double* out) {
    const int n = ToInt(nq + nc);
    // The size is computed in std::size_t: n = 50000 needs 2.5·10⁹ values, more than a 32-bit int
    // holds.
    std::fill_n(out, static_cast<std::size_t>(n) * n, 0.0);
    Tensor2 k;
    k.GetDims() = {n, n};
    KIV_TRY(EvalOptimalityJacobian(k));
    for (const auto& [idx, v] : k) {
        out[static_cast<std::size_t>(n) * idx[0] + idx[1]] = v;
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalVelocityJacobian(Tensor2&) {
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalVelocityJacobianDense(double* out) {
    // Differentiating the optimality conditions once in time gives K·(qDot, λDot) = right-hand
    // side with the same K, so the position Jacobian serves for the velocities as well.
    return EvalOptimalityJacobianDense(out);
}

// --- time derivatives ----------------------------------------------------------------------

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjectiveGradientTimeDerivative(Tensor1& gDot) {
    gDot.Clear();
    KIV_TRY(EnsureR());
    KIV_TRY(EnsureJ());
    KIV_TRY(EnsureRDot());
    KIV_TRY(EnsureJDot());
    Weights wt;
    KIV_TRY(EnsureWeights(1, wt));
    // The product rule on Jᵀ·W·r: first J̇ᵀ·W·r, then Jᵀ·(W·ṙ + Ẇ·r) in the next loop.
    for (const auto& [idx, v] : softJacDot) {
        const double x = r[idx[0]] * v * W(wt.w, idx[0]);
        if (x != 0.0)
            gDot.Add({idx[1]}, x);
    }
    for (const auto& [idx, v] : softJac) {
        const std::size_t i = idx[0];
        // The branch keeps wDot from being read when there are no weights. With r = 2, ṙ = 3, w =
        // 0.5 and ẇ = 1 the factor is 1.5 + 2 = 3.5.
        const double factor = wt.w ? rDot[i] * wt.w[i] + r[i] * wt.wDot[i] : rDot[i];
        const double x = factor * v;
        if (x != 0.0)
            gDot.Add({idx[1]}, x);
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjectiveGradientSecondTimeDerivative(Tensor1& gDDot) {
    gDDot.Clear();
    KIV_TRY(EnsureR());
    KIV_TRY(EnsureJ());
    KIV_TRY(EnsureRDot());
    KIV_TRY(EnsureJDot());
    KIV_TRY(EnsureJDDot());
    KIV_TRY(EnsureRDDot());
    Weights wt;
    KIV_TRY(EnsureWeights(2, wt));
    // Second derivative of Jᵀ·W·r, one loop per derivative of J: J̈ᵀ·W·r, then 2·J̇ᵀ·(Ẇ·r + W·ṙ),
    // then Jᵀ·(2·Ẇ·ṙ + Ẅ·r + W·r̈). The factors 2 are the mixed terms of the product rule.
    for (const auto& [idx, v] : softJacDDot) {
        const double x = r[idx[0]] * v * W(wt.w, idx[0]);
        if (x != 0.0)
            gDDot.Add({idx[1]}, x);
    }
    for (const auto& [idx, v] : softJacDot) {
        const std::size_t i = idx[0];
        const double factor = wt.w ? 2.0 * (r[i] * wt.wDot[i] + rDot[i] * wt.w[i]) : 2.0 * rDot[i];
        const double x = factor * v;
        if (x != 0.0)
            gDDot.Add({idx[1]}, x);
    }
    for (const auto& [idx, v] : softJac) {
        const std::size_t i = idx[0];
        const double factor =
            wt.w ? 2.0 * wt.wDot[i] * rDot[i] + r[i] * wt.wDDot[i] + wt.w[i] * rDDot[i] : rDDot[i];
        const double x = factor * v;
        if (x != 0.0)
            gDDot.Add({idx[1]}, x);
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjectiveHessianTimeDerivative(Tensor2& hDot) {
    hDot.Clear();
    KIV_TRY(EnsureR());
    KIV_TRY(EnsureJ());
    KIV_TRY(EnsureRHess());
    KIV_TRY(EnsureRDot());
    KIV_TRY(EnsureJDot());
    KIV_TRY(EnsureRHessDot());
    Weights wt;
    KIV_TRY(EnsureWeights(1, wt));
    // Differentiates both parts of H: the two loops over second derivatives cover w·r·∇²r, the
    // loops over Jacobian rows cover w·∇r·∇rᵀ.
    for (const auto& [idx, v] : softHessDot) {
        const double x = r[idx[0]] * v * W(wt.w, idx[0]);
        if (x != 0.0)
            hDot.Add({idx[1], idx[2]}, x);
    }
    for (const auto& [idx, v] : softHess) {
        const std::size_t i = idx[0];
        const double factor = wt.w ? rDot[i] * wt.w[i] + r[i] * wt.wDot[i] : rDot[i];
        const double x = factor * v;
        if (x != 0.0)
            hDot.Add({idx[1], idx[2]}, x);
    }
    // An entry of J̇ meets the whole row of J, and both orders are added even for j = k: with J =
    // 3, J̇ = 2 and unit weight this gives 6 + 6 = 12, the derivative of J².
    for (const auto& [idxDot, entry] : softJacDot) {
        const int i = idxDot[0], j = idxDot[1];
        const double a = entry; // clang 14 cannot capture a structured binding
        ForEachInRow(softJac, i, [&](int k, double b) {
            hDot.Add({j, k}, a * b * W(wt.w, i));
            hDot.Add({k, j}, b * a * W(wt.w, i));
        });
    }
    if (wt.w) {
        // Ordered pairs of one row, an entry paired with itself included.
        for (const auto& [idx, entry] : softJac) {
            const int i = idx[0], j = idx[1];
            const double a = entry;
            ForEachInRow(softJac, i, [&](int k, double b) { hDot.Add({j, k}, a * b * wt.wDot[i]); });
        }
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalObjectiveHessianVelocityDerivative(Tensor2& hv) {
    hv.Clear();
    KIV_TRY(EnsureR());
    KIV_TRY(EnsureJ());
    KIV_TRY(EnsureRHess());
    KIV_TRY(EnsureRThird());
    Weights wt;
    KIV_TRY(EnsureWeights(0, wt));
    // Builds ∂(H·qDot)/∂q with qDot held fixed: row j, column m holds Σ_k ∂H_jk/∂q_m·qDot_k. This
    // loop adds the part with third derivatives.
    for (const auto& [idx, v] : softThird) {
        const double x = r[idx[0]] * v * qDot[idx[2]] * W(wt.w, idx[0]);
        if (x != 0.0)
            hv.Add({idx[1], idx[3]}, x);
    }
    for (const auto& [idx, entry] : softHess) {
        const int i = idx[0], j = idx[1], k = idx[2];
        const double v = entry;
        const double wi = W(wt.w, i);
        ForEachInRow(softJac, i, [&](int m, double u) {
            // The three products come from differentiating r in r·∇²r and each factor of ∇r·∇rᵀ,
            // with the indices renamed so that one pass over the Hessian entries serves them all.
            // For one coordinate with r = q², H is 6q²; at q = 1 and qDot = 1 each product is 2·2
            // = 4, together 12 = dH/dq.
            const double x1 = v * u * qDot[k] * wi;
            if (x1 != 0.0)
                hv.Add({j, m}, x1);
            const double x2 = v * u * qDot[m] * wi;
            if (x2 != 0.0)
                hv.Add({j, k}, x2);
            const double x3 = v * u * qDot[j] * wi;
            if (x3 != 0.0)
                hv.Add({m, k}, x3);
        });
    }
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalVelocityRightHandSide(double* out) {
    std::fill_n(out, nq + nc, 0.0);
    KIV_TRY(EnsureADot());
    KIV_TRY(EnsureCDot());
    KIV_TRY(EnsureGDot());
    // What remains of the first time derivative of the optimality conditions once the terms with
    // qDot and λDot are moved to K: −(ġ + Ȧᵀ·λ) above and −ċ below.
    for (const auto& [idx, v] : objGradDot) {
        out[idx[0]] = -v;
    }
    for (const auto& [idx, v] : hardJacDot) {
        out[idx[1]] -= lambda[idx[0]] * v;
    }
    for (std::size_t i = 0; i < nc; ++i)
        out[nq + i] = -cDot[i];
    return {};
}

t_ErrVal CKinOptProbConstrainedLeastSquare::EvalAccelerationRightHandSide(double* out) {
    std::fill_n(out, nq + nc, 0.0);
    KIV_TRY(EnsureGDDot());
    KIV_TRY(EnsureHDot());
    KIV_TRY(EnsureHv());
    KIV_TRY(EnsureCDDot());
    KIV_TRY(EnsureB());
    KIV_TRY(EnsureADot());
    KIV_TRY(EnsureBDot());
    KIV_TRY(EnsureADDot());
    KIV_TRY(EnsureCThird());
    // Second time derivative of the optimality conditions, without the terms K·(q̈, λ̈). It needs
    // qDot and λDot, so SetVelocities and SetLambdaDot must come first, with the solution of the
    // velocity system. The factor 2 in this and the next loop comes from differentiating Aᵀ·λ
    // twice, where the rate of A is B·qDot + Ȧ.
    for (const auto& [idx, v] : hardHess) {
        out[idx[1]] -= 2.0 * lambdaDot[idx[0]] * v * qDot[idx[2]];
    }
    for (const auto& [idx, v] : hardJacDot) {
        out[idx[1]] -= 2.0 * lambdaDot[idx[0]] * v;
    }
    // This tensor already contains qDot once, so a single further product gives the term quadratic
    // in the velocities.
    for (const auto& [idx, v] : objHessVel) {
        out[idx[0]] -= v * qDot[idx[1]];
    }
    for (const auto& [idx, v] : objHessDot) {
        out[idx[0]] -= 2.0 * v * qDot[idx[1]];
    }
    for (const auto& [idx, v] : objGradDDot) {
        out[idx[0]] -= v;
    }
    for (const auto& [idx, v] : hardHessDot) {
        out[idx[1]] -= 2.0 * lambda[idx[0]] * v * qDot[idx[2]];
    }
    for (const auto& [idx, v] : hardJacDDot) {
        out[idx[1]] -= lambda[idx[0]] * v;
    }
    for (const auto& [idx, v] : hardThird) {
        out[idx[1]] -= lambda[idx[0]] * v * qDot[idx[2]] * qDot[idx[3]];
    }
    // The rows of the hard equations: −(qDotᵀ·B·qDot + 2·Ȧ·qDot + c̈). For c = q² and qDot = 3 the
    // first term is 3·2·3 = 18, which leaves 2q·q̈ = −18.
    for (const auto& [idx, v] : hardHess) {
        out[nq + idx[0]] -= qDot[idx[1]] * v * qDot[idx[2]];
    }
    for (const auto& [idx, v] : hardJacDot) {
        out[nq + idx[0]] -= 2.0 * v * qDot[idx[1]];
    }
    for (std::size_t i = 0; i < nc; ++i)
        out[nq + i] -= cDDot[i];
    return {};
}

#undef KIV_TRY

} // namespace AMech
