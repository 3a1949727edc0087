// The drawings of forces and joints: their members in order, their defaults (which do not count
// as written in the model) and what a model writes.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

// Adds typed lookup and ways to compare member lists and colours to the shared application
// fixture.
class KivDrawForceJointTest : public mechtest::MechAppTest {
protected:
    // Answers null both for a path that leads nowhere and for an object of another class, so the
    // tests check the pointer before use. The class test comes before the static_cast, which would
    // be undefined for an unrelated object.
    template <typename T> T* Drawing(const char* path) {
        KivObject* object = Find(path);
        return object != nullptr && object->IsDerivedFrom(T::GetRuntimeClass()) ? static_cast<T*>(object)
                                                                                : nullptr;
    }
    // The names come in the folder's own member order, which the tests compare as well as the
    // names.
    static std::vector<std::string> MemberNames(const KivFolder& folder) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < folder.GetMemberCount(); ++i)
            names.emplace_back(folder.GetMember(i)->GetName().GetView());
        return names;
    }
    // Copies the three components into an array, so that one comparison covers the whole colour.
    static std::array<double, 3> Colour(const KivRGB& rgb) {
        return {rgb.Data()[0], rgb.Data()[1], rgb.Data()[2]};
    }
};

} // namespace

// The titles are the registered descriptions of the classes, and both classes must descend from
// KivDrawObject.
TEST_F(KivDrawForceJointTest, ClassesAreCreatableDrawingsWithTheirTitles) {
    struct Row {
        const KivRuntimeClass* runtimeClass;
        const char* title;
    };
    const Row rows[] = {{KivDrawForce::GetRuntimeClass(), "Force Drawing"},
                        {KivDrawStdJoint::GetRuntimeClass(), "Standard Joint Drawing"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ASSERT_NE(row.runtimeClass, nullptr);
        EXPECT_TRUE(row.runtimeClass->IsDerivedFrom(KivDrawObject::GetRuntimeClass()));
        EXPECT_EQ(std::string(row.runtimeClass->GetDescription()), row.title);
    }
}

// Checks settings the model writes next to settings it leaves out: a default has its value but
// must answer false to IsDefinedInModel.
TEST_F(KivDrawForceJointTest, ForceDrawingDefaultsAndWrittenSettings) {
    ASSERT_FALSE(Load(CopyFixture("force_joint_drawings.kiv")).has_value()) << log.Text();
    KivDrawForce* force = Drawing<KivDrawForce>("Push.viewForce");
    ASSERT_NE(force, nullptr);
    // The members the drawing adds itself, in the order they must appear.
    const std::vector<std::string> own = {"ShowTotalForces",    "ShowComponentForces", "ForceScale",
                                          "ComponentScale",     "MomentToForceScale",  "MaximumForceLength",
                                          "MinimumForceLength", "ReactionForceColor",  "AppliedForceColor",
                                          "ScaleToView"};
    std::vector<std::string> names = MemberNames(*force);
    // Without this check a shorter list would make the iterator below point before the beginning.
    ASSERT_GE(names.size(), own.size());
    // Only the tail is compared, so members that come before these ten may change freely.
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(own.size()), names.end()), own);

    EXPECT_TRUE(force->GetShowTotalForces().IsOn());
    EXPECT_TRUE(force->GetShowComponentForces().IsOn());
    // The value alone would not tell a written On from a default one; this does.
    EXPECT_TRUE(force->GetShowComponentForces().IsDefinedInModel());
    EXPECT_EQ(force->GetForceScale().Data()[0], 0.01);
    EXPECT_TRUE(force->GetForceScale().IsDefinedInModel());
    struct Number {
        const KivVar& value;
        double expected;
    };
    // These four are left unwritten, so the numbers are the defaults of the class; a change of
    // default has to be repeated here.
    const Number numbers[] = {{force->GetComponentScale(), 0.2},
                              {force->GetMomentToForceScale(), 0.1},
                              {force->GetMaximumForceLength(), 0.25},
                              {force->GetMinimumForceLength(), 0.2}};
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.value.GetName().GetView());
        EXPECT_EQ(n.value.Data()[0], n.expected);
        EXPECT_FALSE(n.value.IsDefinedInModel());
        // Leaving them out is allowed, and they are of the kind ModelSceneVar, unlike the joint
        // drawing's sizes, which are Const.
        EXPECT_EQ(n.value.GetMemberSpec(),
                  MemberSpec(InitDemand::Optional, EvalMoment::ModelSceneVar, AccessLevel::Normal));
    }
    EXPECT_EQ(Colour(force->GetReactionForceColor()), (std::array<double, 3>{0.8, 0.3, 0.3}));
    EXPECT_EQ(Colour(force->GetAppliedForceColor()), (std::array<double, 3>{0.3, 0.8, 0.3}));
    EXPECT_FALSE(force->GetAppliedForceColor().IsDefinedInModel());
    EXPECT_TRUE(force->GetScaleToView().IsOn());
    EXPECT_FALSE(force->GetScaleToView().IsDefinedInModel());
}

// Covers the same split for the joint drawing: D is written in the model, while L, L1, G1 and G2
// are not.
TEST_F(KivDrawForceJointTest, JointDrawingSizesAndColour) {
    ASSERT_FALSE(Load(CopyFixture("force_joint_drawings.kiv")).has_value()) << log.Text();
    KivDrawStdJoint* joint = Drawing<KivDrawStdJoint>("Joint");
    ASSERT_NE(joint, nullptr);
    const std::vector<std::string> own = {"RGB", "D", "L", "L1", "L2", "G1", "G2"};
    std::vector<std::string> names = MemberNames(*joint);
    ASSERT_GE(names.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(own.size()), names.end()), own);

    // Red differs from the grey a drawing has without a colour, so this value shows that the
    // model's setting arrived.
    EXPECT_EQ(joint->GetRGB(), (std::array<double, 3>{1.0, 0.0, 0.0}));
    EXPECT_EQ(joint->GetD(), 0.05);
    EXPECT_EQ(joint->GetL2(), 0.3);
    EXPECT_TRUE(joint->GetDMember().IsDefinedInModel());
    KivVar* unset[] = {&joint->GetLMember(), &joint->GetL1Member(), &joint->GetG1Member(),
                       &joint->GetG2Member()};
    for (KivVar* size : unset) {
        SCOPED_TRACE(size->GetName().GetView());
        EXPECT_FALSE(size->IsDefinedInModel());
        EXPECT_EQ(size->GetMemberSpec(),
                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    }
    // A size that is not written still has a defined value, zero for L.
    EXPECT_EQ(joint->GetL(), 0.0);
    // The accessor must answer the very object in the tree, not another one with the same value,
    // hence the comparison of addresses.
    EXPECT_EQ(&joint->GetG2Member(), Find("Joint.G2"));
}

// Builds the drawing directly under a bare folder, without loading a model, so that nothing can
// have written its colour.
TEST_F(KivDrawForceJointTest, AJointDrawingWithoutColourIsGrey) {
    const auto root = std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect("Main"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    auto* joint =
        new KivDrawStdJoint(root.get(), ACollectedStr::Collect("J"),
                            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    // The default is equal parts of the three components, 0.65 each.
    EXPECT_EQ(joint->GetRGB(), (std::array<double, 3>{0.65, 0.65, 0.65}));
    // The colour's moment is its own: the drawing is made with Const, yet RGB must answer
    // ModelSceneVar.
    EXPECT_EQ(joint->GetRGBMember().GetMemberSpec().GetEvalMoment(), EvalMoment::ModelSceneVar);
}
