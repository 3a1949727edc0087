// The kinematic parameter identification problem: frames, unknowns, the KKT residual as the
// gradient of the Lagrangian, finite-difference parameter Jacobians and the second-order frame
// blocks, on polynomial toy models with parameters.

#include "RUzod/kinsolve/CKinScaleOptProb.h"

#include "RUzod/tests/KinematicToyModels.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using AMech::CKinScaleSumDiagWeightedLeastSquareOptProb;
using Problem = AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints;
using kiv_test::PolyModel;
using kiv_test::PolyTerm;
using Tensor2 = AMech::CSparseTensor<2, double>;

// Three coordinates, two parameters, four weighted soft rows and one hard row that depend on
// both, and (optionally) one equation on the parameters alone. Variables: q0 q1 q2 p0 p1.
std::unique_ptr<PolyModel> MakeScaleOptModel(bool parameterEquation) {
    // The exponents run over q0 q1 q2 p0 p1, and left-out trailing ones are zero: {1, 0, 0, 1, 0}
    // is q0·p0 and {0, 0, 0, 2} is p0². The rows mix products of coordinates and parameters, and
    // the last one is quadratic in p0, so the mixed and the parameter second derivatives are not
    // all zero.
    std::vector<kiv_test::PolyEquation> soft = {
        {{1.0, {1, 0, 0, 1, 0}}, {-1.0, {}, PolyTerm::Sin}},
        {{1.0, {0, 1}}, {1.0, {2, 0, 0, 0, 1}}, {-1.0, {}, PolyTerm::Cos}},
        {{1.0, {0, 0, 1, 1, 1}}, {1.0, {0, 1, 1}}, {-1.0, {}, PolyTerm::T}},
        {{1.0, {0, 0, 1}}, {0.5, {0, 0, 0, 2}}, {-0.5, {}}},
    };
    std::vector<kiv_test::PolyEquation> hard = {
        {{1.0, {2}}, {1.0, {0, 2}}, {1.0, {0, 0, 1, 0, 1}}, {-1.0, {}}},
    };
    auto model = std::make_unique<PolyModel>(3, soft, hard, std::vector<double>{1.0, 2.0, 0.5, 3.0});
    model->SetNumParameters(2);
    if (parameterEquation)
        model->paramEqs = {{{1.0, {0, 0, 0, 1}}, {1.0, {0, 0, 0, 0, 2}}, {-2.0, {}}}};
    return model;
}

// A seeded random iterate in every unknown.
void SetRandomIterate(Problem& prob, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.9, 0.9);
    auto fill = [&](std::size_t n) {
        std::vector<double> v(n);
        for (double& x : v)
            x = u(gen);
        return v;
    };
    const std::size_t T = static_cast<std::size_t>(prob.GetNumFrames());
    const auto q = fill(T * prob.GetNumCoordinates());
    const auto lambda = fill(T * prob.GetNumHardConstraints());
    auto p = fill(prob.GetNumParameters());
    // Shifts the parameters from [−0.9, 0.9) to [0.6, 2.4), away from zero, where a product such
    // as q0·p0 would lose its derivative in the coordinate.
    for (double& x : p)
        x += 1.5;
    const auto mu = fill(prob.GetNumExtraConstraints());
    prob.SetCoordinates(q.data());
    prob.SetMultipliers(lambda.data());
    prob.SetParameters(p.data());
    prob.SetExtraMultipliers(mu.data());
}

// The stored iterate in the residual's layout.
std::vector<double> GetIterate(const Problem& prob) {
    // Frames come first, each with its coordinates followed by its multipliers, then p, then μ,
    // while the problem hands out each kind as one array. With T = 3, nq = 3, nc = 1, np = 2 and
    // ne = 1, frame 1 has q at 4 to 6 and λ at 7, p is at 12 and 13, and μ at 14.
    const std::size_t T = prob.GetNumFrames(), nq = prob.GetNumCoordinates(),
                      nc = prob.GetNumHardConstraints(), np = prob.GetNumParameters(),
                      ne = prob.GetNumExtraConstraints();
    std::vector<double> q(T * nq), lambda(T * nc), p(np), mu(ne), x(prob.GetNumUnknowns());
    prob.GetCoordinates(q.data());
    prob.GetMultipliers(lambda.data());
    prob.GetParameters(p.data());
    prob.GetExtraMultipliers(mu.data());
    for (std::size_t t = 0; t < T; ++t) {
        std::copy_n(q.data() + t * nq, nq, x.data() + t * (nq + nc));
        std::copy_n(lambda.data() + t * nc, nc, x.data() + t * (nq + nc) + nq);
    }
    std::copy(p.begin(), p.end(), x.begin() + T * (nq + nc));
    std::copy(mu.begin(), mu.end(), x.begin() + T * (nq + nc) + np);
    return x;
}

// The inverse of GetIterate: it splits the frames back into one array of coordinates and one of
// multipliers. p and μ are already contiguous in x and are passed as pointers into it, so x must
// have all GetNumUnknowns() entries.
void SetIterate(Problem& prob, const std::vector<double>& x) {
    const std::size_t T = prob.GetNumFrames(), nq = prob.GetNumCoordinates(),
                      nc = prob.GetNumHardConstraints(), np = prob.GetNumParameters();
    std::vector<double> q(T * nq), lambda(T * nc);
    for (std::size_t t = 0; t < T; ++t) {
        std::copy_n(x.data() + t * (nq + nc), nq, q.data() + t * nq);
        std::copy_n(x.data() + t * (nq + nc) + nq, nc, lambda.data() + t * nc);
    }
    prob.SetCoordinates(q.data());
    prob.SetMultipliers(lambda.data());
    prob.SetParameters(x.data() + T * (nq + nc));
    prob.SetExtraMultipliers(x.data() + T * (nq + nc) + np);
}

// Reads an entry that is not stored as zero: v starts at 0 and the status of the lookup is
// dropped. Tests that care whether an entry exists ask Contains or Size, since this value cannot
// tell a missing entry from a stored zero.
double Entry(const Tensor2& t, int i, int j) {
    double v = 0.0;
    (void)t.GetValue({i, j}, v);
    return v;
}

TEST(KinScaleOptProb, FramesAndUnknownCounts) {
    struct Case {
        int frames;
        bool parameterEquation;
        std::vector<double> times;
    };
    const double tStart = 0.2, tEnd = 1.7;
    // Frames are spread evenly over the interval including both ends, so four frames lie (1.7 −
    // 0.2) / 3 = 0.5 apart, and a single frame sits at the start. The unknowns come to 4 + 2 = 6,
    // 8 + 2 = 10 and 16 + 2 + 1 = 19.
    const Case cases[] = {
        {1, false, {0.2}},
        {2, false, {0.2, 1.7}},
        {4, true, {0.2, 0.7, 1.2, 1.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        auto owned = MakeScaleOptModel(c.parameterEquation);
        PolyModel& model = *owned;
        Problem prob(model, c.frames, tStart, tEnd);
        ASSERT_EQ(prob.GetNumFrames(), c.frames);
        for (int t = 0; t < c.frames; ++t)
            EXPECT_NEAR(prob.GetFrameTime(t), c.times[t], 1e-15);
        // Compared without a tolerance: the last frame must be at tEnd itself, not at a sum of
        // steps that may miss it by rounding.
        EXPECT_EQ(prob.GetFrameTime(c.frames - 1), c.frames == 1 ? tStart : tEnd);
        // T·(nq + nc) + np (+ ne with an equation on the parameters).
        EXPECT_EQ(prob.GetNumUnknowns(), c.frames * (3u + 1u) + 2u + (c.parameterEquation ? 1u : 0u));
        EXPECT_EQ(prob.GetNumExtraConstraints(), c.parameterEquation ? 1u : 0u);
        // The objective visits exactly these times, in order.
        model.timesSet.clear();
        double f = 0.0;
        ASSERT_TRUE(prob.EvalObjective(f, false).IsEmpty());
        ASSERT_EQ(model.timesSet.size(), c.times.size());
        for (std::size_t t = 0; t < c.times.size(); ++t)
            EXPECT_NEAR(model.timesSet[t], c.times[t], 1e-15);
    }
}

// The KKT residual is the gradient of the Lagrangian in every unknown (q, λ, p, μ), with the
// model's parameter Jacobians and with forward differences.
TEST(KinScaleOptProb, KKTResidualIsLagrangianGradient) {
    for (bool finiteDifferences : {false, true}) {
        SCOPED_TRACE(finiteDifferences);
        auto owned = MakeScaleOptModel(true);
        PolyModel& model = *owned;
        Problem prob(model, 3, 0.1, 0.9);
        prob.SetFiniteDifferenceParameterJacobians(finiteDifferences);
        SetRandomIterate(prob, 17);
        const std::vector<double> x0 = GetIterate(prob);
        // Filled with NaN, because an entry that the residual does not write then fails its
        // comparison; a zero could pass by chance.
        std::vector<double> r(x0.size(), std::nan(""));
        ASSERT_TRUE(prob.EvalKKTResidual(r.data()).IsEmpty());
        const double h = 1e-6;
        for (std::size_t i = 0; i < x0.size(); ++i) {
            // Starts again from x0 for each unknown, so a single component is shifted and no
            // rounding from earlier shifts builds up. The reference is made from Lagrangian values
            // and so does not rest on the derivatives under test.
            std::vector<double> x = x0;
            double lPlus = 0.0, lMinus = 0.0;
            x[i] = x0[i] + h;
            SetIterate(prob, x);
            ASSERT_TRUE(prob.EvalLagrangian(lPlus).IsEmpty());
            x[i] = x0[i] - h;
            SetIterate(prob, x);
            ASSERT_TRUE(prob.EvalLagrangian(lMinus).IsEmpty());
            // Forward differences have an error in proportion to their step, while the central
            // difference used as reference has one in proportion to its square, which is why the
            // tolerance widens from 1e-7 to 2e-5 when the parameter Jacobians are differenced.
            EXPECT_NEAR(r[i], (lPlus - lMinus) / (2 * h), finiteDifferences ? 2e-5 : 1e-7) << "unknown " << i;
        }
        SetIterate(prob, x0);
    }
}

// Forward differences agree with the model's parameter Jacobians; a difference of exactly 0
// leaves no entry and a NaN difference is stored.
TEST(KinScaleOptProb, FiniteDifferenceParameterJacobians) {
    auto owned = MakeScaleOptModel(false);
    PolyModel& model = *owned;
    Problem prob(model, 2, 0.0, 1.0);
    prob.SetFiniteDifferenceParameterJacobians(true);
    SetRandomIterate(prob, 5);
    // Computes the differences from the stored iterate for both frames; the two Jacobian calls in
    // the loop then hand out the result for frame t, so this call has to come first.
    ASSERT_TRUE(prob.UpdateParameterJacobians().IsEmpty());
    std::vector<double> q(2 * 3);
    prob.GetCoordinates(q.data());
    for (int t = 0; t < 2; ++t) {
        // The model's own Jacobian is taken at the model's current state, so the test puts it at
        // frame t by hand. The parameters are not set here: the update must have left the
        // unperturbed ones in the model.
        model.SetTime(prob.GetFrameTime(t));
        model.SetPositions(q.data() + 3 * t);
        Tensor2 fd, exact;
        ASSERT_TRUE(prob.EvalSoftConstraintParameterJacobian(fd, t).IsEmpty());
        ASSERT_TRUE(model.EvalSoftConstraintParameterJacobian(exact).IsEmpty());
        // Equal sizes rule out extra entries, which the loop over exact would not notice; the loop
        // in turn finds missing ones, because Entry gives 0 for them.
        EXPECT_EQ(fd.Size(), exact.Size());
        for (const auto& [idx, v] : exact)
            EXPECT_NEAR(Entry(fd, idx[0], idx[1]), v, 1e-5);
        fd.Clear();
        exact.Clear();
        ASSERT_TRUE(prob.EvalHardConstraintParameterJacobian(fd, t).IsEmpty());
        ASSERT_TRUE(model.EvalHardConstraintParameterJacobian(exact).IsEmpty());
        EXPECT_EQ(fd.Size(), exact.Size());
        for (const auto& [idx, v] : exact)
            EXPECT_NEAR(Entry(fd, idx[0], idx[1]), v, 1e-5);
    }

    // Rows: independent of the parameter, infinite everywhere, and q0·p0.
    const double inf = std::numeric_limits<double>::infinity();
    // Shifting p0 leaves row 0 unchanged, so its difference is exactly 0. Row 1 is infinite at
    // both points and ∞ − ∞ is NaN, which is not equal to 0 and has to be kept so that the failure
    // stays visible. Row 2 gives q0 = 0.75. That makes two entries.
    PolyModel small(1, {{{1.0, {1}}}, {{inf, {1}}}, {{1.0, {1, 1}}}}, {});
    small.SetNumParameters(1);
    Problem fdProb(small, 1, 0.0, 0.0);
    fdProb.SetFiniteDifferenceParameterJacobians(true);
    const double q0 = 0.75, p0 = 1.25;
    fdProb.SetCoordinates(&q0);
    fdProb.SetParameters(&p0);
    ASSERT_TRUE(fdProb.UpdateParameterJacobians().IsEmpty());
    Tensor2 jac;
    ASSERT_TRUE(fdProb.EvalSoftConstraintParameterJacobian(jac, 0).IsEmpty());
    EXPECT_EQ(jac.Size(), 2u);
    EXPECT_FALSE(jac.Contains({0, 0}));
    ASSERT_TRUE(jac.Contains({1, 0}));
    EXPECT_TRUE(std::isnan(Entry(jac, 1, 0)));
    EXPECT_NEAR(Entry(jac, 2, 0), q0, 1e-8);
    // The model gets the unperturbed parameters back.
    EXPECT_EQ(small.p[0], p0);
}

// The Lagrangian replaces the stored coordinates by the model's normalised ones and is
// evaluated there.
TEST(KinScaleOptProb, LagrangianReadsBackNormalisedCoordinates) {
    auto owned = MakeScaleOptModel(true);
    PolyModel& model = *owned;
    model.normalise = [](std::vector<double>& q) {
        double n = 0.0;
        for (double v : q)
            n += v * v;
        for (double& v : q)
            v /= std::sqrt(n);
    };
    Problem prob(model, 2, 0.0, 1.0);
    SetRandomIterate(prob, 23);
    std::vector<double> q(6), lambda(2), p(2), mu(1);
    prob.GetCoordinates(q.data());
    prob.GetMultipliers(lambda.data());
    prob.GetParameters(p.data());
    prob.GetExtraMultipliers(mu.data());

    double l = 0.0;
    ASSERT_TRUE(prob.EvalLagrangian(l).IsEmpty());
    std::vector<double> back(6);
    prob.GetCoordinates(back.data());

    double expected = 0.0;
    model.SetParameters(p.data());
    for (int t = 0; t < 2; ++t) {
        std::vector<double> qt(q.begin() + 3 * t, q.begin() + 3 * t + 3);
        model.normalise(qt);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(back[3 * t + j], qt[j], 1e-15);
        // Makes sure that the coordinates did change; had they been normalised from the start, the
        // check above would pass without any read-back.
        EXPECT_NE(back[3 * t], q[3 * t]);
        model.SetTime(prob.GetFrameTime(t));
        model.SetPositions(qt.data());
        std::vector<double> phi(4), psi(1);
        ASSERT_TRUE(model.EvalSoftConstraints(phi.data()).IsEmpty());
        ASSERT_TRUE(model.EvalHardConstraints(psi.data()).IsEmpty());
        for (int k = 0; k < 4; ++k)
            expected += 0.5 * model.w[k] * phi[k] * phi[k];
        expected += lambda[t] * psi[0];
    }
    // The equation on the parameters is common to the frames, so its term μ·g enters once, after
    // the loop, and not per frame.
    double g = 0.0;
    ASSERT_TRUE(model.EvalParameterConstraints(&g).IsEmpty());
    expected += mu[0] * g;
    EXPECT_NEAR(l, expected, 1e-12);
}

// One soft row a·q1 + b·q3 + c·p0 with weight w and no hard rows: the Gauss-Newton blocks hold
// exactly the products of the row's Jacobian entries, and the frame blocks are those blocks.
TEST(KinScaleOptProb, SecondOrderBlocksOfOneSoftRow) {
    struct Case {
        double a, b, c, w;
    };
    const Case cases[] = {{2.0, 3.0, 5.0, 1.0}, {-1.5, 0.25, 4.0, 2.5}, {7.0, -2.0, -0.5, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // With four coordinates the fifth exponent belongs to p0. The row is linear, so no
        // second-derivative term joins the products: the first case gives 4, 6, 6 and 9 for the
        // coordinates, 10 and 15 for the mixed block and 25 for the parameter.
        PolyModel model(4, {{{c.a, {0, 1}}, {c.b, {0, 0, 0, 1}}, {c.c, {0, 0, 0, 0, 1}}}}, {}, {c.w});
        model.SetNumParameters(1);
        Problem prob(model, 1, 0.0, 0.0);
        const std::vector<double> q = {0.3, -0.2, 0.9, 0.4};
        const double p0 = 0.6;
        // The frame functions evaluate at the state the model holds, so parameters, time and
        // positions are set on the model directly; passing the frame index 0 does not move it
        // there.
        model.SetParameters(&p0);
        model.SetTime(0.0);
        model.SetPositions(q.data());

        Tensor2 hqq, hqp, kt, ct;
        ASSERT_TRUE(prob.EvalFrameObjectiveHessian(hqq, 0).IsEmpty());
        ASSERT_EQ(hqq.Size(), 4u);
        EXPECT_DOUBLE_EQ(Entry(hqq, 1, 1), c.w * c.a * c.a);
        EXPECT_DOUBLE_EQ(Entry(hqq, 1, 3), c.w * c.a * c.b);
        EXPECT_DOUBLE_EQ(Entry(hqq, 3, 1), c.w * c.a * c.b);
        EXPECT_DOUBLE_EQ(Entry(hqq, 3, 3), c.w * c.b * c.b);

        ASSERT_TRUE(prob.EvalFrameObjectiveMixedHessian(hqp, 0).IsEmpty());
        ASSERT_EQ(hqp.Size(), 2u);
        EXPECT_DOUBLE_EQ(Entry(hqp, 1, 0), c.w * c.a * c.c);
        EXPECT_DOUBLE_EQ(Entry(hqp, 3, 0), c.w * c.b * c.c);

        Tensor2 hpp;
        ASSERT_TRUE(prob.EvalFrameObjectiveParameterHessian(hpp, 0).IsEmpty());
        ASSERT_EQ(hpp.Size(), 1u);
        EXPECT_DOUBLE_EQ(Entry(hpp, 0, 0), c.w * c.c * c.c);

        ASSERT_TRUE(prob.EvalFrameKKTMatrix(kt, 0).IsEmpty());
        ASSERT_TRUE(prob.EvalFrameKKTParameterBlock(ct, 0).IsEmpty());
        EXPECT_EQ(kt.GetEntries(), hqq.GetEntries());
        EXPECT_EQ(ct.GetEntries(), hqp.GetEntries());
    }
}

// With hard rows and second derivatives, K_t and C_t are the derivatives of the frame residual
// in (q_t, λ_t) and in p, H_pp that of the parameter gradient; the dense forms hold the same
// entries in their layouts.
TEST(KinScaleOptProb, FrameBlocksAreResidualDerivatives) {
    auto owned = MakeScaleOptModel(false);
    PolyModel& model = *owned;
    Problem prob(model, 2, 0.3, 1.1);
    SetRandomIterate(prob, 41);
    const int t = 1, nq = 3, nc = 1, np = 2, n = nq + nc;
    std::vector<double> q(6), lambda(2), p(2);
    prob.GetCoordinates(q.data());
    prob.GetMultipliers(lambda.data());
    prob.GetParameters(p.data());

    // Puts both objects at the same point: the problem gets the iterate, from which the frame's
    // multiplier is read, and the model gets parameters, time and positions, at which its
    // equations are evaluated. pt goes to the model alone, so the parameters stored in the problem
    // keep their old values.
    auto frameResidual = [&](const std::vector<double>& qt, const std::vector<double>& pt, double lam) {
        std::vector<double> qAll = q, lAll = lambda, out(n);
        std::copy(qt.begin(), qt.end(), qAll.begin() + nq * t);
        lAll[t] = lam;
        prob.SetCoordinates(qAll.data());
        prob.SetMultipliers(lAll.data());
        model.SetParameters(pt.data());
        model.SetTime(prob.GetFrameTime(t));
        model.SetPositions(qt.data());
        EXPECT_TRUE(prob.EvalFrameKKTResidual(out.data(), t).IsEmpty());
        return out;
    };
    const std::vector<double> qt(q.begin() + nq * t, q.begin() + nq * t + nq);
    frameResidual(qt, p, lambda[t]);
    Tensor2 kt, ct;
    std::vector<double> ktDense(n * n, std::nan("")), ctDense(n * np, std::nan(""));
    ASSERT_TRUE(prob.EvalFrameKKTMatrix(kt, t).IsEmpty());
    ASSERT_TRUE(prob.EvalFrameKKTParameterBlock(ct, t).IsEmpty());
    ASSERT_TRUE(prob.EvalFrameKKTMatrixDense(ktDense.data(), t).IsEmpty());
    ASSERT_TRUE(prob.EvalFrameKKTParameterBlockDense(ctDense.data(), t).IsEmpty());
    // The conditions that belong to λ are the hard rows, which do not contain λ, so the corner (3,
    // 3) stays empty instead of holding a stored zero.
    EXPECT_FALSE(kt.Contains({nq, nq}));

    const double h = 1e-6;
    for (int j = 0; j < n; ++j) {
        std::vector<double> qPlus = qt, qMinus = qt;
        double lPlus = lambda[t], lMinus = lambda[t];
        if (j < nq) {
            qPlus[j] += h;
            qMinus[j] -= h;
        } else {
            lPlus += h;
            lMinus -= h;
        }
        const auto rp = frameResidual(qPlus, p, lPlus), rm = frameResidual(qMinus, p, lMinus);
        for (int i = 0; i < n; ++i) {
            const double d = (rp[i] - rm[i]) / (2 * h);
            EXPECT_NEAR(Entry(kt, i, j), d, 1e-7) << i << "," << j;
            // The dense K_t is row-major, so entry (2, 1) is at 2·4 + 1 = 9, while the dense C_t
            // checked further below is column-major with its entry (2, 1) at 2 + 1·4 = 6.
            // Confusing the two layouts would go unseen for K_t alone, since it is symmetric.
            EXPECT_EQ(ktDense[i * n + j], Entry(kt, i, j));
        }
    }
    for (int j = 0; j < np; ++j) {
        std::vector<double> pPlus = p, pMinus = p;
        pPlus[j] += h;
        pMinus[j] -= h;
        const auto rp = frameResidual(qt, pPlus, lambda[t]), rm = frameResidual(qt, pMinus, lambda[t]);
        for (int i = 0; i < n; ++i) {
            const double d = (rp[i] - rm[i]) / (2 * h);
            EXPECT_NEAR(Entry(ct, i, j), d, 1e-7) << i << "," << j;
            EXPECT_EQ(ctDense[i + j * n], Entry(ct, i, j));
        }
    }

    // H_pp against the parameter gradient of the frame objective.
    frameResidual(qt, p, lambda[t]);
    Tensor2 hpp;
    // H_pp covers the frame objective alone; second derivatives of the hard rows in the parameters
    // are added separately, as AssembleKKT does. The call above took back the last parameter
    // shift, so this is the base point.
    ASSERT_TRUE(prob.EvalFrameObjectiveParameterHessian(hpp, t).IsEmpty());
    for (int j = 0; j < np; ++j) {
        AMech::CSparseTensor<1, double> gPlus, gMinus;
        std::vector<double> pPlus = p, pMinus = p;
        pPlus[j] += h;
        pMinus[j] -= h;
        model.SetParameters(pPlus.data());
        ASSERT_TRUE(prob.EvalFrameObjectiveParameterGradient(gPlus, t).IsEmpty());
        model.SetParameters(pMinus.data());
        ASSERT_TRUE(prob.EvalFrameObjectiveParameterGradient(gMinus, t).IsEmpty());
        for (int i = 0; i < np; ++i) {
            double a = 0.0, b = 0.0;
            (void)gPlus.GetValue({i}, a);
            (void)gMinus.GetValue({i}, b);
            EXPECT_NEAR(Entry(hpp, i, j), (a - b) / (2 * h), 1e-7) << i << "," << j;
        }
    }
}

// The first failing model evaluation ends an operation with the model's own error value.
TEST(KinScaleOptProb, ModelFailuresPassThrough) {
    const char* failing[] = {"r", "J", "A", "c", "D", "Bp", "g", "G", "R", "B", "Rqp", "Bqp"};
    for (const char* name : failing) {
        SCOPED_TRACE(name);
        auto owned = MakeScaleOptModel(true);
        PolyModel& model = *owned;
        Problem prob(model, 2, 0.0, 1.0);
        SetRandomIterate(prob, 3);
        model.failing = name;
        std::vector<double> r(prob.GetNumUnknowns());
        std::vector<double> k(16), c(8);
        const t_ErrVal kkt = prob.EvalKKTResidual(r.data());
        // Runs even if the residual failed, since the error of each operation is compared on its
        // own: a name that the residual does not ask for has to show up in one of the two blocks.
        const t_ErrVal km = prob.EvalFrameKKTMatrixDense(k.data(), 0);
        const t_ErrVal cm = prob.EvalFrameKKTParameterBlockDense(c.data(), 0);
        // Each name fails at least one of the three, always with the model's value.
        int failures = 0;
        for (const t_ErrVal& err : {kkt, km, cm}) {
            if (err.IsError()) {
                EXPECT_EQ(err, model.failure);
                ++failures;
            }
        }
        EXPECT_GT(failures, 0);
    }
}

} // namespace

namespace {

// The full KKT matrix of the problem assembled densely from its blocks (frame blocks K_t, their
// parameter blocks C_t, the parameter block and the parameter equations), row-major.
std::vector<double> AssembleKKT(Problem& prob, PolyModel& model) {
    // The frames take n rows each, the parameters start at P = T·n and the parameter multipliers
    // at P + np. For T = 3 and n = 4 that is 12 and 14 in a matrix of order 15. What is not
    // written stays zero, such as the blocks between two frames, which are linked only through the
    // parameters.
    const std::size_t T = prob.GetNumFrames(), nq = prob.GetNumCoordinates(),
                      nc = prob.GetNumHardConstraints(), np = prob.GetNumParameters(),
                      ne = prob.GetNumExtraConstraints(), n = nq + nc, N = prob.GetNumUnknowns(), P = T * n;
    std::vector<double> m(N * N, 0.0), q(T * nq), lambda(T * nc), p(np), mu(ne);
    prob.GetCoordinates(q.data());
    prob.GetMultipliers(lambda.data());
    prob.GetParameters(p.data());
    prob.GetExtraMultipliers(mu.data());
    model.SetParameters(p.data());
    std::vector<double> k(n * n), c(n * np);
    for (std::size_t t = 0; t < T; ++t) {
        model.SetTime(prob.GetFrameTime(static_cast<int>(t)));
        model.SetPositions(q.data() + t * nq);
        EXPECT_TRUE(prob.EvalFrameKKTMatrixDense(k.data(), static_cast<int>(t)).IsEmpty());
        EXPECT_TRUE(prob.EvalFrameKKTParameterBlockDense(c.data(), static_cast<int>(t)).IsEmpty());
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                m[(t * n + i) * N + t * n + j] = k[i * n + j];
            for (std::size_t j = 0; j < np; ++j) {
                // C_t comes column-major and is written twice, as a block and as its transpose,
                // which keeps the matrix symmetric. In frame 1, C_t(2, 1) = c[6] goes to (6, 13)
                // and (13, 6).
                m[(t * n + i) * N + P + j] = c[i + j * n];
                m[(P + j) * N + t * n + i] = c[i + j * n];
            }
        }
        Tensor2 hpp;
        AMech::CSparseTensor<3, double> hardPP;
        EXPECT_TRUE(prob.EvalFrameObjectiveParameterHessian(hpp, static_cast<int>(t)).IsEmpty());
        EXPECT_TRUE(model.EvalHardConstraintParameterHessians(hardPP).IsEmpty());
        // The parameter block is shared by the frames and so is summed with +=, where the frame
        // blocks were assigned. The objective's part is added as it is; the second derivatives of
        // hard row idx[0] are weighted with that row's multiplier in frame t.
        for (const auto& [idx, v] : hpp)
            m[(P + idx[0]) * N + P + idx[1]] += v;
        for (const auto& [idx, v] : hardPP)
            m[(P + idx[1]) * N + P + idx[2]] += lambda[t * nc + idx[0]] * v;
    }
    Tensor2 G;
    AMech::CSparseTensor<3, double> gPP;
    EXPECT_TRUE(model.EvalParameterConstraintJacobian(G).IsEmpty());
    EXPECT_TRUE(model.EvalParameterConstraintHessians(gPP).IsEmpty());
    // The equations on the parameters do not vary with the frame, so their Jacobian is placed
    // once, with its transpose, and their second derivatives are weighted with μ. The corner for μ
    // itself stays zero.
    for (const auto& [idx, v] : G) {
        m[(P + np + idx[0]) * N + P + idx[1]] = v;
        m[(P + idx[1]) * N + P + np + idx[0]] = v;
    }
    for (const auto& [idx, v] : gPP)
        m[(P + idx[1]) * N + P + idx[2]] += mu[idx[0]] * v;
    return m;
}

// The elimination over the frames equals a dense solve of the full KKT system, whichever sparse
// solver factorises the frame blocks; the assembled matrix is the derivative of the residual.
TEST(KinScaleOptProbNewtonStep, EliminationEqualsDenseSolve) {
    auto owned = MakeScaleOptModel(true);
    PolyModel& model = *owned;
    Problem prob(model, 3, 0.2, 1.4);
    SetRandomIterate(prob, 7);
    const std::vector<double> x0 = GetIterate(prob);
    const std::size_t N = x0.size();
    ASSERT_EQ(N, 3u * 4u + 2u + 1u);

    // Assembled at x0 before the iterate is shifted. The comparison with the differences also has
    // to come before the factorisation, which overwrites m with its factors.
    std::vector<double> m = AssembleKKT(prob, model);
    const double h = 1e-6;
    for (std::size_t j = 0; j < N; ++j) {
        std::vector<double> x = x0, rPlus(N), rMinus(N);
        x[j] = x0[j] + h;
        SetIterate(prob, x);
        ASSERT_TRUE(prob.EvalKKTResidual(rPlus.data()).IsEmpty());
        x[j] = x0[j] - h;
        SetIterate(prob, x);
        ASSERT_TRUE(prob.EvalKKTResidual(rMinus.data()).IsEmpty());
        for (std::size_t i = 0; i < N; ++i)
            ASSERT_NEAR(m[i * N + j], (rPlus[i] - rMinus[i]) / (2 * h), 1e-6) << i << "," << j;
    }
    SetIterate(prob, x0);

    std::vector<double> r(N);
    ASSERT_TRUE(prob.EvalKKTResidual(r.data()).IsEmpty());
    std::vector<double> dense(N);
    // Newton's method solves K·Δx = −r, so the reference starts as the negated residual and is
    // replaced by the solution in place.
    for (std::size_t i = 0; i < N; ++i)
        dense[i] = -r[i];
    std::vector<int> rowPerm(N), colPerm(N);
    const int n = static_cast<int>(N);
    ASSERT_EQ(RUzod::LinAlg::LUFactorFullPivot(m.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16),
              n);
    ASSERT_EQ(RUzod::LinAlg::LUSolveFullPivot(m.data(), n, n, dense.data(), 1, rowPerm.data(), colPerm.data(),
                                              n, 1e-16),
              0);

    for (int solver : {0, 1, 2}) {
        SCOPED_TRACE(solver);
        prob.SetLinearSolver(solver);
        // A pass gets a fresh vector of NaN, so no result of an earlier solver can pass for this
        // one. The stored iterate is not reset between passes, so ComputeNewtonStep must not apply
        // the step itself.
        std::vector<double> step(N, std::nan(""));
        ASSERT_TRUE(prob.ComputeNewtonStep(step.data()).IsEmpty());
        for (std::size_t i = 0; i < N; ++i)
            EXPECT_NEAR(step[i], dense[i], 1e-10) << "unknown " << i;
    }
}

int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    // Searching on from at + 1 also counts overlapping matches: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A parameter that nothing depends on makes the reduced system rank-deficient: the step goes on
// with a warning up to ten consecutive times, a full-rank step resets the count, and the
// eleventh consecutive deficiency fails.
TEST(KinScaleOptProbNewtonStep, RankDeficientReducedSystem) {
    // q0 + p0 − t, q0 − 0.3 and q0 − 0.5, or q0 + p1 − 0.5 when p1 takes part.
    const kiv_test::PolyEquation withoutP1 = {{1.0, {1}}, {-0.5, {}}};
    // Taking unit weights, a frame eliminates q0 with the pivot 3, one for each row. Without p1 it
    // then leaves 1 − 1/3 = 2/3 for p0 and 0 for p1, so the rank is 1 of 2. With p1 it leaves 2/3
    // on the diagonal and −1/3 beside it, whose determinant 1/3 makes the rank 2.
    const kiv_test::PolyEquation withP1 = {{1.0, {1}}, {1.0, {0, 0, 1}}, {-0.5, {}}};
    PolyModel model(
        1, {{{1.0, {1}}, {1.0, {0, 1}}, {-1.0, {}, PolyTerm::T}}, {{1.0, {1}}, {-0.3, {}}}, withoutP1}, {});
    model.SetNumParameters(2);
    Problem prob(model, 2, 0.0, 1.0);
    std::ostringstream log;
    prob.SetMessageStream(&log);
    std::vector<double> step(prob.GetNumUnknowns());
    for (int attempt = 1; attempt <= 3; ++attempt)
        ASSERT_TRUE(prob.ComputeNewtonStep(step.data()).IsEmpty());
    EXPECT_EQ(CountOf(log.str(), "there are 2 design variables but only 1 independent associated optimality "
                                 "conditions"),
              3);
    EXPECT_EQ(CountOf(log.str(), "(attempt no. 3)"), 1);
    EXPECT_EQ(CountOf(log.str(), " - attempt successful, analysis continues.\n"), 0);

    model.softEqs[2] = withP1;
    ASSERT_TRUE(prob.ComputeNewtonStep(step.data()).IsEmpty());
    ASSERT_TRUE(prob.ComputeNewtonStep(step.data()).IsEmpty());
    // Two full-rank steps give one message: the first ends the run of deficiencies and resets the
    // count, the second has nothing to report.
    EXPECT_EQ(CountOf(log.str(), " - attempt successful, analysis continues.\n"), 1);

    model.softEqs[2] = withoutP1;
    // The earlier text already holds an attempt no. 1 and has to go, so that the count below shows
    // the restart. The closing bracket in the searched text keeps no. 10 from being counted as no.
    // 1.
    log.str("");
    for (int attempt = 1; attempt <= 10; ++attempt)
        ASSERT_TRUE(prob.ComputeNewtonStep(step.data()).IsEmpty()) << attempt;
    EXPECT_EQ(CountOf(log.str(), "(attempt no. 1)"), 1);
    EXPECT_EQ(CountOf(log.str(), "(attempt no. 10)"), 1);
    EXPECT_EQ(prob.ComputeNewtonStep(step.data()), AMech::ERR_KIN_INDETERMINATE);
}

// A frame block that cannot be factorised fails the step as an indeterminate model and logs the
// factor object's reason; an unknown solver choice is a configuration error of its own.
TEST(KinScaleOptProbNewtonStep, FactorisationAndSolverChoiceFailures) {
    {
        // The coordinate enters no equation: K_t is singular.
        PolyModel model(1, {{{1.0, {0, 1}}, {-1.0, {}}}}, {});
        // The single row is p0 − 1, so its derivative in the coordinate is zero and so is the 1×1
        // block K_t built from it.
        model.SetNumParameters(1);
        Problem prob(model, 1, 0.0, 0.0);
        std::ostringstream log;
        prob.SetMessageStream(&log);
        std::vector<double> step(prob.GetNumUnknowns());
        EXPECT_EQ(prob.ComputeNewtonStep(step.data()), AMech::ERR_KIN_INDETERMINATE);
        EXPECT_NE(log.str().find("The KKT matrix of frame 0 could not be factorised: "), std::string::npos);
        // The line without a reason has a known length, so a longer log shows that a reason was
        // appended, without tying the test to its wording.
        EXPECT_GT(log.str().size(),
                  std::string("The KKT matrix of frame 0 could not be factorised: \n").size());
    }
    for (int choice : {-1, 3}) {
        auto owned = MakeScaleOptModel(true);
        Problem prob(*owned, 2, 0.0, 1.0);
        SetRandomIterate(prob, 11);
        std::ostringstream log;
        prob.SetMessageStream(&log);
        prob.SetLinearSolver(choice);
        std::vector<double> step(prob.GetNumUnknowns());
        EXPECT_EQ(prob.ComputeNewtonStep(step.data()), AMech::ERR_UNKNOWN_SCALE_LINEAR_SOLVER);
        EXPECT_EQ(log.str(), "unknown solver selected\n");
        // No call for J means that the choice is refused before the model's Jacobian is evaluated.
        EXPECT_EQ(owned->calls["J"], 0);
    }
}

// The problem without extra constraints has a Newton step only without frames: nothing is then
// accumulated, the reduced matrix of the parameters is zero and its rank is logged as short on
// MATH at level WARNING; without parameters either there is nothing to step.
class KinScaleOptProbBaseNewtonStep : public logtest::GlobalLoggerTest {};

TEST_F(KinScaleOptProbBaseNewtonStep, OnlyAProblemWithoutFramesOrParametersHasAStep) {
    LogSystem::Instance().Configure("MATH=W");
    auto owned = MakeScaleOptModel(false);
    {
        CKinScaleSumDiagWeightedLeastSquareOptProb prob(*owned, 2, 0.0, 1.0);
        std::vector<double> step(prob.GetNumUnknowns());
        EXPECT_EQ(prob.ComputeNewtonStep(step.data()), AMech::ERR_FUNCTION_NOT_AVAILABLE);
    }
    {
        CKinScaleSumDiagWeightedLeastSquareOptProb prob(*owned, 0, 0.0, 1.0);
        ASSERT_EQ(prob.GetNumUnknowns(), 2u);
        std::vector<double> step(prob.GetNumUnknowns());
        EXPECT_EQ(prob.ComputeNewtonStep(step.data()), AMech::ERR_KIN_INDETERMINATE);
    }
    {
        PolyModel bare(1, {{{1.0, {1}}, {-0.5, {}}}}, {});
        CKinScaleSumDiagWeightedLeastSquareOptProb prob(bare, 0, 0.0, 1.0);
        ASSERT_EQ(prob.GetNumUnknowns(), 0u);
        // A null pointer will do here because there are no unknowns and hence nothing to write.
        EXPECT_TRUE(prob.ComputeNewtonStep(nullptr).IsEmpty());
    }
    const std::vector<std::string> lines = logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=WARNING"));
    // One line over all three blocks: the unavailable step and the empty one must log nothing at
    // this level.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "MATH WARNING  Failed to factorize the Ap matrix: only 0 independent rows out of 2 found");
}

} // namespace
