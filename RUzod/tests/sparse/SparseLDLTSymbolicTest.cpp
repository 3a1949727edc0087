/*
 * Checks the analysis that precedes a sparse factorisation, from the matrix helpers up to the tree
 * of supernodes, which are groups of columns eliminated together. The small tests compare with
 * structures worked out by hand. The larger ones take the permutation the solver settled on, apply
 * it to the matrix, and compare the elimination tree, the column counts and the pattern of L with
 * CHOLMOD or with the solver's own tree. Node indices refer to the permuted matrix, so that
 * permutation has to come before any such comparison.
 */
#include "RUzod/sparse/SparseLDLTSymbolic.h"

#include "RUzod/tests/SparseTestMatrices.h"

#include <gtest/gtest.h>

#include <cholmod.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace RUzod::LinAlg;
using namespace RUzod::LinAlg::sparsetest;

namespace {

const bool kSingleThreadedSymbolic = useSingleThreadedBlas();

std::vector<int> cols(const mf_node& node) {
    // The braces select the iterator-range constructor, as pointers do not convert to int
    // elements.
    return {node.colIdx, node.colIdx + node.ncols};
}

// The rows below the node's own columns; a root has none, which gives an empty vector.
std::vector<int> rows(const mf_node& node) {
    return {node.rowIdx, node.rowIdx + node.nrows};
}

// Puts 4 on the diagonal and −1 at each listed pair and at its mirror, so a caller names a pair
// once, in either order. Being symmetric, the array reads the same by rows and by columns.
std::vector<double> denseRowMajor(int n, const std::vector<std::pair<int, int>>& offDiagonal) {
    std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        A[static_cast<std::size_t>(i) * n + i] = 4.0;
    }
    for (const auto& [r, c] : offDiagonal) {
        A[static_cast<std::size_t>(r) * n + c] = -1.0;
        A[static_cast<std::size_t>(c) * n + r] = -1.0;
    }
    return A;
}

// Searches node by node and returns null if no node owns the column. The pointer leads into the
// tree's own array and is valid only as long as the solver that holds it.
mf_node* nodeOfColumn(const mf_tree& tree, int column) {
    for (int s = 0; s < tree.nnodes; ++s) {
        const std::vector<int> c = cols(tree.nodes[s]);
        if (std::find(c.begin(), c.end(), column) != c.end()) {
            return &tree.nodes[s];
        }
    }
    return nullptr;
}

} // namespace

TEST(SparseLDLTSymbolicTest, TransposeAppliesTheColumnPermutation) {
    CscPtr I = fromDense(3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const int p[] = {2, 0, 1};
    CscPtr T(mf_csc_transpose(I.get(), p));
    ASSERT_TRUE(T);
    const std::vector<double> D = toDense(*T); // column-major
    // Row i of T is column p[i] of the input. As p[0] = 2, row 0 has its one in column 2, which is
    // index 0 + 3·2 = 6 here.
    const std::vector<double> expected = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(D, expected);
}

TEST(SparseLDLTSymbolicTest, SymmetricPermutationMatchesDenseIndexing) {
    CscPtr A = randomSymmetric(9, 3, 11);
    const int p[] = {4, 8, 0, 2, 7, 1, 3, 6, 5};
    CscPtr B(mf_csc_permute_sym(A.get(), p));
    ASSERT_TRUE(B);
    ASSERT_EQ(mf_csc_is_full_symmetric(B.get()), 1); // rows ascending in every column
    const std::vector<double> a = toDense(*A);
    const std::vector<double> b = toDense(*B);
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            // Entry (i, j) of B is entry (p[i], p[j]) of A; for instance B(0, 1) comes from A(4,
            // 8).
            EXPECT_EQ(b[i + 9 * j], a[p[i] + 9 * p[j]]) << i << "," << j;
        }
    }
}

TEST(SparseLDLTSymbolicTest, LowerTriangleTestAndExpansion) {
    // Upper triangular when read by rows, as fromDense does; read by columns the same numbers
    // would be a lower triangle.
    CscPtr upper = fromDense(3, {1, 2, 3, 0, 4, 5, 0, 0, 6});
    EXPECT_EQ(mf_csc_is_lower(upper.get()), 0);

    CscPtr diagonal = fromDense(3, {1, 0, 0, 0, 2, 0, 0, 0, 3});
    EXPECT_EQ(mf_csc_is_lower(diagonal.get()), 1);
    CscPtr expandedDiagonal(mf_csc_full_from_lower(diagonal.get()));
    ASSERT_TRUE(expandedDiagonal);
    EXPECT_EQ(toDense(*expandedDiagonal), toDense(*diagonal));
    // The diagonal has no mirror image, so the expansion must not store it twice.
    EXPECT_EQ(expandedDiagonal->colPtr[3], 3);

    CscPtr empty(mf_csc_new(0, 0, 0));
    EXPECT_EQ(mf_csc_is_lower(empty.get()), 1);

    // A lower triangle with a missing diagonal entry expands to the full symmetric matrix.
    CscPtr full = randomSymmetric(12, 3, 5);
    Entries lowerEntries;
    for (int c = 0; c < 12; ++c) {
        for (int t = full->colPtr[c]; t < full->colPtr[c + 1]; ++t) {
            // Keeps the entries on and below the diagonal, except the one at (7, 7).
            if (full->rowIdx[t] >= c && !(c == 7 && full->rowIdx[t] == 7)) {
                lowerEntries[{c, full->rowIdx[t]}] = full->values[t];
            }
        }
    }
    CscPtr lower = fromEntries(12, 12, lowerEntries);
    EXPECT_EQ(mf_csc_is_lower(lower.get()), 1);
    CscPtr expanded(mf_csc_full_from_lower(lower.get()));
    ASSERT_TRUE(expanded);
    EXPECT_EQ(mf_csc_is_full_symmetric(expanded.get()), 1);
    std::vector<double> expected = toDense(*full);
    expected[7 + 12 * 7] = 0.0;
    EXPECT_EQ(toDense(*expanded), expected);
    // One entry fewer than the full matrix: the missing diagonal stays out of the pattern and is
    // not filled in as a stored zero.
    EXPECT_EQ(expanded->colPtr[12], full->colPtr[12] - 1);
}

TEST(SparseLDLTSymbolicTest, DiagonalMatrixGivesOneRootPerColumn) {
    const int n = 5;
    CscPtr A = fromDense(n, denseRowMajor(n, {}));
    ::testing::internal::CaptureStdout();
    SolverPtr S(mf_symbolic(A.get(), nullptr, 0, 1e-14, 1));
    // The capture ends before the first ASSERT, which would otherwise leave the test with stdout
    // still redirected.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(S);
    EXPECT_EQ(printed, "SYMBOLIC MF PDF FACTOR.\nSPARSE FACTOR: 5 NONZEROS, 0 FILL-IN ELEMENTS\n");
    EXPECT_EQ(S->tree->nnodes, n);
    // Nothing couples the columns, so the tree is a forest in which each node is a root.
    EXPECT_EQ(S->tree->nroots, n);
    for (int s = 0; s < n; ++s) {
        EXPECT_EQ(S->tree->nodes[s].ncols, 1);
        EXPECT_EQ(S->tree->nodes[s].nrows, 0);
        EXPECT_EQ(S->tree->nodes[s].parent, nullptr);
    }
}

TEST(SparseLDLTSymbolicTest, ArrowMatrixInIdentityOrder) {
    const int n = 6;
    std::vector<std::pair<int, int>> arrow;
    for (int i = 0; i + 1 < n; ++i) {
        // Couples the last row to every other column; in the given order this causes no fill.
        arrow.push_back({n - 1, i});
    }
    CscPtr A = fromDense(n, denseRowMajor(n, arrow));
    std::vector<int> parent(n);
    ASSERT_EQ(mf_etree(A.get(), parent.data()), 0);
    // The parent of a column is its first row below the diagonal in L, here row 5 for all but the
    // last column, which has none and gets −1.
    EXPECT_EQ(parent, (std::vector<int>{5, 5, 5, 5, 5, -1}));

    const std::vector<int> perm = identity(n);
    SolverPtr S(mf_symbolic(A.get(), perm.data(), 0, 1e-14, 0));
    ASSERT_TRUE(S);
    const mf_tree& tree = *S->tree;
    // Columns 0 to 4 all have column 5 as their parent, but only one of them can share a node with
    // it. That is column 0, so six columns give five nodes.
    ASSERT_EQ(tree.nnodes, n - 1);
    ASSERT_EQ(tree.nroots, 1);
    const mf_node& root = *tree.roots[0];
    // The columns of a node need not be adjacent, so code that reads colIdx must not assume a
    // contiguous range.
    EXPECT_EQ(cols(root), (std::vector<int>{0, n - 1}));
    EXPECT_EQ(root.nrows, 0);
    EXPECT_EQ(root.nchildren, n - 2);
    for (int c = 1; c + 1 < n; ++c) {
        const mf_node* node = nodeOfColumn(tree, c);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(cols(*node), std::vector<int>{c});
        EXPECT_EQ(rows(*node), std::vector<int>{n - 1});
        EXPECT_EQ(node->parent, &root);
        EXPECT_EQ(node->nInParentCols, 1);
        // Row 5 is the second of the root's columns {0, 5}, hence position 1, and it counts in
        // nInParentCols because it meets a column of the parent and not one of its rows.
        EXPECT_EQ(node->relMap[0], 1);
    }
}

TEST(SparseLDLTSymbolicTest, DenseAndTridiagonalPatterns) {
    const int n = 7;
    std::vector<std::pair<int, int>> all;
    std::vector<std::pair<int, int>> band;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < r; ++c) {
            all.push_back({r, c});
        }
        if (r > 0) {
            band.push_back({r, r - 1});
        }
    }
    const std::vector<int> perm = identity(n);

    CscPtr dense = fromDense(n, denseRowMajor(n, all));
    SolverPtr Sd(mf_symbolic(dense.get(), perm.data(), 0, 1e-14, 0));
    ASSERT_TRUE(Sd);
    // In a full matrix each column's pattern is the previous one without its first row, so all the
    // columns fall into a single node.
    ASSERT_EQ(Sd->tree->nnodes, 1);
    EXPECT_EQ(Sd->tree->nodes[0].ncols, n);
    EXPECT_EQ(Sd->tree->nodes[0].nrows, 0);

    CscPtr tri = fromDense(n, denseRowMajor(n, band));
    SolverPtr St(mf_symbolic(tri.get(), perm.data(), 0, 1e-14, 0));
    ASSERT_TRUE(St);
    const mf_tree& tree = *St->tree;
    // Column j of L holds rows j and j + 1, so neighbours do not nest until the last two: column 5
    // has {5, 6} and column 6 has {6}. They merge, leaving 6 nodes for 7 columns.
    ASSERT_EQ(tree.nnodes, n - 1);
    for (int s = 0; s + 1 < tree.nnodes; ++s) {
        EXPECT_EQ(cols(tree.nodes[s]), std::vector<int>{s});
        EXPECT_EQ(rows(tree.nodes[s]), std::vector<int>{s + 1});
        EXPECT_EQ(tree.nodes[s].parent, &tree.nodes[s + 1]);
    }
    EXPECT_EQ(cols(tree.nodes[n - 2]), (std::vector<int>{n - 2, n - 1}));
    EXPECT_EQ(tree.nodes[n - 2].parent, nullptr);
    // Preorder: the root first, then down the chain.
    for (int s = 0; s < tree.nnodes; ++s) {
        // The nodes array runs from child to parent, so on this chain the preorder is its reverse:
        // with 6 nodes, preorder[0] is nodes[5].
        EXPECT_EQ(tree.preorder[s], &tree.nodes[n - 2 - s]);
        EXPECT_EQ(tree.preorder[s]->order, s);
    }
}

namespace {

struct CholmodCounts {
    std::vector<int> parent;
    // Entries per column of L, the diagonal included.
    std::vector<int> colCount;
    long lnz = 0;
};

// Elimination tree and column counts of A(perm, perm) as CHOLMOD computes them.
CholmodCounts cholmodCounts(const mf_csc& A, const std::vector<int>& perm) {
    cholmod_common common;
    cholmod_start(&common);
    // One method with a given ordering keeps CHOLMOD from trying others. With postorder off it
    // does not reorder the columns further either; otherwise its counts would belong to another
    // numbering than perm.
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_GIVEN;
    common.postorder = 0;
    common.supernodal = CHOLMOD_SIMPLICIAL;
    const int n = A.ncol;
    const int nnz = A.colPtr[n];
    // The stype of 1 makes CHOLMOD read the upper triangle only and ignore the entries below, so
    // the full symmetric storage can be copied in as it is.
    cholmod_sparse* C = cholmod_allocate_sparse(n, n, nnz, 1, 1, 1, CHOLMOD_REAL, &common);
    std::copy(A.colPtr, A.colPtr + n + 1, static_cast<int*>(C->p));
    std::copy(A.rowIdx, A.rowIdx + nnz, static_cast<int*>(C->i));
    std::copy(A.values, A.values + nnz, static_cast<double*>(C->x));
    // CHOLMOD takes a pointer to non-const int, hence the copy.
    std::vector<int> userPerm = perm;
    cholmod_factor* L = cholmod_analyze_p(C, userPerm.data(), nullptr, 0, &common);

    CholmodCounts out;
    out.colCount.assign(static_cast<const int*>(L->ColCount), static_cast<const int*>(L->ColCount) + n);
    out.lnz = static_cast<long>(common.lnz);
    // Confirms that the ordering was taken over unchanged, on which the comparison column by
    // column rests.
    EXPECT_TRUE(std::equal(perm.begin(), perm.end(), static_cast<const int*>(L->Perm)));

    // cholmod_etree applies no permutation of its own, so it is given the permuted matrix.
    // Permuting both rows and columns keeps the number of entries, so nnz still holds, and a
    // pattern matrix needs no values.
    CscPtr Ap(mf_csc_permute_sym(&A, perm.data()));
    cholmod_sparse* P = cholmod_allocate_sparse(n, n, nnz, 1, 1, 1, CHOLMOD_PATTERN, &common);
    std::copy(Ap->colPtr, Ap->colPtr + n + 1, static_cast<int*>(P->p));
    std::copy(Ap->rowIdx, Ap->rowIdx + nnz, static_cast<int*>(P->i));
    out.parent.resize(static_cast<std::size_t>(n));
    cholmod_etree(P, out.parent.data(), &common);

    // The results have been copied out by now. The frees need common, so cholmod_finish comes
    // last.
    cholmod_free_sparse(&P, &common);
    cholmod_free_factor(&L, &common);
    cholmod_free_sparse(&C, &common);
    cholmod_finish(&common);
    return out;
}

} // namespace

TEST(SparseLDLTSymbolicTest, EliminationTreeAndCountsEqualCholmodForTheSameOrdering) {
    struct Case {
        const char* name;
        CscPtr A;
        bool identityOrder;
    };
    std::vector<Case> cases;
    cases.push_back({"2-D Laplacian, AMD", laplacian(17, 13), false});
    cases.push_back({"2-D Laplacian, natural", laplacian(9, 11), true});
    cases.push_back({"3-D Laplacian, AMD", laplacian(7, 6, 5), false});
    cases.push_back({"random sparse, AMD", randomSymmetric(300, 3, 1), false});
    cases.push_back({"random sparse, natural", randomSymmetric(200, 2, 2), true});
    cases.push_back({"random denser, AMD", randomSymmetric(120, 10, 3), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.A->ncol;
        const std::vector<int> natural = identity(n);
        SolverPtr S(mf_symbolic(c.A.get(), c.identityOrder ? natural.data() : nullptr, 0, 1e-14, 0));
        ASSERT_TRUE(S);
        // Read back from the solver, so that CHOLMOD gets the very ordering the analysis used,
        // whether chosen by it or given.
        const std::vector<int> perm(S->perm, S->perm + n);

        CscPtr Ap(mf_csc_permute_sym(c.A.get(), perm.data()));
        std::vector<int> parent(n);
        std::vector<int> cc(n);
        ASSERT_EQ(mf_etree(Ap.get(), parent.data()), 0);
        ASSERT_EQ(mf_col_counts(Ap.get(), parent.data(), cc.data()), 0);
        CscPtr L(mf_l_pattern(Ap.get()));
        ASSERT_TRUE(L);

        const CholmodCounts ref = cholmodCounts(*c.A, perm);
        EXPECT_EQ(parent, ref.parent);
        EXPECT_EQ(cc, ref.colCount);
        // The total is checked against the pattern built entry by entry, and the loop below ties
        // that pattern to the separate column counts.
        EXPECT_EQ(L->colPtr[n], ref.lnz);
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(L->colPtr[j + 1] - L->colPtr[j], cc[j]);
        }
    }
}

TEST(SparseLDLTSymbolicTest, SupernodeTreeCoversTheFactorPattern) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Odd seeds give random matrices, even ones grids of first extent 10 and 12.
        CscPtr A = seed % 2 == 0 ? laplacian(8 + seed, 7, 3) : randomSymmetric(150, 4, seed);
        const int n = A->ncol;
        SolverPtr S(mf_symbolic(A.get(), nullptr, 0, 1e-14, 0));
        ASSERT_TRUE(S);
        CscPtr Ap(mf_csc_permute_sym(A.get(), S->perm));
        CscPtr L(mf_l_pattern(Ap.get()));
        const mf_tree& tree = *S->tree;

        // The node that owns each column, −1 while none does. The check before each assignment
        // rules out two owners, and the count after the loop rules out a column without one.
        std::vector<int> owner(n, -1);
        for (int s = 0; s < tree.nnodes; ++s) {
            const mf_node& node = tree.nodes[s];
            for (int c = 0; c < node.ncols; ++c) {
                EXPECT_EQ(owner[node.colIdx[c]], -1);
                owner[node.colIdx[c]] = s;
            }
            // The node's columns and rows are the pattern of its first column of L.
            std::vector<int> pattern = cols(node);
            const std::vector<int> below = rows(node);
            pattern.insert(pattern.end(), below.begin(), below.end());
            const int f = node.colIdx[0];
            // The first column of a node has the longest pattern: the node's own columns followed
            // by the rows below, in ascending order as stored in L.
            EXPECT_EQ(pattern, std::vector<int>(L->rowIdx + L->colPtr[f], L->rowIdx + L->colPtr[f + 1]));
            // Every row below maps to the same index in the parent.
            if (node.parent == nullptr) {
                EXPECT_EQ(node.nrows, 0);
                continue;
            }
            // In preorder a parent comes before its children.
            EXPECT_LT(node.parent->order, node.order);
            for (int r = 0; r < node.nrows; ++r) {
                // The rows of a child come in two runs: the first nInParentCols are positions
                // among the parent's columns, the others among its rows.
                const int mapped = r < node.nInParentCols ? node.parent->colIdx[node.relMap[r]]
                                                          : node.parent->rowIdx[node.relMap[r]];
                EXPECT_EQ(mapped, node.rowIdx[r]);
            }
        }
        EXPECT_EQ(std::count(owner.begin(), owner.end(), -1), 0);
        std::set<const mf_node*> visited(tree.preorder, tree.preorder + tree.nnodes);
        // The set drops repeats, so an equal size means that the preorder visits each node exactly
        // once.
        EXPECT_EQ(static_cast<int>(visited.size()), tree.nnodes);
    }
}

TEST(SparseLDLTSymbolicTest, AmdOrderingReducesFill) {
    CscPtr A = laplacian(30, 30);
    const std::vector<int> natural = identity(A->ncol);
    SolverPtr Sn(mf_symbolic(A.get(), natural.data(), 0, 1e-14, 0));
    SolverPtr Sa(mf_symbolic(A.get(), nullptr, 0, 1e-14, 0));
    ASSERT_TRUE(Sn);
    ASSERT_TRUE(Sa);
    // Counts the entries of L under the permutation that the given solver holds.
    const auto nnzL = [&](const mf_solver& S) {
        CscPtr Ap(mf_csc_permute_sym(A.get(), S.perm));
        CscPtr L(mf_l_pattern(Ap.get()));
        return L->colPtr[L->ncol];
    };
    EXPECT_EQ(nnzL(*Sn), cholmodCounts(*A, natural).lnz);
    // Asks for less than half of the entries that the natural order gives.
    EXPECT_LT(nnzL(*Sa) * 2, nnzL(*Sn));
}

TEST(SparseLDLTSymbolicTest, RejectsPatternsItCannotAnalyse) {
    CscPtr good = randomSymmetric(6, 2, 9);
    // Shows that this matrix is accepted, so the later failures with it come from the permutation
    // alone.
    ASSERT_TRUE(SolverPtr(mf_symbolic(good.get(), nullptr, 0, 1e-14, 0)));

    // Not symmetric: one entry below the diagonal without its mirror.
    Entries onlyLower = {{{0, 0}, 2.0}, {{0, 2}, 1.0}, {{1, 1}, 2.0}, {{2, 2}, 2.0}};
    CscPtr asymmetric = fromEntries(3, 3, onlyLower);
    EXPECT_EQ(mf_csc_is_full_symmetric(asymmetric.get()), 0);
    EXPECT_FALSE(SolverPtr(mf_symbolic(asymmetric.get(), nullptr, 0, 1e-14, 0)));
    CscPtr Lp(mf_l_pattern(asymmetric.get()));
    EXPECT_FALSE(Lp);

    CscPtr unsorted = fromDense(3, {2, 1, 0, 1, 2, 1, 0, 1, 2});
    // Swaps the first two row indices of column 0, so that they descend from 1 to 0; the indices
    // stay in range and only their order is wrong.
    std::swap(unsorted->rowIdx[0], unsorted->rowIdx[1]);
    EXPECT_FALSE(SolverPtr(mf_symbolic(unsorted.get(), nullptr, 0, 1e-14, 0)));

    CscPtr outOfRange = fromDense(3, {2, 1, 0, 1, 2, 1, 0, 1, 2});
    // Three rows allow the indices 0 to 2.
    outOfRange->rowIdx[outOfRange->colPtr[3] - 1] = 3;
    EXPECT_FALSE(SolverPtr(mf_symbolic(outOfRange.get(), nullptr, 0, 1e-14, 0)));

    CscPtr rectangular(mf_csc_new(3, 2, 0));
    EXPECT_FALSE(SolverPtr(mf_symbolic(rectangular.get(), nullptr, 0, 1e-14, 0)));

    // Index 1 appears twice and 2 is missing, so this is no permutation.
    const int repeated[] = {0, 1, 1, 3, 4, 5};
    EXPECT_FALSE(SolverPtr(mf_symbolic(good.get(), repeated, 0, 1e-14, 0)));
    // Six columns allow the indices 0 to 5.
    const int beyond[] = {0, 1, 2, 3, 4, 6};
    EXPECT_FALSE(SolverPtr(mf_symbolic(good.get(), beyond, 0, 1e-14, 0)));
    EXPECT_FALSE(SolverPtr(mf_symbolic(nullptr, nullptr, 0, 1e-14, 0)));
}

TEST(SparseLDLTSymbolicTest, AccumulatorKeepsInsertionOrderAndClears) {
    mf_spa* spa = mf_spa_new(6);
    ASSERT_NE(spa, nullptr);
    for (int i : {4, 1, 4, 5, 1}) {
        mf_spa_add(spa, i);
    }
    EXPECT_EQ(std::vector<int>(spa->list, spa->list + spa->count), (std::vector<int>{4, 1, 5}));
    mf_spa_clear(spa);
    EXPECT_EQ(spa->count, 0);
    for (int i = 0; i < 6; ++i) {
        // Clearing must reset the marks as well as the count, since a mark left behind would make
        // a later add of that index do nothing. Adding 4 again below shows that it is counted
        // anew.
        EXPECT_EQ(spa->mark[i], 0);
    }
    mf_spa_add(spa, 4);
    EXPECT_EQ(spa->count, 1);
    // A raw pointer here, not an owning one, so it has to be freed by hand.
    mf_spa_free(spa);
}
