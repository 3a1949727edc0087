#pragma once

// Numeric phase of Kivano's supernodal multifrontal sparse LDLᵀ: factorisation of a new set of values
// of an analysed pattern, and solves with the factor in full or in one of its halves. Each supernode
// is factorised as a dense block with level-3 BLAS; children pass their Schur complements to their
// parents by extend-add. Dense columns can be added to the factor by product-form updates.

#include "RUzod/sparse/SparseLDLTSymbolic.h"

namespace RUzod::LinAlg {

// The numeric factor. Blocks are column-major and indexed by the node's preorder position. All of it
// is allocated once per analysis and reused by every factorisation.
struct mf_fronts {
    mf_tree* tree;    // the solver's tree, not owned
    double** offdiag; // nrows × ncols per node; after factorisation L21, or W = L21·L11⁻¹ with keepsW
    double** diag;    // ncols × ncols per node; after factorisation unit L11 below, D on the diagonal
    double** update;  // nrows × nrows per node, lower triangle, in the update stack; alive (non-null)
                      // from the node's factorisation until the parent consumes it
    double* blocks;   // the storage of every diag and offdiag block, in the order of factorisation
    long blockSize;   // doubles in blocks
    double* stack;    // the update stack: the blocks of a node's children lie on its top
    long stackSize;   // doubles in stack, the largest the factorisation needs
    int maxCols;      // the largest ncols and nrows of a node
    int maxRows;
    int keepsW; // 1 when offdiag holds W (the product-form updates of dense columns need it)
};

// Right-hand sides split by node. Row r of a node's cols block belongs to its pivot colIdx[r].
struct mf_block_vec {
    mf_tree* tree;
    double** below;     // nrows × k per node, alive only during a solve stage
    double** cols;      // ncols × k per node
    int k;              // number of right-hand sides
    double* colsArena;  // the storage of every cols block
    double* belowArena; // the storage of the below blocks of the running stage
};

// Factorises A, which has the pattern given to mf_symbolic and new values. V holds the m dense
// columns (n × m; column-major with layout 'N', row-major otherwise); with m = 0 it may be null.
// Returns 0 (factorised; S->nonsingular is 0 when zero pivots were met), 2 when out of memory,
// 3 when the matrix is not positive semidefinite within 1e-14, and 5 when A is not a well-formed
// square matrix of the analysed order.
int mf_numeric(mf_solver* S, const mf_csc* A, const double* V, char layout);

// Solves with the factor in place. B is n × k, column-major. With P the pivot order and
// A(perm, perm) = L·D·Lᵀ: mode 0 B ← A⁻¹·B; mode 1 B ← D^-½·L⁻¹·(P·B) in pivot order;
// mode 2 B ← Pᵀ·(L⁻ᵀ·D^-½·B) from pivot order; any other mode leaves B unchanged.
// Returns 0, 2 when out of memory, 3 when a zero pivot meets a right-hand side above the tolerance
// or when there is no successful factorisation to solve with.
int mf_solve(mf_solver* S, double* B, int k, int mode);

// --- Internal operations, exposed for the tests ---

// The factor's storage for the tree; keepsW as in mf_fronts. Null when out of memory.
mf_fronts* mf_fronts_new(mf_tree* tree, int keepsW);
// Factorises every node, children before parents. Returns 0, 1 (zero pivots met), 2 or 3.
int mf_fronts_factor(mf_fronts* F);
void mf_fronts_free(mf_fronts* F);
// Adds the update block of child node c (preorder position) into its parent's blocks.
void mf_extend_add(mf_fronts* F, int c);
// Releases the map from a matrix's entries to the factor's blocks.
void mf_assembly_free(mf_assembly* map);

mf_block_vec* mf_block_vec_new(mf_tree* tree, int k);
void mf_block_vec_free(mf_block_vec* X);
void mf_block_vec_scatter(mf_block_vec* X, const double* src, const int* perm, char layout);
void mf_block_vec_gather(const mf_block_vec* X, double* zuz, const int* perm);
// Stage 0 forward, 1 backward, 2 to 4 diagonal-block solves in modes 0 to 2. Returns 0, 2 or 4.
int mf_solve_stage(mf_fronts* F, mf_block_vec* X, int stage, double tau);

// Corrects the c right-hand sides from column f of X with dense column e; direction 'N' or 'T'.
void mf_apply_product_form(mf_solver* S, int e, mf_block_vec* X, int f, int c, char direction);
// Adds dense column e of S->V to the factor's diagonal blocks and fills its companion in S->W.
void mf_dense_update(mf_solver* S, int e, double tau);

} // namespace RUzod::LinAlg
