/*
 * Checks that error values compare by identity and not by text, that their messages stay fixed,
 * and that passing them around costs no heap allocation. The first and last tests walk the table
 * of all error values, while the others pick single constants. Copies keep the identity of their
 * source, which is what lets a caller compare a returned status with a named constant. The last
 * test also prints which constants belong to source files that do not exist yet.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/tests/AllocationCount.h"
#include "core/tests/CountingOperatorNew.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

// Every allocation of this test program is counted (the header above replaces operator new), so
// that a test can show that raising an error value allocates nothing.
long TestAllocationCount() {
    return CountedHeapAllocations();
}

namespace {

// A routine that fails the way the numerics do: it copies a constant into a status member and
// returns a copy of the member.
struct StatusHolder {
    t_ErrVal status;
    // Makes two copies, one by assignment and one for the return value; the allocation test covers
    // both.
    t_ErrVal Fail(const t_ErrVal& reason) {
        status = reason;
        return status;
    }
};

} // namespace

TEST(ErrorValues, ConstantsAreDistinctErrorsButCopiesShareTheirRecord) {
    // With an empty table the loops below would check nothing and still pass.
    ASSERT_GT(RUzod::errorValueCount, 0u);
    for (std::size_t i = 0; i < RUzod::errorValueCount; ++i) {
        const auto& a = RUzod::errorValueTable[i];
        EXPECT_TRUE(a.value->IsError()) << a.name;
        // Starting at i + 1 visits each unordered pair once and never compares a row with itself.
        for (std::size_t j = i + 1; j < RUzod::errorValueCount; ++j) {
            const auto& b = RUzod::errorValueTable[j];
            // Either row may be the one that names the other as its source, so the link is looked
            // up in both directions.
            const bool copies = std::string(b.copyOf) == a.name || std::string(a.copyOf) == b.name;
            EXPECT_EQ(*a.value == *b.value, copies)
                << a.name << " [" << a.kind << "] vs " << b.name << " [" << b.kind << "]";
        }
    }
}

TEST(ErrorValues, SameTextsAreDifferentErrors) {
    struct Case {
        const t_ErrVal* value;
        const char* text;
    };
    const Case singular[] = {{&RUzod::UMFPACK::ERR_SINGULAR, "singular matrix"},
                             {&RUzod::CHOLMOD::ERR_SINGULAR, "singular matrix"},
                             {&RUzod::Opt::ERR_LDLT_SINGULAR, "singular matrix"},
                             {&RUzod::Opt::ERR_LDLT_DEFICIENT, "singular matrix"}};
    for (const auto& a : singular) {
        EXPECT_STREQ(a.value->what(), a.text);
        // Comparing addresses gives the expected answer: of the 16 ordered pairs only the four
        // that pair a constant with itself may be equal, although the text is the same throughout.
        for (const auto& b : singular)
            EXPECT_EQ(*a.value == *b.value, a.value == b.value);
    }
    EXPECT_STREQ(RUzod::Opt::ERR_NOT_RUN.what(), "solver has not been run");
    EXPECT_STREQ(DArid::CIterativeMinMaxErrorValues::ERR_NOT_RUN.what(), "solver has not been run");
    EXPECT_FALSE(RUzod::Opt::ERR_NOT_RUN == DArid::CIterativeMinMaxErrorValues::ERR_NOT_RUN);

    // One constant per matrix kind: the kinds do not match each other.
    using Kinds = RUzod::Opt::CNonlinearSolverErrorKinds;
    // Each template argument has its own static constants, so the same member name stands for
    // different errors.
    EXPECT_FALSE(RUzod::Opt::CNonlinearSolverErrorValues<Kinds::CCS>::ERR_BACKTRACK ==
                 RUzod::Opt::CNonlinearSolverErrorValues<Kinds::Full>::ERR_BACKTRACK);
    EXPECT_FALSE(AMech::CSparseTensorErrorValues<1>::ERR_ZERO_ENTRY ==
                 AMech::CSparseTensorErrorValues<4>::ERR_ZERO_ENTRY);
}

TEST(ErrorValues, ConicNearlyOptimalIsTheGeneralConstant) {
    // Callers can therefore test a conic solver's result against either name.
    EXPECT_TRUE(RUzod::Opt::CConicSolverErrorValues::ERR_NEARLY_OPTIMAL == RUzod::Opt::ERR_NEARLY_OPTIMAL);
    EXPECT_STREQ(RUzod::Opt::CConicSolverErrorValues::ERR_NEARLY_OPTIMAL.what(),
                 "nearly optimal solution found");
}

TEST(ErrorValues, MessagesKeepTheirExactText) {
    struct Case {
        const t_ErrVal* value;
        const char* text;
    };
    // The comparison covers each character, trailing spaces and spelling included, so a changed
    // message needs the same change here.
    const Case cases[] = {
        {&ERR_SP_SINGULAR_KKT, "Solver stopped due to singular KKT matrix. "},
        {&ERR_SP_VELOCITY_STIFFNESS, "Factorization of stiffness matrix for velocity analysis failed. "},
        {&ERR_SP_POSITION_STIFFNESS, "Wrapping problem has singular stiffness matrix for position analysis."},
        {&RUzod::Opt::ERR_NLEQ_TOLERANCE_INVALID,
         "Defition of error tolerance is invalid. Value has to be positive."},
        {&RUzod::Opt::ERR_NLEQ_DECOMPOSITION, "Decomposition of Jacobian matrix failed."},
        {&RUzod::DataIO::ERR_FILTER_A0_ZERO, "filter coefficient A[0] is zero"},
        {&AMech::ERR_POSITION_CONSTRAINTS, "Failed to solve position constriants"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.value->what(), c.text);
}

TEST(ErrorValues, RaisingCopiesWithoutAllocatingAndKeepsIdentity) {
    // Constructed before the first count, so that only copying, assigning and moving are measured.
    StatusHolder solver;
    const long before = TestAllocationCount();
    t_ErrVal result = solver.Fail(RUzod::UMFPACK::ERR_SINGULAR);
    t_ErrVal passedOn;
    passedOn = result;
    t_ErrVal moved(std::move(result));
    // Read before the assertions, so that nothing they allocate can enter the difference.
    const long after = TestAllocationCount();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(passedOn == RUzod::UMFPACK::ERR_SINGULAR);
    EXPECT_TRUE(moved == RUzod::UMFPACK::ERR_SINGULAR);
    EXPECT_FALSE(moved == RUzod::CHOLMOD::ERR_SINGULAR);

    try {
        // The identity must also survive a throw. This lies outside the counted stretch, since the
        // exception object needs storage of its own.
        throw t_ErrVal(RUzod::CHOLMOD::ERR_SINGULAR);
    } catch (const t_ErrVal& e) {
        EXPECT_TRUE(e == RUzod::CHOLMOD::ERR_SINGULAR);
        EXPECT_FALSE(e == RUzod::UMFPACK::ERR_SINGULAR);
    }
}

TEST(ErrorValues, ReportsConstantsWhoseRaisingCodeIsNotBuiltYet) {
    // Three steps up from the data directory: root/RUzod/tests/data leads to root. The assertion
    // below catches a directory at another depth, which would otherwise make the raisers look
    // absent.
    const std::filesystem::path root =
        std::filesystem::path(KIVANO_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::exists(root / "RUzod" / "data" / "error_values.csv"));
    std::size_t pending = 0;
    for (std::size_t i = 0; i < RUzod::errorValueCount; ++i) {
        const auto& row = RUzod::errorValueTable[i];
        // An absent source file is only counted and printed; it does not fail the test.
        if (!std::filesystem::exists(root / row.raiser)) {
            ++pending;
            // The brackets are printed only for a row whose kind text is not empty.
            std::cout << "[ report ] not raised yet: " << row.name << (*row.kind ? " [" : "") << row.kind
                      << (*row.kind ? "]" : "") << " (" << row.raiser << ")\n";
        }
    }
    std::cout << "[ report ] " << pending << " of " << RUzod::errorValueCount
              << " error values wait for their code\n";
}
