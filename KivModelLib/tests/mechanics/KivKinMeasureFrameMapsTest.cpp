// The frame maps of a measure whose lists are long: an organiser of nine linear measures along a
// row of ten segments, each measure from a node of one segment to the next segment, so that the
// organiser depends on eighteen frames and ten segments, two frames on most segments and listed
// apart. Its frame places, its segments and its segment blocks against those of the measures it
// gathers.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinMeasureOrg.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kSegments = 10;

// Segments S1..S10 turned and placed apart, each with a node N; linear measures L1..L9 from
// Si.N to S(i+1); the organiser All of them all.
std::string RowModel() {
    std::string text = "Main = {\n";
    for (int i = 1; i <= kSegments; ++i) {
        const std::string k = std::to_string(i);
        text += "  KivSeg S" + k + " = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; r0 = {" +
                std::to_string(0.5 * i) + ", " + std::to_string(0.1 * i * i) + ", " +
                std::to_string(-0.2 * i) + "}; Axes0 = RotMat(" + std::to_string(0.3 * i) +
                ", z);\n    KivRefNode N = { sRel = {0.1, " + std::to_string(0.05 * i) +
                ", -0.2}; };\n  };\n";
    }
    for (int i = 1; i < kSegments; ++i) {
        const std::string k = std::to_string(i);
        text += "  KivKinLinear L" + k + " = { KivRefFrame &F0 = Main.S" + k +
                ".N; KivRefFrame &F1 = Main.S" + std::to_string(i + 1) + "; };\n";
    }
    text += "  KivKinMeasureOrg All = {";
    for (int i = 1; i < kSegments; ++i)
        text += " KivKinMeasure &A" + std::to_string(i) + " = Main.L" + std::to_string(i) + ";";
    return text + " };\n};\n";
}

class KivKinMeasureFrameMapsTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(LoadText("row.kiv", RowModel()).has_value()) << log.Text();
        all = dynamic_cast<KivKinMeasureOrg*>(Find("All"));
        ASSERT_NE(all, nullptr);
        for (int i = 1; i <= kSegments; ++i) {
            const std::string k = std::to_string(i);
            segments.push_back(dynamic_cast<KivSeg*>(Find(("S" + k).c_str())));
            nodes.push_back(dynamic_cast<KivRefFrame*>(Find(("S" + k + ".N").c_str())));
            ASSERT_NE(segments.back(), nullptr);
            ASSERT_NE(nodes.back(), nullptr);
            if (i < kSegments) {
                measures.push_back(dynamic_cast<KivKinLinear*>(Find(("L" + k).c_str())));
                ASSERT_NE(measures.back(), nullptr);
            }
        }
    }

    KivKinMeasureOrg* all = nullptr;
    std::vector<KivSeg*> segments;
    std::vector<KivRefFrame*> nodes;
    std::vector<KivKinLinear*> measures;
};

} // namespace

TEST_F(KivKinMeasureFrameMapsTest, FramesOfALongListKeepTheirPlacesAndOrder) {
    // The frames of the gathered measures in their order: Si.N, then S(i+1).
    std::vector<KivRefFrame*> expected;
    for (int i = 0; i + 1 < kSegments; ++i) {
        expected.push_back(nodes[static_cast<std::size_t>(i)]);
        expected.push_back(segments[static_cast<std::size_t>(i) + 1]);
    }
    ASSERT_EQ(all->GetDepRefFrames(), expected);
    for (std::size_t f = 0; f < expected.size(); ++f)
        EXPECT_EQ(all->GetDepRefFrameIndex(expected[f]), static_cast<int>(f)) << "frame " << f;
    // Frames the organiser does not read have no place, in a long list and in a short one.
    EXPECT_EQ(all->GetDepRefFrameIndex(segments[0]), -1);
    EXPECT_EQ(all->GetDepRefFrameIndex(nodes.back()), -1);
    EXPECT_EQ(all->GetDepRefFrameIndex(nullptr), -1);
    EXPECT_EQ(measures[0]->GetDepRefFrameIndex(segments[1]), 1);
    EXPECT_EQ(measures[0]->GetDepRefFrameIndex(segments[2]), -1);
    // The segments in the order of their first frame: the first one by its node.
    EXPECT_EQ(all->GetSegments(), segments);
}

TEST_F(KivKinMeasureFrameMapsTest, SegmentBlocksOfALongListAreThoseOfTheGatheredMeasures) {
    mechtest::UpdatePasses(*all);
    for (KivKinLinear* measure : measures) {
        measure->ComputeJacobians();
        measure->ComputeSegmentJacobians();
    }
    all->ComputeJacobians();
    all->ComputeSegmentJacobians();
    const int dim = all->GetDim();
    ASSERT_EQ(dim, 3 * (kSegments - 1));
    std::vector<double> block(static_cast<std::size_t>(dim) * 6);
    std::vector<double> own(18);
    for (std::size_t s = 0; s < segments.size(); ++s) {
        all->GetSegmentJacobian(segments[s], block.data(), 6);
        for (std::size_t m = 0; m < measures.size(); ++m) {
            // Measure m reads segment m by its node and segment m + 1 itself; every other block of
            // its rows is zero.
            const bool reads = s == m || s == m + 1;
            std::fill(own.begin(), own.end(), 0.0);
            if (reads) {
                measures[m]->GetSegmentJacobian(segments[s], own.data(), 6);
                EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](double x) { return x != 0.0; }))
                    << "segment " << s << ", measure " << m;
            }
            for (std::size_t r = 0; r < 3; ++r) {
                for (std::size_t c = 0; c < 6; ++c) {
                    const double expected = own[r * 6 + c];
                    EXPECT_NEAR(block[(3 * m + r) * 6 + c], expected,
                                1e-12 * std::max(1.0, std::fabs(expected)))
                        << "segment " << s << ", measure " << m << ", row " << r << ", column " << c;
                }
            }
        }
    }
}
