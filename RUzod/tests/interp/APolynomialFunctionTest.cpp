/*
 * Checks a polynomial evaluator that works on a stored argument: SetX or SetArgument keeps x, then
 * Evaluate writes the derivative of the requested order, one value per component. Expected results
 * come from the closed forms of the polynomials. Refused calls have to leave the output and the
 * stored x as they were.
 */
#include "RUzod/interp/APolynomialFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using RUzod::APolynomialFunction;

TEST(APolynomialFunctionTest, ValuesAndDerivatives) {
    const double coef[] = {1, 2, 3}; // 1 + 2x + 3x²
    APolynomialFunction f(1, 3, coef);
    EXPECT_EQ(f.GetOutputCount(), 1);
    ASSERT_TRUE(f.SetX(2));
    // At x = 2 the value is 1 + 4 + 12 = 17, the slope 2 + 6·2 = 14 and the second derivative 6;
    // from order 3 on the result is 0.
    struct Case {
        int order;
        double value;
    };
    // Orders out of sequence: the factor table grows and is reused.
    for (const Case& c : {Case{2, 6}, Case{0, 17}, Case{1, 14}, Case{3, 0}, Case{7, 0}, Case{1, 14}}) {
        double out = -1;
        ASSERT_TRUE(f.Evaluate(&out, c.order));
        EXPECT_EQ(out, c.value) << c.order;
    }
    double out = -1;
    EXPECT_FALSE(f.Evaluate(&out, -1));
    EXPECT_EQ(out, -1);

    const double single[] = {4.5};
    APolynomialFunction constant(1, 1, single);
    ASSERT_TRUE(constant.SetX(-3));
    ASSERT_TRUE(constant.Evaluate(&out, 0));
    EXPECT_EQ(out, 4.5);
    ASSERT_TRUE(constant.Evaluate(&out, 1));
    EXPECT_EQ(out, 0);
}

TEST(APolynomialFunctionTest, SeveralComponentsFollowTheAbscissa) {
    // Rows of coefficients in ascending powers; derivatives against the analytic forms.
    const std::vector<double> coef = {0, 0, 0, 1, /**/ 2, -1, 0.5, 0, /**/ -1, 0, 0, 0.25};
    // Three components of four coefficients each, so the middle row is 2 − x + 0.5x².
    APolynomialFunction f(3, 4, coef.data());
    const double args[] = {0.0, 99.0};
    for (const double x : {-1.5, 0.0, 0.75, 3.0}) {
        SCOPED_TRACE(x);
        ASSERT_TRUE(f.SetArgument(&x, 0));
        // Index 0 is the sole argument; refusing index 1 must not replace x with 99.
        EXPECT_FALSE(f.SetArgument(args, 1));
        EXPECT_EQ(f.GetX(), x);
        double v[3];
        double d1[3];
        double d2[3];
        ASSERT_TRUE(f.Evaluate(v, 0));
        ASSERT_TRUE(f.Evaluate(d1, 1));
        ASSERT_TRUE(f.Evaluate(d2, 2));
        EXPECT_DOUBLE_EQ(v[0], x * x * x);
        EXPECT_DOUBLE_EQ(d1[0], 3 * x * x);
        EXPECT_DOUBLE_EQ(d2[0], 6 * x);
        EXPECT_DOUBLE_EQ(v[1], 2 - x + 0.5 * x * x);
        EXPECT_DOUBLE_EQ(d1[1], -1 + x);
        EXPECT_DOUBLE_EQ(d2[1], 1);
        EXPECT_DOUBLE_EQ(v[2], -1 + 0.25 * x * x * x);
        EXPECT_DOUBLE_EQ(d1[2], 0.75 * x * x);
        EXPECT_DOUBLE_EQ(d2[2], 1.5 * x);
    }
}
