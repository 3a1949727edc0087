#pragma once
// The KKT layer of Kivano's interior-point solvers: the problem data G, h, A, b and the
// factorisation and solution of the linearised optimality (KKT) system of one iteration over the
// non-negative orthant. The interior-point solver and the conic solver derive from it.
//
// With W = diag(d), dᵢ = √(sᵢ/zᵢ) the scaling of the current iterate (written into d by the
// solver before each factorisation) and Hf the objective's Hessian, the system is
//
//     | Hf  Aᵀ  Gᵀ  |
//     | A   0   0   |
//     | G   0  -W²  |
//
// solveKKT takes a right-hand side (bx, by, bz) and overwrites it with (ux, uy, W·uz), where
// K·u = -(bx, by, bz): the solvers pass their residuals and receive the Newton direction.
//
// Two instances: U = MatrixCCS<double> (G sparse; the reduced block H = Hf + GᵀW⁻²G sparse and
// factorised by CHOLMOD or by Kivano's own sparse LDLᵀ, by factorKind) and U = MatrixFC<double>
// (everything dense, LAPACK Cholesky). V = MatrixFC<double> holds A, h, b and the vectors.

#include "RUzod/linalg/CMathFactorObject.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/optim/CCvxSolverBase.h"

#include <memory>
#include <vector>

namespace RUzod::Opt {

template <class U, class V> class CCvxSolver : public CCvxSolverBase {
public:
    // Copies the data: m = rows of G, n = columns of G, p = rows of A.
    CCvxSolver(const U& G, const V& h, const V& A, const V& b);
    ~CCvxSolver() override;

    // Resets the iterate whatever doIt says; with doIt also the KKT matrices, so that the next
    // factorisation rebuilds H's pattern and may again switch to the regularised form once. The
    // factor object with its analysis stays, and so does the regularised form once on.
    void reset(bool doIt) override;

    // Forms H = Hf + Gscaledᵀ·Gscaled (+ objectiveScale·AᵀA in the regularised form) and the Schur
    // complement A·H⁻¹·Aᵀ, and factorises both: 0 on success, -1 on failure. When the first factorisation
    // of H fails, the regularised form is switched on for good and everything is tried once more;
    // when a later one fails while every diagonal element is positive (definiteness lost to
    // rounding), H's diagonal is shifted by a small growing fraction of its largest element and
    // solveKKTRefined refines against the unshifted system.
    // Errors of the half solve with the factor propagate.
    virtual int factorKKT();
    // One solve with the factors of the last factorKKT (see the class comment).
    virtual void solveKKT(V& bx, V& by, V& bz);
    // solveKKT followed by refineSteps passes of iterative refinement against the system K.
    virtual void solveKKTRefined(V& bx, V& by, V& bz);
    // Adds the objective's gradient at x to r (n).
    virtual void gradient(V& r) = 0;
    // Adds the objective's Hessian at x to H (n × n, lower triangle read).
    virtual void addHessian(U& H) = 0;
    // Adds the objective's Hessian at x times v to r.
    virtual void hessianTimes(const V& v, V& r) = 0;

    // y := alpha·op(A)·x + beta·y.
    void multiplyA(const V& xIn, V& yInOut, char trans, double alpha, double beta) const;
    // y := beta·y + alpha·op(G)·x.
    void multiplyG(const V& xIn, V& yInOut, char trans, double alpha, double beta) const;

    // The factor of H (sparse instance); null until the first factorisation.
    std::unique_ptr<CMathFactorObject> kktFactor;
    V b;
    V h;
    V d;
    V work;
    U G;
    // W⁻¹·G, rewritten by each factorKKT.
    U Gscaled;
    // The reduced 1,1 block (lower triangle); in the dense instance its Cholesky factor.
    U H;
    V A;
    // A·H⁻¹·Aᵀ, then its Cholesky factor (lower).
    V schur;
    // L⁻¹·Π·Aᵀ (sparse; Π the fill-reducing permutation) or L⁻¹·Aᵀ (dense).
    V halfSolved;
    bool addAtA = false;
    bool firstFactor = true;
    // The shift of H's diagonal, as a fraction of its largest element, while a late factorisation
    // that failed is tried again; 0 otherwise.
    double diagonalShift = 0.0;
    // Whether the factors of the last factorisation are those of a shifted H; solveKKTRefined then
    // refines at least five times against the unshifted system.
    bool shiftedFactor = false;

protected:
    // Solves H·X = B in place with the factor of the last factorKKT.
    void SolveWithH(V& rhs);
    // y := beta·y + alpha·op(Gscaled)·x.
    void MultiplyGscaled(const V& xIn, V& yInOut, char trans, double alpha, double beta) const;

private:
    int FactorizeSparse();
    int FactorizeDense();
    // Dense instance: H's lower triangle := Gscaledᵀ·Gscaled, the rows with one element added to
    // the diagonal directly.
    void FormDenseBlock();
    int FactorSchur();
    // Whether H's pattern is the one kktFactor analysed; remembers H's pattern otherwise.
    bool SamePatternAsAnalysed();
    // The kind of the existing kktFactor (factorKind when it was made).
    int kktFactorKind = 0;
    // The pattern of H that kktFactor analysed.
    std::vector<int> analysedColPtr;
    std::vector<int> analysedRowIdx;
    // Dense instance, rewritten by each factorisation: the column of each row's last element, the
    // count of its elements, the rows with more than one, and those rows of Gscaled.
    std::vector<int> rowColumn;
    std::vector<int> rowCount;
    std::vector<int> generalRows;
    LinAlg::MatrixFC<double> generalScaled;
};

using CCvxSolverCCS = CCvxSolver<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;
using CCvxSolverFull = CCvxSolver<LinAlg::MatrixFC<double>, LinAlg::MatrixFC<double>>;

extern template class CCvxSolver<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;
extern template class CCvxSolver<LinAlg::MatrixFC<double>, LinAlg::MatrixFC<double>>;

} // namespace RUzod::Opt
