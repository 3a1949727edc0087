#pragma once
// KivEnumFourierSerieType: the form of a Fourier series, CosSin (cosine and sine terms), Cos
// (cosine terms with phases) or Sin (sine terms with phases); each element is one of these global
// constants. A new value holds CosSin.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"

class KivEnumFourierSerieType : public KivListedEnum<&KivEnumStates::KivEnumFourierSerieType> {
    KIV_RUNTIME_CLASS(KivEnumFourierSerieType)
    using KivListedEnum::KivListedEnum;
};
