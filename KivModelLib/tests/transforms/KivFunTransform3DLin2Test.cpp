// The landmark-fitted linear transforms: fits against the least-squares solutions of
// tools/make_landmark_fit_reference.py, a quarter turn and a doubling recovered, affine maps
// reproduced, and the refusal of too few or unequal landmark lists.

#include "KivModelLib/tests/FunctionCallSupport.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/transforms/KivFunTransform3DLin2.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

using functiontest::Rows3;

// Each test here writes a small model with one transform T, loads it and compares the fitted
// matrix or the mapped points with known numbers. LoadFit rewrites fit.kiv from two landmark lists
// and a mode number; Matrix and Map then look T up in the loaded model, so they need a successful
// load first. Apply works out the same map from a plain matrix, without the class under test.
// Close stands between one load and the next. Mode 6 gives the rigid name, 7 the similarity name,
// and any other number the affine one.
const char* ModeName(int mode) {
    return mode == 6   ? "VTK_LANDMARK_RIGIDBODY"
           : mode == 7 ? "VTK_LANDMARK_SIMILARITY"
                       : "VTK_LANDMARK_AFFINE";
}

// Four landmarks that span space, and two more.
const Vec kLandmarks = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.3, -0.2, -0.4, 0.8, 0.6};

class KivFunTransform3DLin2Test : public mechtest::MechAppTest {
protected:
    // An empty result means that the model loaded; otherwise the caller gets the error that
    // refused it.
    std::optional<AUsrIO::AStdUsrMsg> LoadFit(const Vec& p0, const Vec& p1, int mode) {
        filetest::WriteFile(folder / "fit.kiv", "Main = {\n  KivFunTransform3DLin2 T = {\n    Points0 = " +
                                                    Rows3(p0) + ";\n    Points1 = " + Rows3(p1) +
                                                    ";\n    Mode = " + ModeName(mode) + ";\n  };\n};\n");
        return Load((folder / "fit.kiv").string());
    }
    // Copies the matrix row by row into a vector. If T is missing or of another class the result
    // is empty, which the size check in ExpectFitNear then reports.
    Vec Matrix() {
        auto* fit = dynamic_cast<KivFunTransform3DLin2*>(Find("T"));
        EXPECT_NE(fit, nullptr);
        if (fit == nullptr)
            return {};
        const AFloatData& m = fit->GetTransformationMatrix().Data();
        return {m.DoubleElements(), m.DoubleElements() + m.GetCount()};
    }
    Vec Map(const Vec& points) {
        // The flat list becomes a matrix with one point per row, so its length must be a multiple
        // of three.
        const functiontest::CallResult result = functiontest::Call(
            Find("T"), {builtintest::FM(static_cast<std::int32_t>(points.size() / 3), 3, points)});
        EXPECT_EQ(result.raised, "");
        return result.elements;
    }
};

void ExpectFitNear(const Vec& expected, const Vec& actual, double tolerance, const std::string& what) {
    // A fatal failure here leaves only this helper, before the loop could index past the shorter
    // list; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// The homogeneous matrix applied to rows of three.
Vec Apply(const Vec& m, const Vec& points) {
    // Row r of the matrix starts at m[4r] and its fourth entry is the translation; the last row is
    // not read. The quarter turn below takes (1, 0, 0) to (0, 1, 0), since r = 0 gives 0·1 and r =
    // 1 gives 1·1.
    Vec out(points.size());
    for (std::size_t i = 0; i < points.size(); i += 3)
        for (std::size_t r = 0; r < 3; ++r)
            out[i + r] = m[4 * r] * points[i] + m[4 * r + 1] * points[i + 1] + m[4 * r + 2] * points[i + 2] +
                         m[4 * r + 3];
    return out;
}

TEST_F(KivFunTransform3DLin2Test, FitsAreTheLeastSquaresSolutions) {
    const auto records = readReferenceRecords("landmark_fit_reference.txt", "fit");
    // Without the count, an empty reference file would let the loop pass without testing anything.
    ASSERT_EQ(records.size(), 6u);
    for (const ReferenceRecord& r : records) {
        ASSERT_FALSE(LoadFit(r.at("p0"), r.at("p1"), r.integer(0)).has_value()) << log.Text();
        ExpectFitNear(r.at("m"), Matrix(), 1e-5, r.header);
        // The expected points come from the reference matrix and not from Matrix(), so the call of
        // T is tested separately from its matrix getter.
        ExpectFitNear(Apply(r.at("m"), r.at("p0")), Map(r.at("p0")), 1e-5, r.header + " mapped");
        Close();
    }
}

TEST_F(KivFunTransform3DLin2Test, KnownMotionsAreRecovered) {
    const Vec quarterTurn = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Vec doubling = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const Vec identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // This matrix shears and scales unevenly, so neither a rigid nor a similarity fit could
    // reproduce it. The targets are an exact affine image of landmarks that span space, so the
    // least-squares residual is zero and the fit is unique.
    const Vec affine = {1.5, 0.2, -0.3, 0.4, 0.1, 0.8, 0.5, -1.0, -0.2, 0.3, 1.1, 2.0, 0, 0, 0, 1};
    const struct {
        Vec matrix;
        int mode;
        Vec expected;
        const char* what;
    } cases[] = {
        {quarterTurn, 6, quarterTurn, "quarter turn, rigid"},
        {quarterTurn, 7, quarterTurn, "quarter turn, similarity"},
        {doubling, 7, doubling, "doubling, similarity"},
        {identity, 12, identity, "identity, affine"},
        {affine, 12, affine, "affine"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(LoadFit(kLandmarks, Apply(c.matrix, kLandmarks), c.mode).has_value()) << log.Text();
        ExpectFitNear(c.expected, Matrix(), 1e-5, c.what);
        Close();
    }
    // A rigid fit of a doubling has no scale: its rotation part stays orthonormal.
    ASSERT_FALSE(LoadFit(kLandmarks, Apply(doubling, kLandmarks), 6).has_value()) << log.Text();
    const Vec m = Matrix();
    // Elements 3, 7 and 11 are left out because the translation is not zero: it carries the
    // centroid of the landmarks onto the doubled one, in x from 1.1/6 to 2.2/6.
    ExpectFitNear({1, 0, 0, 0, 1, 0, 0, 0, 1}, {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}, 1e-5,
                  "rigid fit of a doubling");
}

TEST_F(KivFunTransform3DLin2Test, TooFewOrUnequalLandmarksAreRefused) {
    // Nine numbers are three points, one short of the minimum. In the second case six points meet
    // four, so both lists are long enough and only the difference in size can cause the refusal.
    const struct {
        Vec p0, p1;
        const char* text;
    } cases[] = {
        {Vec(kLandmarks.begin(), kLandmarks.begin() + 9), Vec(kLandmarks.begin(), kLandmarks.begin() + 9),
         "Transform requires more than 3 landmark points to be constructed!"},
        {kLandmarks, Vec(kLandmarks.begin(), kLandmarks.begin() + 12),
         "Sizes of Points0 and Points1 have to be the same!"},
    };
    for (const auto& c : cases) {
        const std::optional<AUsrIO::AStdUsrMsg> error = LoadFit(c.p0, c.p1, 6);
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_NE(error->ToString().find(c.text), std::string::npos) << error->ToString();
        Close();
    }
}

} // namespace
