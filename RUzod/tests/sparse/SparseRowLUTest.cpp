#include "RUzod/sparse/SparseRowLU.h"

#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/tests/AllocationCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

using RUzod::SparseRowLU;

namespace {

// A row-major n × n matrix with a strong diagonal, two random off-diagonal bands and a few
// random far entries, as a chain's constraint Jacobian has them.
std::vector<double> ChainLikeMatrix(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<std::size_t> column(0, n - 1);
    std::vector<double> a(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        a[i * n + i] = 4.0 + value(generator);
        if (i > 0)
            a[i * n + i - 1] = value(generator);
        if (i + 3 < n)
            a[i * n + i + 3] = value(generator);
        if (i % 7 == 0)
            a[i * n + column(generator)] += 0.5 * value(generator);
    }
    return a;
}

std::vector<double> RandomVector(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> b(n);
    for (double& x : b)
        x = value(generator);
    return b;
}

// The solution of the dense complete-pivoting LU.
std::vector<double> DenseSolution(std::vector<double> a, std::size_t n, std::vector<double> b) {
    const int size = static_cast<int>(n);
    std::vector<int> rowPerm(n), colPerm(n);
    const int rank =
        RUzod::LinAlg::LUFactorFullPivot(a.data(), size, size, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
    EXPECT_EQ(rank, size);
    EXPECT_EQ(RUzod::LinAlg::LUSolveFullPivot(a.data(), size, size, b.data(), 1, rowPerm.data(),
                                              colPerm.data(), rank, 1e-16),
              0);
    return b;
}

void ExpectSameSolution(const std::vector<double>& a, std::size_t n, SparseRowLU& lu, unsigned seed) {
    const std::vector<double> b = RandomVector(n, seed);
    const std::vector<double> expected = DenseSolution(a, n, b);
    std::vector<double> x = b;
    ASSERT_TRUE(lu.Solve(x.data()));
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_NEAR(x[k], expected[k], 1e-12 * (1.0 + std::abs(expected[k]))) << k;
}

} // namespace

TEST(SparseRowLU, SolvesAsTheDenseFactorisationDoes) {
    const std::size_t n = 60;
    const std::vector<double> a = ChainLikeMatrix(n, 7);
    SparseRowLU lu;
    ASSERT_TRUE(lu.Factor(a.data(), n));
    EXPECT_TRUE(lu.HasFactors());
    EXPECT_EQ(lu.Dimension(), n);
    EXPECT_LT(lu.NonZeros(), n * n / 10);
    EXPECT_GT(lu.ReciprocalCondition(), 1e-3);
    ExpectSameSolution(a, n, lu, 11);

    // The product with the kept matrix is the dense one.
    const std::vector<double> x = RandomVector(n, 13);
    std::vector<double> y(n);
    lu.Multiply(x.data(), y.data());
    for (std::size_t i = 0; i < n; ++i) {
        double expected = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            expected += a[i * n + j] * x[j];
        EXPECT_NEAR(y[i], expected, 1e-13) << i;
    }
}

TEST(SparseRowLU, KeepsItsStructureUntilANonZeroFallsOutsideIt) {
    const std::size_t n = 40;
    std::vector<double> a = ChainLikeMatrix(n, 3);
    SparseRowLU lu;
    ASSERT_TRUE(lu.Factor(a.data(), n));
    EXPECT_EQ(lu.AnalysisCount(), 1u);
    const std::size_t nonZeros = lu.NonZeros();

    // New values in the same places, and an entry that became zero: no new analysis.
    for (std::size_t i = 0; i < n; ++i)
        a[i * n + i] += 0.25;
    a[5 * n + 4] = 0.0;
    ASSERT_TRUE(lu.Factor(a.data(), n));
    EXPECT_EQ(lu.AnalysisCount(), 1u);
    EXPECT_EQ(lu.NonZeros(), nonZeros);
    ExpectSameSolution(a, n, lu, 5);

    // A non-zero outside the structure: analysed again, the zero entry kept in it.
    a[2 * n + 30] = 0.75;
    ASSERT_TRUE(lu.Factor(a.data(), n));
    EXPECT_EQ(lu.AnalysisCount(), 2u);
    EXPECT_EQ(lu.NonZeros(), nonZeros + 1);
    ExpectSameSolution(a, n, lu, 6);

    // Another size starts afresh.
    const std::vector<double> b = ChainLikeMatrix(n + 8, 4);
    ASSERT_TRUE(lu.Factor(b.data(), n + 8));
    EXPECT_EQ(lu.AnalysisCount(), 3u);
    ExpectSameSolution(b, n + 8, lu, 8);
}

TEST(SparseRowLU, RefusesWhatTheDenseFactorisationMustDecide) {
    const std::size_t n = 40;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*change)(std::vector<double>& a, std::size_t n, double nan);
    };
    const Case cases[] = {
        {"zero row",
         [](std::vector<double>& a, std::size_t n, double) {
             for (std::size_t j = 0; j < n; ++j)
                 a[9 * n + j] = 0.0;
         }},
        {"repeated row",
         [](std::vector<double>& a, std::size_t n, double) {
             for (std::size_t j = 0; j < n; ++j)
                 a[20 * n + j] = a[3 * n + j];
         }},
        {"nearly repeated row",
         [](std::vector<double>& a, std::size_t n, double) {
             for (std::size_t j = 0; j < n; ++j)
                 a[20 * n + j] = a[3 * n + j] * (1.0 + 1e-14);
         }},
        {"NaN entry", [](std::vector<double>& a, std::size_t n, double nan) { a[4 * n + 4] = nan; }},
        {"infinite entry", [](std::vector<double>& a, std::size_t n,
                              double) { a[4 * n + 5] = std::numeric_limits<double>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseRowLU lu;
        // A good matrix first, so that refused factors are also dropped.
        std::vector<double> a = ChainLikeMatrix(n, 21);
        ASSERT_TRUE(lu.Factor(a.data(), n));
        c.change(a, n, nan);
        EXPECT_FALSE(lu.Factor(a.data(), n));
        EXPECT_FALSE(lu.HasFactors());
        std::vector<double> b(n, 1.0);
        EXPECT_FALSE(lu.Solve(b.data()));
        EXPECT_EQ(b, std::vector<double>(n, 1.0));
        // The same structure with good values again factorises.
        const std::vector<double> good = ChainLikeMatrix(n, 21);
        EXPECT_TRUE(lu.Factor(good.data(), n));
    }
}

TEST(SparseRowLU, LeavesSmallMatricesToTheDenseFactorisation) {
    const std::vector<double> a = ChainLikeMatrix(8, 1);
    SparseRowLU lu;
    EXPECT_FALSE(lu.Factor(a.data(), 8));
    EXPECT_FALSE(lu.Factor(a.data(), 0));
    lu.SetMinDimension(4);
    ASSERT_TRUE(lu.Factor(a.data(), 8));
    ExpectSameSolution(a, 8, lu, 2);
    lu.Clear();
    EXPECT_FALSE(lu.HasFactors());
    EXPECT_EQ(lu.Dimension(), 0u);
}

TEST(SparseRowLU, CountsTheEntriesOfItsFactors) {
    // A band of three diagonals, irreducible and strongly diagonal: its factors have no fill, so
    // they hold the matrix's entries and a second diagonal, 4n - 2 in all, for every n.
    for (const std::size_t n : {40u, 400u}) {
        SCOPED_TRACE(n);
        std::vector<double> a(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            a[i * n + i] = 4.0 + 0.01 * static_cast<double>(i % 5);
            if (i > 0)
                a[i * n + i - 1] = -1.0;
            if (i + 1 < n)
                a[i * n + i + 1] = 0.5;
        }
        SparseRowLU lu;
        EXPECT_EQ(lu.FactorNonZeros(), 0u) << "no factors yet";
        ASSERT_TRUE(lu.Factor(a.data(), n));
        EXPECT_EQ(lu.FactorNonZeros(), 4 * n - 2);
        lu.Clear();
        EXPECT_EQ(lu.FactorNonZeros(), 0u);
    }
    // A dense block: L and U each hold a triangle with its diagonal.
    const std::size_t n = 40;
    std::vector<double> dense = ChainLikeMatrix(n, 5);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            dense[i * n + j] += i == j ? 0.0 : 0.01 * static_cast<double>((i * 7 + j * 3) % 11 + 1);
    SparseRowLU lu;
    ASSERT_TRUE(lu.Factor(dense.data(), n));
    EXPECT_EQ(lu.FactorNonZeros(), n * (n + 1));
}

TEST(SparseRowLU, RepeatedSolvesAllocateNothing) {
    const std::size_t n = 50;
    std::vector<double> a = ChainLikeMatrix(n, 17);
    SparseRowLU lu;
    ASSERT_TRUE(lu.Factor(a.data(), n));
    std::vector<double> b = RandomVector(n, 18);
    ASSERT_TRUE(lu.Solve(b.data()));
    for (std::size_t i = 0; i < n; ++i)
        a[i * n + i] *= 1.01;
    const long before = TestAllocationCount();
    ASSERT_TRUE(lu.Factor(a.data(), n));
    ASSERT_TRUE(lu.Solve(b.data()));
    EXPECT_EQ(TestAllocationCount(), before);
}

namespace {

// The structure of the non-zeros of a (compressed rows), widened by the entries (i, i + 1) that
// are zero in a, as a caller's fixed structure holds places that are zero at some states.
void StructureOf(const std::vector<double>& a, std::size_t n, std::vector<int>& rowStarts,
                 std::vector<int>& columns) {
    rowStarts.assign(1, 0);
    columns.clear();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            if (a[i * n + j] != 0.0 || j == i + 1)
                columns.push_back(static_cast<int>(j));
        rowStarts.push_back(static_cast<int>(columns.size()));
    }
}

// Writes the entries of a at the places of the structure into values.
void GatherValues(const std::vector<double>& a, std::size_t n, const SparseRowLU& lu, double* values) {
    const std::vector<int>& starts = lu.RowStarts();
    const std::vector<int>& columns = lu.Columns();
    for (std::size_t i = 0; i < n; ++i)
        for (int p = starts[i]; p < starts[i + 1]; ++p)
            values[p] = a[i * n + static_cast<std::size_t>(columns[static_cast<std::size_t>(p)])];
}

} // namespace

TEST(SparseRowLU, AFixedStructureIsOrderedOnceAndSolvesAsTheDenseFactorisationDoes) {
    const std::size_t n = 60;
    std::vector<double> a = ChainLikeMatrix(n, 31);
    std::vector<int> rowStarts, columns;
    StructureOf(a, n, rowStarts, columns);
    SparseRowLU lu;
    ASSERT_TRUE(lu.SetStructure(n, rowStarts, columns));
    EXPECT_EQ(lu.AnalysisCount(), 1u);
    EXPECT_EQ(lu.NonZeros(), columns.size());
    EXPECT_FALSE(lu.HasFactors());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // New values at the same places each time, some zero: the ordering is kept.
        for (std::size_t i = 0; i < n; ++i)
            a[i * n + i] += 0.5 * round;
        a[7 * n + 6] = 0.0;
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        EXPECT_TRUE(lu.HasFactors());
        EXPECT_EQ(lu.AnalysisCount(), 1u);
        ExpectSameSolution(a, n, lu, 40 + static_cast<unsigned>(round));
        std::vector<double> dense(n * n, -1.0);
        lu.ScatterDense(dense.data());
        EXPECT_EQ(dense, a);
    }
    // Factorising the values anew allocates nothing.
    std::vector<double> b = RandomVector(n, 50);
    const long before = TestAllocationCount();
    ASSERT_TRUE(lu.FactorValues());
    ASSERT_TRUE(lu.Solve(b.data()));
    EXPECT_EQ(TestAllocationCount(), before);
}

TEST(SparseRowLU, AFixedStructureRefusesWhatTheDenseFactorisationMustDecide) {
    const std::size_t n = 40;
    const std::vector<double> good = ChainLikeMatrix(n, 23);
    std::vector<int> rowStarts, columns;
    StructureOf(good, n, rowStarts, columns);
    struct Case {
        const char* name;
        double value; // written at (9, 9); the rest of row 9 zeroed when it is 0
    };
    const Case cases[] = {{"zero row", 0.0},
                          {"NaN entry", std::numeric_limits<double>::quiet_NaN()},
                          {"infinite entry", std::numeric_limits<double>::infinity()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseRowLU lu;
        ASSERT_TRUE(lu.SetStructure(n, rowStarts, columns));
        GatherValues(good, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        std::vector<double> a = good;
        if (c.value == 0.0)
            std::fill(a.begin() + 9 * n, a.begin() + 10 * n, 0.0);
        else
            a[9 * n + 9] = c.value;
        GatherValues(a, n, lu, lu.Values());
        EXPECT_FALSE(lu.FactorValues());
        EXPECT_FALSE(lu.HasFactors());
        std::vector<double> b(n, 1.0);
        EXPECT_FALSE(lu.Solve(b.data()));
        // Good values again factorise with the same ordering.
        GatherValues(good, n, lu, lu.Values());
        EXPECT_TRUE(lu.FactorValues());
        EXPECT_EQ(lu.AnalysisCount(), 1u);
    }
}

TEST(SparseRowLU, ACopiedOrderingFactorsAndSolvesExactlyAsItsOwnAnalysis) {
    const std::size_t n = 90;
    std::vector<double> a = ChainLikeMatrix(n, 31);
    std::vector<int> rowStarts, columns;
    StructureOf(a, n, rowStarts, columns);
    SparseRowLU analysed;
    ASSERT_TRUE(analysed.SetStructure(n, rowStarts, columns));
    EXPECT_TRUE(analysed.HasStructure(n, rowStarts, columns));
    SparseRowLU copied;
    ASSERT_TRUE(copied.SetStructureAs(analysed));
    // No ordering of its own, the same structure, no values yet.
    EXPECT_EQ(copied.AnalysisCount(), 0u);
    EXPECT_TRUE(copied.HasStructure(n, rowStarts, columns));
    EXPECT_FALSE(copied.HasFactors());
    EXPECT_TRUE(
        std::all_of(copied.Values(), copied.Values() + copied.NonZeros(), [](double v) { return v == 0.0; }));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t i = 0; i < n; ++i)
            a[i * n + i] += 0.25 * round;
        GatherValues(a, n, analysed, analysed.Values());
        GatherValues(a, n, copied, copied.Values());
        ASSERT_TRUE(analysed.FactorValues());
        ASSERT_TRUE(copied.FactorValues());
        EXPECT_EQ(copied.ReciprocalCondition(), analysed.ReciprocalCondition());
        // The same ordering gives the same factors: the solutions agree to the last bit.
        std::vector<double> x = RandomVector(n, 60 + static_cast<unsigned>(round));
        std::vector<double> y = x;
        ASSERT_TRUE(analysed.Solve(x.data()));
        ASSERT_TRUE(copied.Solve(y.data()));
        EXPECT_EQ(x, y);
        ExpectSameSolution(a, n, copied, 70 + static_cast<unsigned>(round));
    }
    // The copy outlives its source.
    analysed.Clear();
    std::vector<double> b = RandomVector(n, 80);
    EXPECT_TRUE(copied.Solve(b.data()));
    // Nothing ordered to copy: refused, and nothing kept.
    SparseRowLU fresh;
    EXPECT_FALSE(copied.SetStructureAs(fresh));
    EXPECT_EQ(copied.Dimension(), 0u);
    EXPECT_FALSE(copied.HasStructure(n, rowStarts, columns));
    EXPECT_FALSE(copied.FactorValues());
    // A structure of other places is not the kept one.
    ASSERT_TRUE(fresh.SetStructure(n, rowStarts, columns));
    std::vector<int> otherColumns = columns;
    otherColumns[1] = otherColumns[1] == 0 ? 1 : 0;
    EXPECT_FALSE(fresh.HasStructure(n, rowStarts, otherColumns));
    EXPECT_FALSE(fresh.HasStructure(n - 1, rowStarts, columns));
}

TEST(SparseRowLU, TakesOnlyAStructureOfCompressedRows) {
    const std::size_t n = 40;
    const std::vector<double> a = ChainLikeMatrix(n, 29);
    std::vector<int> rowStarts, columns;
    StructureOf(a, n, rowStarts, columns);
    struct Case {
        const char* name;
        std::size_t n;
        void (*change)(std::vector<int>& rowStarts, std::vector<int>& columns);
    };
    const Case cases[] = {
        {"no rows", 0, [](std::vector<int>&, std::vector<int>&) {}},
        {"too few row starts", n, [](std::vector<int>& starts, std::vector<int>&) { starts.pop_back(); }},
        {"first start not 0", n, [](std::vector<int>& starts, std::vector<int>&) { starts[0] = 1; }},
        {"last start not the count", n, [](std::vector<int>&, std::vector<int>& cols) { cols.push_back(0); }},
        {"descending starts", n,
         [](std::vector<int>& starts, std::vector<int>&) { std::swap(starts[3], starts[4]); }},
        {"column out of range", n, [](std::vector<int>&, std::vector<int>& cols) { cols[5] = 40; }},
        {"negative column", n, [](std::vector<int>&, std::vector<int>& cols) { cols[0] = -1; }},
        {"columns not ascending", n,
         [](std::vector<int>& starts, std::vector<int>& cols) {
             std::swap(cols[starts[2]], cols[starts[2] + 1]);
         }},
        {"repeated column", n,
         [](std::vector<int>& starts, std::vector<int>& cols) { cols[starts[2] + 1] = cols[starts[2]]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> starts = rowStarts, cols = columns;
        c.change(starts, cols);
        SparseRowLU lu;
        EXPECT_FALSE(lu.SetStructure(c.n, starts, cols));
        EXPECT_EQ(lu.Dimension(), 0u);
        EXPECT_EQ(lu.NonZeros(), 0u);
        EXPECT_FALSE(lu.FactorValues());
    }
    // Below the minimum dimension the structure is kept but left to the dense factorisation.
    SparseRowLU small;
    const std::vector<double> b = ChainLikeMatrix(8, 2);
    StructureOf(b, 8, rowStarts, columns);
    ASSERT_TRUE(small.SetStructure(8, rowStarts, columns));
    GatherValues(b, 8, small, small.Values());
    EXPECT_FALSE(small.FactorValues());
}

namespace {

// The matrix by rows in a wider structure than its non-zeros: every entry of the band i − 2 … i + 3
// and of the far column 0 is given, zero or not, besides the non-zeros.
struct GivenRows {
    std::vector<int> starts{0}, columns;
    std::vector<double> values;
};

GivenRows ByRows(const std::vector<double>& a, std::size_t n) {
    GivenRows rows;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const bool band = j + 2 >= i && j <= i + 3;
            if (band || j == 0 || a[i * n + j] != 0.0) {
                rows.columns.push_back(static_cast<int>(j));
                rows.values.push_back(a[i * n + j]);
            }
        }
        rows.starts.push_back(static_cast<int>(rows.columns.size()));
    }
    return rows;
}

} // namespace

TEST(SparseRowLU, FactorsAMatrixGivenByRowsAsItsDenseArray) {
    // The same kept structure (the non-zeros only) and the same analyses as the dense array gives,
    // hence the same factors and the same solution to the last bit.
    const std::size_t n = 40;
    std::vector<double> a = ChainLikeMatrix(n, 3);
    SparseRowLU fromArray, fromRows;
    const auto factorBoth = [&] {
        const GivenRows rows = ByRows(a, n);
        const bool array = fromArray.Factor(a.data(), n);
        EXPECT_EQ(fromRows.FactorRows(n, rows.starts.data(), rows.columns.data(), rows.values.data()), array);
        EXPECT_EQ(fromRows.NonZeros(), fromArray.NonZeros());
        EXPECT_EQ(fromRows.AnalysisCount(), fromArray.AnalysisCount());
        if (!array)
            return;
        std::vector<double> x = RandomVector(n, 9), y = x;
        ASSERT_TRUE(fromArray.Solve(x.data()));
        ASSERT_TRUE(fromRows.Solve(y.data()));
        EXPECT_EQ(x, y);
    };
    factorBoth();
    EXPECT_EQ(fromRows.AnalysisCount(), 1u);
    // New values, an entry become zero: the structure stays.
    for (std::size_t i = 0; i < n; ++i)
        a[i * n + i] += 0.25;
    a[5 * n + 4] = 0.0;
    factorBoth();
    EXPECT_EQ(fromRows.AnalysisCount(), 1u);
    // A non-zero in the given structure but outside the kept one: analysed again, merged.
    a[7 * n + 0] = 0.5;
    factorBoth();
    EXPECT_EQ(fromRows.AnalysisCount(), 2u);
    // A NaN is refused, and a singular matrix, as from the array.
    a[3 * n + 3] = std::numeric_limits<double>::quiet_NaN();
    factorBoth();
    EXPECT_FALSE(fromRows.HasFactors());
    a = ChainLikeMatrix(n, 3);
    for (std::size_t j = 0; j < n; ++j)
        a[9 * n + j] = 0.0;
    factorBoth();
    EXPECT_FALSE(fromRows.HasFactors());
    // Small matrices are left to the dense factorisation.
    const std::vector<double> small = ChainLikeMatrix(8, 1);
    const GivenRows rows = ByRows(small, 8);
    EXPECT_FALSE(fromRows.FactorRows(8, rows.starts.data(), rows.columns.data(), rows.values.data()));
}

namespace {

// n/2 planar rotations by the angle whose cosine is c, one 2 × 2 block each on the diagonal:
// a matrix whose best pivots move off the diagonal as c goes to zero, as a turning chain's do.
std::vector<double> RowMajorRotationBlocks(std::size_t n, double c) {
    const double s = std::sqrt(1.0 - c * c);
    std::vector<double> a(n * n, 0.0);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        a[i * n + i] = c;
        a[i * n + i + 1] = s;
        a[(i + 1) * n + i] = -s;
        a[(i + 1) * n + i + 1] = c;
    }
    return a;
}

} // namespace

TEST(SparseRowLU, KeepsThePivotOrderWhileTheRefinedSolveStaysExactAndPivotsAfreshBeyond) {
    const std::size_t n = 40;
    std::vector<int> rowStarts, columns;
    StructureOf(RowMajorRotationBlocks(n, 0.6), n, rowStarts, columns);
    // Each case factorises the blocks of cosine 0.6 first, which pivots on the diagonal (it is
    // within the pivot tolerance there), then those of the case's cosine c. The diagonal order
    // then grows the factors by 1/c with pivots c and 1/c (a condition estimate of c²); a fresh
    // order pivots off the diagonal on numbers of about 1.
    struct Case {
        double c;
        int refinementSteps;
        bool keepsOrder;
    };
    const Case cases[] = {
        {1e-3, 1, true},  // growth 1e-3, estimate 1e-6: the refined solve restores the digits
        {2e-5, 1, false}, // growth 2e-5 is allowed, but not with an estimate of 4e-10
        {1e-9, 1, false}, // growth 1e-9: beyond what a refinement restores
        {1e-3, 0, false}, // without refinement, a growth below 1e-2 is refused
        {0.05, 0, true},  // growth 0.05: kept with or without refinement
        {0.05, 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "c = " << test.c << ", refinement " << test.refinementSteps);
        SparseRowLU lu;
        lu.SetRefinementSteps(test.refinementSteps);
        ASSERT_TRUE(lu.SetStructure(n, rowStarts, columns));
        std::vector<double> a = RowMajorRotationBlocks(n, 0.6);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        EXPECT_GT(lu.ReciprocalCondition(), 0.1);
        a = RowMajorRotationBlocks(n, test.c);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        if (test.keepsOrder)
            EXPECT_NEAR(lu.ReciprocalCondition(), test.c * test.c, 1e-9 * test.c * test.c);
        else
            EXPECT_GT(lu.ReciprocalCondition(), 0.1);
        // Beyond, the blocks take new pivots within themselves: the first factorisation is the
        // only one that orders the whole matrix.
        EXPECT_EQ(lu.FreshFactorisationCount(), 1u);
        EXPECT_EQ(lu.RepivotedFactorisationCount(), test.keepsOrder ? 0u : 1u);
        ExpectSameSolution(a, n, lu, 60 + static_cast<unsigned>(test.refinementSteps));
    }
}

namespace {

// A dense block of the given size whose rows are dominated by the diagonal (`turned` false) or
// by the anti-diagonal, followed by 1 × 1 blocks up to n rows.
std::vector<double> DominatedBlock(std::size_t n, std::size_t size, bool turned) {
    std::mt19937 generator(71);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> a(n * n, 0.0);
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j)
            a[i * n + j] = 1e-9 * value(generator) + ((turned ? size - 1 - i : i) == j ? 2.0 : 0.0);
    for (std::size_t i = size; i < n; ++i)
        a[i * n + i] = 1.0 + value(generator);
    return a;
}

} // namespace

TEST(SparseRowLU, PivotsAfreshOnlyWhatItCannotRepivotInItsBlocks) {
    // Each case factorises the block dominated by its diagonal, then by its anti-diagonal, whose
    // kept pivots are then a billionth of their columns' largest entries.
    struct Case {
        std::size_t blockSize;
        bool repivots; // a block of up to 32 rows takes new pivots within itself
    };
    const Case cases[] = {{2, true}, {32, true}, {33, false}};
    const std::size_t n = 40;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.blockSize);
        std::vector<int> rowStarts, columns;
        StructureOf(DominatedBlock(n, test.blockSize, false), n, rowStarts, columns);
        SparseRowLU lu;
        ASSERT_TRUE(lu.SetStructure(n, rowStarts, columns));
        std::vector<double> a = DominatedBlock(n, test.blockSize, false);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        a = DominatedBlock(n, test.blockSize, true);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        EXPECT_GT(lu.ReciprocalCondition(), 0.1);
        EXPECT_EQ(lu.FreshFactorisationCount(), test.repivots ? 1u : 2u);
        EXPECT_EQ(lu.RepivotedFactorisationCount(), test.repivots ? 1u : 0u);
        ExpectSameSolution(a, n, lu, 72);
        // And back: the new order refactorises the first values as well.
        a = DominatedBlock(n, test.blockSize, false);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        EXPECT_EQ(lu.FreshFactorisationCount(), test.repivots ? 1u : 3u);
        EXPECT_EQ(lu.RepivotedFactorisationCount(), test.repivots ? 2u : 0u);
        ExpectSameSolution(a, n, lu, 73);
    }
}

namespace {

// The transposed system aᵀ·x = b solved with the factors of a, against the dense solution of aᵀ.
// The matrices here have condition numbers of at most about 1e3 (their pivots stay within a few
// orders of their entries), so a backward-stable solve with one refinement step is good to well
// within 1e-12 of the solution's size.
void ExpectSameTransposedSolution(const std::vector<double>& a, std::size_t n, SparseRowLU& lu,
                                  unsigned seed) {
    std::vector<double> transposed(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            transposed[j * n + i] = a[i * n + j];
    const std::vector<double> b = RandomVector(n, seed);
    const std::vector<double> expected = DenseSolution(transposed, n, b);
    std::vector<double> x = b;
    ASSERT_TRUE(lu.SolveTransposed(x.data()));
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_NEAR(x[k], expected[k], 1e-12 * (1.0 + std::abs(expected[k]))) << k;
    // And the system itself still solves as before: the transposed solve leaves the factors be.
    ExpectSameSolution(a, n, lu, seed + 1);
}

} // namespace

TEST(SparseRowLU, SolvesTheTransposedSystemWithTheSameFactors) {
    // Factors made in each way the class makes them: from a dense array, by a fresh factorisation
    // of a fixed structure, by a refactorisation that keeps the pivot order, and by one that gives
    // a block new pivots.
    {
        SCOPED_TRACE("dense array");
        const std::size_t n = 60;
        const std::vector<double> a = ChainLikeMatrix(n, 91);
        SparseRowLU lu;
        std::vector<double> b(n, 1.0);
        EXPECT_FALSE(lu.SolveTransposed(b.data())) << "no factors yet";
        ASSERT_TRUE(lu.Factor(a.data(), n));
        ExpectSameTransposedSolution(a, n, lu, 92);
    }
    {
        SCOPED_TRACE("fixed structure, the pivot order kept and then renewed in a block");
        const std::size_t n = 40;
        std::vector<int> rowStarts, columns;
        StructureOf(DominatedBlock(n, 8, false), n, rowStarts, columns);
        SparseRowLU lu;
        ASSERT_TRUE(lu.SetStructure(n, rowStarts, columns));
        std::vector<double> a = DominatedBlock(n, 8, false);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        ExpectSameTransposedSolution(a, n, lu, 93);
        for (std::size_t i = 0; i < n; ++i)
            a[i * n + i] *= 1.1;
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        EXPECT_EQ(lu.RepivotedFactorisationCount(), 0u);
        ExpectSameTransposedSolution(a, n, lu, 95);
        a = DominatedBlock(n, 8, true);
        GatherValues(a, n, lu, lu.Values());
        ASSERT_TRUE(lu.FactorValues());
        EXPECT_EQ(lu.RepivotedFactorisationCount(), 1u);
        EXPECT_EQ(lu.FreshFactorisationCount(), 1u);
        ExpectSameTransposedSolution(a, n, lu, 97);
        EXPECT_EQ(lu.FactorisationCount(), 3u);
        // A refused matrix leaves no factors to solve with, and counts no factorisation.
        std::fill(lu.Values(), lu.Values() + lu.NonZeros(), 0.0);
        EXPECT_FALSE(lu.FactorValues());
        EXPECT_EQ(lu.FactorisationCount(), 3u);
        std::vector<double> b(n, 1.0);
        EXPECT_FALSE(lu.SolveTransposed(b.data()));
    }
}

TEST(SparseRowLU, RepeatedTransposedSolvesAllocateNothing) {
    const std::size_t n = 50;
    const std::vector<double> a = ChainLikeMatrix(n, 98);
    SparseRowLU lu;
    ASSERT_TRUE(lu.Factor(a.data(), n));
    std::vector<double> b = RandomVector(n, 99);
    ASSERT_TRUE(lu.SolveTransposed(b.data()));
    const long before = TestAllocationCount();
    ASSERT_TRUE(lu.SolveTransposed(b.data()));
    ASSERT_TRUE(lu.Solve(b.data()));
    EXPECT_EQ(TestAllocationCount(), before);
}
