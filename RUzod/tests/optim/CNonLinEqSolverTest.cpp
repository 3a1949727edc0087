/*
 * Checks the parts of the solver base that do not iterate: residual and merit norms, the link
 * between weights and tolerance, and the text of the iteration log. Norm takes its length from the
 * equation count of the system, so the tests pass plain arrays with one value per equation. The
 * norm types and weights are state of the solver, and a refused setting must leave that state
 * unchanged.
 */
#include "RUzod/optim/CNonLinEqSolver.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonLinEqWithJac.h"
#include "RUzod/tests/NonLinEqTestSystems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using RUzod::LinAlg::MatrixFC;
using RUzod::Opt::CNonLinEqSolver;
using namespace kiv_test;

TEST(CNonLinEqSolver, NormsOfTheEquationCount) {
    auto system = SmoothSystem(false);
    CNonLinEqSolver solver(system.get());
    const double v[3] = {3.0, -4.0, 1.0};
    // For (3, -4, 1), type 0 gives the largest magnitude 4, type 1 the sum of magnitudes 8, and
    // type 2 the root of the mean square, sqrt(26 / 3). An unknown type gives 0 instead of an
    // error.
    EXPECT_EQ(solver.Norm(v, 0), 4.0);
    EXPECT_EQ(solver.Norm(v, 1), 8.0);
    EXPECT_DOUBLE_EQ(solver.Norm(v, 2), std::sqrt(26.0 / 3.0));
    EXPECT_EQ(solver.Norm(v, 7), 0.0);
    // Type 3 divides by the weights before taking the maximum: 3 / 1 = 3, 4 / 8 = 0.5 and 1 / 0.25
    // = 4.
    const double weights[3] = {1.0, 8.0, 0.25};
    ASSERT_TRUE(solver.SetResidualNormType(3, weights));
    EXPECT_EQ(solver.Norm(v, 3), 4.0) << "1 / 0.25";

    RUzod::Opt::CNonLinEqWithJac empty(0, 0, false);
    CNonLinEqSolver emptySolver(&empty);
    EXPECT_EQ(emptySolver.Norm(v, 0), 0.0);
    EXPECT_EQ(emptySolver.Norm(v, 1), 0.0);
    // The mean square over no equations is 0 / 0, so type 2 yields NaN, and a comparison of it
    // with a tolerance is false.
    EXPECT_TRUE(std::isnan(emptySolver.Norm(v, 2)));
}

TEST(CNonLinEqSolver, PerEquationTolerancesNeedPositiveWeights) {
    auto system = SmoothSystem(false);
    CNonLinEqSolver solver(system.get());
    solver.SetTolerance(1e-8);
    EXPECT_EQ(solver.tolerance, 1e-8);

    EXPECT_FALSE(solver.SetResidualNormType(3, nullptr));
    EXPECT_TRUE(solver.GetStatus() == RUzod::Opt::ERR_NLEQ_TOLERANCE_MISSING);
    // Only the middle weight is invalid. The whole set must be refused, without storing the valid
    // entries around it.
    const double zero[3] = {1.0, 0.0, 2.0};
    EXPECT_FALSE(solver.SetResidualNormType(3, zero));
    EXPECT_TRUE(solver.GetStatus() == RUzod::Opt::ERR_NLEQ_TOLERANCE_INVALID);
    EXPECT_STREQ(solver.GetStatus().what(),
                 "Defition of error tolerance is invalid. Value has to be positive.");
    EXPECT_EQ(solver.residualNormType, 0) << "a refused weight keeps the previous norm";
    EXPECT_EQ(solver.residualWeights.data[1], 1.0);
    // The norm type is still 0 after the refusals, so a scalar tolerance is accepted as before.
    solver.SetTolerance(1e-7);
    EXPECT_EQ(solver.tolerance, 1e-7);

    const double weights[3] = {1e-3, 1e-6, 1e-2};
    ASSERT_TRUE(solver.SetResidualNormType(3, weights));
    // The weighted norm already divides by the tolerances of the equations, so the limit becomes
    // 1, and a later SetTolerance has no effect while this norm is active.
    EXPECT_EQ(solver.tolerance, 1.0);
    solver.SetTolerance(1e-9);
    EXPECT_EQ(solver.tolerance, 1.0) << "per-equation tolerances rule";

    // The merit norm keeps its own weights and leaves the tolerance alone.
    const double merit[3] = {2.0, 2.0, 2.0};
    ASSERT_TRUE(solver.SetMeritNormType(3, merit));
    const double v[3] = {1.0, 6.0, 1.0};
    // The weighted values are 0.5, 3 and 0.5, so the maximum is 3.
    EXPECT_EQ(solver.MeritNorm(v), 3.0);
    EXPECT_EQ(solver.tolerance, 1.0);
    EXPECT_FALSE(solver.SetMeritNormType(3, zero));
    EXPECT_EQ(solver.meritNormType, 3);
    EXPECT_EQ(solver.meritWeights.data[1], 2.0);
}

TEST(CNonLinEqSolver, IterationLogLine) {
    auto system = SmoothSystem(false);
    CNonLinEqSolver solver(system.get());
    const char* base = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path folder =
        std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) / "IterationLog";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(solver.OpenIterationLog((folder / "log.txt").string()));
    solver.SetLogStamp(2.5);
    MatrixFC<double> f(3, 1), x(3, 1);
    const double fv[3] = {1, -2, 2}, xv[3] = {0.5, 1, 1.5};
    std::copy(fv, fv + 3, f.data);
    std::copy(xv, xv + 3, x.data);
    solver.LogIteration(4, f, x, 0.25);
    // The log is still open, so buffered text must be written out before a second stream can read
    // it.
    solver.iterationLog->flush();
    std::ifstream in(folder / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    // After the stamp, the iteration number and the value 0.25 come the norms of f = (1, -2, 2):
    // the sum 5, the root mean square sqrt(9 / 3) = 1.73205 and the maximum 2. The vectors follow
    // at the end, x before f, with a semicolon after each component.
    EXPECT_EQ(text.str(), "2.5,4,0.25,5,1.73205,2,3,0.5;1;1.5;,1;-2;2;\n");
    // The parent folder does not exist, so opening fails and the log pointer stays null.
    EXPECT_FALSE(solver.OpenMatlabLog((folder / "missing" / "m.m").string()));
    EXPECT_EQ(solver.matlabLog, nullptr);
    // The stream is closed before its folder is removed, because some platforms refuse to delete
    // an open file.
    solver.iterationLog.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
