// The style objects of the morphing transforms: the points of a bounding box (counts, scale, the
// principal-axes box of a turned point cloud) and the refusal of parameters out of range.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/transforms/KivStyleBoundingBox.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <vtkNew.h>
#include <vtkPoints.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

// Checks the points a bounding-box style produces, by loading small models written as text and
// comparing flat lists of x, y, z triples with counts, listed corners or a second box. LoadStyle
// writes a style into a model file and loads it; BoxPoints builds on it, looks the style up as B,
// feeds it the points and closes the model again. The free helpers supply a known cloud, turn it,
// and compare two lists without regard to order. The last test calls LoadStyle directly, because
// there the load itself has to fail.
class KivStyleBoundingBoxTest : public mechtest::MechAppTest {
protected:
    std::optional<AUsrIO::AStdUsrMsg> LoadStyle(const std::string& text) {
        filetest::WriteFile(folder / "style.kiv", "Main = {\n  " + text + "\n};\n");
        return Load((folder / "style.kiv").string());
    }
    // The box points of style B (with the given members) over the points.
    Vec BoxPoints(const std::string& members, const Vec& points) {
        const std::optional<AUsrIO::AStdUsrMsg> error =
            LoadStyle("KivStyleBoundingBox B = { " + members + " };");
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value;
        // the null check below then yields an empty list.
        EXPECT_FALSE(error.has_value()) << log.Text();
        auto* style = dynamic_cast<KivStyleBoundingBox*>(Find("B"));
        EXPECT_NE(style, nullptr);
        Vec out;
        if (style != nullptr) {
            vtkNew<vtkPoints> set;
            for (std::size_t i = 0; i < points.size(); i += 3)
                set->InsertNextPoint(points[i], points[i + 1], points[i + 2]);
            style->BoxPoints(set, out);
        }
        // The file and the name B are reused, so the model is closed before a test calls this
        // again.
        Close();
        return out;
    }
};

// Points of a 3 × 2 × 1 box from (−1, 0, 2): a lattice with its extremes.
Vec Lattice() {
    // 4 · 3 · 2 = 24 points. The variances along x, y and z are 1.25, 2/3 and 0.25, all different,
    // so the principal axes of the cloud are unique up to their sign.
    Vec points;
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 2; ++j)
            for (int k = 0; k <= 1; ++k)
                points.insert(points.end(), {-1.0 + i, 0.0 + j, 2.0 + k});
    return points;
}

Vec Rotated(const double r[9], const Vec& points) {
    // r is row-major and turns about the origin, not about the cloud's centre.
    Vec out(points.size());
    for (std::size_t i = 0; i < points.size(); i += 3)
        for (std::size_t c = 0; c < 3; ++c)
            out[i + c] = r[3 * c] * points[i] + r[3 * c + 1] * points[i + 1] + r[3 * c + 2] * points[i + 2];
    return out;
}

// Whether every point of `a` has a point of `b` within the tolerance, and the counts agree.
void ExpectSamePointSets(const Vec& a, const Vec& b, double tolerance, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); i += 3) {
        double best = 1e300;
        for (std::size_t j = 0; j < b.size(); j += 3)
            best = std::min(best, std::hypot(a[i] - b[j], a[i + 1] - b[j + 1], a[i + 2] - b[j + 2]));
        EXPECT_LT(best, tolerance) << what << " point " << i / 3;
    }
}

TEST_F(KivStyleBoundingBoxTest, DivisionsGiveTheFacePoints) {
    // Of the (n+1)(m+1)(k+1) grid nodes the (n−1)(m−1)(k−1) inner ones are left out: {3, 2, 4}
    // gives 60 − 6 = 54, {2, 2, 2} gives 27 − 1 = 26.
    const struct {
        const char* divisions;
        std::size_t count;
    } cases[] = {{"{1, 1, 1}", 8}, {"{2, 2, 2}", 26}, {"{3, 2, 4}", 54}};
    for (const auto& c : cases)
        EXPECT_EQ(BoxPoints(std::string("DivisionFactorXYZ = ") + c.divisions + ";", Lattice()).size(),
                  3 * c.count)
            << c.divisions;
}

TEST_F(KivStyleBoundingBoxTest, ScaleIsAboutTheBoxCentre) {
    // Bounds x −1..2, y 0..2, z 2..3.
    Vec onBox, doubled;
    for (double x : {-1.0, 2.0})
        for (double y : {0.0, 2.0})
            for (double z : {2.0, 3.0})
                onBox.insert(onBox.end(), {x, y, z});
    for (double x : {-2.5, 3.5})
        for (double y : {-1.0, 3.0})
            for (double z : {1.5, 3.5})
                doubled.insert(doubled.end(), {x, y, z});
    EXPECT_EQ(BoxPoints("ScaleXYZ = {1.0, 1.0, 1.0};", Lattice()), onBox);
    // Without members the default scale of 2 applies: x has centre 0.5 and half-width 1.5, so it
    // becomes 0.5 ± 3, that is −2.5..3.5. The exact comparison also fixes the order, x outermost
    // and z fastest.
    EXPECT_EQ(BoxPoints("", Lattice()), doubled);
}

TEST_F(KivStyleBoundingBoxTest, PrincipalAxesBoxOfATurnedCloudIsTheTurnedCartesianBox) {
    const double a = 0.6, b = -0.4;
    // Rz(a)·Rx(b).
    const double r[9] = {std::cos(a),
                         -std::sin(a) * std::cos(b),
                         std::sin(a) * std::sin(b),
                         std::sin(a),
                         std::cos(a) * std::cos(b),
                         -std::cos(a) * std::sin(b),
                         0.0,
                         std::sin(b),
                         std::cos(b)};
    for (const char* members :
         {"DivisionFactorXYZ = {2, 2, 2};", "ScaleXYZ = {1.5, 1.5, 1.5}; DivisionFactorXYZ = {3, 2, 1};",
          "ScaleXYZ = {1.0, 1.0, 1.0};"}) {
        const Vec cartesian = Rotated(r, BoxPoints(members, Lattice()));
        const Vec principal =
            BoxPoints(std::string("Type = BB_PrincipalAxes; ") + members, Rotated(r, Lattice()));
        // Compared as sets, since a principal axis may point either way and so list the same
        // points in another order. The unequal divisions {3, 2, 1} also require the direction of
        // largest spread, the turned x, to come first.
        ExpectSamePointSets(cartesian, principal, 1e-5, members);
    }
}

TEST_F(KivStyleBoundingBoxTest, ValuesOutOfRangeAreRefused) {
    const struct {
        const char* style;
        const char* text;
    } cases[] = {
        {"KivStyleRBFFun S = { Param = 0.0; };", "Param"},
        {"KivStyleRBFFun S = { Param = -1.0; };", "Param"},
        {"KivStyleBoundingBox S = { ScaleXYZ = {1.0, 0.0, 1.0}; };",
         "Negative scaling factor is not allowed."},
        {"KivStyleBoundingBox S = { DivisionFactorXYZ = {1, 0, 1}; };",
         "Bounding box division factor vector cannot contain non-positive values."},
    };
    for (const auto& c : cases) {
        const std::optional<AUsrIO::AStdUsrMsg> error = LoadStyle(c.style);
        ASSERT_TRUE(error.has_value()) << c.style;
        EXPECT_NE(error->ToString().find(c.text), std::string::npos) << error->ToString();
        Close();
    }
}

} // namespace
