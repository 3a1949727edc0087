// Reference frames and nodes in a loaded model: node positions and axes against hand-computed
// values, nodes that copy their parent, the check of rotation matrices given by the model, the
// reset of segments to their initial state, and the refusal of a segment without mass.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using mechtest::Mat3;
using mechtest::Multiply;
using mechtest::Vec3;

Mat3 Rot(double angle, int axis) {
    const double c = std::cos(angle), s = std::sin(angle);
    switch (axis) {
    case 0:
        return {1, 0, 0, 0, c, -s, 0, s, c};
    case 1:
        return {c, 0, s, 0, 1, 0, -s, 0, c};
    default:
        return {c, -s, 0, s, c, 0, 0, 0, 1};
    }
}

Vec3 Place(const Vec3& origin, const Mat3& a, const Vec3& s) {
    Vec3 r = origin;
    for (int i = 0; i < 3; ++i)
        r[i] += a[3 * i] * s[0] + a[3 * i + 1] * s[1] + a[3 * i + 2] * s[2];
    return r;
}

class KivRefFrameTest : public mechtest::MechAppTest {
protected:
    KivRefFrame* Frame(const char* path) { return KivRefFrame::DynamicCast(Find(path)); }
    // Position coordinates of a segment turned by 0.7 rad about an oblique axis.
    static std::array<double, 7> TurnedPosition() {
        const double half = 0.35;
        return {0.3,
                -1.2,
                0.8,
                std::cos(half),
                0.48 * std::sin(half),
                0.6 * std::sin(half),
                0.64 * std::sin(half)};
    }
    // Loads frames.kiv and finds its segment "Seg" and the segment's node "Seg.S1".
    void LoadSegmentAndNode(KivSeg*& seg, KivRefNode*& node) {
        ASSERT_FALSE(Load(CopyFixture("frames.kiv")).has_value()) << log.Text();
        seg = KivSeg::DynamicCast(Find("Seg"));
        node = static_cast<KivRefNode*>(Frame("Seg.S1"));
        ASSERT_NE(seg, nullptr);
        ASSERT_NE(node, nullptr);
    }
};

TEST_F(KivRefFrameTest, NodePositionsAndAxesMatchHandComputedValues) {
    ASSERT_FALSE(Load(CopyFixture("frames.kiv")).has_value()) << log.Text();
    // The fixed frame.
    const Vec3 origin{1.0, -2.0, 0.5};
    const Mat3 ground = Rot(0.7, 0);
    const Vec3 n1 = Place(origin, ground, {0.1, 0.2, 0.3});
    const Mat3 n1Axes = Multiply(ground, Rot(-0.4, 1));
    const Vec3 n2 = Place(n1, n1Axes, {-0.5, 0.25, 1.0});
    const Mat3 n2Axes = Multiply(n1Axes, Rot(1.1, 2));
    // The segment at r0, turned 0.3 rad about z.
    const Vec3 r0{0.2, 0.4, -0.6};
    const Mat3 seg = Rot(0.3, 2);
    const Vec3 s1 = Place(r0, seg, {0.5, 0.0, 0.0});
    const Mat3 s1Axes = Multiply(seg, Rot(0.9, 0));
    const Vec3 s2 = Place(s1, s1Axes, {0.0, 0.3, -0.2});
    struct Case {
        const char* path;
        Vec3 r;
        Mat3 axes;
    };
    const Case cases[] = {
        {"Ground", origin, ground},      {"Ground.N1", n1, n1Axes}, {"Ground.N1.N2", n2, n2Axes},
        {"Ground.Copy", origin, ground}, {"Seg", r0, seg},          {"Seg.S1", s1, s1Axes},
        {"Seg.S1.S2", s2, s1Axes},       {"Seg.Same", r0, seg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivRefFrame* frame = Frame(c.path);
        ASSERT_NE(frame, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(frame->GetPosition()[i], c.r[i], 1e-12) << i;
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(frame->GetAxes()[i], c.axes[i], 1e-12) << i;
        // The Euler parameters describe the same axes.
        Mat3 fromEuler;
        AxesFromEulerParameters(frame->GetEulerParameters(), fromEuler.data());
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(fromEuler[i], c.axes[i], 1e-12) << i;
    }
    // The members of nodes hold the results.
    auto* n2Node = static_cast<KivRefNode*>(Frame("Ground.N1.N2"));
    EXPECT_EQ(n2Node->GetR().Data()[0], n2Node->GetPosition()[0]);
    EXPECT_EQ(n2Node->GetAxesMember().Data()[5], n2Node->GetAxes()[5]);
    // A nested node moves with the nearest enclosing frame that is not a node.
    EXPECT_EQ(n2Node->GetRigidBody(), Frame("Ground"));
    EXPECT_EQ(n2Node->GetParentFrame(), Frame("Ground.N1"));
    EXPECT_EQ(static_cast<KivRefNode*>(Frame("Seg.S1.S2"))->GetRigidBody(), Frame("Seg"));
    EXPECT_EQ(Frame("Seg")->GetRigidBody(), Frame("Seg"));

    // sRel = 0 and identity ARel: the parent's values, bit for bit.
    for (const auto& [node, parent] : {std::pair{"Ground.Copy", "Ground"}, std::pair{"Seg.Same", "Seg"},
                                       std::pair{"Seg.S1.S2", "Seg.S1"}}) {
        SCOPED_TRACE(node);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(Frame(node)->GetAxes()[i], Frame(parent)->GetAxes()[i]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Frame(node)->GetEulerParameters()[i], Frame(parent)->GetEulerParameters()[i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Frame("Seg.Same")->GetPosition()[i], Frame("Seg")->GetPosition()[i]);
    EXPECT_EQ(log.Count("Non-orthogonal axes were adjusted"), 0) << log.Text();
}

TEST_F(KivRefFrameTest, ANodesPositionIsItsParentsComposedWithItsOffsetAndRotationBitForBit) {
    ASSERT_FALSE(Load(CopyFixture("frames.kiv")).has_value()) << log.Text();
    auto* seg = KivSeg::DynamicCast(Find("Seg"));
    ASSERT_NE(seg, nullptr);
    // The segment turned about an oblique axis, and a pass that brings its nodes along.
    const std::array<double, 7> pos = TurnedPosition();
    seg->SetPosCoordinates(pos.data());
    ++gMechUpdateStamp;
    seg->UpdatePos();
    gMechUpdateStamp = 0;
    // Nodes turned from their parent (Euler parameters the product of the parent's and ARel's, axes
    // those of the product) and nodes that are not (the parent's, copied), on a fixed frame, on a
    // segment and inside nodes; each at the parent's position plus its offset turned by the parent.
    struct Case {
        const char* node;
        const char* parent;
        bool turned;
    };
    const Case cases[] = {
        {"Ground.N1", "Ground", true},    {"Ground.N1.N2", "Ground.N1", true}, {"Seg.S1", "Seg", true},
        {"Ground.Copy", "Ground", false}, {"Seg.Same", "Seg", false},          {"Seg.S1.S2", "Seg.S1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        auto* node = static_cast<KivRefNode*>(Frame(c.node));
        KivRefFrame* parent = Frame(c.parent);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(parent, nullptr);
        ASSERT_EQ(node->GetParentFrame(), parent);
        EXPECT_EQ(node->GetARelEuler()[0] != 1.0, c.turned);
        double euler[4], axes[9];
        if (c.turned) {
            MultiplyEulerParameters(parent->GetEulerData(), node->GetARelEuler(), euler);
            AxesFromEulerParameters(euler, axes);
        } else {
            std::copy_n(parent->GetEulerData(), 4, euler);
            std::copy_n(parent->GetAxes(), 9, axes);
        }
        const double* p = parent->GetPosition();
        const double* s = node->GetSRel().Data().DoubleElements();
        Mat3 parentAxes;
        std::copy_n(parent->GetAxes(), 9, parentAxes.begin());
        const Vec3 r = Place({p[0], p[1], p[2]}, parentAxes, {s[0], s[1], s[2]});
        mechtest::ExpectFramePlacedAt(*node, r.data(), euler, axes);
    }
}

TEST_F(KivRefFrameTest, ANodesNewOffsetAndRotationTakeEffectInThePositionPassAfterItsDesignUpdate) {
    ASSERT_FALSE(Load(CopyFixture("frames.kiv")).has_value()) << log.Text();
    auto* seg = KivSeg::DynamicCast(Find("Seg"));
    ASSERT_NE(seg, nullptr);
    const std::array<double, 7> pos = TurnedPosition();
    seg->SetPosCoordinates(pos.data());
    // A node that did not turn against its parent is given a rotation and an offset, one that did is
    // given the identity: after each one's design update, a pass places it by what it now holds (the
    // product of the Euler parameters, or the parent's copied), bit for bit.
    const Mat3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* node;
        Mat3 aRel;
        Vec3 sRel;
        bool turned;
    };
    const Case cases[] = {
        {"Seg.Same", Rot(0.3, 2), {0.25, -0.5, 0.125}, true},
        {"Seg.S1", identity, {-0.75, 0.0, 0.5}, false},
        {"Ground.Copy", Multiply(Rot(-0.6, 0), Rot(0.2, 1)), {0.0, 1.5, 0.0}, true},
        {"Ground.N1", identity, {0.5, 0.5, -0.25}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        auto* node = static_cast<KivRefNode*>(Frame(c.node));
        ASSERT_NE(node, nullptr);
        KivRefFrame* parent = node->GetParentFrame();
        ASSERT_NE(parent, nullptr);
        EXPECT_NE(node->GetARelEuler()[0] != 1.0, c.turned);
        std::copy(c.aRel.begin(), c.aRel.end(), node->GetARel().Data().DoubleElements());
        std::copy(c.sRel.begin(), c.sRel.end(), node->GetSRel().Data().DoubleElements());
        node->CountDesignUpdate();
        ASSERT_EQ(node->GetARelEuler()[0] != 1.0, c.turned);
        ++gMechUpdateStamp;
        seg->UpdatePos();
        node->UpdatePos();
        gMechUpdateStamp = 0;
        double euler[4], axes[9];
        if (c.turned) {
            MultiplyEulerParameters(parent->GetEulerData(), node->GetARelEuler(), euler);
            AxesFromEulerParameters(euler, axes);
        } else {
            std::copy_n(parent->GetEulerData(), 4, euler);
            std::copy_n(parent->GetAxes(), 9, axes);
        }
        const double* p = parent->GetPosition();
        Mat3 parentAxes;
        std::copy_n(parent->GetAxes(), 9, parentAxes.begin());
        const Vec3 r = Place({p[0], p[1], p[2]}, parentAxes, c.sRel);
        mechtest::ExpectFramePlacedAt(*node, r.data(), euler, axes);
    }
}

TEST_F(KivRefFrameTest,
       EachAccelerationPassAfterAVelocityPassGivesANodeItsParentsAccelerationCarriedBitForBit) {
    ASSERT_FALSE(Load(CopyFixture("frames.kiv")).has_value()) << log.Text();
    auto* seg = KivSeg::DynamicCast(Find("Seg"));
    ASSERT_NE(seg, nullptr);
    const std::array<double, 7> pos = TurnedPosition();
    const double vel[6] = {0.1, -0.4, 0.25, 1.5, -0.75, 2.0};
    seg->SetPosCoordinates(pos.data());
    seg->SetVelCoordinates(vel);
    ++gMechUpdateStamp;
    seg->UpdatePos();
    seg->UpdateVel();
    const auto cross = [](const double* a, const double* b) {
        return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // After the one velocity pass, acceleration passes at rest and at two sets of accelerations (as a
    // step runs one at rest and one at the accelerations solved): each node's rDDot is its
    // parent's plus α × s plus ω × (ω × s), its angular acceleration the parent's.
    const double rest[6] = {};
    const double first[6] = {0.3, -0.2, 0.1, 0.5, -1.0, 2.0};
    const double second[6] = {-1.25, 0.5, 0.0, -0.25, 0.75, -3.0};
    for (const double* acc : {rest, first, second}) {
        seg->SetAccCoordinates(acc);
        ++gMechUpdateStamp;
        seg->UpdateAcc();
        for (const char* path : {"Seg.S1", "Seg.S1.S2", "Seg.Same"}) {
            SCOPED_TRACE(path);
            auto* node = static_cast<KivRefNode*>(Frame(path));
            KivRefFrame* parent = node->GetParentFrame();
            const double* a = parent->GetAxes();
            const double* sRel = node->GetSRel().Data().DoubleElements();
            double sGlobal[3];
            for (int i = 0; i < 3; ++i)
                sGlobal[i] = a[3 * i] * sRel[0] + a[3 * i + 1] * sRel[1] + a[3 * i + 2] * sRel[2];
            const Vec3 omegaCrossS = cross(parent->GetOmega(), sGlobal);
            const Vec3 omegaOmegaS = cross(parent->GetOmega(), omegaCrossS.data());
            const Vec3 alphaCrossS = cross(parent->GetOmegaDot(), sGlobal);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(node->GetOmegaDot()[i], parent->GetOmegaDot()[i]) << i;
                EXPECT_EQ(node->GetAcceleration()[i],
                          parent->GetAcceleration()[i] + alphaCrossS[i] + omegaOmegaS[i])
                    << i;
            }
        }
    }
    gMechUpdateStamp = 0;
}

TEST_F(KivRefFrameTest, NodesFollowTheSegmentsVelocitiesInAPass) {
    ASSERT_FALSE(Load(CopyFixture("frames.kiv")).has_value()) << log.Text();
    auto* seg = KivSeg::DynamicCast(Find("Seg"));
    ASSERT_NE(seg, nullptr);
    const double pos[7] = {1, 2, 3, std::cos(0.2), 0, std::sin(0.2), 0};
    const double vel[6] = {0.1, 0.2, 0.3, 0.0, 0.0, 2.0};
    const double acc[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    seg->SetPosCoordinates(pos);
    seg->SetVelCoordinates(vel);
    seg->SetAccCoordinates(acc);
    ++gMechUpdateStamp;
    seg->UpdatePos();
    seg->UpdateVel();
    seg->UpdateAcc();
    auto* s1 = Frame("Seg.S1");
    // s1 sits at A·(0.5, 0, 0) from the origin; ω = A·(0, 0, 2).
    const Mat3 a = Rot(0.4, 1);
    const Vec3 arm{a[0] * 0.5, a[3] * 0.5, a[6] * 0.5};
    const Vec3 omega{a[2] * 2.0, a[5] * 2.0, a[8] * 2.0};
    const Vec3 wxs{omega[1] * arm[2] - omega[2] * arm[1], omega[2] * arm[0] - omega[0] * arm[2],
                   omega[0] * arm[1] - omega[1] * arm[0]};
    const Vec3 wwxs{omega[1] * wxs[2] - omega[2] * wxs[1], omega[2] * wxs[0] - omega[0] * wxs[2],
                    omega[0] * wxs[1] - omega[1] * wxs[0]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s1->GetPosition()[i], pos[i] + arm[i], 1e-12);
        EXPECT_NEAR(s1->GetOmega()[i], omega[i], 1e-12);
        EXPECT_NEAR(s1->GetVelocity()[i], vel[i] + wxs[i], 1e-12);
        EXPECT_NEAR(s1->GetAcceleration()[i], wwxs[i], 1e-12);
    }
    gMechUpdateStamp = 0;

    // A node inside nodes is brought to the segment's current place from the outermost node in.
    const double moved[7] = {-1, 0, 2, 1, 0, 0, 0};
    seg->SetPosCoordinates(moved);
    KivRefFrame* s2 = Frame("Seg.S1.S2");
    UpdateNodeChainPos(*s2);
    const Mat3 s1Axes = Rot(0.9, 0);
    const Vec3 s2Place = Place(Place({-1, 0, 2}, Rot(0.0, 2), {0.5, 0.0, 0.0}), s1Axes, {0.0, 0.3, -0.2});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(s2->GetPosition()[i], s2Place[i], 1e-12);

    // The reset puts the segment back at its initial state, and its nodes follow.
    seg->ClearUpdateStamps();
    for (KivRefFrame* node : {Frame("Seg.S1"), Frame("Seg.S1.S2"), Frame("Seg.Same")})
        node->ClearUpdateStamps();
    const Mat3 initial = Rot(0.3, 2);
    EXPECT_EQ(seg->GetPosition()[0], 0.2);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(seg->GetAxes()[i], initial[i], 1e-15);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seg->GetVelocity()[i], (std::array<double, 3>{0.05, 0.0, 0.0})[i]);
        EXPECT_NEAR(seg->GetOmega()[i], (std::array<double, 3>{0.0, 0.0, 1.5})[i], 1e-15);
    }
    EXPECT_NEAR(Frame("Seg.Same")->GetPosition()[2], -0.6, 1e-15);
}

TEST_F(KivRefFrameTest, StateMembersKeepTheirNumbersInTheFrameAndShowWhatAPassComputes) {
    KivSeg* seg = nullptr;
    KivRefNode* node = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadSegmentAndNode(seg, node));
    struct Case {
        const char* name;
        const KivObject* frame;
        std::size_t frameSize;
        KivValue* member;
        const double* state;
    };
    const Case cases[] = {
        {"Seg.r", seg, sizeof(KivSeg), &seg->GetR(), seg->GetPosition()},
        {"Seg.rDot", seg, sizeof(KivSeg), &seg->GetRDot(), seg->GetVelocity()},
        {"Seg.rDDot", seg, sizeof(KivSeg), &seg->GetRDDot(), seg->GetAcceleration()},
        {"Seg.Axes", seg, sizeof(KivSeg), &seg->GetAxesMember(), seg->GetAxes()},
        {"Seg.omega", seg, sizeof(KivSeg), &seg->GetOmegaMember(), seg->GetOmega()},
        {"Seg.omegaDot", seg, sizeof(KivSeg), &seg->GetOmegaDotMember(), seg->GetOmegaDot()},
        {"S1.r", node, sizeof(KivRefNode), &node->GetR(), node->GetPosition()},
        {"S1.rDot", node, sizeof(KivRefNode), &node->GetRDot(), node->GetVelocity()},
        {"S1.rDDot", node, sizeof(KivRefNode), &node->GetRDDot(), node->GetAcceleration()},
        {"S1.Axes", node, sizeof(KivRefNode), &node->GetAxesMember(), node->GetAxes()},
        {"S1.sRel", node, sizeof(KivRefNode), &node->GetSRel(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* elements = static_cast<const double*>(c.member->GetData()->DoubleElements());
        // The member's numbers are the frame's state (or the node's offset), kept inside the frame
        // object.
        if (c.state != nullptr) {
            EXPECT_EQ(elements, c.state);
        }
        const auto* begin = reinterpret_cast<const char*>(c.frame);
        const auto* at = reinterpret_cast<const char*>(elements);
        EXPECT_TRUE(at >= begin && at < begin + c.frameSize);
    }
    // A pass writes the state, and the members read it.
    const double pos[7] = {1, 2, 3, std::cos(0.2), 0, std::sin(0.2), 0};
    const double vel[6] = {0.1, 0.2, 0.3, 0.0, 0.0, 2.0};
    seg->SetPosCoordinates(pos);
    seg->SetVelCoordinates(vel);
    ++gMechUpdateStamp;
    seg->UpdatePos();
    seg->UpdateVel();
    const Mat3 a = Rot(0.4, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seg->GetR().Data()[i], pos[i]);
        EXPECT_EQ(seg->GetRDot().Data()[i], vel[i]);
        EXPECT_NEAR(node->GetR().Data()[i], pos[i] + a[3 * i] * 0.5, 1e-12);
        EXPECT_NEAR(seg->GetOmegaMember().Data()[i], 2.0 * a[3 * i + 2], 1e-12);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(node->GetAxesMember().Data()[i], Multiply(a, Rot(0.9, 0))[i], 1e-12) << i;
    gMechUpdateStamp = 0;
}

TEST_F(KivRefFrameTest, NonOrthogonalAxesAreAdjustedWithOneWarningPerDesignUpdate) {
    ASSERT_FALSE(Load(CopyFixture("skewed.kiv")).has_value()) << log.Text();
    auto* skewed = static_cast<KivFixedRefFrame*>(Frame("Skewed"));
    ASSERT_NE(skewed, nullptr);
    EXPECT_EQ(log.Count("WARNING for Main.Skewed: Non-orthogonal axes were adjusted."), 1) << log.Text();
    // Used corrected: orthonormal columns, the first one normalised.
    const double* a = skewed->GetAxes();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dot = a[i] * a[j] + a[3 + i] * a[3 + j] + a[6 + i] * a[6 + j];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
        }
    // The member keeps the model's values.
    EXPECT_EQ(skewed->GetAxesMember().Data()[1], 0.001);
    // A node's ARel is checked alike, and a nearly orthonormal matrix is left alone.
    EXPECT_EQ(log.Count("WARNING for Main.Skewed.N: Non-orthogonal axes were adjusted."), 1);
    EXPECT_EQ(log.Count("Main.Skewed.Fine"), 0);
    // Each design update checks again.
    skewed->CountDesignUpdate();
    EXPECT_EQ(log.Count("WARNING for Main.Skewed: Non-orthogonal axes were adjusted."), 2);
}

TEST_F(KivRefFrameTest, SegmentWithoutMassOrInertiaStopsTheLoad) {
    for (const auto& [fixture, member] : {std::pair{"no_mass.kiv", "Mass"}, std::pair{"no_jii.kiv", "Jii"}}) {
        SCOPED_TRACE(fixture);
        const std::optional<AUsrIO::AStdUsrMsg> message = Load(CopyFixture(fixture));
        ASSERT_TRUE(message.has_value());
        const std::string text = message->ToString();
        EXPECT_NE(text.find(member), std::string::npos) << text;
        EXPECT_NE(text.find("Obligatory initialization of member"), std::string::npos) << text;
        Close();
    }
}

TEST_F(KivRefFrameTest, NodeOutsideAFrameIsRefused) {
    const std::optional<AUsrIO::AStdUsrMsg> message = Load(CopyFixture("stray_node.kiv"));
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->ToString().find("Wrong owner class"), std::string::npos) << message->ToString();
}

TEST_F(KivRefFrameTest, NodesAndDrawingsAcceptTheOwnersTheirClassesName) {
    struct Case {
        const char* object;
        const char* accepted; // the rule; empty where the owner is accepted
    };
    // Each in a plain folder and in a segment.
    const Case cases[] = {
        {"KivDrawRefFrameNodes", "KivRefFrame or derived"},    {"KivDrawSegInertia", "KivSeg or derived"},
        {"KivDrawKinMeasure", "KivKinMeasureBase or derived"}, {"KivDrawForce", "KivForceBase or derived"},
        {"KivDrawRefFrame", "Kiv3DObject or derived"},
    };
    for (const Case& c : cases) {
        for (const bool inSegment : {false, true}) {
            SCOPED_TRACE(std::string(c.object) + (inSegment ? " in a segment" : " in a folder"));
            const std::string declaration = std::string(c.object) + " D = {};";
            const std::filesystem::path file = folder / "owners.kiv";
            filetest::WriteFile(file,
                                "Main = {\n  " +
                                    std::string(inSegment ? "KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; "
                                                          : "KivFolder S = { ") +
                                    declaration + " };\n};\n");
            const std::optional<AUsrIO::AStdUsrMsg> message = Load(file.string());
            // A segment is a 3-D object and a reference frame, but neither a measure nor a force.
            const bool accepted = inSegment && (std::string(c.accepted) != "KivKinMeasureBase or derived" &&
                                                std::string(c.accepted) != "KivForceBase or derived");
            if (accepted) {
                EXPECT_FALSE(message.has_value()) << message->ToString();
            } else {
                ASSERT_TRUE(message.has_value()) << log.Text();
                const std::string expected = std::string("Wrong owner class for '") + c.object +
                                             "'.  Accepted owner(s): " + c.accepted;
                EXPECT_NE(message->ToString().find(expected), std::string::npos) << message->ToString();
            }
            Close();
        }
    }
}

} // namespace

// What a row of outputs records of a frame lies on as few cache lines as its numbers fill: a
// node's r, Axes, rDot and rDDot (18 numbers) on three, a segment's state and energies (26
// numbers) on four, the energies inside the segment.
TEST_F(KivRefFrameTest, ARowReadsAFramesRecordedValuesOnTheFewestLines) {
    KivSeg* seg = nullptr;
    KivRefNode* node = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadSegmentAndNode(seg, node));
    struct Case {
        const char* name;
        const KivObject* frame;
        std::size_t frameSize;
        std::vector<KivValue*> members;
        std::size_t lines;
    };
    const Case cases[] = {
        {"node",
         node,
         sizeof(KivRefNode),
         {&node->GetR(), &node->GetAxesMember(), &node->GetRDot(), &node->GetRDDot()},
         3},
        {"segment",
         seg,
         sizeof(KivSeg),
         {&seg->GetR(), &seg->GetAxesMember(), &seg->GetRDot(), &seg->GetOmegaMember(), &seg->GetRDDot(),
          &seg->GetOmegaDotMember(), &seg->GetEkinMember(), &seg->GetEpotMember()},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uintptr_t> lines;
        const auto* begin = reinterpret_cast<const char*>(c.frame);
        for (KivValue* member : c.members) {
            const AData* data = member->GetData();
            const auto* elements = static_cast<const double*>(member->GetData()->DoubleElements());
            ASSERT_NE(elements, nullptr);
            const auto* at = reinterpret_cast<const char*>(elements);
            EXPECT_TRUE(at >= begin && at < begin + c.frameSize);
            for (int i = 0; i < data->GetCount(); ++i)
                lines.push_back(reinterpret_cast<std::uintptr_t>(elements + i) / 64);
        }
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        EXPECT_EQ(lines.size(), c.lines);
    }
}
