/*
 * Tests how a system delivers its Jacobian: from the model or by finite differences, in dense or
 * sparse storage, and through the accessors that choose between them. Unknowns are set first, then
 * the residual or Jacobian is evaluated at them, and only then are matrices read or written out.
 * Difference quotients move the unknowns temporarily, so several tests check that the point is
 * restored, also after a failure. The dump test adds the text output and the marking of dependent
 * equations.
 */
#include "RUzod/optim/CNonLinEqWithJac.h"

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/tests/NonLinEqTestSystems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using RUzod::LinAlg::Matrix;
using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace kiv_test;

namespace {

// Deletes an existing folder of this name with its contents, so names must not be shared between
// tests that may run at the same time. The base is the environment variable if set, otherwise the
// temporary directory of the system.
std::filesystem::path FreshFolder(const std::string& name) {
    const char* base = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path folder =
        std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A file that cannot be opened gives an empty string rather than an error, so a missing dump shows
// up as a failed text comparison.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CNonLinEqWithJac, FiniteDifferencesApproachTheAnalyticJacobian) {
    struct Case {
        bool sparse, central;
        double tolerance;
    };
    // The error of a forward difference shrinks with the step, that of a central one with its
    // square. The allowed error is therefore 5e-3 for the first and 1e-6 for the second.
    for (const Case c : {Case{false, false, 5e-3}, Case{false, true, 1e-6}, Case{true, false, 5e-3},
                         Case{true, true, 1e-6}}) {
        auto system = SmoothSystem(c.sparse);
        const double point[3] = {0.3, 1.2, -0.5};
        system->SetUnknowns(point);
        ASSERT_TRUE(system->EvalJacobianAnalytic());
        std::unique_ptr<MatrixFC<double>> analyticCopy;
        // Held by value, unlike the numeric matrix below, because the reference values are still
        // needed after the system has evaluated its Jacobian again.
        const MatrixFC<double> analytic = system->DenseJacobian(analyticCopy);

        system->centralDifferences = c.central;
        system->useNumericJacobian = true;
        ASSERT_TRUE(system->EvalJacobian());
        std::unique_ptr<MatrixFC<double>> numericCopy;
        const MatrixFC<double>& numeric = system->DenseJacobian(numericCopy);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(numeric.data[k], analytic.data[k], c.tolerance)
                << c.sparse << c.central << " element " << k;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(system->x[i], point[i]) << "the unknowns are back at the point";
        if (c.sparse) {
            ASSERT_NE(system->numJacSparse, nullptr);
            // Row by row the Jacobian has 1, 1 and 3 non-zero entries, which gives 5 of the 9
            // possible. Storing exact zeros would raise the count.
            EXPECT_EQ(system->numJacSparse->Size(), 5) << "only the non-zero differences are stored";
        }
    }
}

TEST(CNonLinEqWithJac, FailedDifferenceRestoresTheUnknowns) {
    // log(x0) cannot be evaluated at x0 <= 0; central differences at 1e-4 step below zero.
    AnalyticSystem system(
        false,
        [](const double* x, double* f) {
            if (x[0] <= 0.0)
                return false;
            f[0] = std::log(x[0]);
            f[1] = x[1];
            f[2] = x[2];
            return true;
        },
        [](const double*, double* j) { std::fill(j, j + 9, 0.0); });
    // The point itself can be evaluated, so the failure comes while x0 is displaced. The restore
    // must therefore also happen on the early return, not only after a complete set of
    // differences.
    const double point[3] = {1e-4, 2.0, 3.0};
    system.SetUnknowns(point);
    system.centralDifferences = true;
    EXPECT_FALSE(system.EvalJacobianNumeric());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system.x[i], point[i]);
}

TEST(CNonLinEqWithJac, JacobianAccessorsFollowTheKindAndTheNumericSwitch) {
    auto dense = SmoothSystem(false);
    MatrixCCS<double> marker;
    // The address of a local matrix serves as a marker: if the call wrote anything to the pointer,
    // even null, the comparison below would fail.
    MatrixCCS<double>* sparseOut = &marker;
    dense->GetSparseJacobian(sparseOut);
    EXPECT_EQ(sparseOut, &marker) << "a dense problem leaves the output untouched";
    MatrixFC<double>* denseOut = nullptr;
    dense->GetDenseJacobian(denseOut);
    EXPECT_EQ(denseOut, dense->jacDense);
    Matrix<double>* active = nullptr;
    EXPECT_EQ(dense->GetJacobian(active), dense->jacDense);

    auto sparse = SmoothSystem(true);
    MatrixFC<double> denseMarker(1, 1);
    MatrixFC<double>* untouched = &denseMarker;
    sparse->GetDenseJacobian(untouched);
    EXPECT_EQ(untouched, &denseMarker);
    sparse->useNumericJacobian = true;
    // The numeric matrix must be evaluated before the accessors are compared, otherwise two null
    // pointers could match and the check would prove nothing.
    ASSERT_TRUE(sparse->EvalJacobian());
    EXPECT_EQ(sparse->GetJacobian(active), sparse->numJacSparse.get());
    sparse->GetSparseJacobian(sparseOut);
    EXPECT_EQ(sparseOut, sparse->numJacSparse.get());
}

TEST(CNonLinEqWithJac, JacobianCheckWritesMatlabAndMarksDeficientEquations) {
    // F = (x0 + x1, 2 x0 + 2 x1, x2): the first two rows are dependent.
    AnalyticSystem system(
        false,
        [](const double* x, double* f) {
            f[0] = x[0] + x[1];
            f[1] = 2 * x[0] + 2 * x[1];
            f[2] = x[2];
            return true;
        },
        [](const double*, double* j) {
            // The second row is twice the first, so the rank is 2 and one singular value is zero.
            const double rows[9] = {1, 1, 0, 2, 2, 0, 0, 0, 1};
            std::copy(rows, rows + 9, j);
        });
    const std::filesystem::path file = FreshFolder("JacobianCheck") / "JacOut.m";
    ASSERT_TRUE(system.SetDumpFileName(file.string()));
    ASSERT_TRUE(system.ClearDumpFile());
    const double point[3] = {1.0, 2.0, 3.0};
    system.SetUnknowns(point);
    // The check writes the residual and the Jacobian as they stand in the system, so both are
    // evaluated at the new point first. For (1, 2, 3) the residual is (3, 6, 3), as the expected
    // text shows.
    ASSERT_TRUE(system.EvalResidual());
    ASSERT_TRUE(system.EvalJacobianAnalytic());
    EXPECT_TRUE(system.WriteJacobianCheck());
    // The check computes a numeric Jacobian for comparison, but it must not leave the system
    // switched to finite differences.
    EXPECT_FALSE(system.useNumericJacobian);

    const std::string text = ReadAll(file);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and ignores the text after it.
    EXPECT_EQ(text.rfind("Jac = [ \n1 1 0 \n2 2 0 \n0 0 1 \n];\nq = [1 2 3 ]';\n\nres = [3 6 3 ]';\n\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("NumJac = [ \n"), std::string::npos);

    ASSERT_EQ(system.rankDeficiencyMarks.nRow, 3);
    // The vanishing singular value is the last; equations 0 and 1 take part in it.
    EXPECT_EQ(system.rankDeficiencyMarks(2, 0), 1);
    EXPECT_EQ(system.rankDeficiencyMarks(2, 1), 1);
    EXPECT_EQ(system.rankDeficiencyMarks(2, 2), 0);
    EXPECT_EQ(system.rankDeficiencyMarks(0, 0), 0);

    ASSERT_TRUE(system.ClearDumpFile());
    // Clearing empties the file but keeps it in place, so its size can still be read.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    system.SetDumpFileName((file.parent_path() / "missing" / "x.m").string());
    EXPECT_FALSE(system.ClearDumpFile());
    std::error_code ignored;
    std::filesystem::remove_all(file.parent_path(), ignored);
}

TEST(CNonLinEqWithJac, SparseDifferencesFollowAPatternThatChangesFromPointToPoint) {
    // d(x0*x1)/dx0 = x1 vanishes exactly where x1 = 0: the stored pattern loses and regains it.
    AnalyticSystem system(
        true,
        [](const double* x, double* f) {
            f[0] = x[0] * x[1];
            f[1] = x[1];
            f[2] = x[2];
            return true;
        },
        [](const double*, double* j) { std::fill(j, j + 9, 0.0); });
    system.useNumericJacobian = true;
    struct Step {
        double x[3];
        int stored;
        double dF0dx0;
    };
    // The entries x1, x0, 1 and 1 give four stored values. At x1 = 0 the first vanishes and three
    // remain, and the last point brings it back. The change of sign in the second step alters the
    // value but not the pattern.
    for (const Step& step : {Step{{2.0, 3.0, 1.0}, 4, 3.0}, Step{{2.0, -1.0, 1.0}, 4, -1.0},
                             Step{{2.0, 0.0, 1.0}, 3, 0.0}, Step{{1.0, 0.5, 0.0}, 4, 0.5}}) {
        system.SetUnknowns(step.x);
        ASSERT_TRUE(system.EvalJacobian());
        ASSERT_NE(system.numJacSparse, nullptr);
        EXPECT_EQ(system.numJacSparse->Size(), step.stored) << step.x[1];
        std::unique_ptr<MatrixFC<double>> copy;
        const MatrixFC<double>& numeric = system.DenseJacobian(copy);
        EXPECT_NEAR(numeric(0, 0), step.dF0dx0, 1e-9) << step.x[1];
        EXPECT_NEAR(numeric(0, 1), step.x[0], 1e-3) << step.x[1];
        // The expanded sparse matrix must match the dense difference matrix exactly. A value left
        // over from the previous point, or one stored in the wrong place after the pattern
        // changed, would show here.
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(numeric.data[k], system.numJacDense->data[k]) << step.x[1] << " element " << k;
    }
}
