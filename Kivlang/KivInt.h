#pragma once
// KivInt: an integer value of a model, of any shape; and the declaration types that fix its
// shape: a scalar (KivIntVar), a vector (KivIntArray) and a matrix (KivIntArray2) of any size.

#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivValueTemplate.h"

struct KivFolderMemberRecord;

class KivInt : public KivValueTemplate<std::int32_t, AIntData> {
    KIV_RUNTIME_CLASS(KivInt)
    KivInt(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, const std::int32_t* sizes = nullptr)
        : KivValueTemplate(owner, name, std::move(spec), sizes) {}
};

class KivIntVar : public KivFixedShapeValue<KivInt, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivIntVar)
    using KivFixedShapeValue::KivFixedShapeValue;

    // A new integer variable member of `owner`, stamped with the KivIntVar class; with no
    // access given it is Normal.
    static KivIntVar* CreateMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                                   AccessLevel access = AccessLevel::Normal);
    // The same from a member declaration record.
    static KivIntVar* CreateMember(const KivFolderMemberRecord& record);
};

class KivIntArray : public KivFixedShapeValue<KivInt, KivValueShapes::Vector> {
    KIV_RUNTIME_CLASS(KivIntArray)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivIntArray2 : public KivFixedShapeValue<KivInt, KivValueShapes::Matrix> {
    KIV_RUNTIME_CLASS(KivIntArray2)
    using KivFixedShapeValue::KivFixedShapeValue;
};
