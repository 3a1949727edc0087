/*
 * Factorises a sparse symmetric matrix as LDLᵀ over a tree of nodes, works dense columns V into
 * the factor, and solves with the result. mf_numeric maps A's entries into one block array,
 * eliminates children before parents and passes update blocks upward on a stack. With dense
 * columns the offdiag blocks hold W = L21·L11⁻¹, and solves run in stages on vectors split by
 * node, with one product form per column. Without them the blocks hold L21 and solves walk one
 * work vector. mf_solve refuses to run until mf_numeric has succeeded; forward passes use reverse
 * preorder, backward passes preorder.
 */
#include "RUzod/sparse/SparseLDLTNumeric.h"

#include "RUzod/linalg/BlockKernels.h"
#include "RUzod/linalg/DenseLDLT.h"
#include "RUzod/sparse/SparseLDLTAlloc.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace RUzod::LinAlg {

using mf_detail::area;
using mf_detail::raw;
using mf_detail::zeroed;

namespace {

// The factorisation always classifies its pivots with this tolerance.
constexpr double kFactorTolerance = 1e-14;

// Blocks are column-major. The column index is widened to long before the multiplication, so the
// offset is not computed in int.
inline double& at(double* A, int lda, int r, int c) {
    return A[r + static_cast<long>(c) * lda];
}

// Lets the solves skip a matrix product when a whole block is zero, which is common with sparse
// right-hand sides. A NaN counts as non-zero, so it is carried on through the product instead of
// being dropped.
bool anyNonZero(const double* x, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (x[i] != 0.0 || std::isnan(x[i])) {
            return true;
        }
    }
    return false;
}

} // namespace

// --- The numeric factor ---

mf_fronts* mf_fronts_new(mf_tree* tree, int keepsW) {
    // The record starts zeroed, so mf_fronts_free can be called on a half-built one: pointers not
    // yet set are null and freeing them does nothing.
    auto* F = zeroed<mf_fronts>(1);
    if (F == nullptr) {
        return nullptr;
    }
    // The tree is borrowed: mf_fronts_free leaves it alone, and it has to outlive this record.
    F->tree = tree;
    F->keepsW = keepsW;
    const int nnodes = tree->nnodes;
    F->offdiag = zeroed<double*>(nnodes);
    F->diag = zeroed<double*>(nnodes);
    F->update = zeroed<double*>(nnodes);
    if (F->offdiag == nullptr || F->diag == nullptr || F->update == nullptr) {
        mf_fronts_free(F);
        return nullptr;
    }
    // The blocks lie in the order of factorisation (reverse preorder), each diag block before its
    // offdiag block. The update stack is sized by running the factorisation's pushes and pops.
    std::size_t total = 0;
    // Example: leaves with 2 and 3 rows push 4 and 9 doubles, so top is 13. Their parent with 1
    // row needs its own block above them, which makes the peak 14; then both children are dropped
    // and top falls to 1.
    std::size_t top = 0;
    std::size_t peak = 0;
    for (int i = nnodes - 1; i >= 0; --i) {
        const mf_node& node = *tree->preorder[i];
        total += area(node.ncols, node.ncols) + area(node.nrows, node.ncols);
        F->maxCols = std::max(F->maxCols, node.ncols);
        F->maxRows = std::max(F->maxRows, node.nrows);
        std::size_t children = 0;
        for (int c = 0; c < node.nchildren; ++c) {
            children += area(node.children[c]->nrows, node.children[c]->nrows);
        }
        // The peak is taken before the children are removed, because a node's own block exists
        // together with its children's blocks while their rows are being added.
        const std::size_t own = area(node.nrows, node.nrows);
        peak = std::max(peak, top + own);
        top = top - children + own;
    }
    F->blockSize = static_cast<long>(total);
    F->stackSize = static_cast<long>(peak);
    F->blocks = raw<double>(total);
    F->stack = raw<double>(peak);
    if (F->blocks == nullptr || F->stack == nullptr) {
        mf_fronts_free(F);
        return nullptr;
    }
    // This walk must use the same order and sizes as the sum above. Example: a first visited node
    // with 2 columns and 1 row gets diag at 0 and offdiag at 4, and the next node's diag starts at
    // 6.
    std::size_t offset = 0;
    for (int i = nnodes - 1; i >= 0; --i) {
        const mf_node& node = *tree->preorder[i];
        F->diag[i] = F->blocks + offset;
        offset += area(node.ncols, node.ncols);
        F->offdiag[i] = F->blocks + offset;
        offset += area(node.nrows, node.ncols);
    }
    return F;
}

void mf_fronts_free(mf_fronts* F) {
    if (F == nullptr) {
        return;
    }
    // The diag and offdiag blocks all point into blocks, and the update blocks into stack, so
    // freeing the two arenas and the three pointer tables releases everything the record owns.
    std::free(F->blocks);
    std::free(F->stack);
    std::free(F->offdiag);
    std::free(F->diag);
    std::free(F->update);
    std::free(F);
}

namespace {

// The first index of the run at the end of [from, to) that map sends to consecutive places.
int consecutiveTail(const int* map, int from, int to) {
    // Example: for map = 0, 2, 5, 6, 7 over [0, 5) the walk back stops at index 2, since 2 is not
    // 5 − 1. An empty range starts at from − 1 and is lifted back to from by the final max.
    int s = to - 1;
    while (s > from && map[s - 1] == map[s] - 1) {
        --s;
    }
    return std::max(s, from);
}

// dst[map[j]] += src[j] for j in [from, to); from tail on, map is consecutive and the sum a plain
// vector addition.
inline void addSegment(double* __restrict dst, const double* __restrict src, const int* map, int from, int to,
                       int tail) {
    // The tail is computed once for a whole block while from moves on with the column, so tail may
    // lie before from; clamping keeps the split inside [from, to].
    const int split = std::max(from, std::min(tail, to));
    for (int j = from; j < split; ++j) {
        dst[map[j]] += src[j];
    }
    // The test also guards map[split], which must not be read when the segment is empty or has no
    // consecutive part.
    if (split < to) {
        double* __restrict d = dst + map[split];
        const double* __restrict x = src + split;
        const int count = to - split;
        for (int j = 0; j < count; ++j) {
            d[j] += x[j];
        }
    }
}

} // namespace

namespace {

// The part of child c's update block that falls in its parent's pivot columns goes to the parent's
// diag and offdiag blocks (before the parent is factorised), ...
void extendAddColumns(mf_fronts* F, int c) {
    const mf_node& child = *F->tree->preorder[c];
    const mf_node& parent = *child.parent;
    const int p = parent.order;
    const double* U = F->update[c];
    const int* map = child.relMap;
    // The first t entries of relMap number the parent's pivot columns and the remaining ones
    // number the parent's rows; the same split applies to the rows and the columns of U.
    const int t = child.nInParentCols;
    const int nr = child.nrows;
    const int colsTail = consecutiveTail(map, 0, t);
    const int rowsTail = consecutiveTail(map, t, nr);
    // Column a is read from its diagonal down, since just the lower triangle of U is meaningful.
    // Rows a to t−1 land in the parent's diag block and rows t to nr−1 in its offdiag block, both
    // in parent column map[a].
    for (int a = 0; a < t; ++a) {
        const double* u = U + static_cast<long>(a) * nr;
        addSegment(F->diag[p] + static_cast<long>(map[a]) * parent.ncols, u, map, a, t, colsTail);
        addSegment(F->offdiag[p] + static_cast<long>(map[a]) * parent.nrows, u, map, t, nr, rowsTail);
    }
}

// ... and the rest to the parent's update block.
void extendAddUpdate(mf_fronts* F, int c) {
    const mf_node& child = *F->tree->preorder[c];
    const mf_node& parent = *child.parent;
    const int p = parent.order;
    const double* U = F->update[c];
    const int* map = child.relMap;
    const int t = child.nInParentCols;
    const int nr = child.nrows;
    const int rowsTail = consecutiveTail(map, t, nr);
    // Columns below t were taken by extendAddColumns, so the two functions together add each
    // lower-triangle entry once. When all the child's rows are pivots of the parent the loop is
    // empty, and a null parent update block is never touched.
    for (int a = t; a < nr; ++a) {
        const double* u = U + static_cast<long>(a) * nr;
        addSegment(F->update[p] + static_cast<long>(map[a]) * parent.nrows, u, map, a, nr, rowsTail);
    }
}

} // namespace

// Suits a parent whose update block already holds values to add to. factorNodes calls the two
// halves separately, because the parent's own syrk overwrites that block between them.
void mf_extend_add(mf_fronts* F, int c) {
    extendAddColumns(F, c);
    extendAddUpdate(F, c);
}

namespace {

// Turns the off-diagonal rows of a node with a factored diagonal block into L21 (or W = L21·L11⁻¹)
// and sets its update block to −L21·D·L21ᵀ. False when a zero pivot's column is not negligible.
bool factorOffDiagonal(mf_fronts* F, int i) {
    const mf_node& node = *F->tree->preorder[i];
    double* diag = F->diag[i];
    double* off = F->offdiag[i];
    const int nr = node.nrows;
    const int nc = node.ncols;
    // off ← A21·L11⁻ᵀ·D^-½ = L21·D^½
    if (ldlt_front_solve(diag, off, nr, nc, 4, kFactorTolerance) != 0) {
        return false;
    }
    // This has to come before the columns are rescaled: off still holds L21·D^½, so the plain
    // product off·offᵀ already contains D.
    blocks::syrk(nr, nc, -1.0, off, nr, F->update[i], nr, 0.0);
    for (int c = 0; c < nc; ++c) {
        const double d = at(diag, nc, c, c);
        double* column = off + static_cast<long>(c) * nr;
        // Dividing by √d turns L21·D^½ into L21. Example: with d = 4 a stored 6 becomes 3, while
        // the update block has received −36 = −3·4·3.
        if (std::fabs(d) >= kFactorTolerance) {
            cblas_dscal(nr, 1.0 / std::sqrt(d), column, 1);
            continue;
        }
        // A zero pivot gives nothing to divide by. The column may stay as it is if its entries are
        // within the tolerance; a larger one means the pivot cannot be eliminated and the
        // factorisation fails.
        for (int r = 0; r < nr; ++r) {
            if (std::fabs(column[r]) > kFactorTolerance) {
                return false;
            }
        }
    }
    // W lets the staged solves eliminate rows straight from the unsolved pivot entries, leaving
    // L11 to the diagonal stage. That matters because mf_dense_update later changes the diag
    // blocks but not the offdiag ones.
    if (F->keepsW != 0) {
        blocks::trsmUnitLower(blocks::Side::Right, blocks::Op::None, nr, nc, diag, nc, off, nr);
    }
    return true;
}

// Moves the lower triangle of the n × n block from src down to dst (dst <= src, overlap allowed).
void moveLower(double* dst, const double* src, int n) {
    // Columns go in ascending order: as dst does not lie above src, writing column j cannot reach
    // a later column that is still to be read. memmove covers the overlap within one column.
    for (int j = 0; j < n; ++j) {
        const long start = static_cast<long>(j) * n + j;
        std::memmove(dst + start, src + start, static_cast<std::size_t>(n - j) * sizeof(double));
    }
}

} // namespace

// --- Assembly of a matrix's entries into the blocks ---

// The entries of a matrix of the analysed order that the factor takes (those on and below the
// diagonal in pivot order that lie in the factor's pattern), node by node: the entries of the node
// at preorder position i are source[nodeStart[i]] ... source[nodeStart[i+1]-1] of A, going to
// place[...] in the blocks. With the pattern the map was made for.
struct mf_assembly {
    int n;
    int nnz;
    // Private copies of A's column pointers and row indices, so samePattern compares contents and
    // does not depend on the caller's arrays staying alive.
    int* colPtr;
    int* rowIdx;
    int* nodeStart;
    // Room for nnz entries is allocated, but just the first nodeStart[nnodes] of source and place
    // are filled.
    int* source;
    // Offsets from the start of the blocks array, not pointers; they fit the block layout of the
    // fronts the map was built from.
    long* place;
};

// Accepts null and a partly allocated map, which is what newAssembly passes when one of its
// allocations fails.
void mf_assembly_free(mf_assembly* map) {
    if (map == nullptr) {
        return;
    }
    std::free(map->colPtr);
    std::free(map->rowIdx);
    std::free(map->nodeStart);
    std::free(map->source);
    std::free(map->place);
    std::free(map);
}

namespace {

// Zeroes the lower triangle of node i's diag block and its offdiag block and puts the node's entries
// of A in their places.
void assembleNode(mf_fronts* F, int i, const mf_assembly* map, const mf_csc* A) {
    const mf_node& node = *F->tree->preorder[i];
    const int nc = node.ncols;
    double* diag = F->diag[i];
    // The strict upper triangle of the diag block is not cleared and may hold leftovers from an
    // earlier factorisation, so code reading the block must keep to the lower triangle.
    for (int c = 0; c < nc; ++c) {
        std::fill_n(diag + static_cast<long>(c) * nc + c, nc - c, 0.0);
    }
    std::fill_n(F->offdiag[i], area(node.nrows, nc), 0.0);
    // Values are assigned, not added, so this must run before any child's columns are added into
    // the same blocks.
    for (int q = map->nodeStart[i]; q < map->nodeStart[i + 1]; ++q) {
        F->blocks[map->place[q]] = A->values[map->source[q]];
    }
}

// Factorises every node, children before parents, first assembling each node's entries from A when
// map is given. Returns 0, 1 (zero pivots met) or 3.
int factorNodes(mf_fronts* F, const mf_assembly* map, const mf_csc* A) {
    const mf_tree& tree = *F->tree;
    bool zeroPivot = false;
    // Clears pointers left by an earlier run, including one that stopped half way.
    std::fill_n(F->update, tree.nnodes, nullptr);
    // The update blocks form a stack: when a node comes (children before parents, in reverse
    // preorder) its children's blocks lie on the top. Its own block is made above them (written by
    // the node's own update first, then receiving their rows) and then moves down to where they
    // began.
    std::size_t top = 0;
    for (int i = tree.nnodes - 1; i >= 0; --i) {
        const mf_node& node = *tree.preorder[i];
        // The children's blocks are the topmost ones on the stack, so subtracting their sizes
        // gives the place where the first of them began. For a leaf, base equals top.
        std::size_t base = top;
        for (int s = 0; s < node.nchildren; ++s) {
            base -= area(node.children[s]->nrows, node.children[s]->nrows);
        }
        const int nr = node.nrows;
        F->update[i] = nr > 0 ? F->stack + top : nullptr;
        if (map != nullptr) {
            assembleNode(F, i, map, A);
        }
        // The pivot columns must have received all the children's contributions before
        // ldlt_blocked factors them in place.
        for (int s = 0; s < node.nchildren; ++s) {
            extendAddColumns(F, node.children[s]->order);
        }
        const int r = ldlt_blocked(F->diag[i], node.ncols, node.ncols, kFactorTolerance);
        if (r == 3) {
            return 3;
        }
        zeroPivot = zeroPivot || r == 1;
        if (nr > 0 && !factorOffDiagonal(F, i)) {
            return 3;
        }
        // The children's remaining rows are added after factorOffDiagonal, which sets this node's
        // update block from scratch and would erase anything added earlier.
        for (int s = 0; s < node.nchildren; ++s) {
            const int c = node.children[s]->order;
            if (nr > 0) {
                extendAddUpdate(F, c);
            }
            F->update[c] = nullptr;
        }
        // The children's blocks are used up by now, so their space may be overwritten. If base
        // equals top the block already lies where it belongs.
        if (nr > 0 && base != top) {
            moveLower(F->stack + base, F->update[i], nr);
            F->update[i] = F->stack + base;
        }
        top = base + area(nr, nr);
    }
    return zeroPivot ? 1 : 0;
}

} // namespace

// Works on blocks the caller has already filled with the matrix. The factor replaces those
// entries, so they must be filled again before another call.
int mf_fronts_factor(mf_fronts* F) {
    return factorNodes(F, nullptr, nullptr);
}

namespace {

// The sizes are compared first: the short-circuit keeps the array comparisons within the lengths
// the map was allocated with. A null map counts as a different pattern. Values are not compared,
// so a matrix with new numbers can reuse the map.
bool samePattern(const mf_assembly* map, const mf_csc* A) {
    const int n = A->ncol;
    return map != nullptr && map->n == n && map->nnz == A->colPtr[n] &&
           std::equal(A->colPtr, A->colPtr + n + 1, map->colPtr) &&
           std::equal(A->rowIdx, A->rowIdx + map->nnz, map->rowIdx);
}

// Built by inverting the permutation, recording for each pivot column its node and local position,
// and then walking A's columns in node order. Returns null when memory runs out, including when
// one of the temporary vectors throws.
mf_assembly* newAssembly(const mf_solver* S, const mf_csc* A) {
    const mf_fronts& F = *S->fronts;
    const mf_tree& tree = *S->tree;
    const int n = A->ncol;
    const int nnz = A->colPtr[n];
    auto* map = zeroed<mf_assembly>(1);
    if (map == nullptr) {
        return nullptr;
    }
    map->n = n;
    map->nnz = nnz;
    map->colPtr = raw<int>(static_cast<std::size_t>(n) + 1);
    map->rowIdx = raw<int>(nnz);
    map->nodeStart = raw<int>(static_cast<std::size_t>(tree.nnodes) + 1);
    map->source = raw<int>(nnz);
    map->place = raw<long>(nnz);
    std::vector<int> inverse;
    std::vector<int> nodeOf;
    std::vector<int> local;
    std::vector<int> rowPosition;
    try {
        inverse.resize(static_cast<std::size_t>(n));
        nodeOf.resize(static_cast<std::size_t>(n));
        local.resize(static_cast<std::size_t>(n));
        rowPosition.assign(static_cast<std::size_t>(n), -1);
    } catch (const std::bad_alloc&) {
        mf_assembly_free(map);
        return nullptr;
    }
    if (map->colPtr == nullptr || map->rowIdx == nullptr || map->nodeStart == nullptr ||
        map->source == nullptr || map->place == nullptr) {
        mf_assembly_free(map);
        return nullptr;
    }
    std::copy(A->colPtr, A->colPtr + n + 1, map->colPtr);
    std::copy(A->rowIdx, A->rowIdx + nnz, map->rowIdx);
    // perm leads from pivot order to A's numbering and inverse leads back. Example: perm = 2, 0, 1
    // gives inverse[2] = 0, inverse[0] = 1 and inverse[1] = 2.
    for (int i = 0; i < n; ++i) {
        inverse[S->perm[i]] = i;
    }
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        for (int c = 0; c < node.ncols; ++c) {
            nodeOf[node.colIdx[c]] = i;
            local[node.colIdx[c]] = c;
        }
    }
    int count = 0;
    for (int i = 0; i < tree.nnodes; ++i) {
        map->nodeStart[i] = count;
        const mf_node& node = *tree.preorder[i];
        const long diag = F.diag[i] - F.blocks;
        const long off = F.offdiag[i] - F.blocks;
        // rowPosition is not reset between nodes, so entries from earlier nodes remain. The lookup
        // below therefore accepts a position only if it is in range and rowIdx at that position
        // names the same row.
        for (int r = 0; r < node.nrows; ++r) {
            rowPosition[node.rowIdx[r]] = r;
        }
        for (int c = 0; c < node.ncols; ++c) {
            const int column = node.colIdx[c];
            const int g = S->perm[column];
            for (int t = A->colPtr[g]; t < A->colPtr[g + 1]; ++t) {
                const int row = inverse[A->rowIdx[t]];
                // Entries above the diagonal in pivot order are passed over, so a matrix storing
                // both triangles gives one entry per pair. With perm = 2, 0, 1, A's entry (0, 2)
                // becomes row 1, column 0 and is taken; its mirror (2, 0) becomes row 0, column 1
                // and is skipped.
                if (row < column) {
                    continue;
                }
                // A row owned by the same node belongs to the diag block, whose leading dimension
                // is ncols. Otherwise it is looked up among the node's offdiag rows, where the
                // leading dimension is nrows.
                if (nodeOf[row] == i) {
                    map->source[count] = t;
                    map->place[count++] = diag + local[row] + static_cast<long>(c) * node.ncols;
                } else if (rowPosition[row] >= 0 && rowPosition[row] < node.nrows &&
                           node.rowIdx[rowPosition[row]] == row) {
                    map->source[count] = t;
                    map->place[count++] = off + rowPosition[row] + static_cast<long>(c) * node.nrows;
                }
            }
        }
    }
    // The closing entry lets assembleNode read nodeStart[i + 1] for the last node too.
    map->nodeStart[tree.nnodes] = count;
    return map;
}

} // namespace

// --- Right-hand sides split by node ---

mf_block_vec* mf_block_vec_new(mf_tree* tree, int k) {
    // belowArena stays null here, as the forward and backward stages allocate it for themselves.
    // The cols blocks are uninitialised until mf_block_vec_scatter fills them.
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

// src is column-major for layout 'N' and row-major otherwise: with n = 4 and k = 2, entry (1, 1)
// is read from index 5 or from index 3. A null perm means src is already in pivot order.
void mf_block_vec_scatter(mf_block_vec* X, const double* src, const int* perm, char layout) {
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

// The output is column-major with n rows. With perm the rows return to the original numbering;
// with null they stay in pivot order.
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
    // Drops an arena that may still be there, so opening a stage does not leak it.
    std::free(X->belowArena);
    X->belowArena = raw<double>(total);
    return X->belowArena != nullptr;
}

// Hands out the next nrows × k piece and advances offset. Each stage calls it in its own visiting
// order, so a node's place can differ between the two stages.
double* belowBlock(mf_block_vec* X, std::size_t& offset, int nrows) {
    double* block = X->belowArena + offset;
    offset += area(nrows, X->k);
    return block;
}

// The per-node pointers are cleared along with the arena, so none is left pointing into freed
// memory.
void closeBelowArena(mf_block_vec* X) {
    for (int i = 0; i < X->tree->nnodes; ++i) {
        X->below[i] = nullptr;
    }
    std::free(X->belowArena);
    X->belowArena = nullptr;
}

// Eliminates with W from the leaves up: below[i] gathers the corrections for the rows under node
// i, and the parent adds them to its cols or passes them on in its own below. The cols blocks are
// not solved with L11 here. Returns 2 if the arena cannot be allocated, before any cols block has
// changed.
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
        // The children's corrections must already be in cols, as the product uses the final pivot
        // values. Example: a pivot entry 2 with W = 0.5 puts −1 in below, which the parent then
        // adds.
        if (node.nrows > 0 && anyNonZero(X->cols[i], area(node.ncols, k))) {
            blocks::gemm(blocks::Op::None, node.nrows, k, node.ncols, -1.0, F->offdiag[i], node.nrows,
                         X->cols[i], node.ncols, X->below[i], node.nrows);
        }
    }
    closeBelowArena(X);
    return 0;
}

// The reverse pass, from the roots down: a node copies the finished values of its rows from its
// parent's cols and below blocks, then subtracts Wᵀ times them from its own cols.
int backwardStage(mf_fronts* F, mf_block_vec* X) {
    const mf_tree& tree = *F->tree;
    const int k = X->k;
    if (!openBelowArena(X)) {
        return 2;
    }
    std::size_t offset = 0;
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        // A node without rows has nothing to fetch, so its parent is never looked at; a node that
        // has rows must have one.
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

// Stage 0 is the forward pass, 1 the backward pass, and 2 to 4 solve with the diag blocks in modes
// 0 to 2 of ldlt_front_solve. Returns 2 when memory runs out and 4 when a diagonal solve fails, by
// which time earlier nodes are already changed. Other stage numbers do nothing and return 0.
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
    const mf_tree& tree = *S->tree;
    if (tree.nnodes == 0 || c <= 0) {
        return;
    }
    // Correcting node j with every earlier-visited node's row t amounts to one correction with their
    // sum, kept in 'sum'. The right-hand sides are independent, so they go in chunks that fit the
    // solver's work array.
    const int chunk = std::max(1, (3 * S->n) / 2);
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
            // The correction comes before the dot product, because later nodes need the corrected
            // values. Example going forward with one column per node: x = 4 and w = 0.5 make sum
            // 2, and the next node with x = 10 and v = 3 becomes 10 − 3·2 = 4.
            cblas_dger(CblasColMajor, nc, width, -1.0, correctColumn, 1, sum, 1, cols, nc);
            cblas_dgemv(CblasColMajor, CblasTrans, nc, width, 1.0, cols, nc, selectColumn, 1, 0.0, t, 1);
            for (int q = 0; q < width; ++q) {
                sum[q] += t[q];
            }
        }
    }
}

// Works dense column e into the diag blocks, node by node in reverse preorder, and fills column e
// of W for the product form. Column e of V must already have gone through the forward stage and
// the product forms of the columns before it. beta carries the remaining weight of the update from
// node to node.
void mf_dense_update(mf_solver* S, int e, double tau) {
    const mf_tree& tree = *S->tree;
    double beta = 1.0;
    for (int i = tree.nnodes - 1; i >= 0; --i) {
        const int nc = tree.preorder[i]->ncols;
        double* diag = S->fronts->diag[i];
        const double* v = S->V->cols[i] + static_cast<long>(e) * nc;
        double* w = S->W->cols[i] + static_cast<long>(e) * nc;
        ldlt_rank_one_update(diag, nc, nc, beta, v, S->work, tau);
        // w becomes beta times the solution of the updated diag block for v, so
        // ldlt_rank_one_update has to come first.
        for (int r = 0; r < nc; ++r) {
            w[r] = beta * v[r];
        }
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::None, nc, 1, diag, nc, w, nc);
        bool solved = true;
        for (int r = 0; r < nc && solved; ++r) {
            const double d = at(diag, nc, r, r);
            // For a pivot below tau an entry that is itself within tau is left undivided.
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
        // Example with one column: if the updated pivot is 8, v = 2 and beta = 1, then w = 2/8 =
        // 0.25 and beta becomes 1 − 0.25·2 = 0.5 for the next node.
        beta *= 1.0 - cblas_ddot(nc, w, 1, v, 1);
    }
}

// --- Factorisation and solves ---

int mf_numeric(mf_solver* S, const mf_csc* A, const double* V, char layout) {
    // Cleared first, so that after any early return mf_solve rejects the incomplete factor.
    S->factored = 0;
    if (mf_csc_is_well_formed(A) == 0 || A->ncol != S->n) {
        return 5;
    }
    if (S->fronts == nullptr) {
        // The fronts are created once and reused for later matrices; whether they hold W or L21 is
        // settled here by the presence of dense columns.
        S->fronts = mf_fronts_new(S->tree, S->m > 0 ? 1 : 0);
        if (S->fronts == nullptr) {
            return 2;
        }
    }
    if (!samePattern(S->assembly, A)) {
        mf_assembly_free(S->assembly);
        S->assembly = newAssembly(S, A);
        if (S->assembly == nullptr) {
            return 2;
        }
    }
    const int r = factorNodes(S->fronts, S->assembly, A);
    if (r != 0 && r != 1) {
        return r;
    }
    // Reflects the pivots of A alone, since the dense columns are worked in afterwards.
    S->nonsingular = r == 0 ? 1 : 0;
    if (S->m > 0) {
        mf_block_vec_scatter(S->V, V, S->perm, layout);
        if (mf_solve_stage(S->fronts, S->V, 0, S->tol) != 0) {
            return 2;
        }
        // Column i must pass through the product forms of all the columns before it and then make
        // its own update. For i = 2 that means forms 0 and 1 first, then mf_dense_update for 2.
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

namespace {

// Solves with a factor that holds L21 (no dense columns) on right-hand sides Y in pivot order
// (n × k, column-major), node by node through the whole vector; g is room for (maxCols + maxRows)·k
// doubles.

void forwardWithL(const mf_fronts& F, double* Y, long n, int k, double* g) {
    // Unlike the staged solves, this pass finishes x with L11 and subtracts L21·x directly from
    // the rows of Y, addressed by rowIdx, so nothing is handed from child to parent.
    const mf_tree& tree = *F.tree;
    for (int i = tree.nnodes - 1; i >= 0; --i) {
        const mf_node& node = *tree.preorder[i];
        const int nc = node.ncols;
        const int nr = node.nrows;
        double* x = g;
        for (int j = 0; j < k; ++j) {
            for (int r = 0; r < nc; ++r) {
                x[r + j * nc] = Y[node.colIdx[r] + j * n];
            }
        }
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::None, nc, k, F.diag[i], nc, x, nc);
        for (int j = 0; j < k; ++j) {
            for (int r = 0; r < nc; ++r) {
                Y[node.colIdx[r] + j * n] = x[r + j * nc];
            }
        }
        if (nr == 0 || !anyNonZero(x, area(nc, k))) {
            continue;
        }
        // The product is formed in a compact block behind x and then scattered, because the node's
        // rows are generally not adjacent in Y.
        double* t = g + area(nc, k);
        std::fill_n(t, area(nr, k), 0.0);
        blocks::gemm(blocks::Op::None, nr, k, nc, 1.0, F.offdiag[i], nr, x, nc, t, nr);
        for (int j = 0; j < k; ++j) {
            for (int r = 0; r < nr; ++r) {
                Y[node.rowIdx[r] + j * n] -= t[r + j * nr];
            }
        }
    }
}

void backwardWithL(const mf_fronts& F, double* Y, long n, int k, double* g) {
    const mf_tree& tree = *F.tree;
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        const int nc = node.ncols;
        const int nr = node.nrows;
        double* x = g;
        double* t = g + area(nc, k);
        // Ancestors come earlier in preorder, so the entries of Y at rowIdx are final when they
        // are copied into t.
        for (int j = 0; j < k; ++j) {
            for (int r = 0; r < nc; ++r) {
                x[r + j * nc] = Y[node.colIdx[r] + j * n];
            }
            for (int r = 0; r < nr; ++r) {
                t[r + j * nr] = Y[node.rowIdx[r] + j * n];
            }
        }
        if (nr > 0 && anyNonZero(t, area(nr, k))) {
            blocks::gemm(blocks::Op::Transpose, nc, k, nr, -1.0, F.offdiag[i], nr, t, nr, x, nc);
        }
        // The transposed L11 solve comes last, after the contributions of the rows below have been
        // subtracted from x.
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::Transpose, nc, k, F.diag[i], nc, x, nc);
        for (int j = 0; j < k; ++j) {
            for (int r = 0; r < nc; ++r) {
                Y[node.colIdx[r] + j * n] = x[r + j * nc];
            }
        }
    }
}

// Y ← D⁻¹·Y (squareRoot false) or D^-½·Y. A zero pivot leaves its row alone when the row is
// negligible and fails otherwise.
bool diagonalWithL(const mf_fronts& F, double* Y, long n, int k, double tau, bool squareRoot) {
    const mf_tree& tree = *F.tree;
    for (int i = 0; i < tree.nnodes; ++i) {
        const mf_node& node = *tree.preorder[i];
        for (int c = 0; c < node.ncols; ++c) {
            const double d = F.diag[i][c + static_cast<long>(c) * node.ncols];
            double* y = Y + node.colIdx[c];
            if (std::fabs(d) < tau) {
                for (int j = 0; j < k; ++j) {
                    if (std::fabs(y[j * n]) > tau) {
                        return false;
                    }
                }
                continue;
            }
            // Example: with d = 4 an entry 6 becomes 1.5, or 3 with the square root. Applying the
            // square-root form twice gives the full division, which is how modes 1 and 2 of
            // solveWithL combine.
            const double s = squareRoot ? std::sqrt(d) : d;
            for (int j = 0; j < k; ++j) {
                y[j * n] /= s;
            }
        }
    }
    return true;
}

// Mode 0 solves fully. Mode 1 stops after the forward half and D^-½ and leaves the result in pivot
// order; mode 2 takes such a vector and does the second half, so running 1 and then 2 gives the
// solution of mode 0.
int solveWithL(mf_solver* S, double* B, int k, int mode) {
    const mf_fronts& F = *S->fronts;
    const long n = S->n;
    // Room for Y and, behind it, the scratch g of the largest node. Example: n = 10, k = 2,
    // maxCols = 3 and maxRows = 4 need 20 + 14 = 34 doubles, with g starting at 20.
    const std::size_t needed = area(S->n, k) + area(F.maxCols + F.maxRows, k);
    if (S->solveWork == nullptr || static_cast<std::size_t>(S->solveWorkSize) < needed) {
        std::free(S->solveWork);
        // The size is set to 0 before allocating, so a failure leaves a null buffer with a
        // matching size. A buffer that is large enough is kept for later solves.
        S->solveWorkSize = 0;
        S->solveWork = raw<double>(needed);
        if (S->solveWork == nullptr) {
            return 2;
        }
        S->solveWorkSize = static_cast<long>(needed);
    }
    double* Y = S->solveWork;
    double* g = Y + area(S->n, k);
    for (int j = 0; j < k; ++j) {
        for (long i = 0; i < n; ++i) {
            Y[i + j * n] = B[(mode == 2 ? i : S->perm[i]) + j * n];
        }
    }
    if (mode != 2) {
        forwardWithL(F, Y, n, k, g);
    }
    // On failure B still holds the right-hand sides, as the work so far was done on the copy in Y.
    if (!diagonalWithL(F, Y, n, k, S->tol, mode != 0)) {
        return 3;
    }
    if (mode != 1) {
        backwardWithL(F, Y, n, k, g);
    }
    for (int j = 0; j < k; ++j) {
        for (long i = 0; i < n; ++i) {
            B[(mode == 1 ? i : S->perm[i]) + j * n] = Y[i + j * n];
        }
    }
    return 0;
}

} // namespace

// Overwrites the n × k column-major B with the result. Returns 3 without a valid factor or when a
// solve fails, and 2 when its work memory cannot be allocated; an unknown mode returns 0 and
// leaves B as it was.
int mf_solve(mf_solver* S, double* B, int k, int mode) {
    if (S->factored == 0) {
        return 3;
    }
    if (mode < 0 || mode > 2) {
        return 0;
    }
    // The offdiag blocks hold either L21 or W, and the two need different solves, so the choice
    // follows the fronts.
    if (S->fronts->keepsW == 0) {
        return solveWithL(S, B, k, mode);
    }
    mf_block_vec* X = mf_block_vec_new(S->tree, k);
    if (X == nullptr) {
        return 2;
    }
    // Frees X and reports 3 whatever code the stage returned. B is written by the final gather
    // alone, so it is unchanged after a failure.
    auto fail = [X]() {
        mf_block_vec_free(X);
        return 3;
    };
    if (mode == 0 || mode == 1) {
        mf_block_vec_scatter(X, B, S->perm, 'N');
        if (mf_solve_stage(S->fronts, X, 0, S->tol) != 0) {
            return fail();
        }
        // The product forms are applied in the order in which mf_numeric made them; the backward
        // half below applies their transposes in the opposite order.
        for (int i = 0; i < S->m; ++i) {
            mf_apply_product_form(S, i, X, 0, k, 'N');
        }
        if (mode == 1) {
            if (mf_solve_stage(S->fronts, X, 4, S->tol) != 0) {
                return fail();
            }
            // With no permutation the half-way result stays in pivot order, which is the order
            // mode 2 expects when it scatters.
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
    for (int i = S->m - 1; i >= 0; --i) {
        mf_apply_product_form(S, i, X, 0, k, 'T');
    }
    // The product forms act between the diagonal and the block-triangular factor, so their
    // transposes must be finished before the backward stage starts.
    if (mf_solve_stage(S->fronts, X, 1, S->tol) != 0) {
        return fail();
    }
    mf_block_vec_gather(X, B, S->perm);
    mf_block_vec_free(X);
    return 0;
}

} // namespace RUzod::LinAlg
