/*
 * Solves the Newton systems of a quadratic problem whose P never changes. The constructor prepares
 * P's factor or inverse once; factorKKT then builds and factorises the reduced m × m matrix for
 * the current d, and solveKKT uses that matrix together with B and Gscaled, so it must follow a
 * successful factorKKT. Outside the reduced modes both pass the work to the base class. The
 * setters replace problem data, keep what was made from P and end with a reset.
 */
#include "RUzod/optim/CNonlinearSolver_QP_const.h"

#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/sparse/UMFPACKFactorObject.h"

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

namespace {

template <class U> constexpr bool kSparse = std::is_same_v<U, MatrixCCS<double>>;

MatrixFC<double> Identity(int n) {
    MatrixFC<double> identity(n, n, 0.0);
    for (int i = 0; i < n; ++i)
        identity(i, i) = 1.0;
    return identity;
}

} // namespace

template <class U, class V>
CNonlinearSolver_QP_const<U, V>::CNonlinearSolver_QP_const(const U& P, const V& q, const U& G, const V& h,
                                                           const V& A, const V& b, int mode)
    : CNonlinearSolver_QP<U, V>(P, q, G, h, A, b), reducedMatrix(G.nRow, G.nRow, 0.0), B(G.nCol, G.nRow, 0.0),
      constMode(mode) {
    if constexpr (kSparse<U>) {
        // Solve works in place, so Pinv starts as the identity and comes out as the inverse.
        if (mode != 0)
            Pinv = Identity(P.nCol);
        try {
            pFactor = std::make_unique<CHOLMOD::FactorObject>(P);
            pFactor->Factorize(P);
            if (mode != 0)
                pFactor->Solve(Pinv, 0);
        } catch (const t_ErrVal&) {
            // P is not positive definite: invert it by LU where the inverse is needed. The
            // CHOLMOD object stays, so that mode 1 reports its failure when it is used.
            try {
                UMFPACK::FactorObject lu(P);
                t_ErrVal outcome = lu.Factorize(P);
                if (outcome.IsEmpty() && mode != 0) {
                    // The LU solve takes its right-hand side apart from its result, hence the copy
                    // of the identity.
                    const MatrixFC<double> identity(Pinv);
                    outcome = lu.Solve(P, Pinv, identity);
                }
                // A returned LU error is fatal in mode 2 only, since that mode reads Pinv in the
                // KKT steps while mode 1 works through pFactor.
                if (outcome.IsError() && mode == 2)
                    throw ConstErrors::ERR_KKT_FACTORIZE;
            } catch (const t_ErrVal&) {
                throw ConstErrors::ERR_KKT_FACTORIZE;
            }
        }
    } else if (mode != 0) {
        try {
            const MatrixCCS<double> sparse(P);
            pFactor = std::make_unique<CHOLMOD::FactorObject>(sparse);
            pFactor->Factorize(sparse);
        } catch (const t_ErrVal&) {
            throw ConstErrors::ERR_KKT_FACTORIZE;
        }
    }
}

template <class U, class V> CNonlinearSolver_QP_const<U, V>::~CNonlinearSolver_QP_const() = default;

// factorKKT and solveKKT both ask this, so they agree on whose factor is in use.
template <class U, class V> bool CNonlinearSolver_QP_const<U, V>::Reduced() const {
    return kSparse<U> && (constMode == 1 || constMode == 2);
}

template <class U, class V> int CNonlinearSolver_QP_const<U, V>::factorKKT() {
    if (!Reduced())
        return CNonlinearSolver_QP<U, V>::factorKKT();
    if constexpr (kSparse<U>) {
        const MatrixCCS<double>& G = this->G;
        MatrixCCS<double>& Gscaled = this->Gscaled;
        // Row i of G is divided by d[i]. Gscaled shares G's sparsity pattern, so the same index k
        // addresses both value arrays.
        for (int j = 0; j < G.nCol; ++j)
            for (int k = G.colPtr[j]; k < G.colPtr[j + 1]; ++k)
                Gscaled.values[k] = G.values[k] / this->d.data[G.rowIdx[k]];
        const int m = this->m;
        const int n = this->n;
        if (constMode == 1) {
            // B is filled with the transpose of the dense Gscaled and solved in place to
            // P⁻¹·Gscaledᵀ; its transpose times Gscaledᵀ then gives the m × m product.
            const std::unique_ptr<MatrixFC<double>> M = Gscaled.ToDense();
            B.SetBlockRowWise(M->data, 0, n - 1, 0, m - 1);
            pFactor->Solve(B, 0);
            LinAlg::Gemm(B, *M, reducedMatrix, 'T', 'T', 1.0, 0.0);
        } else {
            LinAlg::MultiplyDenseSparse(Pinv, Gscaled, B, 'N', 'T', 1.0, 0.0);
            LinAlg::MultiplySparseDense(Gscaled, B, reducedMatrix, 'N', 'N', 1.0, 0.0);
        }
        // With P = 4, G = 2 and d = 1 the product is 2·2/4 = 1 and the matrix becomes 2. Cholesky
        // then overwrites it, so it is rebuilt at each call.
        for (int i = 0; i < m; ++i)
            reducedMatrix(i, i) += 1.0;
        return LinAlg::Cholesky(reducedMatrix, 'L') == 0 ? 0 : -1;
    }
    return -1;
}

// Eliminates x, solves for z and substitutes back. The result belongs to the negated right-hand
// side, and bz returns z multiplied by d. With P = 4, G = 2, d = 1, bx = 4 and bz = 0, bz becomes
// -2, then -1, and bx becomes 2 - 4 = -2, then -0.5. bz has to be formed first, because bx is
// overwritten afterwards; by is not touched.
template <class U, class V> void CNonlinearSolver_QP_const<U, V>::solveKKT(V& bx, V& by, V& bz) {
    if (!Reduced()) {
        CNonlinearSolver_QP<U, V>::solveKKT(bx, by, bz);
        return;
    }
    if constexpr (kSparse<U>) {
        bz.DivideElements(this->d);
        LinAlg::Gemv(B, bx, bz, 'T', -1.0, 1.0);
        LinAlg::CholeskySolve(reducedMatrix, bz, 'L');
        this->Gscaled.MultiplyVector(bz, bx, 'T', -1.0, -1.0);
        if (constMode == 1) {
            pFactor->Solve(bx, 0);
        } else {
            // The product cannot read and write the same vector, so it reads a copy.
            const MatrixFC<double> copy(bx);
            LinAlg::Gemv(Pinv, copy, bx, 'N', 1.0, 0.0);
        }
    }
}

template <class U, class V> void CNonlinearSolver_QP_const<U, V>::setInequalities(const U& G, const V& h) {
    if (G.nRow == this->G.nRow && G.nCol == this->G.nCol) {
        this->G = G;
        // Copying G also brings its sparsity pattern, on which the indexing in factorKKT relies.
        this->Gscaled = G;
    } else {
        // The dimensions must be set before reset, which sizes the saved copies from them. P, its
        // factor and q stay, so the column count has to match theirs.
        this->n = G.nCol;
        this->m = G.nRow;
        reducedMatrix = V(this->m, this->m, 0.0);
        B = V(this->n, this->m, 0.0);
        this->G = G;
        this->Gscaled = G;
    }
    if (this->h.nRow != h.nRow)
        this->h.SetSize(h.nRow, 1);
    this->h.CopyValues(h);
    this->reset(true);
}

template <class U, class V> void CNonlinearSolver_QP_const<U, V>::setEqualities(const V& A, const V& b) {
    if (A.nRow == this->A.nRow && A.nCol == this->A.nCol) {
        this->A.CopyValues(A);
    } else {
        this->n = A.nCol;
        this->p = A.nRow;
        this->A = A;
    }
    if (this->b.nRow != b.nRow)
        this->b.SetSize(b.nRow, 1);
    this->b.CopyValues(b);
    this->reset(true);
}

// Nothing made from P depends on q, so no factorisation is repeated.
template <class U, class V> void CNonlinearSolver_QP_const<U, V>::setLinearTerm(const V& q) {
    this->q.CopyValues(q);
    this->reset(true);
}

template class CNonlinearSolver_QP_const<MatrixCCS<double>, MatrixFC<double>>;
template class CNonlinearSolver_QP_const<MatrixFC<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
