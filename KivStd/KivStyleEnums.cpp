/*
 * Constructors of the enumeration value classes for number, marker and line styles: each hands its
 * arguments to KivEnum and then, once that base exists, attaches the set of states that its values
 * are chosen from.
 */
#include "KivStd/KivStyleEnums.h"

#include "KivStd/KivEnumConstantTable.h"

KivEnumFloatNumberStyle::KivEnumFloatNumberStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    // The KivEnumStates qualifier is needed, since inside this constructor the bare name means the
    // class itself. The call yields an lvalue, so its address can be passed on.
    InitStates(&KivEnumStates::KivEnumFloatNumberStyle());
}

KivEnumPointMarkerStyle::KivEnumPointMarkerStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&KivEnumStates::KivEnumPointMarkerStyle());
}

KivEnumLineStyle::KivEnumLineStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                   const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&KivEnumStates::KivEnumLineStyle());
}

KivEnumLine3DStyle::KivEnumLine3DStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                       const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&KivEnumStates::KivEnumLine3DStyle());
}

// The specification arrives by value and is moved into the base, so the constructor body must not
// read it afterwards.
KivEnumLine3DCapStyle::KivEnumLine3DCapStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                             const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&KivEnumStates::KivEnumLine3DCapStyle());
}
