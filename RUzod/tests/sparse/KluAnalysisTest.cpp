// KLU's analysis within a work budget for its search for a zero-free diagonal: the analysis KLU
// gives where the search stays within it, and a reordered analysis mapped back to the pattern as
// given where it does not (a chain's position Jacobian).

#include "RUzod/sparse/KluAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace KluAnalysis = RUzod::KluAnalysis;

namespace {

// A row-compressed pattern with values (columns ascending in each row).
struct Pattern {
    std::size_t n = 0;
    std::vector<int> starts{0};
    std::vector<int> columns;
    std::vector<double> values;

    void AddRow(const std::vector<int>& cols, std::mt19937& generator) {
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (const int c : cols) {
            columns.push_back(c);
            values.push_back(value(generator));
        }
        starts.push_back(static_cast<int>(columns.size()));
    }
    std::size_t Entries() const { return columns.size(); }
};

// The pattern of a chain's constraint Jacobian, as a mechanical study lists it: for each of the
// segments (`width` coordinates each) the rows of its joint to the segment before it (five) and
// of the joint's driver (one), all on the two segments, then, with normalisation, one row per
// segment on its own coordinates. The first joint holds its segment to the ground.
Pattern Chain(int segments, int width, bool normalisation, unsigned seed) {
    std::mt19937 generator(seed);
    Pattern p;
    const auto joint = [&](int s) {
        std::vector<int> cols;
        for (int c = s > 0 ? width * (s - 1) : 0; c < width * (s + 1); ++c)
            cols.push_back(c);
        return cols;
    };
    for (int s = 0; s < segments; ++s)
        for (int r = 0; r < 6; ++r)
            p.AddRow(joint(s), generator);
    if (normalisation)
        for (int s = 0; s < segments; ++s) {
            std::vector<int> own;
            for (int c = width * s; c < width * (s + 1); ++c)
                own.push_back(c);
            p.AddRow(own, generator);
        }
    p.n = p.starts.size() - 1;
    return p;
}

// A seeded pattern with a full diagonal and a few entries off it in every row.
Pattern Scattered(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> column(0, n - 1);
    Pattern p;
    for (int i = 0; i < n; ++i) {
        std::vector<int> cols{i, column(generator), column(generator), column(generator)};
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        p.AddRow(cols, generator);
    }
    p.n = static_cast<std::size_t>(n);
    return p;
}

struct Common {
    klu_common klu{};
    Common() {
        klu_defaults(&klu);
        klu.tol = 0.1;
        klu.scale = 2;
    }
};

// klu_analyze of the pattern as given, without a limit, and its search's work.
klu_symbolic* PlainAnalysis(Pattern& p, klu_common& common, double& work) {
    common.work = 0.0;
    klu_symbolic* symbolic = klu_analyze(static_cast<int>(p.n), p.starts.data(), p.columns.data(), &common);
    work = common.work;
    return symbolic;
}

void ExpectSameAnalysis(const klu_symbolic& ours, const klu_symbolic& theirs) {
    ASSERT_EQ(ours.n, theirs.n);
    ASSERT_EQ(ours.nblocks, theirs.nblocks);
    EXPECT_EQ(ours.nzoff, theirs.nzoff);
    EXPECT_EQ(ours.maxblock, theirs.maxblock);
    EXPECT_EQ(ours.structural_rank, theirs.structural_rank);
    const auto n = static_cast<std::size_t>(ours.n);
    EXPECT_TRUE(std::equal(ours.P, ours.P + n, theirs.P));
    EXPECT_TRUE(std::equal(ours.Q, ours.Q + n, theirs.Q));
    EXPECT_TRUE(std::equal(ours.R, ours.R + ours.nblocks + 1, theirs.R));
    EXPECT_TRUE(std::equal(ours.Lnz, ours.Lnz + ours.nblocks, theirs.Lnz));
}

// Solves A·x = b for the row-compressed A (KLU's transposed system) on the analysis given.
std::vector<double> Solve(Pattern& p, klu_symbolic* analysis, std::vector<double> b, klu_common& common) {
    klu_numeric* factors = klu_factor(p.starts.data(), p.columns.data(), p.values.data(), analysis, &common);
    EXPECT_NE(factors, nullptr);
    if (factors == nullptr)
        return {};
    EXPECT_EQ(klu_tsolve(analysis, factors, static_cast<int>(p.n), 1, b.data(), &common), 1);
    klu_free_numeric(&factors, &common);
    return b;
}

} // namespace

// Patterns whose search stays within the budget get KLU's own analysis, and the same work.
TEST(KluAnalysis, KeepsKlusOwnAnalysisWithinTheBudget) {
    struct Case {
        const char* name;
        Pattern pattern;
    };
    std::vector<Case> cases;
    cases.push_back({"a chain's position Jacobian, 10 segments", Chain(10, 7, true, 3)});
    cases.push_back({"a chain's velocity Jacobian, 300 segments", Chain(300, 6, false, 5)});
    cases.push_back({"scattered entries", Scattered(500, 7)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Common plain;
        Common budgeted;
        double theirWork = 0.0;
        double ourWork = 0.0;
        klu_symbolic* theirs = PlainAnalysis(c.pattern, plain.klu, theirWork);
        klu_symbolic* ours = KluAnalysis::Analyse(c.pattern.n, c.pattern.starts.data(), c.pattern.columns.data(),
                                                  budgeted.klu, ourWork);
        ASSERT_NE(theirs, nullptr);
        ASSERT_NE(ours, nullptr);
        EXPECT_LE(theirWork, KluAnalysis::kTransversalWorkBudget * static_cast<double>(c.pattern.Entries()));
        EXPECT_EQ(ourWork, theirWork);
        ExpectSameAnalysis(*ours, *theirs);
        EXPECT_EQ(budgeted.klu.maxwork, 0.0);
        klu_free_symbolic(&theirs, &plain.klu);
        klu_free_symbolic(&ours, &budgeted.klu);
    }
}

// A 400-segment chain's position Jacobian (joints' rows first, the normalisation rows last)
// costs KLU's search ~0.5·n times its entries; within the budget, its rows are analysed in the
// order of their last column and the analysis mapped back: factorising the pattern as given on
// it gives the solution of the reordered pattern on its own analysis to the last bit.
TEST(KluAnalysis, AnalysesAChainWhoseSearchOutgrowsTheBudgetInItsRowsLastColumnOrder) {
    Pattern chain = Chain(400, 7, true, 11);
    const auto entries = static_cast<double>(chain.Entries());
    Common common;
    double plainWork = 0.0;
    klu_symbolic* plain = PlainAnalysis(chain, common.klu, plainWork);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(plainWork, KluAnalysis::kTransversalWorkBudget * entries);
    klu_free_symbolic(&plain, &common.klu);

    double work = -1.0;
    klu_symbolic* ours =
        KluAnalysis::Analyse(chain.n, chain.starts.data(), chain.columns.data(), common.klu, work);
    ASSERT_NE(ours, nullptr);
    EXPECT_GE(work, 0.0);
    EXPECT_LE(work, entries);
    EXPECT_EQ(ours->structural_rank, static_cast<int>(chain.n));
    EXPECT_EQ(common.klu.maxwork, 0.0);

    // The reordered pattern, the right-hand side reordered with its rows.
    const std::vector<int> order = KluAnalysis::RowsByLastColumn(chain.n, chain.starts.data(), chain.columns.data());
    Pattern reordered;
    reordered.n = chain.n;
    std::vector<double> b(chain.n);
    std::vector<double> reorderedB(chain.n);
    std::mt19937 generator(13);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (double& v : b)
        v = value(generator);
    for (std::size_t k = 0; k < chain.n; ++k) {
        const auto row = static_cast<std::size_t>(order[k]);
        for (int q = chain.starts[row]; q < chain.starts[row + 1]; ++q) {
            reordered.columns.push_back(chain.columns[static_cast<std::size_t>(q)]);
            reordered.values.push_back(chain.values[static_cast<std::size_t>(q)]);
        }
        reordered.starts.push_back(static_cast<int>(reordered.columns.size()));
        reorderedB[k] = b[row];
    }
    double reorderedWork = -1.0;
    klu_symbolic* own = PlainAnalysis(reordered, common.klu, reorderedWork);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(reorderedWork, work);

    const std::vector<double> x = Solve(chain, ours, b, common.klu);
    const std::vector<double> reorderedX = Solve(reordered, own, reorderedB, common.klu);
    ASSERT_EQ(x.size(), chain.n);
    ASSERT_EQ(reorderedX.size(), chain.n);
    for (std::size_t j = 0; j < chain.n; ++j)
        ASSERT_EQ(x[j], reorderedX[j]) << "unknown " << j;

    // And it is the solution: a backward-stable factorisation leaves a residual of a few rounding
    // units of |A|·|x| per row (n·ε bounds the sum of a row of 14 terms with room to spare).
    const double bound = static_cast<double>(chain.n) * std::numeric_limits<double>::epsilon();
    for (std::size_t i = 0; i < chain.n; ++i) {
        double residual = -b[i];
        double scale = std::abs(b[i]);
        for (int q = chain.starts[i]; q < chain.starts[i + 1]; ++q) {
            const double term = chain.values[static_cast<std::size_t>(q)] *
                                x[static_cast<std::size_t>(chain.columns[static_cast<std::size_t>(q)])];
            residual += term;
            scale += std::abs(term);
        }
        ASSERT_LE(std::abs(residual), bound * scale) << "row " << i;
    }
    klu_free_symbolic(&ours, &common.klu);
    klu_free_symbolic(&own, &common.klu);
}

// The last-column order: stable among rows that end in the same column, an empty row first.
TEST(KluAnalysis, ListsRowsByTheirLastColumnKeepingTheOrderOfTies) {
    // Rows: {0,3}, {1}, {}, {2,3}, {0,1}
    const std::vector<int> starts{0, 2, 3, 3, 5, 7};
    const std::vector<int> columns{0, 3, 1, 2, 3, 0, 1};
    EXPECT_EQ(KluAnalysis::RowsByLastColumn(5, starts.data(), columns.data()), (std::vector<int>{2, 1, 4, 0, 3}));
}
