// Members that classes make from short declaration records: a float of any shape, a vector and an
// integer variable, with the record's demand, moment and access, stamped with their classes.

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/Parser/AData.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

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
        KivValue* (*create)(const KivFolderMemberRecord&);
        const KivRuntimeClass* runtimeClass;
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
        EXPECT_EQ(owner->FindMember(c.record.name), member) << c.record.name;
        EXPECT_EQ(member->GetStampedRuntimeClass(), c.runtimeClass) << c.record.name;
        EXPECT_EQ(member->GetMemberSpec(), MemberSpec(c.record.demand, c.record.moment, c.access))
            << c.record.name;
    }
    // Their shapes: a float of any shape, a vector of any length, a single integer.
    AFloatData matrix;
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
    measured->AddDependency(plain);
    EXPECT_EQ(measured->GetDesignMark(), KivFloat::DesignUnclassified);
    KivFloat::ClassifyDesignUseBelow(owner.get());
    EXPECT_EQ(measured->GetDesignMark(), KivFloat::DesignRelated);
    EXPECT_EQ(plain->GetDesignMark(), KivFloat::NotDesignRelated);
}
