// Joints: the split of the six relative coordinates of two frames into joint coordinates and
// constraint rows for every joint class and several axes, Ref, the frames and references a joint
// hands to its measures, the default visibility and sizes of its drawing, and its positions,
// rates and Jacobians along an analytic motion of the two frames.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using mechtest::Vec;

// Shared helpers for joints loaded from a model. A joint is itself a measure whose components are
// its free coordinates, and its Constraints is a second measure holding the rows; both draw on the
// joint's Linear and Orientation. The helpers therefore take the common measure base, and the
// tests run the same checks on both.
class KivJointTest : public mechtest::MechAppTest {
protected:
    // Gives null when the name is not found or the object is of another class, so callers that
    // assert on it catch both.
    KivStdJoint* Joint(const char* name) { return dynamic_cast<KivStdJoint*>(Find(name)); }

    // The component table of a measure as "L0", "O2", ...: the measure (Linear or Orientation of
    // `joint`) and the component index.
    static std::vector<std::string> Table(const KivKinMeasureBase& measure, const KivStdJoint& joint) {
        std::vector<std::string> names;
        const KivObjectPtrArray& table = measure.GetKinMeasureArrMember();
        const KivIntArray& indices = measure.GetKinMeasureIndexArrMember();
        // The two arrays run in parallel: entry i of the first names the measure, entry i of the
        // second the component within it. The measure is recognised by its address, and a foreign
        // one becomes "?", which then fails the comparison with the expected table.
        for (int i = 0; i < table.Data().GetCount(); ++i) {
            const KivObject* element = table.GetObjectAt(i);
            const char* letter = element == &joint.GetLinear()        ? "L"
                                 : element == &joint.GetOrientation() ? "O"
                                                                      : "?";
            names.push_back(letter + std::to_string(indices.Data()[i]));
        }
        return names;
    }
    // The getter is passed as a member pointer so that positions and rates share one helper. It
    // writes into a buffer of GetDim() values, and the returned copy stays valid when the measure
    // is updated later.
    static Vec Values(const KivKinMeasureBase& measure, void (KivKinMeasureBase::*get)(double*) const) {
        Vec values(static_cast<std::size_t>(measure.GetDim()));
        (measure.*get)(values.data());
        return values;
    }
};

TEST_F(KivJointTest, EveryJointSplitsTheSixCoordinatesAsItsClassSays) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const char* name :
         {"KivStdJoint", "KivSphericalJoint", "KivTransSphericalJoint", "KivCylindricalJoint",
          "KivRevoluteJoint", "KivPrismaticJoint", "KivUniversalJoint"})
        EXPECT_NE(registry.FindCreatable(name), nullptr) << name;
    // KivJoint is the base that models cannot create by name; the classes above can be created.
    EXPECT_EQ(registry.FindCreatable("KivJoint"), nullptr);

    ASSERT_FALSE(Load(CopyFixture("joints.kiv")).has_value()) << log.Text();
    // For each joint, coordinates and rows together name the six components L0 to L2 and O0 to O2
    // once each. What is not a free coordinate must be a constraint row, so the two lists are
    // checked side by side.
    struct Case {
        const char* joint;
        const char* type;
        std::vector<std::string> axes; // Axis1, Axis2, Axis3 of Orientation; empty: not checked
        std::vector<std::string> coordinates;
        std::vector<std::string> rows;
        double linearRef;
    };
    // The axis picks the free component: a cylindrical joint along z frees L2, along y L1, while
    // its rotation is O0 in both cases because the chosen axis becomes Axis1. A universal joint
    // puts its two axes first and third and locks the middle angle, O1: for x and y the middle
    // axis is z.
    const Case cases[] = {
        {"Std", "RotAxesAngles", {"z", "y", "x"}, {}, {"L0", "L1", "L2", "O0", "O1", "O2"}, 0.0},
        {"Spherical", "RotVector", {}, {"O0", "O1", "O2"}, {"L0", "L1", "L2"}, 0.0},
        {"TransSpherical", "RotVector", {}, {"L2", "O0", "O1", "O2"}, {"L0", "L1"}, 0.0},
        {"TransSphericalX", "RotVector", {}, {"L0", "O0", "O1", "O2"}, {"L1", "L2"}, 1.0},
        {"Cylindrical", "PlanarAngles", {"z"}, {"L2", "O0"}, {"L0", "L1", "O1", "O2"}, 0.0},
        {"CylindricalY", "PlanarAngles", {"y"}, {"L1", "O0"}, {"L0", "L2", "O1", "O2"}, 0.0},
        {"CylindricalRef1", "PlanarAngles", {"z"}, {"L2", "O0"}, {"L0", "L1", "O1", "O2"}, 1.0},
        {"CylindricalRef5", "PlanarAngles", {"z"}, {"L2", "O0"}, {"L0", "L1", "O1", "O2"}, 1.0},
        {"RevoluteZ", "PlanarAngles", {"z"}, {"O0"}, {"L0", "L1", "L2", "O1", "O2"}, 0.0},
        {"RevoluteX", "PlanarAngles", {"x"}, {"O0"}, {"L0", "L1", "L2", "O1", "O2"}, 0.0},
        {"PrismaticX", "PlanarAngles", {"x"}, {"L0"}, {"L1", "L2", "O0", "O1", "O2"}, 0.0},
        {"PrismaticZ", "PlanarAngles", {"z"}, {"L2"}, {"L0", "L1", "O0", "O1", "O2"}, 0.0},
        {"UniversalXY", "RotAxesAngles", {"x", "z", "y"}, {"O0", "O2"}, {"L0", "L1", "L2", "O1"}, 0.0},
        {"UniversalZX", "RotAxesAngles", {"z", "y", "x"}, {"O0", "O2"}, {"L0", "L1", "L2", "O1"}, 0.0},
        // Equal axes are accepted: the middle axis is the lowest other one.
        {"UniversalYY", "RotAxesAngles", {"y", "x", "y"}, {"O0", "O2"}, {"L0", "L1", "L2", "O1"}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        KivStdJoint* joint = Joint(c.joint);
        ASSERT_NE(joint, nullptr);
        KivKinEq& constraints = joint->GetConstraints();
        // The joint is passed twice: once as the measure whose table is read, once as the owner of
        // the Linear and Orientation that the entries are compared with.
        EXPECT_EQ(Table(*joint, *joint), c.coordinates);
        EXPECT_EQ(Table(constraints, *joint), c.rows);
        EXPECT_EQ(joint->GetDim(), static_cast<int>(c.coordinates.size()));
        EXPECT_EQ(joint->GetPosMember().Data().GetCount(), static_cast<int>(c.coordinates.size()));
        EXPECT_EQ(constraints.GetDim(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(constraints.GetRowCount(), static_cast<int>(c.rows.size()));
        // Rows without CType are hard.
        for (int i = 0; i < constraints.GetCType().Data().GetCount(); ++i)
            EXPECT_EQ(std::string(constraints.GetCType().GetStateName(i).GetView()), "Hard");
        // The loop above would pass on an empty array, so the count makes sure that each row has
        // its type.
        EXPECT_EQ(constraints.GetCType().Data().GetCount(), static_cast<int>(c.rows.size()));

        KivKinRotational& orientation = joint->GetOrientation();
        auto* type = dynamic_cast<KivEnum*>(orientation.FindMember("Type"));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(std::string(type->GetFirstStateName().GetView()), c.type);
        const char* axisNames[] = {"Axis1", "Axis2", "Axis3"};
        // Runs over the axes listed for the case: three for RotAxesAngles, one for PlanarAngles
        // and none for RotVector.
        for (std::size_t k = 0; k < c.axes.size(); ++k) {
            auto* axis = dynamic_cast<KivEnum*>(orientation.FindMember(axisNames[k]));
            ASSERT_NE(axis, nullptr);
            EXPECT_EQ(std::string(axis->GetFirstStateName().GetView()), c.axes[k]) << axisNames[k];
        }
        auto* linearRef = dynamic_cast<KivVar*>(joint->GetLinear().FindMember("Ref"));
        ASSERT_NE(linearRef, nullptr);
        EXPECT_EQ(linearRef->Data()[0], c.linearRef);

        // Both measures get the joint's two frames, as frames and as references among their
        // members; Constraints refers to both measures.
        ASSERT_EQ(joint->GetRefFramesMember().Data().GetCount(), 2);
        for (KivKinMeasureBase* measure : {static_cast<KivKinMeasureBase*>(&joint->GetLinear()),
                                           static_cast<KivKinMeasureBase*>(&orientation)}) {
            ASSERT_EQ(measure->GetRefFramesMember().Data().GetCount(), 2);
            // Collects the targets of those members that are references; for other members
            // GetReferenceTarget gives null. Each frame must then turn up exactly once, so neither
            // a missing nor a doubled reference passes.
            std::vector<KivObject*> referred;
            for (KivObject* member : measure->GetMembers())
                if (KivObject* target = member->GetReferenceTarget())
                    referred.push_back(target);
            for (int f = 0; f < 2; ++f) {
                KivObject* frame = joint->GetRefFramesMember().GetObjectAt(f);
                EXPECT_EQ(measure->GetRefFramesMember().GetObjectAt(f), frame);
                EXPECT_EQ(std::count(referred.begin(), referred.end(), frame), 1);
            }
        }
        // Two frames of one name (A.P and B.P) are referred to as "P" and "P_1".
        if (std::string(c.joint) == "Std") {
            // The second frame gets the suffix because the name "P" is already taken by the
            // reference to A.P, the joint's first frame.
            KivObject* second = joint->GetLinear().FindMember("P_1");
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->GetReferenceTarget(), Find("B.P"));
            EXPECT_EQ(joint->GetLinear().FindMember("P")->GetReferenceTarget(), Find("A.P"));
        }
        EXPECT_EQ(constraints.GetSubMeasureCount(), 2);
        EXPECT_NE(constraints.FindMember("Linear"), nullptr);
        EXPECT_NE(constraints.FindMember("Orientation"), nullptr);
    }
}

TEST_F(KivJointTest, JointPositionsRatesAndJacobiansFollowTheMotionOfTheFrames) {
    ASSERT_FALSE(Load(CopyFixture("joints.kiv")).has_value()) << log.Text();
    auto* segA = dynamic_cast<KivSeg*>(Find("A"));
    auto* segB = dynamic_cast<KivSeg*>(Find("B"));
    ASSERT_NE(segA, nullptr);
    ASSERT_NE(segB, nullptr);
    // Half the step of the central difference. Its error falls with the square of h, about 1e-8
    // here, which leaves room below the tolerance of 1e-6 used for the rates.
    const double h = 1e-4;
    const char* joints[] = {"Std",       "Spherical", "TransSpherical", "CylindricalY", "CylindricalRef1",
                            "RevoluteZ", "RevoluteX", "PrismaticX",     "UniversalXY",  "UniversalZX"};
    for (const char* name : joints) {
        SCOPED_TRACE(name);
        KivStdJoint* joint = Joint(name);
        ASSERT_NE(joint, nullptr);
        KivKinEq& constraints = joint->GetConstraints();
        // Index 0 is the joint and index 1 its Constraints. The arrays pos, vel, plus and minus
        // further down keep this order, so "which" selects the same measure in each of them.
        KivKinMeasureBase* measures[] = {joint, &constraints};
        // The two frames at t, then one update pass per kind through the joint: its members
        // (Constraints, Linear, Orientation and their frames) come first.
        const auto at = [&](double t) {
            // Both frames are moved before the first pass. Positions, velocities and accelerations
            // then follow in that order, each pass under a new stamp value.
            mechtest::kMotionA.Apply(*segA, t);
            mechtest::kMotionB.Apply(*segB, t);
            ++gMechUpdateStamp;
            joint->UpdatePos();
            ++gMechUpdateStamp;
            joint->UpdateVel();
            ++gMechUpdateStamp;
            joint->UpdateAcc();
        };
        for (const double t : {0.3, 1.7}) {
            SCOPED_TRACE(t);
            at(t);
            // Done at t and not repeated at t + h and t - h, so the readings on both sides of t
            // are taken with the same stored positions.
            joint->GetLinear().StoreApproxPos();
            joint->GetOrientation().StoreApproxPos();
            std::vector<Vec> pos, vel;
            for (KivKinMeasureBase* m : measures) {
                // Copies are taken now because the steps to t + h and t - h overwrite the values
                // held by the measures. The rates are needed twice more: against the differences
                // and against the Jacobians.
                pos.push_back(Values(*m, &KivKinMeasureBase::GetPos));
                vel.push_back(Values(*m, &KivKinMeasureBase::GetVel));
            }
            // The joint's coordinates and the constraint rows are the organised components.
            for (int which = 0; which < 2; ++which) {
                const KivKinMeasureBase& m = *measures[which];
                for (int k = 0; k < m.GetDim(); ++k) {
                    const KivKinMeasure* source = m.GetKinMeasure(k);
                    ASSERT_NE(source, nullptr);
                    const int index = m.GetKinMeasureIndexArrMember().Data()[k];
                    // Compared for equality and not within a tolerance: the measure hands on the
                    // component of its source and computes nothing new.
                    EXPECT_EQ(pos[static_cast<std::size_t>(which)][static_cast<std::size_t>(k)],
                              source->GetPosValues()[index]);
                }
            }
            at(t + h);
            // These have to be copied before the frames step on to t - h, as the same measures
            // then take the new values.
            const Vec plus[] = {Values(*joint, &KivKinMeasureBase::GetPos),
                                Values(constraints, &KivKinMeasureBase::GetPos)};
            at(t - h);
            const Vec minus[] = {Values(*joint, &KivKinMeasureBase::GetPos),
                                 Values(constraints, &KivKinMeasureBase::GetPos)};
            // The rate must match the slope between the two neighbouring positions: at t = 0.3
            // they lie at 0.3001 and 0.2999, a distance of 0.0002. The tolerance grows with the
            // rate, so fast components are not held to a stricter relative limit.
            for (std::size_t which = 0; which < 2; ++which)
                for (std::size_t k = 0; k < vel[which].size(); ++k)
                    EXPECT_NEAR(vel[which][k], (plus[which][k] - minus[which][k]) / (2 * h),
                                1e-6 * (1 + std::fabs(vel[which][k])))
                        << (which == 0 ? "coordinate " : "row ") << k;

            // Jacobians: the inner measures' probed rows gathered by the joint and by Constraints.
            at(t);
            // The inner measures come first: the joint and Constraints gather their rows from
            // these Jacobians, so computing them later would leave the gathered rows out of date.
            joint->GetLinear().ComputeJacobians();
            joint->GetOrientation().ComputeJacobians();
            for (std::size_t which = 0; which < 2; ++which) {
                KivKinMeasureBase& m = *measures[which];
                m.ComputeJacobians();
                const auto n = static_cast<std::size_t>(m.GetDim());
                const std::vector<KivRefFrame*>& frames = m.GetDepRefFrames();
                ASSERT_EQ(frames.size(), 2u);
                const double* jacobians = m.GetJacobians();
                // Sums Jacobian times frame velocity over both frames and all six columns. At the
                // end it must give the rates of the measure.
                Vec fromJacobians(n, 0.0);
                const double delta = 0.5;
                // The entries are ordered by frame, then component, then column, at (f * n + k) *
                // 6 + c. With n = 3, frame 1, component 2 and column 4 this is (3 + 2) * 6 + 4 =
                // 34.
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    for (int c = 0; c < 6; ++c) {
                        // Columns 0 to 2 are the frame's velocity, 3 to 5 its angular velocity, so
                        // column 4 is omega[1]. The cast lets the test change one component in
                        // place, without moving the frame.
                        double* velocity =
                            const_cast<double*>(c < 3 ? frames[f]->GetVelocity() : frames[f]->GetOmega());
                        const double saved = velocity[c % 3];
                        // Uses the undisturbed velocity, and therefore comes before the component
                        // is changed below.
                        for (std::size_t k = 0; k < n; ++k)
                            fromJacobians[k] +=
                                jacobians[(f * n + k) * 6 + static_cast<std::size_t>(c)] * saved;
                        Vec response[2];
                        for (int side = 0; side < 2; ++side) {
                            // Both sides start from the saved value, so the second is not built on
                            // the first. Rates are linear in the frame velocities, so even the
                            // large delta of 0.5 gives the column exactly up to rounding, which
                            // permits the tight 1e-9.
                            velocity[c % 3] = saved + (side == 0 ? delta : -delta);
                            // The inner measures are recomputed before m, which takes its rates
                            // from them. Calling m alone would give the old response for both
                            // sides and a difference of zero.
                            joint->GetLinear().ComputeVel();
                            joint->GetOrientation().ComputeVel();
                            m.ComputeVel();
                            response[side] = Values(m, &KivKinMeasureBase::GetVel);
                        }
                        // Puts the component back before the next column is tried; otherwise the
                        // responses of several columns would mix.
                        velocity[c % 3] = saved;
                        for (std::size_t k = 0; k < n; ++k)
                            EXPECT_NEAR(jacobians[(f * n + k) * 6 + static_cast<std::size_t>(c)],
                                        (response[0][k] - response[1][k]) / (2 * delta), 1e-9)
                                << "frame " << f << " column " << c << " component " << k;
                    }
                }
                // A second, independent check of the same Jacobian: multiplied by the true
                // velocities of the motion, it must give the rates read before the frames were
                // moved to either side.
                for (std::size_t k = 0; k < n; ++k)
                    EXPECT_NEAR(fromJacobians[k], vel[which][k], 1e-9) << "component " << k;
            }
            // The frame velocities are restored by now, but the inner measures still hold the
            // response to the last disturbed component. This brings them back in line with the
            // frames.
            joint->GetLinear().ComputeVel();
            joint->GetOrientation().ComputeVel();
        }
    }
}

TEST_F(KivJointTest, TheJointDrawingIsShownByDefaultVisibilityUnlessTheJointHasADrawingOfItsOwn) {
    struct Case {
        const char* onOff; // the switch set On for the load; null: none
        // The expected visibility of the drawing of three joints: one that the model leaves to the
        // defaults, one with a drawing of its own, and one with a drawing of its own that is shown
        // all the same.
        bool std, drawn, drawnShown;
    };
    // Either switch is enough to show the drawing of Std. Drawn stays hidden under both, and
    // DrawnShown is visible even with no switch, so the switches decide just for Std.
    const Case cases[] = {
        {nullptr, false, false, true},
        {"AllOnOff", true, false, true},
        {"KivJointOnOff", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onOff != nullptr ? c.onOff : "none");
        KivSwitchVar* onOff = c.onOff != nullptr ? mechtest::DefaultVisibilitySwitch(c.onOff) : nullptr;
        if (c.onOff != nullptr) {
            ASSERT_NE(onOff, nullptr);
            onOff->SetOn(true);
        }
        // The outcome is kept and asserted after the switch is off again. The switch outlives the
        // loaded model, so an assertion that left the test here would pass the On state to later
        // tests.
        const auto failure = Load(CopyFixture("joints.kiv"));
        if (onOff != nullptr)
            onOff->SetOn(false);
        ASSERT_FALSE(failure.has_value()) << log.Text();
        EXPECT_EQ(Joint("Std")->GetViewJoint().GetVisible().IsOn(), c.std);
        EXPECT_EQ(Joint("Drawn")->GetViewJoint().GetVisible().IsOn(), c.drawn);
        EXPECT_EQ(Joint("DrawnShown")->GetViewJoint().GetVisible().IsOn(), c.drawnShown);
        // viewJoint is the joint's own drawing, counted as a component, not as a model drawing.
        KivStdJoint* drawn = Joint("Drawn");
        // The joint's own drawings are those that belong to it in the model, here Drawn.Own. The
        // view made by the joint is missing from this set and is found among the components
        // instead.
        KivDrawObjectSet own;
        drawn->CollectOwnDrawObjects(own);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own.GetObjects()[0], Find("Drawn.Own"));
        EXPECT_EQ(drawn->GetComponentObjects().count(&drawn->GetViewJoint()), 1u);
        // AddDrawObjects does include the view, even for this joint whose view is hidden:
        // visibility does not decide what is added.
        KivDrawObjectSet made;
        drawn->AddDrawObjects(made);
        EXPECT_TRUE(made.Contains(&drawn->GetViewJoint()));
        Close();
    }
}

TEST_F(KivJointTest, DrawSizesComeFromTheTwoFrames) {
    ASSERT_FALSE(Load(CopyFixture("joints.kiv")).has_value()) << log.Text();
    // Frames without a size of their own answer the model's characteristic length: 0 here.
    const double scale = Kiv3DObject::GetDefaultDrawSize();
    // This default is shared by all drawn objects, so the old value is saved above and put back
    // further down.
    Kiv3DObject::SetDefaultDrawSize(0.0);
    struct Case {
        const char* joint;
        double size;
    };
    // The smaller frame counts: 0.1 and 0.5 give 0.1. A frame that answers 0 does not make the
    // joint vanish; the size is then 0.18, even beside a frame of 0.5.
    const Case cases[] = {{"FixedHalf", 0.18}, {"TenthHalf", 0.1}, {"FixedFixed", 0.18}, {"RevoluteZ", 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        EXPECT_NEAR(Joint(c.joint)->GetDrawSize(), c.size, 1e-12);
    }
    // A joint between frames of 0.1 and 0.5: the sizes the model leaves open follow 0.1.
    KivStdJoint* joint = Joint("TenthHalf");
    // Open sizes are multiples of the draw size 0.1: D is 0.12 times it, L1 and L2 0.24 times and
    // G1 and G2 0.04 times. L keeps the 0.3 given in the model, so setting the defaults does not
    // overwrite sizes the user chose.
    joint->SetDrawDefaults();
    KivDrawStdJoint& view = joint->GetViewJoint();
    EXPECT_NEAR(view.GetD(), 0.012, 1e-15);
    EXPECT_NEAR(view.GetL(), 0.3, 1e-15); // the model's
    EXPECT_NEAR(view.GetL1(), 0.024, 1e-15);
    EXPECT_NEAR(view.GetL2(), 0.024, 1e-15);
    EXPECT_NEAR(view.GetG1(), 0.004, 1e-15);
    EXPECT_NEAR(view.GetG2(), 0.004, 1e-15);
    // Needed for the last check as well: with the scale back, the fixed frame answers 2 instead of
    // 0.
    Kiv3DObject::SetDefaultDrawSize(scale);
    // After the load, the defaults were set from the model's scale: the largest size (2, the
    // segments A and B), which the fixed frame now answers.
    EXPECT_NEAR(app->GetDrawScale(), 2.0, 1e-12);
    // The same joint gave 0.18 above. Now its frames answer 2 and 0.5, and the smaller one is
    // taken.
    EXPECT_NEAR(Joint("FixedHalf")->GetDrawSize(), 0.5, 1e-12);
}

TEST_F(KivJointTest, AJointNeedsExactlyTwoFrames) {
    // One frame too few and one too many. The message states the number found, so each case has
    // its own text.
    const std::pair<const char*, const char*> cases[] = {
        {"KivRefFrame &F0 = Main.G;", "1 found, 2 expected."},
        {"KivRefFrame &F0 = Main.G; KivRefFrame &F1 = Main.A; KivRefFrame &F2 = Main.B;",
         "3 found, 2 expected."},
    };
    for (const auto& [frames, text] : cases) {
        SCOPED_TRACE(frames);
        // Both rounds write the same file name, so the second model replaces the first. The frames
        // that the cases refer to are all defined in it, which leaves their number as the thing
        // that is wrong.
        filetest::WriteFile(folder / "one.kiv",
                            std::string("Main = {\n  KivFixedRefFrame G = { };\n"
                                        "  KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                        "  KivSeg B = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                        "  KivRevoluteJoint J = { ") +
                                frames + " };\n};\n");
        const auto failure = Load((folder / "one.kiv").string());
        ASSERT_TRUE(failure.has_value());
        // The text may stand in the failure or in the log, so both are searched together.
        EXPECT_NE((failure->ToString() + log.Text()).find(text), std::string::npos) << failure->ToString();
        // The model is closed after the failed load too, so that the next round starts without it.
        Close();
    }
}

} // namespace
