/*
 * Factors a sparse symmetric matrix with a multifrontal LDLᵀ, adds dense columns as rank-one terms
 * and solves with the result. mf_numeric permutes the matrix, spreads it over the tree's nodes,
 * factors children before parents and then folds in the columns of V one by one. mf_solve runs a
 * forward sweep, product-form corrections, the diagonal blocks and the mirrored steps back. Nodes
 * are numbered in preorder, so descending loops meet children first and ascending loops parents
 * first. The solver's work array is shared scratch, so calls on one solver must not overlap.
 */
#include "RUzod/SparseLDLTNumeric.h"

#include "RUzod/BlockKernels.h"
#include "RUzod/DenseLDLT.h"
#include "RUzod/SparseLDLTAlloc.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace RUzod::LinAlg {

using mf_detail::area;
using mf_detail::raw;
using mf_detail::zeroed;

namespace {

// The factorisation always classifies its pivots with this tolerance.
constexpr double kFactorTolerance = 1e-14;

// Blocks are stored by columns: with lda 5, row 1 of column 2 is entry 1 + 2*5 = 11.
inline double& at(double* A, int lda, int r, int c) {
    return A[r + static_cast<long>(c) * lda];
}

// Lets the sweeps skip a product with an all-zero block. NaN counts as non-zero, so it still
// spreads.
bool anyNonZero(const double* x, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (x[i] != 0.0 || std::isnan(x[i])) {
            return true;
        }
    }
    return false;
}

// Entries are reset to null, so a later mf_fronts_free over the same list does not free a block
// twice.
void freeBlocks(double** list, int count) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::free(list[i]);
        list[i] = nullptr;
    }
}

} // namespace

// --- The numeric factor ---

mf_fronts* mf_fronts_new(mf_tree* tree, const mf_csc* Ap) {
    // Zeroed lists let mf_fronts_free release a half-built object. The tree is only borrowed and
    // must outlive the result.
    auto* F = zeroed<mf_fronts>(1);
    if (F == nullptr) {
        return nullptr;
    }
    F->tree = tree;
    const int nnodes = tree->nnodes;
    F->offdiag = zeroed<double*>(nnodes);
    F->diag = zeroed<double*>(nnodes);
    F->update = zeroed<double*>(nnodes);
    if (F->offdiag == nullptr || F->diag == nullptr || F->update == nullptr) {
        mf_fronts_free(F);
        return nullptr;
    }
    for (int i = 0; i < nnodes; ++i) {
        const mf_node& node = *tree->preorder[i];
        F->offdiag[i] = zeroed<double>(area(node.nrows, node.ncols));
        F->diag[i] = zeroed<double>(area(node.ncols, node.ncols));
        if (F->offdiag[i] == nullptr || F->diag[i] == nullptr) {
            mf_fronts_free(F);
            return nullptr;
        }
        // One pass merges a column of Ap with the node's rows and columns, t and b only moving
        // forward. Ap's rows, rowIdx and colIdx must therefore ascend, or entries get lost. With
        // rowIdx {4, 7}, an entry in row 7 moves t to 1 and lands in row 1 of offdiag.
        for (int c = 0; c < node.ncols; ++c) {
            const int g = node.colIdx[c];
            int t = 0;
            int b = 0;
            for (int s = Ap->colPtr[g]; s < Ap->colPtr[g + 1]; ++s) {
                const int row = Ap->rowIdx[s];
                while (t < node.nrows && node.rowIdx[t] < row) {
                    ++t;
                }
                if (t < node.nrows && node.rowIdx[t] == row) {
                    at(F->offdiag[i], node.nrows, t, c) = Ap->values[s];
                }
                while (b < node.ncols && node.colIdx[b] < row) {
                    ++b;
                }
                if (b < node.ncols && node.colIdx[b] == row) {
                    at(F->diag[i], node.ncols, b, c) = Ap->values[s];
                }
            }
        }
    }
    return F;
}

void mf_fronts_free(mf_fronts* F) {
    if (F == nullptr) {
        return;
    }
    const int nnodes = F->tree != nullptr ? F->tree->nnodes : 0;
    freeBlocks(F->offdiag, nnodes);
    freeBlocks(F->diag, nnodes);
    freeBlocks(F->update, nnodes);
    std::free(F->offdiag);
    std::free(F->diag);
    std::free(F->update);
    std::free(F);
}

// Adds child c's update block into its parent. relMap sends the first nInParentCols rows to the
// parent's own columns and the others to its rows below. The parent's update block must already be
// allocated.
void mf_extend_add(mf_fronts* F, int c) {
    const mf_node& child = *F->tree->preorder[c];
    const mf_node& parent = *child.parent;
    const int p = parent.order;
    const double* U = F->update[c];
    const int* map = child.relMap;
    const int t = child.nInParentCols;
    const int nr = child.nrows;
    // Only the lower triangle is moved, so relMap must ascend within each part. With nr = 3 and t
    // = 1, column 0 feeds diag and offdiag, while columns 1 and 2 feed the parent's update block.
    for (int a = 0; a < t; ++a) {
        for (int j = a; j < t; ++j) {
            at(F->diag[p], parent.ncols, map[j], map[a]) += U[j + static_cast<long>(a) * nr];
        }
        for (int j = t; j < nr; ++j) {
            at(F->offdiag[p], parent.nrows, map[j], map[a]) += U[j + static_cast<long>(a) * nr];
        }
    }
    for (int a = t; a < nr; ++a) {
        for (int j = a; j < nr; ++j) {
            at(F->update[p], parent.nrows, map[j], map[a]) += U[j + static_cast<long>(a) * nr];
        }
    }
}

namespace {

// Turns the off-diagonal rows of a node with a factored diagonal block into W = L21·L11⁻¹ and
// subtracts L21·D·L21ᵀ from its update block. False when a zero pivot's column is not negligible.
bool factorOffDiagonal(mf_fronts* F, int i) {
    const mf_node& node = *F->tree->preorder[i];
    double* diag = F->diag[i];
    double* off = F->offdiag[i];
    const int nr = node.nrows;
    const int nc = node.ncols;
    // The solve leaves L21 scaled by the roots of the pivots, so the product of off with its
    // transpose is L21·D·L21ᵀ. It must be taken before the loop below removes that scaling.
    if (ldlt_front_solve(diag, off, nr, nc, 4, kFactorTolerance) != 0) {
        return false;
    }
    blocks::syrk(nr, nc, -1.0, off, nr, F->update[i], nr);
    for (int c = 0; c < nc; ++c) {
        const double d = at(diag, nc, c, c);
        double* column = off + static_cast<long>(c) * nr;
        // For a pivot of 4, an entry 6 took 36 from the update block and now becomes 3; 3·4·3 is
        // 36 again.
        if (std::fabs(d) >= kFactorTolerance) {
            cblas_dscal(nr, 1.0 / std::sqrt(d), column, 1);
            continue;
        }
        // A pivot within the tolerance is not divided by, so its column has to be negligible too.
        for (int r = 0; r < nr; ++r) {
            if (std::fabs(column[r]) > kFactorTolerance) {
                return false;
            }
        }
    }
    // Storing W instead of L21 lets the sweeps use plain matrix products; the triangular solves
    // with L11 are left to the diagonal stages.
    blocks::trsmUnitLower(blocks::Side::Right, blocks::Op::None, nr, nc, diag, nc, off, nr);
    return true;
}

} // namespace

// Factors in place and returns 0, 1 if a zero pivot was met, 2 when out of memory or 3 when a
// block cannot be factored. The fronts must be freshly filled by mf_fronts_new, since a second run
// would factor the factors.
int mf_fronts_factor(mf_fronts* F) {
    const mf_tree& tree = *F->tree;
    bool zeroPivot = false;
    for (int i = tree.nnodes - 1; i >= 0; --i) {
        const mf_node& node = *tree.preorder[i];
        F->update[i] = zeroed<double>(area(node.nrows, node.nrows));
        if (F->update[i] == nullptr) {
            freeBlocks(F->update, tree.nnodes);
            return 2;
        }
        // The children's updates must be in before this diagonal block is factored. Each is freed
        // once absorbed, so only updates still awaited by a parent stay in memory.
        for (int s = 0; s < node.nchildren; ++s) {
            const int c = node.children[s]->order;
            mf_extend_add(F, c);
            std::free(F->update[c]);
            F->update[c] = nullptr;
        }
        const int r = ldlt_blocked(F->diag[i], node.ncols, node.ncols, kFactorTolerance);
        if (r == 3) {
            freeBlocks(F->update, tree.nnodes);
            return 3;
        }
        zeroPivot = zeroPivot || r == 1;
        if (node.nrows > 0 && !factorOffDiagonal(F, i)) {
            freeBlocks(F->update, tree.nnodes);
            return 3;
        }
        // A root has no parent to absorb and free its update block.
        if (node.parent == nullptr) {
            std::free(F->update[i]);
            F->update[i] = nullptr;
        }
    }
    return zeroPivot ? 1 : 0;
}

// --- Right-hand sides split by node ---

mf_block_vec* mf_block_vec_new(mf_tree* tree, int k) {
    auto* X = zeroed<mf_block_vec>(1);
    if (X == nullptr) {
        return nullptr;
    }
    X->tree = tree;
    X->k = k;
    X->below = zeroed<double*>(tree->nnodes);
    X->cols = zeroed<double*>(tree->nnodes);
    // All cols blocks share one allocation, in preorder.
    X->colsArena = raw<double>(area(tree->n, k));
    if (X->below == nullptr || X->cols == nullptr || X->colsArena == nullptr) {
        mf_block_vec_free(X);
        return nullptr;
    }
    // The nodes' columns must add up to n: nodes of 2 and 3 columns with k = 4 start at entries 0
    // and 8 of 20.
    std::size_t offset = 0;
    for (int i = 0; i < tree->nnodes; ++i) {
        X->cols[i] = X->colsArena + offset;
        offset += area(tree->preorder[i]->ncols, k);
    }
    return X;
}

void mf_block_vec_free(mf_block_vec* X) {
    if (X == nullptr) {
        return;
    }
    std::free(X->colsArena);
    std::free(X->belowArena);
    std::free(X->below);
    std::free(X->cols);
    std::free(X);
}

void mf_block_vec_scatter(mf_block_vec* X, const double* src, const int* perm, char layout) {
    // perm takes a permuted index to the caller's index; null means src is already in permuted
    // order. With n = 5, k = 2, g = 3 and j = 1, layout 'N' reads entry 3 + 1*5 = 8, other layouts
    // 1 + 3*2 = 7.
    const mf_tree& tree = *X->tree;
    const long n = tree.n;
    const int k = X->k;
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        for (int r = 0; r < node.ncols; ++r) {
            const long g = perm != nullptr ? perm[node.colIdx[r]] : node.colIdx[r];
            for (int j = 0; j < k; ++j) {
                at(X->cols[i], node.ncols, r, j) = layout == 'N' ? src[g + j * n] : src[j + g * k];
            }
        }
    }
}

void mf_block_vec_gather(const mf_block_vec* X, double* zuz, const int* perm) {
    const mf_tree& tree = *X->tree;
    const long n = tree.n;
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        for (int r = 0; r < node.ncols; ++r) {
            const long g = perm != nullptr ? perm[node.colIdx[r]] : node.colIdx[r];
            for (int j = 0; j < X->k; ++j) {
                zuz[g + j * n] = at(X->cols[i], node.ncols, r, j);
            }
        }
    }
}

namespace {

// The below blocks of one stage share one allocation with a fixed place per node; a block that is
// released only loses its pointer. False when out of memory.
bool openBelowArena(mf_block_vec* X) {
    const mf_tree& tree = *X->tree;
    std::size_t total = 0;
    for (int i = 0; i < tree.nnodes; ++i) {
        total += area(tree.preorder[i]->nrows, X->k);
    }
    std::free(X->belowArena);
    X->belowArena = raw<double>(total);
    return X->belowArena != nullptr;
}

// Places follow the order of calls: with k = 2, nodes of 3 and 5 rows get entries 0 to 5 and 6 to
// 15.
double* belowBlock(mf_block_vec* X, std::size_t& offset, int nrows) {
    double* block = X->belowArena + offset;
    offset += area(nrows, X->k);
    return block;
}

void closeBelowArena(mf_block_vec* X) {
    for (int i = 0; i < X->tree->nnodes; ++i) {
        X->below[i] = nullptr;
    }
    std::free(X->belowArena);
    X->belowArena = nullptr;
}

// Children go before parents. below[i] gathers what node i and its descendants subtract from rows
// of its ancestors, and the parent passes it on to its own columns or its own below block. Returns
// 2 when out of memory.
int forwardStage(mf_fronts* F, mf_block_vec* X) {
    const mf_tree& tree = *F->tree;
    const int k = X->k;
    if (!openBelowArena(X)) {
        return 2;
    }
    std::size_t offset = 0;
    for (int i = tree.nnodes - 1; i >= 0; --i) {
        const mf_node& node = *tree.preorder[i];
        if (node.nrows > 0) {
            X->below[i] = belowBlock(X, offset, node.nrows);
            std::fill_n(X->below[i], area(node.nrows, k), 0.0);
        }
        for (int s = 0; s < node.nchildren; ++s) {
            const mf_node& child = *node.children[s];
            const int c = child.order;
            for (int j = 0; j < k; ++j) {
                for (int l = 0; l < child.nrows; ++l) {
                    const double value = at(X->below[c], child.nrows, l, j);
                    if (l < child.nInParentCols) {
                        at(X->cols[i], node.ncols, child.relMap[l], j) += value;
                    } else {
                        at(X->below[i], node.nrows, child.relMap[l], j) += value;
                    }
                }
            }
            X->below[c] = nullptr;
        }
        if (node.nrows > 0 && anyNonZero(X->cols[i], area(node.ncols, k))) {
            blocks::gemm(blocks::Op::None, node.nrows, k, node.ncols, -1.0, F->offdiag[i], node.nrows,
                         X->cols[i], node.ncols, X->below[i], node.nrows);
        }
    }
    closeBelowArena(X);
    return 0;
}

// Mirrors forwardStage with the transposed blocks, parents first. A node copies the solved values
// of its below rows from its parent alone, whose below block already holds those from further up.
// A node with rows must have a parent.
int backwardStage(mf_fronts* F, mf_block_vec* X) {
    const mf_tree& tree = *F->tree;
    const int k = X->k;
    if (!openBelowArena(X)) {
        return 2;
    }
    std::size_t offset = 0;
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        if (node.nrows == 0) {
            continue;
        }
        X->below[i] = belowBlock(X, offset, node.nrows);
        const mf_node& parent = *node.parent;
        const int p = parent.order;
        for (int j = 0; j < k; ++j) {
            for (int l = 0; l < node.nrows; ++l) {
                at(X->below[i], node.nrows, l, j) = l < node.nInParentCols
                                                        ? at(X->cols[p], parent.ncols, node.relMap[l], j)
                                                        : at(X->below[p], parent.nrows, node.relMap[l], j);
            }
        }
        if (anyNonZero(X->below[i], area(node.nrows, k))) {
            blocks::gemm(blocks::Op::Transpose, node.ncols, k, node.nrows, -1.0, F->offdiag[i], node.nrows,
                         X->below[i], node.nrows, X->cols[i], node.ncols);
        }
    }
    closeBelowArena(X);
    return 0;
}

} // namespace

// Stages 0 and 1 sweep the tree; 2 to 4 treat each diagonal block on its own, handing 0 to 2 to
// ldlt_front_solve. A failed block gives 4 and leaves X partly solved.
int mf_solve_stage(mf_fronts* F, mf_block_vec* X, int stage, double tau) {
    switch (stage) {
    case 0:
        return forwardStage(F, X);
    case 1:
        return backwardStage(F, X);
    case 2:
    case 3:
    case 4:
        for (int i = 0; i < F->tree->nnodes; ++i) {
            const int ncols = F->tree->preorder[i]->ncols;
            if (ldlt_front_solve(F->diag[i], X->cols[i], ncols, X->k, stage - 2, tau) != 0) {
                return 4;
            }
        }
        return 0;
    default:
        return 0;
    }
}

// --- Dense columns by product-form updates ---

void mf_apply_product_form(mf_solver* S, int e, mf_block_vec* X, int f, int c, char direction) {
    // Applies the factor of dense column e to columns f to f + c - 1 of X, in place, once
    // mf_dense_update has filled column e of W.
    const mf_tree& tree = *S->tree;
    if (tree.nnodes == 0 || c <= 0) {
        return;
    }
    // Correcting node j with every earlier-visited node's row t amounts to one correction with their
    // sum, kept in 'sum'. The right-hand sides are independent, so they go in chunks that fit the
    // solver's work array.
    const int chunk = std::max(1, (3 * S->n) / 2);
    // work must hold two rows of chunk entries: 14 for n = 5, within 3·n.
    double* sum = S->work;
    double* t = S->work + chunk;
    const bool forward = direction == 'N';
    // Forward: W selects, V corrects, in reverse preorder. Backward: V selects, W corrects, in preorder.
    mf_block_vec* select = forward ? S->W : S->V;
    mf_block_vec* correct = forward ? S->V : S->W;
    for (int f0 = f; f0 < f + c; f0 += chunk) {
        const int width = std::min(chunk, f + c - f0);
        for (int q = 0; q < width; ++q) {
            sum[q] = 0.0;
        }
        for (int step = 0; step < tree.nnodes; ++step) {
            const int i = forward ? tree.nnodes - 1 - step : step;
            const int nc = tree.preorder[i]->ncols;
            double* cols = X->cols[i] + static_cast<long>(f0) * nc;
            const double* selectColumn = select->cols[i] + static_cast<long>(e) * nc;
            const double* correctColumn = correct->cols[i] + static_cast<long>(e) * nc;
            // A node is corrected first and its corrected values then join the sum. With select 2,
            // correct 3 and one-entry nodes holding 1 and 10, the first stays 1 and makes the sum
            // 2; the second becomes 10 - 3·2 = 4 and the sum 10.
            cblas_dger(CblasColMajor, nc, width, -1.0, correctColumn, 1, sum, 1, cols, nc);
            cblas_dgemv(CblasColMajor, CblasTrans, nc, width, 1.0, cols, nc, selectColumn, 1, 0.0, t, 1);
            for (int q = 0; q < width; ++q) {
                sum[q] += t[q];
            }
        }
    }
}

// Adds the term of dense column e to the diagonal blocks and leaves in W what
// mf_apply_product_form needs. Column e of V must already have passed the forward stage and the
// corrections of the columns before it.
void mf_dense_update(mf_solver* S, int e, double tau) {
    const mf_tree& tree = *S->tree;
    double beta = 1.0;
    for (int i = tree.nnodes - 1; i >= 0; --i) {
        const int nc = tree.preorder[i]->ncols;
        double* diag = S->fronts->diag[i];
        const double* v = S->V->cols[i] + static_cast<long>(e) * nc;
        double* w = S->W->cols[i] + static_cast<long>(e) * nc;
        ldlt_rank_one_update(diag, nc, nc, beta, v, S->work, tau);
        // w is to become beta times the inverse of the updated block applied to v, so the block
        // has to be updated first.
        for (int r = 0; r < nc; ++r) {
            w[r] = beta * v[r];
        }
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::None, nc, 1, diag, nc, w, nc);
        bool solved = true;
        for (int r = 0; r < nc && solved; ++r) {
            const double d = at(diag, nc, r, r);
            if (std::fabs(d) >= tau) {
                w[r] /= d;
            } else if (std::fabs(w[r]) > tau) {
                std::printf("XXX: LDL_SOLVE ERROR IN PDF_MF_UPDATE\n");
                solved = false;
            }
        }
        if (solved) {
            blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::Transpose, nc, 1, diag, nc, w, nc);
        }
        // Leaves the weight for the next node: with a one-entry block 2, v = 1 and beta = 1, the
        // block becomes 3, w is 1/3 and beta 2/3, which equals 1 / (1 + 1/2).
        beta *= 1.0 - cblas_ddot(nc, w, 1, v, 1);
    }
}

// --- Factorisation and solves ---

int mf_numeric(mf_solver* S, const mf_csc* A, const double* V, char layout) {
    // Cleared first, so that mf_solve refuses to run after a failure partway.
    S->factored = 0;
    if (mf_csc_is_well_formed(A) == 0 || A->ncol != S->n) {
        return 5;
    }
    mf_csc* Ap = mf_csc_permute_sym(A, S->perm);
    if (Ap == nullptr) {
        return 2;
    }
    mf_fronts_free(S->fronts);
    S->fronts = mf_fronts_new(S->tree, Ap);
    mf_csc_free(Ap);
    if (S->fronts == nullptr) {
        return 2;
    }
    const int r = mf_fronts_factor(S->fronts);
    if (r != 0 && r != 1) {
        return r;
    }
    // Reflects the sparse part alone; the dense columns below do not change it.
    S->nonsingular = r == 0 ? 1 : 0;
    if (S->m > 0) {
        mf_block_vec_scatter(S->V, V, S->perm, layout);
        if (mf_solve_stage(S->fronts, S->V, 0, S->tol) != 0) {
            return 2;
        }
        // Column i takes the corrections of the earlier columns in ascending order before its own
        // is made; column 2 takes 0, then 1.
        for (int i = 0; i < S->m; ++i) {
            for (int j = 0; j < i; ++j) {
                mf_apply_product_form(S, j, S->V, i, 1, 'N');
            }
            mf_dense_update(S, i, S->tol);
        }
    }
    S->factored = 1;
    return 0;
}

// Solves in place for the k columns of B. Mode 0 is the whole solve; mode 1 stops after the
// diagonal stage 4 and mode 2 starts with stage 3. B is written only at the end, so a failure
// leaves it unchanged.
int mf_solve(mf_solver* S, double* B, int k, int mode) {
    if (S->factored == 0) {
        return 3;
    }
    if (mode < 0 || mode > 2) {
        return 0;
    }
    mf_block_vec* X = mf_block_vec_new(S->tree, k);
    if (X == nullptr) {
        return 2;
    }
    auto fail = [X]() {
        mf_block_vec_free(X);
        return 3;
    };
    if (mode == 0 || mode == 1) {
        mf_block_vec_scatter(X, B, S->perm, 'N');
        if (mf_solve_stage(S->fronts, X, 0, S->tol) != 0) {
            return fail();
        }
        for (int i = 0; i < S->m; ++i) {
            mf_apply_product_form(S, i, X, 0, k, 'N');
        }
        if (mode == 1) {
            if (mf_solve_stage(S->fronts, X, 4, S->tol) != 0) {
                return fail();
            }
            // The halfway result stays in permuted order, and mode 2 reads it back without perm as
            // well.
            mf_block_vec_gather(X, B, nullptr);
            mf_block_vec_free(X);
            return 0;
        }
        if (mf_solve_stage(S->fronts, X, 2, S->tol) != 0) {
            return fail();
        }
    } else {
        mf_block_vec_scatter(X, B, nullptr, 'N');
        if (mf_solve_stage(S->fronts, X, 3, S->tol) != 0) {
            return fail();
        }
    }
    // Transposing a product reverses its factors, so the last dense column is applied first.
    for (int i = S->m - 1; i >= 0; --i) {
        mf_apply_product_form(S, i, X, 0, k, 'T');
    }
    if (mf_solve_stage(S->fronts, X, 1, S->tol) != 0) {
        return fail();
    }
    mf_block_vec_gather(X, B, S->perm);
    mf_block_vec_free(X);
    return 0;
}

} // namespace RUzod::LinAlg
