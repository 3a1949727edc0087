/*
 * Checks a constrained least-squares problem, plain and with diagonal weights, against polynomial
 * models that the tests can also evaluate on their own. Helpers build a model and a problem
 * referring to it, then set time, positions and multipliers and return the optimality conditions,
 * whose numerical differences judge the analytic matrix and right-hand sides. Both objects share
 * state, so after the model was moved directly the problem's state is set again before use.
 * Further tests cover Hessian entries, reuse of model results and the error for missing time
 * derivatives.
 */
#include "RUzod/kinsolve/CKinOptProbConstrainedLeastSquare.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"

#include "RUzod/tests/KinematicToyModels.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kiv_test;
using AMech::CKinOptProbConstrainedDiagWeightedLeastSquare;
using AMech::CKinOptProbConstrainedLeastSquare;

namespace {

using T = PolyTerm;

// Soft and hard equations in two coordinates with time factors; the cubic terms give non-zero
// second and third derivatives.
std::vector<PolyEquation> SoftEquations() {
    // A term is a factor, the exponents of q0 and q1 and an optional time factor, so the second
    // row reads q0 + t·q1² − 0.4. The three rows match the three weights in MakeModel.
    return {
        {{1.0, {2, 1}}, {1.0, {1, 0}, T::Sin}, {0.3, {0, 0}, T::T2}},
        {{1.0, {1, 0}}, {1.0, {0, 2}, T::T}, {-0.4, {0, 0}}},
        {{0.5, {1, 1}, T::Cos}, {-0.5, {0, 0}}, {0.2, {0, 3}}},
    };
}
std::vector<PolyEquation> HardEquations() {
    return {
        {{1.0, {1, 2}}, {1.0, {0, 1}, T::Cos}, {1.0, {0, 0}, T::T2}, {-0.5, {0, 0}}},
    };
}

// The weighted flag picks both the problem class and the model's weights, so MakeModel and
// MakeProblem have to get the same case; otherwise the weights and the class that uses them would
// disagree.
struct ProblemCase {
    const char* name;
    bool soft;
    bool hard;
    bool weighted;
};

std::unique_ptr<PolyModel> MakeModel(const ProblemCase& c) {
    auto model = std::make_unique<PolyModel>(2, c.soft ? SoftEquations() : std::vector<PolyEquation>{},
                                             c.hard ? HardEquations() : std::vector<PolyEquation>{});
    if (c.weighted)
        model->w = {2.0, 0.5, 1.5};
    return model;
}

std::unique_ptr<CKinOptProbConstrainedLeastSquare> MakeProblem(const ProblemCase& c, PolyModel& model) {
    if (c.weighted)
        return std::make_unique<CKinOptProbConstrainedDiagWeightedLeastSquare>(model);
    return std::make_unique<CKinOptProbConstrainedLeastSquare>(model);
}

// The optimality conditions at (q, λ, t), evaluated through the problem.
std::vector<double> Conditions(CKinOptProbConstrainedLeastSquare& problem, const std::vector<double>& q,
                               const std::vector<double>& lambda, double t) {
    problem.SetTime(t);
    problem.SetPositions(q.data());
    problem.SetLambda(lambda.data());
    std::vector<double> f(q.size() + lambda.size());
    EXPECT_TRUE(problem.EvalOptimalityConditions(f.data()).IsEmpty());
    return f;
}

// The Lagrangian ½ Σ w r² + λ·c straight from the model's equations.
double Lagrangian(PolyModel& model, const std::vector<double>& q, const std::vector<double>& lambda) {
    // Sets positions but no time, so the sum is taken at whatever time the model holds; the caller
    // runs Conditions first for that reason. The weights are read in the unweighted cases too,
    // where they have to be 1 for the sum to match the plain problem.
    model.SetPositions(q.data());
    double sum = 0.0;
    for (std::size_t i = 0; i < model.softEqs.size(); ++i) {
        const double r = model.D(model.softEqs[i], {}, 0);
        sum += 0.5 * model.w[i] * r * r;
    }
    for (std::size_t i = 0; i < model.hardEqs.size(); ++i)
        sum += lambda[i] * model.D(model.hardEqs[i], {}, 0);
    return sum;
}

const ProblemCase problemCases[] = {
    {"soft and hard", true, true, false},
    {"no soft equations", false, true, false},
    {"no hard equations", true, false, false},
    {"weighted", true, true, true},
    {"weighted, no hard equations", true, false, true},
};

} // namespace

TEST(CKinOptProbConstrainedLeastSquare, OptimalityConditionsAndMatrixMatchFiniteDifferences) {
    for (const ProblemCase& c : problemCases) {
        SCOPED_TRACE(c.name);
        auto model = MakeModel(c);
        auto problem = MakeProblem(c, *model);
        const std::vector<double> q{0.7, -0.4};
        const std::vector<double> lambda(c.hard ? 1 : 0, 0.6);
        const std::size_t nq = 2, n = nq + lambda.size();
        const double t = 0.35;
        const std::vector<double> f = Conditions(*problem, q, lambda, t);

        // F = [∇_q L ; c].
        const double h = 1e-6;
        for (std::size_t j = 0; j < nq; ++j) {
            std::vector<double> qp = q, qm = q;
            qp[j] += h;
            qm[j] -= h;
            const double fd = (Lagrangian(*model, qp, lambda) - Lagrangian(*model, qm, lambda)) / (2 * h);
            EXPECT_NEAR(f[j], fd, 1e-8) << "condition " << j;
        }
        // The last Lagrangian call left the model at a shifted point, so c has to be evaluated
        // after going back to q.
        model->SetPositions(q.data());
        for (std::size_t i = 0; i < lambda.size(); ++i)
            EXPECT_NEAR(f[nq + i], model->D(model->hardEqs[i], {}, 0), 1e-15);

        // K = ∂F/∂(q, λ), row by row.
        std::vector<double> k(n * n);
        // Called for its side effect: it sets the problem's state again, so that K is evaluated at
        // (q, λ, t).
        Conditions(*problem, q, lambda, t);
        ASSERT_TRUE(problem->EvalOptimalityJacobianDense(k.data()).IsEmpty());
        for (std::size_t j = 0; j < n; ++j) {
            // Unknown j is a coordinate below nq and a multiplier from there on: with nq = 2, j =
            // 2 shifts lambda[0]. A pass checks column j of the row-major K, so k[i * n + j] is
            // compared for all rows i.
            std::vector<double> qp = q, qm = q, lp = lambda, lm = lambda;
            (j < nq ? qp[j] : lp[j - nq]) += h;
            (j < nq ? qm[j] : lm[j - nq]) -= h;
            const std::vector<double> fp = Conditions(*problem, qp, lp, t),
                                      fm = Conditions(*problem, qm, lm, t);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_NEAR(k[i * n + j], (fp[i] - fm[i]) / (2 * h), 1e-7) << "K(" << i << ", " << j << ")";
        }
        if (!c.hard) {
            EXPECT_EQ(n, nq);
        }
        if (!c.soft) {
            // Starts at −1 so that an objective left unwritten fails the check; with no rows the
            // sum of squares must be exactly 0 and its gradient hold no entries.
            double objective = -1.0;
            ASSERT_TRUE(problem->EvalObjective(objective).IsEmpty());
            EXPECT_EQ(objective, 0.0);
            AMech::CKinOptProblem::Tensor1 gradient;
            ASSERT_TRUE(problem->EvalObjectiveGradient(gradient).IsEmpty());
            EXPECT_EQ(gradient.Size(), 0u);
        }
    }
}

TEST(CKinOptProbConstrainedLeastSquare, JacobianRowPairGivesBothProductsOfTheHessian) {
    const double a = 3.0, b = -2.0;
    // The one linear row 3·q0 − 2·q2 has no second derivatives, so the Hessian is just JᵀJ: 9 at
    // (0, 0), −6 at (0, 2) and (2, 0), 4 at (2, 2). q1 must leave no entry at all.
    PolyModel model(3, {{{a, {1, 0, 0}}, {b, {0, 0, 1}}}}, {});
    CKinOptProbConstrainedLeastSquare problem(model);
    const std::vector<double> q{0.1, 0.2, 0.3};
    problem.SetPositions(q.data());
    AMech::CKinOptProblem::Tensor2 hessian;
    hessian.GetDims() = {3, 3};
    ASSERT_TRUE(problem.EvalObjectiveHessian(hessian).IsEmpty());
    std::vector<std::pair<std::array<int, 2>, double>> entries;
    for (const auto& [idx, v] : hessian) {
        entries.push_back({{idx[0], idx[1]}, v});
    }
    const std::vector<std::pair<std::array<int, 2>, double>> expected{
        {{0, 0}, a * a}, {{0, 2}, a * b}, {{2, 0}, a * b}, {{2, 2}, b * b}};
    EXPECT_EQ(entries, expected);

    // A zero weight still leaves the pairs' entries, as explicit zeros.
    model.w = {0.0};
    CKinOptProbConstrainedDiagWeightedLeastSquare weighted(model);
    weighted.SetPositions(q.data());
    // The tensor still holds the previous Hessian, so the old values 9, −6 and 4 have to be
    // replaced, not added to.
    ASSERT_TRUE(weighted.EvalObjectiveHessian(hessian).IsEmpty());
    EXPECT_EQ(hessian.Size(), 4u);
    for (const auto& [idx, v] : hessian)
        EXPECT_EQ(v, 0.0) << idx[0] << ", " << idx[1];
}

TEST(CKinOptProbConstrainedLeastSquare, AsksTheModelOncePerStateAndAgainAfterAFailure) {
    PolyModel model(2, SoftEquations(), HardEquations());
    CKinOptProbConstrainedLeastSquare problem(model);
    const std::vector<double> q{0.7, -0.4}, lambda{0.6};
    std::vector<double> f(3), k(9);
    problem.SetTime(0.2);
    problem.SetPositions(q.data());
    problem.SetLambda(lambda.data());
    ASSERT_TRUE(problem.EvalOptimalityConditions(f.data()).IsEmpty());
    ASSERT_TRUE(problem.EvalOptimalityJacobianDense(k.data()).IsEmpty());
    ASSERT_TRUE(problem.EvalOptimalityConditions(f.data()).IsEmpty());
    double l = 0.0;
    ASSERT_TRUE(problem.EvalLagrangian(l).IsEmpty());
    EXPECT_EQ(model.calls["r"], 1);
    EXPECT_EQ(model.calls["J"], 1);
    EXPECT_EQ(model.calls["R"], 1);
    EXPECT_EQ(model.calls["c"], 1);
    EXPECT_EQ(model.calls["A"], 1);
    EXPECT_EQ(model.calls["B"], 1);

    // New positions: every quantity is asked for again.
    problem.SetPositions(q.data());
    // The positions just set have the same values as before; setting them is enough to discard the
    // stored results, without a comparison.
    ASSERT_TRUE(problem.EvalOptimalityConditions(f.data()).IsEmpty());
    EXPECT_EQ(model.calls["r"], 2);
    EXPECT_EQ(model.calls["J"], 2);

    // A failing evaluation passes the model's error on and is asked again next time.
    problem.SetPositions(q.data());
    model.failing = "J";
    const t_ErrVal err = problem.EvalOptimalityConditions(f.data());
    EXPECT_TRUE(err == model.failure);
    model.failing.clear();
    ASSERT_TRUE(problem.EvalOptimalityConditions(f.data()).IsEmpty());
    // J stood at 2, the failing call made it 3 and the repeat 4. r went from 2 to 3 over both
    // calls, so a result that was obtained is not asked for twice.
    EXPECT_EQ(model.calls["J"], 4);
    EXPECT_EQ(model.calls["r"], 3);
}

TEST(CKinOptProbConstrainedLeastSquare, TimeDerivativeRightHandSidesMatchFiniteDifferencesInTime) {
    for (const ProblemCase& c : problemCases) {
        SCOPED_TRACE(c.name);
        auto model = MakeModel(c);
        auto problem = MakeProblem(c, *model);
        const std::vector<double> q0{0.7, -0.4}, qDot{0.3, -0.8};
        const std::vector<double> lambda0(c.hard ? 1 : 0, 0.6), lambdaDot(c.hard ? 1 : 0, -0.25);
        const std::size_t n = 2 + lambda0.size();
        const double t0 = 0.35, h = 1e-4;

        // Velocity level: −∂F/∂t at fixed positions and multipliers.
        std::vector<double> rhs(n);
        // Differentiating F(q, λ, t) = 0 in time gives K·(q̇, λ̇) + ∂F/∂t = 0, hence the sign. The
        // state is set here first, since the right-hand side is evaluated at it.
        Conditions(*problem, q0, lambda0, t0);
        ASSERT_TRUE(problem->EvalVelocityRightHandSide(rhs.data()).IsEmpty());
        const std::vector<double> fp = Conditions(*problem, q0, lambda0, t0 + h);
        const std::vector<double> fm = Conditions(*problem, q0, lambda0, t0 - h);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(rhs[i], -(fp[i] - fm[i]) / (2 * h), 1e-7) << "velocity row " << i;

        // Acceleration level: along q = q0 + q̇ (t − t0), λ = λ0 + λ̇ (t − t0) (no second
        // derivatives), d²F/dt² is minus the right-hand side.
        auto along = [&](double dt) {
            std::vector<double> q = q0, lambda = lambda0;
            for (std::size_t j = 0; j < q.size(); ++j)
                q[j] += qDot[j] * dt;
            for (std::size_t j = 0; j < lambda.size(); ++j)
                lambda[j] += lambdaDot[j] * dt;
            return Conditions(*problem, q, lambda, t0 + dt);
        };
        // A second difference divides the rounding error by h2², so the step is larger: about
        // 1e-16 / 1e-6 = 1e-10 here, against 1e-4 with a step of 1e-6.
        const double h2 = 1e-3;
        const std::vector<double> gp = along(h2), g0 = along(0.0), gm = along(-h2);
        // The last call of along left the problem at t0 − h2, so positions, multipliers and time
        // go back first, then the rates are set.
        Conditions(*problem, q0, lambda0, t0);
        problem->SetVelocities(qDot.data());
        problem->SetLambdaDot(lambdaDot.data());
        ASSERT_TRUE(problem->EvalAccelerationRightHandSide(rhs.data()).IsEmpty());
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(rhs[i], -(gp[i] - 2 * g0[i] + gm[i]) / (h2 * h2), 1e-5) << "acceleration row " << i;
    }
}

TEST(CKinOptProbConstrainedLeastSquare, TimeDerivativesAreNotAvailableWithoutTheModelsDerivatives) {
    RigidBodyModel model({{0.1, 0.0, 0.0}, {0.0, 0.1, 0.0}, {0.0, 0.0, 0.1}},
                         {{0.1, 0.0, 0.0}, {0.0, 0.1, 0.0}, {0.0, 0.0, 0.1}});
    CKinOptProbConstrainedLeastSquare problem(model);
    std::vector<double> rhs(8);
    const std::vector<double> q{0, 0, 0, 1, 0, 0, 0};
    problem.SetPositions(q.data());
    // The missing derivatives must surface as an error value, since a right-hand side of zeros
    // would look like a valid answer.
    EXPECT_TRUE(problem.EvalVelocityRightHandSide(rhs.data()) == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    EXPECT_TRUE(problem.EvalAccelerationRightHandSide(rhs.data()) == AMech::ERR_FUNCTION_NOT_AVAILABLE);
    // The position level is complete.
    EXPECT_TRUE(problem.EvalOptimalityConditions(rhs.data()).IsEmpty());
}
