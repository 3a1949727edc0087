#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedLeastSquare.h"
#include "RUzod/optim/CNonLinEqSolver.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

#include "RUzod/tests/KinematicFitReference.h"
#include "RUzod/tests/KinematicToyModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace kiv_test;
using AMech::CKinOptProbConstrainedDiagWeightedLeastSquare;
using AMech::CKinOptProbConstrainedLeastSquare;
using AMech::CKinSolver_Optimization_NewtonRaphson;

namespace {

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A solver over a problem over the model, writing its messages into a string.
struct Rig {
    template <class Model> explicit Rig(Model& model) : problem(model), solver(model, problem) {
        solver.SetMessageStream(&messages);
    }
    CKinOptProbConstrainedDiagWeightedLeastSquare problem;
    CKinSolver_Optimization_NewtonRaphson solver;
    std::ostringstream messages;
};

// One coordinate, one soft equation q and two hard equations that contradict each other
// (q = 1 and q = 2): the Newton matrix has rank 2 of 3 at every point and the conditions never
// hold.
PolyModel ContradictoryModel() {
    return PolyModel(1, {{{1.0, {1}}}}, {{{1.0, {1}}, {-1.0, {0}}}, {{1.0, {1}}, {-2.0, {0}}}});
}

} // namespace

TEST(CKinSolver_Optimization_NewtonRaphson, PlacesTheBodyAtTheRigidLeastSquaresFitWithEitherSparseSolver) {
    const KinematicFitReference ref = ReadKinematicFitReference();
    for (int choice :
         {CKinSolver_Optimization_NewtonRaphson::UMFPACK, CKinSolver_Optimization_NewtonRaphson::PARDISO}) {
        SCOPED_TRACE(choice);
        RigidBodyModel model(ref.markers, ref.targets);
        Rig rig(model);
        rig.solver.SetLinearSolver(choice);
        const std::vector<double> start{0, 0, 0, 1, 0, 0, 0};
        rig.solver.SetPositions(start.data());
        rig.solver.SetTime(0.0);
        ASSERT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty()) << rig.messages.str();
        std::vector<double> q(7);
        rig.solver.GetPositions(q.data());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(q[k], ref.r[k], 1e-8);
        const auto rotation = RotationOf(&q[3]);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(rotation[k], ref.rotation[k], 1e-8);
        EXPECT_LT(rig.solver.GetKinematicError(), 1e-13);
        EXPECT_EQ(rig.solver.GetDenseFallbackCount(), 0u);
        // The model gives no time derivatives: the own velocity analysis is not available.
        EXPECT_TRUE(rig.solver.DoVelocityAnalysis() == AMech::ERR_FUNCTION_NOT_AVAILABLE);

        // At the solution the conditions hold already: one evaluation, no Newton step.
        const int evaluations = model.calls["r"];
        const auto steps = rig.solver.GetNewtonStepCount();
        rig.solver.SetTime(0.0);
        ASSERT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty());
        EXPECT_EQ(model.calls["r"], evaluations + 1);
        EXPECT_EQ(rig.solver.GetNewtonStepCount(), steps);
    }
}

TEST(CKinSolver_Optimization_NewtonRaphson, RankDeficientSystemGivesUpAfterItsAttempts) {
    PolyModel model = ContradictoryModel();
    Rig rig(model);
    rig.solver.SetTime(0.0);
    const t_ErrVal result = rig.solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_KIN_INDETERMINATE) << result.what();
    const std::string text = rig.messages.str();
    EXPECT_EQ(Count(text, "Position analysis failed :  2  independent constraints and 3 unknowns\n"), 10);
    EXPECT_EQ(Count(text, "\n    - attempts to continue (attempt no. "), 10);
    EXPECT_EQ(Count(text, "(attempt no. 10)\n"), 1);
    EXPECT_EQ(rig.solver.GetDenseFallbackCount(), 11u);
}

TEST(CKinSolver_Optimization_NewtonRaphson, RestartsThatAllFailEndWithTheLastAttemptsError) {
    PolyModel model = ContradictoryModel();
    Rig rig(model);
    rig.solver.SetRestartAttempts(3);
    const std::vector<double> lambda0{0.5, -0.5};
    rig.solver.SetLambda(lambda0.data());
    rig.solver.SetTime(0.0);
    const t_ErrVal result = rig.solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_KIN_INDETERMINATE) << result.what();
    const std::string text = rig.messages.str();
    EXPECT_EQ(
        Count(text, "CKinSolver_Optimization_NewtonRaphson::DoPositionAnalysis_InsideFallbackLoop():\n"), 3);
    EXPECT_EQ(Count(text, "Progressing to solve kinematic optimality conditions and hard constraints.\n"), 2);
    EXPECT_EQ(Count(text,
                    "Failed to solve kinematic optimality conditions and hard constraints after 3 fallback "
                    "attemps.\n"),
              1);
    // The closing line follows the last attempt's messages.
    EXPECT_GT(text.rfind("after 3 fallback attemps."), text.rfind("attempt no. 10"));
}

TEST(CKinSolver_Optimization_NewtonRaphson, ConsistentRankDeficientSystemTakesTheBasicNewtonStep) {
    // The second coordinate appears in no equation: the Newton matrix is diag(4, 0). The basic
    // solution of the independent equation is the exact step; the residual itself would overshoot.
    PolyModel model(2, {{{2.0, {1, 0}}, {-2.0, {0, 0}}}}, {});
    Rig rig(model);
    const std::vector<double> start{0.0, 0.25};
    rig.solver.SetPositions(start.data());
    rig.solver.SetTime(0.0);
    ASSERT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty()) << rig.messages.str();
    std::vector<double> q(2);
    rig.solver.GetPositions(q.data());
    EXPECT_NEAR(q[0], 1.0, 1e-15);
    EXPECT_EQ(q[1], 0.25);
    EXPECT_EQ(rig.solver.GetNewtonStepCount(), 1u);
    EXPECT_EQ(
        Count(rig.messages.str(), "Position analysis failed :  1  independent constraints and 2 unknowns\n"),
        1);
}

TEST(CKinSolver_Optimization_NewtonRaphson, GrowingMeritEndsWithTheViolatedConditions) {
    // The model reports its Jacobian with the wrong sign, so every Newton step leads away.
    PolyModel model(1, {{{1.0, {1}}, {-1.0, {0}}}}, {});
    model.jacobianFactor = -1.0;
    Rig rig(model);
    const std::vector<double> start{3.0};
    rig.solver.SetPositions(start.data());
    rig.solver.SetTime(0.0);
    const t_ErrVal result = rig.solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_POSITION_INCOMPLETE) << result.what();
    const std::string text = rig.messages.str();
    EXPECT_NE(
        text.find("Failed to resolve kinematic optimality conditions and hard constraints. Newton relaxation "
                  "too small. (final error = "),
        std::string::npos);
    EXPECT_NE(text.find("Optimality cond.no. 0 above error tolerance 0.000000, error = 2.000000.\n"),
              std::string::npos)
        << text;
    // The state is back where the failing step started.
    std::vector<double> q(1);
    rig.solver.GetPositions(q.data());
    EXPECT_EQ(q[0], 3.0);
    model.GetPositions(q.data());
    EXPECT_EQ(q[0], 3.0);
}

namespace {

// The soft equation q − 3, whose values cannot be computed (NaN) beyond q = 2.
class UndefinedBeyondTwo : public PolyModel {
public:
    UndefinedBeyondTwo() : PolyModel(1, {{{1.0, {1}}, {-3.0, {0}}}}, {}) {}
    t_ErrVal EvalSoftConstraints(double* out) override {
        const t_ErrVal err = PolyModel::EvalSoftConstraints(out);
        if (q[0] > 2.0)
            out[0] = std::nan("");
        return err;
    }
};

} // namespace

TEST(CKinSolver_Optimization_NewtonRaphson, StepsIntoUndefinedValuesAreTakenBackAndNeverConverge) {
    UndefinedBeyondTwo model;
    Rig rig(model);
    const std::vector<double> start{0.0};
    rig.solver.SetPositions(start.data());
    rig.solver.SetTime(0.0);
    const t_ErrVal result = rig.solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_POSITION_INCOMPLETE) << result.what();
    std::vector<double> q(1);
    rig.solver.GetPositions(q.data());
    EXPECT_LE(q[0], 2.0);
    EXPECT_FALSE(std::isnan(rig.solver.GetKinematicError()));
}

TEST(CKinSolver_Optimization_NewtonRaphson, SettingsAndErrorsThatEndTheAnalysis) {
    // No iterations allowed: no evaluation. The time reaches the model once, through the problem.
    {
        PolyModel model = ContradictoryModel();
        Rig rig(model);
        rig.solver.SetTime(0.5);
        EXPECT_EQ(model.calls["time"], 1);
        EXPECT_EQ(model.GetTime(), 0.5);
        EXPECT_EQ(rig.problem.GetTime(), 0.5);
        rig.solver.SetMaxIterations(0);
        EXPECT_TRUE(rig.solver.DoPositionAnalysis() == AMech::ERR_POSITION_MAX_ITERATIONS);
        EXPECT_EQ(model.calls["r"], 0);
    }
    // An unknown linear solver is a configuration error of its own.
    {
        PolyModel model = ContradictoryModel();
        Rig rig(model);
        rig.solver.SetLinearSolver(2);
        const t_ErrVal result = rig.solver.DoPositionAnalysis();
        EXPECT_TRUE(result == AMech::ERR_UNKNOWN_LINEAR_SOLVER) << result.what();
        EXPECT_FALSE(result == AMech::ERR_KIN_INDETERMINATE);
        EXPECT_NE(rig.messages.str().find("unknown solver selected\n"), std::string::npos);
    }
    // A failing model evaluation: its text is written and the position analysis is not completed.
    {
        PolyModel model = ContradictoryModel();
        model.failing = "J";
        Rig rig(model);
        rig.solver.SetTime(0.0);
        EXPECT_TRUE(rig.solver.DoPositionAnalysis() == AMech::ERR_POSITION_INCOMPLETE);
        EXPECT_NE(rig.messages.str().find("toy model failure\n"), std::string::npos);
        EXPECT_TRUE(rig.solver.DoVelocityAnalysis() == AMech::ERR_POSITION_INCOMPLETE);
    }
}

namespace {

// A problem whose dense Newton matrix cannot be evaluated.
class DenseFailingProblem : public CKinOptProbConstrainedLeastSquare {
public:
    using CKinOptProbConstrainedLeastSquare::CKinOptProbConstrainedLeastSquare;
    t_ErrVal EvalOptimalityJacobianDense(double*) override { return failure; }
    t_ErrVal failure{"dense matrix not available"};
};

} // namespace

TEST(CKinSolver_Optimization_NewtonRaphson, DenseFallbackPassesTheProblemsErrorOn) {
    PolyModel model = ContradictoryModel();
    DenseFailingProblem problem(model);
    CKinSolver_Optimization_NewtonRaphson solver(model, problem);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    EXPECT_TRUE(solver.DoPositionAnalysis() == problem.failure);
    EXPECT_EQ(solver.GetDenseFallbackCount(), 1u);
}

TEST(CKinSolver_Optimization_NewtonRaphson, VelocitiesAndAccelerationsFromTheDifferentiatedConditions) {
    // Soft equations q0 − sin t and q1 − t², hard equation q0 + q1 − sin t − t²: the solution is
    // q = (sin t, t²) at every time.
    using T = PolyTerm;
    PolyModel model(2, {{{1.0, {1, 0}}, {-1.0, {0, 0}, T::Sin}}, {{1.0, {0, 1}}, {-1.0, {0, 0}, T::T2}}},
                    {{{1.0, {1, 0}}, {1.0, {0, 1}}, {-1.0, {0, 0}, T::Sin}, {-1.0, {0, 0}, T::T2}}});
    Rig rig(model);
    const double t = 0.4;
    rig.solver.SetTime(t);
    ASSERT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty());
    ASSERT_TRUE(rig.solver.DoVelocityAnalysis().IsEmpty());
    ASSERT_TRUE(rig.solver.DoAccelerationAnalysis().IsEmpty());
    std::vector<double> q(2), v(2), a(2);
    rig.solver.GetPositions(q.data());
    rig.solver.GetVelocities(v.data());
    rig.solver.GetAccelerations(a.data());
    EXPECT_NEAR(q[0], std::sin(t), 1e-12);
    EXPECT_NEAR(q[1], t * t, 1e-12);
    EXPECT_NEAR(v[0], std::cos(t), 1e-12);
    EXPECT_NEAR(v[1], 2 * t, 1e-12);
    EXPECT_NEAR(a[0], -std::sin(t), 1e-12);
    EXPECT_NEAR(a[1], 2.0, 1e-12);
    EXPECT_EQ(model.v, v);
    EXPECT_EQ(model.a, a);
}

// The optimality conditions through the equation-system adapter: a general Newton solver reaches
// the same fit.
TEST(CNonLinEqKKTOptProblem, EquationSolverReachesTheRigidFit) {
    const KinematicFitReference ref = ReadKinematicFitReference();
    for (int sparseSolver : {0, 1}) {
        SCOPED_TRACE(sparseSolver);
        RigidBodyModel model(ref.markers, ref.targets);
        Rig rig(model);
        rig.solver.SetTime(0.0);
        auto equationSolver = rig.solver.CreateNonLinEqSolver(1);
        ASSERT_NE(equationSolver, nullptr);
        EXPECT_EQ(rig.solver.CreateNonLinEqSolver(5), nullptr);
        equationSolver->SetSparseLinearSolver(sparseSolver);
        equationSolver->SetTolerance(1e-13);
        const std::vector<double> start{0, 0, 0, 1, 0, 0, 0, 0};
        equationSolver->SetStartValues(start.data());
        ASSERT_TRUE(equationSolver->Solve()) << equationSolver->GetStatus().what();
        const std::vector<double>& x = equationSolver->problem->x;
        ASSERT_EQ(x.size(), 8u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(x[k], ref.r[k], 1e-8);
        const auto rotation = RotationOf(&x[3]);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(rotation[k], ref.rotation[k], 1e-8);
        EXPECT_EQ(model.q, std::vector<double>(x.begin(), x.begin() + 7));
    }
}
