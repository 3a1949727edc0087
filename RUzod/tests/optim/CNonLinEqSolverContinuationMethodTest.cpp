/*
 * Tests solvers that find a root of F by following a path from the start point, where F equals its
 * start value r0, down to lambda = 0 along F = lambda·r0. Four variants run through the same
 * checks: reaching a root, accepting a start that is already one, and reporting a failed
 * evaluation. Further tests take single pieces apart: the decomposition of the augmented matrix
 * [J, -r], the limiting of lambda corrections and the homotopy equation that wraps F. A system is
 * created before its solver, which works on it through a plain pointer, and the root is read from
 * the system afterwards.
 */
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/Vector.h"
#include "RUzod/optim/CNonLinContinuationEq.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstRoughStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodNewtonGSS.h"
#include "RUzod/tests/NonLinEqTestSystems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;
using namespace kiv_test;

namespace {

// Lets one test body run over solver classes that differ only in how they are constructed. The
// system stays with the caller; the variant only receives its pointer.
struct Variant {
    const char* name;
    std::function<std::unique_ptr<CNonLinEqSolverContinuationMethod>(CNonLinEqWithJac*)> make;
    // The base method ends at lambda below its tolerance: F = lambda*r0 there.
    double accuracy;
};

// The base method gets 1e-4 because it may stop at a small lambda that is not 0, which leaves the
// residual lambda·r0. The other three are held to 1e-9.
std::vector<Variant> Variants() {
    return {
        {"base", [](CNonLinEqWithJac* p) { return std::make_unique<CNonLinEqSolverContinuationMethod>(p); },
         1e-4},
        {"ConstStep",
         [](CNonLinEqWithJac* p) { return std::make_unique<CNonLinEqSolverContinuationMethodConstStep>(p); },
         1e-9},
        {"NewtonGSS",
         [](CNonLinEqWithJac* p) { return std::make_unique<CNonLinEqSolverContinuationMethodNewtonGSS>(p); },
         1e-9},
        {"ConstRoughStep",
         [](CNonLinEqWithJac* p) {
             return std::make_unique<CNonLinEqSolverContinuationMethodConstRoughStep>(p);
         },
         1e-9},
    };
}

// F = J x - b with a fixed 3 x 3 matrix; used to check the augmented-space algebra.
std::unique_ptr<AnalyticSystem> Linear() {
    // The determinant of this matrix is -1, so J is regular and [J, -r] has full rank 3 for
    // whatever r a test chooses.
    return std::make_unique<AnalyticSystem>(
        false,
        [](const double* x, double* f) {
            f[0] = 2 * x[0] + x[1] - 1;
            f[1] = x[1] - 3 * x[2] + 2;
            f[2] = x[0] + x[2] - 0.5;
            return true;
        },
        [](const double*, double* j) {
            // These are the derivatives of the three equations above, one row per equation; they
            // have to be changed together with them.
            const double rows[9] = {2, 1, 0, 0, 1, -3, 1, 0, 1};
            std::copy(rows, rows + 9, j);
        });
}

} // namespace

TEST(Continuation, EveryVariantReachesTheRootWherePlainNewtonFails) {
    for (const Variant& v : Variants())
        for (const bool sparse : {false, true}) {
            // A fresh system for each run, since the solver leaves its result in system->x and a
            // later variant must not start from it.
            auto system = ArctanSystem(sparse);
            auto solver = v.make(system.get());
            solver->SetTolerance(1e-10);
            solver->SetStartValues(arctanStart);
            ASSERT_TRUE(solver->Solve()) << v.name << " " << sparse << ": " << solver->GetStatus().what();
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(system->x[i], 0.0, v.accuracy) << v.name << " " << sparse;
        }
}

TEST(Continuation, ConvergedStartNeedsNoJacobian) {
    for (const Variant& v : Variants()) {
        auto system = ArctanSystem(false);
        auto solver = v.make(system.get());
        // The origin is the root of the arctan system, so the residual test at the start must
        // already succeed, before any Jacobian is asked for.
        const double root[3] = {0.0, 0.0, 0.0};
        solver->SetStartValues(root);
        EXPECT_TRUE(solver->Solve()) << v.name;
        EXPECT_EQ(system->jacobianEvaluations, 0) << v.name;
    }
}

TEST(Continuation, FailedStartEvaluationIsReported) {
    for (const Variant& v : Variants()) {
        AnalyticSystem invalid(
            false, [](const double*, double*) { return false; },
            [](const double*, double* j) { std::fill(j, j + 9, 0.0); });
        auto solver = v.make(&invalid);
        solver->SetStartValues(arctanStart);
        EXPECT_FALSE(solver->Solve()) << v.name;
        EXPECT_TRUE(solver->GetStatus() == ERR_NLEQ_FUNCTION) << v.name;
    }
}

TEST(Continuation, AugmentedDecompositionGivesTangentAndMinimumNormCorrections) {
    auto system = Linear();
    CNonLinEqSolverContinuationMethod solver(system.get());
    const double point[3] = {0.0, 0.0, 0.0};
    // The unknowns have to be set before the Jacobian is evaluated. Their values do not matter
    // here, because the Jacobian of a linear system is constant.
    system->SetUnknowns(point);
    ASSERT_TRUE(system->EvalJacobianAnalytic());
    MatrixFC<double> r(3, 1);
    const double rv[3] = {1.0, -2.0, 0.5};
    std::copy(rv, rv + 3, r.data);
    MatrixFC<double> a, tau, t(4, 1), y(4, 1), b(3, 1, 1.0);
    // Fills a and tau, which Tangent and SolveAugmented both read, so it must come first. One
    // factorisation serves both calls.
    ASSERT_TRUE(solver.DecomposeAugmented(*system->jacDense, r, a, tau));
    ASSERT_TRUE(solver.Tangent(a, tau, 0.7, t));
    ASSERT_TRUE(solver.SolveAugmented(a, tau, b, y));
    // [J, -r] t = 0, |t| = 1, t_lambda opposite to sigma; [J, -r] y = b with y orthogonal to t.
    const MatrixFC<double>& j = *system->jacDense;
    // All solutions of [J, -r]·y = b differ by multiples of t, so the one orthogonal to t is the
    // shortest. That is why yt = 0 proves the minimum norm.
    double tNorm = 0.0, yt = 0.0;
    for (int k = 0; k < 4; ++k) {
        tNorm += t.data[k] * t.data[k];
        yt += y.data[k] * t.data[k];
    }
    EXPECT_NEAR(tNorm, 1.0, 1e-14);
    EXPECT_NEAR(yt, 0.0, 1e-14);
    EXPECT_LT(t.data[3], 0.0);
    for (int i = 0; i < 3; ++i) {
        // Starts with the share of the fourth column, -r times the lambda component; the loop adds
        // the three columns of J.
        double jt = -r.data[i] * t.data[3], jy = -r.data[i] * y.data[3];
        for (int k = 0; k < 3; ++k) {
            jt += j(i, k) * t.data[k];
            jy += j(i, k) * y.data[k];
        }
        EXPECT_NEAR(jt, 0.0, 1e-14);
        EXPECT_NEAR(jy, 1.0, 1e-14);
    }
    // Only the sign of sigma changes, and with it the direction in which the path is followed. The
    // checks against Q below use this second tangent.
    ASSERT_TRUE(solver.Tangent(a, tau, -0.7, t));
    EXPECT_GT(t.data[3], 0.0);
    // The tangent is the last column of the factorisation's complete Q, up to its orientation.
    MatrixFC<double> q(4, 4, 0.0);
    ASSERT_EQ(RUzod::LinAlg::QRFormQ(a, tau, q), 0);
    // A column of Q is fixed only up to its sign, so the sign of the lambda components decides how
    // the two vectors are aligned before they are compared.
    const double orientation = q(3, 3) * t.data[3] > 0.0 ? 1.0 : -1.0;
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(t.data[k], orientation * q(k, 3), 1e-14) << k;

    // A rank-deficient [J, -r]: J singular and r in the range of J.
    MatrixFC<double> singular(3, 3, 0.0);
    // The only non-zero entry of J is in the first row, and so is that of r. The second and third
    // row of [J, -r] are zero, which leaves rank 1 where 3 is needed.
    singular(0, 0) = 1.0;
    MatrixFC<double> inRange(3, 1, 0.0);
    inRange.data[0] = 1.0;
    EXPECT_FALSE(solver.DecomposeAugmented(singular, inRange, a, tau));
    EXPECT_TRUE(solver.GetStatus() == ERR_NLEQ_SINGULAR_JACOBIAN);
    EXPECT_STREQ(solver.GetStatus().what(), "Algorithm ran into point with singular Jacobian matrix.");
}

TEST(Continuation, ClampCorrectionLandsLambdaOnZeroOrOne) {
    auto system = Linear();
    CNonLinEqSolverContinuationMethod solver(system.get());
    struct Case {
        double h, lambda, sLambda;
        bool clamped;
        double lambdaAfter;
    };
    // In the first row 0.3 - 0.6 would give -0.3, so the lambda part is cut from 0.6 to 0.3. In
    // the fourth, 0.4 shrinks to 0.5·0.4 = 0.2 and lambda ends at 0.7, inside the range; the call
    // still has to return true.
    const Case cases[] = {
        {1.0, 0.3, 0.6, true, 0.0},  // would pass below 0
        {1.0, 0.3, -1.4, true, 1.0}, // would pass above 1
        {1.0, 0.3, 0.1, false, 0.2}, // inside
        {0.5, 0.9, 0.4, true, 0.7},  // scaled by h
    };
    for (const Case& c : cases) {
        // Three parts for the unknowns and lambda as the fourth. Only the fourth is checked here.
        MatrixFC<double> s(4, 1, 1.0);
        s.data[3] = c.sLambda;
        EXPECT_EQ(solver.ClampCorrection(c.h, c.lambda, s), c.clamped);
        EXPECT_NEAR(c.lambda - s.data[3], c.lambdaAfter, 1e-15);
    }
}

TEST(Continuation, RoughStepsNeverPassBelowLambdaZero) {
    // With the default step 0.8 the second rough predictor would ask for lambda = -0.6: the
    // path must end at lambda = 0, on a root of F, not on F = -0.6*r0.
    auto system = ArctanSystem(false);
    CNonLinEqSolverContinuationMethodConstRoughStep solver(system.get());
    solver.SetTolerance(1e-10);
    solver.SetStartValues(arctanStart);
    ASSERT_TRUE(solver.Solve());
    // Evaluates F itself at the final point. A path that ended at another lambda would satisfy the
    // homotopy equation and still leave a residual here.
    ASSERT_TRUE(system->EvalResidual());
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(std::fabs(system->residual.data[i]), 1e-10);
}

TEST(Continuation, HomotopyResidualAndItsJacobians) {
    auto system = ArctanSystem(false);
    CNonLinContinuationEq homotopy(system.get());
    const double point[3] = {0.5, 1.0, -1.0};
    homotopy.r0.data[0] = 1.0;
    homotopy.r0.data[1] = 2.0;
    homotopy.r0.data[2] = 3.0;
    // The residual is F - lambda·r0. With 0.5 and r0 = (1, 2, 3) the parts taken off are 0.5, 1
    // and 1.5, which are the values subtracted in the checks below.
    homotopy.SetLambda(0.5);
    homotopy.SetUnknowns(point);
    EXPECT_EQ(system->x[0], 0.5) << "unknowns pass to F";
    ASSERT_TRUE(homotopy.EvalResidual());
    EXPECT_DOUBLE_EQ(homotopy.residual.data[0], std::atan(0.5) - 0.5);
    EXPECT_DOUBLE_EQ(homotopy.residual.data[2], -1.5 - 1.5);

    RUzod::LinAlg::Matrix<double>* jacobian = nullptr;
    ASSERT_TRUE(homotopy.EvalJacobian());
    // lambda·r0 does not depend on x, so the homotopy has the same derivative as F and can hand
    // out F's matrix without a copy.
    EXPECT_EQ(homotopy.GetJacobian(jacobian), system->jacDense) << "F's Jacobian";
    // From here on the homotopy differentiates its own residual numerically and must return its
    // own matrix, not the one of F.
    homotopy.useNumericJacobian = true;
    ASSERT_TRUE(homotopy.EvalJacobian());
    EXPECT_EQ(homotopy.GetJacobian(jacobian), homotopy.numJacDense.get()) << "its own finite differences";
    // The derivative of atan at 0.5 is 1/(1 + 0.25) = 0.8. The wide tolerance leaves room for the
    // error of finite differences.
    EXPECT_NEAR((*homotopy.numJacDense)(0, 0), 1.0 / 1.25, 1e-3);
}
