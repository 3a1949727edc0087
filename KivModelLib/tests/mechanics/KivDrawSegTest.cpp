// Segment drawings and the default drawings of frames, nodes and segments: the inertia
// ellipsoid's semi-axes, the owner check, colours, scales, visibility and component objects.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawNode.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivDrawSeg.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/KivSystemValuesFolder.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

class KivDrawSegTest : public mechtest::MechAppTest {
protected:
    KivDrawSeg* Drawing(const char* path) {
        KivObject* object = Find(path);
        return object != nullptr && object->IsDerivedFrom(KivDrawSeg::GetRuntimeClass())
                   ? static_cast<KivDrawSeg*>(object)
                   : nullptr;
    }
    static std::array<double, 3> Colour(const KivDrawObjectRigidFormatted& drawing) {
        return {drawing.GetRGB().Data()[0], drawing.GetRGB().Data()[1], drawing.GetRGB().Data()[2]};
    }
};

TEST_F(KivDrawSegTest, SemiAxesOfTheInertiaEllipsoid) {
    ASSERT_FALSE(Load(CopyFixture("drawings.kiv")).has_value()) << log.Text();
    const double root2 = std::sqrt(2.0);
    struct Case {
        const char* path;
        double scale; // InertiaScale as kept
        std::array<double, 3> radii;
        double size;
    };
    const double k = static_cast<double>(0.1f);
    const Case cases[] = {
        {"Empty.Draw", 1.0, {0, 0, 0}, 1.0},
        {"Round.Draw", k, {k, k, k}, 1.25 * k},
        // Moments (1, 1, 2): the third radicand is 0, so that semi-axis is 5 % of the largest.
        {"Flat.Draw", 1.0, {root2, root2, 0.05 * root2}, 1.25 * root2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivDrawSeg* drawing = Drawing(c.path);
        ASSERT_NE(drawing, nullptr);
        drawing->RefreshDrawingFrame();
        EXPECT_EQ(drawing->GetInertiaScale(), c.scale);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(drawing->GetRadii()[i], c.radii[i], 1e-15) << i;
        EXPECT_NEAR(drawing->GetSize(), c.size, 1e-15);
    }
    EXPECT_EQ(Drawing("Round.Draw")->GetInertiaScale(), 0.10000000149011612);
    // A segment without mass keeps the last semi-axes it had (none here).
    EXPECT_EQ(Drawing("Empty.Draw")->GetLastRadii()[0], 0.0);
    EXPECT_NEAR(Drawing("Flat.Draw")->GetLastRadii()[2], 0.05 * root2, 1e-15);
    // The drawing sees the segment's nodes, in order.
    const std::vector<const double*>& nodes = Drawing("Flat.Draw")->GetNodePositions();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0][0], 1.0);
    // The bounding box is the cube of half-size h around the segment.
    const std::array<double, 6> box = Drawing("Flat.Draw")->GetBoundingBox();
    EXPECT_NEAR(box[3] - box[0], 2 * 1.25 * root2, 1e-14);
    // Segment drawings have the frame drawing's colour and a fixed scale.
    EXPECT_EQ(Colour(*Drawing("Flat.Draw")), (std::array<double, 3>{0.91796875, 0.76953125, 0.06640625}));
    EXPECT_EQ(Drawing("Flat.Draw")->GetScaleXYZ().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_TRUE(Drawing("Flat.Draw")->GetNodesVisible().IsOn());
}

TEST_F(KivDrawSegTest, OutsideASegmentTheOwnerCheckRefusesIt) {
    const std::optional<AUsrIO::AStdUsrMsg> message = Load(CopyFixture("drawseg_outside.kiv"));
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->ToString().find("Wrong owner class"), std::string::npos) << message->ToString();
}

TEST_F(KivDrawSegTest, DefaultDrawingsOfFramesNodesAndSegments) {
    ASSERT_FALSE(Load(CopyFixture("drawings.kiv")).has_value()) << log.Text();
    auto* ground = KivRefFrame::DynamicCast(Find("G"));
    auto* node = static_cast<KivRefNode*>(KivRefFrame::DynamicCast(Find("G.N")));
    auto* seg = KivSeg::DynamicCast(Find("S"));
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(seg, nullptr);
    struct Case {
        const char* title;
        KivDrawObjectRigidFormatted* drawing;
        std::array<double, 3> rgb;
        double scale;
    };
    const Case cases[] = {
        {"fixed frame", &ground->GetViewRefFrame(), {0.65, 0.65, 0.65}, 1.0},
        {"fixed frame's nodes", &ground->GetViewNodes(), {0.91796875, 0.76953125, 0.06640625}, 1.0},
        {"node of a fixed frame", &node->GetViewRefFrame(), {0.4, 0.4, 0.95}, 1.0},
        {"node of a node of a fixed frame",
         &static_cast<KivRefNode*>(KivRefFrame::DynamicCast(Find("G.N.M")))->GetViewRefFrame(),
         {0.4, 0.4, 0.95},
         1.0},
        {"segment", &seg->GetViewRefFrame(), {0.751171875, 0.676953125, 0.325390625}, 1.0},
        {"segment inertia", &seg->GetViewInertia(), {0.751171875, 0.676953125, 0.325390625}, 1.0},
        {"node of a segment",
         &static_cast<KivRefNode*>(KivRefFrame::DynamicCast(Find("S.N")))->GetViewRefFrame(),
         {0.4, 0.4, 0.95},
         0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(Colour(*c.drawing), c.rgb);
        EXPECT_FALSE(c.drawing->GetVisible().IsOn());
        EXPECT_TRUE(c.drawing->IsBuiltIn());
        EXPECT_EQ(c.drawing->GetScaleXYZ().Data()[0], c.scale);
    }
    // A frame drawing the model declares in a node of a segment takes 0.1 too.
    auto* declared = static_cast<KivDrawRefFrame*>(Find("S.N.D"));
    EXPECT_EQ(declared->GetScaleXYZ().Data()[1], 0.1);
    EXPECT_FALSE(declared->IsBuiltIn());
    EXPECT_TRUE(node->GetViewRefFrame().GetSceneFlag());
    EXPECT_EQ(node->GetViewRefFrame().GetSceneScale(), 0.1);
    EXPECT_EQ(node->GetDefaultRGB()[2], 0.8500000238418579);
    // Component objects: the frame drawings among the members, and a segment drawing.
    EXPECT_EQ(ground->GetComponentObjects().count(&ground->GetViewRefFrame()), 1u);
    EXPECT_EQ(ground->GetComponentObjects().count(&ground->GetViewNodes()), 1u);
    auto* flat = KivSeg::DynamicCast(Find("Flat"));
    EXPECT_EQ(flat->GetComponentObjects().count(Find("Flat.Draw")), 1u);
    EXPECT_EQ(node->GetComponentObjects().count(&node->GetViewRefFrame()), 1u);
    // The drawings of a frame that a set collects.
    KivDrawObjectSet drawings;
    seg->AddDrawObjects(drawings);
    EXPECT_EQ(drawings.size(), 3u);
}

TEST_F(KivDrawSegTest, DefaultVisibilityShowsTheDrawingsOfObjectsWithoutTheirOwn) {
    KivSwitchVar* all = mechtest::DefaultVisibilitySwitch("AllOnOff");
    ASSERT_NE(all, nullptr);
    all->SetOn(true);
    ASSERT_FALSE(Load(CopyFixture("drawings.kiv")).has_value()) << log.Text();
    // G has no drawing of its own: its axes are shown. Flat has a segment drawing: its axes
    // and its inertia stay hidden; S has none: both are shown.
    EXPECT_TRUE(KivRefFrame::DynamicCast(Find("G"))->GetViewRefFrame().GetVisible().IsOn());
    EXPECT_FALSE(KivSeg::DynamicCast(Find("Flat"))->GetViewRefFrame().GetVisible().IsOn());
    EXPECT_FALSE(KivSeg::DynamicCast(Find("Flat"))->GetViewInertia().GetVisible().IsOn());
    EXPECT_TRUE(KivSeg::DynamicCast(Find("S"))->GetViewRefFrame().GetVisible().IsOn());
    EXPECT_TRUE(KivSeg::DynamicCast(Find("S"))->GetViewInertia().GetVisible().IsOn());
    // S.N holds a frame drawing of the model's own.
    EXPECT_FALSE(KivRefFrame::DynamicCast(Find("S.N"))->GetViewRefFrame().GetVisible().IsOn());
    all->SetOn(false);
}

// The question is answered from switches found once, and still follows every change of them:
// the switches' values asked after each change, a class switch named by another text, and a
// global root named anew (whose own switches then answer) and named back.
TEST_F(KivDrawSegTest, DefaultVisibilityFollowsTheSwitchesAsTheyChange) {
    KivSwitchVar* all = mechtest::DefaultVisibilitySwitch("AllOnOff");
    KivSwitchVar* segs = mechtest::DefaultVisibilitySwitch("KivSegOnOff");
    ASSERT_NE(all, nullptr);
    ASSERT_NE(segs, nullptr);
    const std::string segName = "KivSegOnOff"; // the same switch by a text of another address
    struct Case {
        bool all, segs;
    };
    for (const Case& c :
         {Case{false, false}, Case{false, true}, Case{true, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "AllOnOff " << c.all << ", KivSegOnOff " << c.segs);
        all->SetOn(c.all);
        segs->SetOn(c.segs);
        EXPECT_EQ(IsDefaultVisibilityOn("KivSegOnOff"), c.all || c.segs);
        EXPECT_EQ(IsDefaultVisibilityOn(segName.c_str()), c.all || c.segs);
        EXPECT_EQ(IsDefaultVisibilityOn("KivJointOnOff"), c.all);
        EXPECT_EQ(IsDefaultVisibilityOn("NoSuchOnOff"), c.all);
    }

    // Another global root with its own Off, On and System.Drawing tree, all switches Off.
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    all->SetOn(true);
    ASSERT_TRUE(IsDefaultVisibilityOn("KivSegOnOff"));
    const MemberSpec spec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
    auto other = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Global"), spec);
    new KivEnumState(other.get(), ACollectedStr::Collect("Off"), 0);
    new KivEnumState(other.get(), ACollectedStr::Collect("On"), 1);
    auto* system = new KivFolder(other.get(), ACollectedStr::Collect("System"), spec);
    new KivSystemValuesDrawingFolder(system, ACollectedStr::Collect("Drawing"), spec);
    KivTreeRoots::SetGlobalRoot(other.get());
    KivSwitchVar* otherSegs = mechtest::DefaultVisibilitySwitch("KivSegOnOff");
    ASSERT_NE(otherSegs, nullptr);
    ASSERT_NE(otherSegs, segs);
    EXPECT_FALSE(IsDefaultVisibilityOn("KivSegOnOff"));
    otherSegs->SetOn(true);
    EXPECT_TRUE(IsDefaultVisibilityOn("KivSegOnOff"));
    EXPECT_FALSE(IsDefaultVisibilityOn("KivJointOnOff"));

    KivTreeRoots::SetGlobalRoot(global);
    EXPECT_TRUE(IsDefaultVisibilityOn("KivJointOnOff"));
    all->SetOn(false);
    segs->SetOn(false);
    EXPECT_FALSE(IsDefaultVisibilityOn("KivSegOnOff"));
}

} // namespace
