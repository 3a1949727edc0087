#pragma once

// Kivano's own sparse LDLᵀ factorisation for symmetric positive semidefinite matrices: the sparse
// structures, the fill-reducing ordering and the symbolic analysis into a tree of supernodes.
//
// The module is written as plain records with explicit create and free functions over heap memory.
// A create function returns null when an allocation fails, after releasing what it had made.
// Nothing throws. The numeric factorisation and the solves are in SparseLDLTNumeric.h.

namespace RUzod::LinAlg {

// Compressed sparse column matrix. Column c holds the entries colPtr[c] ... colPtr[c+1]-1;
// nnz = colPtr[ncol].
struct mf_csc {
    double* values;
    int* colPtr;
    int* rowIdx;
    int nrow;
    int ncol;
};

// Sparse accumulator over the indices 0 ... size-1: marks, the marked indices in insertion order,
// and one value per index.
struct mf_spa {
    double* values;
    unsigned char* mark;
    int* list;
    int count;
    int size;
};

// One supernode: a set of pivot columns that share one pattern below them.
struct mf_node {
    int ncols;         // number of pivot columns
    int nrows;         // number of off-diagonal rows below them
    int nInParentCols; // how many of these rows are pivot columns of the parent
    int* rowIdx;       // the off-diagonal rows, ascending
    int* colIdx;       // the pivot columns, ascending
    int* relMap;       // position of each row in the parent's colIdx (first nInParentCols) or rowIdx
    mf_node* parent;   // null for a root
    int nchildren;
    int order; // position in the tree's preorder
    mf_node** children;
};

struct mf_tree {
    int nroots;
    int nnodes;
    int n;              // matrix order
    mf_node** roots;    // the root nodes, in node order
    mf_node** preorder; // every node, parents before children
    mf_node* nodes;     // the nodes in the order of their first columns
    int* indices;       // the storage of every node's colIdx, rowIdx and relMap
};

struct mf_fronts;
struct mf_block_vec;
struct mf_assembly;

// The handle of one analysed sparsity pattern, with its factor once mf_numeric has succeeded.
struct mf_solver {
    int n;                 // matrix order
    int m;                 // number of dense columns handled by product-form updates; 0 for plain use
    int* perm;             // pivot i is row and column perm[i] of the caller's matrix
    mf_tree* tree;         // owned
    mf_fronts* fronts;     // numeric factor; null before mf_numeric
    mf_block_vec* V;       // the dense columns (m of them), forward-solved
    mf_block_vec* W;       // their solved companions
    double tol;            // tolerance of the solves and the product-form updates
    double* work;          // 3n doubles
    int factored;          // 1 after a successful mf_numeric
    int nonsingular;       // 1 when the last factorisation met no zero pivot
    mf_assembly* assembly; // where the entries of the last factorised pattern go; null before
    double* solveWork;     // right-hand sides in pivot order and a gather area, kept between solves
    long solveWorkSize;    // doubles in solveWork
};

// --- Structures ---

// A matrix with room for nnz entries and zeroed column pointers; null when out of memory.
mf_csc* mf_csc_new(int nrow, int ncol, int nnz);
void mf_csc_free(mf_csc* A);

mf_spa* mf_spa_new(int s);
void mf_spa_free(mf_spa* spa);
// Marks index i (once) and appends it to the list.
void mf_spa_add(mf_spa* spa, int i);
// Unmarks the listed indices and empties the list.
void mf_spa_clear(mf_spa* spa);

// --- Sparse utilities; each returns a new matrix, or null when out of memory ---

// T = (A(:, p))ᵀ; a null p means the identity. Each column of T has ascending rows.
mf_csc* mf_csc_transpose(const mf_csc* A, const int* p);
// A(p, p): entry (i, j) = A(p[i], p[j]), rows ascending in every column.
mf_csc* mf_csc_permute_sym(const mf_csc* A, const int* p);
// 1 when every non-empty column c starts with a row >= c (rows assumed ascending), else 0.
int mf_csc_is_lower(const mf_csc* A);
// The full symmetric matrix of a lower triangle with ascending rows (diagonal first when present).
mf_csc* mf_csc_full_from_lower(const mf_csc* A);
// 1 when A is square with column pointers from 0, non-decreasing, and row indices in range; else 0.
int mf_csc_is_well_formed(const mf_csc* A);
// 1 when A is square and well formed (column pointers from 0, non-decreasing, row indices in range
// and strictly ascending in each column) and its pattern is symmetric; 0 otherwise.
int mf_csc_is_full_symmetric(const mf_csc* A);

// --- Symbolic analysis ---

// Elimination tree of the full symmetric pattern Ap: parent[k] is the parent of column k, -1 for a
// root. Returns 0, or -1 when out of memory.
int mf_etree(const mf_csc* Ap, int* parent);
// Column counts of L (diagonal included) for the pattern Ap and its elimination tree.
// Returns 0, or -1 when out of memory.
int mf_col_counts(const mf_csc* Ap, const int* parent, int* cc);
// The pattern of L (lower triangle with diagonal, rows ascending) of a full symmetric pattern, null
// when Ap is not one. Values are left unset. The analysis does not need it (it would cost as much
// memory as the factor); it is there to check the supernodes against.
mf_csc* mf_l_pattern(const mf_csc* Ap);
// Supernodes along chains of the elimination tree (parent) of the full symmetric pattern Ap with
// the column counts cc of its factor; each node's rows are found without forming L's pattern.
// Null when out of memory or when the counts do not fit the pattern.
mf_tree* mf_tree_build(const mf_csc* Ap, const int* parent, const int* cc);
void mf_tree_free(mf_tree* tree);

// Analyses the full symmetric pattern A (both triangles, rows ascending; values not used). perm gives
// the pivot order, or null for the AMD ordering. m dense columns may later be added to the factor by
// product-form updates. tol is kept for the solves. With verbose set, the size of the factor is
// printed on standard output.
// Returns null when out of memory, when A is not a valid full symmetric pattern, when perm is not a
// permutation, or when AMD cannot order the matrix.
mf_solver* mf_symbolic(const mf_csc* A, const int* perm, int m, double tol, int verbose);
// Releases the ordering, the tree, the numeric factor, the block sets and the record.
void mf_free(mf_solver* S);

} // namespace RUzod::LinAlg
