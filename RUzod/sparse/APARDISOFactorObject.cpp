/*
 * Solves sparse linear systems directly, with CHOLMOD for symmetric matrices and UMFPACK for
 * general ones. The constructor prepares the arrays and the analysis, Factorize computes the
 * numerical factor, and Solve works through the right-hand sides one column at a time. The phases
 * share status, where the first recorded error stops the later ones, and iparm, where each phase
 * leaves the statistics that the log report prints. On the symmetric path a supernodal factor is
 * tried first and replaced by a simplicial L·D·L^T when its pivots do not qualify.
 */
#include "RUzod/sparse/APARDISOFactorObject.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/AlignedElements.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/CholmodCommon.h"
#include "RUzod/sparse/UmfpackFactorization.h"
#include "core/LogTarget.h"

#include <cholmod.h>
#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>
#include <vector>

namespace RUzod::APARDISO {

namespace {

// After perturbed pivots, a refined solution whose residual stays above this fraction of the
// right-hand side does not solve the system (its right-hand side lies outside the range of a
// singular matrix).
constexpr double maxPerturbedResidual = 1e-8;
// Refinement stops once the backward error is at rounding level.
constexpr double refinedBackwardError = 4.0 * 2.220446049250313e-16;

// A NaN entry is skipped, because std::max keeps its first argument when the comparison is false.
// A caller that must detect NaN has to use AllFinite as well.
double NormInf(const double* v, int n) {
    double m = 0.0;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

bool AllFinite(const double* v, int n) {
    return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

} // namespace

// The factorisation of the symmetric copy, with the CHOLMOD common of the thread that made the
// object. CHOLMOD chooses the method as it does by default: a supernodal L·L^T where that pays, a
// simplicial L·D·L^T otherwise. A matrix that the supernodal method cannot take as it stands (one
// that is not positive definite, or has a pivot that the L·D·L^T would perturb) goes to the
// simplicial L·D·L^T for good, so that the outcomes are those of the L·D·L^T.
struct FactorObject::Ldlt {
    // owner is declared before common, so the shared pointer is set before the reference is bound
    // to what it points to, and it keeps that object alive for as long as the factor needs it.
    Ldlt() : owner(CHOLMOD::ThreadCommon()), common(*owner) {}
    ~Ldlt() {
        if (factor)
            cholmod_free_factor(&factor, &common);
    }
    Ldlt(const Ldlt&) = delete;
    Ldlt& operator=(const Ldlt&) = delete;

    // Sets the settings of the shared common that this factorisation relies on.
    void Configure() {
        // Other factor objects on the same thread may have left different values in the common, so
        // this runs again before each analysis, factorisation and solve.
        common.supernodal = simplicialOnly ? CHOLMOD_SIMPLICIAL : CHOLMOD_AUTO;
        common.final_ll = 0;
        common.print = 0;
        common.dbound = dbound;
    }
    bool Analyse() {
        Configure();
        // A repeated analysis, as in the fallback to the simplicial method, replaces the old
        // factor, which has to be freed first.
        if (factor)
            cholmod_free_factor(&factor, &common);
        factor = cholmod_analyze(&view, &common);
        // The common is shared: keep the statistics of this analysis.
        factorNonZeros = common.lnz;
        factorFlops = common.fl;
        return factor != nullptr && common.status == CHOLMOD_OK;
    }
    // True when a supernodal factor holds every pivot that the L·D·L^T would keep unperturbed.
    bool SupernodalFactorUsable() const {
        // minor equals n only when the factorisation got through all columns; a smaller value is
        // the column where it broke down.
        if (common.status != CHOLMOD_OK || factor->minor != factor->n)
            return false;
        const int* super = static_cast<const int*>(factor->super);
        const int* pi = static_cast<const int*>(factor->pi);
        const int* px = static_cast<const int*>(factor->px);
        const double* x = static_cast<const double*>(factor->x);
        for (std::size_t s = 0; s < factor->nsuper; ++s) {
            const int rows = pi[s + 1] - pi[s];
            for (int j = super[s]; j < super[s + 1]; ++j) {
                // Each supernode is a dense column-major block with rows as its leading dimension,
                // so successive diagonal entries lie rows + 1 apart. With rows = 5, the third
                // column has its diagonal at offset 2 · 6 = 12, which is 2 full columns plus 2
                // entries.
                const double l = x[px[s] + (j - super[s]) * (rows + 1)];
                // The square of a diagonal entry of L is the matching pivot of D, hence the
                // comparison with dbound. The negated form also rejects NaN.
                if (!(l * l >= dbound))
                    return false;
            }
        }
        return true;
    }
    // The pivots of D (the squared diagonal of a supernodal L).
    std::vector<double> Pivots() const {
        // The entries follow the factor's permuted column order, not the order of the original
        // matrix. This does not matter for counting signs.
        std::vector<double> d(factor->n);
        const double* x = static_cast<const double*>(factor->x);
        if (!factor->is_super) {
            const int* p = static_cast<const int*>(factor->p);
            // A simplicial L·D·L^T stores the entry of D first in each column, in place of the
            // unit diagonal of L.
            for (std::size_t j = 0; j < factor->n; ++j)
                d[j] = x[p[j]];
            return d;
        }
        const int* super = static_cast<const int*>(factor->super);
        const int* pi = static_cast<const int*>(factor->pi);
        const int* px = static_cast<const int*>(factor->px);
        for (std::size_t s = 0; s < factor->nsuper; ++s) {
            const int rows = pi[s + 1] - pi[s];
            for (int j = super[s]; j < super[s + 1]; ++j) {
                const double l = x[px[s] + (j - super[s]) * (rows + 1)];
                d[j] = l * l;
            }
        }
        return d;
    }

    std::shared_ptr<cholmod_common> owner;
    cholmod_common& common;
    cholmod_sparse view{};
    cholmod_factor* factor = nullptr;
    // Smallest pivot magnitude accepted without perturbation, set in Analyse from the matrix norm.
    double dbound = 0.0;
    // Once set it stays set, so later calls to Configure keep choosing the simplicial method.
    bool simplicialOnly = false;
    double factorNonZeros = 0.0;
    double factorFlops = 0.0;
};

// Errors are not thrown from here but left in status, which Factorize returns before it touches
// any factor.
FactorObject::FactorObject(const LinAlg::MatrixCCS<double>& matrix, bool symmetricMode, double epsValue,
                           bool pivoting, int maxRefinementSteps)
    : n(matrix.nCol), mtype(symmetricMode ? -2 : 11), symmetric(symmetricMode), eps(epsValue) {
    iparm[0] = 1;
    iparm[1] = 2;
    iparm[7] = maxRefinementSteps;
    iparm[9] = symmetric ? 8 : 13;
    iparm[10] = symmetric ? 1 : 0;
    iparm[12] = 1;
    // The two factor statistics stay at -1 until Factorize fills them in, so the report of phase
    // 11 shows -1 for both.
    iparm[17] = -1;
    iparm[18] = -1;
    iparm[20] = (symmetric && pivoting) ? 1 : 0;
    iparm[26] = 1;
    iparm[34] = 1;

    if (symmetric && !BuildSymmetricArrays(matrix))
        return;
    if (!Analyse(matrix))
        status = ERR_SYMBOLIC;
    Report(11);
}

FactorObject::~FactorObject() {
    ldlt.reset();
    lu.reset();
    // Only symmetric mode allocated these arrays; in unsymmetric mode the pointers lead into the
    // caller's matrix and must not be freed.
    if (symmetric) {
        delete[] ia;
        delete[] ja;
        LinAlg::ReleaseElements(a);
    }
}

// Copies the lower triangle column by column and fills in missing diagonal entries. For column 1
// with rows 0 and 2, row 0 is dropped, eps is emitted at row 1, and then row 2 follows.
bool FactorObject::BuildSymmetricArrays(const LinAlg::MatrixCCS<double>& matrix) {
    const std::size_t nnz = static_cast<std::size_t>(matrix.Size());
    try {
        ia = new int[static_cast<std::size_t>(n) + 1]();
        // The extra n places cover the worst case, in which every column lacks its diagonal entry.
        ja = new int[nnz + static_cast<std::size_t>(n)]();
        a = LinAlg::AllocateElements<double>(nnz + static_cast<std::size_t>(n));
        std::fill(a, a + nnz + static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        PrintMessage("%s\n", "Memory allocation error on creating PARDISO solver!");
        status = ERR_MEMORY;
        return false;
    }
    int emitted = 0;
    const auto emit = [this, &emitted](int column, double value) {
        ja[emitted] = column;
        a[emitted++] = value;
    };
    for (int j = 0; j < n; ++j) {
        ia[j] = emitted;
        const int* rows = matrix.rowIdx;
        const int begin = matrix.colPtr[j];
        const int end = matrix.colPtr[j + 1];
        // A diagonal entry stored anywhere in the column counts; only a missing one is added.
        bool diagonalDone = std::find(rows + begin, rows + end, j) != rows + end;
        for (int k = begin; k < end; ++k) {
            const int r = rows[k];
            if (r < j)
                continue;
            // Adding the missing diagonal just before the first entry below it keeps a sorted
            // column sorted.
            if (r > j && !diagonalDone) {
                emit(j, eps);
                ++nEpsAdded;
                diagonalDone = true;
            }
            emit(r, matrix.values[k]);
        }
        // Reached when the column has no entry on or below the diagonal, an empty column included.
        if (!diagonalDone) {
            emit(j, eps);
            ++nEpsAdded;
        }
    }
    ia[n] = emitted;
    return true;
}

// Sets normInf before anything that depends on it: the pivot bound here, and the refinement test
// in SolveColumn.
bool FactorObject::Analyse(const LinAlg::MatrixCCS<double>& matrix) {
    if (matrix.nRow != matrix.nCol)
        return false;
    if (!symmetric) {
        borrowed = &matrix;
        ia = matrix.colPtr;
        ja = matrix.rowIdx;
        a = matrix.values;
    }
    normInf = MatrixNormInf();
    if (!symmetric) {
        lu = std::make_unique<UmfpackFactorization>(matrix, iparm[7]);
        return lu->SymbolicStatus() == UMFPACK_OK;
    }
    ldlt = std::make_unique<Ldlt>();
    // The exponent is 8 in symmetric mode, so a matrix with norm 500 gets a bound of 1e-8 · 500 =
    // 5e-6.
    ldlt->dbound = std::pow(10.0, -iparm[9]) * normInf;
    cholmod_sparse& view = ldlt->view;
    view.nrow = view.ncol = static_cast<size_t>(n);
    view.nzmax = static_cast<size_t>(ia[n]);
    // The view shares the object's arrays without copying them, so they must stay in place for as
    // long as factorisations use the view.
    view.p = ia;
    view.i = ja;
    view.x = a;
    // A negative stype tells CHOLMOD that the matrix is symmetric and that its lower triangle is
    // the one to read.
    view.stype = -1;
    view.itype = CHOLMOD_INT;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.packed = 1;
    view.sorted = 1;
    // The copy keeps the caller's row order, so sortedness has to be checked. A single descent or
    // repeated row within a column clears the flag.
    for (int j = 0; j < n && view.sorted; ++j)
        for (int k = ia[j] + 1; k < ia[j + 1]; ++k)
            if (ja[k - 1] >= ja[k]) {
                view.sorted = 0;
                break;
            }
    return ldlt->Analyse();
}

// For a lower triangle holding 2 at (0,0), -3 at (1,0) and 1 at (1,1), the row sums are 2 + 3 = 5
// and 3 + 1 = 4, so the result is 5. A matrix with no rows gives 0.
double FactorObject::MatrixNormInf() const {
    // Row sums of |A|; in symmetric mode every off-diagonal entry stands for two.
    std::vector<double> rowSums(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = ia[j]; k < ia[j + 1]; ++k) {
            const int r = ja[k];
            if (r < 0 || r >= n)
                continue;
            rowSums[r] += std::fabs(a[k]);
            if (symmetric && r != j)
                rowSums[j] += std::fabs(a[k]);
        }
    return rowSums.empty() ? 0.0 : *std::max_element(rowSums.begin(), rowSums.end());
}

t_ErrVal FactorObject::Factorize() {
    if (status.IsError())
        return status;
    // Cleared first, so that a failure below cannot leave an earlier factor marked as usable.
    factorised = false;
    if (symmetric) {
        cholmod_common& common = ldlt->common;
        ldlt->Configure();
        // Reset here so that iparm[13] counts the perturbed pivots of this factorisation alone.
        common.ndbounds_hit = 0;
        cholmod_factorize(&ldlt->view, ldlt->factor, &common);
        // The supernodal result is kept only if it completed and no pivot falls under the bound.
        // Otherwise the matrix is analysed again as simplicial, where small pivots are perturbed
        // and negative ones allowed.
        if (ldlt->factor->is_super && !ldlt->SupernodalFactorUsable()) {
            ldlt->simplicialOnly = true;
            common.ndbounds_hit = 0;
            if (ldlt->Analyse())
                cholmod_factorize(&ldlt->view, ldlt->factor, &common);
        }
        // Read only now, since the fallback above may have replaced the factor.
        const cholmod_factor* f = ldlt->factor;
        // Warnings count as success: a perturbed pivot is reported as a tiny D entry.
        bool ok =
            f != nullptr && common.status >= CHOLMOD_OK && f->minor == f->n && (f->is_super || !f->is_ll);
        int positive = 0;
        int negative = 0;
        if (ok) {
            const std::vector<double> pivots = ldlt->Pivots();
            for (int j = 0; j < n; ++j) {
                const double d = pivots[static_cast<std::size_t>(j)];
                if (!std::isfinite(d) || d == 0.0)
                    ok = false;
                // By Sylvester's law of inertia, the signs of the pivots in D match the signs of
                // the eigenvalues of the factorised matrix, which is why the report can print
                // these counts as eigenvalues.
                positive += d > 0.0;
                negative += d < 0.0;
            }
        }
        iparm[13] = static_cast<int>(common.ndbounds_hit);
        iparm[17] = static_cast<int>(ldlt->factorNonZeros);
        iparm[18] = static_cast<int>(ldlt->factorFlops / 1e6);
        iparm[21] = positive;
        iparm[22] = negative;
        if (!ok)
            status = ERR_NUMERIC;
    } else {
        // The pointers and the norm are fetched again because the caller may have changed the
        // matrix's values or arrays since the analysis.
        ia = borrowed->colPtr;
        ja = borrowed->rowIdx;
        a = borrowed->values;
        normInf = MatrixNormInf();
        const int result = lu->Numeric(*borrowed);
        iparm[17] = static_cast<int>(lu->FactorNonZeros());
        iparm[18] = static_cast<int>(lu->FactorFlops() / 1e6);
        if (result != UMFPACK_OK)
            status = ERR_NUMERIC;
    }
    factorised = status.IsEmpty();
    Report(22);
    return status;
}

// Computes r = b - A·x. In symmetric mode a stored off-diagonal entry acts twice: a value 3 at row
// 2, column 0 takes 3·x[0] from r[2] and 3·x[2] from r[0].
void FactorObject::Residual(const double* b, const double* x, double* r) const {
    std::copy(b, b + n, r);
    for (int j = 0; j < n; ++j)
        for (int k = ia[j]; k < ia[j + 1]; ++k) {
            const int row = ja[k];
            if (symmetric && row < j)
                continue;
            r[row] -= a[k] * x[j];
            if (symmetric && row != j)
                r[j] -= a[k] * x[row];
        }
}

// Solves for one column and decides whether the result is acceptable. work must hold n doubles and
// is overwritten with residuals.
bool FactorObject::SolveColumn(const double* b, double* x, double* work) {
    if (symmetric) {
        cholmod_common& common = ldlt->common;
        ldlt->Configure();
        cholmod_dense rhs{};
        rhs.nrow = static_cast<size_t>(n);
        rhs.ncol = 1;
        rhs.nzmax = static_cast<size_t>(n);
        rhs.d = static_cast<size_t>(n);
        rhs.xtype = CHOLMOD_REAL;
        rhs.dtype = CHOLMOD_DOUBLE;
        const auto solveInto = [&](const double* source, double* target) {
            // The CHOLMOD field is not const, though the solve only reads the right-hand side.
            rhs.x = const_cast<double*>(source);
            cholmod_dense* solution = cholmod_solve(CHOLMOD_A, ldlt->factor, &rhs, &common);
            if (solution == nullptr)
                return false;
            const double* s = static_cast<const double*>(solution->x);
            std::copy(s, s + n, target);
            cholmod_free_dense(&solution, &common);
            return common.status >= CHOLMOD_OK;
        };
        if (!solveInto(b, x))
            return false;
        const double normB = NormInf(b, n);
        int steps = 0;
        std::vector<double> correction(static_cast<std::size_t>(n));
        // Each pass solves for the current residual and adds the correction to x. With normInf =
        // 100, a largest x of 2 and a largest b of 200, the scale is 400 and refinement stops at a
        // residual of about 3.6e-13. A limit of 0 steps skips refinement.
        for (; steps < iparm[7]; ++steps) {
            Residual(b, x, work);
            const double scale = normInf * NormInf(x, n) + normB;
            if (!(NormInf(work, n) > refinedBackwardError * scale))
                break;
            if (!solveInto(work, correction.data()))
                return false;
            for (int i = 0; i < n; ++i)
                x[i] += correction[i];
        }
        // Keeps the largest step count over all columns of the current Solve, which resets it to 0
        // at its start.
        iparm[6] = std::max(iparm[6], steps);
    } else {
        if (lu->Solve(*borrowed, b, x) != UMFPACK_OK)
            return false;
        iparm[6] = std::max(iparm[6], lu->RefinementStepsTaken());
    }
    // Has to come before the residual test, as NormInf would pass over NaN entries.
    if (!AllFinite(x, n))
        return false;
    // Only the symmetric branch of Factorize writes this count, so unsymmetric solves end here.
    if (iparm[13] == 0)
        return true;
    Residual(b, x, work);
    // For a right-hand side whose largest entry is 1000 the residual may reach 1e-5. A zero
    // right-hand side demands a residual of exactly zero.
    return NormInf(work, n) <= maxPerturbedResidual * NormInf(b, n);
}

t_ErrVal FactorObject::Solve(const LinAlg::MatrixCCS<double>&, LinAlg::MatrixFC<double>& x,
                             const LinAlg::MatrixFC<double>& b) {
    if (status.IsError())
        return status;
    iparm[6] = 0;
    std::vector<double> work(static_cast<std::size_t>(n));
    const std::size_t rows = static_cast<std::size_t>(n);
    bool ok = factorised;
    // Stops at the first column that fails; the columns before it have already been written to x.
    // Both matrices are taken as stored column after column with n rows and no gaps.
    for (int c = 0; ok && c < b.nCol; ++c)
        ok = SolveColumn(b.data + c * rows, x.data + c * rows, work.data());
    if (!ok)
        status = ERR_SOLVE;
    Report(33);
    return status;
}

// Entries 19, 29, 35 and 62 are not written by this class, so they print as 0 unless a caller sets
// them. The Mflops figure is cut to a whole number, so 2.5 million operations show as 2.
std::string FactorObject::PhaseReport(int phase) const {
    std::ostringstream out;
    out << "PARDISO: Solver phase: " << phase << "\n";
    out << "PARDISO: Matrix type: " << mtype << ", " << (symmetric ? "Symmetric" : "Non-symmetric") << "\n";
    out << "PARDISO: Matrix dimension: " << n << "\n";
    out << "PARDISO: Matrix modifications: Number of Eps (" << eps << ") added to the diagonal: " << nEpsAdded
        << "\n";
    out << "PARDISO: Pivoting scheme (BunchKaufman2x2 or 1x1): " << iparm[20] << "\n";
    out << "PARDISO OUTPUT: Number of iterative refinements: " << iparm[6] << "\n";
    out << "PARDISO OUTPUT: Number of perturbed pivots: " << iparm[13] << "\n";
    out << "PARDISO OUTPUT: Number of nonzeros in the factor LU: " << iparm[17] << "\n";
    out << "PARDISO OUTPUT: Mflops for LU factorization: " << iparm[18] << "\n";
    out << "PARDISO OUTPUT: Number of CG Iterations: " << iparm[19] << "\n";
    out << "PARDISO OUTPUT: Number of positive eigenvalues: " << iparm[21] << "\n";
    out << "PARDISO OUTPUT: Number of negative eigenvalues: " << iparm[22] << "\n";
    out << "PARDISO OUTPUT: Number of zero/negative pivots: " << iparm[29] << "\n";
    out << "PARDISO OUTPUT: Schur complement matrix computation control: " << iparm[35] << "\n";
    out << "PARDISO OUTPUT: Size of the minimum OOC memory: " << iparm[62] << "\n";
    return out.str();
}

void FactorObject::Report(int phase) const {
    const LogTarget& target = status.IsError() ? logTargets->Debug : logTargets->Trace;
    // Checked first so that the report text is not built when nobody will receive it.
    if (!target.IsEnabled())
        return;
    target.Log(PhaseReport(phase));
    if (status.IsError())
        target.Log("PARDISO ERROR: 1\n");
}

t_ErrVal SolveOnce(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b, bool symmetric, double eps, bool pivoting,
                   int maxRefinementSteps) {
    FactorObject solver(a, symmetric, eps, pivoting, maxRefinementSteps);
    // An error from the constructor also surfaces here, as Factorize returns a recorded status
    // unchanged.
    t_ErrVal result = solver.Factorize();
    if (result.IsError())
        return result;
    return solver.Solve(a, x, b);
}

} // namespace RUzod::APARDISO
