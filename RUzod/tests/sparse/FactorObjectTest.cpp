/*
 * Runs the sparse direct solvers (UMFPACK, PARDISO, DSS and CHOLMOD) against the same systems and
 * judges them by the residual of A X = B. The solvers differ in calling style, so small lambdas
 * bring them to one signature, and shared tests loop over the resulting lists. Further tests use
 * the factor objects directly, where order matters: construction, then factorisation, then
 * solving, with a failure in one phase carried into the next. The remaining tests cover PARDISO's
 * counters and log records and the CHOLMOD common that objects of one thread share.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/ADSSFactorObject.h"
#include "RUzod/sparse/APARDISOFactorObject.h"
#include "RUzod/sparse/CHOLMODFactorObject.h"
#include "RUzod/sparse/UMFPACKFactorObject.h"
#include "RUzod/tests/SparseTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <cholmod.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace kiv_test;

namespace {

// Largest |A X - B| over all columns.
double Residual(const MatrixCCS<double>& a, const MatrixFC<double>& x, const MatrixFC<double>& b) {
    // The product is accumulated into a copy of B with factors 1 and -1, so r ends up as A X - B
    // and the caller's B stays unchanged.
    MatrixFC<double> r(b);
    RUzod::LinAlg::MultiplySparseDense(a, x, r, 'N', 'N', 1.0, -1.0);
    double m = 0.0;
    for (int k = 0; k < r.n; ++k)
        m = std::max(m, std::fabs(r.data[k]));
    return std::isnan(m) ? INFINITY : m;
}

// A diagonally dominant unsymmetric matrix with unsorted columns.
MatrixCCS<double> Unsymmetric(int n, std::mt19937& rng) {
    // The density 4 / n gives about four random entries per column whatever n is. The diagonal
    // matrix then adds 6, 7 or 8 in turn, which outweighs the random part and keeps the system
    // well conditioned.
    MatrixCCS<double> a = RandomSparse(n, n, 4.0 / n, rng);
    MatrixCCS<double> diagonal(n, n, n);
    for (int j = 0; j < n; ++j) {
        diagonal.colPtr[j + 1] = j + 1;
        diagonal.rowIdx[j] = j;
        diagonal.values[j] = 6.0 + (j % 3);
    }
    diagonal.AddScaledTo(a, 1.0);
    return a;
}

// Lower triangle of a symmetric matrix, plus deliberate garbage above the diagonal.
MatrixCCS<double> WithGarbageAbove(const MatrixCCS<double>& lower) {
    // One entry of 1000 goes into row 0 of each column but the first, where row 0 is the diagonal.
    // With four columns the pointers become 0, 0, 1, 2, 3: column 0 is empty and column j owns
    // entry j - 1.
    MatrixCCS<double> garbage(lower.nRow, lower.nCol, lower.nCol - 1);
    for (int j = 0; j < lower.nCol; ++j)
        garbage.colPtr[j + 1] = j;
    for (int j = 1; j < lower.nCol; ++j) {
        garbage.rowIdx[j - 1] = 0;
        garbage.values[j - 1] = 1e3;
    }
    MatrixCCS<double> sum(lower);
    garbage.AddScaledTo(sum, 1.0);
    return sum;
}

// One solver choice: factorises A and solves A X = B, returning the outcome.
using Choice = std::function<t_ErrVal(const MatrixCCS<double>&, MatrixFC<double>&, const MatrixFC<double>&)>;

// The name is more than a label: tests pick solvers by comparing it, so a renamed choice must be
// renamed there too.
struct NamedChoice {
    const char* name;
    Choice solve;
};

// Each lambda builds its own factor object, so nothing carries over between calls. UMFPACK and DSS
// take the matrix again in Factorize, while the PARDISO object works on the copy it made in its
// constructor. A failed factorisation is returned at once and the solve is skipped.
std::vector<NamedChoice> UnsymmetricChoices() {
    return {
        {"UMFPACK object",
         [](const MatrixCCS<double>& a, MatrixFC<double>& x, const MatrixFC<double>& b) {
             RUzod::UMFPACK::FactorObject f(a);
             t_ErrVal e = f.Factorize(a);
             return e.IsError() ? e : f.Solve(a, x, b);
         }},
        {"UMFPACK once", [](const MatrixCCS<double>& a, MatrixFC<double>& x,
                            const MatrixFC<double>& b) { return RUzod::UMFPACK::SolveOnce(a, x, b); }},
        {"PARDISO unsymmetric",
         [](const MatrixCCS<double>& a, MatrixFC<double>& x, const MatrixFC<double>& b) {
             RUzod::APARDISO::FactorObject f(a, false, 1e-12, false, 10);
             t_ErrVal e = f.Factorize();
             return e.IsError() ? e : f.Solve(a, x, b);
         }},
        {"PARDISO once",
         [](const MatrixCCS<double>& a, MatrixFC<double>& x, const MatrixFC<double>& b) {
             return RUzod::APARDISO::SolveOnce(a, x, b, false, 1e-12, true, 10);
         }},
        {"DSS",
         [](const MatrixCCS<double>& a, MatrixFC<double>& x, const MatrixFC<double>& b) {
             RUzod::ADSS::FactorObject f(a);
             t_ErrVal e = f.Factorize(a);
             return e.IsError() ? e : f.Solve(a, x, b);
         }},
    };
}

std::vector<NamedChoice> SymmetricChoices() {
    // A symmetric matrix stored in full suits the general solvers too, so this list extends the
    // unsymmetric one. The two choices added here read one triangle, so tests that pass only a
    // lower triangle must leave the others out.
    std::vector<NamedChoice> choices = UnsymmetricChoices();
    choices.push_back(
        {"PARDISO symmetric", [](const MatrixCCS<double>& a, MatrixFC<double>& x, const MatrixFC<double>& b) {
             RUzod::APARDISO::FactorObject f(a, true, 1e-12, true, 10);
             t_ErrVal e = f.Factorize();
             return e.IsError() ? e : f.Solve(a, x, b);
         }});
    choices.push_back(
        {"CHOLMOD", [](const MatrixCCS<double>& a, MatrixFC<double>& x, const MatrixFC<double>& b) {
             RUzod::CHOLMOD::FactorObject f(a);
             // CHOLMOD solves in place, so x must hold the right-hand side before the call.
             x.CopyValues(b);
             // This object reports failure by throwing a t_ErrVal where the others return one;
             // catching it here lets the shared tests treat them alike.
             try {
                 f.Factorize(a);
                 f.Solve(x, 0);
             } catch (const t_ErrVal& e) {
                 return e;
             }
             return t_ErrVal();
         }});
    return choices;
}

} // namespace

TEST(FactorObjects, EveryChoiceSolvesALaplacianForSeveralRightHandSides) {
    std::mt19937 rng(21);
    // The flag false stores both triangles, which the general solvers need. A grid of side 20
    // gives 400 unknowns.
    const MatrixCCS<double> a = Laplacian2D(20, false);
    const MatrixFC<double> b = RandomDense(a.nRow, 3, rng);
    for (const NamedChoice& choice : SymmetricChoices()) {
        MatrixFC<double> x(a.nRow, 3, 0.0);
        const t_ErrVal outcome = choice.solve(a, x, b);
        EXPECT_TRUE(outcome.IsEmpty()) << choice.name << ": " << outcome.what();
        EXPECT_LT(Residual(a, x, b), 1e-10) << choice.name;
    }
}

TEST(FactorObjects, UnsymmetricChoicesSolveAnUnsymmetricSystem) {
    std::mt19937 rng(22);
    const MatrixCCS<double> a = Unsymmetric(300, rng);
    // Guards the premise of the test: with sorted columns it would no longer show that the solvers
    // accept unsorted input.
    ASSERT_FALSE(ColumnsSorted(a));
    const MatrixFC<double> b = RandomDense(a.nRow, 4, rng);
    for (const NamedChoice& choice : UnsymmetricChoices()) {
        MatrixFC<double> x(a.nRow, 4, 0.0);
        const t_ErrVal outcome = choice.solve(a, x, b);
        EXPECT_TRUE(outcome.IsEmpty()) << choice.name << ": " << outcome.what();
        EXPECT_LT(Residual(a, x, b), 1e-10) << choice.name << " solves A X = B, not its transpose";
    }
}

TEST(FactorObjects, SymmetricChoicesReadOnlyTheLowerTriangle) {
    std::mt19937 rng(23);
    const MatrixCCS<double> full = Laplacian2D(8, false);
    // The solvers get the polluted lower triangle, but the residual is taken against the clean
    // full matrix. Reading even one of the entries of 1000 would give the solution of another
    // system and fail the bound.
    const MatrixCCS<double> input = WithGarbageAbove(Laplacian2D(8, true));
    const MatrixFC<double> b = RandomDense(full.nRow, 2, rng);
    for (const NamedChoice& choice : SymmetricChoices()) {
        const std::string name = choice.name;
        if (name != "PARDISO symmetric" && name != "CHOLMOD")
            continue;
        MatrixFC<double> x(full.nRow, 2, 0.0);
        EXPECT_TRUE(choice.solve(input, x, b).IsEmpty()) << name;
        EXPECT_LT(Residual(full, x, b), 1e-10) << name;
    }
}

TEST(FactorObjects, SingularMatricesReturnTheirSolversErrorValue) {
    // [1 1; 1 1] with the inconsistent right-hand side (1, 0).
    const int colPtr[] = {0, 2, 4};
    const int rows[] = {0, 1, 0, 1};
    const double ones[] = {1.0, 1.0, 1.0, 1.0};
    // Both triangles are stored because the general solvers run on it as well. The right-hand side
    // asks for x0 + x1 = 1 and x0 + x1 = 0 at once, so no solution exists. Symmetric PARDISO is
    // therefore expected to get through the factorisation and fail only in the solve, unlike the
    // other choices.
    const MatrixCCS<double> a(2, 2, 4, colPtr, rows, ones);
    MatrixFC<double> b(2, 1, 0.0);
    b.data[0] = 1.0;

    struct Case {
        const char* name;
        const t_ErrVal* expected;
        const char* text;
    };
    // UMFPACK and CHOLMOD use the same text for different error objects, so each row checks the
    // object and the text separately.
    const Case cases[] = {
        {"UMFPACK object", &RUzod::UMFPACK::ERR_SINGULAR, "singular matrix"},
        {"UMFPACK once", &RUzod::UMFPACK::ERR_SINGULAR, "singular matrix"},
        {"PARDISO unsymmetric", &RUzod::APARDISO::ERR_NUMERIC, "error in numerical factorization"},
        {"PARDISO once", &RUzod::APARDISO::ERR_NUMERIC, "error in numerical factorization"},
        {"DSS", &RUzod::ADSS::ERR_NUMERIC, "error in numerical factorization"},
        {"PARDISO symmetric", &RUzod::APARDISO::ERR_SOLVE, "error in solution"},
        {"CHOLMOD", &RUzod::CHOLMOD::ERR_SINGULAR, "singular matrix"},
    };
    const std::vector<NamedChoice> choices = SymmetricChoices();
    for (const Case& c : cases) {
        const auto choice = std::find_if(choices.begin(), choices.end(), [&c](const NamedChoice& n) {
            return std::string(n.name) == c.name;
        });
        // Stops before the iterator is dereferenced if a name in the table matches no choice.
        ASSERT_NE(choice, choices.end()) << c.name;
        MatrixFC<double> x(2, 1, 0.0);
        const t_ErrVal outcome = choice->solve(a, x, b);
        EXPECT_TRUE(outcome == *c.expected) << c.name << ": " << outcome.what();
        EXPECT_STREQ(outcome.what(), c.text) << c.name;
    }
}

TEST(FactorObjects, ParadisoSymmetricSolvesAConsistentSingularSystem) {
    // [1 1; 1 1] x = (2, 2): the perturbed pivot is refined away.
    const int colPtr[] = {0, 2, 3};
    const int rows[] = {0, 1, 1};
    const double values[] = {1.0, 1.0, 1.0};
    const MatrixCCS<double> lower(2, 2, 3, colPtr, rows, values);
    MatrixFC<double> b(2, 1, 2.0), x(2, 1, 0.0);
    RUzod::APARDISO::FactorObject f(lower, true, 1e-12, true, 10);
    ASSERT_TRUE(f.Factorize().IsEmpty());
    // Eliminating the first unknown leaves 1 - 1 * 1 = 0 as the second pivot, which PARDISO
    // replaces by a small number and counts here (the array is indexed from zero).
    EXPECT_EQ(f.iparm[13], 1) << "one perturbed pivot";
    ASSERT_TRUE(f.Solve(lower, x, b).IsEmpty());
    // Only the sum is determined by a singular system of this kind, so the separate components are
    // not checked.
    EXPECT_NEAR(x.data[0] + x.data[1], 2.0, 1e-12);
}

TEST(FactorObjects, UmfpackKeepsItsAnalysisAcrossFactorisations) {
    std::mt19937 rng(24);
    MatrixCCS<double> a = Unsymmetric(50, rng);
    RUzod::UMFPACK::FactorObject f(a);
    const MatrixFC<double> b = RandomDense(50, 2, rng);
    // The scaling is cumulative: the first pass keeps the values and the second multiplies them by
    // -3. The pattern stays the same, so the analysis made in the constructor must serve both
    // factorisations.
    for (double scale : {1.0, -3.0}) {
        for (int k = 0; k < a.Size(); ++k)
            a.values[k] *= scale;
        ASSERT_TRUE(f.Factorize(a).IsEmpty());
        MatrixFC<double> x(50, 2, 0.0);
        ASSERT_TRUE(f.Solve(a, x, b).IsEmpty());
        EXPECT_LT(Residual(a, x, b), 1e-10);
    }

    // A failed factorisation leaves no factors: the next solve reports the unspecified error.
    MatrixCCS<double> zero(a);
    // Only the values are cleared. The pattern still fits the stored analysis, so the failure
    // comes from the numbers and not from a mismatch in structure.
    std::fill(zero.values, zero.values + zero.Size(), 0.0);
    EXPECT_TRUE(f.Factorize(zero) == RUzod::UMFPACK::ERR_SINGULAR);
    MatrixFC<double> x(50, 2, 0.0);
    EXPECT_TRUE(f.Solve(a, x, b) == RUzod::UMFPACK::ERR_UNSPECIFIED);
}

TEST(FactorObjects, ParadisoSymmetricCopyCompletesTheDiagonal) {
    // A 4 x 4 matrix: column 1 holds only an entry above the diagonal, column 2 stores its
    // diagonal after an entry below it, column 3 is empty.
    const int colPtr[] = {0, 2, 3, 5, 5};
    const int rows[] = {0, 2, 0, 3, 2};
    const double values[] = {4.0, 1.0, 9.0, 2.0, 5.0};
    const MatrixCCS<double> a(4, 4, 5, colPtr, rows, values);
    // The constructor drops the 9.0 above the diagonal and inserts 1e-3, its third argument,
    // wherever a diagonal entry is missing. Column 0 keeps rows 0 and 2, column 1 becomes the lone
    // diagonal 1e-3, column 2 keeps its order 3, 2, and column 3 gains 1e-3. The counts 2, 1, 2, 1
    // give the pointers 0, 2, 3, 5, 6. Lower columns of a symmetric matrix serve as the upper rows
    // PARDISO expects.
    RUzod::APARDISO::FactorObject f(a, true, 1e-3, false, 2);
    EXPECT_EQ(f.nEpsAdded, 2) << "rows 1 and 3 had no diagonal";
    EXPECT_EQ(std::vector<int>(f.ia, f.ia + 5), (std::vector<int>{0, 2, 3, 5, 6}));
    EXPECT_EQ(std::vector<int>(f.ja, f.ja + 6), (std::vector<int>{0, 2, 1, 3, 2, 3}));
    EXPECT_EQ(std::vector<double>(f.a, f.a + 6), (std::vector<double>{4.0, 1.0, 1e-3, 2.0, 5.0, 1e-3}));

    const MatrixCCS<double> complete = Laplacian2D(3, true);
    RUzod::APARDISO::FactorObject g(complete, true, 1e-3, false, 2);
    EXPECT_EQ(g.nEpsAdded, 0);
    // The last pointer, ia[9] for nine rows, is the entry count. A triangle with a complete
    // diagonal must be copied value for value in the same order.
    EXPECT_EQ(std::vector<double>(g.a, g.a + g.ia[9]),
              std::vector<double>(complete.values, complete.values + complete.Size()));
    EXPECT_TRUE(g.Factorize().IsEmpty());
    EXPECT_EQ(g.iparm[21], 9) << "all pivots of a positive definite matrix are positive";
    EXPECT_EQ(g.iparm[22], 0);
}

TEST(FactorObjects, ParadisoIndefiniteSymmetricSystemAndItsInertia) {
    // [2 1 0; 1 -3 1; 0 1 1]: two positive and one negative eigenvalue.
    const int colPtr[] = {0, 2, 4, 5};
    const int rows[] = {0, 1, 1, 2, 2};
    const double values[] = {2.0, 1.0, -3.0, 1.0, 1.0};
    const MatrixCCS<double> lower(3, 3, 5, colPtr, rows, values);
    MatrixFC<double> b(3, 1, 1.0);
    RUzod::APARDISO::FactorObject f(lower, true, 1e-12, true, 10);
    ASSERT_TRUE(f.Factorize().IsEmpty());
    // Elimination gives the pivots 2, -3 - 1/2 = -3.5 and 1 + 1/3.5, about 1.29. Their signs match
    // those of the eigenvalues, so entries 21 and 22 count two positive and one negative.
    EXPECT_EQ(f.iparm[21], 2);
    EXPECT_EQ(f.iparm[22], 1);
    MatrixFC<double> x(3, 1, 0.0);
    ASSERT_TRUE(f.Solve(lower, x, b).IsEmpty());
    // The full matrix times x.
    EXPECT_NEAR(2 * x.data[0] + x.data[1], 1.0, 1e-12);
    EXPECT_NEAR(x.data[0] - 3 * x.data[1] + x.data[2], 1.0, 1e-12);
    EXPECT_NEAR(x.data[1] + x.data[2], 1.0, 1e-12);

    const std::string report = f.PhaseReport(22);
    EXPECT_NE(report.find("PARDISO: Solver phase: 22\n"), std::string::npos);
    EXPECT_NE(report.find("PARDISO: Matrix type: -2, Symmetric\n"), std::string::npos);
    EXPECT_NE(report.find("PARDISO OUTPUT: Number of negative eigenvalues: 1\n"), std::string::npos);
}

TEST(FactorObjects, ParadisoFailedAnalysisBlocksLaterPhases) {
    const MatrixCCS<double> rectangular(3, 2, 0);
    MatrixFC<double> b(2, 1, 1.0), x(2, 1, 0.0);
    for (const bool symmetric : {true, false}) {
        // The constructor already runs the analysis, and a matrix that is not square fails there.
        // It does not throw but keeps the error in status, and both later phases must return that
        // same error instead of one of their own.
        RUzod::APARDISO::FactorObject f(rectangular, symmetric, 1e-12, true, 10);
        EXPECT_TRUE(f.status == RUzod::APARDISO::ERR_SYMBOLIC);
        EXPECT_TRUE(f.Factorize() == RUzod::APARDISO::ERR_SYMBOLIC);
        EXPECT_TRUE(f.Solve(rectangular, x, b) == RUzod::APARDISO::ERR_SYMBOLIC);
    }
}

TEST(FactorObjects, CholmodFailureLeavesTheRightHandSideAlone) {
    // Not positive definite: [1 2; 2 1].
    const int colPtr[] = {0, 2, 3};
    const int rows[] = {0, 1, 1};
    const double values[] = {1.0, 2.0, 1.0};
    const MatrixCCS<double> a(2, 2, 3, colPtr, rows, values);
    RUzod::CHOLMOD::FactorObject f(a);
    // The second pivot is 1 - 2 * 2 = -3, so no Cholesky factor exists. The object must remember
    // this, because the solve below has to throw as well, and before it writes to its in-place
    // argument.
    EXPECT_THROW(f.Factorize(a), t_ErrVal);
    MatrixFC<double> b(2, 1, 7.0);
    try {
        f.Solve(b, 0);
        // Reached only if the solve returns normally; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "the solve must throw";
    } catch (const t_ErrVal& e) {
        EXPECT_TRUE(e == RUzod::CHOLMOD::ERR_SINGULAR);
    }
    EXPECT_EQ(b.data[0], 7.0);
    EXPECT_EQ(b.data[1], 7.0);
}

TEST(FactorObjects, CholmodForwardHalfGivesTheEnergyNorm) {
    // With A = P^T L L^T P, the systems 7 (P) and then 4 (L^-1) give R with R^T R = B^T A^-1 B.
    std::mt19937 rng(25);
    const MatrixCCS<double> lower = Laplacian2D(6, true);
    const MatrixCCS<double> full = Laplacian2D(6, false);
    const MatrixFC<double> b = RandomDense(36, 1, rng);
    RUzod::CHOLMOD::FactorObject f(lower);
    f.Factorize(lower);
    MatrixFC<double> r(b);
    // Each call overwrites r, so the second works on the result of the first. The permutation must
    // come first: r = L^-1 P b gives r^T r = b^T A^-1 b, which equals b^T x from the complete
    // solve.
    f.Solve(r, 7);
    f.Solve(r, 4);
    MatrixFC<double> x(b);
    f.Solve(x, 0);
    EXPECT_LT(Residual(full, x, b), 1e-10);
    double rr = 0.0, bx = 0.0;
    for (int i = 0; i < 36; ++i) {
        rr += r.data[i] * r.data[i];
        bx += b.data[i] * x.data[i];
    }
    // The tolerance scales with bx, which is positive because the matrix is positive definite.
    EXPECT_NEAR(rr, bx, 1e-12 * bx);
}

TEST(FactorObjects, DssRefactorisesANewStructure) {
    std::mt19937 rng(26);
    const MatrixCCS<double> first = Unsymmetric(40, rng);
    // Drawn from the same running generator, so its pattern differs from the first. The object is
    // constructed from the first matrix, and Factorize must take over the new structure instead of
    // reusing the old one.
    const MatrixCCS<double> second = Unsymmetric(40, rng);
    RUzod::ADSS::FactorObject f(first);
    const MatrixFC<double> b = RandomDense(40, 2, rng);
    for (const MatrixCCS<double>* a : {&first, &second}) {
        ASSERT_TRUE(f.Factorize(*a).IsEmpty());
        MatrixFC<double> x(40, 2, 0.0);
        ASSERT_TRUE(f.Solve(*a, x, b).IsEmpty());
        EXPECT_LT(Residual(*a, x, b), 1e-10);
    }
    // A 40 x 39 matrix is refused when the structure is set up. The earlier factors are gone by
    // then, so even a solve with a matrix that worked before must fail.
    EXPECT_TRUE(f.Factorize(MatrixCCS<double>(40, 39, 0)) == RUzod::ADSS::ERR_CREATE);
    MatrixFC<double> x(40, 2, 0.0);
    EXPECT_TRUE(f.Solve(first, x, b) == RUzod::ADSS::ERR_SOLVE) << "no factorisation after the failure";
}

// Supplies the log folder and the global logger that the test reads back.
class ParadisoPhaseRecords : public logtest::GlobalLoggerTest {};

TEST_F(ParadisoPhaseRecords, SuccessAtTraceFailureAtDebug) {
    const MatrixCCS<double> lower = Laplacian2D(3, true);
    const MatrixCCS<double> rectangular(3, 2, 0);

    // TRACE enabled: the three phases of a successful solve are recorded.
    LogSystem::Instance().Configure("MATH=T");
    {
        MatrixFC<double> b(9, 1, 1.0), x(9, 1, 0.0);
        RUzod::APARDISO::FactorObject f(lower, true, 1e-12, true, 10);
        ASSERT_TRUE(f.Factorize().IsEmpty());
        ASSERT_TRUE(f.Solve(lower, x, b).IsEmpty());
    }
    std::string all;
    for (const std::string& line : logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=TRACE")))
        all += line + "\n";
    for (const char* phase : {"Solver phase: 11", "Solver phase: 22", "Solver phase: 33"})
        EXPECT_NE(all.find(phase), std::string::npos) << phase;
    EXPECT_NE(all.find("PARDISO: Matrix type: -2, Symmetric"), std::string::npos);
    EXPECT_EQ(all.find("PARDISO ERROR"), std::string::npos);

    // DEBUG only: a successful phase writes nothing, a failed one its record and the error line.
    LogSystem::ResetInstanceForTests(logFolder / "debug");
    LogSystem::Instance().Configure("MATH=D");
    {
        // Construction alone runs the analysis phase, so no further calls are needed. The matrix
        // type tells the two apart in the log: -2 belongs to the object that succeeds and 11 to
        // the one that fails.
        RUzod::APARDISO::FactorObject ok(lower, true, 1e-12, true, 10);
        RUzod::APARDISO::FactorObject failed(rectangular, false, 1e-12, true, 10);
    }
    all.clear();
    for (const std::string& line : logtest::SinkLines(logtest::SinkFile(logFolder / "debug", "MATH=DEBUG")))
        all += line + "\n";
    EXPECT_EQ(all.find("Matrix type: -2"), std::string::npos) << all;
    EXPECT_NE(all.find("PARDISO: Matrix type: 11, Non-symmetric"), std::string::npos) << all;
    EXPECT_NE(all.find("PARDISO ERROR: 1"), std::string::npos) << all;
}

namespace {

// The lower triangle of the 7-point Laplacian of a g x g x g grid minus shift times the identity.
MatrixCCS<double> ShiftedLaplacian3D(int g, double shift) {
    const int n = g * g * g;
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        rowIdx.push_back(j);
        values.push_back(6.0 - shift);
        // The steps 1, g and g * g lead to the next grid point along each axis, and (j / step) % g
        // is the coordinate on that axis, so the last point gets no neighbour. For g = 9 and j = 8
        // the first axis is at its end, leaving rows 8, 17 and 89. Rows come out ascending, which
        // the CHOLMOD view below relies on when it declares the columns sorted.
        for (int step : {1, g, g * g})
            if ((j / step) % g < g - 1) {
                rowIdx.push_back(j + step);
                values.push_back(-1.0);
            }
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    return MatrixCCS<double>(n, n, colPtr.back(), colPtr.data(), rowIdx.data(), values.data());
}

// The eigenvalues of that Laplacian below the shift.
int EigenvaluesBelow(int g, double shift) {
    // The grid eigenvalues have the closed form 6 - 2 (cos + cos + cos), so the expected inertia
    // needs no numerical solver. For g = 9 the smallest is about 0.29, giving a count of 0 for
    // shift 0, while shift 1.3 has 11 below it.
    const double pi = std::acos(-1.0);
    int count = 0;
    for (int i = 1; i <= g; ++i)
        for (int j = 1; j <= g; ++j)
            for (int k = 1; k <= g; ++k) {
                const double c =
                    std::cos(i * pi / (g + 1)) + std::cos(j * pi / (g + 1)) + std::cos(k * pi / (g + 1));
                count += 6.0 - 2.0 * c < shift ? 1 : 0;
            }
    return count;
}

} // namespace

TEST(FactorObjects, ParadisoSymmetricOnAMatrixWhereCholmodChoosesSupernodal) {
    const int g = 9;
    {
        // CHOLMOD's own choice for this size is its supernodal L·L^T, which cannot take an
        // indefinite matrix.
        const MatrixCCS<double> a = ShiftedLaplacian3D(g, 0.0);
        cholmod_common common;
        cholmod_start(&common);
        // The view borrows the arrays of a, which must outlive it, and stype -1 tells CHOLMOD that
        // the lower triangle is stored. The factor is released before the common it was made with.
        cholmod_sparse view{};
        view.nrow = view.ncol = static_cast<size_t>(a.nRow);
        view.nzmax = static_cast<size_t>(a.Size());
        view.p = a.colPtr;
        view.i = a.rowIdx;
        view.x = a.values;
        view.stype = -1;
        view.itype = CHOLMOD_INT;
        view.xtype = CHOLMOD_REAL;
        view.dtype = CHOLMOD_DOUBLE;
        view.sorted = 1;
        view.packed = 1;
        cholmod_factor* factor = cholmod_analyze(&view, &common);
        ASSERT_NE(factor, nullptr);
        EXPECT_TRUE(factor->is_super);
        cholmod_free_factor(&factor, &common);
        cholmod_finish(&common);
    }
    struct Case {
        const char* name;
        double shift;
    };
    for (const Case& c : {Case{"positive definite", 0.0}, Case{"indefinite", 1.3}}) {
        SCOPED_TRACE(c.name);
        const MatrixCCS<double> a = ShiftedLaplacian3D(g, c.shift);
        const int n = a.nRow;
        std::mt19937 rng(17);
        const MatrixFC<double> b = RandomDense(n, 2, rng);
        MatrixFC<double> x(n, 2, 0.0);
        RUzod::APARDISO::FactorObject f(a, true, 1e-12, true, 10);
        ASSERT_TRUE(f.Factorize().IsEmpty());
        const int negative = EigenvaluesBelow(g, c.shift);
        // Checks the cases themselves: the unshifted matrix must have no negative eigenvalue and
        // the shifted one at least one. With 729 unknowns, shift 1.3 should report 11 negative and
        // 718 positive pivots.
        EXPECT_EQ(c.shift == 0.0, negative == 0);
        EXPECT_EQ(f.iparm[22], negative);
        EXPECT_EQ(f.iparm[21], n - negative);
        // With no perturbed pivot, the counts above describe the matrix itself and not a modified
        // one.
        EXPECT_EQ(f.iparm[13], 0);
        ASSERT_TRUE(f.Solve(a, x, b).IsEmpty());
        // A is given by its lower triangle: compare with the full matrix.
        const MatrixCCS<double> full = [&] {
            const std::unique_ptr<MatrixCCS<double>> upper = a.Transposed();
            MatrixCCS<double> sum(a);
            upper->AddScaledTo(sum, 1.0);
            // Adding the transpose fills the upper triangle but counts the diagonal twice, so it
            // is halved: 4.7 became 9.4 and returns to 4.7.
            for (int j = 0; j < n; ++j)
                for (int k = sum.colPtr[j]; k < sum.colPtr[j + 1]; ++k)
                    if (sum.rowIdx[k] == j)
                        sum.values[k] *= 0.5;
            return sum;
        }();
        EXPECT_LT(Residual(full, x, b), 1e-10);
    }
}

TEST(FactorObjects, CholmodObjectsShareTheCommonOfTheirThread) {
    const MatrixCCS<double> a = Laplacian2D(9, true);
    const MatrixCCS<double> full = Laplacian2D(9, false);
    // Factorises afresh on each call and solves in place, so b is copied from x before the solve
    // overwrites it.
    const auto solves = [&](RUzod::CHOLMOD::FactorObject& f) {
        MatrixFC<double> x(a.nRow, 1, 1.0);
        const MatrixFC<double> b(x);
        f.Factorize(a);
        f.Solve(x, 0);
        return Residual(full, x, b) < 1e-12;
    };
    RUzod::CHOLMOD::FactorObject first(a);
    auto second = std::make_unique<RUzod::CHOLMOD::FactorObject>(a);
    EXPECT_EQ(first.cholCommon, second->cholCommon);

    // An object made on a thread that has ended keeps that thread's common alive.
    std::unique_ptr<RUzod::CHOLMOD::FactorObject> fromThread;
    // Joining at once means the creating thread has ended before the object is used.
    std::thread([&] { fromThread = std::make_unique<RUzod::CHOLMOD::FactorObject>(a); }).join();
    ASSERT_TRUE(fromThread);
    EXPECT_NE(fromThread->cholCommon, first.cholCommon);
    EXPECT_TRUE(solves(*fromThread));
    fromThread.reset();

    // Objects of one thread change the shared settings; each sets its own before every call.
    RUzod::APARDISO::FactorObject paradiso(a, true, 1e-12, true, 10);
    // PARDISO factorises here but solves only at the end, with CHOLMOD work and the destruction of
    // another object in between. Its factors must survive that, and the common must outlive second
    // because first still uses it.
    ASSERT_TRUE(paradiso.Factorize().IsEmpty());
    EXPECT_TRUE(solves(first));
    second.reset();
    EXPECT_TRUE(solves(first));
    MatrixFC<double> x(a.nRow, 1, 0.0);
    const MatrixFC<double> b(a.nRow, 1, 1.0);
    ASSERT_TRUE(paradiso.Solve(a, x, b).IsEmpty());
    EXPECT_LT(Residual(full, x, b), 1e-12);
}
