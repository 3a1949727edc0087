// Spheres, vectors and dimension lines of a loaded model in the scene: where the caps sit and how
// they shorten the line, the label's size rules, the coordinate legs, the projection of a line onto
// its DirAxis, a vector ending at its frame, a sphere in a frame's axes or global ones, and the
// message of a line or vector without a frame.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawLine.h"
#include "KivModelLib/mechanics/KivDrawSphere.h"
#include "KivModelLib/mechanics/KivDrawVector.h"
#include "KivModelLib/mechanics/ZEPDrawLine.h"
#include "KivModelLib/mechanics/ZEPDrawSphere.h"
#include "KivModelLib/mechanics/ZEPDrawVector.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Quat>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEP;

// The vector's points are single precision: numbers up to 4 are kept within 4 * 2^-24 (2.4e-7), a
// few operations on them within 1e-6. The line's are double precision sums of model numbers.
constexpr double kVectorFloatTolerance = 1e-6;
constexpr double kLineTolerance = 1e-12;

void ExpectComponentsNear(const Vec3d& actual, const Vec3d& expected, double tolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Where the orientation takes the axis (0, 0, 1) of a cap.
Vec3d TurnedAxis(const EulerParameters& e) {
    return osg::Quat(e[1], e[2], e[3], e[0]) * Vec3d(0, 0, 1);
}

class ZEPDrawLineTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("line_drawings.kiv")).has_value()) << log.Text();
        container.SetCurrentView(CommonView);
    }
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    // The drawing's scene object, built alone (owned by the test) and updated once.
    template <typename Scene> Scene* Build(const char* path) {
        auto* drawing = dynamic_cast<KivDrawObject*>(Find(path));
        EXPECT_NE(drawing, nullptr) << path;
        if (drawing == nullptr)
            return nullptr;
        built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
        auto* scene = dynamic_cast<Scene*>(built.back().get());
        if (scene != nullptr)
            scene->Update(true, false, false);
        return scene;
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawLineTest, CapsSitAlongTheVectorAndShortenItsLine) {
    struct Case {
        const char* vector;
        Vec3d start, end, unit;
        double startOffset, endOffset;
        std::vector<Vec3d> startCaps, endCaps; // positions
    };
    // Caps left open: no start cap, an arrow of twice the line thickness (0.01) at the end.
    const std::vector<Case> cases = {
        // An arrow of length 0.1 at the end shortens the line by 0.075, where the cone sits.
        {"EndArrow", {1, 2, 3}, {1.3, 2.4, 3}, {0.6, 0.8, 0}, 0.0, 0.075, {}, {{1.3 - 0.045, 2.4 - 0.06, 3}}},
        // Arrow then disk: the disk one cap length further in; only the arrow shortens the line.
        {"ArrowDisk", {1, 2, 3}, {1, 2, 4}, {0, 0, 1}, 0.0, 0.075, {}, {{1, 2, 3.925}, {1, 2, 3.825}}},
        // A start arrow of length 0.2 shortens the start by 0.05; the open end gets its arrow.
        {"StartArrow", {1, 2, 3}, {1, 3, 3}, {0, 1, 0}, 0.05, 0.0075, {{1, 2.05, 3}}, {{1, 2.9925, 3}}},
        // Ending at the frame.
        {"Towards", {0, 2, 3}, {1, 2, 3}, {1, 0, 0}, 0.0, 0.0075, {}, {{0.9925, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        auto* vector = Build<ZEPDrawVector>(c.vector);
        ASSERT_NE(vector, nullptr);
        EXPECT_NEAR(vector->GetStartOffset(), c.startOffset, kVectorFloatTolerance);
        EXPECT_NEAR(vector->GetEndOffset(), c.endOffset, kVectorFloatTolerance);
        const ZEPPLine3D* line = vector->GetMainLine();
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->GetPointCount(), 2u);
        ExpectComponentsNear(line->GetPoint(0), c.start + c.unit * c.startOffset, kVectorFloatTolerance);
        ExpectComponentsNear(line->GetPoint(1), c.end - c.unit * c.endOffset, kVectorFloatTolerance);
        ASSERT_EQ(vector->GetStartCaps().size(), c.startCaps.size());
        ASSERT_EQ(vector->GetEndCaps().size(), c.endCaps.size());
        for (std::size_t i = 0; i < c.startCaps.size(); ++i) {
            ExpectComponentsNear(vector->GetStartCaps()[i]->GetPosition(), c.startCaps[i],
                                 kVectorFloatTolerance);
            // A start arrow points along the vector, as an end arrow does.
            ExpectComponentsNear(TurnedAxis(vector->GetStartCaps()[i]->GetOrientation()), c.unit,
                                 kVectorFloatTolerance);
        }
        for (std::size_t i = 0; i < c.endCaps.size(); ++i) {
            ExpectComponentsNear(vector->GetEndCaps()[i]->GetPosition(), c.endCaps[i], kVectorFloatTolerance);
            ExpectComponentsNear(TurnedAxis(vector->GetEndCaps()[i]->GetOrientation()), c.unit,
                                 kVectorFloatTolerance);
        }
    }
    // The shapes of the arrow-and-disk end: a cone of the cap's length, a disk of half its
    // thickness across.
    auto* both = dynamic_cast<ZEPDrawVector*>(built[1].get());
    ASSERT_NE(both, nullptr);
    const auto* cone = dynamic_cast<const ZEPPrimitiveCone*>(both->GetEndCaps()[0]);
    const auto* disk = dynamic_cast<const ZEPPrimitiveCylinder*>(both->GetEndCaps()[1]);
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(disk, nullptr);
    EXPECT_NEAR(cone->GetHeight(), 0.1, kLineTolerance);
    EXPECT_NEAR(cone->GetRadius(), 0.005, kLineTolerance);
    EXPECT_NEAR(disk->GetRadius(), 0.005, kLineTolerance);
    EXPECT_NEAR(disk->GetHeight(), 0.01 / 2000.0, kLineTolerance);
}

TEST_F(ZEPDrawLineTest, LabelsFollowTheTextAndTheFont) {
    struct Case {
        const char* vector;
        bool label;
        std::string text;
        double size, aspect;
    };
    // Sized in model units by default: 1.6 line thicknesses (0.005) high, aspect 1.
    const std::vector<Case> cases = {
        {"EndArrow", false, "", 0, 0},
        {"EmptyLabel", true, "", 0.008, 1.0},
        {"PixelLabel", true, "v", 12.0, 1.0},
        {"FlatLabel", true, "v", 12.0, 1e10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        auto* vector = Build<ZEPDrawVector>(c.vector);
        ASSERT_NE(vector, nullptr);
        const ZEPPrimitiveText* label = vector->GetLabel();
        ASSERT_EQ(label != nullptr, c.label);
        if (label == nullptr)
            continue;
        EXPECT_EQ(label->GetString(), c.text);
        EXPECT_NEAR(label->GetCharacterSize(), c.size, kLineTolerance);
        EXPECT_EQ(label->GetAspectRatio(), c.aspect);
        // TextRelPos 1: one length and two line thicknesses out along the vector.
        ExpectComponentsNear(label->GetPosition(), Vec3d(1 + 1.0 + 0.01, 2, 3), kVectorFloatTolerance);
    }
}

TEST_F(ZEPDrawLineTest, CoordinateLegsOnlyInGlobalCoordinates) {
    auto* legs = Build<ZEPDrawVector>("Legs");
    auto* local = Build<ZEPDrawVector>("LocalLegs");
    ASSERT_NE(legs, nullptr);
    ASSERT_NE(local, nullptr);
    const Vec3d start(1, 2, 3), end(1.1, 2.2, 3.3);
    const Vec3d components[3] = {{0.1, 0, 0}, {0, 0.2, 0}, {0, 0, 0.3}};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        ZEPPLine2D* leg = legs->GetLeg(axis);
        ZEPPLine2D* back = legs->GetReturnLine(axis);
        ASSERT_EQ(leg->GetPointCount(), 2u);
        ASSERT_EQ(back->GetPointCount(), 2u);
        ExpectComponentsNear(leg->GetPoint(0), start, kVectorFloatTolerance);
        ExpectComponentsNear(leg->GetPoint(1), start + components[axis], kVectorFloatTolerance);
        EXPECT_EQ(leg->GetWidth(0), 2.0);
        ExpectComponentsNear(back->GetPoint(0), end, kVectorFloatTolerance);
        ExpectComponentsNear(back->GetPoint(1), start + components[axis], kVectorFloatTolerance);
        EXPECT_EQ(back->GetWidth(0), 1.0);
        // DrawCoord On with GlobalCoord Off draws none.
        EXPECT_EQ(local->GetLeg(axis)->GetPointCount(), 0u);
        EXPECT_EQ(local->GetReturnLine(axis)->GetPointCount(), 0u);
    }
    // The local vector (0.1, 0.2, 0.3) in R's axes is (-0.2, 0.1, 0.3) globally, from R's origin.
    ExpectComponentsNear(local->GetMainLine()->GetPoint(0), Vec3d(1, 0, 0), kVectorFloatTolerance);
}

TEST_F(ZEPDrawLineTest, DirAxisProjectsTheDrawnLineAndKeepsTheEndPoint) {
    struct Case {
        const char* line;
        Vec3d drawnStart, drawnEnd, firstPoint, secondPoint;
    };
    // p1 - p0 = (0.2, 0.3, 0) with DirAxis x: in R's axes the drawn line runs along R's x (the
    // global y); in global axes along the global x. The second point keeps the full difference.
    const std::vector<Case> cases = {
        {"AlongX", {1, 0, 0}, {1, 0.2, 0}, {1, 0, 0}, {0.7, 0.2, 0}},
        {"GlobalX", {1, 0, 0}, {1.2, 0, 0}, {1, 0, 0}, {1.2, 0.3, 0}},
        {"Shifted", {1, 2.1, 3}, {1.4, 2.1, 3}, {1, 2, 3}, {1.4, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto* line = Build<ZEPDrawLine>(c.line);
        ASSERT_NE(line, nullptr);
        const Vec3d u = (c.drawnEnd - c.drawnStart) / (c.drawnEnd - c.drawnStart).length();
        // Arrows at both ends of twice the line thickness: L/4 and 3L/4 of 0.01.
        const ZEPPLine3D* main = line->GetMainLine();
        ASSERT_EQ(main->GetPointCount(), 2u);
        ExpectComponentsNear(main->GetPoint(0), c.drawnStart + u * 0.0025, kLineTolerance);
        ExpectComponentsNear(main->GetPoint(1), c.drawnEnd - u * 0.0075, kLineTolerance);
        ASSERT_EQ(line->GetStartOffsetLine()->GetPointCount(), 2u);
        ExpectComponentsNear(line->GetStartOffsetLine()->GetPoint(0), c.drawnStart, kLineTolerance);
        ExpectComponentsNear(line->GetStartOffsetLine()->GetPoint(1), c.firstPoint, kLineTolerance);
        ExpectComponentsNear(line->GetEndOffsetLine()->GetPoint(0), c.secondPoint, kLineTolerance);
        ExpectComponentsNear(line->GetEndOffsetLine()->GetPoint(1), c.drawnEnd, kLineTolerance);
    }
    // The label of the shifted line: TextRelPos 0.5 of 0.4 and two thicknesses from the drawn
    // start.
    auto* shifted = dynamic_cast<ZEPDrawLine*>(built[2].get());
    ASSERT_NE(shifted->GetLabel(), nullptr);
    ExpectComponentsNear(shifted->GetLabel()->GetPosition(), Vec3d(1.21, 2.1, 3), kLineTolerance);
}

TEST_F(ZEPDrawLineTest, ASphereIsPlacedInItsFramesAxesOrGlobally) {
    struct Case {
        const char* sphere;
        Vec3d xPole; // where the sphere's point (1, 0, 0) is drawn
        Vec3d colour;
    };
    // ScaleXYZ (0.1, 0.2, 0.3) and Position (0.5, 0, 0): the pole at 0.6 along R's x (the global
    // y) from R's origin; globally 0.6 along x; outside a frame only by ScaleXYZ and Position.
    const std::vector<Case> cases = {
        {"R.Local", {1, 0.6, 0}, {0, 1, 0}},
        {"R.Global", {1.6, 0, 0}, {0.8, 0.2, 0.2}},
        {"Plain.Loose", {0.1, 1, 0}, {0.8, 0.2, 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sphere);
        auto* sphere = Build<ZEPDrawSphere>(c.sphere);
        ASSERT_NE(sphere, nullptr);
        ASSERT_NE(sphere->GetPrimitive(), nullptr);
        ExpectComponentsNear(sphere->GetTransform()->getMatrix().preMult(Vec3d(1, 0, 0)), c.xPole,
                             kLineTolerance);
        ExpectComponentsNear(sphere->GetCurrentRecord().diffuse, c.colour, kLineTolerance);
    }
}

TEST_F(ZEPDrawLineTest, ALineOrVectorWithoutAFrameIsRefused) {
    Close();
    const Declaration cases[] = {
        {"Main = { KivDrawLine L = { p0 = {0, 0, 0}; p1 = {1, 0, 0}; }; };",
         "Missing KivRefFrame for KivDrawLine. Either a member or the owner must be an KivRefFrame."},
        {"Main = { KivDrawVector V = { Vec = {1, 0, 0}; }; };",
         "Missing KivRefFrame for KivDrawVector. Either a member or the owner must be an KivRefFrame."},
        {"Main = { KivFixedRefFrame A = { KivDrawVector V = { Vec = {1, 0, 0}; }; }; };", nullptr},
    };
    ExpectDeclarations(cases, [this](const char* model) { return LoadText("frameless.kiv", model); });
}

} // namespace
