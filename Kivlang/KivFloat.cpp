#include "Kivlang/KivFloat.h"

#include "Kivlang/KivMainFolder.h"

namespace {

MemberSpec SpecOf(const KivFolderMemberRecord& record) {
    return MemberSpec(record.demand, record.moment, record.accessGiven ? record.access : AccessLevel::Normal);
}

} // namespace

KivFloat* KivFloat::CreateMember(const KivFolderMemberRecord& record) {
    auto* member = new KivFloat(record.owner, ACollectedStr::Collect(record.name), SpecOf(record));
    member->SetRuntimeClass(KivFloat::GetRuntimeClass());
    return member;
}

KivVector* KivVector::CreateMember(const KivFolderMemberRecord& record) {
    auto* member = new KivVector(record.owner, ACollectedStr::Collect(record.name), SpecOf(record));
    member->SetRuntimeClass(KivVector::GetRuntimeClass());
    return member;
}
