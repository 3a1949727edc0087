/*
 * Computes the Newton steps of the min/max criterion by elimination. factorKKT folds the
 * inequality rows into an arrow matrix M, factorises it, and then factorises the Schur complement
 * of the equations; solveKKT uses both factors twice, for the step and for a correction to it. The
 * factors live in members, so solveKKT needs a successful factorKKT at the same scaling before it.
 * β sits at index k, behind the k forces, in vectors over the variables.
 */
#include "RUzod/optim/CMPC_MinMaxQP.h"

#include "RUzod/linalg/DenseLinAlg.h"

#include <cmath>
#include <numeric>

namespace RUzod::Opt {

namespace {

// [E 0]: E with a zero column appended.
LinAlg::MatrixFC<double> WithZeroColumn(const LinAlg::MatrixFC<double>& e) {
    LinAlg::MatrixFC<double> a(e.nRow, e.nCol + 1, 0.0);
    for (int j = 0; j < e.nCol; ++j)
        for (int i = 0; i < e.nRow; ++i)
            a(i, j) = e(i, j);
    return a;
}

std::vector<int> AllIndices(int k) {
    std::vector<int> indices(static_cast<std::size_t>(k));
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

} // namespace

// k is declared last and therefore initialised last, so the sizes here are taken from w.n.
CMPC_MinMaxQP::CMPC_MinMaxQP(const V& w, const V& Q, const V& c, const V& E, const V& d, const V& lowerVal,
                             const std::vector<int>& lowerIdx, const V& upperVal,
                             const std::vector<int>& upperIdx)
    : CMPC(static_cast<int>(lowerIdx.size()) + 2 * w.n + static_cast<int>(upperIdx.size()), w.n + 1, E.nRow),
      weights(w), quadCoef(Q), linCoef(c), eqMatrix(WithZeroColumn(E)), eqRhs(d),
      bounds(lowerVal, lowerIdx, upperVal, upperIdx, 2 * w.n), diagL(w.n + 1, 1, 0.0), arrowL(w.n, 1, 0.0),
      schur(E.nRow, E.nRow, 0.0), scaledA(E.nRow, w.n + 1, 0.0), work(w.n + 1, 1, 0.0),
      refineX(w.n + 1, 1, 0.0), refineY(E.nRow, 1, 0.0), refineZ(m, 1, 0.0), refineDz(m, 1, 0.0),
      ones(m, 1, 1.0), k(w.n) {}

// The zero lower bound on each force adds k rows to the 2k min-max rows, 3k in all.
CMPC_MinMaxQP::CMPC_MinMaxQP(const V& w, const V& E, const V& d)
    : CMPC_MinMaxQP(w, V(w.n, 1, 0.0), V(w.n, 1, 0.0), E, d, V(w.n, 1, 0.0), AllIndices(w.n), V(0, 1),
                    std::vector<int>()) {}

CMPC_MinMaxQP::~CMPC_MinMaxQP() = default;

double CMPC_MinMaxQP::objective() {
    double f = x.data[k];
    for (int i = 0; i < k; ++i)
        f += linCoef.data[i] * x.data[i] + 0.5 * quadCoef.data[i] * x.data[i] * x.data[i];
    return f;
}

void CMPC_MinMaxQP::residuals(V& rx, V& ry, V& rz) {
    const double beta = x.data[k];
    double zSum = 0.0;
    for (int i = 0; i < k; ++i) {
        const double zUp = z.data[i], zDown = z.data[k + i];
        rx.data[i] = quadCoef.data[i] * x.data[i] + linCoef.data[i] + weights.data[i] * (zUp - zDown);
        zSum += zUp + zDown;
        const double wx = weights.data[i] * x.data[i];
        rz.data[i] = wx - beta + s.data[i];
        rz.data[k + i] = -wx - beta + s.data[k + i];
    }
    // β has cost 1 and the coefficient -1 in all 2k min-max rows. The entries of rx are assigned
    // up to here; the bounds and equations below add to them.
    rx.data[k] = 1.0 - zSum;
    bounds.AddToGradient(z, rx);
    LinAlg::Gemv(eqMatrix, y, rx, 'T', 1.0, 1.0);
    ry.CopyValues(eqRhs);
    LinAlg::Gemv(eqMatrix, x, ry, 'N', 1.0, -1.0);
    bounds.Residuals(x, s, rz);
}

int CMPC_MinMaxQP::factorKKT() {
    const V& d = scaling;
    // The curvature of each force's own bound rows.
    V boundCurvature(k + 1, 1, 0.0);
    bounds.AddCurvature(d, boundCurvature);
    double delta2 = 0.0;
    for (int i = 0; i < k; ++i) {
        const double up = d.data[i] * d.data[i], down = d.data[k + i] * d.data[k + i];
        const double w2 = weights.data[i] * weights.data[i];
        const double own = quadCoef.data[i] + boundCurvature.data[i];
        const double diagonal = own + w2 * (up + down);
        // The negated comparison also rejects NaN, which a test for <= 0 would let through.
        if (!(diagonal > 0.0))
            return -1;
        // The border entry of M in row i. With w = 1, own = 1, up = 3 and down = 1, the diagonal
        // is 5, q is -2 and the term added to delta2 is (4 + 12) / 5 = 3.2, the same as 4 - 4/5.
        const double q = weights.data[i] * (down - up);
        diagL.data[i] = std::sqrt(diagonal);
        arrowL.data[i] = q / diagL.data[i];
        // β's pivot is Σ (up + down) − q²/diagonal, summed in a form without cancellation: near the
        // solution one of up and down grows without bound while the other vanishes, and the
        // difference would lose the small one entirely.
        delta2 += ((up + down) * own + 4.0 * w2 * up * down) / diagonal;
    }
    if (!(delta2 > 0.0))
        return -1;
    const double delta = std::sqrt(delta2);
    diagL.data[k] = delta;
    // Solves X·Lᵀ = A row by row for scaledA. The β entry of A is zero, which leaves -beta /
    // delta; this beta is a running sum, not the variable β.
    for (int r = 0; r < p; ++r) {
        double beta = 0.0;
        for (int i = 0; i < k; ++i) {
            scaledA(r, i) = eqMatrix(r, i) / diagL.data[i];
            beta += arrowL.data[i] * scaledA(r, i);
        }
        scaledA(r, k) = -beta / delta;
    }
    // scaledA·scaledAᵀ equals A·M⁻¹·Aᵀ. Just the lower triangle is formed, and Cholesky replaces
    // it with its factor.
    LinAlg::Syrk(scaledA, schur, 'N', 1.0, 0.0, 'L');
    return LinAlg::Cholesky(schur, 'L') == 0 ? 0 : -1;
}

// Forward and backward substitution in place; the two divisions by delta belong to one pass each.
// For M with rows (5, -2) and (-2, 4), v = (3, 2) gives sum = -1.2, then v[k] = 3.2 / 3.2 = 1 and
// v[0] = 1.
void CMPC_MinMaxQP::SolveArrow(V& v) const {
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        v.data[i] /= diagL.data[i];
        sum += arrowL.data[i] * v.data[i];
    }
    const double delta = diagL.data[k];
    v.data[k] = (v.data[k] - sum) / delta / delta;
    for (int i = 0; i < k; ++i)
        v.data[i] = (v.data[i] - arrowL.data[i] * v.data[k]) / diagL.data[i];
}

void CMPC_MinMaxQP::solveKKT(V& bx, V& by, V& bz) {
    // The right-hand side as given, then one solve.
    refineX.CopyValues(bx);
    refineY.CopyValues(by);
    refineZ.CopyValues(bz);
    SolveOnce(bx, by, bz);
    // One step of iterative refinement: near the solution the scaling spans many orders of
    // magnitude, and the solve alone leaves a residual that keeps the iterate from the equations.
    // The residual of H·Δx + Aᵀ·Δy + Gᵀ·Δz = -bx, A·Δx = -by, G·Δx - diag(s ⊘ z)·Δz = -bz with
    // Δz = d ∘ v, negated so that the same solve answers the correction.
    const V& d = scaling;
    const double dBeta = bx.data[k];
    double zSum = 0.0;
    for (int i = 0; i < k; ++i) {
        const double zUp = d.data[i] * bz.data[i], zDown = d.data[k + i] * bz.data[k + i];
        refineX.data[i] += quadCoef.data[i] * bx.data[i] + weights.data[i] * (zUp - zDown);
        zSum += zUp + zDown;
        const double wdx = weights.data[i] * bx.data[i];
        refineZ.data[i] += wdx - dBeta - bz.data[i] / d.data[i];
        refineZ.data[k + i] += -wdx - dBeta - bz.data[k + i] / d.data[k + i];
    }
    // The β row of Gᵀ·Δz; H has no β entry, so nothing else enters here.
    refineX.data[k] -= zSum;
    refineDz.CopyValues(bz);
    refineDz.MultiplyElements(d);
    bounds.AddToGradient(refineDz, refineX);
    LinAlg::Gemv(eqMatrix, by, refineX, 'T', 1.0, 1.0);
    LinAlg::Gemv(eqMatrix, bx, refineY, 'N', 1.0, 1.0);
    // A scaling of ones makes this the plain product G·Δx for the bound rows.
    bounds.AddProducts(ones, bx, refineZ);
    // The first 2k rows had this term subtracted in the loop above.
    for (int r = 2 * k; r < m; ++r)
        refineZ.data[r] -= bz.data[r] / d.data[r];
    // Reuses the factors, so the correction costs one more solve and no factorisation. It comes
    // back in the same scaled form as bz and can be added directly.
    SolveOnce(refineX, refineY, refineZ);
    LinAlg::Axpy(refineX, bx, 1.0);
    LinAlg::Axpy(refineY, by, 1.0);
    LinAlg::Axpy(refineZ, bz, 1.0);
}

// Eliminates Δz first, then Δx, solves the Schur system for Δy, and substitutes back in reverse
// order.
void CMPC_MinMaxQP::SolveOnce(V& bx, V& by, V& bz) {
    const V& d = scaling;
    V t(bz);
    t.MultiplyElements(d);
    double rowSum = 0.0;
    for (int i = 0; i < k; ++i) {
        const double up = d.data[i] * t.data[i], down = d.data[k + i] * t.data[k + i];
        bx.data[i] += weights.data[i] * (up - down);
        rowSum += up + down;
    }
    bounds.AddTransposed(d, t, bx);
    bx.data[k] -= rowSum;
    // bx is needed again once Δy is known, so M⁻¹ is applied to a copy.
    work.CopyValues(bx);
    SolveArrow(work);
    // Forms by - A·M⁻¹·bx, the right-hand side of the Schur system for Δy.
    LinAlg::Gemv(eqMatrix, work, by, 'N', -1.0, 1.0);
    LinAlg::CholeskySolve(schur, by, 'L');
    // Δx = M⁻¹·(-bx - Aᵀ·Δy), where by already holds Δy.
    LinAlg::Gemv(eqMatrix, by, bx, 'T', -1.0, -1.0);
    SolveArrow(bx);
    const double dBeta = bx.data[k];
    // t still holds d ∘ bz; adding d ∘ (G·Δx) makes it Δz ⊘ d, the form solveKKT promises.
    for (int i = 0; i < k; ++i) {
        const double wdx = weights.data[i] * bx.data[i];
        t.data[i] += d.data[i] * (wdx - dBeta);
        t.data[k + i] += d.data[k + i] * (-wdx - dBeta);
    }
    bounds.AddProducts(d, bx, t);
    bz.CopyValues(t);
}

} // namespace RUzod::Opt
