// The joint glyphs of the model view on a loaded model: which glyphs each kind of joint gets,
// between which frames and on which axis; the gaps of sliding joints; the colour and the
// bounding box of the joint's drawing; the glyphs of a hidden drawing put off until needed and
// then standing as if built with the scene.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/ZEPDrawStdJoint.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/values/KivRGBs.h"
#include "zep/primitives/ZEPPrimitiveBox.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Group>
#include <osg/MatrixTransform>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using namespace ZEP;

// Sums and differences of a few model numbers: well inside 1e-12.
constexpr double kJointTolerance = 1e-12;

class ZEPDrawStdJointTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("joint_drawings.kiv")).has_value()) << log.Text();
        container.SetCurrentView(CommonView);
    }
    void TearDown() override {
        for (auto& object : built)
            object.reset();
        MechAppTest::TearDown();
    }
    // The joint's drawing's scene object, built alone (owned by the test) and shown in the
    // common view, as the model's Visible shows it.
    ZEPDrawStdJoint* Build(const char* joint) {
        ZEPDrawStdJoint* drawing = BuildHidden(joint);
        if (drawing != nullptr)
            drawing->SetVisible(true, CommonView, FilterAll);
        return drawing;
    }
    // The same as the scene builds it for the joints' hidden drawings.
    ZEPDrawStdJoint* BuildHidden(const char* joint) {
        auto* stdJoint = dynamic_cast<KivStdJoint*>(Find(joint));
        EXPECT_NE(stdJoint, nullptr) << joint;
        if (stdJoint == nullptr)
            return nullptr;
        ZEPObject* object = stdJoint->GetViewJoint().BuildSceneComposite(&container, nullptr, false);
        built.emplace_back(object);
        return dynamic_cast<ZEPDrawStdJoint*>(object);
    }
    // The hidden drawing with its glyphs built at once, as a scene built them before they were
    // put off: the glyphs, the opacity, hidden in every view.
    ZEPDrawStdJoint* BuildHiddenAtOnce(const char* joint) {
        auto& drawing = dynamic_cast<KivStdJoint*>(Find(joint))->GetViewJoint();
        auto* object = new ZEPDrawStdJoint(&container, nullptr, &drawing, false, false);
        built.emplace_back(object);
        object->SetObject(&drawing);
        object->BuildGeometry(true);
        object->SetOpacity(drawing.GetOpacity().Data()[0], CommonView, FilterAll);
        object->SetVisible(false, CommonView, FilterAll);
        return object;
    }
    const KivObject* FrameOf(const ZEPGlyphFrame* frame) {
        const auto* source = dynamic_cast<const ZEPDrawStdJoint::FrameSource*>(frame);
        return source != nullptr ? source->GetFrame() : nullptr;
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawStdJointTest, EachKindOfJointGetsItsGlyphs) {
    // rod: B box, C cylinder, - none; outer and centre: B, C, S two spheres, - none.
    struct Case {
        const char* joint;
        int glyphs;
        const char* first;  // the frame the centre follows
        const char* second; // the frame the glyph sits at
        int axes[3];
        const char* parts; // rod, outer 1, outer 2, centre of the first glyph
    } cases[] = {
        {"Revolute", 1, "F1", "F0", {2}, "CCCC"},
        {"RevoluteRef1", 1, "F0", "F1", {2}, "CCCC"},
        {"Prismatic", 1, "F1", "F0", {0}, "BBBB"},
        // Trans-spherical ignores Ref.
        {"TransSpherical", 1, "F1", "F0", {2}, "BBBS"},
        {"Cylindrical", 1, "T1", "T0", {1}, "CCCC"},
        {"Spherical", 1, "F1", "F0", {0}, "---S"},
        {"Universal", 2, "F1", "F0", {0, 1}, "CCC-"},
        {"Rigid", 3, "F1", "F0", {0, 1, 2}, "B---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        ZEPDrawStdJoint* drawing = Build(c.joint);
        ASSERT_NE(drawing, nullptr);
        ASSERT_TRUE(drawing->IsBuilt());
        EXPECT_EQ(static_cast<int>(drawing->GetChildren().size()), c.glyphs);
        for (int i = 0; i < 3; ++i) {
            ZEPGeneralJoint* glyph = drawing->GetGlyph(i);
            ASSERT_EQ(glyph != nullptr, i < c.glyphs) << i;
            if (glyph == nullptr)
                continue;
            EXPECT_EQ(glyph->GetAxisIndex(), c.axes[i]);
            EXPECT_EQ(FrameOf(glyph->GetFirstFrame()), Find((std::string(c.first)).c_str()));
            EXPECT_EQ(FrameOf(glyph->GetSecondFrame()), Find((std::string(c.second)).c_str()));
        }
        ZEPGeneralJoint* glyph = drawing->GetGlyph(0);
        auto kind = [](ZEPObject* box, ZEPObject* cylinder, ZEPObject* sphere) {
            return box != nullptr ? 'B' : cylinder != nullptr ? 'C' : sphere != nullptr ? 'S' : '-';
        };
        const std::string parts{
            kind(glyph->GetRodBox(), glyph->GetRodCylinder(), nullptr),
            kind(glyph->GetOuter1Box(), glyph->GetOuter1Cylinder(), nullptr),
            kind(glyph->GetOuter2Box(), glyph->GetOuter2Cylinder(), nullptr),
            kind(glyph->GetCentreBox(), glyph->GetCentreCylinder(), glyph->GetCentreSphere1())};
        EXPECT_EQ(parts, c.parts);
    }
}

TEST_F(ZEPDrawStdJointTest, APrismaticGlyphStretchesItsGapsOverTheSlide) {
    ZEPDrawStdJoint* drawing = Build("Prismatic");
    ASSERT_NE(drawing, nullptr);
    auto* f1 = dynamic_cast<KivFixedRefFrame*>(Find("F1"));
    ASSERT_NE(f1, nullptr);
    // The glyph sits at F0 (its second frame) and its centre follows F1 along x.
    const struct {
        double f1x;
        double g1, g2;
    } cases[] = {{-0.3, 0.3, 0.1}, {0.3, 0.1, 0.3}, {0.0, 0.1, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f1x);
        f1->GetOrigin().Data()[0] = c.f1x;
        drawing->Update(true, false, false);
        const ZEPGeneralJoint* glyph = drawing->GetGlyph(0);
        EXPECT_NEAR(glyph->GetG1(), c.g1, kJointTolerance);
        EXPECT_NEAR(glyph->GetG2(), c.g2, kJointTolerance);
    }
}

TEST_F(ZEPDrawStdJointTest, SizesColourAndBoundingBoxFollowTheDrawing) {
    ZEPDrawStdJoint* drawing = Build("Coloured");
    ASSERT_NE(drawing, nullptr);
    auto& viewJoint = dynamic_cast<KivStdJoint*>(Find("Coloured"))->GetViewJoint();
    drawing->Update(true, false, false);
    ZEPGeneralJoint* glyph = drawing->GetGlyph(0);
    EXPECT_EQ(glyph->GetD(), 5.0);
    EXPECT_EQ(glyph->GetL(), 0.3);
    EXPECT_EQ(glyph->GetRodCylinder()->GetViewRecord(CommonView).diffuse, Vec3d(1, 0, 0));
    // A new colour reaches the glyphs without a rebuild.
    viewJoint.GetRGBMember().Data()[1] = 1.0;
    drawing->Update(false, false, false);
    EXPECT_EQ(glyph->GetRodCylinder()->GetViewRecord(CommonView).diffuse, Vec3d(1, 1, 0));
    // Sizes follow only with a rebuild.
    viewJoint.GetLMember().Data()[0] = 0.4;
    drawing->Update(false, false, false);
    EXPECT_EQ(glyph->GetL(), 0.3);
    drawing->Update(true, false, false);
    EXPECT_EQ(glyph->GetL(), 0.4);
    // The box: half of L1 + L2 + L + G1 + G2 around the first frame (F0 at the origin); D does
    // not count.
    std::array<double, 3> min{}, max{};
    viewJoint.GetBoundingBox(min, max);
    const double a = (0.2 + 0.2 + 0.4 + 0.05 + 0.05) / 2;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(min[i], -a, kJointTolerance);
        EXPECT_NEAR(max[i], a, kJointTolerance);
    }
}

TEST_F(ZEPDrawStdJointTest, TheJointsClassFilterReachesTheGlyphs) {
    ZEPDrawStdJoint* drawing = Build("Revolute");
    ASSERT_NE(drawing, nullptr);
    EXPECT_TRUE(drawing->MatchesFilter(FilterJoints));
    EXPECT_FALSE(drawing->MatchesFilter(FilterSegments));
    EXPECT_FALSE(drawing->MatchesFilter(FilterKinMeasures));
    drawing->SetVisible(false, InteractiveView, FilterJoints);
    EXPECT_FALSE(drawing->GetGlyph(0)->IsVisible(InteractiveView));
    drawing->SetVisible(true, InteractiveView, FilterSegments);
    EXPECT_FALSE(drawing->GetGlyph(0)->IsVisible(InteractiveView));
}

// Every record, the transform, the node mask and the spheres of each glyph and each of its parts
// alike, bit for bit: the same calls on the same objects.
void ExpectSameJointGlyphs(ZEPDrawStdJoint& built, ZEPDrawStdJoint& putOff) {
    ASSERT_EQ(built.GetChildren().size(), putOff.GetChildren().size());
    EXPECT_EQ(built.GetGroup()->getNumChildren(), putOff.GetGroup()->getNumChildren());
    const auto sameRecords = [](auto& a, auto& b) {
        for (int view : {0, CommonView, InteractiveView}) {
            EXPECT_EQ(a.GetViewRecord(view), b.GetViewRecord(view)) << "view " << view;
            EXPECT_EQ(a.FollowsCommonView(view), b.FollowsCommonView(view)) << "view " << view;
        }
        EXPECT_EQ(a.GetCurrentRecord(), b.GetCurrentRecord());
        EXPECT_EQ(a.GetTransform()->getMatrix(), b.GetTransform()->getMatrix());
        EXPECT_EQ(a.GetTransform()->getNodeMask(), b.GetTransform()->getNodeMask());
        EXPECT_EQ(a.GetBoundingSpheres(false, 0.0), b.GetBoundingSpheres(false, 0.0));
        EXPECT_EQ(a.GetBoundingSpheres(true, 0.0), b.GetBoundingSpheres(true, 0.0));
    };
    for (std::size_t i = 0; i < built.GetChildren().size(); ++i) {
        SCOPED_TRACE("glyph " + std::to_string(i));
        auto* a = dynamic_cast<ZEPGeneralJoint*>(built.GetChildren()[i]);
        auto* b = dynamic_cast<ZEPGeneralJoint*>(putOff.GetChildren()[i]);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, putOff.GetGlyph(static_cast<int>(i)));
        EXPECT_EQ(putOff.GetGroup()->getChild(static_cast<unsigned int>(i)), b->GetNode());
        sameRecords(*a, *b);
        ASSERT_EQ(a->GetChildren().size(), b->GetChildren().size());
        for (std::size_t j = 0; j < a->GetChildren().size(); ++j) {
            SCOPED_TRACE("part " + std::to_string(j));
            auto* partA = dynamic_cast<ZEPPrimitive*>(a->GetChildren()[j]);
            auto* partB = dynamic_cast<ZEPPrimitive*>(b->GetChildren()[j]);
            ASSERT_NE(partA, nullptr);
            ASSERT_NE(partB, nullptr);
            sameRecords(*partA, *partB);
        }
    }
    EXPECT_EQ(built.IsVisible(InteractiveView), putOff.IsVisible(InteractiveView));
    EXPECT_EQ(built.FollowsCommonView(InteractiveView), putOff.FollowsCommonView(InteractiveView));
}

TEST_F(ZEPDrawStdJointTest, AHiddenDrawingPutsItsGlyphsOffUntilNeededAndThenStandsAsBuiltAtOnce) {
    // What the user or the model does to the hidden drawing, in the interactive view as the
    // desktop shows it; the glyphs must exist afterwards unless said otherwise.
    struct Case {
        const char* name;
        const char* joint;
        std::function<void(ZEPDrawStdJoint&)> act;
        bool builds;
    };
    auto updates = [](int count) {
        return [count](ZEPDrawStdJoint& d) {
            for (int i = 0; i < count; ++i)
                d.Update(i == 0, false, false);
        };
    };
    const std::vector<Case> cases = {
        {"TheModelsVisible", "Universal",
         [](ZEPDrawStdJoint& d) {
             d.Update(true, false, false);
             d.SetVisible(true, CommonView, FilterAll);
             d.Update(true, false, false);
         },
         true},
        {"TheJointFilter", "Prismatic",
         [](ZEPDrawStdJoint& d) { d.SetVisible(true, InteractiveView, FilterJoints); }, true},
        {"TheTree", "Rigid", [](ZEPDrawStdJoint& d) { d.SetVisible(true, InteractiveView, FilterAll); },
         true},
        {"HiddenByTheUser", "Revolute",
         [](ZEPDrawStdJoint& d) { d.SetVisible(false, InteractiveView, FilterJoints); }, true},
        {"TransparentInTheView", "Spherical",
         [](ZEPDrawStdJoint& d) { d.SetOpacity(0.25, InteractiveView, FilterAll); }, true},
        {"Selected", "Cylindrical", [](ZEPDrawStdJoint& d) { d.SetSelected(true, InteractiveView); }, true},
        {"ABoxOfHiddenDrawings", "TransSpherical",
         [](ZEPDrawStdJoint& d) { d.GetBoundingSpheres(false, 0.0); }, true},
        {"AnExport", "Coloured",
         [](ZEPDrawStdJoint& d) {
             std::ostringstream out;
             d.WriteX3d(out);
         },
         true},
        // The model's changes of the common view wait for the glyphs, the user's shows of
        // other classes reach none, and many changes build the glyphs as they come.
        {"ModelChangesWait", "Coloured",
         [](ZEPDrawStdJoint& d) {
             d.Update(true, false, false);
             d.SetOpacity(0.5, CommonView, FilterAll);
             d.SetWireframe(true, CommonView);
             d.SetColor(Vec3d(0.1, 0.2, 0.3), 0.5, CommonView);
             d.SetVisible(true, InteractiveView, FilterSegments);
             d.SetSelected(false, InteractiveView);
             d.Update(false, false, false);
         },
         false},
        {"ManyModelChanges", "Revolute",
         [](ZEPDrawStdJoint& d) {
             for (int i = 0; i < 40; ++i)
                 d.SetOpacity(0.5 + 0.01 * i, CommonView, FilterAll);
             d.SetVisible(true, InteractiveView, FilterAll);
         },
         true},
        {"ModelChangesThenShown", "Coloured",
         [](ZEPDrawStdJoint& d) {
             d.Update(true, false, false);
             d.SetOpacity(0.5, CommonView, FilterAll);
             d.SetWireframe(true, CommonView);
             d.Update(false, false, false);
             d.SetVisible(true, InteractiveView, FilterJoints);
             d.Update(true, false, false);
         },
         true},
        {"ManyUpdatesThenShown", "Universal",
         [&updates](ZEPDrawStdJoint& d) {
             updates(40)(d);
             d.SetVisible(true, CommonView, FilterAll);
         },
         true},
    };
    container.SetCurrentView(InteractiveView);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& drawing = dynamic_cast<KivStdJoint*>(Find(c.joint))->GetViewJoint();
        const bool membersPutOff = drawing.HasMembersPutOff();
        ZEPDrawStdJoint* putOff = BuildHidden(c.joint);
        // The scene reads the hidden drawing without making its members.
        EXPECT_EQ(drawing.HasMembersPutOff(), membersPutOff);
        ZEPDrawStdJoint* atOnce = BuildHiddenAtOnce(c.joint);
        ASSERT_NE(putOff, nullptr);
        ASSERT_TRUE(putOff->IsGeometryPutOff());
        EXPECT_TRUE(putOff->GetChildren().empty());
        // The scene's first update has placed the glyphs built at once.
        for (ZEPDrawStdJoint* drawing : {putOff, atOnce}) {
            drawing->SetCurrentView(InteractiveView);
            drawing->Update(true, false, false);
            drawing->GetNode();
        }
        c.act(*putOff);
        c.act(*atOnce);
        EXPECT_EQ(putOff->IsBuilt(), c.builds);
        EXPECT_EQ(putOff->IsGeometryPutOff(), !c.builds);
        // Whatever comes next needs the glyphs: they stand, placed, as the ones built at once.
        putOff->BuildGeometryPutOff();
        ExpectSameJointGlyphs(*atOnce, *putOff);
        for (ZEPDrawStdJoint* drawing : {putOff, atOnce}) {
            drawing->SetVisible(true, InteractiveView, FilterAll);
            drawing->Update(true, false, false);
        }
        ExpectSameJointGlyphs(*atOnce, *putOff);
    }
}

class ZEPDrawStdJointExportTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("joint_drawings.kiv")).has_value()) << log.Text();
    }
    KivStdApp& StdApp() { return dynamic_cast<KivStdApp&>(*app); }
    std::string Export(const std::string& name) {
        const std::filesystem::path file = folder / name;
        std::string failure;
        EXPECT_TRUE(StdApp().ExportScene(file.string(), failure)) << failure << log.Text();
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<ZEPDrawStdJoint*> JointDrawings() {
        std::vector<ZEPDrawStdJoint*> drawings;
        for (const char* joint :
             {"Revolute", "Prismatic", "TransSpherical", "Cylindrical", "Spherical", "Universal", "Rigid"})
            drawings.push_back(dynamic_cast<ZEPDrawStdJoint*>(
                dynamic_cast<KivStdJoint*>(Find(joint))->GetViewJoint().GetSceneComposite()));
        return drawings;
    }
};

TEST_F(ZEPDrawStdJointExportTest, AnExportHoldsTheHiddenGlyphsAsBuiltWithTheScene) {
    // Each format's file of the scene with the glyphs put off, then again with them built. The
    // scene files hold every drawing's scene object; the VRML file the drawings the scene lists.
    const struct {
        const char* extension;
        bool everyJoint;
    } cases[] = {{".osgt", true}, {".x3d", true}, {".wrl", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        ASSERT_TRUE(StdApp().GetSceneContainer() != nullptr);
        for (ZEPDrawStdJoint* drawing : JointDrawings()) {
            ASSERT_NE(drawing, nullptr);
            EXPECT_TRUE(drawing->IsGeometryPutOff());
        }
        const std::string putOff = Export(std::string("put_off") + c.extension);
        if (c.everyJoint) {
            for (ZEPDrawStdJoint* drawing : JointDrawings())
                EXPECT_TRUE(drawing->IsBuilt()) << drawing->GetName();
        }
        EXPECT_FALSE(putOff.empty());
        EXPECT_EQ(putOff, Export(std::string("built") + c.extension));
        // The next format starts from a scene with the glyphs put off again.
        ASSERT_FALSE(Load(CopyFixture("joint_drawings.kiv")).has_value()) << log.Text();
    }
}

} // namespace
