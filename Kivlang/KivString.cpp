#include "Kivlang/KivString.h"

KivStringVar* KivStringVar::CreateMember(KivFolder* owner, const char* name, InitDemand demand,
                                         EvalMoment moment, AccessLevel access) {
    auto* member = new KivStringVar(owner, ACollectedStr::Collect(name), MemberSpec(demand, moment, access));
    member->SetRuntimeClass(KivStringVar::GetRuntimeClass());
    return member;
}
