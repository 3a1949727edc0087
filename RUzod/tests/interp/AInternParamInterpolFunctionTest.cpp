#include "RUzod/interp/ABezierInterpol.h"
#include "RUzod/interp/ABsplineInterpol.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"

#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace RUzod;

namespace {

std::unique_ptr<AInternParamInterpolFunction> curveOf(const ReferenceRecord& r, const std::string& kind) {
    const int N = r.integer(0);
    const int nOut = r.integer(1);
    if (kind == "bezier") {
        return std::make_unique<ABezierInterpol>(N, r.at("T").data(), r.at("D").data(), nOut);
    }
    return std::make_unique<ABsplineInterpol>(N, r.at("T").data(), r.at("D").data(), r.integer(2), nOut);
}

void expectNear(const double* actual, const std::vector<double>& expected, std::size_t first, int count,
                double tolerance) {
    for (int i = 0; i < count; ++i) {
        const double e = expected[first + i];
        EXPECT_NEAR(actual[i], e, tolerance * (1.0 + std::fabs(e))) << "component " << i;
    }
}

} // namespace

TEST(AInternParamInterpolFunctionTest, CurvesMatchReference) {
    int checked = 0;
    for (const std::string kind : {"bezier", "bspline"}) {
        for (const ReferenceRecord& r : readReferenceRecords("interpolation_reference.txt", kind)) {
            SCOPED_TRACE(r.header);
            const auto f = curveOf(r, kind);
            const int nOut = r.integer(1);
            ASSERT_TRUE(f->CheckMonotonic());
            std::vector<double> out(nOut);
            // The curve and its derivatives by the parameter.
            const std::vector<double>& us = r.at("u");
            const char* xTags[] = {"Xu", "X1u", "X2u"};
            const char* yTags[] = {"Yu", "Y1u", "Y2u"};
            for (std::size_t s = 0; s < us.size(); ++s) {
                SCOPED_TRACE(us[s]);
                ASSERT_TRUE(f->SetParameter(us[s]));
                for (int order = 0; order < 3; ++order) {
                    double X = 0.0;
                    ASSERT_TRUE(f->EvaluateAtParameter(&X, out.data(), order));
                    EXPECT_NEAR(X, r.at(xTags[order])[s], 1e-9 * (1.0 + std::fabs(r.at(xTags[order])[s])));
                    expectNear(out.data(), r.at(yTags[order]), s * nOut, nOut, 1e-9);
                }
            }
            // The values and derivatives by the abscissa, after solving X(u) = x.
            const std::vector<double>& xs = r.at("x");
            for (std::size_t s = 0; s < xs.size(); ++s) {
                SCOPED_TRACE(xs[s]);
                ASSERT_TRUE(f->SetX(xs[s]));
                EXPECT_NEAR(f->GetX(), xs[s], 1e-11);
                ASSERT_TRUE(f->Evaluate(out.data(), 0));
                expectNear(out.data(), r.at("y"), s * nOut, nOut, 1e-9);
                ASSERT_TRUE(f->Evaluate(out.data(), 1));
                expectNear(out.data(), r.at("dy"), s * nOut, nOut, 1e-8);
                ASSERT_TRUE(f->Evaluate(out.data(), 2));
                expectNear(out.data(), r.at("d2y"), s * nOut, nOut, 1e-7);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 60);
}

TEST(AInternParamInterpolFunctionTest, BezierOfPointsOnALine) {
    const double T[] = {0, 1, 2};
    const double D[] = {0, 1, 2};
    ABezierInterpol f(3, T, D, 1);
    ASSERT_TRUE(f.SetX(0.5));
    double out = -1;
    ASSERT_TRUE(f.Evaluate(&out, 0));
    EXPECT_NEAR(out, 0.5, 1e-12);
    ASSERT_TRUE(f.Evaluate(&out, 1));
    EXPECT_NEAR(out, 1.0, 1e-12);
    ASSERT_TRUE(f.Evaluate(&out, 2));
    EXPECT_NEAR(out, 0.0, 1e-12);
    EXPECT_FALSE(f.Evaluate(&out, 3));
}

TEST(AInternParamInterpolFunctionTest, AbscissaeBeyondTheRangeAreRejected) {
    const double T[] = {1, 2, 4, 5};
    const double D[] = {0, 3, 1, 2};
    const double span = 4.0;
    ABezierInterpol bezier(4, T, D, 1);
    ABsplineInterpol bspline(4, T, D, 3, 1);
    for (AInternParamInterpolFunction* f : std::vector<AInternParamInterpolFunction*>{&bezier, &bspline}) {
        EXPECT_FALSE(f->SetX(5 + span * 1e-11));
        EXPECT_EQ(f->GetX(), 5 + span * 1e-11);
        EXPECT_FALSE(f->SetX(1 - span * 1e-11));
        EXPECT_TRUE(f->SetX(5));
        EXPECT_TRUE(f->SetX(1));
        const double solved = f->GetX();
        EXPECT_NEAR(solved, 1, 1e-11);
        const double args[] = {3.0, 9.0};
        EXPECT_FALSE(f->SetArgument(args, 1));
        EXPECT_EQ(f->GetX(), solved);
    }
}

TEST(AInternParamInterpolFunctionTest, SecondOrderBsplineIsPiecewiseLinear) {
    const double T[] = {0, 0.5, 2, 2.5, 4};
    const double D[] = {1, -1, 3, 0, 2, /* second component */ 0, 1, 0, 1, 0};
    ABsplineInterpol spline(5, T, D, 2, 2);
    APiecewiseLinearInterpol linear(5, T, D, 2);
    double s[2];
    double l[2];
    for (double x = 0.0; x < 4.0; x += 0.0625) {
        SCOPED_TRACE(x);
        ASSERT_TRUE(spline.SetX(x));
        ASSERT_TRUE(linear.SetX(x));
        ASSERT_TRUE(spline.Evaluate(s, 0));
        ASSERT_TRUE(linear.Evaluate(l, 0));
        EXPECT_NEAR(s[0], l[0], 1e-10);
        EXPECT_NEAR(s[1], l[1], 1e-10);
    }
    // At the last point: the last value, and the slope of the last segment.
    ASSERT_TRUE(spline.SetX(4.0));
    ASSERT_TRUE(spline.Evaluate(s, 0));
    EXPECT_NEAR(s[0], 2.0, 1e-10);
    ASSERT_TRUE(spline.Evaluate(s, 1));
    EXPECT_NEAR(s[0], (2.0 - 0.0) / (4.0 - 2.5), 1e-9);
    EXPECT_NEAR(s[1], (0.0 - 1.0) / (4.0 - 2.5), 1e-9);
}

TEST(AInternParamInterpolFunctionTest, FirstOrderBsplineHoldsEachPoint) {
    const double T[] = {0, 1, 2, 3};
    const double D[] = {5, 6, 7, 8};
    ABsplineInterpol f(4, T, D, 1, 1);
    struct Case {
        double u;
        double X;
        double value;
    };
    // The parameter runs over [0, 4]; its right end is evaluated inside the last span.
    for (const Case& c : {Case{0.5, 0, 5}, Case{2.5, 2, 7}, Case{3.2, 3, 8}, Case{4.0, 3, 8}}) {
        ASSERT_TRUE(f.SetParameter(c.u));
        double X = -1;
        double out = -1;
        ASSERT_TRUE(f.EvaluateAtParameter(&X, &out, 0));
        EXPECT_EQ(X, c.X) << c.u;
        EXPECT_EQ(out, c.value) << c.u;
    }
}

TEST(AInternParamInterpolFunctionTest, CurvesOfManyPointsOrHighOrder) {
    // The Bernstein weights of a curve of 400 points still sum to one in the middle of the curve.
    const int N = 400;
    std::vector<double> T(N);
    std::vector<double> ones(N, 1.0);
    for (int i = 0; i < N; ++i) {
        T[i] = i;
    }
    ABezierInterpol bezier(N, T.data(), ones.data(), 1);
    for (double u : {0.3, 0.5, 0.77}) {
        ASSERT_TRUE(bezier.SetParameter(u));
        double X = 0.0;
        double Y = 0.0;
        ASSERT_TRUE(bezier.EvaluateAtParameter(&X, &Y, 0));
        EXPECT_NEAR(Y, 1.0, 1e-9) << u;
        EXPECT_NEAR(X, (N - 1) * u, 1e-6) << u;
    }
    // An order-25 B-spline: every basis function and derivative is computed once per evaluation.
    const int M = 40;
    std::vector<double> S(M);
    std::vector<double> Y(M);
    for (int i = 0; i < M; ++i) {
        S[i] = i;
        Y[i] = std::sin(0.2 * i);
    }
    ABsplineInterpol spline(M, S.data(), Y.data(), 25, 1);
    ASSERT_TRUE(spline.SetX(17.3));
    double out[3];
    for (int order = 0; order < 3; ++order) {
        ASSERT_TRUE(spline.Evaluate(&out[order], order));
        EXPECT_TRUE(std::isfinite(out[order]));
    }
    // Partition of unity: the basis functions at any parameter sum to one, their derivatives to zero.
    ASSERT_TRUE(spline.SetParameter(7.4));
    for (int r = 0; r < 3; ++r) {
        double sum = 0.0;
        for (int i = 0; i < M; ++i) {
            sum += spline.BasisDerivative(i, 25, r);
        }
        EXPECT_NEAR(sum, r == 0 ? 1.0 : 0.0, 1e-9) << r;
    }
}

TEST(AInternParamInterpolFunctionTest, BsplineEvaluationAgreesWithItsBasisFunctions) {
    // The evaluation works on the k functions of the parameter's knot span only; it must give the sum
    // of all basis functions times the points, for every order and across the clamped ends.
    const int N = 12;
    std::vector<double> T(N);
    std::vector<double> D(2 * N);
    for (int i = 0; i < N; ++i) {
        T[i] = i + 0.25 * std::sin(i);
        D[i] = std::cos(0.7 * i);
        D[N + i] = 1.0 + 0.1 * i * i;
    }
    for (int k : {1, 2, 3, 4, 5, 7, 12}) {
        ABsplineInterpol spline(N, T.data(), D.data(), k, 2);
        const double umax = N - k + 1.0;
        for (int s = 0; s <= 64; ++s) {
            const double u = umax * s / 64.0;
            SCOPED_TRACE(testing::Message() << "k " << k << " u " << u);
            ASSERT_TRUE(spline.SetParameter(u));
            for (int r = 0; r < 3; ++r) {
                double X = 0.0;
                double out[2];
                ASSERT_TRUE(spline.EvaluateAtParameter(&X, out, r));
                double expectedX = 0.0;
                double expected[2] = {0.0, 0.0};
                for (int i = 0; i < N; ++i) {
                    const double b = spline.BasisDerivative(i, k, r);
                    expectedX += b * T[i];
                    expected[0] += b * D[i];
                    expected[1] += b * D[N + i];
                }
                EXPECT_NEAR(X, expectedX, 1e-12 * (1.0 + std::fabs(expectedX))) << "r " << r;
                EXPECT_NEAR(out[0], expected[0], 1e-12 * (1.0 + std::fabs(expected[0]))) << "r " << r;
                EXPECT_NEAR(out[1], expected[1], 1e-12 * (1.0 + std::fabs(expected[1]))) << "r " << r;
            }
        }
    }
}

TEST(AInternParamInterpolFunctionTest, BsplineIgnoresPointsWhoseFunctionsAreZero) {
    // A point that is not a number only spoils the parameters where its basis function is not zero:
    // point 8 of a cubic counts on u in (5, 9] only.
    const int N = 12;
    std::vector<double> T(N);
    std::vector<double> D(N);
    for (int i = 0; i < N; ++i) {
        T[i] = i;
        D[i] = 1.0;
    }
    D[8] = std::nan("");
    ABsplineInterpol spline(N, T.data(), D.data(), 4, 1);
    struct Case {
        double u;
        bool finite;
    };
    for (const Case& c :
         {Case{0.5, true}, Case{4.9, true}, Case{5.5, false}, Case{8.5, false}, Case{2.0, true}}) {
        ASSERT_TRUE(spline.SetParameter(c.u));
        double X = 0.0;
        double Y = 0.0;
        ASSERT_TRUE(spline.EvaluateAtParameter(&X, &Y, 0));
        EXPECT_EQ(std::isfinite(Y), c.finite) << c.u;
        if (c.finite) {
            EXPECT_NEAR(Y, 1.0, 1e-12) << c.u;
        }
    }
    // Parameters far outside the curve, infinite ones included, find no knot span: every function is 0.
    for (double u : {1e300, -1e300, HUGE_VAL, -HUGE_VAL, 40.0, -3.0}) {
        ASSERT_TRUE(spline.SetParameter(u));
        double X = -1.0;
        double Y = -1.0;
        ASSERT_TRUE(spline.EvaluateAtParameter(&X, &Y, 0));
        EXPECT_EQ(X, 0.0) << u;
        EXPECT_EQ(Y, 0.0) << u;
    }
}

TEST(AInternParamInterpolFunctionTest, BsplineAcceptsEveryAbscissaOfItsDataEndsIncluded) {
    // Frame times that are not representable, abscissae far from zero against their span, negative
    // starts, uneven steps and short tables of high order: each end and an interior point are solved
    // for and give the curve's values there, while points outside stay refused.
    struct Case {
        const char* name;
        std::vector<double> T;
        std::vector<int> orders;
    };
    auto steps = [](double first, double step, int n, int from = 0) {
        std::vector<double> t(n);
        for (int i = 0; i < n; ++i) {
            t[i] = first + (from + i) * step;
        }
        return t;
    };
    const Case cases[] = {
        {"three frames from frame 1", {0.0083333, 0.0166666, 0.025}, {2, 3}},
        {"frame times from frame 1", steps(0.0, 0.0083333, 6, 1), {2, 3, 4}},
        {"frame times from frame 7", steps(0.0, 0.0083333, 4, 7), {2, 3, 4}},
        {"large offset", steps(1e5, 0.01, 6), {2, 3, 4}},
        {"large offset, two points", steps(1e5, 0.01, 2), {2}},
        {"negative start, uneven", {-2.5, -1.75, -1.0, 0.3, 1.1}, {2, 3, 4}},
        {"negative tenths", steps(-0.3, 0.1, 3), {2, 3}},
        {"unit steps, order equal to the points", steps(0.0, 1.0, 4), {2, 3, 4}},
    };
    const double eps = std::numeric_limits<double>::epsilon();
    int checked = 0;
    for (const Case& c : cases) {
        const int N = static_cast<int>(c.T.size());
        const double span = c.T[N - 1] - c.T[0];
        // What the solve can reach: the tolerance of the span, or the rounding of the abscissae.
        const double reach =
            std::max(span * 1e-12, 16.0 * eps * std::max(std::fabs(c.T[0]), std::fabs(c.T[N - 1])));
        // Row 0 varies freely; row 1 is affine in the abscissa, which every order reproduces.
        std::vector<double> D(2 * N);
        for (int i = 0; i < N; ++i) {
            D[i] = 2.0 + std::sin(1.3 * i);
            D[N + i] = 3.0 - 2.0 * (c.T[i] - c.T[0]) / span;
        }
        for (int k : c.orders) {
            SCOPED_TRACE(testing::Message() << c.name << ", order " << k);
            ABsplineInterpol f(N, c.T.data(), D.data(), k, 2);
            ASSERT_TRUE(f.CheckMonotonic());
            for (int j : {0, N - 1, N / 2, 0}) {
                const double x = c.T[j];
                SCOPED_TRACE(testing::Message() << "point " << j);
                ++checked;
                const bool accepted = f.SetX(x);
                EXPECT_TRUE(accepted);
                if (!accepted) {
                    continue;
                }
                EXPECT_NEAR(f.GetX(), x, reach);
                double out[2];
                ASSERT_TRUE(f.Evaluate(out, 0));
                EXPECT_NEAR(out[1], D[N + j], 2.0 * 2.0 * reach / span + 1e-12);
                if (j == 0 || j == N - 1) {
                    // The curve is clamped: its ends are the end points themselves.
                    EXPECT_NEAR(out[0], D[j], 1e-12);
                } else if (k == 2) {
                    // Through every point, to the reach of the solve along the steeper segment.
                    const double slope = std::max(std::fabs(D[j] - D[j - 1]) / (x - c.T[j - 1]),
                                                  std::fabs(D[j + 1] - D[j]) / (c.T[j + 1] - x));
                    EXPECT_NEAR(out[0], D[j], 2.0 * slope * reach + 1e-12);
                }
            }
            // Clearly outside, by a millionth of the span and by a whole span.
            for (double outside :
                 {c.T[0] - span * 1e-6, c.T[N - 1] + span * 1e-6, c.T[0] - span, c.T[N - 1] + span}) {
                EXPECT_FALSE(f.SetX(outside)) << outside - c.T[0];
                EXPECT_EQ(f.GetX(), outside);
            }
            // And the last point again after the refusals.
            EXPECT_TRUE(f.SetX(c.T[N - 1]));
            double out[2];
            ASSERT_TRUE(f.Evaluate(out, 0));
            EXPECT_NEAR(out[0], D[N - 1], 1e-12);
        }
    }
    EXPECT_EQ(checked, 4 * 20);
}
