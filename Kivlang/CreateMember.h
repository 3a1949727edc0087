#pragma once
// Making the members of a class in its constructor: a new object of the language class T,
// owned by `owner` under `name`, built with the member settings of a MemberSpec (demand, moment,
// access) and stamped with T's class descriptor, as the class factories stamp what they make.
//
//   m_link = CreateMember<KivStringVar>(this, "DocumentationLink", InitDemand::Optional,
//                                       EvalMoment::Const);
//
// A member made for every object of a class, as a model object's default drawing, may take its
// name collected once (the pooled handle lives as long as the process):
//
//   static const ACollectedStr& name = ACollectedStr::Collect("viewRefFrame");
//   auto* view = CreateMember<KivDrawRefFrame>(this, name, InitDemand::Optional, EvalMoment::Const);

#include "Kivlang/KivFolder.h"

#include <algorithm>
#include <cstddef>

// A name written as a literal in the code, for CollectedName.
template <std::size_t N> struct KivNameLiteral {
    constexpr KivNameLiteral(const char (&literal)[N]) { std::copy_n(literal, N, text); }
    char text[N];
};

// The pooled handle of a literal name, collected on its first use and kept for the run, for the
// members that every object of a class makes under the same names:
//
//   m_mass = CreateMember<KivVar>(this, CollectedName<"Mass">(), InitDemand::Obligatory,
//                                 EvalMoment::DesignVar);
template <KivNameLiteral Literal> const ACollectedStr& CollectedName() {
    static const ACollectedStr& name = ACollectedStr::Collect(Literal.text);
    return name;
}

template <typename T>
T* CreateMember(KivFolder* owner, const ACollectedStr& name, InitDemand demand, EvalMoment moment,
                AccessLevel access = AccessLevel::Normal) {
    // Every object of T carries the same descriptor: looked up once.
    static const KivRuntimeClass* const runtimeClass = T::GetRuntimeClass();
    auto* member = KivFolder::NewObject<T>(owner, name, MemberSpec(demand, moment, access));
    member->SetRuntimeClass(runtimeClass);
    return member;
}

template <typename T>
T* CreateMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                AccessLevel access = AccessLevel::Normal) {
    return CreateMember<T>(owner, ACollectedStr::Collect(name), demand, moment, access);
}
