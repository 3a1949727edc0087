#include "RUzod/sparse/SparseLDLTSymbolic.h"

#include "RUzod/sparse/SparseLDLTAlloc.h"
#include "RUzod/sparse/SparseLDLTNumeric.h"

#include <amd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace RUzod::LinAlg {

using mf_detail::raw;
using mf_detail::zeroed;

// --- Structures ---

mf_csc* mf_csc_new(int nrow, int ncol, int nnz) {
    if (nrow < 0 || ncol < 0 || nnz < 0) {
        return nullptr;
    }
    auto* A = zeroed<mf_csc>(1);
    if (A == nullptr) {
        return nullptr;
    }
    A->values = raw<double>(nnz);
    A->colPtr = zeroed<int>(static_cast<std::size_t>(ncol) + 1);
    A->rowIdx = raw<int>(nnz);
    A->nrow = nrow;
    A->ncol = ncol;
    if (A->values == nullptr || A->colPtr == nullptr || A->rowIdx == nullptr) {
        mf_csc_free(A);
        return nullptr;
    }
    return A;
}

void mf_csc_free(mf_csc* A) {
    if (A == nullptr) {
        return;
    }
    std::free(A->values);
    std::free(A->colPtr);
    std::free(A->rowIdx);
    std::free(A);
}

mf_spa* mf_spa_new(int s) {
    if (s < 0) {
        return nullptr;
    }
    auto* spa = zeroed<mf_spa>(1);
    if (spa == nullptr) {
        return nullptr;
    }
    spa->values = zeroed<double>(s);
    spa->mark = zeroed<unsigned char>(s);
    spa->list = raw<int>(s);
    spa->count = 0;
    spa->size = s;
    if (spa->values == nullptr || spa->mark == nullptr || spa->list == nullptr) {
        mf_spa_free(spa);
        return nullptr;
    }
    return spa;
}

void mf_spa_free(mf_spa* spa) {
    if (spa == nullptr) {
        return;
    }
    std::free(spa->values);
    std::free(spa->mark);
    std::free(spa->list);
    std::free(spa);
}

void mf_spa_add(mf_spa* spa, int i) {
    if (spa->mark[i] == 0) {
        spa->mark[i] = 1;
        spa->list[spa->count++] = i;
    }
}

void mf_spa_clear(mf_spa* spa) {
    for (int t = 0; t < spa->count; ++t) {
        spa->mark[spa->list[t]] = 0;
    }
    spa->count = 0;
}

// --- Sparse utilities ---

mf_csc* mf_csc_transpose(const mf_csc* A, const int* p) {
    const int nnz = A->colPtr[A->ncol];
    mf_csc* T = mf_csc_new(A->ncol, A->nrow, nnz);
    if (T == nullptr) {
        return nullptr;
    }
    int* next = zeroed<int>(static_cast<std::size_t>(A->nrow) + 1);
    if (next == nullptr) {
        mf_csc_free(T);
        return nullptr;
    }
    for (int t = 0; t < nnz; ++t) {
        ++next[A->rowIdx[t] + 1];
    }
    for (int r = 0; r < A->nrow; ++r) {
        next[r + 1] += next[r];
    }
    for (int r = 0; r <= A->nrow; ++r) {
        T->colPtr[r] = next[r];
    }
    for (int i = 0; i < A->ncol; ++i) {
        const int c = p != nullptr ? p[i] : i;
        for (int t = A->colPtr[c]; t < A->colPtr[c + 1]; ++t) {
            const int dst = next[A->rowIdx[t]]++;
            T->rowIdx[dst] = i;
            T->values[dst] = A->values[t];
        }
    }
    std::free(next);
    return T;
}

mf_csc* mf_csc_permute_sym(const mf_csc* A, const int* p) {
    mf_csc* T = mf_csc_transpose(A, p);
    if (T == nullptr) {
        return nullptr;
    }
    mf_csc* R = mf_csc_transpose(T, p);
    mf_csc_free(T);
    return R;
}

int mf_csc_is_lower(const mf_csc* A) {
    for (int c = 0; c < A->ncol; ++c) {
        if (A->colPtr[c] < A->colPtr[c + 1] && A->rowIdx[A->colPtr[c]] < c) {
            return 0;
        }
    }
    return 1;
}

mf_csc* mf_csc_full_from_lower(const mf_csc* A) {
    mf_csc* T = mf_csc_transpose(A, nullptr);
    if (T == nullptr) {
        return nullptr;
    }
    const int n = A->ncol;
    std::vector<int> counts(static_cast<std::size_t>(n));
    long long total = 0;
    for (int j = 0; j < n; ++j) {
        const int first = A->colPtr[j];
        const int count = A->colPtr[j + 1] - first;
        const bool startsWithDiagonal = count > 0 && A->rowIdx[first] == j;
        counts[j] = (T->colPtr[j + 1] - T->colPtr[j]) + count - (startsWithDiagonal ? 1 : 0);
        total += counts[j];
    }
    mf_csc* F = total <= 0x7fffffff ? mf_csc_new(A->nrow, n, static_cast<int>(total)) : nullptr;
    if (F == nullptr) {
        mf_csc_free(T);
        return nullptr;
    }
    for (int j = 0; j < n; ++j) {
        F->colPtr[j + 1] = F->colPtr[j] + counts[j];
        int dst = F->colPtr[j];
        for (int t = T->colPtr[j]; t < T->colPtr[j + 1]; ++t) {
            F->rowIdx[dst] = T->rowIdx[t];
            F->values[dst] = T->values[t];
            ++dst;
        }
        for (int t = A->colPtr[j]; t < A->colPtr[j + 1]; ++t) {
            if (A->rowIdx[t] > j) {
                F->rowIdx[dst] = A->rowIdx[t];
                F->values[dst] = A->values[t];
                ++dst;
            }
        }
    }
    mf_csc_free(T);
    return F;
}

int mf_csc_is_well_formed(const mf_csc* A) {
    if (A == nullptr || A->colPtr == nullptr || A->nrow != A->ncol || A->ncol < 0 || A->colPtr[0] != 0) {
        return 0;
    }
    const int n = A->ncol;
    for (int c = 0; c < n; ++c) {
        if (A->colPtr[c + 1] < A->colPtr[c]) {
            return 0;
        }
    }
    for (int t = 0; t < A->colPtr[n]; ++t) {
        if (A->rowIdx[t] < 0 || A->rowIdx[t] >= n) {
            return 0;
        }
    }
    return 1;
}

int mf_csc_is_full_symmetric(const mf_csc* A) {
    if (mf_csc_is_well_formed(A) == 0) {
        return 0;
    }
    const int n = A->ncol;
    for (int c = 0; c < n; ++c) {
        for (int t = A->colPtr[c] + 1; t < A->colPtr[c + 1]; ++t) {
            if (A->rowIdx[t] <= A->rowIdx[t - 1]) {
                return 0;
            }
        }
    }
    // A well-formed pattern is symmetric when it equals the pattern of its transpose.
    mf_csc* T = mf_csc_transpose(A, nullptr);
    if (T == nullptr) {
        return 0;
    }
    int same = 1;
    for (int c = 0; c <= n && same; ++c) {
        same = T->colPtr[c] == A->colPtr[c];
    }
    for (int t = 0; t < A->colPtr[n] && same; ++t) {
        same = T->rowIdx[t] == A->rowIdx[t];
    }
    mf_csc_free(T);
    return same;
}

// --- Symbolic analysis ---

int mf_etree(const mf_csc* Ap, int* parent) {
    const int n = Ap->ncol;
    int* ancestor = raw<int>(n);
    if (ancestor == nullptr) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        parent[i] = -1;
        ancestor[i] = -1;
    }
    for (int i = 0; i < n; ++i) {
        for (int t = Ap->colPtr[i]; t < Ap->colPtr[i + 1]; ++t) {
            int k = Ap->rowIdx[t];
            if (k >= i) {
                break;
            }
            while (ancestor[k] != -1 && ancestor[k] != i) {
                const int next = ancestor[k];
                ancestor[k] = i;
                k = next;
            }
            if (ancestor[k] == -1) {
                ancestor[k] = i;
                parent[k] = i;
            }
        }
    }
    std::free(ancestor);
    return 0;
}

namespace {

// A postorder of the forest given by parent: children in increasing order, roots in increasing order.
bool etreePostorder(const int* parent, int n, int* post) {
    int* head = raw<int>(n);
    int* next = raw<int>(n);
    int* stack = raw<int>(n);
    if (head == nullptr || next == nullptr || stack == nullptr) {
        std::free(head);
        std::free(next);
        std::free(stack);
        return false;
    }
    for (int j = 0; j < n; ++j) {
        head[j] = -1;
    }
    for (int j = n - 1; j >= 0; --j) {
        if (parent[j] != -1) {
            next[j] = head[parent[j]];
            head[parent[j]] = j;
        }
    }
    int k = 0;
    for (int root = 0; root < n; ++root) {
        if (parent[root] != -1) {
            continue;
        }
        int top = 0;
        stack[0] = root;
        while (top >= 0) {
            const int p = stack[top];
            const int child = head[p];
            if (child == -1) {
                --top;
                post[k++] = p;
            } else {
                head[p] = next[child];
                stack[++top] = child;
            }
        }
    }
    std::free(head);
    std::free(next);
    std::free(stack);
    return true;
}

} // namespace

// The counts come from the skeleton of the lower triangle: every column j of the postordered tree
// starts at 1 for a leaf, each entry A(i, j) that makes j a new leaf of row i's subtree adds one, the
// least common ancestor of two successive leaves of a row loses the overlap, and a parent takes the
// sum over its children. Linear in the entries of A (up to the inverse Ackermann function), where
// walking every row subtree costs as much as the entries of L.
int mf_col_counts(const mf_csc* Ap, const int* parent, int* cc) {
    const int n = Ap->ncol;
    int* work = raw<int>(5 * static_cast<std::size_t>(n));
    if (work == nullptr) {
        return -1;
    }
    int* post = work;
    int* first = work + n;
    int* maxFirst = work + 2 * static_cast<std::size_t>(n);
    int* prevLeaf = work + 3 * static_cast<std::size_t>(n);
    int* ancestor = work + 4 * static_cast<std::size_t>(n);
    if (!etreePostorder(parent, n, post)) {
        std::free(work);
        return -1;
    }
    int* delta = cc;
    for (int j = 0; j < n; ++j) {
        first[j] = -1;
        maxFirst[j] = -1;
        prevLeaf[j] = -1;
        ancestor[j] = j;
    }
    for (int k = 0; k < n; ++k) {
        int j = post[k];
        delta[j] = first[j] == -1 ? 1 : 0;
        for (; j != -1 && first[j] == -1; j = parent[j]) {
            first[j] = k;
        }
    }
    for (int k = 0; k < n; ++k) {
        const int j = post[k];
        if (parent[j] != -1) {
            --delta[parent[j]];
        }
        for (int t = Ap->colPtr[j]; t < Ap->colPtr[j + 1]; ++t) {
            const int i = Ap->rowIdx[t];
            if (i <= j || first[j] <= maxFirst[i]) {
                continue; // j is not a new leaf of row i's subtree
            }
            maxFirst[i] = first[j];
            const int previous = prevLeaf[i];
            prevLeaf[i] = j;
            ++delta[j];
            if (previous == -1) {
                continue;
            }
            int q = previous;
            while (q != ancestor[q]) {
                q = ancestor[q];
            }
            for (int s = previous; s != q;) {
                const int up = ancestor[s];
                ancestor[s] = q;
                s = up;
            }
            --delta[q];
        }
        if (parent[j] != -1) {
            ancestor[j] = parent[j];
        }
    }
    for (int j = 0; j < n; ++j) {
        if (parent[j] != -1) {
            cc[parent[j]] += cc[j];
        }
    }
    std::free(work);
    return 0;
}

namespace {

// Children lists of the elimination tree, in increasing node order, as compressed lists.
struct ChildLists {
    std::vector<int> start;
    std::vector<int> child;
};

ChildLists etreeChildren(const int* parent, int n) {
    ChildLists lists;
    lists.start.assign(static_cast<std::size_t>(n) + 1, 0);
    lists.child.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        if (parent[k] != -1) {
            ++lists.start[parent[k] + 1];
        }
    }
    for (int k = 0; k < n; ++k) {
        lists.start[k + 1] += lists.start[k];
    }
    std::vector<int> next(lists.start.begin(), lists.start.end() - 1);
    for (int k = 0; k < n; ++k) {
        if (parent[k] != -1) {
            lists.child[next[parent[k]]++] = k;
        }
    }
    return lists;
}

} // namespace

mf_csc* mf_l_pattern(const mf_csc* Ap) {
    if (mf_csc_is_full_symmetric(Ap) == 0) {
        return nullptr;
    }
    const int n = Ap->ncol;
    int* parent = raw<int>(n);
    int* cc = raw<int>(n);
    if (parent == nullptr || cc == nullptr || mf_etree(Ap, parent) != 0 ||
        mf_col_counts(Ap, parent, cc) != 0) {
        std::free(parent);
        std::free(cc);
        return nullptr;
    }
    long long nnzL = 0;
    for (int j = 0; j < n; ++j) {
        nnzL += cc[j];
    }
    mf_csc* L = nnzL <= 0x7fffffff ? mf_csc_new(n, n, static_cast<int>(nnzL)) : nullptr;
    mf_spa* spa = mf_spa_new(n);
    if (L == nullptr || spa == nullptr) {
        mf_csc_free(L);
        mf_spa_free(spa);
        std::free(parent);
        std::free(cc);
        return nullptr;
    }
    for (int j = 0; j < n; ++j) {
        L->colPtr[j + 1] = L->colPtr[j] + cc[j];
    }
    const ChildLists children = etreeChildren(parent, n);
    for (int i = 0; i < n; ++i) {
        mf_spa_clear(spa);
        for (int t = Ap->colPtr[i]; t < Ap->colPtr[i + 1]; ++t) {
            if (Ap->rowIdx[t] >= i) {
                mf_spa_add(spa, Ap->rowIdx[t]);
            }
        }
        mf_spa_add(spa, i);
        for (int s = children.start[i]; s < children.start[i + 1]; ++s) {
            const int c = children.child[s];
            for (int t = L->colPtr[c]; t < L->colPtr[c + 1]; ++t) {
                if (L->rowIdx[t] >= i) {
                    mf_spa_add(spa, L->rowIdx[t]);
                }
            }
        }
        // The column counts give every column's size; a pattern that is not symmetric breaks that.
        if (spa->count != cc[i]) {
            mf_spa_free(spa);
            mf_csc_free(L);
            std::free(parent);
            std::free(cc);
            return nullptr;
        }
        for (int t = 0; t < spa->count; ++t) {
            L->rowIdx[L->colPtr[i] + t] = spa->list[t];
            L->values[L->colPtr[i] + t] = 0.0;
        }
    }
    mf_spa_free(spa);
    std::free(parent);
    std::free(cc);
    mf_csc* T = mf_csc_transpose(L, nullptr);
    mf_csc_free(L);
    if (T == nullptr) {
        return nullptr;
    }
    mf_csc* sorted = mf_csc_transpose(T, nullptr);
    mf_csc_free(T);
    return sorted;
}

void mf_tree_free(mf_tree* tree) {
    if (tree == nullptr) {
        return;
    }
    if (tree->nodes != nullptr) {
        for (int s = 0; s < tree->nnodes; ++s) {
            std::free(tree->nodes[s].children);
        }
    }
    std::free(tree->indices);
    std::free(tree->nodes);
    std::free(tree->roots);
    std::free(tree->preorder);
    std::free(tree);
}

namespace {

// Supernodes along chains of the elimination tree: column j starts a node unless an earlier one
// took it, and the node goes on to its parent while that column is free and has one entry less.
// Such a column's pattern is the previous one's without its diagonal, so every node's columns share
// the pattern below them. Returns the node count; sn[j] is the node of column j, first[s] its first
// column, size[s] its column count and parentColumn[s] the column where its chain ends (-1: a root).
int assignSupernodes(const int* parent, const int* cc, int n, std::vector<int>& sn, std::vector<int>& first,
                     std::vector<int>& size, std::vector<int>& parentColumn) {
    int nnodes = 0;
    for (int j = 0; j < n; ++j) {
        if (sn[j] != -1) {
            continue;
        }
        const int s = nnodes++;
        first.push_back(j);
        size.push_back(1);
        parentColumn.push_back(-1);
        sn[j] = s;
        for (int c = j; parent[c] != -1;) {
            const int p = parent[c];
            if (cc[p] != cc[c] - 1 || sn[p] != -1) {
                parentColumn[s] = p;
                break;
            }
            sn[p] = s;
            ++size[s];
            c = p;
        }
    }
    return nnodes;
}

bool linkChildren(mf_tree* tree) {
    std::vector<int> counts(static_cast<std::size_t>(tree->nnodes), 0);
    for (int s = 0; s < tree->nnodes; ++s) {
        if (tree->nodes[s].parent != nullptr) {
            ++counts[tree->nodes[s].parent - tree->nodes];
        } else {
            ++tree->nroots;
        }
    }
    tree->roots = raw<mf_node*>(tree->nroots);
    if (tree->roots == nullptr) {
        return false;
    }
    for (int s = 0; s < tree->nnodes; ++s) {
        tree->nodes[s].children = raw<mf_node*>(counts[s]);
        if (tree->nodes[s].children == nullptr) {
            return false;
        }
    }
    int nroots = 0;
    for (int s = 0; s < tree->nnodes; ++s) {
        mf_node* node = &tree->nodes[s];
        if (node->parent != nullptr) {
            node->parent->children[node->parent->nchildren++] = node;
        } else {
            tree->roots[nroots++] = node;
        }
    }
    return true;
}

bool buildPreorder(mf_tree* tree) {
    tree->preorder = raw<mf_node*>(tree->nnodes);
    if (tree->preorder == nullptr) {
        return false;
    }
    // Depth-first with an explicit stack: chains of supernodes can be as long as the matrix order.
    std::vector<mf_node*> stack;
    int position = 0;
    for (int r = tree->nroots - 1; r >= 0; --r) {
        stack.push_back(tree->roots[r]);
    }
    while (!stack.empty()) {
        mf_node* node = stack.back();
        stack.pop_back();
        node->order = position;
        tree->preorder[position++] = node;
        for (int c = node->nchildren - 1; c >= 0; --c) {
            stack.push_back(node->children[c]);
        }
    }
    return true;
}

// The rows below every node, row by row: the nonzeros of row i of L lie on the paths of the
// elimination tree from each k with A(i, k) != 0, k < i, up to i, so walking those paths in the
// supernodal tree (stopping at nodes that already have row i) adds i to each node below which it
// lies, in ascending order. The work is that of the supernodal pattern. False when a node would get
// more rows than its column count allows, which a pattern that is not symmetric can cause.
bool fillRows(mf_tree* tree, const mf_csc* Ap, const std::vector<int>& sn) {
    const int n = Ap->ncol;
    std::vector<int> mark(static_cast<std::size_t>(tree->nnodes), -1);
    std::vector<int> filled(static_cast<std::size_t>(tree->nnodes), 0);
    for (int i = 0; i < n; ++i) {
        mark[sn[i]] = i;
        for (int t = Ap->colPtr[i]; t < Ap->colPtr[i + 1]; ++t) {
            const int k = Ap->rowIdx[t];
            if (k >= i) {
                break;
            }
            for (int s = sn[k]; mark[s] != i;) {
                mf_node& node = tree->nodes[s];
                if (filled[s] == node.nrows || node.parent == nullptr) {
                    return false;
                }
                node.rowIdx[filled[s]++] = i;
                mark[s] = i;
                s = static_cast<int>(node.parent - tree->nodes);
            }
        }
    }
    for (int s = 0; s < tree->nnodes; ++s) {
        if (filled[s] != tree->nodes[s].nrows) {
            return false;
        }
    }
    return true;
}

// Where each node's rows sit in its parent: among the parent's columns (the first nInParentCols of
// them, since the parent's columns precede its rows) or its rows.
void buildRelMaps(mf_tree* tree, std::vector<int>& position) {
    for (int s = 0; s < tree->nnodes; ++s) {
        const mf_node& p = tree->nodes[s];
        if (p.nchildren == 0) {
            continue;
        }
        for (int q = 0; q < p.ncols; ++q) {
            position[p.colIdx[q]] = q;
        }
        for (int q = 0; q < p.nrows; ++q) {
            position[p.rowIdx[q]] = q;
        }
        const int lastColumn = p.colIdx[p.ncols - 1];
        for (int c = 0; c < p.nchildren; ++c) {
            mf_node& child = *p.children[c];
            int inColumns = 0;
            for (int r = 0; r < child.nrows; ++r) {
                child.relMap[r] = position[child.rowIdx[r]];
                inColumns += child.rowIdx[r] <= lastColumn ? 1 : 0;
            }
            child.nInParentCols = inColumns;
        }
    }
}

} // namespace

mf_tree* mf_tree_build(const mf_csc* Ap, const int* parent, const int* cc) {
    const int n = Ap->ncol;
    std::vector<int> sn(static_cast<std::size_t>(n), -1);
    std::vector<int> first;
    std::vector<int> size;
    std::vector<int> parentColumn;
    const int nnodes = assignSupernodes(parent, cc, n, sn, first, size, parentColumn);

    auto* tree = zeroed<mf_tree>(1);
    if (tree == nullptr) {
        return nullptr;
    }
    tree->n = n;
    tree->nnodes = nnodes;
    tree->nodes = zeroed<mf_node>(nnodes);
    // Every node's columns, rows and relative map in one allocation.
    std::size_t total = 0;
    for (int s = 0; s < nnodes; ++s) {
        total += static_cast<std::size_t>(size[s]) + 2 * static_cast<std::size_t>(cc[first[s]] - size[s]);
    }
    tree->indices = raw<int>(total);
    if (tree->nodes == nullptr || tree->indices == nullptr) {
        mf_tree_free(tree);
        return nullptr;
    }
    int* next = tree->indices;
    for (int s = 0; s < nnodes; ++s) {
        mf_node& node = tree->nodes[s];
        node.ncols = size[s];
        node.nrows = cc[first[s]] - size[s];
        node.colIdx = next;
        node.rowIdx = node.colIdx + node.ncols;
        node.relMap = node.rowIdx + node.nrows;
        next = node.relMap + node.nrows;
        for (int c = 0, j = first[s]; c < node.ncols; ++c, j = parent[j]) {
            node.colIdx[c] = j;
        }
        node.parent = parentColumn[s] == -1 ? nullptr : &tree->nodes[sn[parentColumn[s]]];
    }
    if (!linkChildren(tree) || !buildPreorder(tree) || !fillRows(tree, Ap, sn)) {
        mf_tree_free(tree);
        return nullptr;
    }
    buildRelMaps(tree, sn);
    return tree;
}

namespace {

bool isPermutation(const int* perm, int n) {
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        if (perm[i] < 0 || perm[i] >= n || seen[perm[i]] != 0) {
            return false;
        }
        seen[perm[i]] = 1;
    }
    return true;
}

// The pattern of A(p, p) for a full symmetric pattern A, rows ascending, without values: column
// p[j] of A with its rows renamed is row j of the result, and the rows come out ascending when the
// result is filled by rows. Null when out of memory.
mf_csc* permutedPattern(const mf_csc* A, const int* p) {
    const int n = A->ncol;
    auto* R = zeroed<mf_csc>(1);
    std::vector<int> inverse(static_cast<std::size_t>(n));
    if (R == nullptr) {
        return nullptr;
    }
    const int nnz = A->colPtr[n];
    R->nrow = n;
    R->ncol = n;
    R->colPtr = raw<int>(static_cast<std::size_t>(n) + 1);
    R->rowIdx = raw<int>(nnz);
    if (R->colPtr == nullptr || R->rowIdx == nullptr) {
        mf_csc_free(R);
        return nullptr;
    }
    for (int j = 0; j < n; ++j) {
        inverse[p[j]] = j;
    }
    // Column r of the result holds as many entries as column p[r] of A.
    R->colPtr[0] = 0;
    for (int r = 0; r < n; ++r) {
        R->colPtr[r + 1] = R->colPtr[r] + (A->colPtr[p[r] + 1] - A->colPtr[p[r]]);
    }
    std::vector<int> next(R->colPtr, R->colPtr + n);
    for (int j = 0; j < n; ++j) {
        const int c = p[j];
        for (int t = A->colPtr[c]; t < A->colPtr[c + 1]; ++t) {
            R->rowIdx[next[inverse[A->rowIdx[t]]]++] = j;
        }
    }
    return R;
}

// The fill-reducing ordering of AMD; false when AMD does not report success.
bool amdOrdering(const mf_csc* A, int* perm) {
    double control[AMD_CONTROL];
    double info[AMD_INFO];
    amd_defaults(control);
    const int status = amd_order(A->ncol, A->colPtr, A->rowIdx, perm, control, info);
    return status == AMD_OK || status == AMD_OK_BUT_JUMBLED;
}

} // namespace

mf_solver* mf_symbolic(const mf_csc* A, const int* perm, int m, double tol, int verbose) {
    if (m < 0 || mf_csc_is_full_symmetric(A) == 0) {
        return nullptr;
    }
    const int n = A->ncol;
    if (perm != nullptr && !isPermutation(perm, n)) {
        return nullptr;
    }
    auto* S = zeroed<mf_solver>(1);
    if (S == nullptr) {
        return nullptr;
    }
    S->n = n;
    S->m = m;
    S->tol = tol;
    S->perm = raw<int>(n);
    if (S->perm == nullptr) {
        mf_free(S);
        return nullptr;
    }
    if (perm != nullptr) {
        for (int i = 0; i < n; ++i) {
            S->perm[i] = perm[i];
        }
    } else if (!amdOrdering(A, S->perm)) {
        mf_free(S);
        return nullptr;
    }

    mf_csc* Ap = permutedPattern(A, S->perm);
    int* parent = raw<int>(n);
    int* cc = raw<int>(n);
    const bool counted = Ap != nullptr && parent != nullptr && cc != nullptr && mf_etree(Ap, parent) == 0 &&
                         mf_col_counts(Ap, parent, cc) == 0;
    S->tree = counted ? mf_tree_build(Ap, parent, cc) : nullptr;
    long long nnzL = 0;
    for (int j = 0; counted && j < n; ++j) {
        nnzL += cc[j];
    }
    const long long nnzA = Ap != nullptr ? Ap->colPtr[n] : 0;
    mf_csc_free(Ap);
    std::free(parent);
    std::free(cc);
    if (S->tree == nullptr) {
        mf_free(S);
        return nullptr;
    }
    if (verbose != 0) {
        std::printf("SYMBOLIC MF PDF FACTOR.\n");
        std::printf("SPARSE FACTOR: %lli NONZEROS, %lli FILL-IN ELEMENTS\n", nnzL,
                    nnzL - ((nnzA - n) / 2 + n));
    }
    S->work = zeroed<double>(3 * static_cast<std::size_t>(n));
    S->V = mf_block_vec_new(S->tree, m);
    S->W = mf_block_vec_new(S->tree, m);
    if (S->work == nullptr || S->V == nullptr || S->W == nullptr) {
        mf_free(S);
        return nullptr;
    }
    S->factored = 0;
    S->nonsingular = 0;
    return S;
}

void mf_free(mf_solver* S) {
    if (S == nullptr) {
        return;
    }
    std::free(S->perm);
    std::free(S->work);
    mf_block_vec_free(S->V);
    mf_block_vec_free(S->W);
    mf_fronts_free(S->fronts);
    mf_assembly_free(S->assembly);
    std::free(S->solveWork);
    mf_tree_free(S->tree);
    std::free(S);
}

} // namespace RUzod::LinAlg
