#include "Kivlang/KivInt.h"

KivIntVar* KivIntVar::CreateMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                                   AccessLevel access) {
    auto* member = new KivIntVar(owner, ACollectedStr::Collect(name), MemberSpec(demand, moment, access));
    member->SetRuntimeClass(KivIntVar::GetRuntimeClass());
    return member;
}
