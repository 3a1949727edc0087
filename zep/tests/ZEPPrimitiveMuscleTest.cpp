// The muscle tube without a GL context, on a straight path of length 1 from a source of fixed
// muscle values: tendon pieces, bulging factors and colours over the colour and bulging modes,
// and the paths that the tendons fill.

#include "zep/primitives/ZEPPrimitiveMuscle.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// Colours and factors are a few operations on numbers of order 1.
constexpr double MuscleTolerance = 1e-12;

const Vec3d kMuscle(0.5546875, 0.1015625, 0.1171875);
const Vec3d kScale(0.95703125, 0.78515625, 0.78515625);
const Vec3d kTendon(0.70703125, 0.40234375, 0.40234375);
const Vec3d kMagenta(0.9765625, 0.0, 0.91796875);

class FixedSource : public IMuscleDrawSource {
public:
    MuscleDrawValues GetMuscleDrawValues() const override { return values; }
    // A scale from blue at 0 to red at 1.
    Vec3d GetDrawScaleColour(double x) const override { return {x, 0.0, 1.0 - x}; }
    MuscleDrawValues values;
};

struct Sample {
    double s;
    Vec3d colour;
    double width;
};

struct Built {
    std::vector<Sample> samples;
    double w;
    int bulgingMode;
    bool geometry;
};

Built Build(const MuscleDrawValues& values, int colourMode, int bulgingMode, double length = 1.0) {
    ZEPContainer container;
    FixedSource source;
    source.values = values;
    ZEPPrimitiveMuscle tube(&container, nullptr, 0, kMuscle, kScale, kTendon, colourMode, bulgingMode, 0.0,
                            0.0, &source, false);
    tube.AppendPoint({0, 0, 0}, 1.0, {-1, -1, -1});
    tube.AppendPoint({length, 0, 0}, 1.0, {-1, -1, -1});
    const bool geometry = tube.BuildMuscleGeometry() != nullptr;
    Built built{{}, tube.GetBulgingFactor(), tube.GetBulgingMode(), geometry};
    for (const auto& s : tube.GetSamples())
        built.samples.push_back({s[0], {s[3], s[4], s[5]}, s[6]});
    return built;
}

MuscleDrawValues Values(double lt, double activity, double lf0 = 0.5) {
    MuscleDrawValues values;
    values.tendonLength = lt;
    values.activity = activity;
    values.f0 = 1000.0;
    values.lf0 = lf0;
    values.muscleLength = 0.6;
    values.strength = 800.0;
    values.tendonForce = 300.0;
    return values;
}

double MaxWidth(const Built& built) {
    double max = 0.0;
    for (const Sample& s : built.samples)
        max = std::max(max, s.width);
    return max;
}

// The colour of the samples from T1 + e to L - T2 - e (0.11 to 0.89 for Lt 0.2 and Lm 0.6): the
// belly's; each must agree.
std::optional<Vec3d> BellyColour(const Built& built) {
    std::optional<Vec3d> colour;
    for (const Sample& s : built.samples)
        if (s.s > 0.11 - 1e-9 && s.s < 0.89 + 1e-9) {
            if (colour && (*colour - s.colour).length() > MuscleTolerance)
                return std::nullopt;
            colour = s.colour;
        }
    return colour;
}

TEST(ZEPPrimitiveMuscle, TheCasesOfTendonsBulgingAndColour) {
    const double r0 = std::sqrt(1000.0 / 250000.0 / 3.14159265358979323846);
    // The profile's largest value, at i = 49 (and 50) of 0 to 99.
    const double peak = std::sin(49 * 3.14159265358979323846 / 99) * 2 * r0;
    struct Case {
        std::string name;
        MuscleDrawValues values;
        int colourMode;
        int bulgingMode;
        bool drawScaleOn;
        double w;
        Vec3d belly;
        double maxWidth;
    };
    const std::vector<Case> cases = {
        {"activity 0 bulging with activity", Values(0.2, 0.0), 0, 1, false, 0.0, kMuscle, 0.0025},
        {"activity 0.5 bulging with activity", Values(0.2, 0.5), 0, 1, false, 0.5, kMuscle, 0.5 * peak},
        {"activity above 1", Values(0.2, 1.5), 0, 1, false, 1.0, kMagenta, peak},
        {"activity above 1, constant volume", Values(0.2, 1.5), 0, 4, false, std::sqrt(0.5 / 0.8), kMuscle,
         std::sqrt(0.5 / 0.8) * peak},
        {"colour by activity", Values(0.2, 0.3), 1, 0, false, 1.0, kMuscle + (kScale - kMuscle) * 0.7, peak},
        {"colour by strength", Values(0.2, 0.3), 2, 0, false, 1.0, kMuscle + (kScale - kMuscle) * 0.2, peak},
        {"colour by tendon force", Values(0.2, 0.3), 3, 0, false, 1.0, kMuscle + (kScale - kMuscle) * 0.3,
         peak},
        // The colour scale at 1 - (1 - activity), and at 1 without a colour mode.
        {"colour scale by activity", Values(0.2, 0.3), 1, 0, true, 1.0, Vec3d(0.3, 0.0, 0.7), peak},
        {"colour scale without a mode", Values(0.2, 0.3), 0, 0, true, 1.0, Vec3d(1.0, 0.0, 0.0), peak},
        {"colour scale above activity 1", Values(0.2, 1.5), 1, 0, true, 1.0, Vec3d(1.5, 0.0, -0.5), peak},
        {"constant volume without a fibre length", Values(0.2, 0.5, 0.0), 0, 4, false, 1.0, kMuscle, peak},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.values.drawScaleOn = c.drawScaleOn;
        const Built built = Build(c.values, c.colourMode, c.bulgingMode);
        ASSERT_TRUE(built.geometry);
        EXPECT_NEAR(built.w, c.w, MuscleTolerance);
        const std::optional<Vec3d> belly = BellyColour(built);
        ASSERT_TRUE(belly.has_value());
        EXPECT_NEAR((*belly - c.belly).length(), 0.0, MuscleTolerance);
        // The thinned profile keeps its peak within its tolerance of 0.001.
        EXPECT_NEAR(MaxWidth(built), c.maxWidth, 0.001);
        // Tendon colour and the least width at both ends.
        EXPECT_NEAR((built.samples.front().colour - kTendon).length(), 0.0, MuscleTolerance);
        EXPECT_NEAR((built.samples.back().colour - kTendon).length(), 0.0, MuscleTolerance);
        EXPECT_EQ(built.samples.front().width, 0.0025);
        EXPECT_EQ(built.samples.back().width, 0.0025);
    }
    // Without a fibre length constant volume is switched off for good.
    EXPECT_EQ(Build(Values(0.2, 0.5, 0.0), 0, 4).bulgingMode, 0);
    EXPECT_EQ(Build(Values(0.2, 0.5, 0.5), 0, 4).bulgingMode, 4);
}

// Lt 0: no tendon pieces, every sample in the muscle colour, the profile from the first sample
// (width 0.0025) to the last, which is not doubled.
TEST(ZEPPrimitiveMuscle, WithoutTendonsTheBellyRunsTheWholePath) {
    const Built built = Build(Values(0.0, 0.5), 0, 0);
    ASSERT_TRUE(built.geometry);
    for (const Sample& s : built.samples)
        EXPECT_NEAR((s.colour - kMuscle).length(), 0.0, MuscleTolerance) << s.s;
    EXPECT_EQ(built.samples.front().s, 0.0);
    EXPECT_EQ(built.samples.front().width, 0.0025);
    ASSERT_GE(built.samples.size(), 3u);
    EXPECT_NEAR(built.samples.back().s, 1.0, MuscleTolerance);
    EXPECT_LT(built.samples[built.samples.size() - 2].s, 1.0 - 1e-3);
    EXPECT_GT(MaxWidth(built), 0.05);
}

// A path no longer than Lt: the origin tendon is split at T1 - e and T1 + e, the insertion's is
// neither split nor coloured; the whole tube keeps the least width.
TEST(ZEPPrimitiveMuscle, APathNoLongerThanTheTendonsHasNoInsertionTendon) {
    for (double lt : {1.0, 1.2}) {
        SCOPED_TRACE(lt);
        const Built built = Build(Values(lt, 0.5), 0, 1);
        ASSERT_TRUE(built.geometry);
        const double t1 = lt / 2, e = 0.1 * std::min(t1, 0.6);
        ASSERT_EQ(built.samples.size(), 4u);
        EXPECT_NEAR(built.samples[1].s, t1 - e, MuscleTolerance);
        EXPECT_NEAR(built.samples[2].s, t1 + e, MuscleTolerance);
        EXPECT_NEAR((built.samples[1].colour - kTendon).length(), 0.0, MuscleTolerance);
        EXPECT_NEAR((built.samples[3].colour - kMuscle).length(), 0.0, MuscleTolerance);
        for (const Sample& s : built.samples)
            EXPECT_EQ(s.width, 0.0025);
    }
}

// Constant volume over a path shorter than both tendons: the belly has no length, and the factor
// is 1 rather than the root of a negative number.
TEST(ZEPPrimitiveMuscle, ConstantVolumeOverAPathShorterThanTheTendonsKeepsFactorOne) {
    for (double lt : {1.0, 1.2}) {
        SCOPED_TRACE(lt);
        const Built built = Build(Values(lt, 0.5, 0.5), 0, 4);
        ASSERT_TRUE(built.geometry);
        EXPECT_EQ(built.w, 1.0);
        for (const Sample& s : built.samples)
            EXPECT_TRUE(std::isfinite(s.width));
    }
}

TEST(ZEPPrimitiveMuscle, OnePointDrawsNothing) {
    ZEPContainer container;
    FixedSource source;
    source.values = Values(0.2, 0.5);
    ZEPPrimitiveMuscle tube(&container, nullptr, 0, kMuscle, kScale, kTendon, 0, 0, 0.0, 0.0, &source, false);
    tube.AppendPoint({0, 0, 0}, 1.0, {-1, -1, -1});
    EXPECT_EQ(tube.BuildMuscleGeometry(), nullptr);
    tube.AppendPoint({1, 0, 0}, 1.0, {-1, -1, -1});
    tube.RebuildGeometry();
    EXPECT_NE(tube.GetDrawable(), nullptr);
    EXPECT_EQ(tube.GetT1(), 0.1);
    // The tube exports as a face set in the muscle colour.
    std::ostringstream vrml, x3d;
    tube.WriteVrml(vrml);
    tube.WriteX3d(x3d);
    EXPECT_NE(vrml.str().find("IndexedFaceSet"), std::string::npos) << vrml.str();
    EXPECT_NE(vrml.str().find("diffuseColor 0.554688 0.101562 0.117188"), std::string::npos) << vrml.str();
    EXPECT_NE(x3d.str().find("IndexedFaceSet"), std::string::npos) << x3d.str();
}

} // namespace
