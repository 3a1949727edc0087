#include "RUzod/kinsolve/CKinSolver_NewtonRaphson.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CNonLinEqSolver.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstRoughStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodNewtonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"
#include "RUzod/optim/CNonLinEqSolverTrustRegion.h"
#include "RUzod/tests/AllocationCount.h"
#include "RUzod/tests/KinToyModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using AMech::CKinSolver_NewtonRaphson;
using kiv_test::FunctionModel;
using kiv_test::PendulumModel;

namespace {

// The solver's message lines, one string per line.
std::vector<std::string> Lines(const std::ostringstream& messages) {
    std::vector<std::string> lines;
    std::istringstream in(messages.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Start positions away from the solution at time t: the rod turned, displaced and the Euler
// parameters scaled.
std::vector<double> PerturbedStart(const PendulumModel& model, double t, double eulerScale = 1.0) {
    const auto exact = model.ExactPositions(t);
    std::vector<double> q(exact.begin(), exact.end());
    q[0] += 0.05;
    q[1] -= 0.04;
    q[2] += 0.02;
    q[3] = eulerScale * (q[3] + 0.03);
    q[4] = eulerScale * 0.02;
    q[5] = eulerScale * -0.01;
    q[6] = eulerScale * (q[6] - 0.04);
    return q;
}

// One equation atan(q) = 0: full Newton steps overshoot from |q| > 1.39.
std::unique_ptr<FunctionModel> ArctanModel() {
    return std::make_unique<FunctionModel>(
        1, [](const double* q, double* f) { f[0] = std::atan(q[0]); },
        [](const double* q, double* j) { j[0] = 1.0 / (1.0 + q[0] * q[0]); });
}

// n coordinates in a chain: Φ_i = q_i + 0.2 sin q_(i+1) − 0.3 q_(i−1) − (i + 1)·t / n, so that the
// Jacobian has three bands, like a chain of segments. With zeroRow ≥ 0 that row is 0 = 0 (a
// consistent, rank-deficient system).
class BandModel : public AMech::CKinematicModel {
public:
    explicit BandModel(std::size_t n, int zeroRow = -1)
        : n(n), zeroRow(zeroRow), q(n, 0.0), v(n, 0.0), a(n, 0.0) {}

    std::uint64_t GetNumCoordinates() const override { return n; }
    std::size_t GetNumParameters() const override { return 0; }
    void SetTime(double t) override { time = t; }
    void SetPositions(const double* values) override { q.assign(values, values + n); }
    void SetVelocities(const double* values) override { v.assign(values, values + n); }
    void SetAccelerations(const double* values) override { a.assign(values, values + n); }
    void SetParameters(const double*) override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetVelocities(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetAccelerations(double* out) const override { std::copy(a.begin(), a.end(), out); }
    void Refresh() override {}

    t_ErrVal EvalConstraints(double* out) override {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Row(i) ? q[i] + (i + 1 < n ? 0.2 * std::sin(q[i + 1]) : 0.0) -
                                  (i > 0 ? 0.3 * q[i - 1] : 0.0) - Rate(i) * time
                            : 0.0;
        return {};
    }
    t_ErrVal EvalConstraintJacobianDense(double* out) override {
        std::fill(out, out + n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            if (!Row(i))
                continue;
            out[i * n + i] = 1.0;
            if (i + 1 < n)
                out[i * n + i + 1] = 0.2 * std::cos(q[i + 1]);
            if (i > 0)
                out[i * n + i - 1] = -0.3;
        }
        return {};
    }
    t_ErrVal EvalVelocityConstraintJacobianDense(double* out) override {
        return EvalConstraintJacobianDense(out);
    }
    // J·v − rate; with v = 0 the explicit time derivative.
    t_ErrVal EvalVelocityConstraints(double* out) override {
        std::vector<double> jacobian(n * n);
        EvalConstraintJacobianDense(jacobian.data());
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                sum += jacobian[i * n + j] * v[j];
            out[i] = Row(i) ? sum - Rate(i) : 0.0;
        }
        return {};
    }
    // Minus the acceleration-level values at zero accelerations: the sine's curvature term.
    t_ErrVal EvalAccelerationRHS(double* out) override {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Row(i) && i + 1 < n ? 0.2 * std::sin(q[i + 1]) * v[i + 1] * v[i + 1] : 0.0;
        return {};
    }

private:
    bool Row(std::size_t i) const { return static_cast<int>(i) != zeroRow; }
    double Rate(std::size_t i) const { return static_cast<double>(i + 1) / static_cast<double>(n); }

    std::size_t n;
    int zeroRow;
    double time = 0.0;
    std::vector<double> q, v, a;
};

struct BandResult {
    t_ErrVal position, velocity, acceleration;
    std::vector<double> q, v, a;
    std::string messages;
    bool sparsePosition = false;
    bool sparseVelocity = false;
};

BandResult SolveBand(BandModel& model, bool sparse, double t) {
    const std::size_t n = model.GetNumCoordinates();
    CKinSolver_NewtonRaphson solver(model);
    solver.SetSparseFactorisation(sparse);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    const std::vector<double> start(n, 0.1);
    solver.SetPositions(start.data());
    solver.SetTime(t);
    BandResult result;
    result.position = solver.DoPositionAnalysis();
    result.sparsePosition = solver.LastPositionStepWasSparse();
    result.velocity = solver.DoVelocityAnalysis();
    result.sparseVelocity = solver.LastVelocityAnalysisWasSparse();
    result.acceleration = solver.DoAccelerationAnalysis();
    result.q.resize(n);
    result.v.resize(n);
    result.a.resize(n);
    solver.GetPositions(result.q.data());
    solver.GetVelocities(result.v.data());
    solver.GetAccelerations(result.a.data());
    result.messages = messages.str();
    return result;
}

void ExpectAllNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << k;
}

} // namespace

TEST(CKinSolver_NewtonRaphson, SparseAndDenseFactorisationsGiveTheSameMotion) {
    BandModel model(48);
    const BandResult sparse = SolveBand(model, true, 0.7);
    const BandResult dense = SolveBand(model, false, 0.7);
    ASSERT_TRUE(sparse.position.IsEmpty());
    ASSERT_TRUE(sparse.velocity.IsEmpty());
    ASSERT_TRUE(sparse.acceleration.IsEmpty());
    ASSERT_TRUE(dense.position.IsEmpty());
    EXPECT_TRUE(sparse.sparsePosition);
    EXPECT_TRUE(sparse.sparseVelocity);
    EXPECT_FALSE(dense.sparsePosition);
    EXPECT_FALSE(dense.sparseVelocity);
    EXPECT_EQ(sparse.messages, "");
    EXPECT_EQ(dense.messages, "");
    ExpectAllNear(sparse.q, dense.q, 1e-12);
    ExpectAllNear(sparse.v, dense.v, 1e-12);
    ExpectAllNear(sparse.a, dense.a, 1e-12);
    // The solution is the model's: a moving chain.
    EXPECT_GT(std::abs(sparse.v[10]), 1e-3);
    EXPECT_GT(std::abs(sparse.a[10]), 1e-6);
    std::vector<double> phi(48);
    model.SetPositions(sparse.q.data());
    model.SetTime(0.7);
    model.EvalConstraints(phi.data());
    for (const double value : phi)
        EXPECT_LT(std::abs(value), 1e-12);
}

namespace {

// The band model that notes how the solver sets its velocities and accelerations: "v0" for zero
// velocities, "v" for others, "v+" for velocities set before zero accelerations, "a0" and "a" in
// the same way.
class CallNotingBandModel : public BandModel {
public:
    using BandModel::BandModel;
    void SetVelocities(const double* values) override {
        calls.push_back(AllZero(values) ? "v0" : "v");
        BandModel::SetVelocities(values);
    }
    void SetVelocitiesBeforeZeroAccelerations(const double* values) override {
        calls.push_back("v+");
        BandModel::SetVelocities(values);
    }
    void SetAccelerations(const double* values) override {
        calls.push_back(AllZero(values) ? "a0" : "a");
        BandModel::SetAccelerations(values);
    }
    std::vector<std::string> calls;

private:
    bool AllZero(const double* values) const {
        return std::all_of(values, values + GetNumCoordinates(), [](double x) { return x == 0.0; });
    }
};

} // namespace

// The solved velocities are set through the call that announces the zero accelerations the
// acceleration analysis starts from, so that a model may set both in one go; the default of that
// call sets the velocities alone, and the motion is the same either way.
TEST(CKinSolver_NewtonRaphson, TheSolvedVelocitiesAnnounceTheZeroAccelerationsThatFollow) {
    for (const bool sparse : {true, false}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        CallNotingBandModel noting(12);
        BandModel plain(12);
        const BandResult announced = SolveBand(noting, sparse, 0.4);
        const BandResult reference = SolveBand(plain, sparse, 0.4);
        ASSERT_TRUE(announced.acceleration.IsEmpty());
        const std::vector<std::string> expected = {"v0", "v+", "a0", "a"};
        const std::vector<std::string> tail(noting.calls.end() - 4, noting.calls.end());
        EXPECT_EQ(tail, expected);
        EXPECT_EQ(announced.v, reference.v);
        EXPECT_EQ(announced.a, reference.a);
    }
}

TEST(CKinSolver_NewtonRaphson, RankDeficientJacobiansTakeTheDenseFactorisation) {
    // One row 0 = 0: the sparse factorisation refuses, the dense one finds rank n − 1 in every
    // iteration and gives up after its attempts, as without the sparse factorisation.
    BandModel model(40, 17);
    const BandResult sparse = SolveBand(model, true, 0.3);
    const BandResult dense = SolveBand(model, false, 0.3);
    EXPECT_FALSE(sparse.sparsePosition);
    EXPECT_TRUE(sparse.position == dense.position);
    EXPECT_EQ(sparse.messages, dense.messages);
    EXPECT_NE(sparse.messages.find("Position analysis failed :  39  independent constraints and 40 unknowns"),
              std::string::npos);
    ExpectAllNear(sparse.q, dense.q, 0.0);
}

namespace {

// The band model with its Jacobians' structure (the three bands, all rows, places that are zero
// in the zero row included): the values come from the dense rows at those places. It counts
// the dense and the structured Jacobian evaluations.
class StructuredBandModel : public BandModel {
public:
    using BandModel::BandModel;

    bool GetConstraintJacobianStructure(std::vector<int>& rowStarts,
                                        std::vector<int>& columns) const override {
        const std::size_t n = GetNumCoordinates();
        rowStarts.assign(1, 0);
        columns.clear();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i > 0 ? i - 1 : 0; j <= std::min(i + 1, n - 1); ++j)
                columns.push_back(static_cast<int>(j));
            rowStarts.push_back(static_cast<int>(columns.size()));
        }
        return true;
    }
    bool GetVelocityConstraintJacobianStructure(std::vector<int>& rowStarts,
                                                std::vector<int>& columns) const override {
        return GetConstraintJacobianStructure(rowStarts, columns);
    }
    t_ErrVal EvalConstraintJacobianValues(double* values) override {
        ++structuredEvaluations;
        return Gather(values);
    }
    t_ErrVal EvalVelocityConstraintJacobianValues(double* values) override {
        ++structuredEvaluations;
        return Gather(values);
    }
    t_ErrVal EvalConstraintJacobianDense(double* out) override {
        ++denseEvaluations;
        return BandModel::EvalConstraintJacobianDense(out);
    }
    t_ErrVal EvalVelocityConstraintJacobianDense(double* out) override {
        ++denseEvaluations;
        return BandModel::EvalConstraintJacobianDense(out);
    }
    // The velocity constraints of the band model read the dense Jacobian itself: not counted.
    t_ErrVal EvalVelocityConstraints(double* out) override {
        const int dense = denseEvaluations;
        const t_ErrVal error = BandModel::EvalVelocityConstraints(out);
        denseEvaluations = dense;
        return error;
    }

    int denseEvaluations = 0;
    int structuredEvaluations = 0;

private:
    t_ErrVal Gather(double* values) {
        const std::size_t n = GetNumCoordinates();
        std::vector<double> dense(n * n);
        BandModel::EvalConstraintJacobianDense(dense.data());
        std::vector<int> rowStarts, columns;
        GetConstraintJacobianStructure(rowStarts, columns);
        for (std::size_t i = 0; i < n; ++i)
            for (int p = rowStarts[i]; p < rowStarts[i + 1]; ++p)
                values[p] = dense[i * n + static_cast<std::size_t>(columns[static_cast<std::size_t>(p)])];
        return {};
    }
};

} // namespace

TEST(CKinSolver_NewtonRaphson, AModelsJacobianStructureIsFactorisedWithoutDenseJacobians) {
    struct Case {
        const char* name;
        std::size_t n;
        int zeroRow;
        bool sparse;           // the factorisation switched on
        bool expectStructured; // no dense Jacobian evaluated
    };
    const Case cases[] = {
        {"regular", 48, -1, true, true},
        {"switched off", 48, -1, false, false},
        // The zero row: the structured factorisation refuses, the dense one decides as without
        // the structure (its dense matrix is formed from the structured values).
        {"rank deficient", 40, 17, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredBandModel structured(c.n, c.zeroRow);
        BandModel plain(c.n, c.zeroRow);
        const BandResult result = SolveBand(structured, c.sparse, 0.7);
        const BandResult expected = SolveBand(plain, c.sparse, 0.7);
        EXPECT_TRUE(result.position == expected.position);
        EXPECT_TRUE(result.velocity == expected.velocity);
        EXPECT_TRUE(result.acceleration == expected.acceleration);
        EXPECT_EQ(result.messages, expected.messages);
        EXPECT_EQ(result.sparsePosition, expected.sparsePosition);
        EXPECT_EQ(result.sparseVelocity, expected.sparseVelocity);
        if (c.expectStructured) {
            EXPECT_EQ(structured.denseEvaluations, 0);
            EXPECT_GT(structured.structuredEvaluations, 0);
        } else {
            EXPECT_GT(structured.denseEvaluations, 0);
            EXPECT_EQ(structured.structuredEvaluations, 0);
        }
        // The same motion: the factorisations differ by their orderings only, so the Newton
        // steps agree to rounding and the converged positions to far below the 1e-12 tolerance
        // of the analysis.
        ExpectAllNear(result.q, expected.q, 1e-12);
        ExpectAllNear(result.v, expected.v, 1e-12);
        ExpectAllNear(result.a, expected.a, 1e-12);
    }
}

TEST(CKinSolver_NewtonRaphson, DrivenPendulumFollowsTheExactMotion) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);

    std::vector<double> q = PerturbedStart(model, 0.0);
    for (int step = 0; step <= 20; ++step) {
        const double t = 0.1 * step;
        SCOPED_TRACE(t);
        solver.SetPositions(q.data());
        solver.SetTime(t);
        ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty());
        EXPECT_LT(solver.GetKinematicError(), 1e-12);
        ASSERT_TRUE(solver.DoVelocityAnalysis().IsEmpty());
        ASSERT_TRUE(solver.DoAccelerationAnalysis().IsEmpty());

        solver.GetPositions(q.data());
        const auto exactQ = model.ExactPositions(t);
        for (int k = 0; k < 7; ++k) {
            EXPECT_NEAR(q[k], exactQ[k], 1e-9) << k;
            EXPECT_EQ(q[k], model.q[k]) << "the model holds the solver's positions";
        }
        std::vector<double> v(6), a(6);
        solver.GetVelocities(v.data());
        solver.GetAccelerations(a.data());
        const auto exactV = model.ExactVelocities(t);
        const auto exactA = model.ExactAccelerations(t);
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(v[k], exactV[k], 1e-9) << k;
            EXPECT_NEAR(a[k], exactA[k], 1e-9) << k;
            EXPECT_EQ(v[k], model.v[k]);
            EXPECT_EQ(a[k], model.a[k]);
        }
    }
    // A square, full-rank system: no attempts, no warning.
    EXPECT_EQ(messages.str(), "");
}

namespace {

// The driven pendulum telling its velocity rows at rest itself (the driver row's rate of time),
// noting every velocity set; its velocity Jacobian fails on demand.
class RestTellingPendulum : public PendulumModel {
public:
    bool EvalVelocityConstraintsAtRest(double* out) override {
        std::fill(out, out + GetNumVelocityConstraintRows(), 0.0);
        out[5] = -ThetaDot(time);
        return true;
    }
    void SetVelocities(const double* values) override {
        velocitySets.emplace_back(values, values + 6);
        PendulumModel::SetVelocities(values);
    }
    t_ErrVal EvalVelocityConstraintJacobianDense(double* out) override {
        if (failVelocityJacobian)
            return AMech::ERR_FUNCTION_NOT_AVAILABLE;
        return PendulumModel::EvalVelocityConstraintJacobianDense(out);
    }
    std::vector<std::vector<double>> velocitySets;
    bool failVelocityJacobian = false;
};

} // namespace

// A model that tells its velocity rows at rest is not set at rest for them: the motion is that of
// the evaluation at rest, to the bit. A velocity analysis that fails after the rows were told
// leaves the model at rest, as the evaluation at rest would have.
TEST(CKinSolver_NewtonRaphson, RowsAtRestToldByTheModelGiveTheMotionOfTheEvaluationAtRest) {
    PendulumModel plain;
    RestTellingPendulum telling;
    CKinSolver_NewtonRaphson plainSolver(plain), tellingSolver(telling);
    for (CKinSolver_NewtonRaphson* solver : {&plainSolver, &tellingSolver})
        solver->SetPositionTolerance(1e-12);
    std::vector<double> q = PerturbedStart(plain, 0.0);
    for (int step = 0; step <= 10; ++step) {
        const double t = 0.1 * step;
        SCOPED_TRACE(t);
        telling.velocitySets.clear();
        for (CKinSolver_NewtonRaphson* solver : {&plainSolver, &tellingSolver}) {
            solver->SetPositions(q.data());
            solver->SetTime(t);
            ASSERT_TRUE(solver->DoPositionAnalysis().IsEmpty());
            ASSERT_TRUE(solver->DoVelocityAnalysis().IsEmpty());
            ASSERT_TRUE(solver->DoAccelerationAnalysis().IsEmpty());
        }
        EXPECT_EQ(telling.q, plain.q);
        EXPECT_EQ(telling.v, plain.v);
        EXPECT_EQ(telling.a, plain.a);
        // Only the solved velocities were set.
        ASSERT_EQ(telling.velocitySets.size(), 1u);
        EXPECT_EQ(telling.velocitySets[0], std::vector<double>(plain.v.begin(), plain.v.end()));
        plainSolver.GetPositions(q.data());
    }
    telling.failVelocityJacobian = true;
    tellingSolver.SetPositions(q.data());
    tellingSolver.SetTime(1.1);
    ASSERT_TRUE(tellingSolver.DoPositionAnalysis().IsEmpty());
    EXPECT_TRUE(tellingSolver.DoVelocityAnalysis() == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(telling.v[k], 0.0) << k;
}

namespace {

// The rest-telling pendulum with its joint rows told as −0 (the driver row as before).
class NegativeZeroRestPendulum : public RestTellingPendulum {
public:
    bool EvalVelocityConstraintsAtRest(double* out) override {
        RestTellingPendulum::EvalVelocityConstraintsAtRest(out);
        std::fill(out, out + 5, -0.0);
        return true;
    }
};

} // namespace

// The right-hand side of the velocity solve is the rows told at rest, to the bit (−0 rows and the
// driver's row alike), whatever the last step's analyses left in the solver: a solver that has
// run earlier steps gives the motion of a new one.
TEST(CKinSolver_NewtonRaphson, RowsToldAtRestAreTheRightHandSideWhateverEarlierStepsLeft) {
    NegativeZeroRestPendulum model;
    CKinSolver_NewtonRaphson running(model);
    running.SetPositionTolerance(1e-12);
    std::vector<double> q = PerturbedStart(model, 0.0);
    for (int step = 0; step <= 6; ++step) {
        const double t = 0.15 * step + 0.05;
        SCOPED_TRACE(t);
        CKinSolver_NewtonRaphson fresh(model);
        fresh.SetPositionTolerance(1e-12);
        std::vector<double> v[2], a[2];
        int k = 0;
        for (CKinSolver_NewtonRaphson* solver : {&running, &fresh}) {
            solver->SetPositions(q.data());
            solver->SetTime(t);
            ASSERT_TRUE(solver->DoPositionAnalysis().IsEmpty());
            ASSERT_TRUE(solver->DoVelocityAnalysis().IsEmpty());
            ASSERT_TRUE(solver->DoAccelerationAnalysis().IsEmpty());
            v[k].resize(6);
            a[k].resize(6);
            solver->GetVelocities(v[k].data());
            solver->GetAccelerations(a[k].data());
            ++k;
        }
        const auto exactV = model.ExactVelocities(t);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v[0][i]), std::bit_cast<std::uint64_t>(v[1][i])) << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a[0][i]), std::bit_cast<std::uint64_t>(a[1][i])) << i;
            EXPECT_NEAR(v[0][i], exactV[i], 1e-9) << i;
        }
        running.GetPositions(q.data());
    }
}

TEST(CKinSolver_NewtonRaphson, ZeroIterationsFailWithoutEvaluating) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetMaxIterations(0);
    const auto exact = model.ExactPositions(0.0);
    solver.SetPositions(exact.data());
    solver.SetTime(0.0);
    const t_ErrVal result = solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_POSITION_MAX_ITERATIONS);
    EXPECT_STREQ(result.what(), "Maximally number of iterations is exceeded in position analysis");
    EXPECT_EQ(model.constraintEvaluations, 0);
    EXPECT_TRUE(model.positionHistory.empty());
    EXPECT_EQ(messages.str(),
              "Failed to resolve kinematic constraints. Too many iterations used (final kin. error = "
              "0.000000E+00).\n");
    // The following levels answer the position status.
    EXPECT_TRUE(solver.DoVelocityAnalysis() == AMech::ERR_POSITION_INCOMPLETE);
    EXPECT_TRUE(solver.DoAccelerationAnalysis() == AMech::ERR_POSITION_INCOMPLETE);
}

TEST(CKinSolver_NewtonRaphson, IterationLimitEndsAnAnalysisThatWouldConvergeLater) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    solver.SetMaxIterations(2);
    const std::vector<double> q = PerturbedStart(model, 0.5);
    solver.SetPositions(q.data());
    solver.SetTime(0.5);
    EXPECT_TRUE(solver.DoPositionAnalysis() == AMech::ERR_POSITION_MAX_ITERATIONS);
    // Two steps, each after an evaluation; the point after the last step is not evaluated.
    EXPECT_EQ(model.constraintEvaluations, 2);
    EXPECT_EQ(model.jacobianEvaluations, 2);
    EXPECT_GT(solver.GetKinematicError(), 1e-12);
    EXPECT_EQ(Lines(messages).size(), 1u);

    // With enough iterations the same start converges.
    solver.SetMaxIterations(100);
    solver.SetPositions(q.data());
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
}

TEST(CKinSolver_NewtonRaphson, StartWithinToleranceSucceedsAfterOneEvaluation) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    const double t = 0.7;
    const auto exact = model.ExactPositions(t);
    solver.SetPositions(exact.data());
    solver.SetTime(t);
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    EXPECT_EQ(model.constraintEvaluations, 1);
    EXPECT_EQ(model.jacobianEvaluations, 0);
    ASSERT_EQ(model.positionHistory.size(), 1u);
    std::vector<double> q(7);
    solver.GetPositions(q.data());
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(q[k], exact[k]);
}

// A start carried forward from the last step: the analysis takes a Newton step even from within
// the tolerance, and once within it goes on with steps on the last factors (no new Jacobian) while
// they shrink the error tenfold, down to a millionth of the tolerance; without the flag the same
// starts end at the first point within the tolerance.
TEST(CKinSolver_NewtonRaphson, APredictedStartIsTakenOnToTheExactSolution) {
    const struct {
        double start;
        bool predicted;
        int jacobians;
        int evaluations;
        double largestError;
    } cases[] = {
        // atan: q1 = -0.0177 after the first step, q2 ≈ (2/3)·q1³ ≈ 3.7e-6, within 1e-3; the
        // steps on the factors at q1 shrink the error by q1² ≈ 3e-4 each: 1.2e-9, then 4e-13.
        {0.3, false, 2, 3, 1e-5},
        {0.3, true, 2, 5, 1e-12},
        // Within the tolerance at the start: without the flag no step; with it one step to
        // (2/3)·(1e-4)³ and nothing left to refine.
        {1e-4, false, 0, 1, 2e-4},
        {1e-4, true, 1, 2, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.predicted ? " predicted" : ""));
        auto model = ArctanModel();
        CKinSolver_NewtonRaphson solver(*model);
        solver.SetPositionTolerance(1e-3);
        solver.SetPredictedStart(c.predicted);
        solver.SetPositions(&c.start);
        solver.SetTime(0.0);
        EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
        EXPECT_EQ(model->jacobianEvaluations, c.jacobians);
        EXPECT_EQ(model->constraintEvaluations, c.evaluations);
        EXPECT_EQ(solver.GetPositionStepCount(), c.jacobians);
        double q = 0.0;
        solver.GetPositions(&q);
        EXPECT_LT(std::abs(q), c.largestError);
        EXPECT_EQ(solver.GetKinematicError(), std::abs(std::atan(q)));
    }
}

TEST(CKinSolver_NewtonRaphson, SmallStepFlagTakesExactlyOneFullStep) {
    auto model = ArctanModel();
    CKinSolver_NewtonRaphson solver(*model);
    solver.SetRelaxation(0.25); // the flag overrides the relaxation
    solver.SetSmallStepFlag(1);
    const double q0 = 3.0;
    solver.SetPositions(&q0);
    solver.SetTime(0.0);
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    EXPECT_EQ(model->jacobianEvaluations, 1);
    EXPECT_EQ(model->constraintEvaluations, 2);
    double q = 0;
    solver.GetPositions(&q);
    // One full Newton step, although it makes the error grow.
    EXPECT_DOUBLE_EQ(q, q0 - std::atan(q0) * (1 + q0 * q0));
    EXPECT_DOUBLE_EQ(solver.GetKinematicError(), std::abs(std::atan(q)));
}

TEST(CKinSolver_NewtonRaphson, StepThatRaisesTheViolationIsHalved) {
    auto model = ArctanModel();
    CKinSolver_NewtonRaphson solver(*model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    const double q0 = 1.5;
    solver.SetPositions(&q0);
    solver.SetTime(0.0);
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    double q = 1;
    solver.GetPositions(&q);
    EXPECT_NEAR(q, 0.0, 1e-12);
    EXPECT_EQ(messages.str(), "");

    // Written once each: the start, the full step (whose error is larger), then halfway back along
    // it.
    const auto& history = model->positionHistory;
    ASSERT_GE(history.size(), 3u);
    const double full = q0 - std::atan(q0) * (1 + q0 * q0);
    EXPECT_EQ(history[0][0], q0);
    EXPECT_DOUBLE_EQ(history[1][0], full);
    EXPECT_GT(std::abs(std::atan(full)), std::abs(std::atan(q0)));
    EXPECT_DOUBLE_EQ(history[2][0], q0 - 0.5 * (q0 - full));
    for (std::size_t k = 1; k < history.size(); ++k)
        EXPECT_NE(history[k][0], history[k - 1][0]) << k;
}

TEST(CKinSolver_NewtonRaphson, StepIntoUndefinedConstraintsIsHalvedLikeAGrowingOne) {
    // sqrt(q) − 0.05: the full first step from q = 1 lands at −0.9, where the value is NaN.
    FunctionModel model(
        1, [](const double* q, double* f) { f[0] = std::sqrt(q[0]) - 0.05; },
        [](const double* q, double* j) { j[0] = 0.5 / std::sqrt(q[0]); });
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    const double q0 = 1.0;
    solver.SetPositions(&q0);
    solver.SetTime(0.0);
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    double q = 0;
    solver.GetPositions(&q);
    EXPECT_NEAR(q, 0.0025, 1e-12);
    ASSERT_GE(model.positionHistory.size(), 3u);
    EXPECT_NEAR(model.positionHistory[1][0], -0.9, 1e-15);
    EXPECT_NEAR(model.positionHistory[2][0], 0.05, 1e-15);
    EXPECT_FALSE(std::isnan(solver.GetKinematicError()));
}

TEST(CKinSolver_NewtonRaphson, ConstraintsThatStayUndefinedFailInsteadOfConverging) {
    FunctionModel model(
        1, [](const double*, double* f) { f[0] = std::nan(""); },
        [](const double*, double* j) { j[0] = 1.0; });
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    const double q0 = 0.5;
    solver.SetPositions(&q0);
    solver.SetTime(0.0);
    const t_ErrVal result = solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_POSITION_CONSTRAINTS) << result.what();
    EXPECT_TRUE(solver.GetPositionStatus() == AMech::ERR_POSITION_INCOMPLETE);
    double q = 0;
    solver.GetPositions(&q);
    EXPECT_EQ(q, q0);
    EXPECT_EQ(model.positionHistory.back()[0], q0);
}

// The error of an evaluation is the largest magnitude of the rows (the first NaN's magnitude when a
// row is NaN) and the error sum the sum of the magnitudes in the rows' order (NaN when a row is),
// whatever the rows' signs and wherever a NaN or an infinity lies.
TEST(CKinSolver_NewtonRaphson, TheErrorAndItsSumAreThoseOfTheRowsMagnitudes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> cases = {{-0.0, 3.0, -5.0, 2.0},
                                                    {1e-300, -1e300, 0.1, 0.2},
                                                    {0.1, -nan, 7.0, -inf},
                                                    {-inf, 2.0, nan, 1.0},
                                                    {5e-324, -5e-324},
                                                    {nan},
                                                    {0.3, 0.1, 0.2, -0.7, 1e-17},
                                                    {2.0, -std::nan("5"), std::nan("9"), inf}};
    for (const std::vector<double>& rows : cases) {
        SCOPED_TRACE(::testing::PrintToString(rows));
        FunctionModel model(
            rows.size(), [&rows](const double*, double* f) { std::copy(rows.begin(), rows.end(), f); },
            [&rows](const double*, double* j) {
                const std::size_t n = rows.size();
                std::fill(j, j + n * n, 0.0);
                for (std::size_t k = 0; k < n; ++k)
                    j[k * n + k] = 1.0;
            });
        CKinSolver_NewtonRaphson solver(model);
        std::ostringstream messages;
        solver.SetMessageStream(&messages);
        // One step: the error and its sum stay those of the start's rows.
        solver.SetMaxIterations(1);
        const std::vector<double> q(rows.size(), 0.0);
        solver.SetPositions(q.data());
        solver.SetTime(0.0);
        solver.DoPositionAnalysis();
        ASSERT_EQ(model.constraintEvaluations, 1);
        double largest = 0.0, sum = 0.0;
        bool undefined = false;
        for (const double row : rows) {
            sum += std::fabs(row);
            if (!undefined && std::isnan(row)) {
                largest = std::fabs(row);
                undefined = true;
            }
            if (!undefined)
                largest = std::max(largest, std::fabs(row));
        }
        const double error = solver.GetKinematicError(), errorSum = solver.GetKinematicErrorSum();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(error), std::bit_cast<std::uint64_t>(largest))
            << error << " vs " << largest;
        // A sum that meets two NaNs may carry either one's payload (the order of an addition's
        // operands is the compiler's), so a NaN sum is compared as NaN only.
        if (std::isnan(sum))
            EXPECT_TRUE(std::isnan(errorSum)) << errorSum;
        else
            EXPECT_EQ(std::bit_cast<std::uint64_t>(errorSum), std::bit_cast<std::uint64_t>(sum))
                << errorSum << " vs " << sum;
    }
}

TEST(CKinSolver_NewtonRaphson, StepFactorBelowLimitRestoresPositionsAndFails) {
    // A model whose Jacobian has the wrong sign: every step along it raises the violation.
    FunctionModel model(
        2,
        [](const double* q, double* f) {
            f[0] = q[0];
            f[1] = q[1] - 0.5 * q[0];
        },
        [](const double*, double* j) {
            j[0] = -1;
            j[1] = 0;
            j[2] = 0.5;
            j[3] = -1;
        });
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    const double q0[2] = {1.0, 0.25};
    solver.SetPositions(q0);
    solver.SetTime(0.0);
    const t_ErrVal result = solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_POSITION_CONSTRAINTS);
    EXPECT_STREQ(result.what(), "Failed to solve position constriants");

    double q[2];
    solver.GetPositions(q);
    EXPECT_EQ(q[0], q0[0]);
    EXPECT_EQ(q[1], q0[1]);
    EXPECT_EQ(model.positionHistory.back()[0], q0[0]);
    EXPECT_EQ(model.positionHistory.back()[1], q0[1]);
    // One step, then 17 halvings down to the first factor below 1e-5 (2^-17), each evaluated.
    EXPECT_EQ(model.jacobianEvaluations, 1);
    EXPECT_EQ(model.constraintEvaluations, 2 + 17);
    const auto lines = Lines(messages);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to resolve kinematic constraints (final kin. error = ", 0), 0u)
        << lines[0];
    EXPECT_TRUE(solver.DoVelocityAnalysis() == AMech::ERR_POSITION_INCOMPLETE);
}

TEST(CKinSolver_NewtonRaphson, UndrivenPendulumIsIndeterminateAfterFiveAttempts) {
    PendulumModel model(false);
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    // Far enough away that six consecutive iterations are needed.
    const std::vector<double> q = PerturbedStart(model, 0.0, 10.0);
    solver.SetPositions(q.data());
    solver.SetTime(0.0);
    const t_ErrVal result = solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_KIN_INDETERMINATE);
    EXPECT_STREQ(result.what(), "Model is kinematically indeterminate");
    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        expected.push_back("Position analysis failed :  6  independent constraints and 7 unknowns");
        expected.push_back("    - attemps to continue (attempt no. " + std::to_string(attempt) + ")");
    }
    EXPECT_EQ(Lines(messages), expected);
    EXPECT_EQ(model.jacobianEvaluations, 6);
}

TEST(CKinSolver_NewtonRaphson, ConsistentRedundantRowsWarnAfterTheAccelerationAnalysis) {
    PendulumModel model(true, PendulumModel::Extra::Redundant);
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    solver.SetPositionTolerance(1e-12);
    const double t = 0.4;
    const std::vector<double> q0 = PerturbedStart(model, t);
    solver.SetPositions(q0.data());
    solver.SetTime(t);
    ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    ASSERT_TRUE(solver.DoVelocityAnalysis().IsEmpty());
    EXPECT_EQ(messages.str(), "");
    ASSERT_TRUE(solver.DoAccelerationAnalysis().IsEmpty());
    EXPECT_EQ(messages.str(),
              "WARNING  :  Model is kinematically indeterminate. Additional constraints appear to be "
              "dependent (1 redundant constraint(s) found), so analysis completed successfully.\n");
    std::vector<double> q(7), a(6);
    solver.GetPositions(q.data());
    solver.GetAccelerations(a.data());
    const auto exactQ = model.ExactPositions(t);
    const auto exactA = model.ExactAccelerations(t);
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(q[k], exactQ[k], 1e-9);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(a[k], exactA[k], 1e-9);
}

TEST(CKinSolver_NewtonRaphson, InconsistentRowsAreOverConstrained) {
    PendulumModel model(true, PendulumModel::Extra::Inconsistent);
    CKinSolver_NewtonRaphson solver(model);
    std::ostringstream messages;
    solver.SetMessageStream(&messages);
    const auto exact = model.ExactPositions(0.0);
    solver.SetPositions(exact.data());
    solver.SetTime(0.0);
    const t_ErrVal result = solver.DoPositionAnalysis();
    EXPECT_TRUE(result == AMech::ERR_KIN_OVERCONSTRAINED);
    EXPECT_EQ(messages.str(), "Position analysis failed :  1 unsolvable constraint(s) found\n");
}

TEST(CKinSolver_NewtonRaphson, ModelErrorsArePassedOnUnchanged) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    const t_ErrVal modelError("segment without mass");
    model.failConstraints = modelError;
    const auto exact = model.ExactPositions(0.0);
    solver.SetPositions(exact.data());
    solver.SetTime(0.0);
    EXPECT_TRUE(solver.DoPositionAnalysis() == modelError);
    EXPECT_TRUE(solver.GetPositionStatus() == AMech::ERR_POSITION_INCOMPLETE);
}

TEST(CKinSolver_NewtonRaphson, StatusesFollowTheStateAndReturningThemAllocatesNothing) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    EXPECT_TRUE(solver.GetPositionStatus().IsEmpty());
    const auto exact = model.ExactPositions(0.0);
    solver.SetPositions(exact.data());
    solver.SetTime(0.0);
    EXPECT_TRUE(solver.GetPositionStatus() == AMech::ERR_POSITION_INCOMPLETE);
    EXPECT_TRUE(solver.GetVelocityStatus() == AMech::ERR_VELOCITY_INCOMPLETE);
    EXPECT_TRUE(solver.GetAccelerationStatus() == AMech::ERR_ACCELERATION_INCOMPLETE);
    EXPECT_EQ(model.timeSets, 1);

    // The acceleration level needs the velocity level of the same state.
    ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    t_ErrVal early;
    const long before = TestAllocationCount();
    early = solver.DoAccelerationAnalysis();
    const long after = TestAllocationCount();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(early == AMech::ERR_VELOCITY_INCOMPLETE);

    ASSERT_TRUE(solver.DoVelocityAnalysis().IsEmpty());
    ASSERT_TRUE(solver.DoAccelerationAnalysis().IsEmpty());
    solver.SetAccelerations(model.a.data());
    EXPECT_TRUE(solver.GetAccelerationStatus() == AMech::ERR_ACCELERATION_INCOMPLETE);
    EXPECT_TRUE(solver.GetVelocityStatus().IsEmpty());
    solver.SetPositions(exact.data());
    EXPECT_TRUE(solver.GetPositionStatus() == AMech::ERR_POSITION_INCOMPLETE);
}

TEST(CKinSolver_NewtonRaphson, CreatesTheNonLinearEquationSolversByKind) {
    PendulumModel model;
    CKinSolver_NewtonRaphson solver(model);
    using namespace RUzod::Opt;
    const std::vector<std::function<bool(CNonLinEqSolver*)>> kinds = {
        [](CNonLinEqSolver* s) { return dynamic_cast<CNonLinEqSolverNewtonRaphsonBase*>(s) != nullptr; },
        [](CNonLinEqSolver* s) { return dynamic_cast<CNonLinEqSolverNewtonRaphsonRelax*>(s) != nullptr; },
        [](CNonLinEqSolver* s) { return dynamic_cast<CNonLinEqSolverNewtonRaphsonGSS*>(s) != nullptr; },
        [](CNonLinEqSolver* s) {
            return dynamic_cast<CNonLinEqSolverContinuationMethodConstStep*>(s) != nullptr;
        },
        [](CNonLinEqSolver* s) {
            return dynamic_cast<CNonLinEqSolverContinuationMethodConstRoughStep*>(s) != nullptr;
        },
    };
    for (int kind = 0; kind < 5; ++kind) {
        auto made = solver.CreateNonLinEqSolver(kind);
        ASSERT_NE(made, nullptr) << kind;
        EXPECT_TRUE(kinds[kind](made.get())) << kind;
        EXPECT_EQ(made->problem, &solver.GetNonLinEqModel());
    }
    EXPECT_EQ(solver.CreateNonLinEqSolver(5), nullptr);
    EXPECT_EQ(solver.CreateNonLinEqSolver(-1), nullptr);

    solver.SetMainNonLinEqSolver(solver.CreateNonLinEqSolver(1));
    solver.AddFallbackNonLinEqSolver(solver.CreateNonLinEqSolver(2));
    solver.AddFallbackNonLinEqSolver(solver.CreateNonLinEqSolver(3));
    EXPECT_NE(solver.GetMainNonLinEqSolver(), nullptr);
    EXPECT_EQ(solver.GetNumFallbackNonLinEqSolvers(), 2u);
}

// The position equations through the adapter: the general solvers see the model's Jacobian in
// their own (column-major) order and reach the kinematic solver's positions.
TEST(CNonLinEqKinModel, EquationSolversReachTheKinematicSolversPositions) {
    const double t = 0.9;
    PendulumModel reference;
    CKinSolver_NewtonRaphson kinSolver(reference);
    kinSolver.SetPositionTolerance(1e-12);
    const std::vector<double> start = PerturbedStart(reference, t);
    kinSolver.SetPositions(start.data());
    kinSolver.SetTime(t);
    ASSERT_TRUE(kinSolver.DoPositionAnalysis().IsEmpty());
    std::vector<double> expected(7);
    kinSolver.GetPositions(expected.data());

    using namespace RUzod::Opt;
    using Make = std::function<std::unique_ptr<CNonLinEqSolver>(CKinSolver_NewtonRaphson&)>;
    const std::vector<std::pair<const char*, Make>> solvers = {
        {"NewtonRaphsonBase", [](CKinSolver_NewtonRaphson& s) { return s.CreateNonLinEqSolver(0); }},
        {"NewtonRaphsonRelax", [](CKinSolver_NewtonRaphson& s) { return s.CreateNonLinEqSolver(1); }},
        {"NewtonRaphsonGSS", [](CKinSolver_NewtonRaphson& s) { return s.CreateNonLinEqSolver(2); }},
        {"ContinuationConstStep", [](CKinSolver_NewtonRaphson& s) { return s.CreateNonLinEqSolver(3); }},
        {"ContinuationConstRoughStep", [](CKinSolver_NewtonRaphson& s) { return s.CreateNonLinEqSolver(4); }},
        {"ContinuationNewtonGSS",
         [](CKinSolver_NewtonRaphson& s) {
             return std::make_unique<CNonLinEqSolverContinuationMethodNewtonGSS>(&s.GetNonLinEqModel());
         }},
        {"TrustRegion",
         [](CKinSolver_NewtonRaphson& s) {
             return std::make_unique<CNonLinEqSolverTrustRegion>(&s.GetNonLinEqModel());
         }},
    };
    for (const auto& [name, make] : solvers) {
        SCOPED_TRACE(name);
        PendulumModel model;
        CKinSolver_NewtonRaphson solver(model);
        solver.SetTime(t);
        auto equationSolver = make(solver);
        ASSERT_NE(equationSolver, nullptr);
        equationSolver->SetTolerance(1e-12);
        equationSolver->SetStartValues(start.data());
        if (!equationSolver->Solve()) {
            ADD_FAILURE() << equationSolver->GetStatus().what();
            continue;
        }
        for (int k = 0; k < 7; ++k) {
            EXPECT_NEAR(solver.GetNonLinEqModel().x[k], expected[k], 1e-9) << k;
            EXPECT_NEAR(model.q[k], expected[k], 1e-9) << k;
        }
    }
}

TEST(CNonLinEqKinModel, JacobianIsStoredInTheSolversColumnMajorOrder) {
    PendulumModel model;
    model.SetTime(0.3);
    AMech::CNonLinEqKinModel equations(model);
    EXPECT_EQ(equations.nEquations, 7u);
    EXPECT_EQ(equations.nUnknowns, 7u);
    const std::vector<double> q = PerturbedStart(model, 0.3);
    equations.SetUnknowns(q.data());
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(model.q[k], q[k]);
    ASSERT_TRUE(equations.EvalResidual());
    ASSERT_TRUE(equations.EvalJacobian());
    std::vector<double> rowMajor(49), values(7);
    model.EvalConstraintJacobianDense(rowMajor.data());
    model.EvalConstraints(values.data());
    const auto& jacobian = *equations.jacDense;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(equations.residual.Data()[i], values[i]);
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(jacobian(i, j), rowMajor[i * 7 + j]) << i << ", " << j;
    }
    // Setting one unknown moves the model too.
    equations.SetUnknown(2, 0.125);
    EXPECT_EQ(model.q[2], 0.125);

    // An evaluation the model cannot do fails.
    model.failConstraints = t_ErrVal("no positions");
    EXPECT_FALSE(equations.EvalResidual());
}

TEST(CNonLinEqKinModel, TheDenseJacobianIsMadeWhenAnEquationSolverFirstAsksForIt) {
    // A kinematic solver builds the equation view of its model in any case; a model of many
    // coordinates must not pay for dense matrices that only the equation solvers use.
    StructuredBandModel model(400);
    CKinSolver_NewtonRaphson solver(model);
    EXPECT_EQ(solver.GetNonLinEqModel().jacDense, nullptr);
    const std::vector<double> start(400, 0.1);
    solver.SetPositions(start.data());
    solver.SetTime(0.5);
    ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    EXPECT_EQ(solver.GetNonLinEqModel().jacDense, nullptr);
    EXPECT_EQ(model.denseEvaluations, 0);

    AMech::CNonLinEqKinModel& equations = solver.GetNonLinEqModel();
    ASSERT_TRUE(equations.EvalJacobian());
    ASSERT_NE(equations.jacDense, nullptr);
    std::vector<double> rowMajor(400 * 400);
    model.EvalConstraintJacobianDense(rowMajor.data());
    for (int i = 0; i < 400; i += 37)
        for (int j = std::max(i - 2, 0); j < std::min(i + 3, 400); ++j)
            EXPECT_EQ((*equations.jacDense)(i, j), rowMajor[static_cast<std::size_t>(i) * 400 + j])
                << i << ", " << j;
}

TEST(CKinSolver_NewtonRaphson, TheRelaxedEquationSolverIsMadeWhenFirstAskedFor) {
    // Its dense Newton work has the size of the dense Jacobian (3.6 GB for the 21,000 coordinates of
    // a 3,000-link chain): a solver that factorises the model's Jacobians itself must not hold it.
    StructuredBandModel model(400);
    CKinSolver_NewtonRaphson solver(model);
    EXPECT_FALSE(solver.HasNonLinEqSolver());
    const std::vector<double> start(400, 0.1);
    solver.SetPositions(start.data());
    solver.SetTime(0.5);
    ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    EXPECT_FALSE(solver.HasNonLinEqSolver());
    std::vector<double> expected(400);
    solver.GetPositions(expected.data());

    // Asked for, it is there and solves the same equations to the same positions (both stop at the
    // tolerance 1e-10 of the constraints, whose Jacobian is well conditioned: 1e-8 holds).
    RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax& equations = solver.GetNonLinEqSolver();
    EXPECT_TRUE(solver.HasNonLinEqSolver());
    EXPECT_EQ(&solver.GetNonLinEqSolver(), &equations);
    EXPECT_EQ(equations.problem, &solver.GetNonLinEqModel());
    equations.SetTolerance(1e-12);
    equations.SetStartValues(start.data());
    ASSERT_TRUE(equations.Solve()) << equations.GetStatus().what();
    for (int k = 0; k < 400; k += 23)
        EXPECT_NEAR(solver.GetNonLinEqModel().x[k], expected[k], 1e-8) << k;
}

namespace {

// n coordinates each driven alone, Φ_i = q_i − (i + 1)·t / n, with the structure of the diagonal;
// with zeroRow ≥ 0 that row is 0 = 0 (the sparse factorisation refuses it). Its dense Jacobians
// are never to be asked for: they count the asking and fail.
class DiagonalModel : public AMech::CKinematicModel {
public:
    explicit DiagonalModel(std::size_t n, int zeroRow = -1) : n(n), zeroRow(zeroRow), q(n), v(n), a(n) {}

    std::uint64_t GetNumCoordinates() const override { return n; }
    std::size_t GetNumParameters() const override { return 0; }
    void SetTime(double t) override { time = t; }
    void SetPositions(const double* values) override { q.assign(values, values + n); }
    void SetVelocities(const double* values) override { v.assign(values, values + n); }
    void SetAccelerations(const double* values) override { a.assign(values, values + n); }
    void SetParameters(const double*) override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetVelocities(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetAccelerations(double* out) const override { std::copy(a.begin(), a.end(), out); }
    void Refresh() override {}

    t_ErrVal EvalConstraints(double* out) override {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Row(i) ? q[i] - Rate(i) * time : 0.0;
        return {};
    }
    t_ErrVal EvalVelocityConstraints(double* out) override {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Row(i) ? v[i] - Rate(i) : 0.0;
        return {};
    }
    t_ErrVal EvalAccelerationRHS(double* out) override {
        std::fill(out, out + n, 0.0);
        return {};
    }
    bool GetConstraintJacobianStructure(std::vector<int>& rowStarts,
                                        std::vector<int>& columns) const override {
        rowStarts.resize(n + 1);
        columns.resize(n);
        for (std::size_t i = 0; i <= n; ++i)
            rowStarts[i] = static_cast<int>(i);
        for (std::size_t i = 0; i < n; ++i)
            columns[i] = static_cast<int>(i);
        return true;
    }
    bool GetVelocityConstraintJacobianStructure(std::vector<int>& rowStarts,
                                                std::vector<int>& columns) const override {
        return GetConstraintJacobianStructure(rowStarts, columns);
    }
    t_ErrVal EvalConstraintJacobianValues(double* values) override {
        for (std::size_t i = 0; i < n; ++i)
            values[i] = Row(i) ? 1.0 : 0.0;
        return {};
    }
    t_ErrVal EvalVelocityConstraintJacobianValues(double* values) override {
        return EvalConstraintJacobianValues(values);
    }
    t_ErrVal EvalConstraintJacobianDense(double*) override {
        ++denseEvaluations;
        return t_ErrVal("no dense Jacobian");
    }
    t_ErrVal EvalVelocityConstraintJacobianDense(double*) override {
        ++denseEvaluations;
        return t_ErrVal("no dense Jacobian");
    }
    double Rate(std::size_t i) const { return static_cast<double>(i + 1) / static_cast<double>(n); }

    int denseEvaluations = 0;

private:
    bool Row(std::size_t i) const { return static_cast<int>(i) != zeroRow; }

    std::size_t n;
    int zeroRow;
    double time = 0.0;
    std::vector<double> q, v, a;
};

} // namespace

TEST(CKinSolver_NewtonRaphson, AStructuredSystemTooLargeForTheDenseRoutinesIsSolvedSparsely) {
    // 46,400² entries exceed the dense routines' int sizes (a chain of 6,629 segments has as many
    // coordinates): the structured sparse factorisations solve it; where they refuse, the analysis
    // fails with its message instead of sizing the dense matrix.
    constexpr std::size_t n = 46400;
    ASSERT_GT(n * n, static_cast<std::size_t>(std::numeric_limits<int>::max()));
    {
        DiagonalModel model(n);
        CKinSolver_NewtonRaphson solver(model);
        std::ostringstream messages;
        solver.SetMessageStream(&messages);
        const std::vector<double> start(n, 0.0);
        solver.SetPositions(start.data());
        solver.SetTime(0.5);
        ASSERT_TRUE(solver.DoPositionAnalysis().IsEmpty()) << messages.str();
        EXPECT_TRUE(solver.LastPositionStepWasSparse());
        ASSERT_TRUE(solver.DoVelocityAnalysis().IsEmpty()) << messages.str();
        EXPECT_TRUE(solver.LastVelocityAnalysisWasSparse());
        std::vector<double> q(n), v(n);
        solver.GetPositions(q.data());
        solver.GetVelocities(v.data());
        // One Newton step of the linear equations: exact but for the rounding of q − rate·t.
        for (std::size_t i = 0; i < n; i += 997) {
            EXPECT_NEAR(q[i], model.Rate(i) * 0.5, 1e-15) << i;
            EXPECT_NEAR(v[i], model.Rate(i), 1e-15) << i;
        }
        EXPECT_EQ(model.denseEvaluations, 0);
    }
    for (const bool sparse : {true, false}) {
        SCOPED_TRACE(sparse ? "the sparse factorisation refuses" : "the sparse factorisation is off");
        DiagonalModel model(n, 17);
        CKinSolver_NewtonRaphson solver(model);
        solver.SetSparseFactorisation(sparse);
        std::ostringstream messages;
        solver.SetMessageStream(&messages);
        const std::vector<double> start(n, 0.0);
        solver.SetPositions(start.data());
        solver.SetTime(0.5);
        EXPECT_TRUE(solver.DoPositionAnalysis() == AMech::ERR_KIN_INDETERMINATE);
        EXPECT_NE(
            messages.str().find("Position analysis failed :  the Jacobian needs the dense factorisation, "
                                "and its 46400 x 46400 entries are too many for it"),
            std::string::npos)
            << messages.str();
        EXPECT_EQ(model.denseEvaluations, 0);
    }
}

namespace {

struct Motion {
    std::vector<double> q, v, a;
};

// One position, velocity and acceleration analysis at time t from the start positions.
Motion Analyse(CKinSolver_NewtonRaphson& solver, const std::vector<double>& start, std::size_t nv, double t) {
    solver.SetPositions(start.data());
    solver.SetTime(t);
    EXPECT_TRUE(solver.DoPositionAnalysis().IsEmpty());
    EXPECT_TRUE(solver.DoVelocityAnalysis().IsEmpty());
    EXPECT_TRUE(solver.DoAccelerationAnalysis().IsEmpty());
    Motion motion{std::vector<double>(start.size()), std::vector<double>(nv), std::vector<double>(nv)};
    solver.GetPositions(motion.q.data());
    solver.GetVelocities(motion.v.data());
    solver.GetAccelerations(motion.a.data());
    return motion;
}

} // namespace

TEST(CKinSolver_NewtonRaphson, ASolverCarriesNothingOfOneTimePointIntoTheNext) {
    // One solver taken through several time points gives, at each, the very numbers of a new
    // solver: square systems factorised sparsely (from dense rows or the model's structure) and
    // densely, and the pendulum with a redundant row (more rows than coordinates, dense).
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AMech::CKinematicModel>()> make;
        bool sparse;
    };
    const Case cases[] = {
        {"band, sparse", [] { return std::make_unique<BandModel>(40); }, true},
        {"band, dense", [] { return std::make_unique<BandModel>(40); }, false},
        {"structured band", [] { return std::make_unique<StructuredBandModel>(40); }, true},
        {"redundant pendulum",
         [] { return std::make_unique<PendulumModel>(true, PendulumModel::Extra::Redundant); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = c.make();
        const auto freshModel = c.make();
        const std::size_t nq = model->GetNumCoordinates();
        const std::size_t nv = model->GetNumVelocityCoordinates();
        std::ostringstream messages;
        CKinSolver_NewtonRaphson solver(*model);
        solver.SetMessageStream(&messages);
        solver.SetSparseFactorisation(c.sparse);
        solver.SetPositionTolerance(1e-12);
        // Starts that differ from time point to time point, so that each analysis leaves other
        // numbers behind.
        for (int step = 0; step < 4; ++step) {
            const double t = 0.15 + 0.3 * step;
            SCOPED_TRACE(t);
            const std::vector<double> start =
                nq == 7 ? PerturbedStart(PendulumModel(), t) : std::vector<double>(nq, 0.1 + 0.05 * step);
            const Motion reused = Analyse(solver, start, nv, t);
            CKinSolver_NewtonRaphson fresh(*freshModel);
            fresh.SetMessageStream(&messages);
            fresh.SetSparseFactorisation(c.sparse);
            fresh.SetPositionTolerance(1e-12);
            const Motion expected = Analyse(fresh, start, nv, t);
            EXPECT_EQ(reused.q, expected.q);
            EXPECT_EQ(reused.v, expected.v);
            EXPECT_EQ(reused.a, expected.a);
            // The motion moves: the comparison sees numbers, not zeros.
            EXPECT_GT(std::abs(reused.v[nv - 1]) + std::abs(reused.a[0]), 1e-6);
        }
    }
}
