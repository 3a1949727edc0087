/*
 * Checks the Butterworth designs against tabulated coefficients, a reference data file and
 * properties that follow from the theory. The design helper builds each of the four kinds behind a
 * pointer to the low-pass class, so the tests read coefficients and run filters through one
 * interface. The tests differ in how the initial state arises: computed automatically, or handed
 * in by the caller. Tolerances grow with the filter order where rounding does.
 */
#include "RUzod/CFilterDesignBandPassButterWorth.h"
#include "RUzod/CFilterDesignBandStopButterWorth.h"
#include "RUzod/CFilterDesignHighPassButterWorth.h"
#include "RUzod/CFilterDesignLowPassButterWorth.h"

#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

using namespace RUzod::DataIO;
using Signal = std::vector<double>;

namespace {

enum class Kind { LowPass, HighPass, BandPass, BandStop };

// Any name other than the first three, a misspelt one included, counts as a band-stop.
Kind kindOf(const std::string& name) {
    if (name == "lowpass") {
        return Kind::LowPass;
    }
    if (name == "highpass") {
        return Kind::HighPass;
    }
    return name == "bandpass" ? Kind::BandPass : Kind::BandStop;
}

// A design as the owner makes it: the low-pass gets the pre-warped cutoff.
std::unique_ptr<CFilterDesignLowPassButterWorth> design(Kind kind, int n, double w1, double w2,
                                                        bool automatic, bool forwardBackward = false) {
    const double band[2] = {w1, w2};
    switch (kind) {
    // Only this class takes the analogue cutoff, tan(πw1/2): w1 = 0.5 gives tan(π/4) = 1. The
    // other three receive their normalised edges as they are.
    case Kind::LowPass:
        return std::make_unique<CFilterDesignLowPassButterWorth>(n, std::tan(std::numbers::pi * w1 / 2.0),
                                                                 automatic, forwardBackward);
    case Kind::HighPass:
        return std::make_unique<CFilterDesignHighPassButterWorth>(n, w1, automatic, forwardBackward);
    case Kind::BandPass:
        return std::make_unique<CFilterDesignBandPassButterWorth>(n, band, automatic, forwardBackward);
    case Kind::BandStop:
        return std::make_unique<CFilterDesignBandStopButterWorth>(n, band, automatic, forwardBackward);
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return nullptr;
}

void expectCoefficients(const Signal& actual, const Signal& expected, double tolerance) {
    // A size mismatch ends this helper before the loop could index past the shorter vector; the
    // calling test still goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "coefficient " << i;
    }
}

} // namespace

TEST(CFilterDesignButterWorthTest, PublishedDesigns) {
    struct Case {
        const char* name;
        Kind kind;
        int n;
        double w1;
        double w2;
        Signal b;
        Signal a;
    };
    // The last row can be checked by hand: W = tan(0.1π) = 0.32492, so b = W / (1 + W) = 0.24524
    // for both coefficients and a[1] = (W − 1) / (W + 1) = −0.50953. The band-pass and band-stop
    // rows have the same edges and therefore the same denominator.
    const std::vector<Case> cases = {
        {"low-pass 2 at 0.5",
         Kind::LowPass,
         2,
         0.5,
         0,
         {0.2928932188134525, 0.585786437626905, 0.2928932188134525},
         {1, 0, 0.17157287525380993}},
        {"low-pass 4 at 0.1",
         Kind::LowPass,
         4,
         0.1,
         0,
         {0.000416599204406, 0.001666396817626, 0.002499595226440, 0.001666396817626, 0.000416599204406},
         {1, -3.180638548874720, 3.861194348994214, -2.112155355110969, 0.438265142261980}},
        {"high-pass 2 at 0.2",
         Kind::HighPass,
         2,
         0.2,
         0,
         {0.6389455251590224, -1.2778910503180447, 0.6389455251590224},
         {1, -1.1429805025399014, 0.41280159809618866}},
        {"band-pass 1 from 0.2 to 0.4",
         Kind::BandPass,
         1,
         0.2,
         0.4,
         {0.2452372752527856, 0, -0.2452372752527856},
         {1, -0.9329380346705198, 0.5095254494944288}},
        {"band-stop 1 from 0.2 to 0.4",
         Kind::BandStop,
         1,
         0.2,
         0.4,
         {0.7547627247472144, -0.9329380346705198, 0.7547627247472144},
         {1, -0.93293803467052, 0.509525449494429}},
        {"low-pass 1 at 0.2",
         Kind::LowPass,
         1,
         0.2,
         0,
         {0.24523727525278555, 0.24523727525278555},
         {1, -0.5095254494944288}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto filter = design(c.kind, c.n, c.w1, c.w2, false);
        EXPECT_TRUE(filter->GetStatus().IsEmpty());
        // The band transformations double the order: n = 1 gives order 2 and three coefficients
        // per polynomial.
        const int order = c.kind == Kind::BandPass || c.kind == Kind::BandStop ? 2 * c.n : c.n;
        EXPECT_EQ(filter->GetOrder(), order);
        // The published values carry 15 to 17 digits.
        expectCoefficients(filter->GetNumerator(), c.b, 1e-12);
        expectCoefficients(filter->GetDenominator(), c.a, 1e-12);
    }
}

TEST(CFilterDesignButterWorthTest, DesignsMatchReferenceForManyOrdersAndCutoffs) {
    const std::vector<ReferenceRecord> records = readReferenceRecords("filter_reference.txt", "butter");
    // Fixes the number of records, so that an empty or shortened data file cannot pass by running
    // fewer comparisons.
    ASSERT_EQ(records.size(), 32u);
    for (const ReferenceRecord& r : records) {
        SCOPED_TRACE(r.header);
        // The words hold the kind, the order and the two edges; the second edge is ignored for
        // low-pass and high-pass designs.
        const Kind kind = kindOf(r.words[0]);
        const int n = r.integer(1);
        const auto filter = design(kind, n, r.number(2), r.number(3), true, true);
        ASSERT_TRUE(filter->GetStatus().IsEmpty());
        // Coefficients, relative to the largest of either polynomial: the all-pass substitution of the
        // high-pass and band designs cancels terms of that size. Polynomials of high order with poles
        // near z = 1 are ill-conditioned, and two exact designs then differ in more digits.
        const double digits = n <= 6 ? 1e-12 : 1e-10;
        const double outputDigits = n <= 6 ? 1e-10 : 1e-7;
        // The largest magnitude in b and a together turns the relative bound into an absolute one:
        // at n = 4, a largest coefficient of 6 allows a deviation of 6e-12.
        double scale = 0.0;
        for (const char* tag : {"b", "a"}) {
            for (double v : r.at(tag)) {
                scale = std::max(scale, std::fabs(v));
            }
        }
        expectCoefficients(filter->GetNumerator(), r.at("b"), digits * scale);
        expectCoefficients(filter->GetDenominator(), r.at("a"), digits * scale);
        // The state is compared with an absolute bound that does not use scale: 1e-10 up to order
        // 6, 1e-8 above.
        expectCoefficients(filter->GetInitialState(), r.at("zi"), 100 * digits);
        // Zero-phase filtering of the test signal.
        const Signal& x = r.at("x");
        // Sized beforehand because the filter writes through a raw pointer.
        Signal y(x.size());
        ASSERT_TRUE(filter->FilterForwardBackward(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1)
                        .IsEmpty());
        expectCoefficients(y, r.at("y"), outputDigits);
    }
}

TEST(CFilterDesignButterWorthTest, GainsAtZeroFrequency) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const auto lowPass = design(Kind::LowPass, n, 0.3, 0, true);
        const auto highPass = design(Kind::HighPass, n, 0.3, 0, false);
        const auto sum = [](const Signal& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
        // At zero frequency z = 1, so each polynomial reduces to the sum of its coefficients and
        // the gain is their ratio.
        EXPECT_NEAR(sum(lowPass->GetNumerator()) / sum(lowPass->GetDenominator()), 1.0, 1e-12);
        // A zero numerator sum alone means zero gain, so no division is needed.
        EXPECT_NEAR(sum(highPass->GetNumerator()), 0.0, 1e-12);
        // With automatic initial conditions a constant passes the low-pass unchanged from the start.
        const Signal constant(12, -2.5);
        Signal out(12);
        // Starting from a zero state, the first output would be b[0]·(−2.5) and the rest would
        // approach −2.5 gradually; the automatic state removes that transient.
        ASSERT_TRUE(lowPass->Filter(12, constant.data(), out.data(), nullptr, 1).IsEmpty());
        for (double y : out) {
            EXPECT_NEAR(y, -2.5, 1e-10);
        }
    }
}

TEST(CFilterDesignButterWorthTest, GivenInitialStates) {
    // Band designs take 2n state values; the first output is b[0]·x + z0[0].
    const double band[2] = {0.2, 0.4};
    const Signal z0 = {0.5, -0.25, 0.125, 0.0625};
    // The pointer stands where the other constructor has its automatic flag, so the filter starts
    // from the four given values, 2n for n = 2.
    CFilterDesignBandPassButterWorth bandPass(2, band, z0.data(), false);
    EXPECT_FALSE(bandPass.HasAutomaticInitialConditions());
    EXPECT_EQ(bandPass.GetInitialState(), z0);
    const Signal x = {1.0, 0.0};
    Signal y(2);
    ASSERT_TRUE(bandPass.Filter(2, x.data(), y.data(), nullptr, 1).IsEmpty());
    EXPECT_DOUBLE_EQ(y[0], bandPass.GetNumerator()[0] + 0.5);

    CFilterDesignHighPassButterWorth highPass(2, 0.2, z0.data(), true);
    EXPECT_TRUE(highPass.IsForwardBackward());
    // A high-pass of order 2 has only two state values, so it takes 0.5 and −0.25 and leaves the
    // rest of z0 unread.
    EXPECT_EQ(highPass.GetInitialState(), Signal(z0.begin(), z0.begin() + 2));
}
