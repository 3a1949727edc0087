/*
 * Tests digital Butterworth designs of four kinds, from their coefficients to the signals they
 * filter. The helper design() builds the class for a kind, and the tests then read its status,
 * numerator, denominator and initial state. Expected values come from published tables, from
 * records in filter_reference.txt and from properties such as unit gain in the pass band. Designs
 * whose coefficients cannot represent the filter must report an error through the status, which is
 * why the other tests look at GetStatus before trusting the numbers. Cutoffs are fractions of the
 * Nyquist frequency, so w corresponds to πw radians per sample.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/interp/CFilterDesignBandPassButterWorth.h"
#include "RUzod/interp/CFilterDesignBandStopButterWorth.h"
#include "RUzod/interp/CFilterDesignHighPassButterWorth.h"
#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

using namespace RUzod::DataIO;
using Series = std::vector<double>;

namespace {

// Low-pass and high-pass designs read w1 alone; the band designs read w1 and w2 as the lower and
// upper edge.
enum class Kind { LowPass, HighPass, BandPass, BandStop };

// Any word other than the three compared here counts as band-stop, so a new kind of record needs
// its own branch.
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
    // This array ends with the call while the returned filter lives on, so the constructors may
    // use the pointer only while they run.
    const double band[2] = {w1, w2};
    switch (kind) {
    case Kind::LowPass:
        // A cutoff of 0.5 becomes tan(π/4) = 1. The other three classes take the plain fractions,
        // so warping those here would apply the tangent twice.
        return std::make_unique<CFilterDesignLowPassButterWorth>(n, std::tan(std::numbers::pi * w1 / 2.0),
                                                                 automatic, forwardBackward);
    case Kind::HighPass:
        return std::make_unique<CFilterDesignHighPassButterWorth>(n, w1, automatic, forwardBackward);
    case Kind::BandPass:
        return std::make_unique<CFilterDesignBandPassButterWorth>(n, band, automatic, forwardBackward);
    case Kind::BandStop:
        return std::make_unique<CFilterDesignBandStopButterWorth>(n, band, automatic, forwardBackward);
    }
    // Reached only by a value outside the enumeration; callers dereference the result without a
    // check.
    return nullptr;
}

// The tolerance is absolute, so callers with large coefficients multiply it by their scale first.
// A size mismatch ends this helper, which keeps the loop in range, but the calling test goes on.
void expectCoefficients(const Series& actual, const Series& expected, double tolerance) {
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
        Series b;
        Series a;
    };
    // A quick check of a low-pass entry is that Σb equals Σa, its gain of 1 at zero frequency: for
    // order 2 at 0.5 both sums are 1.17157287525. The zero given as w2 is not read for low-pass
    // and high-pass.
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
        // The band transformation replaces each low-pass pole by two, so n = 1 gives order 2 and
        // three coefficients per polynomial.
        const int order = c.kind == Kind::BandPass || c.kind == Kind::BandStop ? 2 * c.n : c.n;
        EXPECT_EQ(filter->GetOrder(), order);
        // The published values carry 15 to 17 digits.
        expectCoefficients(filter->GetNumerator(), c.b, 1e-12);
        expectCoefficients(filter->GetDenominator(), c.a, 1e-12);
    }
}

TEST(CFilterDesignButterWorthTest, DesignsMatchReferenceForManyOrdersAndCutoffs) {
    const std::vector<ReferenceRecord> records = readReferenceRecords("filter_reference.txt", "butter");
    // A fixed count keeps a shortened or empty record file from passing through a loop that checks
    // too little.
    ASSERT_EQ(records.size(), 32u);
    for (const ReferenceRecord& r : records) {
        SCOPED_TRACE(r.header);
        const Kind kind = kindOf(r.words[0]);
        const int n = r.integer(1);
        // Word 0 of a record is the kind, field 1 the order, and fields 2 and 3 the cutoffs.
        // Automatic initial conditions are switched on because the stored state and the zero-phase
        // output are compared as well.
        const auto filter = design(kind, n, r.number(2), r.number(3), true, true);
        ASSERT_TRUE(filter->GetStatus().IsEmpty());
        // Coefficients, relative to the largest of either polynomial: the all-pass substitution of the
        // high-pass and band designs cancels terms of that size. Polynomials of high order with poles
        // near z = 1 are ill-conditioned, and two exact designs then differ in more digits.
        const double digits = n <= 6 ? 1e-12 : 1e-10;
        // The limit uses n, not the filter order: a band design with n = 6 has order 12 and still
        // has to meet the tighter bounds.
        const double outputDigits = n <= 6 ? 1e-10 : 1e-7;
        // The largest magnitude in either reference polynomial; it turns the relative tolerance
        // into the absolute one that expectCoefficients takes.
        double scale = 0.0;
        for (const char* tag : {"b", "a"}) {
            for (double v : r.at(tag)) {
                scale = std::max(scale, std::fabs(v));
            }
        }
        expectCoefficients(filter->GetNumerator(), r.at("b"), digits * scale);
        expectCoefficients(filter->GetDenominator(), r.at("a"), digits * scale);
        expectCoefficients(filter->GetInitialState(), r.at("zi"), 100 * digits);
        // Zero-phase filtering of the test signal.
        const Series& x = r.at("x");
        Series y(x.size());
        // The null state selects the one stored in the filter, and the final 1 is the stride.
        ASSERT_TRUE(filter->FilterForwardBackward(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1)
                        .IsEmpty());
        expectCoefficients(y, r.at("y"), outputDigits);
    }
}

TEST(CFilterDesignButterWorthTest, LowCutoffDesignsAreStableAndMatchReference) {
    // High-pass and band-stop designs with their poles close to z = 1, where an all-pass substitution
    // into the low-pass coefficients used to amplify rounding into poles outside the unit circle.
    const std::vector<ReferenceRecord> records = readReferenceRecords("filter_reference.txt", "lowcut");
    ASSERT_EQ(records.size(), 6u);
    for (const ReferenceRecord& r : records) {
        SCOPED_TRACE(r.header);
        const Kind kind = kindOf(r.words[0]);
        const int n = r.integer(1);
        const auto filter = design(kind, n, r.number(2), r.number(3), true, true);
        ASSERT_TRUE(filter->GetStatus().IsEmpty());
        // Checked on the rounded coefficients that the filter really runs with, not on the poles
        // the design aimed for.
        EXPECT_TRUE(CFilterDesignLowPassButterWorth::IsStable(filter->GetDenominator()));
        double scale = 0.0;
        for (const char* tag : {"b", "a"}) {
            for (double v : r.at(tag)) {
                scale = std::max(scale, std::fabs(v));
            }
        }
        // The coefficients must still agree to 1e-12 of their scale; only the states and outputs
        // below get the wider limit.
        expectCoefficients(filter->GetNumerator(), r.at("b"), 1e-12 * scale);
        expectCoefficients(filter->GetDenominator(), r.at("a"), 1e-12 * scale);
        // The steady state follows the zero-frequency gain Σb/Σa, a ratio of two sums that cancel
        // down to 1e-8 of the coefficients here: rounding of the coefficients at 1e-16 moves it, and
        // the states, by about 1e-7 in either design.
        expectCoefficients(filter->GetInitialState(), r.at("zi"), 1e-5);
        const Series& x = r.at("x");
        Series y(x.size());
        ASSERT_TRUE(filter->FilterForwardBackward(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1)
                        .IsEmpty());
        expectCoefficients(y, r.at("y"), 1e-5);
        // The zero-phase output stays within the signal's range; an unstable pole would grow it.
        double largest = 0.0;
        for (double v : y) {
            // std::max keeps its first argument when the second is NaN, so a NaN output is caught
            // by the comparison before this loop, not by the bound after it.
            largest = std::max(largest, std::fabs(v));
        }
        EXPECT_LT(largest, 10.0);
    }
}

TEST(CFilterDesignButterWorthTest, DesignsWithoutAStableCoefficientFormAreRefused) {
    struct Case {
        const char* name;
        Kind kind;
        int n;
        double w1;
        double w2;
    };
    // SciPy's coefficients of these designs are unstable too (checked in exact arithmetic).
    const std::vector<Case> unstable = {
        {"low-pass 8 at 0.002", Kind::LowPass, 8, 0.002, 0},
        {"high-pass 12 at 0.01", Kind::HighPass, 12, 0.01, 0},
        {"low-pass 20 at 0.999", Kind::LowPass, 20, 0.999, 0},
        {"band-stop 4 from 0.002 to 0.004", Kind::BandStop, 4, 0.002, 0.004},
        {"band-pass 8 from 0.05 to 0.1", Kind::BandPass, 8, 0.05, 0.1},
    };
    for (const Case& c : unstable) {
        SCOPED_TRACE(c.name);
        // With automatic initial conditions a steady state is needed as well, yet the status must
        // name the instability in both modes.
        for (const bool automatic : {false, true}) {
            const auto filter = design(c.kind, c.n, c.w1, c.w2, automatic);
            EXPECT_TRUE(filter->GetStatus() == ERR_FILTER_UNSTABLE_DESIGN);
            // The refused coefficients stay readable, so the verdict can be repeated on them.
            EXPECT_FALSE(CFilterDesignLowPassButterWorth::IsStable(filter->GetDenominator()));
        }
        // Long enough for both classes below: a band design takes 2n states, while the high-pass
        // uses the first n.
        const Series z0(static_cast<std::size_t>(2 * c.n), 0.0);
        const double band[2] = {c.w1, c.w2};
        // Constructors that are given a state must refuse the same designs. This branch covers the
        // high-pass and band-stop forms.
        if (c.kind == Kind::HighPass) {
            EXPECT_TRUE(CFilterDesignHighPassButterWorth(c.n, c.w1, z0.data(), false).GetStatus() ==
                        ERR_FILTER_UNSTABLE_DESIGN);
        } else if (c.kind == Kind::BandStop) {
            EXPECT_TRUE(CFilterDesignBandStopButterWorth(c.n, band, z0.data(), false).GetStatus() ==
                        ERR_FILTER_UNSTABLE_DESIGN);
        }
    }
    // Stable, but the coefficients miss the gain of 1 at zero frequency: SciPy's have 0.405 there for
    // the first and 1.004 for the second.
    const std::vector<Case> inaccurate = {
        {"band-stop 4 from 0.002 to 0.02", Kind::BandStop, 4, 0.002, 0.02},
        {"band-stop 6 from 0.02 to 0.1", Kind::BandStop, 6, 0.02, 0.1},
    };
    for (const Case& c : inaccurate) {
        SCOPED_TRACE(c.name);
        const auto filter = design(c.kind, c.n, c.w1, c.w2, true);
        EXPECT_TRUE(filter->GetStatus() == ERR_FILTER_INACCURATE_DESIGN);
        EXPECT_TRUE(CFilterDesignLowPassButterWorth::IsStable(filter->GetDenominator()));
        // The bound is the one part in a thousand named by the error text. Gains of 0.405 and
        // 1.004 miss 1 by 0.595 and 0.004, so both lie beyond it.
        EXPECT_GT(std::fabs(CFilterDesignLowPassButterWorth::GainAt(filter->GetNumerator(),
                                                                    filter->GetDenominator(), 0.0) -
                            1.0),
                  1e-3);
    }
    // The texts are compared word for word, so rewording a message means changing it here too.
    EXPECT_STREQ(ERR_FILTER_UNSTABLE_DESIGN.what(),
                 "The designed filter is unstable: its order is too high for its cutoff frequencies to be "
                 "represented by numerator and denominator coefficients. Lower the order or move the cutoff "
                 "frequencies apart and away from 0 and 1");
    EXPECT_STREQ(ERR_FILTER_INACCURATE_DESIGN.what(),
                 "The designed filter's coefficients miss its pass-band gain by more than one part in a "
                 "thousand: its order is too high for its cutoff frequencies to be represented by numerator "
                 "and denominator coefficients. Lower the order or move the cutoff frequencies apart and "
                 "away from 0 and 1");
}

TEST(CFilterDesignButterWorthTest, EveryDesignHasUnitGainInItsPassBand) {
    // Zero frequency for low-pass, the Nyquist frequency for high-pass, both for band-stop, and the
    // band centre 2·atan(√(tan(πW₁/2)·tan(πW₂/2))) for band-pass.
    const double pi = std::numbers::pi;
    // Only the design parameters of the records are used here; the expected gains follow from
    // theory.
    for (const ReferenceRecord& r : readReferenceRecords("filter_reference.txt", "butter")) {
        SCOPED_TRACE(r.header);
        const Kind kind = kindOf(r.words[0]);
        const double w1 = r.number(2), w2 = r.number(3);
        const auto filter = design(kind, r.integer(1), w1, w2, false);
        const Series& b = filter->GetNumerator();
        const Series& a = filter->GetDenominator();
        // The frequency is in radians per sample, 0 for a constant and π for Nyquist. The lambda
        // refers to b and a, so it must not outlive this pass of the loop.
        const auto gain = [&](double omega) { return CFilterDesignLowPassButterWorth::GainAt(b, a, omega); };
        // As for the coefficients: polynomials of high order lose more digits.
        const double digits = filter->GetOrder() <= 6 ? 1e-12 : 1e-10;
        switch (kind) {
        case Kind::LowPass:
            EXPECT_NEAR(gain(0.0), 1.0, digits);
            EXPECT_NEAR(gain(pi), 0.0, digits);
            break;
        case Kind::HighPass:
            EXPECT_NEAR(gain(pi), 1.0, digits);
            EXPECT_NEAR(gain(0.0), 0.0, digits);
            break;
        case Kind::BandPass:
            // The centre is a geometric mean on the warped axis. For edges 0.2 and 0.4 the
            // tangents are about 0.325 and 0.727, the root of their product 0.486, and the centre
            // 0.905 radians or 0.288π, below the midpoint 0.3π.
            EXPECT_NEAR(gain(2.0 * std::atan(std::sqrt(std::tan(pi * w1 / 2.0) * std::tan(pi * w2 / 2.0)))),
                        1.0, digits);
            EXPECT_NEAR(gain(0.0), 0.0, digits);
            EXPECT_NEAR(gain(pi), 0.0, digits);
            break;
        case Kind::BandStop:
            EXPECT_NEAR(gain(0.0), 1.0, digits);
            EXPECT_NEAR(gain(pi), 1.0, digits);
            break;
        }
        // The half-power points lie at the cutoffs.
        if (kind == Kind::LowPass || kind == Kind::HighPass) {
            // The squared Butterworth gain is 1/(1 + r^(2n)) with r = 1 at the cutoff, which makes
            // it 1/2 for any order.
            EXPECT_NEAR(gain(pi * w1), std::sqrt(0.5), 1e-10);
        } else {
            EXPECT_NEAR(gain(pi * w1), std::sqrt(0.5), 1e-10);
            EXPECT_NEAR(gain(pi * w2), std::sqrt(0.5), 1e-10);
        }
    }
}

TEST(CFilterDesignButterWorthTest, StabilityIsDecidedFromTheStoredDenominator) {
    struct Case {
        Series a;
        bool stable;
    };
    // A filter is stable when all roots of the denominator lie strictly inside the unit circle. A
    // lone a[0] has no roots and passes; {1, −1.5} has its root at 1.5 and fails; −1.01 in the
    // last place puts four roots at modulus 1.01^(1/4), about 1.0025. A NaN coefficient must count
    // as unstable.
    const std::vector<Case> cases = {
        {{1.0}, true},
        {{1.0, 0.5}, true},
        {{1.0, -1.5}, false},
        {{1.0, -1.0}, false},                // a pole on the unit circle
        {{2.0, -1.9, 0.9025 * 2.0}, true},   // double pole at 0.95, a[0] not 1
        {{1.0, -2.0, 1.0}, false},           // double pole at 1
        {{1.0, -2.1, 1.1}, false},           // poles at 1 and 1.1
        {{1.0, 0.0, 0.0, 0.0, -0.99}, true}, // four poles of modulus 0.99^(1/4)
        {{1.0, 0.0, 0.0, 0.0, -1.01}, false},
        {{1.0, std::nan(""), 0.25}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFilterDesignLowPassButterWorth::IsStable(c.a), c.stable) << ::testing::PrintToString(c.a);
    }
    // The gain of the two-point average (1 + z⁻¹)/2 over a[0] = 2 with a zero a[1].
    const Series b = {1.0, 1.0};
    const Series a = {2.0, 0.0};
    // At zero frequency the terms simply add up: (1 + 1)/(2 + 0) = 1.
    EXPECT_DOUBLE_EQ(CFilterDesignLowPassButterWorth::GainAt(b, a, 0.0), 1.0);
    // Comparing with 0 by EXPECT_DOUBLE_EQ leaves practically no room: even the 1.2e-16 that
    // sin(π) gives in double precision would be too much.
    EXPECT_DOUBLE_EQ(CFilterDesignLowPassButterWorth::GainAt(b, a, std::numbers::pi), 0.0);
    // A quarter of the sampling rate turns z⁻¹ into −i, so the gain is |1 − i|/2 = √2/2.
    EXPECT_NEAR(CFilterDesignLowPassButterWorth::GainAt(b, a, std::numbers::pi / 2.0), std::sqrt(0.5), 1e-15);
}

TEST(CFilterDesignButterWorthTest, GainsAtZeroFrequency) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const auto lowPass = design(Kind::LowPass, n, 0.3, 0, true);
        const auto highPass = design(Kind::HighPass, n, 0.3, 0, false);
        const auto sum = [](const Series& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
        // At zero frequency z is 1, so the gain is the plain ratio of the coefficient sums.
        EXPECT_NEAR(sum(lowPass->GetNumerator()) / sum(lowPass->GetDenominator()), 1.0, 1e-12);
        // A numerator sum of 0 is enough for zero gain, as long as the denominator has no root at
        // z = 1.
        EXPECT_NEAR(sum(highPass->GetNumerator()), 0.0, 1e-12);
        // With automatic initial conditions a constant passes the low-pass unchanged from the start.
        const Series constant(12, -2.5);
        Series out(12);
        // No state is passed, so the filter scales its stored steady state by the first sample,
        // −2.5. Starting from zero would show a transient instead.
        ASSERT_TRUE(lowPass->Filter(12, constant.data(), out.data(), nullptr, 1).IsEmpty());
        for (double y : out) {
            EXPECT_NEAR(y, -2.5, 1e-10);
        }
    }
}

TEST(CFilterDesignButterWorthTest, GivenInitialStates) {
    // Band designs take 2n state values; the first output is b[0]·x + z0[0].
    const double band[2] = {0.2, 0.4};
    const Series z0 = {0.5, -0.25, 0.125, 0.0625};
    // The pointer has to select the constructor that takes a state. A pointer also converts to
    // bool, so the check of the automatic flag below tells the two apart.
    CFilterDesignBandPassButterWorth bandPass(2, band, z0.data(), false);
    EXPECT_FALSE(bandPass.HasAutomaticInitialConditions());
    EXPECT_EQ(bandPass.GetInitialState(), z0);
    const Series x = {1.0, 0.0};
    Series y(2);
    ASSERT_TRUE(bandPass.Filter(2, x.data(), y.data(), nullptr, 1).IsEmpty());
    // The first input is 1, so the output is b[0]·1 plus the first state, 0.5.
    EXPECT_DOUBLE_EQ(y[0], bandPass.GetNumerator()[0] + 0.5);

    CFilterDesignHighPassButterWorth highPass(2, 0.2, z0.data(), true);
    EXPECT_TRUE(highPass.IsForwardBackward());
    // A high-pass of order 2 has two states and takes just the first two of the four values.
    EXPECT_EQ(highPass.GetInitialState(), Series(z0.begin(), z0.begin() + 2));
}
