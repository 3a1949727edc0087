#pragma once
// KivString: a text value of a model, of any shape, whose elements are interned strings; and the
// declaration types that fix its shape: a scalar (KivStringVar) and a vector of any length
// (KivStringArray and KivStringVector, two unrelated names for the same shape).

#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivValueTemplate.h"

class KivString : public KivValueTemplate<ACollectedStr, AStringData> {
    KIV_RUNTIME_CLASS(KivString)
    KivString(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
              const std::int32_t* sizes = nullptr)
        : KivValueTemplate(owner, name, std::move(spec), sizes) {}

    // Element i; the index is not checked.
    ACollectedStr GetStringAt(int i) const { return Data()[i]; }
    void SetStringAt(const ACollectedStr& text, int i) { Data()[i] = text; }
};

class KivStringVar : public KivFixedShapeValue<KivString, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivStringVar)
    using KivFixedShapeValue::KivFixedShapeValue;

    // A new text variable member of `owner`, stamped with the KivStringVar class; with no access
    // given it is Normal.
    static KivStringVar* CreateMember(KivFolder* owner, const char* name, InitDemand demand,
                                      EvalMoment moment, AccessLevel access = AccessLevel::Normal);
};

class KivStringArray : public KivFixedShapeValue<KivString, KivValueShapes::Vector> {
    KIV_RUNTIME_CLASS(KivStringArray)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivStringVector : public KivFixedShapeValue<KivString, KivValueShapes::Vector> {
    KIV_RUNTIME_CLASS(KivStringVector)
    using KivFixedShapeValue::KivFixedShapeValue;
};
