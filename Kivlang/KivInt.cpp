/*
 * Makes integer variable members from separate arguments or from a declaration record, whose
 * fields are unpacked and handed to the first form.
 */
#include "Kivlang/KivInt.h"

#include "Kivlang/KivMainFolder.h"

KivIntVar* KivIntVar::CreateMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                                   AccessLevel access) {
    auto* member = new KivIntVar(owner, ACollectedStr::Collect(name), MemberSpec(demand, moment, access));
    member->SetRuntimeClass(KivIntVar::GetRuntimeClass());
    return member;
}

KivIntVar* KivIntVar::CreateMember(const KivFolderMemberRecord& record) {
    // Unless accessGiven is set, the record's access is ignored and Normal is used.
    return CreateMember(record.owner, record.name, record.demand, record.moment,
                        record.accessGiven ? record.access : AccessLevel::Normal);
}
