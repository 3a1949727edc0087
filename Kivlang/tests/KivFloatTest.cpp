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
