// The radial-basis transforms in loaded models: fits against SciPy's RBFInterpolator
// (tools/make_rbf_reference.py), landmarks met, identity, shifts and affine maps reproduced with
// a linear polynomial for every kernel, the counts a model gets wrong, and the bounding-box
// points, which stay in place.

#include "KivModelLib/tests/FunctionCallSupport.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/transforms/KivFunTransform3DRBF.h"
#include "KivModelLib/transforms/KivStyleRBFFun.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/tests/ReferenceRecords.h"
#include "core/Format.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

// Generates model text around one radial-basis transform T, loads it and compares T's values with
// SciPy results, affine maps or sums worked out by hand. Members writes the landmarks, the
// polynomial degree and the kernel; LoadTransform wraps such text in a Main block and loads it;
// Map then calls T in the loaded model. Models that must load go through LoadOk, while the refusal
// test uses LoadTransform directly to read the error. Close separates one load from the next. The
// kernel names listed here drive the affine test.
const char* const kTypes[] = {"RBF_Biharmonic", "RBF_Triharmonic",    "RBF_ThinPlate",
                              "RBF_Gaussian",   "RBF_MultiQuadratic", "RBF_InverseMultiQuadratic"};

using functiontest::Rows3;

// The caller's generator is advanced by each call, so with a fixed seed the order of the calls
// decides which numbers a test gets.
Vec RandomPoints(std::mt19937& generator, int count, double low = -1.0, double high = 1.0) {
    std::uniform_real_distribution<double> u(low, high);
    Vec points(static_cast<std::size_t>(3 * count));
    for (double& x : points)
        x = u(generator);
    return points;
}

class KivFunTransform3DRBFTest : public mechtest::MechAppTest {
protected:
    // Loads a model whose Main holds the transform T with the given member text.
    std::optional<AUsrIO::AStdUsrMsg> LoadTransform(const std::string& members,
                                                    const char* className = "KivFunTransform3DRBF") {
        filetest::WriteFile(folder / "rbf.kiv",
                            std::string("Main = {\n  ") + className + " T = {\n" + members + "  };\n};\n");
        return Load((folder / "rbf.kiv").string());
    }
    void LoadOk(const std::string& members) {
        // A failed assertion returns from this helper only; the calling test carries on to its
        // next line.
        ASSERT_FALSE(LoadTransform(members).has_value()) << log.Text();
    }
    // T at the points (rows of three).
    Vec Map(const Vec& points) {
        const functiontest::CallResult result = functiontest::Call(
            Find("T"), {builtintest::FM(static_cast<std::int32_t>(points.size() / 3), 3, points)});
        EXPECT_EQ(result.raised, "");
        return result.elements;
    }
    static std::string Members(const Vec& p0, const Vec& p1, int degree, const char* type, double c = 0.5) {
        char param[64];
        // Seventeen significant digits bring a double back unchanged when the model text is read,
        // so the fit uses exactly the parameter of the reference.
        std::snprintf(param, sizeof param, "%.17g", c);
        return "    Points0 = " + Rows3(p0) + ";\n    Points1 = " + Rows3(p1) +
               ";\n    PolynomDegree = " + std::to_string(degree) + ";\n    RBFDef = { Type = " + type +
               "; Param = " + param + "; };\n";
    }
};

// The loop stops at the first value out of tolerance, so a bad fit gives one message and not
// hundreds.
void ExpectMappedNear(const Vec& expected, const Vec& actual, double tolerance, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST_F(KivFunTransform3DRBFTest, FitsMatchSciPy) {
    const auto points = readReferenceRecords("rbf_reference.txt", "points");
    const auto records = readReferenceRecords("rbf_reference.txt", "rbf");
    // One shared set of query points serves all twelve fits, so it is read once, outside the loop.
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(records.size(), 12u);
    const Vec& q = points[0].at("q");
    for (const ReferenceRecord& r : records) {
        // Closing at the top of the loop means the first pass closes before this test has loaded
        // anything; later passes drop the model of the record before.
        Close();
        // In each record, word 0 is the kernel's type name, number 1 the polynomial degree and
        // number 2 the kernel parameter.
        LoadOk(Members(r.at("p0"), r.at("p1"), r.integer(1), r.words.at(0).c_str(), r.number(2)));
        ExpectMappedNear(r.at("f"), Map(q), 1e-8, r.header);
        // Every landmark meets its target.
        ExpectMappedNear(r.at("p1"), Map(r.at("p0")), 1e-8, r.header + " landmarks");
    }
}

TEST_F(KivFunTransform3DRBFTest, LinearPolynomialReproducesAffineMapsForEveryKernel) {
    // The fixed seed makes the landmarks, query points and affine map the same on every run with
    // the same library.
    std::mt19937 generator(45);
    const Vec p0 = RandomPoints(generator, 10);
    // The query box reaches to 1.5 while the landmarks stay within 1, so the map is tested outside
    // the landmarks too.
    const Vec q = RandomPoints(generator, 200, -1.5, 1.5);
    Vec m(9), t(3);
    for (double& x : m)
        x = std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
    for (double& x : t)
        x = std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
    // The matrix a is 3 by 3, row by row, and the shift is added after the product.
    const auto affine = [&](const Vec& p, const Vec& a, const Vec& shift) {
        Vec out(p.size());
        for (std::size_t i = 0; i < p.size(); i += 3)
            for (std::size_t r = 0; r < 3; ++r)
                out[i + r] = a[3 * r] * p[i] + a[3 * r + 1] * p[i + 1] + a[3 * r + 2] * p[i + 2] + shift[r];
        return out;
    };
    const Vec identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Vec shift = {0.25, -0.5, 1.0};
    for (const char* type : kTypes) {
        // Six kernels with three maps each make 18 loads. An affine map with all kernel weights
        // zero already meets every landmark, so the linear polynomial must carry the whole map and
        // the kernel must not show in the result.
        for (const auto& [a, s, what] : {std::tuple{identity, Vec{0, 0, 0}, "identity"},
                                         std::tuple{identity, shift, "shift"}, std::tuple{m, t, "affine"}}) {
            Close();
            LoadOk(Members(p0, affine(p0, a, s), 1, type));
            ExpectMappedNear(affine(q, a, s), Map(q), 1e-9, std::string(type) + " " + what);
        }
    }
}

TEST_F(KivFunTransform3DRBFTest, KernelsAreTheFunctionsTheirTypesName) {
    const double c = 0.5;
    // RBFKernel is given the squared distance s and not r. With r = 1.7, s is 2.89: the biharmonic
    // value is then 1.7, the triharmonic one 4.913, and the multiquadratic one √3.39, about 1.841.
    const double r = 1.7, s = r * r;
    const struct {
        const char* type;
        double value;
    } cases[] = {{"RBF_Biharmonic", r},
                 {"RBF_Triharmonic", r * r * r},
                 {"RBF_ThinPlate", s * std::log(r)},
                 {"RBF_Gaussian", std::exp(-c * s)},
                 {"RBF_MultiQuadratic", std::sqrt(s + c)},
                 {"RBF_InverseMultiQuadratic", 1.0 / std::sqrt(s + c)}};
    for (const auto& k : cases) {
        // One landmark and no targets are enough, because the model serves only to turn the type
        // name into the kernel constant held by RBFDef.
        LoadOk(std::string("    Points0 = {{0, 0, 0}};\n    RBFDef = { Type = ") + k.type + "; };\n");
        // A cast to a reference throws std::bad_cast if RBFDef is of another class, so no null
        // check follows it.
        auto& style = dynamic_cast<KivStyleRBFFun&>(*Find("T.RBFDef"));
        EXPECT_NEAR(RBFKernel(style.KernelType(), s, c), k.value, 1e-14) << k.type;
        Close();
    }
    // Thin plate at 0 and below 1.
    EXPECT_EQ(RBFKernel(RBFKernelThinPlate, 0.0, c), 0.0);
    // The argument 0.25 is the square of r = 0.5, so the value is 0.25·ln 0.5, about -0.173; using
    // the logarithm of s would give twice that.
    EXPECT_NEAR(RBFKernel(RBFKernelThinPlate, 0.25, c), 0.25 * std::log(0.5), 1e-15);
}

TEST_F(KivFunTransform3DRBFTest, GivenCoefficientsMapWithoutTargets) {
    // Without targets or coefficients, everything maps to the origin.
    LoadOk("    Points0 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};\n    PolynomDegree = 1;\n");
    // A tolerance of zero asks for exact zeros, not merely small numbers.
    ExpectMappedNear(Vec(6, 0.0), Map({0.3, 0.2, 0.1, -2, 4, 1}), 0.0, "zeros");
    Close();
    // f(q) = Σ w_i |q − c_i| + (1, x, y, z)·A with given weights.
    LoadOk("    Points0 = {{0, 0, 0}, {1, 0, 0}};\n    RBFCoefs = {{1, 0, 0}, {0, 2, 0}};\n"
           "    PolynomDegree = 1;\n    PolynomCoefs = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};\n"
           "    RBFDef = { Type = RBF_Biharmonic; };\n");
    // This point is equally far from (0, 0, 0) and (1, 0, 0), so both kernel values are √4.25,
    // about 2.062. The x value is 2.062 + 0.5, and the y value is 2·2.062 + 2, about 6.123. The z
    // value is 1, from the constant row alone, as q's own z is 0.
    const double q[3] = {0.5, 2.0, 0.0};
    const double d0 = std::sqrt(0.25 + 4.0), d1 = std::sqrt(0.25 + 4.0);
    ExpectMappedNear({d0 + 0.5, 2.0 * d1 + 2.0, 1.0}, Map({q[0], q[1], q[2]}), 1e-14, "given");
}

TEST_F(KivFunTransform3DRBFTest, WrongCountsAreRefused) {
    const std::string p0 = "    Points0 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};\n";
    struct Case {
        std::string members;
        std::vector<std::string> texts;
    };
    // The first case gives three weight rows for four landmarks. In the second, degree 2 asks for
    // 7 polynomial rows, fewer than the 10 of a full quadratic in three variables, and gets 2. The
    // third pairs four landmarks with three targets.
    const Case cases[] = {
        {p0 + "    RBFCoefs = {{1, 0, 0}, {0, 2, 0}, {0, 0, 0}};\n",
         {"Required number of coefficients :  4, 3", "Actual number of coefficients   :  3, 3",
          "Wrong number of coefficients"}},
        {p0 + "    PolynomDegree = 2;\n    PolynomCoefs = {{1, 0, 0}, {0, 2, 0}};\n",
         {"Required number of coefficients :  7, 3", "Actual number of coefficients   :  2, 3",
          "Wrong number of coefficients"}},
        {p0 + "    Points1 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};\n",
         {"Number of points in Points0 :  4", "Number of points in Points1 :  3",
          "Points1 must specify the same number of points as given in Points0"}},
    };
    for (const Case& c : cases) {
        const std::optional<AUsrIO::AStdUsrMsg> error = LoadTransform(c.members);
        ASSERT_TRUE(error.has_value()) << c.members;
        // The log and the returned error are searched as one text, so a phrase may appear in
        // either of them.
        const std::string text = log.Text() + error->ToString();
        for (const std::string& expected : c.texts)
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        Close();
    }
}

TEST_F(KivFunTransform3DRBFTest, CoefficientsBesideTargetsAreIgnoredWithAWarning) {
    LoadOk("    Points0 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};\n"
           "    Points1 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};\n    PolynomDegree = 1;\n"
           "    RBFCoefs = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};\n"
           "    PolynomCoefs = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};\n");
    const std::string text = log.Text();
    std::size_t count = 0;
    // The search resumes one character after each hit, so every occurrence is counted. Two are
    // expected, one for RBFCoefs and one for PolynomCoefs.
    for (std::size_t at = text.find("Assigned values are not used, when Points1 is also given.");
         at != std::string::npos;
         at = text.find("Assigned values are not used, when Points1 is also given.", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
    // The targets equal the landmarks, so the fit is the identity; if the nines were used, the
    // point would land far away.
    ExpectMappedNear({0.3, 0.2, 0.1}, Map({0.3, 0.2, 0.1}), 1e-12, "identity");
}

TEST_F(KivFunTransform3DRBFTest, BoundingBoxPointsStayInPlace) {
    std::mt19937 generator(7);
    const Vec p0 = RandomPoints(generator, 8);
    Vec p1 = p0;
    for (double& x : p1)
        x *= 1.1;
    LoadOk(Members(p0, p1, 1, "RBF_Triharmonic") +
           "    BoundingBoxOnOff = On;\n    BoundingBox = { DivisionFactorXYZ = {2, 2, 2}; };\n");
    auto* box = dynamic_cast<KivMatrix*>(Find("T.BoundingBoxPoints"));
    ASSERT_NE(box, nullptr);
    const Vec corners(box->Data().DoubleElements(), box->Data().DoubleElements() + box->Data().GetCount());
    // A division by 2 along each axis gives 3 grid positions per axis and 27 in all; without the
    // one in the middle, 26 points lie on the surface of the box.
    ASSERT_EQ(corners.size(), 26u * 3u);
    ExpectMappedNear(corners, Map(corners), 1e-9, "box points");
    // The landmarks must still reach their targets in the same fit that holds the box points
    // still.
    ExpectMappedNear(p1, Map(p0), 1e-9, "landmarks");
}

} // namespace
