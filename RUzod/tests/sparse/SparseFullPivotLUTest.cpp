#include "RUzod/sparse/SparseFullPivotLU.h"

#include "RUzod/linalg/LUFullPivot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

using RUzod::SparseFullPivotLU;

namespace {

constexpr double kThreshold = 1.05;
constexpr double kTolerance = 1e-16;

// A square matrix kept both densely (row-major) and by rows (its non-zeros).
struct TestMatrix {
    std::size_t n = 0;
    std::vector<double> dense;
    std::vector<int> starts, columns;
    std::vector<double> values;
};

// Row-major n × n with `perRow` random entries a row besides the diagonal. With `integers` the
// values are small integers, so that magnitudes tie and the order of the pivot search decides.
// `dependent` rows are replaced by sums of two other rows and `zeroRows` by zero rows.
TestMatrix RandomRowMatrix(std::size_t n, int perRow, bool integers, int dependent, int zeroRows,
                           unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> real(-3.0, 3.0);
    std::uniform_int_distribution<int> integer(-3, 3);
    std::uniform_int_distribution<std::size_t> index(0, n - 1);
    const auto value = [&] { return integers ? static_cast<double>(integer(generator)) : real(generator); };
    TestMatrix m;
    m.n = n;
    m.dense.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        m.dense[i * n + i] = value();
        for (int k = 0; k < perRow; ++k)
            m.dense[i * n + index(generator)] = value();
    }
    for (int k = 0; k < dependent; ++k) {
        const std::size_t target = index(generator), a = index(generator), b = index(generator);
        for (std::size_t j = 0; j < n; ++j)
            m.dense[target * n + j] = m.dense[a * n + j] + m.dense[b * n + j];
    }
    for (int k = 0; k < zeroRows; ++k) {
        const std::size_t target = index(generator);
        for (std::size_t j = 0; j < n; ++j)
            m.dense[target * n + j] = 0.0;
    }
    // By rows, the columns in a shuffled order, with some stored zeros as a fixed structure has.
    m.starts.push_back(0);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<int> row;
        for (std::size_t j = 0; j < n; ++j)
            if (m.dense[i * n + j] != 0.0 || (i + j) % 11 == 0)
                row.push_back(static_cast<int>(j));
        std::shuffle(row.begin(), row.end(), generator);
        for (const int j : row) {
            m.columns.push_back(j);
            m.values.push_back(m.dense[i * n + static_cast<std::size_t>(j)]);
        }
        m.starts.push_back(static_cast<int>(m.columns.size()));
    }
    return m;
}

std::vector<double> RandomRhs(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> b(n);
    for (double& x : b)
        x = value(generator);
    return b;
}

// The sparse factors take the dense factorisation's pivots: the same rank and permutations, and
// with full rank the same solution to the last bit (both round every operation alike).
void ExpectSameAsDense(const TestMatrix& m, unsigned seed) {
    const int n = static_cast<int>(m.n);
    std::vector<double> lu = m.dense;
    std::vector<int> rowPerm(m.n), colPerm(m.n);
    const int denseRank = RUzod::LinAlg::LUFactorFullPivot(lu.data(), n, n, rowPerm.data(), colPerm.data(),
                                                           kThreshold, kTolerance);
    SparseFullPivotLU sparse;
    const std::size_t rank =
        sparse.Factor(m.n, m.starts.data(), m.columns.data(), m.values.data(), kThreshold, kTolerance);
    ASSERT_EQ(rank, static_cast<std::size_t>(denseRank));
    EXPECT_EQ(sparse.Rank(), rank);
    for (std::size_t i = 0; i < rank; ++i) {
        EXPECT_EQ(sparse.RowAt(i), rowPerm[i]) << i;
        EXPECT_EQ(sparse.ColumnAt(i), colPerm[i]) << i;
    }
    std::vector<double> b = RandomRhs(m.n, seed);
    std::vector<double> x = b;
    if (rank < m.n) {
        EXPECT_FALSE(sparse.Solve(x.data()));
        return;
    }
    ASSERT_EQ(RUzod::LinAlg::LUSolveFullPivot(lu.data(), n, n, b.data(), 1, rowPerm.data(), colPerm.data(),
                                              denseRank, kTolerance),
              0);
    ASSERT_TRUE(sparse.Solve(x.data()));
    for (std::size_t i = 0; i < m.n; ++i)
        EXPECT_EQ(x[i], b[i]) << i;
}

TEST(SparseFullPivotLUTest, TakesTheDensePivotsAndGivesTheDenseRankAndSolution) {
    const struct {
        std::size_t n;
        int perRow;
        bool integers;
        int dependent;
        int zeroRows;
    } cases[] = {
        // Small blocks (the dense scan of the whole block) and larger ones (its kept row maxima).
        {1, 0, false, 0, 0},
        {5, 1, false, 0, 0},
        {14, 2, false, 0, 0},
        {15, 2, false, 0, 0},
        {40, 2, false, 0, 0},
        {120, 3, false, 0, 0},
        // Ties everywhere: the first largest element in row order wins, the diagonal on a tie.
        {6, 2, true, 0, 0},
        {14, 3, true, 0, 0},
        {60, 3, true, 0, 0},
        // Singular: dependent rows and zero rows end the elimination at the dense rank.
        {10, 2, true, 2, 0},
        {10, 2, false, 1, 0},
        {50, 2, true, 3, 0},
        {50, 3, false, 0, 2},
        {80, 2, false, 4, 1},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        for (int trial = 0; trial < 5; ++trial, ++seed) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " per row " << c.perRow << " integers "
                                            << c.integers << " seed " << seed);
            ExpectSameAsDense(RandomRowMatrix(c.n, c.perRow, c.integers, c.dependent, c.zeroRows, seed),
                              seed);
        }
    }
}

TEST(SparseFullPivotLUTest, AnEmptyRowOrTheZeroMatrixHasTheDenseRank) {
    // Entries below the tolerance count as zero, as in the dense elimination.
    TestMatrix m;
    m.n = 3;
    m.dense = {1e-17, 0.0, 0.0, 0.0, 2.0, 1.0, 0.0, 1.0, 2.0};
    m.starts = {0, 1, 3, 5};
    m.columns = {0, 1, 2, 1, 2};
    m.values = {1e-17, 2.0, 1.0, 1.0, 2.0};
    ExpectSameAsDense(m, 7);
    SparseFullPivotLU sparse;
    const std::vector<int> starts = {0, 0, 0};
    EXPECT_EQ(sparse.Factor(2, starts.data(), nullptr, nullptr, kThreshold, kTolerance), 0u);
    double b[2] = {1.0, 2.0};
    EXPECT_FALSE(sparse.Solve(b));
}

TEST(SparseFullPivotLUTest, ATridiagonalChainFillsInNothing) {
    // A chain's matrix keeps its structure while the diagonal pivots stay within the exchange
    // threshold of the largest candidate (4 − 0.25/3.93… > 4 / 1.05).
    const std::size_t n = 200;
    TestMatrix m;
    m.n = n;
    m.dense.assign(n * n, 0.0);
    m.starts.push_back(0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i > 0 ? i - 1 : 0; j <= std::min(i + 1, n - 1); ++j) {
            const double value = i == j ? 4.0 : -0.5;
            m.dense[i * n + j] = value;
            m.columns.push_back(static_cast<int>(j));
            m.values.push_back(value);
        }
        m.starts.push_back(static_cast<int>(m.columns.size()));
    }
    ExpectSameAsDense(m, 3);
    SparseFullPivotLU sparse;
    sparse.Factor(n, m.starts.data(), m.columns.data(), m.values.data(), kThreshold, kTolerance);
    EXPECT_EQ(sparse.NonZeros(), m.values.size());
}

} // namespace
