/*
 * Checks velocities and accelerations that are approximated around an over-determinate position
 * solver, for one rigid body whose markers are fitted to targets turning about the z axis. A step
 * sets the time and the positions, then runs the position, velocity and acceleration analyses in
 * that order; a level whose predecessor is not complete answers with an error. The solvers write
 * into the model that the test also holds, so most checks read q, v and a straight from it. The
 * expected values come from the known turning rate, from a second run with another factorisation,
 * or from the state saved before a failure.
 */
#include "RUzod/kinsolve/CKinSolver_ApproximateVelAccAnal.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"

#include "RUzod/tests/KinematicFitReference.h"
#include "RUzod/tests/KinematicToyModels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

using namespace kiv_test;
using AMech::CKinOptProbConstrainedDiagWeightedLeastSquare;
using AMech::CKinSolver_ApproximateVelAccAnal;
using AMech::CKinSolver_Optimization_NewtonRaphson;

namespace {

// The over-determinate solver and the approximate analysis around it, over one model.
struct AnalysisRig {
    // Members are constructed in the order of their declaration, so problem exists before inner,
    // and inner before solver. The stream is declared last and is therefore handed over in the
    // body, where it already exists.
    explicit AnalysisRig(RigidBodyModel& model) : problem(model), inner(model, problem), solver(inner) {
        inner.SetMessageStream(&messages);
        solver.SetMessageStream(&messages);
    }
    CKinOptProbConstrainedDiagWeightedLeastSquare problem;
    CKinSolver_Optimization_NewtonRaphson inner;
    CKinSolver_ApproximateVelAccAnal solver;
    std::ostringstream messages;
};

// The angular velocity in global axes of a body with Euler parameters e and rates eDot:
// the axial vector of Ṙ·Rᵀ.
std::array<double, 3> AngularVelocity(const RigidBodyModel& model, const double* e, const double* eDot) {
    const std::array<double, 9> rotation = RotationOf(e);
    // Each entry of R is a quadratic form eᵀ·M·e; with M symmetric its time derivative is
    // 2·eᵀ·M·ė, hence the factor 2.
    double rDot[3][3] = {};
    for (int ra = 0; ra < 3; ++ra)
        for (int rb = 0; rb < 3; ++rb)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    rDot[ra][rb] += 2.0 * e[i] * model.M[ra][rb][i][j] * eDot[j];
    // The rotation is stored by rows, so rotation[j * 3 + k] is R[j][k], which is the entry (k, j)
    // of Rᵀ.
    double w[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                w[i][j] += rDot[i][k] * rotation[j * 3 + k];
    // The product is skew-symmetric: a turn about z at 0.8 gives w[1][0] = 0.8 and w[0][1] = −0.8,
    // so one entry of each pair is enough.
    return {w[2][1], w[0][2], w[1][0]};
}

// Solves the step at time t from the identity placement and runs the velocity analysis with
// time step h; answers the error of the computed angular velocity against (0, 0, omega).
double AngularVelocityError(RigidBodyModel& model, double t, double h) {
    AnalysisRig rig(model);
    // Three coordinates of the origin, then the four Euler parameters from index 3; 1, 0, 0, 0 is
    // no rotation.
    const std::vector<double> start{0, 0, 0, 1, 0, 0, 0};
    rig.solver.SetPerturbation(h);
    rig.solver.SetTime(t);
    rig.solver.SetPositions(start.data());
    // Fatal assertions need a function returning void, so a failure here is recorded and the
    // helper still returns a number.
    EXPECT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty()) << rig.messages.str();
    EXPECT_TRUE(rig.solver.DoVelocityAnalysis().IsEmpty()) << rig.messages.str();
    const auto omega = AngularVelocity(model, &model.q[3], &model.v[3]);
    return std::hypot(omega[0], omega[1], omega[2] - model.omega);
}

} // namespace

TEST(CKinSolver_ApproximateVelAccAnal, AngularVelocityOfTurningTargetsConvergesWithTheSquareOfTheStep) {
    const KinematicFitReference ref = ReadKinematicFitReference();
    RigidBodyModel model(ref.markers, ref.targets, 0.8);
    const double coarse = AngularVelocityError(model, 0.3, 0.02);
    const double fine = AngularVelocityError(model, 0.3, 0.01);
    EXPECT_LT(coarse, 1e-3);
    // Keeps the finer error well above rounding, since a ratio of two rounding errors would say
    // nothing about the order.
    EXPECT_GT(fine, 1e-9);
    // An error proportional to h² falls by (0.02 / 0.01)² = 4 when the step is halved; 3.8 to 4.2
    // is accepted.
    EXPECT_NEAR(coarse / fine, 4.0, 0.2) << coarse << " " << fine;
}

TEST(CKinSolver_ApproximateVelAccAnal, SoftEquationsMetExactlyGiveTheExactMotion) {
    const KinematicFitReference ref = ReadKinematicFitReference();
    // Targets that the fitted placement meets exactly.
    std::vector<RigidBodyModel::Vec3> targets;
    for (const auto& s : ref.markers) {
        RigidBodyModel::Vec3 p{};
        // Row a of the row-major rotation times the marker, plus the origin: r + R·s.
        for (int a = 0; a < 3; ++a)
            p[a] = ref.r[a] + ref.rotation[3 * a] * s[0] + ref.rotation[3 * a + 1] * s[1] +
                   ref.rotation[3 * a + 2] * s[2];
        targets.push_back(p);
    }
    const double omega = 0.8, t = 0.3;
    RigidBodyModel model(ref.markers, targets, omega);
    AnalysisRig rig(model);
    const std::vector<double> start{0, 0, 0, 1, 0, 0, 0};
    rig.solver.SetTime(t);
    rig.solver.SetPositions(start.data());
    ASSERT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty()) << rig.messages.str();
    ASSERT_TRUE(rig.solver.DoVelocityAnalysis().IsEmpty()) << rig.messages.str();
    const auto w = AngularVelocity(model, &model.q[3], &model.v[3]);
    EXPECT_NEAR(w[0], 0.0, 1e-8);
    EXPECT_NEAR(w[1], 0.0, 1e-8);
    EXPECT_NEAR(w[2], omega, 1e-8);
    // The origin turns with the targets: ṙ = ω × r.
    EXPECT_NEAR(model.v[0], -omega * model.q[1], 1e-8);
    EXPECT_NEAR(model.v[1], omega * model.q[0], 1e-8);
    EXPECT_NEAR(model.v[2], 0.0, 1e-8);

    // Accelerations: no angular acceleration, the origin's centripetal acceleration.
    ASSERT_TRUE(rig.solver.DoAccelerationAnalysis().IsEmpty()) << rig.messages.str();
    // ω × (ω × r) is (−ω²·x, −ω²·y, 0), here −0.64 times the origin's x and y.
    EXPECT_NEAR(model.a[0], -omega * omega * model.q[0], 1e-5);
    EXPECT_NEAR(model.a[1], -omega * omega * model.q[1], 1e-5);
    EXPECT_NEAR(model.a[2], 0.0, 1e-5);
    std::vector<double> a(7);
    rig.solver.GetAccelerations(a.data());
    // Compared without tolerance: the solver must hand out the very numbers the model holds.
    EXPECT_EQ(a, model.a);
    // Each analysis leaves the model at the step's time.
    EXPECT_EQ(model.GetTime(), t);
}

TEST(CKinSolver_ApproximateVelAccAnal, SparseAndSymmetricSolvesGiveTheSameMotion) {
    const KinematicFitReference ref = ReadKinematicFitReference();
    // The velocities and accelerations of one step, with the least-squares systems solved by the
    // sparse factorisation (taking systems of any size) or by the symmetric one only.
    struct Motion {
        std::vector<double> v, a;
    };
    const auto motion = [&](bool sparse) {
        // Each run has its own model and solvers, so the second cannot profit from results of the
        // first.
        RigidBodyModel model(ref.markers, ref.targets, 0.8);
        AnalysisRig rig(model);
        rig.solver.GetSparseFactorisation().SetMinDimension(sparse ? 1 : 1000);
        const std::vector<double> start{0, 0, 0, 1, 0, 0, 0};
        rig.solver.SetTime(0.3);
        rig.solver.SetPositions(start.data());
        EXPECT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty()) << rig.messages.str();
        EXPECT_TRUE(rig.solver.DoVelocityAnalysis().IsEmpty()) << rig.messages.str();
        EXPECT_TRUE(rig.solver.DoAccelerationAnalysis().IsEmpty()) << rig.messages.str();
        // Proves which factorisation ran; if both runs took the same path, the comparison below
        // would pass without testing anything.
        EXPECT_EQ(rig.solver.GetSparseFactorisation().HasFactors(), sparse);
        Motion m{std::vector<double>(7), std::vector<double>(7)};
        rig.solver.GetVelocities(m.v.data());
        rig.solver.GetAccelerations(m.a.data());
        return m;
    };
    const Motion sparse = motion(true);
    const Motion symmetric = motion(false);
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(sparse.v[k], symmetric.v[k], 1e-12) << k;
        EXPECT_NEAR(sparse.a[k], symmetric.a[k], 1e-9) << k;
    }
    // Guards against two motions that agree only because the rotation rates are zero.
    EXPECT_GT(std::abs(sparse.v[4]) + std::abs(sparse.v[5]) + std::abs(sparse.v[6]), 1e-3);
}

TEST(CKinSolver_ApproximateVelAccAnal, FailingPerturbedSolveReturnsItsErrorAndRestoresTheStep) {
    const KinematicFitReference ref = ReadKinematicFitReference();
    RigidBodyModel model(ref.markers, ref.targets, 0.8);
    AnalysisRig rig(model);
    const double t = 0.3, h = 0.01;
    rig.solver.SetPerturbation(h);
    const std::vector<double> start{0, 0, 0, 1, 0, 0, 0};
    rig.solver.SetTime(t);
    rig.solver.SetPositions(start.data());
    ASSERT_TRUE(rig.solver.DoPositionAnalysis().IsEmpty());
    // Copies taken before the failing analysis, to be compared exactly afterwards: the state must
    // be put back, not merely solved again to within a tolerance.
    const std::vector<double> q0 = model.q;
    std::vector<double> lambda0(1);
    rig.solver.GetLambda(lambda0.data());

    // The limit 0.305 lies between the step's time 0.3 and the perturbed time 0.31, so the model
    // still works at the step itself. It is set only after the position analysis has succeeded.
    model.failAfter = t + 0.5 * h;
    const t_ErrVal result = rig.solver.DoVelocityAnalysis();
    EXPECT_TRUE(result == AMech::ERR_POSITION_INCOMPLETE) << result.what();
    EXPECT_NE(rig.messages.str().find("toy model failure\n"), std::string::npos);
    EXPECT_EQ(model.GetTime(), t);
    EXPECT_EQ(model.q, q0);
    std::vector<double> lambda(1);
    rig.solver.GetLambda(lambda.data());
    EXPECT_EQ(lambda, lambda0);

    // The acceleration analysis needs the velocity analysis of the same step.
    EXPECT_TRUE(rig.solver.DoAccelerationAnalysis() == AMech::ERR_VELOCITY_INCOMPLETE);
    // A new step starts from scratch.
    rig.solver.SetTime(t);
    // Setting the time, even to the same value, discards the finished position analysis, so the
    // velocity analysis is refused until positions are solved again.
    EXPECT_TRUE(rig.solver.DoVelocityAnalysis() == AMech::ERR_POSITION_INCOMPLETE);
}
