// The reference-frame transforms: "transf3D" with one to five arguments, transforms that take
// their frames from members (within one rigid body) and from arguments, points that follow a
// moving segment, and the refusal of frames on two rigid bodies.

#include "KivModelLib/tests/FunctionCallSupport.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/transforms/KivFunTransform3DLinRef.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"

#include <string>
#include <vector>

namespace {

using builtintest::Arg;
using builtintest::E;
using builtintest::FM;
using builtintest::Fs;
using builtintest::P;
using mechtest::Vec;

// Loads a model with several frames and compares the transforms with rotations and shifts worked
// out here from the frames' own axes and positions. Most expected values follow one path: ToGlobal
// takes the point out of the source frame, then ToLocal takes it into the target frame. Model
// objects are found with Find, while the function transf3D and the switch states are looked up
// from the global root. SetUp must have loaded the model and updated N before a test reads the
// frames. The refusal test has its own fixture, because its model must fail to load.
class KivFunTransform3DLinRefTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("frame_transforms.kiv")).has_value()) << log.Text();
        // The cast gives null both for a missing object and for one of another class, so the
        // single assertion below covers both. A fatal failure in SetUp keeps the test body from
        // running.
        f = dynamic_cast<KivRefFrame*>(Find("F"));
        g = dynamic_cast<KivRefFrame*>(Find("G"));
        n = dynamic_cast<KivRefFrame*>(Find("G.N"));
        s = dynamic_cast<KivSeg*>(Find("S"));
        ASSERT_TRUE(f != nullptr && g != nullptr && n != nullptr && s != nullptr);
        // The stamp goes up before UpdatePos, and both happen before a test reads N's axes and
        // position through ToLocal.
        ++gMechUpdateStamp;
        n->UpdatePos();
    }

    KivObject* GlobalObject(const char* name) {
        return KivTreeRoots::GetGlobalRoot()->FindMemberByName(ACollectedStr::Collect(name));
    }
    // The cast result is passed on unchecked, so the name must be that of an enum state, such as
    // On or Off.
    Arg Switch(const char* state) { return E({dynamic_cast<KivEnumState*>(GlobalObject(state))}); }

    // The elements of a call of the function (a model object or a global one).
    Vec Call(KivObject* object, const std::vector<Arg>& arguments) {
        const functiontest::CallResult result = functiontest::Call(object, arguments);
        EXPECT_EQ(result.raised, "");
        return result.elements;
    }
    Vec Transf3D(const std::vector<Arg>& arguments) { return Call(GlobalObject("transf3D"), arguments); }

    // These pointers do not own their objects; they refer into the model loaded by SetUp.
    KivRefFrame* f = nullptr;
    KivRefFrame* g = nullptr;
    KivRefFrame* n = nullptr;
    KivSeg* s = nullptr;
};

// R·p (R row by row).
Vec Rotate(const double* r, const Vec& p) {
    return {r[0] * p[0] + r[1] * p[1] + r[2] * p[2], r[3] * p[0] + r[4] * p[1] + r[5] * p[2],
            r[6] * p[0] + r[7] * p[1] + r[8] * p[2]};
}
// Rᵀ·p.
Vec RotateBack(const double* r, const Vec& p) {
    // The same sum as in Rotate with rows and columns exchanged. For orthonormal axes the
    // transpose is the inverse, so this undoes Rotate.
    return {r[0] * p[0] + r[3] * p[1] + r[6] * p[2], r[1] * p[0] + r[4] * p[1] + r[7] * p[2],
            r[2] * p[0] + r[5] * p[1] + r[8] * p[2]};
}
// The point is taken by value, so the caller's copy stays as it was; a sign of -1 subtracts b.
Vec Translated(Vec a, const double* b, double sign = 1.0) {
    for (int i = 0; i < 3; ++i)
        a[static_cast<std::size_t>(i)] += sign * b[i];
    return a;
}
// The global coordinates of p given in the frame.
Vec ToGlobal(const KivRefFrame& frame, const Vec& p) {
    // The rotation comes first, because the frame's position is already given in global
    // coordinates and must not be turned.
    return Translated(Rotate(frame.GetAxes(), p), frame.GetPosition());
}
// The coordinates in the frame of the global point q.
Vec ToLocal(const KivRefFrame& frame, const Vec& q) {
    // The steps of ToGlobal undone in reverse order: the position is subtracted first, then the
    // axes are turned back.
    return RotateBack(frame.GetAxes(), Translated(q, frame.GetPosition(), -1.0));
}

void ExpectPointNear(const Vec& expected, const Vec& actual, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " [" << i << "]";
}

// The tests pass the same three numbers as the argument p, so expected and actual values start
// from one point.
const Vec kP = {0.3, -0.2, 0.7};

TEST_F(KivFunTransform3DLinRefTest, Transf3DChangesFramesByItsArguments) {
    const Arg p = Fs({0.3, -0.2, 0.7});
    const Arg none = P({nullptr});
    ExpectPointNear(kP, Transf3D({p}), "transf3D(p)");
    // A check with literal numbers that does not lean on the helpers: F moves the point by 1 along
    // x, 0.3 to 1.3, and does not turn it.
    ExpectPointNear({1.3, -0.2, 0.7}, Transf3D({p, P({f})}), "transf3D(p, F)");
    // With the same frame as source and target, the way out and the way back cancel.
    ExpectPointNear(kP, Transf3D({p, P({f}), P({f})}), "transf3D(p, F, F)");
    ExpectPointNear(ToGlobal(*g, kP), Transf3D({p, P({g})}), "transf3D(p, G)");
    // None as the target stands for global coordinates, the same as leaving the argument out.
    ExpectPointNear(ToGlobal(*g, kP), Transf3D({p, P({g}), none}), "transf3D(p, G, None)");
    ExpectPointNear(ToLocal(*f, ToGlobal(*g, kP)), Transf3D({p, P({g}), P({f})}), "transf3D(p, G, F)");
    // With both switches on, the result is that of the full change of frames, as in the call with
    // three arguments, here from F to G.
    ExpectPointNear(ToLocal(*g, ToGlobal(*f, kP)), Transf3D({p, P({f}), P({g}), Switch("On"), Switch("On")}),
                    "transf3D(p, F, G, On, On)");
    // The first switch governs the positions: with it off only the two rotations are left.
    ExpectPointNear(RotateBack(g->GetAxes(), Rotate(f->GetAxes(), kP)),
                    Transf3D({p, P({f}), P({g}), Switch("Off"), Switch("On")}), "transf3D(p, F, G, Off, On)");
    // The second switch governs the rotations: with it off the point is shifted by F's position
    // and back by G's, and nothing is turned.
    ExpectPointNear(Translated(Translated(kP, f->GetPosition()), g->GetPosition(), -1.0),
                    Transf3D({p, P({f}), P({g}), Switch("On"), Switch("Off")}), "transf3D(p, F, G, On, Off)");
    ExpectPointNear(kP, Transf3D({p, P({f}), P({g}), Switch("Off"), Switch("Off")}),
                    "transf3D(p, F, G, Off, Off)");
}

TEST_F(KivFunTransform3DLinRefTest, Transf3DMapsRowByRow) {
    const Vec rows = {0.3, -0.2, 0.7, 1.0, 2.0, 3.0, -1.5, 0.0, 0.25};
    const Vec mapped = Transf3D({FM(3, 3, rows), P({g}), P({f})});
    // The size is asserted first, since the loop cuts three rows of three out of the result.
    ASSERT_EQ(mapped.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Vec row(rows.begin() + 3 * i, rows.begin() + 3 * i + 3);
        ExpectPointNear(ToLocal(*f, ToGlobal(*g, row)),
                        Vec(mapped.begin() + 3 * i, mapped.begin() + 3 * i + 3), "row " + std::to_string(i));
    }
}

TEST_F(KivFunTransform3DLinRefTest, MemberFramesMapWithinOneRigidBody) {
    // N sits on G at sRel with the relative orientation ARel: node coordinates p are ARel·p + sRel
    // in G's coordinates, whatever G's own placement.
    const double aRel[9] = {std::cos(-0.4),  0.0, std::sin(-0.4), 0.0, 1.0, 0.0,
                            -std::sin(-0.4), 0.0, std::cos(-0.4)};
    const double sRel[3] = {0.1, 0.2, 0.3};
    const Arg p = Fs({0.3, -0.2, 0.7});
    // The expected value uses only the relative placement. G's own position and axes would enter
    // once on the way to global coordinates and once on the way back, and so cancel.
    ExpectPointNear(Translated(Rotate(aRel, kP), sRel), Call(Find("ToG"), {p}), "ToG(p)");
    ExpectPointNear(Rotate(aRel, kP), Call(Find("ToGTurnOnly"), {p}), "ToGTurnOnly(p)");
}

TEST_F(KivFunTransform3DLinRefTest, ArgumentFramesOfTheSecondClassUseItsTarget) {
    const Arg p = Fs({0.3, -0.2, 0.7});
    KivObject* any = Find("Any");
    // Without "Ref" the point counts as global; the target is the member's F.
    ExpectPointNear(ToLocal(*f, kP), Call(any, {p}), "Any(p)");
    // A frame given as the second argument replaces the global source, while the target still
    // comes from the member.
    ExpectPointNear(ToLocal(*f, ToGlobal(*g, kP)), Call(any, {p, P({g})}), "Any(p, G)");
    // An explicit None is not the same as a missing argument here: it overrides the member's F and
    // leaves the point in global coordinates.
    ExpectPointNear(ToGlobal(*g, kP), Call(any, {p, P({g}), P({nullptr})}), "Any(p, G, None)");
    ExpectPointNear(ToLocal(*n, ToGlobal(*g, kP)), Call(any, {p, P({g}), P({n})}), "Any(p, G, G.N)");
}

TEST_F(KivFunTransform3DLinRefTest, CallsFollowAMovingSegment) {
    const Arg p = Fs({0.3, -0.2, 0.7});
    // The model is not loaded again between the times, so a frame placement remembered from an
    // earlier call would show up as a wrong point at the next t.
    for (double t : {0.0, 0.4, 1.1}) {
        mechtest::kMotionA.Apply(*s, t);
        // S is tried as the source and then as the target, so both directions have to use its
        // current placement.
        ExpectPointNear(ToGlobal(*s, kP), Transf3D({p, P({s})}), "t = " + std::to_string(t));
        ExpectPointNear(ToLocal(*s, ToGlobal(*g, kP)), Transf3D({p, P({g}), P({s})}),
                        "t = " + std::to_string(t));
    }
}

// Kept apart from the class above, whose SetUp insists on a model that loads.
class FrameTransformRootsTest : public mechtest::MechAppTest {};

TEST_F(FrameTransformRootsTest, FramesOnTwoRigidBodiesAreRefused) {
    const std::optional<AUsrIO::AStdUsrMsg> error = Load(CopyFixture("frame_transform_roots.kiv"));
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(
        error->ToString().find("Ref and RefTarget must be rigidly attached to the same root, for instance "
                               "segment or fixed reference frame."),
        std::string::npos)
        << error->ToString();
    EXPECT_NE(error->ToString().find("RefTarget"), std::string::npos);
}

} // namespace
