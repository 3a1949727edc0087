#pragma once
// Members declared from a record: the constructors of standard classes fill one
// KivFolderMemberRecord per member (owner, name, demand, moment and, when given, the access
// level) and hand it over. Without an access level the member is Normal, whatever the record's
// access field holds; the member is stamped with T's class descriptor.
//
//   KivSwitchVar* on = DeclareMember<KivSwitchVar>({this, "OnOff", InitDemand::Optional,
//                                                   EvalMoment::Const, AccessLevel::Normal, false});

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivMainFolder.h"

template <typename T> T* DeclareMember(const KivFolderMemberRecord& record) {
    return CreateMember<T>(record.owner, record.name, record.demand, record.moment,
                           record.accessGiven ? record.access : AccessLevel::Normal);
}
