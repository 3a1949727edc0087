// A chart inside a segment follows the segment's frame: its drawing sources become the
// segment's, and its bounding box is the box around the turned and placed plotting box. A chart
// at the top of the model stays at the origin, unturned.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <array>
#include <sstream>
#include <string>

namespace mechtest {
namespace {

constexpr const char* kChartInSegment = "Main = {\n"
                                        "  KivFixedRefFrame Ground = {};\n"
                                        "  KivSeg Seg = {\n"
                                        "    r0 = {1, 2, 3};\n"
                                        "    Axes0 = RotMat(0.5*3.14159265358979323846, z);\n"
                                        "    Mass = 1; Jii = {1, 1, 1};\n"
                                        "    KivChart Chart = { Series = {}; };\n"
                                        "  };\n"
                                        "  KivChart Top = { Series = {}; };\n"
                                        "};\n";

class KivChartFrameTest : public MechAppTest {
protected:
    KivChart& Chart(const char* path) {
        auto* chart = dynamic_cast<KivChart*>(Find(path));
        if (chart == nullptr)
            throw std::runtime_error(std::string("no chart ") + path);
        return *chart;
    }
};

// The lower and upper corners numpy finds around the eight corners o + s_i e_i, s_i in
// {-0.175, 1.075}, where e_i is column i of the rotation times the box size.
std::array<double, 6> NumpyBox(const double* position, const double* rotation,
                               const std::array<double, 3>& sizes) {
    std::ostringstream script;
    script.precision(17);
    script << "import itertools, numpy as np\n"
           << "o = np.array([" << position[0] << "," << position[1] << "," << position[2] << "])\n"
           << "R = np.array([";
    for (int i = 0; i < 9; ++i)
        script << (i > 0 ? "," : "") << rotation[i];
    script << "]).reshape(3, 3)\n"
           << "E = R * np.array([" << sizes[0] << "," << sizes[1] << "," << sizes[2] << "])\n"
           << "C = np.array([o + E @ np.array(s) for s in itertools.product([-0.175, 1.075], repeat=3)])\n"
           << "print(' '.join(repr(float(v)) for v in np.concatenate([C.min(axis=0), C.max(axis=0)])))\n";
    const auto result = registrytest::RunCommand("/usr/bin/python3 -c \"" + script.str() + "\"");
    EXPECT_EQ(result.status, 0) << result.output;
    std::istringstream in(result.output);
    std::array<double, 6> box{};
    for (double& v : box)
        in >> v;
    EXPECT_FALSE(in.fail()) << result.output;
    return box;
}

TEST_F(KivChartFrameTest, ChartsFollowTheFrameOfTheirSegment) {
    ASSERT_FALSE(LoadText("chartframe.kiv", kChartInSegment).has_value()) << log.Text();
    KivChart& chart = Chart("Seg.Chart");
    auto* segment = Kiv3DObject::DynamicCast(Find("Seg"));
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(chart.GetPosition(), nullptr);

    chart.SetSizes(2.0, 1.0, 0.5);
    chart.RefreshFrame();
    ASSERT_EQ(chart.GetPosition(), segment->GetPosition());
    ASSERT_EQ(chart.GetAxes(), segment->GetAxes());
    ASSERT_NE(chart.GetPosition(), nullptr);
    const double* r = chart.GetPosition();
    EXPECT_NEAR(r[0], 1.0, 1e-12);
    EXPECT_NEAR(r[1], 2.0, 1e-12);
    EXPECT_NEAR(r[2], 3.0, 1e-12);
    EXPECT_NEAR(chart.GetAxes()[1], -1.0, 1e-12); // x of the second column: turned 90 degrees about z

    std::array<double, 3> lower{}, upper{};
    chart.GetBoundingBox(lower, upper);
    const std::array<double, 6> expected =
        NumpyBox(chart.GetPosition(), chart.GetAxes(), chart.GetBoxSizes());
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(lower[k], expected[k], 1e-12) << k;
        EXPECT_NEAR(upper[k], expected[3 + k], 1e-12) << k;
    }

    // A chart at the top of the model has no frame to follow.
    KivChart& top = Chart("Top");
    top.RefreshFrame();
    EXPECT_EQ(top.GetPosition(), nullptr);
    EXPECT_EQ(top.GetAxes(), nullptr);
    top.GetBoundingBox(lower, upper);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(lower[k], -0.175);
        EXPECT_DOUBLE_EQ(upper[k], 1.075);
    }
}

} // namespace
} // namespace mechtest
