// The kinematic scale solver: identification of a parameter on a toy model, and the step control,
// convergence test and failures on a scripted problem whose residual and Newton step are given.

#include "RUzod/kinsolve/CKinScaleSolver_NewtonRaphson.h"

#include "RUzod/tests/KinematicToyModels.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinScaleOptProb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using AMech::CKinScaleSolver_NewtonRaphson;
using ScaleProblem = AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints;
using kiv_test::PolyModel;
using kiv_test::PolyTerm;

// One coordinate driven to sin t by a hard equation and one soft equation p·q − 0.5·sin t: the
// parameter p that fits every frame is 0.5.
std::unique_ptr<PolyModel> MakeScaleModel() {
    std::vector<kiv_test::PolyEquation> soft = {{{1.0, {1, 1}}, {-0.5, {}, PolyTerm::Sin}}};
    std::vector<kiv_test::PolyEquation> hard = {{{1.0, {1}}, {-1.0, {}, PolyTerm::Sin}}};
    auto model = std::make_unique<PolyModel>(1, soft, hard, std::vector<double>{2.0});
    model->SetNumParameters(1);
    return model;
}

TEST(KinScaleSolverNewtonRaphson, IdentifiesParameterOverAllFrames) {
    for (bool finiteDifferences : {false, true}) {
        SCOPED_TRACE(finiteDifferences);
        auto model = MakeScaleModel();
        ScaleProblem prob(*model, 5, 0.2, 1.2);
        prob.SetFiniteDifferenceParameterJacobians(finiteDifferences);
        CKinScaleSolver_NewtonRaphson solver(prob);
        solver.SetMaxIterations(30);
        solver.SetTolerance(1e-10);
        // Coordinates away from the motion, but not 0, where p would not enter the fit.
        const double p0 = 0.4;
        const std::vector<double> q0(5, 0.3), lambda0(5, 0.0);
        solver.SetParameters(&p0);
        solver.SetCoordinates(q0.data());
        solver.SetMultipliers(lambda0.data());
        solver.SetExtraMultipliers(nullptr);
        ASSERT_TRUE(solver.Solve().IsEmpty());
        EXPECT_TRUE(solver.GetStatus().IsEmpty());
        EXPECT_LT(solver.GetLargestResidual(), 1e-10);
        EXPECT_GT(solver.GetIterationCount(), 1u);
        double p = 0.0;
        solver.GetParameters(&p);
        EXPECT_NEAR(p, 0.5, 1e-10);
        std::vector<double> q(5);
        solver.GetCoordinates(q.data());
        for (int t = 0; t < 5; ++t)
            EXPECT_NEAR(q[t], std::sin(prob.GetFrameTime(t)), 1e-10);
        // The objective is the fit of the iterate returned, Σ ½·w·φₜ² with w = 2 and
        // φₜ = p·qₜ − 0.5·sin t. Each φₜ carries a rounding of a few 1e-17 (|p·qₜ| ≤ 1), so the
        // sums agree to 2·Σ|φₜ|·1e-16. Since φₜ = (p − 0.5)·qₜ + 0.5·(qₜ − sin t), the accuracy of p
        // and q checked above bounds it: |φₜ| ≤ 1e-10 + 0.5·1e-10, the sum of five squares
        // ≤ 1.125e-19.
        double fit = 0.0, rounding = 0.0;
        for (int t = 0; t < 5; ++t) {
            const double phi = p * q[t] - 0.5 * std::sin(prob.GetFrameTime(t));
            fit += phi * phi;
            rounding += 2.0 * std::abs(phi) * 1e-16 + 1e-32;
        }
        EXPECT_NEAR(solver.GetObjectiveValue(), fit, rounding);
        EXPECT_LE(solver.GetObjectiveValue(), 1.125e-19 + rounding);
    }
}

// A problem with one coordinate per frame (one frame) and one parameter whose KKT residual is
// residual(p) in every row and whose Newton step is newtonStep(p) in the parameter only. Every
// evaluation is counted; failures can be switched on.
class ScriptedProblem : public ScaleProblem {
public:
    explicit ScriptedProblem(PolyModel& model) : ScaleProblem(model, 1, 0.0, 0.0) {}

    double Parameter() const {
        double value = 0.0;
        GetParameters(&value);
        return value;
    }
    t_ErrVal EvalKKTResidual(double* out) override {
        evaluatedAt.push_back(Parameter());
        if (kktFailure.IsError())
            return kktFailure;
        out[0] = residual(Parameter());
        out[1] = 0.0;
        return {};
    }
    t_ErrVal EvalObjective(double& f, bool report) override {
        ++objectives;
        EXPECT_TRUE(report);
        f = 0.5 * residual(Parameter()) * residual(Parameter());
        return objectiveFailure;
    }
    t_ErrVal ComputeNewtonStep(double* step) override {
        ++newtonSteps;
        step[0] = 0.0;
        step[1] = newtonStep(Parameter());
        return stepFailure;
    }

    std::function<double(double)> residual;
    std::function<double(double)> newtonStep;
    std::vector<double> evaluatedAt;
    int objectives = 0;
    int newtonSteps = 0;
    t_ErrVal kktFailure, objectiveFailure, stepFailure;
};

struct ScriptedFixture {
    ScriptedFixture(double p0, std::function<double(double)> residual, std::function<double(double)> step)
        : model(std::make_unique<PolyModel>(1, std::vector<kiv_test::PolyEquation>{},
                                            std::vector<kiv_test::PolyEquation>{})) {
        model->SetNumParameters(1);
        prob = std::make_unique<ScriptedProblem>(*model);
        prob->residual = std::move(residual);
        prob->newtonStep = std::move(step);
        solver = std::make_unique<CKinScaleSolver_NewtonRaphson>(*prob);
        solver->SetMessageStream(&log);
        const double q0 = 0.0;
        solver->SetParameters(&p0);
        solver->SetCoordinates(&q0);
        solver->SetExtraMultipliers(nullptr);
    }
    double Parameter() const {
        double p = 0.0;
        solver->GetParameters(&p);
        return p;
    }

    std::unique_ptr<PolyModel> model;
    std::unique_ptr<ScriptedProblem> prob;
    std::unique_ptr<CKinScaleSolver_NewtonRaphson> solver;
    std::ostringstream log;
};

int Occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Residual |p − 1| with a Newton step that always points away: the second iteration halves the
// step length 0.5, 0.25, …, 2⁻²⁰ and then fails, back at the previous iterate.
TEST(KinScaleSolverNewtonRaphson, GrowingResidualHalvesStepUntilFailure) {
    ScriptedFixture fx(
        2.0, [](double p) { return std::abs(p - 1.0); }, [](double) { return 1.0; });
    fx.solver->SetTolerance(1e-9);
    fx.solver->Reset();
    EXPECT_EQ(fx.solver->GetStatus(), AMech::ERR_POSITION_INCOMPLETE);
    ASSERT_TRUE(fx.solver->Iterate().IsEmpty());
    EXPECT_EQ(fx.Parameter(), 3.0);
    fx.prob->evaluatedAt.clear();
    EXPECT_EQ(fx.solver->Iterate(), AMech::ERR_SCALE_POSITION_FAILED);
    // The full step, then twenty halvings.
    ASSERT_EQ(fx.prob->evaluatedAt.size(), 21u);
    EXPECT_EQ(fx.prob->evaluatedAt[0], 3.0);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(fx.prob->evaluatedAt[i], 2.0 + std::ldexp(1.0, -i)) << i;
    EXPECT_EQ(fx.Parameter(), 2.0);
    EXPECT_EQ(fx.prob->Parameter(), 2.0);
    EXPECT_EQ(fx.solver->GetStepLength(), std::ldexp(1.0, -20));
    EXPECT_EQ(fx.solver->GetStatus(), AMech::ERR_POSITION_INCOMPLETE);
    EXPECT_EQ(fx.prob->newtonSteps, 1);
    const std::string log = fx.log.str();
    EXPECT_NE(log.find("Previous AbsSumKinError before decrease of step length: 1.000000\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to resolve kinematic constraints. Newton relaxation too small. (final kin. "
                       "error = 1.000001E+00)\n"),
              std::string::npos)
        << log;
    // Only the residual row above the tolerance is listed.
    EXPECT_EQ(Occurrences(log, "Constraint no. "), 1);
    EXPECT_NE(log.find("Constraint no. 0 above error tolerance 0.000000, error = 1.0000009536743.\n"),
              std::string::npos)
        << log;
}

// Step lengths after each iteration: unchanged by the first, then doubled up to 1 after every
// step that does not increase the residual sum; a growing sum halves them until it no longer
// grows.
TEST(KinScaleSolverNewtonRaphson, StepLengthControl) {
    struct Case {
        const char* name;
        double initial;
        std::function<double(double)> step;
        std::vector<double> lengths;
    };
    const auto exact = [](double p) { return 3.0 - p; };
    const Case cases[] = {
        {"doubling from 0.25", 0.25, exact, {0.25, 0.5, 1.0, 1.0}},
        {"0.6 becomes 1.0", 0.6, exact, {0.6, 1.0, 1.0}},
        // From 0 a step to 6 keeps the sum at 3 (no growth, the length stays 1); the step to −2
        // grows it to 5, and one halving (to 2) brings it down to 1.
        {"halving",
         1.0,
         [](double p) { return p == 0.0 ? 6.0 : (p == 6.0 ? -8.0 : 3.0 - p); },
         {1.0, 1.0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFixture fx(
            0.0, [](double p) { return std::abs(p - 3.0); }, c.step);
        fx.solver->SetInitialStepLength(c.initial);
        fx.solver->SetTolerance(1e-12);
        fx.solver->Reset();
        for (double expected : c.lengths) {
            ASSERT_TRUE(fx.solver->Iterate().IsEmpty());
            EXPECT_EQ(fx.solver->GetStepLength(), expected);
        }
    }
}

// The convergence test is strict, comes before the Newton step and leaves the iterate where it
// is; the objective is evaluated (and the outputs recorded) in every iteration.
TEST(KinScaleSolverNewtonRaphson, ConvergenceIsStrictAndSkipsTheStep) {
    struct Case {
        double tolerance;
        bool converges;
    };
    for (const Case c : {Case{0.5, false}, Case{0.5000001, true}}) {
        SCOPED_TRACE(c.tolerance);
        ScriptedFixture fx(
            0.5, [](double p) { return p; }, [](double p) { return -p; });
        fx.solver->SetTolerance(c.tolerance);
        fx.solver->Reset();
        ASSERT_TRUE(fx.solver->Iterate().IsEmpty());
        EXPECT_EQ(fx.solver->GetLargestResidual(), 0.5);
        EXPECT_EQ(fx.solver->GetResidualSum(), 0.5);
        EXPECT_EQ(fx.solver->GetObjectiveValue(), 0.125);
        EXPECT_EQ(fx.prob->objectives, 1);
        EXPECT_EQ(fx.solver->GetStatus().IsEmpty(), c.converges);
        EXPECT_EQ(fx.prob->newtonSteps, c.converges ? 0 : 1);
        EXPECT_EQ(fx.Parameter(), c.converges ? 0.5 : 0.0);
        EXPECT_EQ(fx.solver->GetIterationCount(), c.converges ? 0u : 1u);
    }
}

// Solve within the iteration limit, at the limit, and with each failing evaluation.
TEST(KinScaleSolverNewtonRaphson, SolveOutcomes) {
    const t_ErrVal modelFailure("the model failed");
    struct Case {
        const char* name;
        double p0;
        int maxIterations;
        int failing; // 0 none, 1 KKT residual, 2 objective, 3 Newton step
        t_ErrVal expected;
    };
    const Case cases[] = {
        {"converges at once", 0.0, 1, 0, {}},
        {"needs two iterations", 1.0, 1, 0, AMech::ERR_SCALE_POSITION_MAX_ITERATIONS},
        {"two iterations allowed", 1.0, 2, 0, {}},
        {"KKT residual fails", 1.0, 5, 1, AMech::ERR_SCALE_POSITION_FAILED},
        {"objective fails", 1.0, 5, 2, modelFailure},
        {"Newton step fails", 1.0, 5, 3, modelFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFixture fx(
            c.p0, [](double p) { return p; }, [](double p) { return -p; });
        fx.solver->SetMaxIterations(c.maxIterations);
        t_ErrVal* const failures[] = {nullptr, &fx.prob->kktFailure, &fx.prob->objectiveFailure,
                                      &fx.prob->stepFailure};
        if (c.failing)
            *failures[c.failing] = modelFailure;
        const t_ErrVal result = fx.solver->Solve();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(fx.solver->GetStatus().IsEmpty(), result.IsEmpty());
        // A failing KKT evaluation is reported with its reason in the solver's log.
        EXPECT_EQ(fx.log.str() == "the model failed\n", c.failing == 1) << fx.log.str();
    }
}

// A NaN residual neither converges nor counts as a decrease: at the start it ends the iteration,
// after a step it is backtracked like growth.
TEST(KinScaleSolverNewtonRaphson, NaNResidual) {
    ScriptedFixture start(
        0.0, [](double) { return NAN; }, [](double) { return 1.0; });
    start.solver->Reset();
    EXPECT_EQ(start.solver->Iterate(), AMech::ERR_SCALE_POSITION_FAILED);
    EXPECT_EQ(start.prob->newtonSteps, 0);
    EXPECT_NE(start.log.str().find("not a number"), std::string::npos);

    ScriptedFixture later(
        1.0, [](double p) { return p > 1.5 ? NAN : p; }, [](double) { return 1.0; });
    later.solver->SetTolerance(1e-12);
    later.solver->Reset();
    ASSERT_TRUE(later.solver->Iterate().IsEmpty());
    EXPECT_EQ(later.Parameter(), 2.0);
    // p = 2 gives NaN, p = 1.5 a larger sum, p = 1.25 still larger, ... back towards 1.
    EXPECT_EQ(later.solver->Iterate(), AMech::ERR_SCALE_POSITION_FAILED);
    EXPECT_EQ(later.Parameter(), 1.0);
}

} // namespace
