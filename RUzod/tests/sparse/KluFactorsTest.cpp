#include "RUzod/sparse/KluFactors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace KluFactors = RUzod::KluFactors;

namespace {

constexpr double kNoEntry = std::numeric_limits<double>::quiet_NaN();

// A row-major n × n pattern of values: kNoEntry where the matrix has no entry (an explicit zero
// is an entry).
struct Dense {
    int n;
    std::vector<double> a;
    explicit Dense(int size) : n(size), a(static_cast<std::size_t>(size * size), kNoEntry) {}
    double& operator()(int i, int j) { return a[static_cast<std::size_t>(i * n + j)]; }
    double operator()(int i, int j) const { return a[static_cast<std::size_t>(i * n + j)]; }
};

// The matrix by compressed columns, in the three states it is factorised in: the first by
// klu_factor, the others by refactorisation.
struct CompressedMatrix {
    int n = 0;
    std::vector<int> ap, ai;
    std::vector<double> states[3];
};

// The entries of `pattern`; the later states multiply each value by a seeded random factor of
// 0.2 to 2 and change its sign now and then, which moves the best pivots away from the first
// state's order.
CompressedMatrix Compress(const Dense& pattern, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> factor(0.2, 2.0);
    std::bernoulli_distribution flip(0.2);
    CompressedMatrix m;
    m.n = pattern.n;
    m.ap.push_back(0);
    for (int j = 0; j < pattern.n; ++j) {
        for (int i = 0; i < pattern.n; ++i) {
            const double value = pattern(i, j);
            if (std::isnan(value))
                continue;
            m.ai.push_back(i);
            m.states[0].push_back(value);
            for (int s = 1; s < 3; ++s)
                m.states[s].push_back(value * factor(generator) * (flip(generator) ? -1.0 : 1.0));
        }
        m.ap.push_back(static_cast<int>(m.ai.size()));
    }
    return m;
}

// One strongly connected block: a closed chain's band with entries below and far away, one of
// them an explicit zero; rows scaled by powers of ten when `decades` is set.
Dense ChainBlock(int n, unsigned seed, bool decades) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Dense d(n);
    for (int i = 0; i < n; ++i) {
        d(i, i) = 2.0 + value(generator);
        d(i, (i + 1) % n) = value(generator);
        if (i + 3 < n)
            d(i + 3, i) = value(generator);
        if (i % 5 == 0)
            d(i, (i * 7 + 11) % n) = 0.5 * value(generator);
    }
    d(5, 6) = 0.0;
    if (decades)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                d(i, j) *= std::pow(10.0, i % 7 - 3);
    return d;
}

// The matrix with its rows and columns shuffled by the generator, so that an ordering must find
// its blocks again.
Dense Shuffled(const Dense& d, std::mt19937& generator) {
    const int n = d.n;
    std::vector<int> rows(static_cast<std::size_t>(n)), columns(static_cast<std::size_t>(n));
    std::iota(rows.begin(), rows.end(), 0);
    std::iota(columns.begin(), columns.end(), 0);
    std::shuffle(rows.begin(), rows.end(), generator);
    std::shuffle(columns.begin(), columns.end(), generator);
    Dense shuffled(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            shuffled(rows[static_cast<std::size_t>(i)], columns[static_cast<std::size_t>(j)]) = d(i, j);
    return shuffled;
}

// Blocks of the given sizes (singletons among them) on the diagonal, random entries above
// them, and the rows and columns shuffled, so that the ordering must find the blocks again.
Dense BlockTriangular(const std::vector<int>& sizes, unsigned seed) {
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution above(0.15);
    Dense d(n);
    int k1 = 0;
    for (const int size : sizes) {
        for (int i = k1; i < k1 + size; ++i) {
            d(i, i) = 2.0 + value(generator);
            if (size > 1) {
                d(i, k1 + (i - k1 + 1) % size) = value(generator);
                d(k1 + (i - k1 + 2) % size, i) = value(generator);
            }
            for (int j = k1 + size; j < n; ++j)
                if (above(generator))
                    d(i, j) = value(generator);
        }
        k1 += size;
    }
    return Shuffled(d, generator);
}

// 2 × 2 rotation blocks of cosine c (pivots on the diagonal for c = 0.6).
Dense RotationBlocks(int n, double c) {
    const double s = std::sqrt(1.0 - c * c);
    Dense d(n);
    for (int i = 0; i + 1 < n; i += 2) {
        d(i, i) = c;
        d(i, i + 1) = s;
        d(i + 1, i) = -s;
        d(i + 1, i + 1) = c;
    }
    return d;
}

template <class T> bool SameBits(const T* a, const T* b, std::size_t count) {
    return count == 0 || std::memcmp(a, b, count * sizeof(T)) == 0;
}

// The row indices and values of column k of L or U in a block of KLU's factors (the indices,
// then the values from the next whole double on).
struct FactorColumn {
    const int* rows;
    const double* values;
    std::size_t count;
};

FactorColumn ColumnOf(const klu_numeric& factors, int block, const int* starts, const int* lengths, int k) {
    const double* start = static_cast<const double*>(factors.LUbx[block]) + starts[k];
    const auto count = static_cast<std::size_t>(lengths[k]);
    const std::size_t indexUnits = (count * sizeof(int) + sizeof(double) - 1) / sizeof(double);
    return {reinterpret_cast<const int*>(start), start + indexUnits, count};
}

// The pivots, L and U (columns with their row indices) of one block are the same bits in both
// factors; the count of L and U entries compared.
std::size_t ExpectSameBlock(const klu_symbolic& analysis, const klu_numeric& expected,
                            const klu_numeric& actual, int block) {
    const int k1 = analysis.R[block];
    const int k2 = analysis.R[block + 1];
    EXPECT_TRUE(SameBits(static_cast<const double*>(expected.Udiag) + k1,
                         static_cast<const double*>(actual.Udiag) + k1, static_cast<std::size_t>(k2 - k1)));
    std::size_t compared = 0;
    if (k2 - k1 == 1)
        return compared;
    for (int k = 0; k < k2 - k1; ++k) {
        const int* starts[] = {expected.Lip + k1, expected.Uip + k1};
        const int* lengths[] = {expected.Llen + k1, expected.Ulen + k1};
        for (int factor = 0; factor < 2; ++factor) {
            const FactorColumn e = ColumnOf(expected, block, starts[factor], lengths[factor], k);
            const FactorColumn a = ColumnOf(actual, block, starts[factor], lengths[factor], k);
            EXPECT_TRUE(SameBits(e.rows, a.rows, e.count) && SameBits(e.values, a.values, e.count))
                << (factor == 0 ? "L" : "U") << " column " << k << " of block " << block;
            compared += e.count;
        }
    }
    return compared;
}

// Everything the numeric refactorisation writes: the pivots, scale factors, off-diagonal
// entries and the columns of L and U (with their row indices) of each block of more than one
// row. The padding after an odd count of indices and the unused end of a block's array are
// not compared: no one writes them. The scale factors are left out on request.
void ExpectSameFactors(const klu_symbolic& analysis, const klu_numeric& expected, const klu_numeric& actual,
                       bool withScaleFactors = true) {
    const auto n = static_cast<std::size_t>(analysis.n);
    EXPECT_TRUE(
        SameBits(static_cast<const double*>(expected.Udiag), static_cast<const double*>(actual.Udiag), n));
    if (withScaleFactors) {
        EXPECT_TRUE(SameBits(expected.Rs, actual.Rs, n));
    }
    EXPECT_TRUE(SameBits(static_cast<const double*>(expected.Offx), static_cast<const double*>(actual.Offx),
                         static_cast<std::size_t>(analysis.nzoff)));
    std::size_t compared = 0;
    for (int block = 0; block < analysis.nblocks; ++block)
        compared += ExpectSameBlock(analysis, expected, actual, block);
    EXPECT_GT(compared, n); // the blocks hold more than their diagonals
}

// KLU's analysis and two identical factorisations of a matrix's first state, freed at the end.
struct Factorised {
    klu_common common{};
    klu_symbolic* analysis = nullptr;
    klu_numeric* theirs = nullptr;
    klu_numeric* ours = nullptr;

    explicit Factorised(CompressedMatrix& m) {
        klu_defaults(&common);
        common.tol = 0.1; // as SparseRowLU sets it
        analysis = klu_analyze(m.n, m.ap.data(), m.ai.data(), &common);
        if (analysis == nullptr)
            return;
        theirs = klu_factor(m.ap.data(), m.ai.data(), m.states[0].data(), analysis, &common);
        ours = klu_factor(m.ap.data(), m.ai.data(), m.states[0].data(), analysis, &common);
    }
    ~Factorised() {
        klu_free_numeric(&theirs, &common);
        klu_free_numeric(&ours, &common);
        klu_free_symbolic(&analysis, &common);
    }
    Factorised(const Factorised&) = delete;
    Factorised& operator=(const Factorised&) = delete;
};

} // namespace

TEST(KluFactors, GivesKlusFactorsAndPivotGrowthToTheLastBit) {
    struct Case {
        const char* name;
        Dense pattern;
        int minBlocks; // at least this many blocks in the ordering
    };
    const Case cases[] = {
        {"one block", ChainBlock(40, 3, false), 1},
        {"rows scaled over decades", ChainBlock(50, 5, true), 1},
        {"blocks, singletons and off-diagonal entries", BlockTriangular({1, 4, 1, 1, 6, 3, 1, 5, 2, 1}, 7),
         10},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(test.pattern, 11);
        Factorised f(m);
        ASSERT_NE(f.theirs, nullptr);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(f.common.status, KLU_OK);
        EXPECT_GE(f.analysis->nblocks, test.minBlocks);
        if (test.minBlocks > 1) {
            EXPECT_GT(f.analysis->nzoff, 0);
        }
        for (int state = 1; state < 3; ++state) {
            SCOPED_TRACE(state);
            // A solve between factorisations leaves its work in the factors' work vector.
            std::vector<double> b(static_cast<std::size_t>(m.n), 1.0), c = b;
            ASSERT_EQ(klu_solve(f.analysis, f.theirs, m.n, 1, b.data(), &f.common), 1);
            ASSERT_EQ(klu_tsolve(f.analysis, f.ours, m.n, 1, c.data(), &f.common), 1);

            double* values = m.states[state].data();
            ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
            ASSERT_EQ(f.common.status, KLU_OK);
            ASSERT_EQ(klu_rgrowth(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
            const double expectedGrowth = f.common.rgrowth;
            double growth = -1.0;
            ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, growth),
                      KluFactors::Outcome::Factored);
            ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
            EXPECT_TRUE(SameBits(&growth, &expectedGrowth, 1)) << growth << " vs " << expectedGrowth;
            EXPECT_GT(growth, 0.0);
            EXPECT_LE(growth, 1.0);
        }
    }
}

TEST(KluFactors, RefusesAZeroPivotOfTheKeptOrderAsKluDoes) {
    // The diagonal pivots of cosine 0.6 become exact zeros at cosine 0.
    CompressedMatrix m = Compress(RotationBlocks(8, 0.6), 1);
    const CompressedMatrix zero = Compress(RotationBlocks(8, 0.0), 1);
    m.states[1] = zero.states[0];
    Factorised f(m);
    ASSERT_NE(f.ours, nullptr);
    EXPECT_EQ(klu_refactor(m.ap.data(), m.ai.data(), m.states[1].data(), f.analysis, f.theirs, &f.common), 0);
    EXPECT_EQ(f.common.status, KLU_SINGULAR);
    double growth = -1.0;
    EXPECT_EQ(
        KluFactors::Refactor(m.ap.data(), m.ai.data(), m.states[1].data(), *f.analysis, *f.ours, growth),
        KluFactors::Outcome::ZeroPivot);
}

TEST(KluFactors, RefusesUndefinedValuesAndLeavesTheFactorsAsTheyWere) {
    const double undefined[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
    for (const double bad : undefined) {
        SCOPED_TRACE(bad);
        CompressedMatrix m = Compress(ChainBlock(40, 9, false), 13);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        m.states[1][m.states[1].size() / 2] = bad;
        double growth = -1.0;
        EXPECT_EQ(
            KluFactors::Refactor(m.ap.data(), m.ai.data(), m.states[1].data(), *f.analysis, *f.ours, growth),
            KluFactors::Outcome::NonFinite);
        // The pivots, L and U of the first state, as a second factorisation of it has them.
        ExpectSameFactors(*f.analysis, *f.theirs, *f.ours, false);
        // And the next values refactorise as KLU does.
        ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), m.states[2].data(), f.analysis, f.theirs, &f.common),
                  1);
        ASSERT_EQ(
            KluFactors::Refactor(m.ap.data(), m.ai.data(), m.states[2].data(), *f.analysis, *f.ours, growth),
            KluFactors::Outcome::Factored);
        ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
    }
}

namespace {

// The refined solve as klu_tsolve and a residual of its own give it: solve, then per step the
// residual rhs − Aᵀ·x (each column's sum in the order of its entries), its solve and the sum.
std::vector<double> KluRefinedSolve(CompressedMatrix& m, double* values, Factorised& f, int steps,
                                    std::vector<double> b) {
    const std::vector<double> rhs = b;
    EXPECT_EQ(klu_tsolve(f.analysis, f.theirs, m.n, 1, b.data(), &f.common), 1);
    for (int step = 0; step < steps; ++step) {
        std::vector<double> correction(b.size());
        for (int j = 0; j < m.n; ++j) {
            double sum = 0.0;
            for (int p = m.ap[static_cast<std::size_t>(j)]; p < m.ap[static_cast<std::size_t>(j) + 1]; ++p)
                sum += values[p] * b[static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p)])];
            correction[static_cast<std::size_t>(j)] = sum;
        }
        for (std::size_t i = 0; i < b.size(); ++i)
            correction[i] = rhs[i] - correction[i];
        EXPECT_EQ(klu_tsolve(f.analysis, f.theirs, m.n, 1, correction.data(), &f.common), 1);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] += correction[i];
    }
    return b;
}

struct SolveCase {
    const char* name;
    Dense pattern;
};

// The systems of the solve tests: one block, one with rows scaled over decades, and blocks with
// singletons and off-diagonal entries.
std::vector<SolveCase> SolveCases() {
    return {
        {"one block", ChainBlock(40, 3, false)},
        {"rows scaled over decades", ChainBlock(50, 5, true)},
        {"blocks, singletons and off-diagonal entries", BlockTriangular({1, 4, 1, 1, 6, 3, 1, 5, 2, 1}, 7)},
    };
}

// n values drawn evenly from [-3, 3] by a generator seeded with seed.
std::vector<double> RandomRightHandSide(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& entry : b)
        entry = value(generator);
    return b;
}

} // namespace

TEST(KluFactors, SolvesAndRefinesAsKluToTheLastBit) {
    for (const SolveCase& test : SolveCases()) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(test.pattern, 17);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        // Both factors refactorised with the second values (rounded alike, as tested above).
        double growth = 0.0;
        double* values = m.states[1].data();
        ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
        ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, growth),
                  KluFactors::Outcome::Factored);
        const std::vector<double> b = RandomRightHandSide(m.n, 19);
        for (const int steps : {0, 1, 2}) {
            SCOPED_TRACE(steps);
            const std::vector<double> expected = KluRefinedSolve(m, values, f, steps, b);
            std::vector<double> x = b;
            std::vector<double> rhs(b.size(), kNoEntry);
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, steps,
                                        x.data(), rhs.data());
            EXPECT_TRUE(SameBits(x.data(), expected.data(), x.size()));
            // The solution solves the system: each column's residual is small against its terms.
            for (int j = 0; j < m.n; ++j) {
                double sum = 0.0, size = 0.0;
                for (int p = m.ap[static_cast<std::size_t>(j)]; p < m.ap[static_cast<std::size_t>(j) + 1];
                     ++p) {
                    const double term =
                        values[p] * x[static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p)])];
                    sum += term;
                    size += std::fabs(term);
                }
                EXPECT_NEAR(sum, b[static_cast<std::size_t>(j)],
                            1e-12 * (size + std::fabs(b[static_cast<std::size_t>(j)])))
                    << j;
            }
        }
    }
}

namespace {

// The refined solve of A·x = b as klu_solve and a residual of its own give it: solve, then per step
// the residual rhs − A·x (column by column, each entry subtracted from its row), its solve and the
// sum.
std::vector<double> KluRefinedOwnSolve(CompressedMatrix& m, double* values, Factorised& f, int steps,
                                       std::vector<double> b) {
    const std::vector<double> rhs = b;
    EXPECT_EQ(klu_solve(f.analysis, f.theirs, m.n, 1, b.data(), &f.common), 1);
    for (int step = 0; step < steps; ++step) {
        std::vector<double> correction = rhs;
        for (int j = 0; j < m.n; ++j)
            for (int p = m.ap[static_cast<std::size_t>(j)]; p < m.ap[static_cast<std::size_t>(j) + 1]; ++p)
                correction[static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p)])] -=
                    values[p] * b[static_cast<std::size_t>(j)];
        EXPECT_EQ(klu_solve(f.analysis, f.theirs, m.n, 1, correction.data(), &f.common), 1);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] += correction[i];
    }
    return b;
}

} // namespace

TEST(KluFactors, SolvesTheMatrixsOwnSystemAndRefinesAsKluToTheLastBit) {
    for (const SolveCase& test : SolveCases()) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(test.pattern, 23);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        double growth = 0.0;
        double* values = m.states[1].data();
        ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
        ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, growth),
                  KluFactors::Outcome::Factored);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        const std::vector<double> b = RandomRightHandSide(m.n, 29);
        for (const int steps : {0, 1, 2}) {
            SCOPED_TRACE(steps);
            const std::vector<double> expected = KluRefinedOwnSolve(m, values, f, steps, b);
            for (const bool planned : {false, true}) {
                SCOPED_TRACE(planned ? "with a plan" : "without a plan");
                std::vector<double> x = b;
                std::vector<double> rhs(b.size(), kNoEntry);
                KluFactors::Solve(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, steps, x.data(),
                                  rhs.data(), planned ? &plan : nullptr);
                EXPECT_TRUE(SameBits(x.data(), expected.data(), x.size()));
                // The solution solves the system: each row's residual is small against its terms.
                std::vector<double> sum(b.size(), 0.0), size(b.size(), 0.0);
                for (int j = 0; j < m.n; ++j)
                    for (int p = m.ap[static_cast<std::size_t>(j)]; p < m.ap[static_cast<std::size_t>(j) + 1];
                         ++p) {
                        const auto i = static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p)]);
                        const double term = values[p] * x[static_cast<std::size_t>(j)];
                        sum[i] += term;
                        size[i] += std::fabs(term);
                    }
                for (std::size_t i = 0; i < b.size(); ++i)
                    EXPECT_NEAR(sum[i], b[i], 1e-12 * (size[i] + std::fabs(b[i]))) << i;
            }
        }
    }
}

namespace {

using Block2 = std::array<double, 4>;
constexpr Block2 kDiagonal = {1.0, 0.01, 0.01, 1.0};

// The block starting at k1 takes the given values, by rows, in its first 2 × 2 entries.
void TurnBlock(Dense& d, int k1, const Block2& values) {
    d(k1, k1) = values[0];
    d(k1, k1 + 1) = values[1];
    d(k1 + 1, k1) = values[2];
    d(k1 + 1, k1 + 1) = values[3];
}

// Where each block of the given sizes starts, and the end of the last.
std::vector<int> BlockStarts(const std::vector<int>& sizes) {
    std::vector<int> starts = {0};
    for (const int size : sizes)
        starts.push_back(starts.back() + size);
    return starts;
}

// Dense blocks of the given sizes on the diagonal (every entry present, the diagonal dominant),
// random entries above them, and rows and columns shuffled as in BlockTriangular. Block `turned`
// (2 × 2) holds the given values by rows instead, so that its best pivots move from one state to
// the next while the other blocks keep their values.
Dense FullBlocks(const std::vector<int>& sizes, unsigned seed, int turned, const Block2& values) {
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution above(0.3);
    Dense d(n);
    int k1 = 0;
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        const int size = sizes[b];
        for (int i = k1; i < k1 + size; ++i) {
            for (int j = k1; j < k1 + size; ++j)
                d(i, j) = (i == j ? 3.0 : 0.0) + value(generator);
            for (int j = k1 + size; j < n; ++j)
                if (above(generator))
                    d(i, j) = value(generator);
        }
        if (static_cast<int>(b) == turned)
            TurnBlock(d, k1, values);
        k1 += size;
    }
    return Shuffled(d, generator);
}

// The matrix with the values of `first`, `second` and `third` (the same pattern) as its three
// states.
CompressedMatrix ThreeStates(const Dense& first, const Dense& second, const Dense& third) {
    CompressedMatrix m;
    m.n = first.n;
    m.ap.push_back(0);
    for (int j = 0; j < first.n; ++j) {
        for (int i = 0; i < first.n; ++i) {
            if (std::isnan(first(i, j)))
                continue;
            m.ai.push_back(i);
            m.states[0].push_back(first(i, j));
            m.states[1].push_back(second(i, j));
            m.states[2].push_back(third(i, j));
        }
        m.ap.push_back(static_cast<int>(m.ai.size()));
    }
    return m;
}

// The matrix with the values of `first` as its first state and those of `second` (the same
// pattern) as the others.
CompressedMatrix TwoStates(const Dense& first, const Dense& second) {
    return ThreeStates(first, second, second);
}

// A chain's Jacobian: dense blocks of the given sizes on the diagonal (the diagonal dominant), each
// block's columns with entries in every row of the block before it and in the first row of the
// one before that, as a joint's rows reach the segments before it; rows and columns shuffled as in
// BlockTriangular. The columns of a block thus share their off-diagonal rows, but for the block
// `broken`, whose last column misses its first entry above the block. Block `turned` holds the
// given values in its first 2 × 2 entries, as in FullBlocks. Unshuffled, a block's columns stand
// side by side in the matrix's own order, with their entries in the same rows.
Dense ChainOfBlocks(const std::vector<int>& sizes, unsigned seed, int broken, int turned,
                    const Block2& values, bool shuffled = true) {
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Dense d(n);
    const std::vector<int> starts = BlockStarts(sizes);
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        const int k1 = starts[b];
        const int k2 = starts[b + 1];
        for (int j = k1; j < k2; ++j) {
            for (int i = k1; i < k2; ++i)
                d(i, j) = (i == j ? 3.0 : 0.0) + value(generator);
            if (b >= 2)
                d(starts[b - 2], j) = value(generator);
            if (b >= 1)
                for (int i = starts[b - 1]; i < k1; ++i)
                    d(i, j) = value(generator);
        }
        if (static_cast<int>(b) == broken)
            d(b >= 2 ? starts[b - 2] : starts[b - 1], k2 - 1) = kNoEntry;
        if (static_cast<int>(b) == turned)
            TurnBlock(d, k1, values);
    }
    return shuffled ? Shuffled(d, generator) : d;
}

// Aᵀ·x = b solved with the factors (no refinement) leaves residuals small against each
// column's terms.
void ExpectSolves(CompressedMatrix& m, const double* values, const klu_symbolic& analysis,
                  klu_numeric& factors) {
    std::mt19937 generator(23);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::vector<double> b(static_cast<std::size_t>(m.n));
    for (double& entry : b)
        entry = value(generator);
    std::vector<double> x = b, rhs(b.size());
    KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, analysis, factors, 0, x.data(), rhs.data());
    for (int j = 0; j < m.n; ++j) {
        double sum = 0.0, size = 0.0;
        for (int p = m.ap[static_cast<std::size_t>(j)]; p < m.ap[static_cast<std::size_t>(j) + 1]; ++p) {
            const double term = values[p] * x[static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p)])];
            sum += term;
            size += std::fabs(term);
        }
        EXPECT_NEAR(sum, b[static_cast<std::size_t>(j)],
                    1e-13 * (size + std::fabs(b[static_cast<std::size_t>(j)])))
            << j;
    }
}

// Refactorises factors of the first state with the second values (or those of the given state),
// lists the stale blocks and factorises them afresh (with a plan made for the factors, when given).
struct Repivoted {
    std::vector<int> blocks;
    std::vector<double> blockGrowths;
    KluFactors::StaleBlocks stale;
    KluFactors::Outcome outcome = KluFactors::Outcome::NonFinite;
    double growth = -1.0;
    bool repivoted = false;
    std::vector<int> rowMap;

    Repivoted(CompressedMatrix& m, const klu_symbolic& analysis, klu_numeric& factors, int state = 1,
              const KluFactors::RefactorPlan* plan = nullptr)
        : blocks(static_cast<std::size_t>(analysis.nblocks), -1),
          blockGrowths(static_cast<std::size_t>(analysis.nblocks), kNoEntry),
          rowMap(static_cast<std::size_t>(m.n)) {
        std::iota(rowMap.begin(), rowMap.end(), 0);
        stale.blocks = blocks.data();
        double* values = m.states[state].data();
        outcome = KluFactors::Refactor(m.ap.data(), m.ai.data(), values, analysis, factors, growth,
                                       blockGrowths.data());
        KluFactors::FindStaleBlocks(analysis, factors, 0.1, blockGrowths.data(), stale, plan);
        repivoted = KluFactors::RepivotBlocks(m.ap.data(), m.ai.data(), values, analysis, factors, 0.1, stale,
                                              rowMap.data(), growth, plan);
    }
};

// A plan of the factors' first pivots brought up to date after the matrix's second state gave some
// blocks new pivots (`updated`), and a plan made afresh of the new pivots (`fresh`); `staleBlocks`
// is how many blocks took new pivots.
void PlansBeforeAndAfterNewPivots(CompressedMatrix& m, const Factorised& f, KluFactors::RefactorPlan& updated,
                                  KluFactors::RefactorPlan& fresh, int& staleBlocks) {
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, updated));
    const Repivoted ours(m, *f.analysis, *f.ours);
    ASSERT_TRUE(ours.repivoted);
    staleBlocks = ours.stale.count;
    ASSERT_TRUE(KluFactors::UpdatePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, ours.stale, updated));
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, fresh));
}

// PlansBeforeAndAfterNewPivots for a matrix whose second state gives some blocks new pivots.
void PlansAfterSomeNewPivots(CompressedMatrix& m, const Factorised& f, KluFactors::RefactorPlan& updated,
                             KluFactors::RefactorPlan& fresh) {
    int staleBlocks = 0;
    ASSERT_NO_FATAL_FAILURE(PlansBeforeAndAfterNewPivots(m, f, updated, fresh, staleBlocks));
    ASSERT_GT(staleBlocks, 0);
}

// Every record of the plan is the one of `made`, the factors' columns at the same places.
void ExpectSamePlan(const KluFactors::RefactorPlan& plan, const KluFactors::RefactorPlan& made) {
    EXPECT_EQ(plan.rowOf, made.rowOf);
    EXPECT_EQ(plan.columnSpans, made.columnSpans);
    EXPECT_EQ(plan.columnStarts, made.columnStarts);
    EXPECT_EQ(plan.fullBlocks, made.fullBlocks);
    EXPECT_EQ(plan.sharedOffRows, made.sharedOffRows);
    EXPECT_EQ(plan.sharedEntryRows, made.sharedEntryRows);
    EXPECT_EQ(plan.sharedOffRowsAfterFirst, made.sharedOffRowsAfterFirst);
    EXPECT_EQ(plan.sharedEntryRowsAfterFirst, made.sharedEntryRowsAfterFirst);
    EXPECT_EQ(plan.sharedOffRowsBeforeLast, made.sharedOffRowsBeforeLast);
    EXPECT_EQ(plan.sharedEntryRowsBeforeLast, made.sharedEntryRowsBeforeLast);
    EXPECT_EQ(plan.sharedOffList, made.sharedOffList);
    EXPECT_EQ(plan.sharedOffStarts, made.sharedOffStarts);
    EXPECT_EQ(plan.lInOrder, made.lInOrder);
    EXPECT_EQ(plan.solveKinds, made.solveKinds);
    EXPECT_EQ(plan.lOrders, made.lOrders);
    EXPECT_EQ(plan.refineKinds, made.refineKinds);
    EXPECT_EQ(plan.rowStretches, made.rowStretches);
    EXPECT_EQ(plan.reorderedStretches, made.reorderedStretches);
    EXPECT_EQ(plan.stretchRows, made.stretchRows);
    EXPECT_EQ(plan.blockPasses, made.blockPasses);
    EXPECT_EQ(plan.offStretches, made.offStretches);
    EXPECT_EQ(plan.offRuns, made.offRuns);
    EXPECT_EQ(plan.sameRowRuns, made.sameRowRuns);
    EXPECT_EQ(plan.scaleRuns, made.scaleRuns);
    EXPECT_EQ(plan.scaleClears, made.scaleClears);
    EXPECT_EQ(plan.reachingStarts, made.reachingStarts);
    EXPECT_EQ(plan.reachingEntries, made.reachingEntries);
    EXPECT_EQ(plan.reachingPlaces, made.reachingPlaces);
    ASSERT_EQ(plan.lColumns.size(), made.lColumns.size());
    ASSERT_EQ(plan.uColumns.size(), made.uColumns.size());
    for (std::size_t k = 0; k < made.lColumns.size(); ++k) {
        EXPECT_EQ(plan.lColumns[k].rows, made.lColumns[k].rows);
        EXPECT_EQ(plan.lColumns[k].values(), made.lColumns[k].values());
        EXPECT_EQ(plan.lColumns[k].count, made.lColumns[k].count);
        EXPECT_EQ(plan.uColumns[k].rows, made.uColumns[k].rows);
        EXPECT_EQ(plan.uColumns[k].values(), made.uColumns[k].values());
        EXPECT_EQ(plan.uColumns[k].count, made.uColumns[k].count);
    }
}

bool IsIdentityMap(const std::vector<int>& map) {
    for (std::size_t k = 0; k < map.size(); ++k)
        if (map[k] != static_cast<int>(k))
            return false;
    return true;
}

} // namespace

TEST(KluFactors, RepivotsTheStaleBlocksOnlyAndSolvesWithTheNewOrder) {
    const std::vector<int> sizes = {3, 2, 1, 4, 5, 1, 3};
    struct Case {
        const char* name;
        Block2 turned;
        KluFactors::Outcome outcome;
    };
    // The first state pivots the turned block on its diagonal, whichever column comes first; the
    // second leaves those pivots a thousandth of the other candidates, or zero.
    const Case cases[] = {
        {"small pivot", {1e-3, 1.0, 1.0, 1e-3}, KluFactors::Outcome::Factored},
        {"zero pivot", {0.0, 1.0, 1.0, 0.0}, KluFactors::Outcome::ZeroPivot},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m =
            TwoStates(FullBlocks(sizes, 29, 1, kDiagonal), FullBlocks(sizes, 29, 1, test.turned));
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(f.analysis->nblocks, static_cast<int>(sizes.size()));
        klu_numeric* spare = klu_factor(m.ap.data(), m.ai.data(), m.states[0].data(), f.analysis, &f.common);
        ASSERT_NE(spare, nullptr);

        const Repivoted ours(m, *f.analysis, *f.ours);
        EXPECT_EQ(ours.outcome, test.outcome);
        ASSERT_EQ(ours.stale.count, 1);
        const int turned = ours.blocks[0];
        EXPECT_EQ(f.analysis->R[turned + 1] - f.analysis->R[turned], 2);
        ASSERT_TRUE(ours.repivoted);
        EXPECT_TRUE(IsIdentityMap(ours.rowMap));

        // The row order stays a permutation, and the growth is klu_rgrowth's for the new factors.
        for (int k = 0; k < m.n; ++k)
            EXPECT_EQ(f.ours->Pinv[f.ours->Pnum[k]], k);
        double* values = m.states[1].data();
        ASSERT_EQ(klu_rgrowth(m.ap.data(), m.ai.data(), values, f.analysis, f.ours, &f.common), 1);
        EXPECT_TRUE(SameBits(&ours.growth, &f.common.rgrowth, 1))
            << ours.growth << " vs " << f.common.rgrowth;
        // The new pivots are of the size of the block's entries again (the kept order's
        // estimate is below 1e-5, or zero).
        ASSERT_EQ(klu_rcond(f.analysis, f.ours, &f.common), 1);
        EXPECT_GT(f.common.rcond, 1e-3);
        EXPECT_GT(ours.growth, 1e-2);
        ExpectSolves(m, values, *f.analysis, *f.ours);

        // The blocks not listed keep the factors of the kept order.
        if (test.outcome == KluFactors::Outcome::Factored) {
            double growth = 0.0;
            ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, growth),
                      KluFactors::Outcome::Factored);
            EXPECT_LT(growth, 1e-2);
            ASSERT_EQ(klu_rcond(f.analysis, f.theirs, &f.common), 1);
            EXPECT_LT(f.common.rcond, 1e-5);
            for (int block = 0; block < f.analysis->nblocks; ++block)
                if (block != turned)
                    ExpectSameBlock(*f.analysis, *f.theirs, *f.ours, block);
        }

        // A refactorisation of the same values with the new order gives the same factors and
        // growth to the last bit, and finds nothing stale.
        const Repivoted again(m, *f.analysis, *spare);
        ASSERT_TRUE(again.repivoted);
        std::vector<int> blocks(static_cast<std::size_t>(f.analysis->nblocks));
        std::vector<double> blockGrowths(blocks.size());
        double growth = -1.0;
        ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *spare, growth,
                                       blockGrowths.data()),
                  KluFactors::Outcome::Factored);
        KluFactors::StaleBlocks none;
        none.blocks = blocks.data();
        KluFactors::FindStaleBlocks(*f.analysis, *spare, 0.1, blockGrowths.data(), none);
        EXPECT_EQ(none.count, 0);
        EXPECT_TRUE(SameBits(&growth, &ours.growth, 1));
        EXPECT_TRUE(SameBits(&none.othersGrowth, &ours.growth, 1));
        ExpectSameFactors(*f.analysis, *f.ours, *spare);
        EXPECT_TRUE(SameBits(f.ours->Pnum, spare->Pnum, static_cast<std::size_t>(m.n)));
        EXPECT_TRUE(SameBits(f.ours->Offi, spare->Offi, static_cast<std::size_t>(f.analysis->nzoff)));
        klu_free_numeric(&spare, &f.common);
    }
}

// A plan brought up to date after some blocks took new pivots is the plan made afresh for the
// new order; a plan made for another structure is not taken for it but made afresh.
TEST(KluFactors, APlanUpdatedForNewPivotsIsTheOneMadeAfresh) {
    const std::vector<int> sizes = {3, 2, 1, 4, 5, 1, 3};
    CompressedMatrix m =
        TwoStates(FullBlocks(sizes, 29, 1, kDiagonal), FullBlocks(sizes, 29, 1, {1e-3, 1.0, 1.0, 1e-3}));
    Factorised f(m);
    ASSERT_NE(f.ours, nullptr);
    KluFactors::RefactorPlan updated;
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, updated));
    const std::vector<int> rowsBefore = updated.rowOf;
    const Repivoted ours(m, *f.analysis, *f.ours);
    ASSERT_TRUE(ours.repivoted);
    ASSERT_EQ(ours.stale.count, 1);

    KluFactors::RefactorPlan fresh;
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, fresh));
    // The new pivots moved rows, so the plan of the old order no longer holds.
    EXPECT_NE(rowsBefore, fresh.rowOf);
    {
        SCOPED_TRACE("the plan of the old order");
        ASSERT_TRUE(
            KluFactors::UpdatePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, ours.stale, updated));
        ExpectSamePlan(updated, fresh);
    }
    {
        SCOPED_TRACE("a plan of another structure");
        CompressedMatrix small =
            TwoStates(FullBlocks({2, 3}, 7, 1, kDiagonal), FullBlocks({2, 3}, 7, 1, kDiagonal));
        Factorised g(small);
        ASSERT_NE(g.ours, nullptr);
        KluFactors::RefactorPlan other;
        ASSERT_TRUE(KluFactors::MakePlan(small.ap.data(), small.ai.data(), *g.analysis, *g.ours, other));
        ASSERT_TRUE(
            KluFactors::UpdatePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, ours.stale, other));
        ExpectSamePlan(other, fresh);
    }
    // The updated plan refactorises the values as the factors' own columns do, to the last bit.
    double* values = m.states[1].data();
    double growth = -1.0;
    double planGrowth = -2.0;
    klu_numeric* spare = klu_factor(m.ap.data(), m.ai.data(), m.states[0].data(), f.analysis, &f.common);
    ASSERT_NE(spare, nullptr);
    const Repivoted again(m, *f.analysis, *spare);
    ASSERT_TRUE(again.repivoted);
    ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *spare, growth),
              KluFactors::Outcome::Factored);
    ASSERT_EQ(KluFactors::Refactor(values, *f.analysis, *f.ours, updated, planGrowth),
              KluFactors::Outcome::Factored);
    EXPECT_TRUE(SameBits(&growth, &planGrowth, 1));
    ExpectSameFactors(*f.analysis, *f.ours, *spare);
    klu_free_numeric(&spare, &f.common);
}

namespace {

// ChainOfBlocks in the matrix's own order with the blocks `turned` holding the given values in their
// first 2 × 2 entries.
Dense ChainTurnedAt(const std::vector<int>& sizes, unsigned seed, const std::vector<int>& turned,
                    const Block2& values) {
    Dense d = ChainOfBlocks(sizes, seed, -1, -1, kDiagonal, false);
    const std::vector<int> starts = BlockStarts(sizes);
    for (const int block : turned)
        TurnBlock(d, starts[static_cast<std::size_t>(block)], values);
    return d;
}

} // namespace

// New pivots for the first block of a chain, one in its middle, its last, two blocks at once and
// one block twice over (its pivots turned and turned back): each time the stale blocks found and
// the new pivots taken with the plan are those without one, the plan brought up to date is the
// one made afresh for the new order, record by record, and it refactorises the values to the last
// bit as the factors' own columns do.
TEST(KluFactors, APlanUpdatedForNewPivotsAnywhereInAChainIsTheOneMadeAfresh) {
    const std::vector<int> sizes = {3, 4, 3, 4, 3, 4, 3};
    const int last = static_cast<int>(sizes.size()) - 1;
    const Block2 swapped = {1e-3, 1.0, 1.0, 1e-3};
    struct Case {
        const char* name;
        std::vector<int> turned;
        bool twice; // the third state turns the blocks back
    };
    const Case cases[] = {
        {"the first block", {0}, false},   {"a block in the middle", {3}, false},
        {"the last block", {last}, false}, {"two blocks at once", {1, 4}, false},
        {"one block twice", {2}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Dense kept = ChainTurnedAt(sizes, 211, test.turned, kDiagonal);
        const Dense turned = ChainTurnedAt(sizes, 211, test.turned, swapped);
        CompressedMatrix m = ThreeStates(kept, turned, test.twice ? kept : turned);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(std::vector<int>(f.analysis->R, f.analysis->R + f.analysis->nblocks + 1),
                  BlockStarts(sizes));
        KluFactors::RefactorPlan updated;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, updated));
        for (int state = 1; state <= (test.twice ? 2 : 1); ++state) {
            SCOPED_TRACE(state);
            const std::vector<int> rowsBefore = updated.rowOf;
            const Repivoted ours(m, *f.analysis, *f.ours, state, &updated);
            ASSERT_TRUE(ours.repivoted);
            ASSERT_EQ(std::vector<int>(ours.blocks.begin(), ours.blocks.begin() + ours.stale.count),
                      test.turned);
            ASSERT_TRUE(
                KluFactors::UpdatePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, ours.stale, updated));
            KluFactors::RefactorPlan fresh;
            ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, fresh));
            // The new pivots moved rows, which the later blocks reach but for the last.
            EXPECT_NE(rowsBefore, fresh.rowOf);
            for (const int block : test.turned) {
                const auto at = static_cast<std::size_t>(block);
                EXPECT_EQ(fresh.reachingStarts[at + 1] > fresh.reachingStarts[at], block != last) << block;
            }
            ExpectSamePlan(updated, fresh);

            // The same new pivots without a plan renumber the same off-diagonal rows, and the factors'
            // own columns then refactorise as the updated plan does.
            const Repivoted theirs(m, *f.analysis, *f.theirs, state);
            ASSERT_TRUE(theirs.repivoted);
            EXPECT_EQ(std::vector<int>(theirs.blocks.begin(), theirs.blocks.begin() + theirs.stale.count),
                      test.turned);
            EXPECT_TRUE(SameBits(&ours.stale.othersGrowth, &theirs.stale.othersGrowth, 1));
            EXPECT_TRUE(SameBits(&ours.growth, &theirs.growth, 1));
            EXPECT_TRUE(IsIdentityMap(ours.rowMap));
            EXPECT_TRUE(SameBits(f.ours->Pnum, f.theirs->Pnum, static_cast<std::size_t>(m.n)));
            EXPECT_TRUE(SameBits(f.ours->Offi, f.theirs->Offi, static_cast<std::size_t>(f.analysis->nzoff)));
            double* values = m.states[state].data();
            double theirGrowth = -2.0, ourGrowth = -3.0;
            ASSERT_EQ(
                KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, theirGrowth),
                KluFactors::Outcome::Factored);
            ASSERT_EQ(KluFactors::Refactor(values, *f.analysis, *f.ours, updated, ourGrowth),
                      KluFactors::Outcome::Factored);
            EXPECT_TRUE(SameBits(&ourGrowth, &theirGrowth, 1));
            ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
        }
    }
}

// After new pivots for a block of a chain (which reorder its L rows, so that its code of the refined
// transposed solve changes, and renumber the rows that later blocks share), a plan brought up to
// date solves the transposed system, with one refinement step and without, to the last bit as a
// plan made afresh for the new order and as the factors' own columns.
TEST(KluFactors, APlanUpdatedForNewPivotsSolvesAsOneMadeAfresh) {
    const Block2 swapped = {1e-3, 1.0, 1.0, 1e-3};
    const std::vector<int> sizes = {3, 4, 3, 4, 3, 4};
    struct Case {
        unsigned seed;
        int turned; // the block of the matrix's own order whose pivots turn
    };
    const Case cases[] = {{200, 4}, {200, 5}, {211, 1}, {211, 2}, {223, 5}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.turned);
        SCOPED_TRACE(test.seed);
        CompressedMatrix m = TwoStates(ChainOfBlocks(sizes, test.seed, -1, test.turned, kDiagonal),
                                       ChainOfBlocks(sizes, test.seed, -1, test.turned, swapped));
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan updated;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, updated));
        const std::vector<int> kindsBefore = updated.refineKinds;
        const Repivoted ours(m, *f.analysis, *f.ours, 1, &updated);
        ASSERT_TRUE(ours.repivoted);
        ASSERT_GT(ours.stale.count, 0);
        const Repivoted theirs(m, *f.analysis, *f.theirs, 1);
        ASSERT_TRUE(theirs.repivoted);
        ASSERT_TRUE(
            KluFactors::UpdatePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, ours.stale, updated));
        KluFactors::RefactorPlan fresh;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, fresh));
        EXPECT_NE(kindsBefore, fresh.refineKinds);
        EXPECT_EQ(updated.refineKinds, fresh.refineKinds);
        const double* values = m.states[1].data();
        const auto n = static_cast<std::size_t>(m.n);
        for (const int steps : {0, 1}) {
            SCOPED_TRACE(steps);
            std::vector<double> own(n), withUpdated(n), withFresh(n), rhs(2 * n);
            for (std::size_t i = 0; i < n; ++i)
                own[i] = withUpdated[i] = withFresh[i] = 0.5 + 0.375 * static_cast<double>(i % 11);
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, steps,
                                        own.data(), rhs.data());
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, steps,
                                        withUpdated.data(), rhs.data(), &updated);
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, steps,
                                        withFresh.data(), rhs.data(), &fresh);
            EXPECT_TRUE(SameBits(withUpdated.data(), withFresh.data(), n));
            EXPECT_TRUE(SameBits(withUpdated.data(), own.data(), n));
        }
    }
}

TEST(KluFactors, RepivotsNoBlockThatANewOrderCannotFactoriseInItsRoom) {
    struct Case {
        const char* name;
        Dense first, second;
        bool listLargest; // list the largest block by hand (it is not stale)
    };
    const Case cases[] = {
        {"more rows than a block may have",
         FullBlocks({KluFactors::kMaxRepivotBlock + 1, 2}, 31, 1, kDiagonal),
         FullBlocks({KluFactors::kMaxRepivotBlock + 1, 2}, 31, 1, kDiagonal), true},
        {"a pattern that another order would change", ChainBlock(20, 3, false), ChainBlock(20, 3, false),
         true},
        {"no pivot left", FullBlocks({3, 2, 4}, 37, 1, kDiagonal),
         FullBlocks({3, 2, 4}, 37, 1, {1.0, 1.0, 1.0, 1.0}), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = TwoStates(test.first, test.second);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        std::vector<int> blocks(static_cast<std::size_t>(f.analysis->nblocks));
        std::vector<double> blockGrowths(blocks.size());
        KluFactors::StaleBlocks stale;
        stale.blocks = blocks.data();
        double growth = -1.0;
        double* values = m.states[1].data();
        KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, growth,
                             blockGrowths.data());
        KluFactors::FindStaleBlocks(*f.analysis, *f.ours, 0.1, blockGrowths.data(), stale);
        if (test.listLargest) {
            EXPECT_EQ(stale.count, 0);
            int largest = 0;
            for (int block = 1; block < f.analysis->nblocks; ++block)
                if (f.analysis->R[block + 1] - f.analysis->R[block] >
                    f.analysis->R[largest + 1] - f.analysis->R[largest])
                    largest = block;
            blocks[0] = largest;
            stale.count = 1;
        } else {
            EXPECT_EQ(stale.count, 1);
        }
        std::vector<int> rowMap(static_cast<std::size_t>(m.n));
        std::iota(rowMap.begin(), rowMap.end(), 0);
        EXPECT_FALSE(KluFactors::RepivotBlocks(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, 0.1,
                                               stale, rowMap.data(), growth));
        EXPECT_TRUE(IsIdentityMap(rowMap));
    }
}

namespace {

// Refactorises `theirs` without a plan and `ours` with one made for it, each state after the
// first in turn, and expects the same outcome, factors, growths and refined solutions to the
// last bit. With `repivoted`, both factors first take new pivots for their stale blocks, and
// the plan is made for the new order. fullBlocks: how many blocks the plan factorises densely
// (not checked when negative).
void ExpectPlanChangesNothing(CompressedMatrix& m, KluFactors::Outcome expected, int fullBlocks,
                              bool repivoted = false) {
    Factorised f(m);
    ASSERT_NE(f.ours, nullptr);
    if (repivoted) {
        ASSERT_TRUE(Repivoted(m, *f.analysis, *f.theirs).repivoted);
        ASSERT_TRUE(Repivoted(m, *f.analysis, *f.ours).repivoted);
    }
    KluFactors::RefactorPlan plan;
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
    if (fullBlocks >= 0) {
        EXPECT_EQ(
            std::count_if(plan.fullBlocks.begin(), plan.fullBlocks.end(), [](int rows) { return rows > 0; }),
            fullBlocks);
    }
    const auto blocks = static_cast<std::size_t>(f.analysis->nblocks);
    for (int state = 1; state < 3; ++state) {
        SCOPED_TRACE(state);
        double* values = m.states[state].data();
        std::vector<double> theirGrowths(blocks, kNoEntry), ourGrowths(blocks, kNoEntry);
        double theirGrowth = -2.0, ourGrowth = -3.0;
        const KluFactors::Outcome theirs = KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis,
                                                                *f.theirs, theirGrowth, theirGrowths.data());
        const KluFactors::Outcome ours =
            KluFactors::Refactor(values, *f.analysis, *f.ours, plan, ourGrowth, ourGrowths.data());
        EXPECT_EQ(theirs, expected);
        EXPECT_EQ(ours, theirs);
        if (theirs != KluFactors::Outcome::Factored)
            continue;
        ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
        EXPECT_TRUE(SameBits(&ourGrowth, &theirGrowth, 1)) << ourGrowth << " vs " << theirGrowth;
        EXPECT_TRUE(SameBits(ourGrowths.data(), theirGrowths.data(), blocks));
        std::vector<double> x(static_cast<std::size_t>(m.n)), y(x.size()), rhs(2 * x.size());
        for (const int steps : {0, 1, 2}) {
            SCOPED_TRACE(steps);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = y[i] = 1.0 + 0.25 * static_cast<double>(i % 7);
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, steps,
                                        x.data(), rhs.data());
            std::fill(rhs.begin(), rhs.end(), kNoEntry);
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, steps,
                                        y.data(), rhs.data(), &plan);
            EXPECT_TRUE(SameBits(x.data(), y.data(), x.size()));
        }
        // The matrix's own system as well.
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = y[i] = 1.0 - 0.125 * static_cast<double>(i % 5);
        KluFactors::Solve(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, 1, x.data(), rhs.data());
        KluFactors::Solve(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, 1, y.data(), rhs.data(),
                          &plan);
        EXPECT_TRUE(SameBits(x.data(), y.data(), x.size()));
    }
}

} // namespace

TEST(KluFactors, APlanRefactorisesAndSolvesToTheLastBitAsWithoutOne) {
    struct Case {
        const char* name;
        CompressedMatrix matrix;
        KluFactors::Outcome outcome;
        int fullBlocks;
    };
    Case cases[] = {
        {"one block", Compress(ChainBlock(40, 3, false), 11), KluFactors::Outcome::Factored, 0},
        {"rows scaled over decades", Compress(ChainBlock(50, 5, true), 11), KluFactors::Outcome::Factored, 0},
        {"blocks, singletons and off-diagonal entries",
         Compress(BlockTriangular({1, 4, 1, 1, 6, 3, 1, 5, 2, 1}, 7), 11), KluFactors::Outcome::Factored, -1},
        {"full blocks", Compress(FullBlocks({3, 2, 1, 4, 5, 1, 3}, 29, 1, kDiagonal), 13),
         KluFactors::Outcome::Factored, 5},
        {"full blocks up to and beyond the densely factorised size",
         Compress(FullBlocks({6, 7, 1, KluFactors::kMaxFullBlock, KluFactors::kMaxFullBlock + 1, 2}, 37, 1,
                             kDiagonal),
                  41),
         KluFactors::Outcome::Factored, 4},
        {"zero pivot", TwoStates(RotationBlocks(8, 0.6), RotationBlocks(8, 0.0)),
         KluFactors::Outcome::ZeroPivot, 4},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        ExpectPlanChangesNothing(test.matrix, test.outcome, test.fullBlocks);
    }
    // A block's new pivots move its rows: a plan made for the new order.
    const std::vector<int> sizes = {3, 2, 1, 4, 5, 1, 3};
    CompressedMatrix turned =
        TwoStates(FullBlocks(sizes, 29, 1, kDiagonal), FullBlocks(sizes, 29, 1, {1e-3, 1.0, 1.0, 1e-3}));
    ExpectPlanChangesNothing(turned, KluFactors::Outcome::Factored, 5, true);
}

// A plan's column records keep a column's start and count only: the values they give are where
// the factors keep each column's values, for columns of odd and even counts in L and U, in blocks
// with and without full patterns.
TEST(KluFactors, APlanFindsEveryColumnsValuesWhereTheFactorsKeepThem) {
    CompressedMatrix matrices[] = {
        Compress(ChainBlock(40, 3, false), 11),
        Compress(BlockTriangular({1, 4, 1, 1, 6, 3, 1, 5, 2, 1}, 7), 11),
        Compress(FullBlocks({3, 2, 1, 4, 5, 1, 3}, 29, 1, kDiagonal), 13),
    };
    for (std::size_t c = 0; c < std::size(matrices); ++c) {
        SCOPED_TRACE(c);
        CompressedMatrix& m = matrices[c];
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        const klu_numeric& factors = *f.ours;
        bool oddCount = false, evenCount = false;
        for (int block = 0; block < f.analysis->nblocks; ++block) {
            const int k1 = f.analysis->R[block];
            const int nk = f.analysis->R[block + 1] - k1;
            if (nk == 1)
                continue;
            for (int k = 0; k < nk; ++k) {
                const auto column = static_cast<std::size_t>(k1 + k);
                const KluFactors::FactorColumn planned[] = {plan.lColumns[column], plan.uColumns[column]};
                const FactorColumn stored[] = {
                    ColumnOf(factors, block, factors.Lip + k1, factors.Llen + k1, k),
                    ColumnOf(factors, block, factors.Uip + k1, factors.Ulen + k1, k)};
                for (int factor = 0; factor < 2; ++factor) {
                    EXPECT_EQ(planned[factor].rows, stored[factor].rows)
                        << block << " " << k << " " << factor;
                    EXPECT_EQ(static_cast<std::size_t>(planned[factor].count), stored[factor].count);
                    EXPECT_EQ(planned[factor].values(), stored[factor].values)
                        << block << " " << k << " " << factor;
                    if (stored[factor].count > 0)
                        (stored[factor].count % 2 == 0 ? evenCount : oddCount) = true;
                }
            }
        }
        EXPECT_TRUE(oddCount);
        EXPECT_TRUE(evenCount);
    }
}

// Dense blocks of the given sizes on the diagonal, seeded random entries above them, the block
// `zeroed` all zeros (its entries kept).
Dense StackedBlocks(const std::vector<int>& sizes, unsigned seed, int zeroed) {
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution above(0.4);
    Dense d(n);
    int k1 = 0;
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        const int size = sizes[b];
        for (int i = k1; i < k1 + size; ++i) {
            for (int j = k1; j < k1 + size; ++j) {
                const double drawn = value(generator); // drawn all the same: the same pattern follows
                d(i, j) = static_cast<int>(b) == zeroed ? 0.0 : (i == j ? 3.0 : 0.0) + drawn;
            }
            for (int j = k1 + size; j < n; ++j)
                if (above(generator))
                    d(i, j) = value(generator);
        }
        k1 += size;
    }
    return d;
}

// Both refactorisations of the matrix's second state, KLU's and the plan's, meet the zero pivot of
// one block and leave the same growths and off-diagonal part, bit for bit.
void ExpectTheSameZeroPivot(CompressedMatrix& m, const Factorised& f, const KluFactors::RefactorPlan& plan) {
    const auto blocks = static_cast<std::size_t>(f.analysis->nblocks);
    std::vector<double> theirGrowths(blocks, kNoEntry), ourGrowths(blocks, kNoEntry);
    double theirGrowth = -2.0, ourGrowth = -3.0;
    double* values = m.states[1].data();
    ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, theirGrowth,
                                   theirGrowths.data()),
              KluFactors::Outcome::ZeroPivot);
    ASSERT_EQ(KluFactors::Refactor(values, *f.analysis, *f.ours, plan, ourGrowth, ourGrowths.data()),
              KluFactors::Outcome::ZeroPivot);
    EXPECT_EQ(std::count(ourGrowths.begin(), ourGrowths.end(), -1.0), 1);
    EXPECT_TRUE(SameBits(ourGrowths.data(), theirGrowths.data(), blocks));
    EXPECT_TRUE(SameBits(&ourGrowth, &theirGrowth, 1));
    EXPECT_TRUE(SameBits(static_cast<const double*>(f.ours->Offx), static_cast<const double*>(f.theirs->Offx),
                         static_cast<std::size_t>(f.analysis->nzoff)));
}

// A zero pivot of the kept order in a block with entries above it, densely factorised or not:
// the plan still leaves the off-diagonal part of every column (of the singular block's later
// columns and of the later blocks) and the other blocks' growths as the factors' own columns do.
TEST(KluFactors, APlanKeepsTheOffDiagonalPartAtAZeroPivot) {
    const std::vector<int> sizes = {3, 2, 1, 4, KluFactors::kMaxFullBlock + 2, 3};
    struct Case {
        const char* name;
        int zeroed;
    };
    for (const Case test : {Case{"a densely factorised block", 1}, Case{"a larger block", 4}}) {
        SCOPED_TRACE(test.name);
        // The block's values become zero after the first state: its first pivot is zero.
        CompressedMatrix m = TwoStates(StackedBlocks(sizes, 31, -1), StackedBlocks(sizes, 31, test.zeroed));
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        ASSERT_GT(f.analysis->nzoff, 0);
        ExpectTheSameZeroPivot(m, f, plan);
    }
}

// A row whose values are all zero takes the scale factor 1, as without a plan: its block meets a
// zero pivot, and the row's entries above the later blocks stay zero in the off-diagonal part. The
// scale factors are fixed two rows at a time: rows in both places of a pair, and the last of an odd
// count.
TEST(KluFactors, APlanScalesARowOfZerosByOne) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        int row;
    };
    const Case cases[] = {
        {"a row of the second block, which later blocks reach", {3, 4, 3, 4}, 3},
        {"the next row", {3, 4, 3, 4}, 4},
        {"the last row of an odd count", {3, 4, 3, 4, 3}, 16},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Dense first = ChainOfBlocks(test.sizes, 83, -1, -1, kDiagonal, false);
        Dense second = first;
        for (int j = 0; j < second.n; ++j)
            if (!std::isnan(second(test.row, j)))
                second(test.row, j) = 0.0;
        CompressedMatrix m = TwoStates(first, second);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        ExpectTheSameZeroPivot(m, f, plan);
    }
}

TEST(KluFactors, APlanRefusesUndefinedValuesAsWithoutOne) {
    struct Case {
        const char* name;
        double value;
    };
    for (const Case test : {Case{"NaN", std::numeric_limits<double>::quiet_NaN()},
                            Case{"infinite", std::numeric_limits<double>::infinity()},
                            Case{"infinite below zero", -std::numeric_limits<double>::infinity()}}) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(ChainBlock(40, 9, false), 13);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        m.states[1][m.states[1].size() / 3] = test.value;
        double growth = -1.0;
        EXPECT_EQ(KluFactors::Refactor(m.states[1].data(), *f.analysis, *f.ours, plan, growth),
                  KluFactors::Outcome::NonFinite);
        ExpectSameFactors(*f.analysis, *f.theirs, *f.ours, false);
        // The plan still serves the next values.
        ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), m.states[2].data(), f.analysis, f.theirs, &f.common),
                  1);
        ASSERT_EQ(KluFactors::Refactor(m.states[2].data(), *f.analysis, *f.ours, plan, growth),
                  KluFactors::Outcome::Factored);
        ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
    }
}

// A plan's scale pass writes the scale factors of the rows that a run reaches for the first time
// and clears only the others before it starts: every row is written or cleared once, and factors
// whose scale factors were left larger than any magnitude (or undefined) by their last values
// refactorise to the last bit as without a plan, for chains whose joints reach the segment before
// them (runs written in part), shuffled chains and blocks with off-diagonal entries. A structure
// with a row of no entries, whose scale factor the pass would neither write nor clear, has no plan.
TEST(KluFactors, APlansScalePassWritesTheRowsItReachesFirstAndClearsTheOthers) {
    const std::vector<int> sizes = {3, 4, 3, 4, 3, 2, 5};
    struct Case {
        const char* name;
        CompressedMatrix matrix;
    };
    Case cases[] = {
        {"chain in its own order", Compress(ChainOfBlocks(sizes, 83, -1, -1, kDiagonal, false), 89)},
        {"shuffled chain", Compress(ChainOfBlocks(sizes, 83, -1, -1, kDiagonal), 89)},
        {"blocks and off-diagonal entries", Compress(BlockTriangular({1, 4, 1, 1, 6, 3, 1, 5, 2, 1}, 7), 11)},
    };
    bool writtenInPart = false;
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix& m = test.matrix;
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        const auto n = static_cast<std::size_t>(m.n);
        // Each row written by the entry that reaches it first, or cleared, once.
        std::vector<int> firstEntry(n, -1), taken(n, 0);
        for (int p = m.ap[n] - 1; p >= 0; --p)
            firstEntry[static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p)])] = p;
        int p = 0;
        for (std::size_t s = 0; s + 2 < plan.scaleRuns.size(); s += KluFactors::kScaleRun) {
            const int count = plan.scaleRuns[s];
            const int columns = plan.scaleRuns[s + 1];
            const int written = plan.scaleRuns[s + 2];
            ASSERT_LE(written, count);
            if (columns > 1)
                EXPECT_TRUE(written % 2 == 0 || written == count) << s;
            writtenInPart |= written > 0 && written < count;
            for (int t = written; t < count; ++t) {
                const auto row = static_cast<std::size_t>(m.ai[static_cast<std::size_t>(p + t)]);
                EXPECT_EQ(firstEntry[row], p + t);
                ++taken[row];
            }
            p += count * columns;
        }
        for (const int entry : plan.scaleClears)
            ++taken[static_cast<std::size_t>(m.ai[static_cast<std::size_t>(entry)])];
        EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), m.n);
        for (const double stale : {1e300, std::numeric_limits<double>::quiet_NaN()}) {
            SCOPED_TRACE(stale);
            for (int state = 1; state < 3; ++state) {
                SCOPED_TRACE(state);
                std::fill(f.ours->Rs, f.ours->Rs + n, stale);
                double theirGrowth = -2.0, ourGrowth = -3.0;
                ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), m.states[state].data(), *f.analysis,
                                               *f.theirs, theirGrowth),
                          KluFactors::Outcome::Factored);
                ASSERT_EQ(KluFactors::Refactor(m.states[state].data(), *f.analysis, *f.ours, plan, ourGrowth),
                          KluFactors::Outcome::Factored);
                ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
                EXPECT_TRUE(SameBits(&ourGrowth, &theirGrowth, 1));
            }
        }
    }
    EXPECT_TRUE(writtenInPart);

    Dense noEntries(4);
    noEntries(0, 0) = 2.0;
    noEntries(0, 1) = 0.5;
    noEntries(2, 1) = -1.5;
    noEntries(2, 2) = 1.25;
    noEntries(3, 3) = 3.0;
    CompressedMatrix m = Compress(noEntries, 5);
    klu_common common{};
    klu_defaults(&common);
    common.halt_if_singular = 0; // so that the singular structure has factors
    klu_symbolic* analysis = klu_analyze(m.n, m.ap.data(), m.ai.data(), &common);
    ASSERT_NE(analysis, nullptr);
    klu_numeric* factors = klu_factor(m.ap.data(), m.ai.data(), m.states[0].data(), analysis, &common);
    EXPECT_NE(factors, nullptr);
    if (factors != nullptr) {
        KluFactors::RefactorPlan plan;
        EXPECT_FALSE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *analysis, *factors, plan));
        klu_free_numeric(&factors, &common);
    }
    klu_free_symbolic(&analysis, &common);
}

// Values so large that their magnitudes sum beyond the largest double are finite all the same:
// factorised as KLU factorises them, the rows' scale factors bringing them to at most 1.
TEST(KluFactors, APlanFactorisesFiniteValuesWhoseMagnitudesSumBeyondTheLargestDouble) {
    CompressedMatrix m = Compress(ChainBlock(40, 9, false), 13);
    // (Every value of the state is at most 6 in magnitude.)
    const double scale = 0.1 * std::numeric_limits<double>::max();
    double sum = 0.0;
    for (double& value : m.states[1]) {
        value *= scale;
        ASSERT_TRUE(std::isfinite(value));
        sum += std::fabs(value);
    }
    ASSERT_TRUE(std::isinf(sum));
    Factorised f(m);
    ASSERT_NE(f.ours, nullptr);
    KluFactors::RefactorPlan plan;
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
    ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), m.states[1].data(), f.analysis, f.theirs, &f.common), 1);
    double growth = -1.0;
    ASSERT_EQ(KluFactors::Refactor(m.states[1].data(), *f.analysis, *f.ours, plan, growth),
              KluFactors::Outcome::Factored);
    ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
}

namespace {

// How many blocks a plan's per-block counts mark (a positive count).
int MarkedBlocks(const std::vector<int>& counts) {
    return static_cast<int>(std::count_if(counts.begin(), counts.end(), [](int count) { return count > 0; }));
}

} // namespace

// The blocks of a chain whose columns share their rows are solved with those rows read once per
// block, to the last bit as without a plan; a block whose columns differ takes the general way.
TEST(KluFactors, APlanSolvesTheBlocksOfAChainThatShareTheirRowsToTheLastBit) {
    const std::vector<int> sizes = {3, 4, 3, 4, 3, 4, 3, 4};
    struct Case {
        const char* name;
        int broken;
        bool shuffled;
        int sharedOff;     // blocks whose columns share their off-diagonal rows
        int sharedEntries; // blocks whose columns share all their rows
    };
    for (const Case test :
         {Case{"every block alike", -1, true, 7, 8}, Case{"a block whose columns differ", 4, true, 6, 7},
          Case{"in the matrix's own order", 4, false, 6, 7}}) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m =
            Compress(ChainOfBlocks(sizes, 43, test.broken, -1, kDiagonal, test.shuffled), 47);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(f.analysis->nblocks, static_cast<int>(sizes.size()));
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        EXPECT_EQ(MarkedBlocks(plan.sharedOffRows), test.sharedOff);
        EXPECT_EQ(MarkedBlocks(plan.sharedEntryRows), test.sharedEntries);
        if (!test.shuffled) {
            // In the matrix's own order each block's columns form a run, as the solve walks them;
            // the broken block's first two (its last column stands alone).
            std::vector<int> runs;
            for (std::size_t j = 0; j < plan.sameRowRuns.size();
                 j += static_cast<std::size_t>(plan.sameRowRuns[j]))
                runs.push_back(plan.sameRowRuns[j]);
            EXPECT_EQ(runs, (std::vector<int>{3, 4, 3, 4, 2, 1, 4, 3, 4}));
        }
        ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()));
    }
    // New pivots for a block renumber the rows that the later blocks reach: a plan brought up to
    // date finds the shared rows a fresh plan finds, numbered anew in the list the solves read them
    // from, and solves as the factors' own columns do.
    const auto turned = [&](const Block2& values) { return ChainOfBlocks(sizes, 53, -1, 2, values); };
    CompressedMatrix m = TwoStates(turned(kDiagonal), turned({1e-3, 1.0, 1.0, 1e-3}));
    {
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan before;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, before));
        KluFactors::RefactorPlan updated, fresh;
        ASSERT_NO_FATAL_FAILURE(PlansAfterSomeNewPivots(m, f, updated, fresh));
        EXPECT_EQ(updated.sharedOffRows, fresh.sharedOffRows);
        EXPECT_EQ(updated.sharedEntryRows, fresh.sharedEntryRows);
        EXPECT_EQ(updated.sameRowRuns, fresh.sameRowRuns);
        EXPECT_EQ(MarkedBlocks(fresh.sharedOffRows), 7);
        EXPECT_NE(before.sharedOffList, fresh.sharedOffList);
        EXPECT_EQ(updated.sharedOffList, fresh.sharedOffList);
        EXPECT_EQ(updated.sharedOffStarts, fresh.sharedOffStarts);
    }
    ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()), true);
}

namespace {

// The matrix with its rows in another order: row i of d becomes row rows[i].
Dense RowsMoved(const Dense& d, const std::vector<int>& rows) {
    Dense moved(d.n);
    for (int i = 0; i < d.n; ++i)
        for (int j = 0; j < d.n; ++j)
            moved(rows[static_cast<std::size_t>(i)], j) = d(i, j);
    return moved;
}

// How many blocks a plan scales by their rows' stretches: those in order (RefactorPlan::rowStretches)
// or those in another order (reorderedStretches), as `stretches` lists them.
int StretchedBlocks(const klu_symbolic& analysis, const std::vector<int>& stretches) {
    int count = 0;
    for (int block = 0; block < analysis.nblocks; ++block)
        count += stretches[static_cast<std::size_t>(analysis.R[block])] >= 0 ? 1 : 0;
    return count;
}

// The matrix with the block of d starting at k1 made to take its pivot of column k1 + j in row
// k1 + rows[j]: that entry made the column's largest by far.
Dense PivotsMoved(Dense d, int k1, const std::vector<int>& rows) {
    for (std::size_t j = 0; j < rows.size(); ++j)
        d(k1 + rows[j], k1 + static_cast<int>(j)) += 10.0;
    return d;
}

} // namespace

// A chain's columns list their block's rows in one stretch, in order, when the rows stand in the
// order of its bodies: the plan scales those stretches straight into place, with the entries above
// the block before the stretch, after it (the blocks' rows in the reverse order) or on both sides,
// all to the last bit as without a plan; a block whose rows stand in another order than its pivots
// (its first two pivots swapped, or all its pivots moved, which leaves its L rows out of order as
// well) has its stretches scaled into its rows' places, also when that block then meets a zero
// pivot, and new pivots that reorder a block's rows are found as a fresh plan finds them.
TEST(KluFactors, APlanScalesTheRowsOfABlockThatLieInOneStretchStraightIntoPlace) {
    const std::vector<int> sizes = {3, 4, 3, 4, 3, 4, 3, 4};
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    const int blocks = static_cast<int>(sizes.size());
    // The blocks' rows in the reverse order of the blocks, each block's in its own order; and the
    // rows of the first four blocks after those of the others, each half in its own order (a
    // column of the sixth block then reaches the fifth block's rows before its own and the fourth's
    // after them).
    std::vector<int> reversed(static_cast<std::size_t>(n)), halves(static_cast<std::size_t>(n));
    for (int b = 0, start = 0; b < blocks; start += sizes[static_cast<std::size_t>(b)], ++b)
        for (int i = 0; i < sizes[static_cast<std::size_t>(b)]; ++i)
            reversed[static_cast<std::size_t>(start + i)] =
                n - start - sizes[static_cast<std::size_t>(b)] + i;
    const int half = sizes[0] + sizes[1] + sizes[2] + sizes[3];
    for (int i = 0; i < n; ++i)
        halves[static_cast<std::size_t>(i)] = i < half ? i + n - half : i - half;
    const Dense chain = ChainOfBlocks(sizes, 97, -1, -1, kDiagonal, false);
    const Block2 swapped = {1e-6, 1.0, 1.0, 1e-6};
    const std::vector<int> larger = {5, 6, 5, 6};
    struct Case {
        const char* name;
        Dense matrix;
        int blocks, stretched, reordered;
    };
    const Case cases[] = {
        {"the entries above each block before its rows", chain, blocks, blocks, 0},
        {"after them", RowsMoved(chain, reversed), blocks, blocks, 0},
        {"before and after them", RowsMoved(chain, halves), blocks, blocks, 0},
        {"a block of four whose rows stand out of their pivots' order",
         ChainOfBlocks(sizes, 97, -1, 3, swapped, false), blocks, blocks - 1, 1},
        {"a block of three", ChainOfBlocks(sizes, 97, -1, 4, swapped, false), blocks, blocks - 1, 1},
        {"out of order, after the entries above it",
         RowsMoved(ChainOfBlocks(sizes, 97, -1, 3, swapped, false), reversed), blocks, blocks - 1, 1},
        {"a block of six", ChainOfBlocks(larger, 97, -1, 1, swapped, false), 4, 3, 1},
        // Pivots in other rows than their columns', which leave L's rows out of order as well: in a
        // block whose rows the factorisation picks among registers, and in a larger one.
        {"its L rows out of order too",
         PivotsMoved(ChainOfBlocks(sizes, 97, -1, -1, kDiagonal, false), 10, {1, 3, 0, 2}), blocks,
         blocks - 1, 1},
        {"in a block of six",
         PivotsMoved(ChainOfBlocks(larger, 97, -1, -1, kDiagonal, false), 5, {2, 5, 0, 4, 1, 3}), 4, 3, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(test.matrix, 101);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(f.analysis->nblocks, test.blocks);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        EXPECT_EQ(StretchedBlocks(*f.analysis, plan.rowStretches), test.stretched);
        EXPECT_EQ(StretchedBlocks(*f.analysis, plan.reorderedStretches), test.reordered);
        ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, test.blocks);
    }
    {
        // The out-of-order block's values all zero after the first state: its first pivot is zero.
        const Block2 zeros = {0.0, 0.0, 0.0, 0.0};
        CompressedMatrix m = TwoStates(ChainOfBlocks(sizes, 97, -1, 3, swapped, false),
                                       ChainOfBlocks(sizes, 97, -1, 3, zeros, false));
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        ASSERT_EQ(StretchedBlocks(*f.analysis, plan.reorderedStretches), 1);
        ExpectTheSameZeroPivot(m, f, plan);
    }
    const auto turned = [&](const Block2& values) { return ChainOfBlocks(sizes, 103, -1, 2, values, false); };
    CompressedMatrix m = TwoStates(turned(kDiagonal), turned({1e-3, 1.0, 1.0, 1e-3}));
    {
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan updated, fresh;
        int staleBlocks = 0;
        ASSERT_NO_FATAL_FAILURE(PlansBeforeAndAfterNewPivots(m, f, updated, fresh, staleBlocks));
        ASSERT_GT(staleBlocks, 0);
        EXPECT_EQ(updated.rowStretches, fresh.rowStretches);
        EXPECT_EQ(updated.reorderedStretches, fresh.reorderedStretches);
        EXPECT_EQ(updated.stretchRows, fresh.stretchRows);
        EXPECT_EQ(StretchedBlocks(*f.analysis, fresh.rowStretches), blocks - staleBlocks);
    }
    ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, blocks, true);
}

// A chain of bodies alike gives full blocks of one size one after another, which the plan's passes
// take as a run: runs broken by a singleton, by a block of another size and by a block whose
// columns differ above it, each run's first block without off-diagonal entries, and a zero pivot
// inside a run, all to the last bit as the factors' own columns give them.
TEST(KluFactors, APlanTakesRunsOfFullBlocksOfOneSizeToTheLastBit) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        int broken;
        int fullBlocks;
    };
    const Case cases[] = {
        {"one run", {4, 4, 4, 4, 4, 4}, -1, 6},
        {"a run whose block's columns differ above it", {4, 4, 4, 4, 4, 4}, 3, 6},
        {"runs broken by a singleton and by other sizes", {3, 3, 1, 3, 3, 3, 2, 2, 5, 5, 1, 7, 7}, -1, 11},
        {"the largest densely factorised size",
         {KluFactors::kMaxFullBlock, KluFactors::kMaxFullBlock, KluFactors::kMaxFullBlock + 1,
          KluFactors::kMaxFullBlock},
         1,
         3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const bool shuffled : {true, false}) {
            SCOPED_TRACE(shuffled);
            CompressedMatrix m =
                Compress(ChainOfBlocks(test.sizes, 59, test.broken, -1, kDiagonal, shuffled), 61);
            Factorised f(m);
            ASSERT_NE(f.ours, nullptr);
            ASSERT_EQ(f.analysis->nblocks, static_cast<int>(test.sizes.size()));
            ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, test.fullBlocks);
        }
    }
    // The third of five blocks alike is all zeros after the first state, its first pivot zero: the
    // blocks of the run before and after it are factorised as without a plan, the off-diagonal
    // part kept whole.
    const std::vector<int> sizes = {3, 3, 3, 3, 3};
    CompressedMatrix m = TwoStates(StackedBlocks(sizes, 67, -1), StackedBlocks(sizes, 67, 2));
    Factorised f(m);
    ASSERT_NE(f.ours, nullptr);
    KluFactors::RefactorPlan plan;
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
    ASSERT_EQ(MarkedBlocks(plan.fullBlocks), 5);
    ExpectTheSameZeroPivot(m, f, plan);
}

namespace {

// The runs of blocks that take one pass of the plan's refactorisation (RefactorPlan::blockPasses,
// full blocks only): how many there are and the longest one's length.
struct PassRuns {
    int count = 0;
    int longest = 0;
};
PassRuns RunsOfPasses(const std::vector<int>& passes) {
    PassRuns runs;
    for (std::size_t b = 0; b < passes.size();) {
        std::size_t end = b + 1;
        while (end < passes.size() && passes[end] == passes[b])
            ++end;
        if (passes[b] >= 0) {
            ++runs.count;
            runs.longest = std::max(runs.longest, static_cast<int>(end - b));
        }
        b = end;
    }
    return runs;
}

// The chain with the blocks `moved` made to take their pivots in the rows `rows` (PivotsMoved).
Dense PivotsMovedIn(Dense d, const std::vector<int>& sizes, const std::vector<int>& moved,
                    const std::vector<int>& rows) {
    const std::vector<int> starts = BlockStarts(sizes);
    for (const int block : moved)
        d = PivotsMoved(d, starts[static_cast<std::size_t>(block)], rows);
    return d;
}

} // namespace

// Blocks alike one after another are refactorised as a run, each block's first row following from
// the one before: a long run, runs broken in the middle by a singleton or by a block of the same
// size whose pivots stand elsewhere, runs of one block, runs of mixed sizes and a run of blocks whose
// pivots all stand out of order give KLU's own factors, growth and solutions to the last bit, and
// each block's growth as without a plan; a value that is not finite in the middle of a run is
// refused with the factors left as they were, and the plan serves the next values.
TEST(KluFactors, APlanRefactorisesRunsOfBlocksAlikeAsKluDoesToTheLastBit) {
    const std::vector<int> twelve(12, 3);
    const std::vector<int> singleton = {3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3};
    const std::vector<int> alternating = {4, 3, 4, 3, 4, 3, 4, 3};
    const std::vector<int> mixed = {
        2, 2, 2, 5, 5, 1, 7, 7, 7, KluFactors::kMaxFullBlock, KluFactors::kMaxFullBlock, 4};
    const std::vector<int> fours(8, 4);
    const std::vector<int> order = {1, 3, 0, 2};
    const auto chain = [](const std::vector<int>& sizes, bool shuffled) {
        return ChainOfBlocks(sizes, 107, -1, -1, kDiagonal, shuffled);
    };
    struct Case {
        const char* name;
        Dense matrix;
        int blocks;
        PassRuns runs; // of the plan's passes, when not shuffled
    };
    const Case cases[] = {
        {"a long run", chain(twelve, false), 12, {1, 12}},
        {"broken by a singleton", chain(singleton, false), 11, {2, 5}},
        {"broken by a block whose pivots stand elsewhere",
         PivotsMovedIn(chain(fours, false), fours, {4}, order),
         8,
         {3, 4}},
        {"runs of one block", chain(alternating, false), 8, {8, 1}},
        {"mixed sizes", chain(mixed, false), 12, {5, 3}},
        {"a run of blocks whose pivots all stand out of order",
         PivotsMovedIn(chain(fours, false), fours, {2, 3, 4, 5}, order),
         8,
         {4, 3}},
        {"shuffled", chain(twelve, true), 12, {0, 0}},
        {"shuffled, of mixed sizes", chain(mixed, true), 12, {0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(test.matrix, 109);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(f.analysis->nblocks, test.blocks);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        if (test.runs.count > 0) {
            const PassRuns runs = RunsOfPasses(plan.blockPasses);
            EXPECT_EQ(runs.count, test.runs.count);
            EXPECT_EQ(runs.longest, test.runs.longest);
        }
        const auto blocks = static_cast<std::size_t>(f.analysis->nblocks);
        const auto n = static_cast<std::size_t>(m.n);
        for (int state = 1; state < 3; ++state) {
            SCOPED_TRACE(state);
            double* values = m.states[state].data();
            // Each block's growth without a plan, then KLU's own factors in their place.
            std::vector<double> theirGrowths(blocks, kNoEntry), ourGrowths(blocks, kNoEntry);
            double plainGrowth = -2.0;
            ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs,
                                           plainGrowth, theirGrowths.data()),
                      KluFactors::Outcome::Factored);
            ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
            ASSERT_EQ(klu_rgrowth(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
            const double theirGrowth = f.common.rgrowth;
            double ourGrowth = -3.0;
            ASSERT_EQ(KluFactors::Refactor(values, *f.analysis, *f.ours, plan, ourGrowth, ourGrowths.data()),
                      KluFactors::Outcome::Factored);
            ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
            EXPECT_TRUE(SameBits(&ourGrowth, &theirGrowth, 1)) << ourGrowth << " vs " << theirGrowth;
            EXPECT_TRUE(SameBits(ourGrowths.data(), theirGrowths.data(), blocks));
            std::vector<double> x(n), y(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = y[i] = 1.0 + 0.5 * static_cast<double>(i % 3);
            ASSERT_EQ(klu_solve(f.analysis, f.theirs, m.n, 1, x.data(), &f.common), 1);
            ASSERT_EQ(klu_solve(f.analysis, f.ours, m.n, 1, y.data(), &f.common), 1);
            EXPECT_TRUE(SameBits(x.data(), y.data(), n));
        }
        // A value of the middle block's column that is not finite: refused, the factors kept.
        for (const double undefined :
             {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
            std::vector<double> values = m.states[1];
            const int column = f.analysis->Q[f.analysis->R[f.analysis->nblocks / 2]];
            values[static_cast<std::size_t>(m.ap[static_cast<std::size_t>(column) + 1] - 1)] = undefined;
            double growth = -1.0;
            EXPECT_EQ(KluFactors::Refactor(values.data(), *f.analysis, *f.ours, plan, growth),
                      KluFactors::Outcome::NonFinite);
            ExpectSameFactors(*f.analysis, *f.theirs, *f.ours, false);
        }
        ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), m.states[1].data(), f.analysis, f.theirs, &f.common),
                  1);
        double growth = -1.0;
        ASSERT_EQ(KluFactors::Refactor(m.states[1].data(), *f.analysis, *f.ours, plan, growth),
                  KluFactors::Outcome::Factored);
        ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
    }
}

// A long chain's off-diagonal part is the factors' own to the last bit: bodies of three coordinates
// and four Euler parameters one after another, and a zero pivot in a block near the end, after
// which the later blocks' part is in place all the same.
TEST(KluFactors, APlanScalesALongChainsOffDiagonalPartToTheLastBit) {
    std::vector<int> sizes;
    for (int body = 0; body < 20; ++body)
        sizes.insert(sizes.end(), {3, 4});
    CompressedMatrix chain = Compress(ChainOfBlocks(sizes, 89, -1, -1, kDiagonal, false), 91);
    ExpectPlanChangesNothing(chain, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()));
    const std::vector<int> alike(40, 3);
    CompressedMatrix m = TwoStates(StackedBlocks(alike, 93, -1), StackedBlocks(alike, 93, 37));
    Factorised f(m);
    ASSERT_NE(f.ours, nullptr);
    ASSERT_EQ(f.analysis->nblocks, 40);
    KluFactors::RefactorPlan plan;
    ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
    ASSERT_GT(f.analysis->nzoff, 0);
    ExpectTheSameZeroPivot(m, f, plan);
}

namespace {

// A chain whose dense blocks' columns reach every row of the `reach` blocks before them (as a joint
// over several segments does), rows and columns shuffled: each block's columns share their rows.
// With firstWithin, each block's first column has entries in the block only (as the row of a body's
// four Euler parameters that keeps their norm), so that only the others share their rows; with
// lastWithin, each block's last column. Block `turned` holds the given values in its first 2 × 2
// entries, as in FullBlocks.
Dense ChainReachingBack(const std::vector<int>& sizes, int reach, bool firstWithin, unsigned seed,
                        int turned = -1, const Block2& values = kDiagonal, bool shuffled = true,
                        bool lastWithin = false) {
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Dense d(n);
    const std::vector<int> starts = BlockStarts(sizes);
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        const int k1 = starts[b];
        const int reached =
            starts[b >= static_cast<std::size_t>(reach) ? b - static_cast<std::size_t>(reach) : 0];
        for (int j = k1; j < starts[b + 1]; ++j) {
            const bool within = (firstWithin && j == k1) || (lastWithin && j == starts[b + 1] - 1);
            for (int i = within ? k1 : reached; i < starts[b + 1]; ++i)
                d(i, j) = (i == j ? 3.0 : 0.0) + value(generator);
        }
        if (static_cast<int>(b) == turned)
            TurnBlock(d, k1, values);
    }
    return shuffled ? Shuffled(d, generator) : d;
}

// The largest of the counts.
int LargestCount(const std::vector<int>& counts) {
    return *std::max_element(counts.begin(), counts.end());
}

} // namespace

// The blocks' columns that share their rows take each row's terms side by side, in straight-line
// code up to sixteen rows and in a loop beyond, and so do a block's columns after its first when
// only those share their rows: chains whose blocks reach up to that many rows and beyond, above
// their blocks and all told, solve both systems, refined or not, to the last bit as without a plan,
// also after new pivots for a block.
TEST(KluFactors, APlanSolvesBlocksThatShareFewOrManyRowsToTheLastBit) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        int reach;
        bool firstWithin;
        int offRows;   // the most off-diagonal rows a block's columns share (after the first with
                       // firstWithin)
        int entryRows; // the most rows a block's columns share all told (likewise)
    };
    const Case cases[] = {
        {"three rows above", {2, 3, 3, 3}, 1, false, 3, 6},
        {"sixteen rows all told", {8, 8, 8}, 1, false, 8, 16},
        {"sixteen rows above", {8, 8, 8, 8}, 2, false, 16, 24},
        {"beyond sixteen rows above", {8, 8, 8, 3}, 3, false, 24, 27},
        {"the columns after the first", {3, 4, 3, 4, 2, 4}, 1, true, 4, 7},
        {"the columns after the first beyond sixteen rows", {8, 8, 8, 4}, 2, true, 16, 24},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // (A block's first column stays first in its pivot order when the rows and columns stand in
        // the order of the blocks, as a chain's bodies have them.)
        CompressedMatrix m = Compress(ChainReachingBack(test.sizes, test.reach, test.firstWithin, 107, -1,
                                                        kDiagonal, !test.firstWithin),
                                      109);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        const int blocks = static_cast<int>(test.sizes.size());
        ASSERT_EQ(f.analysis->nblocks, blocks);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        if (test.firstWithin) {
            // Every block but the first, which reaches no rows above it and whose columns all share
            // their rows.
            EXPECT_EQ(MarkedBlocks(plan.sharedOffRows), 0);
            EXPECT_EQ(MarkedBlocks(plan.sharedEntryRows), 1);
            EXPECT_EQ(MarkedBlocks(plan.sharedOffRowsAfterFirst), blocks - 1);
            EXPECT_EQ(MarkedBlocks(plan.sharedEntryRowsAfterFirst), blocks - 1);
            EXPECT_EQ(LargestCount(plan.sharedOffRowsAfterFirst), test.offRows);
            EXPECT_EQ(LargestCount(plan.sharedEntryRowsAfterFirst), test.entryRows);
        } else {
            EXPECT_EQ(MarkedBlocks(plan.sharedOffRowsAfterFirst), 0);
            EXPECT_EQ(MarkedBlocks(plan.sharedEntryRowsAfterFirst), 0);
            EXPECT_EQ(LargestCount(plan.sharedOffRows), test.offRows);
            EXPECT_EQ(LargestCount(plan.sharedEntryRows), test.entryRows);
        }
        ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, blocks);
    }
    // New pivots for a block renumber the rows that the later blocks reach: a plan brought up to
    // date finds the columns after the first that share their rows as a fresh plan finds them.
    const std::vector<int> sizes = {4, 3, 4, 3, 4};
    const auto turned = [&](const Block2& values) {
        return ChainReachingBack(sizes, 1, true, 113, 2, values, false);
    };
    CompressedMatrix m = TwoStates(turned(kDiagonal), turned({1e-3, 1.0, 1.0, 1e-3}));
    {
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan updated, fresh;
        ASSERT_NO_FATAL_FAILURE(PlansAfterSomeNewPivots(m, f, updated, fresh));
        EXPECT_EQ(updated.sharedOffRowsAfterFirst, fresh.sharedOffRowsAfterFirst);
        EXPECT_EQ(updated.sharedEntryRowsAfterFirst, fresh.sharedEntryRowsAfterFirst);
        EXPECT_EQ(MarkedBlocks(fresh.sharedOffRowsAfterFirst), 4);
    }
    ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()), true);
}

// The solve of the matrix's own system with a plan puts each block's solution in place as the block
// is done and takes shared rows' terms in straight-line code for small blocks (up to sixteen rows)
// and in a loop beyond: chains of blocks of 1 to 11 rows (beyond the densely factorised sizes too),
// reaching back over one to three blocks, with shuffled and kept orders, solve unrefined and with
// one to three refinement steps to the last bit as klu_solve and a residual of its own give it.
TEST(KluFactors, APlanSolvesTheMatrixsOwnSystemOverBlocksOfMixedSizesAsKluToTheLastBit) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        int reach;
        bool firstWithin;
        int offRows; // the most off-diagonal rows a block's columns share (after the first with
                     // firstWithin)
    };
    const Case cases[] = {
        {"singletons between small blocks", {1, 2, 1, 3, 4, 1, 2, 2}, 1, false, 3},
        {"blocks of one to eleven rows", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1, false, 7},
        {"odd and even counts of shared rows", {2, 3, 3, 4, 4, 2, 3}, 1, false, 4},
        {"sixteen shared rows", {4, 4, 8, 8, 3, 4}, 2, false, 16},
        {"beyond sixteen shared rows", {8, 8, 1, 4, 3}, 3, false, 17},
        {"the columns after the first", {3, 4, 3, 4, 2, 4, 10}, 1, true, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const bool shuffled : {true, false}) {
            // (A block's first column stays first in its pivot order when the rows and columns stand
            // in the order of the blocks.)
            if (shuffled && test.firstWithin)
                continue;
            SCOPED_TRACE(shuffled ? "shuffled" : "in order");
            CompressedMatrix m = Compress(
                ChainReachingBack(test.sizes, test.reach, test.firstWithin, 127, -1, kDiagonal, shuffled),
                131);
            Factorised f(m);
            ASSERT_NE(f.ours, nullptr);
            ASSERT_EQ(f.analysis->nblocks, static_cast<int>(test.sizes.size()));
            KluFactors::RefactorPlan plan;
            ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
            EXPECT_EQ(LargestCount(test.firstWithin ? plan.sharedOffRowsAfterFirst : plan.sharedOffRows),
                      test.offRows);
            double* values = m.states[1].data();
            double growth = 0.0;
            ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
            ASSERT_EQ(KluFactors::Refactor(values, *f.analysis, *f.ours, plan, growth),
                      KluFactors::Outcome::Factored);
            const std::vector<double> b = RandomRightHandSide(m.n, 137);
            for (const int steps : {0, 1, 2, 3}) {
                SCOPED_TRACE(steps);
                const std::vector<double> expected = KluRefinedOwnSolve(m, values, f, steps, b);
                std::vector<double> x = b;
                std::vector<double> rhs(b.size(), kNoEntry);
                KluFactors::Solve(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, steps, x.data(),
                                  rhs.data(), &plan);
                EXPECT_TRUE(SameBits(x.data(), expected.data(), x.size()));
            }
        }
    }
}

// A block's columns before its last take their shared rows' terms side by side when its last
// column has entries in the block only (as the row that keeps the norm of a body's Euler parameters
// when the block's order puts it last), in straight-line code and in a loop beyond sixteen rows:
// such chains solve both systems, refined or not, to the last bit as without a plan, also after new
// pivots for a block, whose plan brought up to date finds those columns as a fresh plan does.
TEST(KluFactors, APlanSolvesBlocksWhoseColumnsBeforeTheLastShareTheirRowsToTheLastBit) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        int reach;
        int offRows;   // the most off-diagonal rows a block's columns before its last share
        int entryRows; // the most rows they share all told
    };
    const Case cases[] = {
        {"a body's rows after a joint's", {3, 4, 3, 4, 3, 4}, 1, 4, 7},
        {"beyond sixteen rows", {8, 8, 8, 4}, 2, 16, 24},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m =
            Compress(ChainReachingBack(test.sizes, test.reach, false, 127, -1, kDiagonal, false, true), 131);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        const int blocks = static_cast<int>(test.sizes.size());
        ASSERT_EQ(f.analysis->nblocks, blocks);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        // Every block but the first, which reaches no rows above it and whose columns all share
        // their rows.
        EXPECT_EQ(MarkedBlocks(plan.sharedEntryRows), 1);
        EXPECT_EQ(MarkedBlocks(plan.sharedOffRows), 0);
        EXPECT_EQ(MarkedBlocks(plan.sharedOffRowsAfterFirst), 0);
        EXPECT_EQ(MarkedBlocks(plan.sharedEntryRowsAfterFirst), 0);
        EXPECT_EQ(MarkedBlocks(plan.sharedOffRowsBeforeLast), blocks - 1);
        EXPECT_EQ(MarkedBlocks(plan.sharedEntryRowsBeforeLast), blocks - 1);
        EXPECT_EQ(LargestCount(plan.sharedOffRowsBeforeLast), test.offRows);
        EXPECT_EQ(LargestCount(plan.sharedEntryRowsBeforeLast), test.entryRows);
        ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, blocks);
    }
    const std::vector<int> sizes = {4, 3, 4, 3, 4};
    const auto turned = [&](const Block2& values) {
        return ChainReachingBack(sizes, 1, false, 137, 2, values, false, true);
    };
    CompressedMatrix m = TwoStates(turned(kDiagonal), turned({1e-3, 1.0, 1.0, 1e-3}));
    {
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan updated, fresh;
        ASSERT_NO_FATAL_FAILURE(PlansAfterSomeNewPivots(m, f, updated, fresh));
        EXPECT_EQ(updated.sharedOffRowsBeforeLast, fresh.sharedOffRowsBeforeLast);
        EXPECT_EQ(updated.sharedEntryRowsBeforeLast, fresh.sharedEntryRowsBeforeLast);
        EXPECT_EQ(updated.sharedOffList, fresh.sharedOffList);
        EXPECT_EQ(MarkedBlocks(fresh.sharedOffRowsBeforeLast), 4);
    }
    ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()), true);
}

// A full block whose L columns list their rows in ascending order is factorised and solved with its
// L columns and its part of the solution held in registers, one in another order with each listed
// row's value picked among those registers (up to four rows) or read at the rows its columns list
// (beyond): chains of
// blocks of every full size, one with blocks of both kinds side by side (as a body's three
// coordinates and its four Euler parameters give them), and a run with a repivoted block give the
// factors and both systems' solutions, refined or not, to the last bit as without a plan.
TEST(KluFactors, APlanSolvesFullBlocksWithLInAndOutOfOrderToTheLastBit) {
    std::vector<std::vector<int>> chains = {{3, 4, 3, 4, 3, 4, 3, 4}};
    for (int size = 3; size <= KluFactors::kMaxFullBlock; ++size)
        chains.push_back(std::vector<int>(6, size));
    // Blocks in another order are counted apart up to the size whose rows the solve picks among
    // registers and beyond it, which it reads from memory.
    int inOrder = 0, outOfOrder = 0, smallOutOfOrder = 0;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const std::vector<int>& sizes = chains[c];
        SCOPED_TRACE(c);
        CompressedMatrix m =
            Compress(ChainOfBlocks(sizes, 71 + static_cast<unsigned>(c), -1, -1, kDiagonal), 73);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        ASSERT_EQ(plan.lInOrder.size(), sizes.size());
        // A block is marked exactly when it is full and each of its L columns lists ascending rows.
        int marked = 0;
        for (int block = 0; block < f.analysis->nblocks; ++block) {
            const int k1 = f.analysis->R[block];
            bool ascending = plan.fullBlocks[static_cast<std::size_t>(block)] != 0;
            for (int k = k1; k < f.analysis->R[block + 1]; ++k) {
                const KluFactors::FactorColumn l = plan.lColumns[static_cast<std::size_t>(k)];
                for (int p = 1; p < l.count; ++p)
                    ascending = ascending && l.rows[p - 1] < l.rows[p];
            }
            EXPECT_EQ(plan.lInOrder[static_cast<std::size_t>(block)], ascending ? 1 : 0) << block;
            marked += ascending ? 1 : 0;
            smallOutOfOrder +=
                !ascending && f.analysis->R[block + 1] - k1 <= KluFactors::kMaxPickedBlock ? 1 : 0;
        }
        if (c == 0) {
            // Both kinds in one chain.
            EXPECT_GT(marked, 0);
            EXPECT_LT(marked, f.analysis->nblocks);
        }
        inOrder += marked;
        outOfOrder += f.analysis->nblocks - marked;
        ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()));
    }
    EXPECT_GT(inOrder, 0);
    EXPECT_GT(smallOutOfOrder, 0);
    EXPECT_GT(outOfOrder, smallOutOfOrder);
    // New pivots for a turned block may reorder its L rows: the plan brought up to date marks the
    // blocks as a fresh plan does, and solves as the factors' own columns do.
    const std::vector<int> sizes = {3, 3, 3, 3, 3};
    const auto turned = [&](const Block2& values) { return ChainOfBlocks(sizes, 79, -1, 2, values); };
    CompressedMatrix m = TwoStates(turned(kDiagonal), turned({1e-3, 1.0, 1.0, 1e-3}));
    {
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan updated, fresh;
        int staleBlocks = 0;
        ASSERT_NO_FATAL_FAILURE(PlansBeforeAndAfterNewPivots(m, f, updated, fresh, staleBlocks));
        EXPECT_EQ(updated.lInOrder, fresh.lInOrder);
        EXPECT_EQ(updated.lOrders, fresh.lOrders);
        EXPECT_EQ(updated.refineKinds, fresh.refineKinds);
    }
    ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()), true);
}

// The estimate is klu_rcond's to the last bit: for factors as they come, and with a pivot made
// zero, undefined, infinite, subnormal or so small that the quotient underflows, as the last pivot
// and as the one before it (the pivots are taken two at a time, an odd count's last one alone).
namespace {

// Lists the rows of column k of the factors' L (found through a plan made for them) in the
// index-th of their orders in lexicographic order, each value moving with its row: the same
// factors, listed otherwise.
void ListLRowsInOrder(klu_numeric& factors, const KluFactors::RefactorPlan& plan, int column, int index) {
    const KluFactors::FactorColumn l = plan.lColumns[static_cast<std::size_t>(column)];
    int* rows = const_cast<int*>(l.rows);
    double* values = l.values();
    std::vector<std::pair<int, double>> entries;
    for (int p = 0; p < l.count; ++p)
        entries.emplace_back(rows[p], values[p]);
    std::sort(entries.begin(), entries.end());
    for (int i = 0; i < index; ++i)
        std::next_permutation(entries.begin(), entries.end());
    for (int p = 0; p < l.count; ++p) {
        rows[p] = entries[static_cast<std::size_t>(p)].first;
        values[p] = entries[static_cast<std::size_t>(p)].second;
    }
}

} // namespace

// A small full block's L columns, in whatever order they list their rows, have the number of that
// order among all its size allows, and chains of such blocks in every order give the factors and
// both systems' refined solutions to the last bit as without a plan: each block in an order of its
// own, and blocks two by two in one order (runs of one code, each ended by the next order); larger
// blocks are not numbered. New pivots that reorder a block's rows are numbered as a fresh plan
// numbers them.
TEST(KluFactors, APlanNumbersTheOrderOfASmallBlocksLRowsAndSolvesInItToTheLastBit) {
    // Twelve blocks of four rows take their twelve orders (or six, two blocks each), two of three
    // rows their two (or one).
    const std::vector<int> sizes = {4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 3, 5};
    for (const int repeats : {1, 2}) {
        SCOPED_TRACE(repeats);
        CompressedMatrix m = Compress(ChainOfBlocks(sizes, 131, -1, -1, kDiagonal, false), 137);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        ASSERT_EQ(f.analysis->nblocks, static_cast<int>(sizes.size()));
        std::vector<int> expected(sizes.size(), -1);
        std::set<int> fourRowOrders;
        for (klu_numeric* factors : {f.theirs, f.ours}) {
            KluFactors::RefactorPlan found;
            ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *factors, found));
            int fours = 0, threes = 0;
            for (int block = 0; block < f.analysis->nblocks; ++block) {
                const int k1 = f.analysis->R[block];
                const int nk = f.analysis->R[block + 1] - k1;
                if (nk > KluFactors::kMaxPickedBlock)
                    continue;
                // The order's number: column 0's index the lowest digit, in the base of its orders.
                const int number = (nk == 4 ? fours++ : threes++) / repeats;
                ListLRowsInOrder(*factors, found, k1, nk == 4 ? number % 6 : number);
                if (nk == 4)
                    ListLRowsInOrder(*factors, found, k1 + 1, number / 6);
                expected[static_cast<std::size_t>(block)] = number;
            }
        }
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        EXPECT_EQ(plan.lOrders, expected);
        for (int block = 0; block < f.analysis->nblocks; ++block)
            if (sizes[static_cast<std::size_t>(block)] == 4)
                fourRowOrders.insert(plan.lOrders[static_cast<std::size_t>(block)]);
        EXPECT_EQ(fourRowOrders.size(), static_cast<std::size_t>(12 / repeats));
        for (int state = 1; state < 3; ++state) {
            SCOPED_TRACE(state);
            double* values = m.states[state].data();
            double theirGrowth = -2.0, ourGrowth = -3.0;
            ASSERT_EQ(
                KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, theirGrowth),
                KluFactors::Outcome::Factored);
            ASSERT_EQ(KluFactors::Refactor(values, *f.analysis, *f.ours, plan, ourGrowth),
                      KluFactors::Outcome::Factored);
            ExpectSameFactors(*f.analysis, *f.theirs, *f.ours);
            std::vector<double> x(static_cast<std::size_t>(m.n)), y(x.size()), rhs(2 * x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = y[i] = 1.0 + 0.25 * static_cast<double>(i % 7);
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.theirs, 1, x.data(),
                                        rhs.data());
            KluFactors::SolveTransposed(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, 1, y.data(),
                                        rhs.data(), &plan);
            EXPECT_TRUE(SameBits(x.data(), y.data(), x.size()));
        }
    }
    // New pivots for a turned block reorder its L rows: a plan brought up to date numbers its order
    // and finds its codes (of both solves) as a fresh plan does.
    const std::vector<int> turnedSizes = {3, 4, 3, 4};
    const auto turned = [&](const Block2& values) { return ChainOfBlocks(turnedSizes, 200, -1, 2, values); };
    CompressedMatrix t = TwoStates(turned(kDiagonal), turned({1e-3, 1.0, 1.0, 1e-3}));
    {
        Factorised g(t);
        ASSERT_NE(g.ours, nullptr);
        KluFactors::RefactorPlan before;
        ASSERT_TRUE(KluFactors::MakePlan(t.ap.data(), t.ai.data(), *g.analysis, *g.ours, before));
        KluFactors::RefactorPlan updated, fresh;
        ASSERT_NO_FATAL_FAILURE(PlansAfterSomeNewPivots(t, g, updated, fresh));
        EXPECT_NE(before.refineKinds, fresh.refineKinds);
        EXPECT_NE(before.solveKinds, fresh.solveKinds);
        EXPECT_EQ(updated.lOrders, fresh.lOrders);
        EXPECT_EQ(updated.refineKinds, fresh.refineKinds);
        EXPECT_EQ(updated.solveKinds, fresh.solveKinds);
    }
    ExpectPlanChangesNothing(t, KluFactors::Outcome::Factored, static_cast<int>(turnedSizes.size()), true);
}

TEST(KluFactors, EstimatesTheReciprocalConditionAsKluDoes) {
    for (const SolveCase& test : SolveCases()) {
        SCOPED_TRACE(test.name);
        CompressedMatrix m = Compress(test.pattern, 59);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        auto* udiag = static_cast<double*>(f.ours->Udiag);
        const auto last = static_cast<std::size_t>(m.n - 1);
        struct Pivot {
            const char* name;
            double value;
        };
        for (std::size_t place = last > 0 ? last - 1 : last; place <= last; ++place) {
            SCOPED_TRACE("pivot " + std::to_string(place) + " of " + std::to_string(m.n));
            const double kept = udiag[place];
            for (const Pivot pivot :
                 {Pivot{"as factorised", kept}, Pivot{"zero", 0.0}, Pivot{"minus zero", -0.0},
                  Pivot{"undefined", std::numeric_limits<double>::quiet_NaN()},
                  Pivot{"infinite", -std::numeric_limits<double>::infinity()}, Pivot{"subnormal", 1e-310},
                  Pivot{"underflowing", 5e-324}}) {
                SCOPED_TRACE(pivot.name);
                udiag[place] = pivot.value;
                ASSERT_EQ(klu_rcond(f.analysis, f.ours, &f.common), 1);
                const double expected = f.common.rcond;
                const double estimate = KluFactors::ReciprocalCondition(*f.analysis, *f.ours);
                EXPECT_TRUE(SameBits(&estimate, &expected, 1)) << estimate << " vs " << expected;
            }
            udiag[place] = kept;
        }
        // The factors as they come: the quotient of the extreme pivot magnitudes, below 1.
        double smallest = std::fabs(udiag[0]), largest = smallest;
        for (std::size_t k = 1; k <= last; ++k) {
            smallest = std::min(smallest, std::fabs(udiag[k]));
            largest = std::max(largest, std::fabs(udiag[k]));
        }
        EXPECT_EQ(KluFactors::ReciprocalCondition(*f.analysis, *f.ours), smallest / largest);
        EXPECT_LT(smallest / largest, 1.0);
    }
}

// A plan's scale pass takes the largest magnitude over a run of columns whose entries lie in the
// same rows once a row: chains whose blocks' columns stand side by side (runs of every length from
// two to the largest, with columns that repeat no other's rows between them) give the scale factors
// and factors to the last bit as without a plan, and a value that is not finite within a run is
// refused, whichever column of the run holds it.
TEST(KluFactors, APlanScalesRunsOfColumnsWithTheSameRowsToTheLastBit) {
    std::vector<int> sizes;
    for (int size = 2; size <= KluFactors::kMaxFullBlock; ++size)
        sizes.push_back(size);
    // The last block's last column misses an entry above the block: it repeats no other column's
    // rows, and the block's other columns make a run one shorter than the block.
    sizes.push_back(KluFactors::kMaxFullBlock - 1);
    const int broken = static_cast<int>(sizes.size()) - 1;
    const auto chain = [&] { return Compress(ChainOfBlocks(sizes, 83, broken, -1, kDiagonal, false), 89); };
    {
        CompressedMatrix m = chain();
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        KluFactors::RefactorPlan plan;
        ASSERT_TRUE(KluFactors::MakePlan(m.ap.data(), m.ai.data(), *f.analysis, *f.ours, plan));
        // The runs and stretches cover every entry; runs of every length are there, and stretches.
        std::vector<int> lengths;
        int entries = 0;
        for (std::size_t s = 0; s + 2 < plan.scaleRuns.size(); s += KluFactors::kScaleRun) {
            entries += plan.scaleRuns[s] * std::max(plan.scaleRuns[s + 1], 1);
            lengths.push_back(plan.scaleRuns[s + 1]);
        }
        EXPECT_EQ(entries, m.ap[static_cast<std::size_t>(m.n)]);
        for (int length = 1; length <= KluFactors::kMaxFullBlock; ++length)
            EXPECT_NE(std::find(lengths.begin(), lengths.end(), length), lengths.end()) << length;
    }
    CompressedMatrix m = chain();
    ExpectPlanChangesNothing(m, KluFactors::Outcome::Factored, static_cast<int>(sizes.size()));
    struct Case {
        const char* name;
        double value;
    };
    const Case cases[] = {{"NaN", std::numeric_limits<double>::quiet_NaN()},
                          {"infinite", std::numeric_limits<double>::infinity()},
                          {"infinite below zero", -std::numeric_limits<double>::infinity()}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The first and the last column of the longest run, the block of the largest size.
        const int k1 = std::accumulate(sizes.begin(), sizes.begin() + (KluFactors::kMaxFullBlock - 2), 0);
        for (const int column : {k1, k1 + KluFactors::kMaxFullBlock - 1}) {
            SCOPED_TRACE(column);
            CompressedMatrix bad = chain();
            Factorised f(bad);
            ASSERT_NE(f.ours, nullptr);
            KluFactors::RefactorPlan plan;
            ASSERT_TRUE(KluFactors::MakePlan(bad.ap.data(), bad.ai.data(), *f.analysis, *f.ours, plan));
            const auto column0 = static_cast<std::size_t>(column);
            bad.states[1][static_cast<std::size_t>(bad.ap[column0] + bad.ap[column0 + 1]) / 2] = test.value;
            double growth = -1.0;
            EXPECT_EQ(KluFactors::Refactor(bad.states[1].data(), *f.analysis, *f.ours, plan, growth),
                      KluFactors::Outcome::NonFinite);
            ExpectSameFactors(*f.analysis, *f.theirs, *f.ours, false);
        }
    }
}
