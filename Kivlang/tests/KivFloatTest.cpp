// Members that classes make from short declaration records: a float of any shape, a vector and an
// integer variable, with the record's demand, moment and access, stamped with their classes.

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/Parser/AData.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A root folder without an owner. The members made below register with it through raw pointers and
// are not deleted by the tests, so the returned pointer has to stay alive while they are used.
std::unique_ptr<KivFolder> Owner() {
    return std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect("Owner"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
}

} // namespace

TEST(KivFloatTest, MembersFromDeclarationRecords) {
    auto owner = Owner();
    struct Case {
        KivFolderMemberRecord record;
        // The lambdas in the table give the three CreateMember functions one signature. They
        // capture nothing, which is what lets them convert to this plain function pointer.
        KivValue* (*create)(const KivFolderMemberRecord&);
        const KivRuntimeClass* runtimeClass;
        // The access the member should end up with, which can differ from the record's, as the
        // record's last field decides. Axis gives System with false and becomes Normal; Scale and
        // Count give true and keep Detailed and Hidden.
        AccessLevel access;
    };
    const Case cases[] = {
        {{owner.get(), "Scale", InitDemand::Optional, EvalMoment::Const, AccessLevel::Detailed, true},
         [](const KivFolderMemberRecord& r) -> KivValue* { return KivFloat::CreateMember(r); },
         KivFloat::GetRuntimeClass(),
         AccessLevel::Detailed},
        {{owner.get(), "Axis", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::System, false},
         [](const KivFolderMemberRecord& r) -> KivValue* { return KivVector::CreateMember(r); },
         KivVector::GetRuntimeClass(),
         AccessLevel::Normal},
        {{owner.get(), "Count", InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Hidden, true},
         [](const KivFolderMemberRecord& r) -> KivValue* { return KivIntVar::CreateMember(r); },
         KivIntVar::GetRuntimeClass(),
         AccessLevel::Hidden},
    };
    for (const Case& c : cases) {
        KivValue* member = c.create(c.record);
        ASSERT_NE(member, nullptr) << c.record.name;
        // Creating a member also enters it in the record's folder: looking up its name finds the
        // same object, with no adding step here.
        EXPECT_EQ(owner->FindMember(c.record.name), member) << c.record.name;
        EXPECT_EQ(member->GetStampedRuntimeClass(), c.runtimeClass) << c.record.name;
        EXPECT_EQ(member->GetMemberSpec(), MemberSpec(c.record.demand, c.record.moment, c.access))
            << c.record.name;
    }
    // Their shapes: a float of any shape, a vector of any length, a single integer.
    AFloatData matrix;
    // Two dimensions, 2 by 2, against one of length 5 below: the vector member takes the length
    // but refuses the second dimension, while the float member takes the matrix.
    matrix.SetDimensions(std::vector<int32_t>{2, 2});
    AFloatData vector;
    vector.SetDimensions(std::vector<int32_t>{5});
    const auto* scale = KivValue::DynamicCast(owner->FindMember("Scale"));
    const auto* axis = KivValue::DynamicCast(owner->FindMember("Axis"));
    EXPECT_TRUE(scale->CanAssign(matrix));
    EXPECT_TRUE(axis->CanAssign(vector));
    EXPECT_FALSE(axis->CanAssign(matrix));
}

TEST(KivFloatTest, AnObjectGivesItsMomentOnlyToAValueWithoutOne) {
    auto owner = Owner();
    const auto make = [&](const char* name, EvalMoment moment) {
        auto* value = new KivFloat(owner.get(), ACollectedStr::Collect(name),
                                   MemberSpec(InitDemand::Optional, moment, AccessLevel::Normal));
        value->SetRuntimeClass(KivFloat::GetRuntimeClass());
        return value;
    };
    KivFloat* design = make("design", EvalMoment::DesignVar);
    KivFloat* open = make("open", EvalMoment::NotDefinedDemand);
    KivFloat* constant = make("constant", EvalMoment::Const);
    // The object called gives its moment and the argument receives it. A receiver with
    // NotDefinedDemand takes it, so open becomes DesignVar; constant already has a moment and
    // keeps Const, and null is ignored.
    design->InheritEvalMoment(open);
    design->InheritEvalMoment(constant);
    design->InheritEvalMoment(nullptr);
    EXPECT_EQ(open->GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    EXPECT_EQ(constant->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    EXPECT_EQ(design->GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
}

TEST(KivFloatTest, AValueOfTheDesignMeasureMomentIsDesignRelated) {
    auto owner = Owner();
    auto* measured =
        new KivFloat(owner.get(), ACollectedStr::Collect("measured"),
                     MemberSpec(InitDemand::Optional, EvalMoment::DesignMeasureVar, AccessLevel::Normal));
    measured->SetRuntimeClass(KivFloat::GetRuntimeClass());
    auto* plain = new KivFloat(owner.get(), ACollectedStr::Collect("plain"),
                               MemberSpec(InitDemand::Optional, EvalMoment::OutputVar, AccessLevel::Normal));
    plain->SetRuntimeClass(KivFloat::GetRuntimeClass());
    // measured now depends on plain. The pass below marks measured for its own moment but does not
    // hand the mark on to plain, an output value in an ordinary folder.
    measured->AddDependency(plain);
    EXPECT_EQ(measured->GetDesignMark(), KivFloat::DesignUnclassified);
    KivFloat::ClassifyDesignUseBelow(owner.get());
    EXPECT_EQ(measured->GetDesignMark(), KivFloat::DesignRelated);
    EXPECT_EQ(plain->GetDesignMark(), KivFloat::NotDesignRelated);
}

namespace {

// A folder that hands back the history of its member "Val", as an output function does.
class DesignatingFolder : public KivFolder {
public:
    DesignatingFolder(KivFolder* owner, const char* name)
        : KivFolder(owner, ACollectedStr::Collect(name),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)) {}
    // Tells the design pass which values are outputs. The name alone decides and not the moment,
    // so a Val with OutputVar can come out as DesignRelated, while Mid in the same folder does
    // not.
    bool IsDesignatedOutputValue(const KivFloat& value) const override {
        return value.GetName().GetView() == "Val";
    }
};

// The default moment OutputVar does not make a value design related by itself, so in the tests
// below such a mark has to come from designation or from being reached.
KivFloat* NewFloat(KivFolder* owner, const char* name, EvalMoment moment = EvalMoment::OutputVar) {
    auto* value = new KivFloat(owner, ACollectedStr::Collect(name),
                               MemberSpec(InitDemand::Optional, moment, AccessLevel::Normal));
    value->SetRuntimeClass(KivFloat::GetRuntimeClass());
    return value;
}

} // namespace

TEST(KivFloatTest, ASubtreePassMarksTheOutputValuesItsValuesReachOutsideIt) {
    auto top = Owner();
    auto* subtree = new KivFolder(top.get(), ACollectedStr::Collect("Sub"),
                                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    auto* inner = new DesignatingFolder(subtree, "Inner");
    auto* outer = new DesignatingFolder(top.get(), "Outer");
    auto* far = new DesignatingFolder(top.get(), "Far");
    auto* unreached = new DesignatingFolder(top.get(), "Unreached");

    KivFloat* a = NewFloat(subtree, "a");
    KivFloat* back = NewFloat(subtree, "back");
    KivFloat* measured = NewFloat(subtree, "measured", EvalMoment::DesignMeasureVar);
    KivFloat* innerVal = NewFloat(inner, "Val");
    KivFloat* mid = NewFloat(outer, "Mid");
    KivFloat* outerVal = NewFloat(outer, "Val");
    KivFloat* farVal = NewFloat(far, "Val");
    KivFloat* unreachedVal = NewFloat(unreached, "Val");
    KivFloat* farPlain = NewFloat(far, "Plain");
    // Out of the subtree and back into it: a -> Mid -> Outer.Val, Mid -> back -> Far.Val.
    a->AddDependency(mid);
    // Mid is not an output, yet the pass has to go on through it, both to Outer.Val and back into
    // the subtree, where the value back leads out a second time. Without following that detour
    // Far.Val would stay unmarked.
    mid->AddDependency(outerVal);
    mid->AddDependency(back);
    back->AddDependency(farVal);
    measured->AddDependency(innerVal);
    // A chain that loops through the subtree and the outside ends.
    farVal->AddDependency(a);
    // The dependency points from unreachedVal to a and not the other way, so the pass over Sub
    // does not arrive there and the value stays unclassified.
    unreachedVal->AddDependency(a);
    farPlain->SetDesignMark(KivFloat::NotDesignRelated);

    KivFloat::ClassifyDesignUseBelow(subtree);

    struct Case {
        const KivFloat* value;
        std::int32_t mark;
    };
    // Being reached marks the target, not the source: a leads to two marked outputs and is itself
    // NotDesignRelated. Mid is walked through and still keeps its old mark, as it lies outside and
    // is no output.
    const Case cases[] = {
        {a, KivFloat::NotDesignRelated},
        {back, KivFloat::NotDesignRelated},
        {measured, KivFloat::DesignRelated},
        {innerVal, KivFloat::DesignRelated},
        // Outside the subtree only the output values reached change; others keep their marks.
        {mid, KivFloat::DesignUnclassified},
        {outerVal, KivFloat::DesignRelated},
        {farVal, KivFloat::DesignRelated},
        {unreachedVal, KivFloat::DesignUnclassified},
        {farPlain, KivFloat::NotDesignRelated},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value->GetDesignMark(), c.mark) << KivObject::GetCompleteName(c.value);

    // A second pass over the whole tree classifies the outside values as well, the same for those
    // of the subtree.
    KivFloat::ClassifyDesignUseBelow(top.get());
    // With top as the folder, the outer values are inside the pass. Mid gets its mark now, and
    // unreachedVal becomes DesignRelated although nothing depends on it, because it is a
    // designated output within the classified folder.
    EXPECT_EQ(mid->GetDesignMark(), KivFloat::NotDesignRelated);
    EXPECT_EQ(unreachedVal->GetDesignMark(), KivFloat::DesignRelated);
    EXPECT_EQ(farPlain->GetDesignMark(), KivFloat::NotDesignRelated);
    // GetOwner names the direct folder, so innerVal needs the second comparison. The condition
    // picks a, back, measured and innerVal; rows outside, such as mid, may have changed and need
    // not match the table.
    for (const Case& c : cases)
        if (c.value->GetOwner() == subtree || c.value->GetOwner() == inner) {
            EXPECT_EQ(c.value->GetDesignMark(), c.mark) << KivObject::GetCompleteName(c.value);
        }
}

TEST(KivFloatTest, AValueClassifiedOnItsOwnTakesTheMarksOfAPassOverAFolderOfItAlone) {
    // The same small tree twice: the value `v` alone in the folder "Sub", reaching out of it
    // through Mid (to Outer.Val, and back to v itself) or not. One tree is classified from the
    // folder, the other from the value: every value of both ends with the same mark.
    struct Case {
        const char* name;
        EvalMoment moment;
        bool designating; // "Sub" designates its member "Val"
        bool reachesOut;
        // Set in both trees before the pass. Two rows start with a mark other than
        // DesignUnclassified, so that the pass meets a value that already has one.
        std::int32_t markBefore;
    };
    const Case cases[] = {
        {"v", EvalMoment::OutputVar, false, true, KivFloat::DesignUnclassified},
        {"v", EvalMoment::OutputVar, false, false, KivFloat::DesignUnclassified},
        {"v", EvalMoment::DesignMeasureVar, false, true, KivFloat::DesignUnclassified},
        {"Val", EvalMoment::OutputVar, true, false, KivFloat::NotDesignRelated},
        {"Val", EvalMoment::OutputVar, true, true, KivFloat::DesignUnclassified},
        {"v", EvalMoment::OutputVar, false, true, KivFloat::DesignRelated},
    };
    // top owns the root folder; the other members are plain pointers into the tree. They stay
    // valid when build returns the struct, since moving the unique_ptr does not move the folders.
    struct Tree {
        std::unique_ptr<KivFolder> top;
        KivFolder* sub;
        KivFloat* v;
        std::vector<KivFloat*> values;
    };
    const auto build = [](const Case& c) {
        Tree tree{Owner(), nullptr, nullptr, {}};
        const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
        tree.sub = c.designating ? new DesignatingFolder(tree.top.get(), "Sub")
                                 : new KivFolder(tree.top.get(), ACollectedStr::Collect("Sub"), spec);
        auto* outer = new DesignatingFolder(tree.top.get(), "Outer");
        tree.v = NewFloat(tree.sub, c.name, c.moment);
        KivFloat* mid = NewFloat(outer, "Mid");
        KivFloat* outerVal = NewFloat(outer, "Val");
        if (c.reachesOut) {
            tree.v->AddDependency(mid);
            mid->AddDependency(outerVal);
            // Closes the loop from v through Mid back to v, so the pass has to end although it
            // meets its own starting value again.
            mid->AddDependency(tree.v);
        }
        tree.v->SetDesignMark(c.markBefore);
        // Both trees list their values in this order, so index i means the same value in each: 0
        // is v, 1 is Mid and 2 is Outer.Val.
        tree.values = {tree.v, mid, outerVal};
        return tree;
    };
    for (const Case& c : cases) {
        Tree byFolder = build(c);
        Tree byValue = build(c);
        KivFloat::ClassifyDesignUseBelow(byFolder.sub);
        KivFloat::ClassifyDesignUseBelow(byValue.v);
        // In the rows that start unclassified this guards against an empty match: if neither pass
        // did anything, the marks of the two trees would agree as well.
        EXPECT_NE(byValue.v->GetDesignMark(), KivFloat::DesignUnclassified) << c.name;
        for (std::size_t i = 0; i < byFolder.values.size(); ++i)
            EXPECT_EQ(byValue.values[i]->GetDesignMark(), byFolder.values[i]->GetDesignMark())
                << c.name << " " << static_cast<int>(c.moment) << " " << c.reachesOut << " value " << i;
    }
}

TEST(KivFloatTest, AValueOnItsOwnIsClassifiedByWhatItReaches) {
    // The expected marks of a value classified alone, with the output value it reaches.
    auto top = Owner();
    auto* outer = new DesignatingFolder(top.get(), "Outer");
    KivFloat* reaching = NewFloat(top.get(), "reaching");
    KivFloat* alone = NewFloat(top.get(), "alone");
    KivFloat* measured = NewFloat(top.get(), "measured", EvalMoment::DesignMeasureVar);
    KivFloat* outerVal = NewFloat(outer, "Val");
    reaching->AddDependency(outerVal);
    // Each call classifies a single value. The values alone and measured have no dependencies, so
    // the mark of Outer.Val has to come from the first call. reaching gets the same mark as alone:
    // its dependency changes the mark of Outer.Val, not its own.
    KivFloat::ClassifyDesignUseBelow(reaching);
    KivFloat::ClassifyDesignUseBelow(alone);
    KivFloat::ClassifyDesignUseBelow(measured);
    EXPECT_EQ(reaching->GetDesignMark(), KivFloat::NotDesignRelated);
    EXPECT_EQ(outerVal->GetDesignMark(), KivFloat::DesignRelated);
    EXPECT_EQ(alone->GetDesignMark(), KivFloat::NotDesignRelated);
    EXPECT_EQ(measured->GetDesignMark(), KivFloat::DesignRelated);
}
