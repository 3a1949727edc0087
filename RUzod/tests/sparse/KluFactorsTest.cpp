#include "RUzod/sparse/KluFactors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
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
struct Matrix {
    int n = 0;
    std::vector<int> ap, ai;
    std::vector<double> states[3];
};

// The entries of `pattern`; the later states multiply each value by a seeded random factor of
// 0.2 to 2 and change its sign now and then, which moves the best pivots away from the first
// state's order.
Matrix Compress(const Dense& pattern, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> factor(0.2, 2.0);
    std::bernoulli_distribution flip(0.2);
    Matrix m;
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
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = analysis.R[block];
        const int k2 = analysis.R[block + 1];
        if (k2 - k1 == 1)
            continue;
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
    }
    EXPECT_GT(compared, n); // the blocks hold more than their diagonals
}

// KLU's analysis and two identical factorisations of a matrix's first state, freed at the end.
struct Factorised {
    klu_common common{};
    klu_symbolic* analysis = nullptr;
    klu_numeric* theirs = nullptr;
    klu_numeric* ours = nullptr;

    explicit Factorised(Matrix& m) {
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
        Matrix m = Compress(test.pattern, 11);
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
    Matrix m = Compress(RotationBlocks(8, 0.6), 1);
    const Matrix zero = Compress(RotationBlocks(8, 0.0), 1);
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
        Matrix m = Compress(ChainBlock(40, 9, false), 13);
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
std::vector<double> KluRefinedSolve(Matrix& m, double* values, Factorised& f, int steps,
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

} // namespace

TEST(KluFactors, SolvesAndRefinesAsKluToTheLastBit) {
    struct Case {
        const char* name;
        Dense pattern;
    };
    const Case cases[] = {
        {"one block", ChainBlock(40, 3, false)},
        {"rows scaled over decades", ChainBlock(50, 5, true)},
        {"blocks, singletons and off-diagonal entries", BlockTriangular({1, 4, 1, 1, 6, 3, 1, 5, 2, 1}, 7)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Matrix m = Compress(test.pattern, 17);
        Factorised f(m);
        ASSERT_NE(f.ours, nullptr);
        // Both factors refactorised with the second values (rounded alike, as tested above).
        double growth = 0.0;
        double* values = m.states[1].data();
        ASSERT_EQ(klu_refactor(m.ap.data(), m.ai.data(), values, f.analysis, f.theirs, &f.common), 1);
        ASSERT_EQ(KluFactors::Refactor(m.ap.data(), m.ai.data(), values, *f.analysis, *f.ours, growth),
                  KluFactors::Outcome::Factored);
        std::mt19937 generator(19);
        std::uniform_real_distribution<double> value(-3.0, 3.0);
        std::vector<double> b(static_cast<std::size_t>(m.n));
        for (double& entry : b)
            entry = value(generator);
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
