#pragma once
// The sparse LU factorisation behind Kivano's unsymmetric factor objects (the UMFPACK object,
// and the unsymmetric and direct-solver choices of the kinematic solvers).

#include <memory>
#include <vector>

#include "RUzod/linalg/MatrixForward.h"

namespace RUzod {

// A square compressed-column matrix factorised by UMFPACK. Its structure is taken at
// construction; each Numeric call factorises the values the matrix (or another one of the
// same structure) holds then. UMFPACK wants ascending rows in every column: a matrix whose
// columns are sorted is used in place, any other is read through a sorted copy of its
// structure. Results are UMFPACK status codes (0 success, 1 singular, -1 out of memory, other
// negative values other failures).
class UmfpackFactorization {
public:
    // refinementSteps < 0: UMFPACK's default settings; otherwise at most that many steps of
    // iterative refinement in each solve.
    explicit UmfpackFactorization(const LinAlg::MatrixCCS<double>& a, int refinementSteps = -1);
    ~UmfpackFactorization();
    UmfpackFactorization(const UmfpackFactorization&) = delete;
    UmfpackFactorization& operator=(const UmfpackFactorization&) = delete;

    int Dimension() const { return n; }
    // The ordering and symbolic analysis; the result of the construction's analysis.
    int SymbolicStatus() const { return symbolicStatus; }
    // Numerical factorisation of the current values of a (the structure given at
    // construction). A failed factorisation keeps no numeric object.
    int Numeric(const LinAlg::MatrixCCS<double>& a);
    bool HasNumeric() const { return numeric != nullptr; }
    void FreeNumeric();
    // Solves a x = b (or a^T x = b) for one right-hand side with the values of a.
    int Solve(const LinAlg::MatrixCCS<double>& a, const double* b, double* x, bool transposed = false);
    // Solves a X = B column by column (B and X have n rows) and stops at the first failing
    // column, leaving later columns of X untouched: that column's status, or 0.
    int SolveColumns(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                     const LinAlg::MatrixFC<double>& b);
    // Statistics of the last numerical factorisation and solve.
    double FactorNonZeros() const { return lastFactorNonZeros; }
    double FactorFlops() const { return lastFactorFlops; }
    int RefinementStepsTaken() const { return lastRefinementSteps; }

private:
    const double* Values(const LinAlg::MatrixCCS<double>& a);
    const int* ColumnStarts(const LinAlg::MatrixCCS<double>& a) const;
    const int* RowIndices(const LinAlg::MatrixCCS<double>& a) const;

    int n = 0;
    int symbolicStatus = 0;
    void* symbolic = nullptr;
    void* numeric = nullptr;
    std::unique_ptr<double[]> control;
    // Sorted copy of an unsorted structure: column starts, rows, and the storage index of the
    // original element at each sorted position.
    bool sortedCopy = false;
    std::vector<int> sortedColPtr;
    std::vector<int> sortedRowIdx;
    std::vector<int> order;
    std::vector<double> gathered;
    double lastFactorNonZeros = 0.0;
    double lastFactorFlops = 0.0;
    int lastRefinementSteps = 0;
};

// True when every column of the matrix lists its rows in strictly ascending order.
bool HasSortedColumns(const LinAlg::MatrixCCS<double>& a);

} // namespace RUzod
