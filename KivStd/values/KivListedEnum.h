#pragma once
// KivListedEnum: the base of an enumeration type whose states are a fixed list of global
// constants, the list that `States` answers. A new value of the type holds the list's first
// state in every element.
//
//   class KivEnumLineStyle : public KivListedEnum<&KivEnumStates::KivEnumLineStyle> {
//       KIV_RUNTIME_CLASS(KivEnumLineStyle)
//       using KivListedEnum::KivListedEnum;
//   };

#include "Kivlang/KivEnum.h"

template <const KivEnumStateTable& (*States)()> class KivListedEnum : public KivEnum {
public:
    KivListedEnum(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                  const std::int32_t* sizes = nullptr)
        : KivEnum(owner, name, std::move(spec), sizes) {
        InitStates(&States());
    }
};
