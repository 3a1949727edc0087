// Fitted surfaces against the point clouds and results of an independent numpy script
// (tools/make_surface_fit_reference.py): cylinders about z and tilted, a rotated ellipsoid,
// spheres, axis-symmetric and axis-aligned ellipsoids and planes, noise-free and with noise of
// 1e-4; then the fits that cannot be computed.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/surfaces/KivSurfaceFit.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/geometry/Ellipsoid.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reference clouds are read into FitCase records, written out again as model text and loaded, so
// that the fit under test runs inside an ordinary model load. ReadFitCases supplies the data,
// MatrixText turns a flat point list into matrix syntax, and LoadSurface puts one surface S into a
// frame F, where the tests look it up as "F.S" and compare its members. The point lists, axes and
// matrices are flat arrays with three numbers to a row. The model tests share one application per
// test, so a loop closes its model before loading the next. The rotation test at the end needs no
// model and checks the matrix function directly.
struct FitCase {
    std::string name, className, settings;
    std::vector<double> points, radius, axes, centre;
};

// Reads by keyword: the first word of a line decides what the rest means, and unknown words are
// skipped. A "case" line has to come before the others, because they write to cases.back(), which
// must not be called on an empty vector. A file that cannot be opened gives an empty list, not an
// error.
std::vector<FitCase> ReadFitCases() {
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/surface_fit_reference.txt");
    std::vector<FitCase> cases;
    std::string line;
    // Extraction ends at the end of the line or at the first word that is not a number, so the
    // caller gets as many values as were readable.
    const auto numbers = [](std::istringstream& words) {
        std::vector<double> out;
        for (double x; words >> x;)
            out.push_back(x);
        return out;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "case") {
            cases.emplace_back();
            words >> cases.back().name >> cases.back().className;
        } else if (key == "settings") {
            // The settings hold spaces, so the whole rest of the line is taken; std::ws drops the
            // blank after the keyword. A lone "-" stands for no settings and becomes an empty
            // string, which the ellipsoid checks use later to choose their branch.
            std::getline(words >> std::ws, cases.back().settings);
            if (cases.back().settings == "-")
                cases.back().settings.clear();
        } else if (key == "points") {
            int n = 0;
            words >> n;
            // The count is tested before getline. The other way round, the loop would swallow the
            // line after the last point, which is the next keyword line.
            for (int i = 0; i < n && std::getline(in, line); ++i) {
                std::istringstream row(line);
                for (double x; row >> x;)
                    cases.back().points.push_back(x);
            }
        } else if (key == "radius") {
            cases.back().radius = numbers(words);
        } else if (key == "axes") {
            cases.back().axes = numbers(words);
        } else if (key == "centre") {
            cases.back().centre = numbers(words);
        }
    }
    return cases;
}

// Seventeen significant digits bring a double back unchanged from text, so the model fits the same
// numbers the script used. {1, 2, 3, 4, 5, 6} becomes {{1, 2, 3}, {4, 5, 6}}. The size must be a
// multiple of three, since the loop reads i + 1 and i + 2 unchecked.
std::string MatrixText(const std::vector<double>& flat) {
    std::ostringstream out;
    out.precision(17);
    out << '{';
    for (std::size_t i = 0; i < flat.size(); i += 3)
        out << (i > 0 ? ", " : "") << '{' << flat[i] << ", " << flat[i + 1] << ", " << flat[i + 2] << '}';
    out << '}';
    return out.str();
}

// For unit vectors this is the cosine of the angle between them. The tests compare its absolute
// value with 1, because a fitted axis may point either way along the same line.
double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

class KivSurfaceFitTest : public mechtest::MechAppTest {
protected:
    // Every call rewrites the same file in the test's folder. The result holds the message of a
    // failed load and is empty when the load succeeded.
    std::optional<AUsrIO::AStdUsrMsg> LoadSurface(const std::string& className, const std::string& members) {
        const std::filesystem::path file = folder / "fit.kiv";
        filetest::WriteFile(file, "Main = {\n  KivFixedRefFrame F = {\n    " + className + " S = { " +
                                      members + " };\n  };\n};\n");
        return Load(file.string());
    }
};

TEST_F(KivSurfaceFitTest, FitsAgreeWithTheIndependentReference) {
    const std::vector<FitCase> cases = ReadFitCases();
    // Without this count a missing or shortened reference file would leave the loop with little or
    // nothing to check, and the test would pass.
    ASSERT_EQ(cases.size(), 14u);
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name decides: a name with "noise" in it skips the check against the true
        // cylinder radius and gets the wider tolerance on the ellipsoid centre.
        const bool exact = c.name.find("noise") == std::string::npos;
        // The same algebra by other means: agreement to rounding. Exact clouds: the true shape.
        const double tol = 1e-9;
        ASSERT_FALSE(
            LoadSurface(c.className, c.settings + " Points = " + MatrixText(c.points) + ";").has_value())
            << log.Text();
        const int n = static_cast<int>(c.points.size() / 3);
        if (c.className == "KivSurfCylinderFit") {
            auto* s = dynamic_cast<KivSurfCylinderFit*>(Find("F.S"));
            ASSERT_NE(s, nullptr);
            EXPECT_NEAR(s->GetRadiusMember().Data()[0], c.radius[0], tol);
            if (exact) {
                // This value does not come from the script, so an error made alike in the script
                // and in the fit would still show.
                EXPECT_NEAR(s->GetRadiusMember().Data()[0], 0.05, 1e-9);
            }
            EXPECT_EQ(s->GetRadius(), s->GetRadiusMember().Data()[0]) << "the solver surface takes the fit";
            const double* a = s->GetARel().Data().DoubleElements();
            // ARel is stored row by row, so elements 2, 5 and 8 are its third column, the
            // cylinder's axis in the frame's coordinates.
            const double column[3] = {a[2], a[5], a[8]};
            EXPECT_NEAR(std::fabs(Dot(column, c.axes.data())), 1.0, 1e-12);
            // sRel lies on the axis, half the length against the axis from the points' mean.
            const double* sRel = s->GetSRel().Data().DoubleElements();
            // The offset uses the fitted column, not the reference axis, so the check holds for
            // either sign of the axis. With the mean at 0, a column of (0, 0, 1) expects z = -0.25
            // and a column of (0, 0, -1) expects z = 0.25.
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(sRel[j], c.centre[static_cast<std::size_t>(j)] - 0.25 * column[j], tol) << j;
            // The mean, and the points across the axis.
            double mean[3] = {0, 0, 0};
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < 3; ++j)
                    mean[j] += c.points[static_cast<std::size_t>(3 * i + j)] / n;
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(s->GetSMean().Data()[j], mean[j], 1e-14);
            const AData& projection = s->GetPointsProjection().Data();
            ASSERT_EQ(projection.GetCount(), 3 * n);
            // The third coordinate runs along the axis and is removed by the projection, so it has
            // to be exactly zero, not just small.
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(projection.DoubleElements()[3 * i + 2], 0.0);
            // The largest eigenvector of the scatter is row 2 of AEig: the axis, which near z is
            // taken as z itself.
            EXPECT_GT(std::fabs(Dot(s->GetAEig().Data().DoubleElements() + 6, column)), 1.0 - 1e-6);
        } else if (c.className == "KivSurfEllipsoidFit") {
            auto* s = dynamic_cast<KivSurfEllipsoidFit*>(Find("F.S"));
            ASSERT_NE(s, nullptr);
            const double* radius = s->GetRadiusMember().Data().DoubleElements();
            const double* rows = s->GetARel().Data().DoubleElements();
            // Radius[k] pairs with row k of ARel, in the solver's order: match each to the
            // reference radius it is.
            for (std::size_t k = 0; k < 3; ++k) {
                // Nearest match by absolute difference. With reference radii {0.3, 0.1, 0.2} and a
                // fitted 0.11, the distance falls from 0.19 at index 0 to 0.01 at index 1, and
                // 0.09 at index 2 does not replace it, so best is 1. A tie keeps the lower index.
                std::size_t best = 0;
                for (std::size_t r = 1; r < 3; ++r)
                    if (std::fabs(c.radius[r] - radius[k]) < std::fabs(c.radius[best] - radius[k]))
                        best = r;
                EXPECT_NEAR(radius[k], c.radius[best], tol) << k;
                if (c.settings.empty()) {
                    // The reference axes are stored three numbers per direction in the order of
                    // the reference radii, so the index found for the radius also selects its
                    // direction.
                    EXPECT_NEAR(std::fabs(Dot(rows + 3 * k, &c.axes[3 * best])), 1.0, 1e-9) << k;
                }
            }
            if (!c.settings.empty()) {
                // Aligned with the frame: the radii in axis order, ARel the identity.
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(radius[k], c.radius[k], 1e-12) << k;
                // In a flat 3 by 3 matrix the diagonal sits at 0, 4 and 8, the multiples of 4. The
                // comparison is exact because an aligned fit has no rotation to compute.
                for (int k = 0; k < 9; ++k)
                    EXPECT_EQ(rows[k], k % 4 == 0 ? 1.0 : 0.0);
            }
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(s->GetSRel().Data()[static_cast<int>(j)], c.centre[j], exact ? 1e-12 : tol);
            ASSERT_NE(dynamic_cast<AMech::Ellipsoid*>(s->GetSolverSurface()), nullptr);
        } else {
            auto* s = dynamic_cast<KivSurfPlaneFit*>(Find("F.S"));
            ASSERT_NE(s, nullptr);
            const double* a = s->GetARel().Data().DoubleElements();
            // The third column again, here the normal of the plane.
            const double column[3] = {a[2], a[5], a[8]};
            EXPECT_NEAR(std::fabs(Dot(column, c.axes.data())), 1.0, 1e-12);
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(s->GetSRel().Data()[static_cast<int>(j)], c.centre[j], 1e-12);
            // A normal along z keeps the identity.
            if (c.name == "plane_origin" || c.name == "plane_fixed_point") {
                for (int k = 0; k < 9; ++k)
                    EXPECT_EQ(a[k], k % 4 == 0 ? 1.0 : 0.0);
            }
            // The plane is a flat ellipsoid of the default size.
            EXPECT_EQ(s->GetRadiusMember().Data()[2], 0.00001);
        }
        Close();
    }
}

TEST_F(KivSurfaceFitTest, FitsThatCannotBeComputedStopWithTheirMessages) {
    const std::string solve =
        "Failed to solve internal system of equations. Please check your input to avoid singularities.";
    // Ten copies of one point have no spread and give the fit the same condition ten times over,
    // so its equations are singular however many rows there are.
    const std::string same = "Points = {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, "
                             "{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, "
                             "{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}};";
    struct Case {
        const char* className;
        std::string members;
        std::string expected;
    };
    // The plane row is cut from the text above: find stops at the first "}, " and the + 1 keeps
    // the brace, leaving "Points = {{0.1, 0.2, 0.3}". The two points added are its double and its
    // triple, so all three lie on one line through the origin, and a line does not determine a
    // plane.
    const Case cases[] = {
        {"KivSurfEllipsoidFit", same, solve},
        {"KivSurfEllipsoidFit", "Spherical = On; " + same, solve},
        {"KivSurfCylinderFit", "Length = 1.0; " + same, solve},
        {"KivSurfPlaneFit", same.substr(0, same.find("}, ") + 1) + ", {0.2, 0.4, 0.6}, {0.3, 0.6, 0.9}};",
         solve},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadSurface(c.className, c.members);
        ASSERT_TRUE(failure.has_value()) << log.Text();
        EXPECT_NE(failure->ToString().find(c.expected), std::string::npos) << failure->ToString();
        Close();
    }
}

// A model cannot write an empty matrix; a point cloud emptied after the load stops the next fit
// of each class with the message, and the outputs keep their values.
TEST_F(KivSurfaceFitTest, AFitWithoutPointsStops) {
    // Six points at distance 0.1 from the origin, one on either side along each axis. They lie on
    // a sphere of radius 0.1, the value expected below after the first fit.
    const std::string points =
        "Points = {{0.1, 0.0, 0.0}, {-0.1, 0.0, 0.0}, {0.0, 0.1, 0.0}, {0.0, -0.1, 0.0}, "
        "{0.0, 0.0, 0.1}, {0.0, 0.0, -0.1}};";
    struct Case {
        const char* className;
        std::string members;
    };
    const Case cases[] = {{"KivSurfEllipsoidFit", "Spherical = On; " + points},
                          {"KivSurfCylinderFit", "Length = 1.0; " + points},
                          {"KivSurfPlaneFit", "FixedNormal = On; Normal = {0.0, 0.0, 1.0}; " + points}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        ASSERT_FALSE(LoadSurface(c.className, c.members).has_value()) << log.Text();
        KivObject* surface = Find("F.S");
        ASSERT_NE(surface, nullptr);
        // Zero rows of three columns. The change is made on the loaded data itself, after a fit
        // that succeeded.
        const auto empty = [](KivMatrix& m) { m.Data().SetDimensions(std::vector<std::int32_t>{0, 3}); };
        // The fit's message, empty when it does not stop.
        const auto stops = [](auto& fitted) {
            // The generic parameter lets one lambda serve the three classes. Its return type is
            // deduced, so both returns must give a std::string; a plain "" in the last one would
            // not compile. Other exception types pass through and fail the test.
            try {
                fitted.RunFit();
            } catch (const AUsrIO::AStdUsrMsg& message) {
                return message.ToString();
            }
            return std::string();
        };
        std::string text;
        if (auto* e = dynamic_cast<KivSurfEllipsoidFit*>(surface)) {
            // Read before the points are emptied, so that the exact comparison afterwards shows
            // that the stopped fit did not write the radius.
            const double radius = e->GetRadiusMember().Data()[0];
            EXPECT_NEAR(radius, 0.1, 1e-12);
            empty(e->GetPointsMember());
            text = stops(*e);
            EXPECT_EQ(e->GetRadiusMember().Data()[0], radius);
        } else if (auto* y = dynamic_cast<KivSurfCylinderFit*>(surface)) {
            empty(y->GetPointsMember());
            text = stops(*y);
        } else if (auto* p = dynamic_cast<KivSurfPlaneFit*>(surface)) {
            empty(p->GetPointsMember());
            text = stops(*p);
        }
        // If no cast matched or the fit did not stop, text is still empty and this search fails,
        // so neither case goes unnoticed.
        EXPECT_NE(text.find("Number of points should be positive."), std::string::npos) << text;
        Close();
    }
}

// The directions are not unit vectors, so the function has to scale them itself: (1, 2, 3) has
// length 3.742 and gives the column (0.267, 0.535, 0.802). The other two point mostly against z
// and exactly against y.
TEST(RotationFromDirection, TheThirdColumnIsTheDirectionAndTheMatrixARotation) {
    for (const auto& d : {std::array<double, 3>{1, 2, 3}, std::array<double, 3>{-0.3, 0.1, -2.0},
                          std::array<double, 3>{0.0, -1.0, 0.0}}) {
        double r[9];
        RotationFromDirection(d[0], d[1], d[2], r);
        const double f = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[3 * i + 2], d[static_cast<std::size_t>(i)] / f, 1e-15);
        // The dot product of columns i and j: 1 for a column with itself and 0 for two different
        // ones, which makes the matrix orthogonal.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r[i] * r[j] + r[3 + i] * r[3 + j] + r[6 + i] * r[6 + j], i == j ? 1.0 : 0.0,
                            1e-15);
        // Orthogonal columns also allow a mirror image, whose determinant is -1. The value +1
        // leaves a pure rotation.
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_NEAR(det, 1.0, 1e-15);
    }
}

} // namespace
