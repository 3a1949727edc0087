#pragma once
// Making the members of a class in its constructor: a new object of the language class T,
// owned by `owner` under `name`, built with the member settings of a MemberSpec (demand, moment,
// access) and stamped with T's class descriptor, as the class factories stamp what they make.
//
//   m_link = CreateMember<KivStringVar>(this, "DocumentationLink", InitDemand::Optional,
//                                       EvalMoment::Const);

#include "Kivlang/KivFolder.h"

template <typename T>
T* CreateMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                AccessLevel access = AccessLevel::Normal) {
    auto* member = new T(owner, ACollectedStr::Collect(name), MemberSpec(demand, moment, access));
    member->SetRuntimeClass(T::GetRuntimeClass());
    return member;
}
