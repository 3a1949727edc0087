#pragma once
// A sparse LU factorisation (KLU) of the square constraint and equilibrium matrices of the
// kinematic solvers and the reaction solve. A chain or tree of segments gives matrices with a few
// entries per row; factorising their non-zeros only makes a time step linear instead of cubic in
// the number of segments.
//
// The structure (the positions of the non-zeros) is kept from one factorisation to the next and
// analysed (ordered) again only when a non-zero appears outside it; entries that become zero
// stay in the structure. The factorisation is only accepted when it is clearly non-singular:
// a singular, nearly singular or undefined matrix (NaN) answers false and keeps no factors, so
// that the caller takes its LU with complete pivoting (dense, or SparseFullPivotLU), which
// determines the rank.
//
// Each factorisation keeps the pivot order of the one before while the factors stay accurate.
// When they would not, only the diagonal blocks whose pivots went stale (a turning segment's,
// whose best pivots change places now and then) take new pivots; the whole matrix is pivoted
// afresh only when that is not enough.
//
// A caller that knows where its non-zeros can fall gives that structure once (SetStructure),
// writes the values straight into Values() and factorises them with FactorValues(): no dense
// matrix is formed or scanned, and the ordering of the structure is reused for every
// factorisation. A caller that must factorise exactly as from its dense array gives its matrix
// by rows instead (FactorRows): only its non-zeros enter the kept structure.

#include <cstddef>
#include <vector>

namespace RUzod {

class SparseRowLU {
public:
    SparseRowLU();
    ~SparseRowLU();
    SparseRowLU(const SparseRowLU&) = delete;
    SparseRowLU& operator=(const SparseRowLU&) = delete;

    // Factorises the n × n matrix a (row-major, element (i, j) at i·n + j). True when the
    // factors are usable: full rank and a reciprocal condition estimate (smallest over largest
    // pivot magnitude) of at least the minimum. False otherwise, and for a matrix smaller than
    // the minimum dimension, which the dense factorisation handles at least as fast.
    bool Factor(const double* a, std::size_t n);
    // The same for the n × n matrix given by rows in a structure that holds every non-zero: row i
    // has the entries columns[p], values[p] for p in [rowStarts[i], rowStarts[i + 1]), columns
    // ascending. Only the non-zeros enter the kept structure, exactly as Factor keeps those of the
    // dense array, so that both give the same factors; the given structure is read once per call,
    // never as n².
    bool FactorRows(std::size_t n, const int* rowStarts, const int* columns, const double* values);
    // True after a successful Factor, until the next Factor or Clear.
    bool HasFactors() const { return numeric != nullptr && factorsValid; }
    // Solves a·x = b in place with the factors of the last successful Factor (b holds n values),
    // followed by the refinement steps; false without factors.
    bool Solve(double* b);
    // Solves aᵀ·x = b in place with the same factors (b holds n values), followed by the same
    // number of refinement steps, each on the residual of aᵀ; false without factors. The
    // factors of a serve its transposed system at the cost of a solve, without a factorisation
    // of their own.
    bool SolveTransposed(double* b);
    // y = a·x with the matrix of the last Factor (n values each).
    void Multiply(const double* x, double* y) const;
    // Forgets the factors and the structure.
    void Clear();
    // Forgets the factors and their pivot order; the structure and its ordering stay, so that the
    // next factorisation chooses its pivots afresh, as the first after SetStructure does.
    void ForgetFactors() { FreeNumeric(); }

    // --- A fixed structure ------------------------------------------------------------------------
    // Takes the places where the non-zeros of an n × n matrix can fall (compressed rows: row i
    // holds columns[rowStarts[i]] to columns[rowStarts[i + 1] − 1], ascending) and orders it
    // once; the values start at zero. False, with no structure kept, for a structure that is not
    // of that form or that the ordering refuses.
    bool SetStructure(std::size_t n, const std::vector<int>& rowStarts, const std::vector<int>& columns);
    // Takes the structure of `analysed` and a copy of its ordering, without ordering it again:
    // the same factors as SetStructure with that structure gives, for a fraction of its time.
    // False, with no structure kept, when `analysed` holds no ordered structure.
    bool SetStructureAs(const SparseRowLU& analysed);
    // Whether the kept structure is the given one and ordered.
    bool HasStructure(std::size_t n, const std::vector<int>& rowStarts,
                      const std::vector<int>& columns) const {
        return symbolic != nullptr && n == dimension && rowStarts == this->rowStarts &&
               columns == this->columns;
    }
    // The values of the structure's entries in its order (NonZeros() of them), for the caller
    // to write before FactorValues.
    double* Values() { return values.data(); }
    const double* Values() const { return values.data(); }
    const std::vector<int>& RowStarts() const { return rowStarts; }
    const std::vector<int>& Columns() const { return columns; }
    // Factorises the values of the structure with the acceptance of Factor (minimum dimension,
    // finite values, full rank, condition); false without a structure.
    bool FactorValues();
    // Writes the matrix of the values into the dense row-major n × n array out.
    void ScatterDense(double* out) const;

    std::size_t Dimension() const { return dimension; }
    std::size_t NonZeros() const { return columns.size(); }
    // The entries the factors hold as KLU counts them (L's and U's, each with its diagonal, and
    // those of the off-diagonal part); 0 without factors.
    std::size_t FactorNonZeros() const;
    // How many times a structure was analysed (a new size or a non-zero outside the structure).
    std::size_t AnalysisCount() const { return analyses; }
    // How many factorisations chose their pivots afresh for the whole matrix, and how many
    // refactorisations kept the pivot order but for the blocks whose pivots had gone stale
    // (a turning body's), both counted over the object's life.
    std::size_t FreshFactorisationCount() const { return freshFactorisations; }
    std::size_t RepivotedFactorisationCount() const { return repivotedFactorisations; }
    // How many factorisations succeeded over the object's life: factors that a caller found
    // standing at one count are those of the same values while the count stays.
    std::size_t FactorisationCount() const { return factorisations; }
    // The reciprocal condition estimate of the last factorisation (0 when it failed).
    double ReciprocalCondition() const { return rcond; }

    // Smallest dimension factorised sparsely (32).
    void SetMinDimension(std::size_t n) { minDimension = n; }
    // Smallest accepted reciprocal condition estimate (1e-10).
    void SetMinReciprocalCondition(double value) { minReciprocalCondition = value; }
    // Steps of iterative refinement after each solve (1).
    void SetRefinementSteps(int steps) { refinementSteps = steps; }

private:
    // Copies the values of a into the kept structure; false when a has a non-zero outside it.
    bool Gather(const double* a);
    // The structure of a merged with the kept one, then the symbolic analysis.
    bool Analyse(const double* a, std::size_t n);
    // The same for a matrix given by rows (FactorRows).
    bool GatherRows(const int* rowStarts, const int* columns, const double* values);
    bool AnalyseRows(std::size_t n, const int* rowStarts, const int* columns, const double* values);
    // The symbolic analysis of the kept structure.
    bool AnalyseKept();
    // The numeric factorisation of the gathered values and its acceptance.
    bool FactorGathered();
    bool FactorNumeric();
    // Whether factors of the given reciprocal pivot growth are accepted (sets rcond).
    bool Accepted(double growth);
    void FreeNumeric();
    void FreeSymbolic();

    // Structure and values, row by row (for KLU: the columns of the transposed matrix).
    std::size_t dimension = 0;
    std::vector<int> rowStarts;
    std::vector<int> columns;
    std::vector<double> values;

    // KLU's objects (opaque here, so that its header stays in the source).
    struct Common;
    Common* common = nullptr;
    void* symbolic = nullptr;
    void* numeric = nullptr;
    bool factorsValid = false;
    bool structureChanged = true;

    // Settings and statistics.
    std::size_t minDimension = 32;
    double minReciprocalCondition = 1e-10;
    int refinementSteps = 1;
    std::size_t analyses = 0;
    std::size_t freshFactorisations = 0;
    std::size_t repivotedFactorisations = 0;
    std::size_t factorisations = 0;
    double rcond = 0.0;

    // The work of the refinement: the solution between its steps and the correction.
    std::vector<double> rhs;
};

} // namespace RUzod
