/*
 * Factors and solves the Newton (KKT) system of an interior-point step, for a sparse or a dense G.
 * factorKKT divides the rows of G by d, forms H from them and from addHessian, factors it and then
 * factors A·H⁻¹·Aᵀ. solveKKT eliminates with these two factors, and solveKKTRefined wraps it in
 * corrections against the original system. d must be set before factorKKT and stay unchanged until
 * the solves are done. A failed factorisation of H makes the routine call itself again, with AᵀA
 * added or the diagonal shifted.
 */
#include "RUzod/optim/CCvxSolver.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/sparse/CHOLMODFactorObject.h"
#include "RUzod/sparse/MultifrontalFactor.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

namespace {

template <class U> constexpr bool kSparse = std::is_same_v<U, MatrixCCS<double>>;

// The diagonal shifts of a factorisation that failed late, as fractions of the largest diagonal
// element: the first, the growth from one try to the next, and the largest tried.
constexpr double kFirstShift = 1e-15;
// The tries run 1e-15, 1e-13, 1e-11 and so on, until the next would pass the limit.
constexpr double kShiftGrowth = 100.0;
constexpr double kLargestShift = 1e-7;

// An n × n matrix of the instance's kind: sparse without stored elements, or dense.
template <class U> U EmptySquare(int n) {
    if constexpr (kSparse<U>)
        return U(n, n, 0);
    else
        return U(n, n, 0.0);
}

// y := beta·y + alpha·op(M)·x for either kind of matrix.
template <class U>
void Multiply(const U& mat, const MatrixFC<double>& xIn, MatrixFC<double>& yInOut, char trans, double alpha,
              double beta) {
    if constexpr (kSparse<U>)
        mat.MultiplyVector(xIn, yInOut, trans, alpha, beta);
    else
        LinAlg::Gemv(mat, xIn, yInOut, trans, alpha, beta);
}

// The transpose of a dense matrix.
MatrixFC<double> Transposed(const MatrixFC<double>& a) {
    MatrixFC<double> t(a.nCol, a.nRow);
    for (int j = 0; j < a.nCol; ++j)
        for (int i = 0; i < a.nRow; ++i)
            t(j, i) = a(i, j);
    return t;
}

} // namespace

// Gscaled starts as a copy of G so that it has the same shape and, when sparse, the same pattern;
// later its values are overwritten.
template <class U, class V>
CCvxSolver<U, V>::CCvxSolver(const U& G, const V& h, const V& A, const V& b)
    : CCvxSolverBase(G.nRow, G.nCol, A.nRow), b(b), h(h), d(G.nRow, 1), work(G.nCol, 1, 0.0), G(G),
      Gscaled(G), H(EmptySquare<U>(G.nCol)), A(A), schur(A.nRow, A.nRow), halfSolved(A.nCol, A.nRow) {}

template <class U, class V> CCvxSolver<U, V>::~CCvxSolver() = default;

template <class U, class V> void CCvxSolver<U, V>::reset(bool doIt) {
    // The base part is reset whatever doIt says; doIt governs just the work storage and factors
    // below.
    CCvxSolverBase::reset(true);
    if (!doIt)
        return;
    work.SetSize(n, 1, 0.0);
    d.SetSize(m, 1, 0.0);
    H = EmptySquare<U>(n);
    schur = V(p, p);
    halfSolved = V(n, p);
    // Allows the AᵀA fallback again, which is open to the first factorisation alone.
    firstFactor = true;
}

template <class U, class V>
void CCvxSolver<U, V>::multiplyA(const V& xIn, V& yInOut, char trans, double alpha, double beta) const {
    LinAlg::Gemv(A, xIn, yInOut, trans, alpha, beta);
}

template <class U, class V>
void CCvxSolver<U, V>::multiplyG(const V& xIn, V& yInOut, char trans, double alpha, double beta) const {
    Multiply(G, xIn, yInOut, trans, alpha, beta);
}

template <class U, class V>
void CCvxSolver<U, V>::MultiplyGscaled(const V& xIn, V& yInOut, char trans, double alpha, double beta) const {
    Multiply(Gscaled, xIn, yInOut, trans, alpha, beta);
}

// Returns 0 on success and -1 when no usable factor was found. The flag is cleared here so that a
// shift in an earlier iteration does not cost extra refinement now.
template <class U, class V> int CCvxSolver<U, V>::factorKKT() {
    shiftedFactor = false;
    if constexpr (kSparse<U>)
        return FactorizeSparse();
    else
        return FactorizeDense();
}

template <class U, class V> int CCvxSolver<U, V>::FactorizeSparse() {
    if constexpr (kSparse<U>) {
        // One index k serves both matrices because their patterns agree. An element 6 in a row
        // with d = 2 becomes 3.
        for (int j = 0; j < Gscaled.nCol; ++j)
            for (int k = G.colPtr[j]; k < G.colPtr[j + 1]; ++k)
                Gscaled.values[k] = G.values[k] / d.data[G.rowIdx[k]];
        // H is rebuilt from G and d on each call, so a retry starts without the previous shift.
        Gscaled.Syrk(H, 'T', 1.0, 0.0, 'L', !firstFactor);
        addHessian(H);
        if (addAtA)
            LinAlg::SyrkIntoSparse(A, H, 'T', objectiveScale, 1.0, 'L');
        // The largest diagonal element, and whether every one is positive (a column without a
        // stored diagonal has a zero one).
        double largest = 0.0;
        int positive = 0;
        for (int j = 0; j < H.nCol; ++j)
            for (int k = H.colPtr[j]; k < H.colPtr[j + 1]; ++k)
                if (H.rowIdx[k] == j && H.values[k] > 0.0) {
                    largest = std::max(largest, H.values[k]);
                    ++positive;
                }
        // The shift is relative to the size of H: a fraction 1e-15 with a largest diagonal of 1e6
        // adds 1e-9.
        if (diagonalShift > 0.0)
            for (int j = 0; j < H.nCol; ++j)
                for (int k = H.colPtr[j]; k < H.colPtr[j + 1]; ++k)
                    if (H.rowIdx[k] == j)
                        H.values[k] += diagonalShift * largest;
        // A pattern rebuilt after a reset may differ (new inequality rows): analyse it afresh.
        if (kktFactor && !SamePatternAsAnalysed())
            kktFactor.reset();
        try {
            if (!kktFactor) {
                // Called for its side effect: it records the pattern about to be analysed, for
                // comparison in later calls.
                SamePatternAsAnalysed();
                // Remembers which class was created. The casts below and in SolveWithH rely on it,
                // so a change of factorKind takes effect with the next fresh analysis.
                kktFactorKind = factorKind;
                if (factorKind == 0)
                    kktFactor = std::make_unique<CHOLMOD::FactorObject>(H);
                else
                    kktFactor = std::make_unique<MultifrontalFactor>(H);
            }
            if (kktFactorKind == 0) {
                static_cast<CHOLMOD::FactorObject&>(*kktFactor).Factorize(H);
            } else {
                auto& factor = static_cast<MultifrontalFactor&>(*kktFactor);
                factor.Factorize(H);
                // Throwing sends this failure through the same retry path as one reported by an
                // exception.
                if (!factor.positiveDefinite)
                    throw t_ErrVal(ERR_LDLT_DEFICIENT);
            }
        } catch (const t_ErrVal&) {
            if (!firstFactor) {
                // As in the dense instance: a growing diagonal shift, refined away in the solves.
                const double next = diagonalShift == 0.0 ? kFirstShift : kShiftGrowth * diagonalShift;
                // A shift helps against rounding only; a missing or non-positive diagonal element,
                // a non-finite one or a shift at its limit ends the attempts.
                if (positive < H.nCol || !std::isfinite(largest) || next > kLargestShift) {
                    diagonalShift = 0.0;
                    return -1;
                }
                diagonalShift = next;
                // The nested call reads diagonalShift and may raise it further; clearing it
                // afterwards lets the next iteration start unshifted.
                const int outcome = FactorizeSparse();
                diagonalShift = 0.0;
                return outcome;
            }
            // H is singular: add AᵀA for good and start again with a fresh analysis.
            addAtA = true;
            // Must be false before the nested call, or a second failure would come back here
            // without end instead of going on to the shifts.
            firstFactor = false;
            kktFactor.reset();
            return FactorizeSparse();
        }
        firstFactor = false;
        // Tells solveKKTRefined that the factor belongs to a slightly different matrix.
        shiftedFactor = diagonalShift > 0.0;
        if (p == 0)
            return 0;
        // Either branch must turn Aᵀ into a half-solved form whose product with its own transpose
        // is A·H⁻¹·Aᵀ; FactorSchur depends on that.
        halfSolved = Transposed(A);
        if (kktFactorKind == 0) {
            auto& factor = static_cast<CHOLMOD::FactorObject&>(*kktFactor);
            factor.Solve(halfSolved, 7);
            factor.Solve(halfSolved, 4);
        } else {
            static_cast<MultifrontalFactor&>(*kktFactor).Solve(halfSolved, 1);
        }
        return FactorSchur();
    }
    return -1;
}

template <class U, class V> bool CCvxSolver<U, V>::SamePatternAsAnalysed() {
    if constexpr (kSparse<U>) {
        const int nnz = H.Size();
        // The lengths are compared first, so std::equal does not read beyond the arrays of H.
        const bool same = static_cast<int>(analysedColPtr.size()) == H.nCol + 1 &&
                          static_cast<int>(analysedRowIdx.size()) == nnz &&
                          std::equal(analysedColPtr.begin(), analysedColPtr.end(), H.colPtr) &&
                          std::equal(analysedRowIdx.begin(), analysedRowIdx.end(), H.rowIdx);
        if (!same) {
            analysedColPtr.assign(H.colPtr, H.colPtr + H.nCol + 1);
            analysedRowIdx.assign(H.rowIdx, H.rowIdx + nnz);
        }
        return same;
    }
    return true;
}

template <class U, class V> int CCvxSolver<U, V>::FactorizeDense() {
    if constexpr (!kSparse<U>) {
        Gscaled.CopyValues(G);
        // Column-major storage puts the elements of row i at i, i + m, i + 2m and so on, hence
        // start i and stride m.
        for (int i = 0; i < m; ++i)
            LinAlg::Scal(Gscaled, 1.0 / d.data[i], n, i, m);
        FormDenseBlock();
        addHessian(H);
        if (addAtA)
            LinAlg::Syrk(A, H, 'T', objectiveScale, 1.0, 'L');
        double largest = 0.0, smallest = n > 0 ? H(0, 0) : 0.0;
        for (int j = 0; j < n; ++j) {
            largest = std::max(largest, H(j, j));
            smallest = std::min(smallest, H(j, j));
        }
        for (int j = 0; j < n; ++j)
            H(j, j) += diagonalShift * largest;
        // The factor overwrites H, which later solves then use; a retry therefore has to form H
        // again from G and d.
        if (LinAlg::Cholesky(H, 'L') != 0) {
            if (!firstFactor) {
                // Late in the iteration, with some sᵢ/zᵢ near 0, H may lose definiteness to rounding
                // alone: shift its diagonal by a growing fraction of its largest element and try
                // again; refinement against the unshifted system keeps the directions exact. A zero
                // diagonal element is a variable without curvature or rows, singular in earnest.
                const double next = diagonalShift == 0.0 ? kFirstShift : kShiftGrowth * diagonalShift;
                // Written as a negation so that a NaN also stops the retries.
                if (!(smallest > 0.0) || !std::isfinite(largest) || next > kLargestShift) {
                    diagonalShift = 0.0;
                    return -1;
                }
                diagonalShift = next;
                const int outcome = FactorizeDense();
                diagonalShift = 0.0;
                return outcome;
            }
            addAtA = true;
            // As in the sparse case, this leaves the diagonal shifts as the one remaining remedy.
            firstFactor = false;
            return FactorizeDense();
        }
        firstFactor = false;
        shiftedFactor = diagonalShift > 0.0;
        if (p == 0)
            return 0;
        halfSolved = Transposed(A);
        // With H = L·Lᵀ, halfSolved becomes L⁻¹·Aᵀ.
        LinAlg::Trsm(H, halfSolved, 'L', 'N', 'L', 'N', 1.0);
        return FactorSchur();
    }
    return -1;
}

template <class U, class V> void CCvxSolver<U, V>::FormDenseBlock() {
    if constexpr (!kSparse<U>) {
        // Rows with one element (simple bounds, as in muscle recruitment) only add (gᵢⱼ/dᵢ)² to the
        // diagonal; the rank-k update runs over the other rows alone.
        rowColumn.assign(static_cast<std::size_t>(m), -1);
        rowCount.assign(static_cast<std::size_t>(m), 0);
        // G is scanned column by column, as it is stored. rowColumn keeps the last non-zero
        // column, which identifies the element only where rowCount is 1.
        for (int j = 0; j < n; ++j) {
            const double* column = G.data + static_cast<std::size_t>(j) * m;
            for (int i = 0; i < m; ++i)
                if (column[i] != 0.0) {
                    ++rowCount[i];
                    rowColumn[i] = j;
                }
        }
        generalRows.clear();
        for (int i = 0; i < m; ++i)
            if (rowCount[i] > 1)
                generalRows.push_back(i);
        const int general = static_cast<int>(generalRows.size());
        if (general > 0) {
            // Packs the general rows without gaps: if rows 1 and 3 of 5 are general, to[0] =
            // from[1] and to[1] = from[3].
            generalScaled.SetSize(general, n);
            for (int j = 0; j < n; ++j) {
                const double* from = Gscaled.data + static_cast<std::size_t>(j) * m;
                double* to = generalScaled.data + static_cast<std::size_t>(j) * general;
                for (int g = 0; g < general; ++g)
                    to[g] = from[generalRows[g]];
            }
            LinAlg::Syrk(generalScaled, H, 'T', 1.0, 0.0, 'L');
        } else {
            // No rank-k update overwrites H here, so the lower triangle, which may still hold the
            // previous factor, is zeroed by hand.
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i)
                    H(i, j) = 0.0;
        }
        for (int i = 0; i < m; ++i)
            if (rowCount[i] == 1) {
                // Must follow the update above, which replaces H. A bound with coefficient 1 and d
                // = 0.5 has the scaled value 2 and adds 4; empty rows add nothing.
                const int j = rowColumn[i];
                const double v = Gscaled(i, j);
                H(j, j) += v * v;
            }
    }
}

template <class U, class V> int CCvxSolver<U, V>::FactorSchur() {
    LinAlg::Syrk(halfSolved, schur, 'T', 1.0, 0.0, 'L');
    // A fails here when, for example, its rows are linearly dependent, as A·H⁻¹·Aᵀ is then
    // singular.
    return LinAlg::Cholesky(schur, 'L') == 0 ? 0 : -1;
}

template <class U, class V> void CCvxSolver<U, V>::SolveWithH(V& rhs) {
    if constexpr (kSparse<U>) {
        if (kktFactorKind == 0)
            static_cast<CHOLMOD::FactorObject&>(*kktFactor).Solve(rhs, 0);
        else
            static_cast<MultifrontalFactor&>(*kktFactor).Solve(rhs, 0);
    } else {
        LinAlg::CholeskySolve(H, rhs, 'L');
    }
}

// With P the Hessian and D = diag(d), finds u and v with P·ux + Aᵀ·uy + GᵀD⁻¹·v = -bx, A·ux = -by
// and G·ux - D·v = -bz. The arguments are overwritten by ux, uy and v, where v is d times the
// plain z part.
template <class U, class V> void CCvxSolver<U, V>::solveKKT(V& bx, V& by, V& bz) {
    bz.DivideElements(d);
    MultiplyGscaled(bz, bx, 'T', 1.0, 1.0);
    // In the regularised form H carries AᵀA (in the objective's units); A·ux = -by moves -Aᵀ·by to
    // the right-hand side.
    if (addAtA)
        LinAlg::Gemv(A, by, bx, 'T', objectiveScale, 1.0);
    // The solve works on a copy because the reduced bx is needed again once uy is known.
    V t(bx);
    SolveWithH(t);
    // Gives the right-hand side by - A·H⁻¹·bx, from which the next line gets uy.
    LinAlg::Gemv(A, t, by, 'N', -1.0, 1.0);
    LinAlg::CholeskySolve(schur, by, 'L');
    // bx becomes -(bx + Aᵀ·uy), the right-hand side of H·ux.
    LinAlg::Gemv(A, by, bx, 'T', -1.0, -1.0);
    SolveWithH(bx);
    // bz already holds bz/d, so this yields v = D⁻¹·(G·ux + bz).
    MultiplyGscaled(bx, bz, 'N', 1.0, 1.0);
}

template <class U, class V> void CCvxSolver<U, V>::solveKKTRefined(V& bx, V& by, V& bz) {
    const V bx0(bx), by0(by), bz0(bz);
    V ux(bx0), uy(by0), v(bz0);
    solveKKT(ux, uy, v);
    V t(m, 1);
    // A shifted factor gives less exact directions, so at least 5 passes run; refineSteps = 1
    // becomes 5, while 8 stays 8.
    const int passes = shiftedFactor ? std::max(refineSteps, 5) : refineSteps;
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass rebuilds the residual from the saved right-hand side. Because the system has
        // -b on its right, the residual is b + K·u, and all products are added.
        bx.CopyValues(bx0);
        by.CopyValues(by0);
        bz.CopyValues(bz0);
        t.CopyValues(v);
        t.DivideElements(d);
        // The residual uses the Hessian, G and A themselves, not H, so neither the shift nor the
        // added AᵀA enters it and the corrections lead towards the unmodified system.
        hessianTimes(ux, bx);
        LinAlg::Gemv(A, uy, bx, 'T', 1.0, 1.0);
        multiplyG(t, bx, 'T', 1.0, 1.0);
        LinAlg::Gemv(A, ux, by, 'N', 1.0, 1.0);
        multiplyG(ux, bz, 'N', 1.0, 1.0);
        for (int i = 0; i < m; ++i)
            bz.data[i] -= v.data[i] * d.data[i];
        // Solving with the residual as right-hand side gives a correction of the right sign, which
        // is simply added.
        solveKKT(bx, by, bz);
        ux.AddElements(bx);
        uy.AddElements(by);
        v.AddElements(bz);
    }
    bx.CopyValues(ux);
    by.CopyValues(uy);
    bz.CopyValues(v);
}

// A and the right-hand sides are dense in both instances; just the kind of G and H differs.
template class CCvxSolver<MatrixCCS<double>, MatrixFC<double>>;
template class CCvxSolver<MatrixFC<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
