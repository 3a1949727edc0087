#include "RUzod/sparse/SparseRowLU.h"

#include "RUzod/sparse/KluAnalysis.h"
#include "RUzod/sparse/KluFactors.h"

#include <klu.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace RUzod {

namespace {

// A factorisation that reuses the pivot order of the one before is kept while the reciprocal
// pivot growth stays above this; below it the matrix is factorised afresh with pivoting.
constexpr double kMinRefactorGrowth = 1e-2;
// The same bound when every solve refines its solution: a growth of g costs the first solution
// at most about log10(1/g) digits, which a refinement step on the exact residual restores while
// the error it contracts by (the condition over the growth, times the rounding unit) stays far
// below one. So the growth may fall to kMinRefinedRefactorGrowth as long as the growth times the
// reciprocal condition estimate stays above kMinRefinedRefactorMargin, the least that the bound
// above allows (1e-2 × the least accepted condition estimate, 1e-10). A chain of segments that
// turns changes its best pivots now and then, and the pivot order of the step before typically
// gives a growth of 1e-3 to 1e-5 where a fresh one gives 0.1: factorising afresh at every such
// step costs several times the refactorisation.
constexpr double kMinRefinedRefactorGrowth = 1e-6;
constexpr double kMinRefinedRefactorMargin = 1e-12;

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// True when some of the count values is not zero (NaN included; −0 counts as zero).
bool AnyNonZero(const double* values, std::size_t count) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < count; ++k)
        bits |= std::bit_cast<std::uint64_t>(values[k]) & ~kSignBit;
    return bits != 0;
}

} // namespace

struct SparseRowLU::Common {
    klu_common klu{};
    // The refactorisation's growth per block and the blocks whose pivots went stale,
    // and the row places RepivotBlocks moves (0, 1, ..., n − 1 between calls): sized with the
    // factors that a fresh factorisation makes, so that a step allocates nothing.
    std::vector<int> staleBlocks;
    std::vector<double> blockGrowths;
    std::vector<int> rowMap;
    // Where the refactorisation takes the values and finds the factors' columns; valid for the
    // factors and their pivot order only.
    KluFactors::RefactorPlan plan;
    bool planValid = false;

    // Makes the plan for factors just made with new pivots (or marks that there is none).
    void MakePlan(const std::vector<int>& rowStarts, const std::vector<int>& columns,
                  const klu_symbolic& analysis, const klu_numeric& factors) {
        planValid = KluFactors::MakePlan(rowStarts.data(), columns.data(), analysis, factors, plan);
    }
};

SparseRowLU::SparseRowLU() : common(new Common) {
    klu_defaults(&common->klu);
    // Partial pivoting that prefers the diagonal only while it is within a factor 10 of the
    // column's largest candidate.
    common->klu.tol = 0.1;
    // The rows stay scaled by their largest magnitude (KLU's default), as the refactorisation of
    // KluFactors scales them.
    common->klu.scale = 2;
}

SparseRowLU::~SparseRowLU() {
    Clear();
    delete common;
}

std::size_t SparseRowLU::FactorNonZeros() const {
    if (numeric == nullptr)
        return 0;
    const auto* factors = static_cast<const klu_numeric*>(numeric);
    return static_cast<std::size_t>(factors->lnz) + static_cast<std::size_t>(factors->unz) +
           static_cast<std::size_t>(factors->nzoff);
}

void SparseRowLU::FreeNumeric() {
    if (numeric != nullptr) {
        auto* factors = static_cast<klu_numeric*>(numeric);
        klu_free_numeric(&factors, &common->klu);
        numeric = nullptr;
    }
    common->planValid = false;
    factorsValid = false;
}

void SparseRowLU::FreeSymbolic() {
    FreeNumeric();
    if (symbolic != nullptr) {
        auto* analysis = static_cast<klu_symbolic*>(symbolic);
        klu_free_symbolic(&analysis, &common->klu);
        symbolic = nullptr;
    }
}

void SparseRowLU::Clear() {
    FreeSymbolic();
    dimension = 0;
    rowStarts.clear();
    columns.clear();
    values.clear();
    rcond = 0.0;
}

bool SparseRowLU::Gather(const double* a) {
    const std::size_t n = dimension;
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = a + i * n;
        std::size_t j = 0;
        for (auto p = static_cast<std::size_t>(rowStarts[i]); p < static_cast<std::size_t>(rowStarts[i + 1]);
             ++p) {
            const auto column = static_cast<std::size_t>(columns[p]);
            if (AnyNonZero(row + j, column - j))
                return false;
            values[p] = row[column];
            j = column + 1;
        }
        if (AnyNonZero(row + j, n - j))
            return false;
    }
    return true;
}

bool SparseRowLU::Analyse(const double* a, std::size_t n) {
    FreeSymbolic();
    const bool merge = n == dimension && rowStarts.size() == n + 1;
    std::vector<int> newStarts(n + 1, 0);
    std::vector<int> newColumns;
    std::vector<double> newValues;
    newColumns.reserve(columns.size() + 2 * n);
    newValues.reserve(columns.size() + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = a + i * n;
        std::size_t p = merge ? static_cast<std::size_t>(rowStarts[i]) : 0;
        const std::size_t end = merge ? static_cast<std::size_t>(rowStarts[i + 1]) : 0;
        for (std::size_t j = 0; j < n; ++j) {
            const bool kept = p < end && static_cast<std::size_t>(columns[p]) == j;
            if (kept)
                ++p;
            if (kept || row[j] != 0.0) {
                newColumns.push_back(static_cast<int>(j));
                newValues.push_back(row[j]);
            }
        }
        if (newColumns.size() > static_cast<std::size_t>(INT_MAX))
            return false;
        newStarts[i + 1] = static_cast<int>(newColumns.size());
    }
    dimension = n;
    rowStarts = std::move(newStarts);
    columns = std::move(newColumns);
    values = std::move(newValues);
    return AnalyseKept();
}

bool SparseRowLU::AnalyseKept() {
    ++analyses;
    double work = 0.0;
    symbolic = KluAnalysis::Analyse(dimension, rowStarts.data(), columns.data(), common->klu, work);
    return symbolic != nullptr;
}

bool SparseRowLU::GatherRows(const int* givenStarts, const int* givenColumns, const double* givenValues) {
    for (std::size_t i = 0; i < dimension; ++i) {
        auto p = static_cast<std::size_t>(rowStarts[i]);
        const auto end = static_cast<std::size_t>(rowStarts[i + 1]);
        for (int q = givenStarts[i]; q < givenStarts[i + 1]; ++q) {
            if (p < end && columns[p] == givenColumns[q])
                values[p++] = givenValues[q];
            else if (AnyNonZero(givenValues + q, 1))
                return false;
        }
        // A kept entry the given structure lacks is a zero.
        for (; p < end; ++p)
            values[p] = 0.0;
    }
    return true;
}

bool SparseRowLU::AnalyseRows(std::size_t n, const int* givenStarts, const int* givenColumns,
                              const double* givenValues) {
    FreeSymbolic();
    const bool merge = n == dimension && rowStarts.size() == n + 1;
    std::vector<int> newStarts(n + 1, 0);
    std::vector<int> newColumns;
    std::vector<double> newValues;
    newColumns.reserve(columns.size() + 2 * n);
    newValues.reserve(columns.size() + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t p = merge ? static_cast<std::size_t>(rowStarts[i]) : 0;
        const std::size_t end = merge ? static_cast<std::size_t>(rowStarts[i + 1]) : 0;
        auto q = static_cast<std::size_t>(givenStarts[i]);
        const auto givenEnd = static_cast<std::size_t>(givenStarts[i + 1]);
        // The union of the kept columns and the given non-zeros, in ascending order.
        while (p < end || q < givenEnd) {
            const int kept = p < end ? columns[p] : INT_MAX;
            const int given = q < givenEnd ? givenColumns[q] : INT_MAX;
            if (given < kept) {
                if (givenValues[q] != 0.0) {
                    newColumns.push_back(given);
                    newValues.push_back(givenValues[q]);
                }
                ++q;
            } else {
                newColumns.push_back(kept);
                newValues.push_back(given == kept ? givenValues[q] : 0.0);
                if (given == kept)
                    ++q;
                ++p;
            }
        }
        if (newColumns.size() > static_cast<std::size_t>(INT_MAX))
            return false;
        newStarts[i + 1] = static_cast<int>(newColumns.size());
    }
    dimension = n;
    rowStarts = std::move(newStarts);
    columns = std::move(newColumns);
    values = std::move(newValues);
    return AnalyseKept();
}

bool SparseRowLU::Accepted(double growth) {
    auto* analysis = static_cast<klu_symbolic*>(symbolic);
    auto* factors = static_cast<klu_numeric*>(numeric);
    // (An undefined growth is refused.)
    if (!(growth >= (refinementSteps > 0 ? kMinRefinedRefactorGrowth : kMinRefactorGrowth)))
        return false;
    // klu_rcond's estimate, kept where it keeps it.
    const double estimate = KluFactors::ReciprocalCondition(*analysis, *factors);
    common->klu.rcond = estimate;
    if (estimate >= minReciprocalCondition &&
        (growth >= kMinRefactorGrowth || growth * estimate >= kMinRefinedRefactorMargin)) {
        rcond = estimate;
        return true;
    }
    return false;
}

bool SparseRowLU::FactorNumeric() {
    auto* analysis = static_cast<klu_symbolic*>(symbolic);
    if (numeric != nullptr) {
        // The pivot order of the last factorisation, while it stays stable.
        auto* factors = static_cast<klu_numeric*>(numeric);
        double growth = 0.0;
        double* blockGrowths = common->blockGrowths.data();
        const KluFactors::Outcome outcome =
            common->planValid
                ? KluFactors::Refactor(values.data(), *analysis, *factors, common->plan, growth, blockGrowths)
                : KluFactors::Refactor(rowStarts.data(), columns.data(), values.data(), *analysis, *factors,
                                       growth, blockGrowths);
        // Undefined values are refused; the pivot order stays for the next values.
        if (outcome == KluFactors::Outcome::NonFinite)
            return false;
        if (outcome == KluFactors::Outcome::Factored && Accepted(growth))
            return true;
        // The blocks whose pivots went stale take new ones; the rest keep their factors.
        const bool hadPlan = common->planValid;
        KluFactors::StaleBlocks stale;
        stale.blocks = common->staleBlocks.data();
        KluFactors::FindStaleBlocks(*analysis, *factors, common->klu.tol, blockGrowths, stale,
                                    hadPlan ? &common->plan : nullptr);
        // New pivots move rows: the plan is brought up to date for them (made again when there
        // was none).
        common->planValid = false;
        if (stale.count > 0 &&
            KluFactors::RepivotBlocks(rowStarts.data(), columns.data(), values.data(), *analysis, *factors,
                                      common->klu.tol, stale, common->rowMap.data(), growth,
                                      hadPlan ? &common->plan : nullptr) &&
            Accepted(growth)) {
            ++repivotedFactorisations;
            if (hadPlan)
                common->planValid = KluFactors::UpdatePlan(rowStarts.data(), columns.data(), *analysis,
                                                           *factors, stale, common->plan);
            else
                common->MakePlan(rowStarts, columns, *analysis, *factors);
            return true;
        }
        FreeNumeric();
    }
    for (const double value : values)
        if (!std::isfinite(value))
            return false;
    ++freshFactorisations;
    numeric = klu_factor(rowStarts.data(), columns.data(), values.data(), analysis, &common->klu);
    auto* factors = static_cast<klu_numeric*>(numeric);
    // false for a NaN estimate as well
    if (factors != nullptr && common->klu.status == KLU_OK &&
        klu_rcond(analysis, factors, &common->klu) == 1 && common->klu.rcond >= minReciprocalCondition) {
        rcond = common->klu.rcond;
        if (common->staleBlocks.size() != static_cast<std::size_t>(analysis->nblocks)) {
            common->staleBlocks.assign(static_cast<std::size_t>(analysis->nblocks), 0);
            common->blockGrowths.assign(static_cast<std::size_t>(analysis->nblocks), 1.0);
        }
        if (common->rowMap.size() != dimension) {
            common->rowMap.resize(dimension);
            std::iota(common->rowMap.begin(), common->rowMap.end(), 0);
        }
        common->MakePlan(rowStarts, columns, *analysis, *factors);
        return true;
    }
    FreeNumeric();
    return false;
}

bool SparseRowLU::SetStructure(std::size_t n, const std::vector<int>& starts, const std::vector<int>& cols) {
    Clear();
    if (n == 0 || n > static_cast<std::size_t>(INT_MAX) || starts.size() != n + 1 || starts[0] != 0 ||
        static_cast<std::size_t>(starts[n]) != cols.size())
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (starts[i + 1] < starts[i])
            return false;
        for (int p = starts[i]; p < starts[i + 1]; ++p) {
            const int column = cols[static_cast<std::size_t>(p)];
            if (column < 0 || static_cast<std::size_t>(column) >= n ||
                (p > starts[i] && column <= cols[static_cast<std::size_t>(p) - 1]))
                return false;
        }
    }
    dimension = n;
    rowStarts = starts;
    columns = cols;
    values.assign(columns.size(), 0.0);
    ++analyses;
    double work = 0.0;
    symbolic = KluAnalysis::Analyse(n, rowStarts.data(), columns.data(), common->klu, work);
    if (symbolic == nullptr) {
        Clear();
        return false;
    }
    return true;
}

bool SparseRowLU::SetStructureAs(const SparseRowLU& analysed) {
    Clear();
    const auto* source = static_cast<const klu_symbolic*>(analysed.symbolic);
    if (source == nullptr || analysed.dimension == 0 ||
        static_cast<std::size_t>(source->n) != analysed.dimension)
        return false;
    const auto n = static_cast<std::size_t>(source->n);
    // KLU frees an analysis member by member (klu_free_symbolic): the copy is allocated the same way.
    auto* copy = static_cast<klu_symbolic*>(klu_malloc(1, sizeof(klu_symbolic), &common->klu));
    if (copy == nullptr)
        return false;
    *copy = *source;
    copy->P = static_cast<int*>(klu_malloc(n, sizeof(int), &common->klu));
    copy->Q = static_cast<int*>(klu_malloc(n, sizeof(int), &common->klu));
    copy->R = static_cast<int*>(klu_malloc(n + 1, sizeof(int), &common->klu));
    copy->Lnz = static_cast<double*>(klu_malloc(n, sizeof(double), &common->klu));
    symbolic = copy;
    if (copy->P == nullptr || copy->Q == nullptr || copy->R == nullptr || copy->Lnz == nullptr) {
        Clear();
        return false;
    }
    std::copy_n(source->P, n, copy->P);
    std::copy_n(source->Q, n, copy->Q);
    std::copy_n(source->R, n + 1, copy->R);
    std::copy_n(source->Lnz, n, copy->Lnz);
    dimension = analysed.dimension;
    rowStarts = analysed.rowStarts;
    columns = analysed.columns;
    values.assign(columns.size(), 0.0);
    return true;
}

bool SparseRowLU::FactorValues() {
    factorsValid = false;
    rcond = 0.0;
    if (symbolic == nullptr || dimension == 0 || dimension < minDimension)
        return false;
    if (!FactorNumeric())
        return false;
    factorsValid = true;
    ++factorisations;
    return true;
}

void SparseRowLU::ScatterDense(double* out) const {
    const std::size_t n = dimension;
    std::fill(out, out + n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (auto p = static_cast<std::size_t>(rowStarts[i]); p < static_cast<std::size_t>(rowStarts[i + 1]);
             ++p)
            out[i * n + static_cast<std::size_t>(columns[p])] = values[p];
}

bool SparseRowLU::Factor(const double* a, std::size_t n) {
    factorsValid = false;
    rcond = 0.0;
    if (n == 0 || n < minDimension || n > static_cast<std::size_t>(INT_MAX))
        return false;
    const bool sameStructure = n == dimension && symbolic != nullptr && Gather(a);
    if (!sameStructure && !Analyse(a, n))
        return false;
    return FactorGathered();
}

bool SparseRowLU::FactorRows(std::size_t n, const int* givenStarts, const int* givenColumns,
                             const double* givenValues) {
    factorsValid = false;
    rcond = 0.0;
    if (n == 0 || n < minDimension || n > static_cast<std::size_t>(INT_MAX))
        return false;
    const bool sameStructure =
        n == dimension && symbolic != nullptr && GatherRows(givenStarts, givenColumns, givenValues);
    if (!sameStructure && !AnalyseRows(n, givenStarts, givenColumns, givenValues))
        return false;
    return FactorGathered();
}

bool SparseRowLU::FactorGathered() {
    if (!FactorNumeric())
        return false;
    factorsValid = true;
    ++factorisations;
    return true;
}

bool SparseRowLU::Solve(double* b) {
    if (!HasFactors())
        return false;
    // (Room for the refinement's solution and correction, as for SolveTransposed's work.)
    if (refinementSteps > 0)
        rhs.resize(2 * dimension);
    // The structure is that of the transposed matrix in KLU's column form.
    KluFactors::SolveTransposed(rowStarts.data(), columns.data(), values.data(),
                                *static_cast<klu_symbolic*>(symbolic), *static_cast<klu_numeric*>(numeric),
                                refinementSteps, b, rhs.data(), common->planValid ? &common->plan : nullptr);
    return true;
}

bool SparseRowLU::SolveTransposed(double* b) {
    if (!HasFactors())
        return false;
    if (refinementSteps > 0)
        rhs.resize(2 * dimension);
    // KLU holds the transposed matrix (the rows as its columns): its own system is that of aᵀ.
    KluFactors::Solve(rowStarts.data(), columns.data(), values.data(), *static_cast<klu_symbolic*>(symbolic),
                      *static_cast<klu_numeric*>(numeric), refinementSteps, b, rhs.data(),
                      common->planValid ? &common->plan : nullptr);
    return true;
}

void SparseRowLU::Multiply(const double* x, double* y) const {
    for (std::size_t i = 0; i < dimension; ++i) {
        double sum = 0.0;
        for (auto p = static_cast<std::size_t>(rowStarts[i]); p < static_cast<std::size_t>(rowStarts[i + 1]);
             ++p)
            sum += values[p] * x[columns[p]];
        y[i] = sum;
    }
}

} // namespace RUzod
