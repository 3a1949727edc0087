#pragma once
// KivFloat: a real-number value of a model, of any shape; and the declaration types that fix
// its shape in advance: a scalar (KivFloatVar, also named KivVar), a vector or matrix of any
// size (KivVector, KivMatrix), a 3- or 4-vector (KivVec3, KivVec4) and a 3×3 matrix (KivMat33).
// Assignments to a fixed-shape value must fit its shape.

#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivValueTemplate.h"

class KivObject;
struct KivFolderMemberRecord;

class KivFloat : public KivValueTemplate<double, AFloatData> {
    KIV_RUNTIME_CLASS(KivFloat)
    KivFloat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
             const std::int32_t* sizes = nullptr)
        : KivValueTemplate(owner, name, std::move(spec), sizes) {}

    // A new member of the record's owner, of any shape, stamped with the KivFloat class; with no
    // access given it is Normal.
    static KivFloat* CreateMember(const KivFolderMemberRecord& record);

    // --- Design use ------------------------------------------------------------------------------
    // How the last model load classified the value for the design studies, which record only
    // design-related values.
    enum DesignMark : std::int32_t {
        DesignUnclassified = 0,
        DesignRelated = 1,
        NotDesignRelated = 2,
    };
    std::int32_t GetDesignMark() const { return GetClassificationMark(); }
    void SetDesignMark(std::int32_t mark) { SetClassificationMark(mark); }
    // Classifies an unclassified value: design-related when its evaluation moment is
    // DesignMeasureVar or a design variable or design measure owns it, else not. Then every float
    // value it depends on, directly or through others, that its owner designates as an output
    // value (KivFolder::IsDesignatedOutputValue), the value itself included, becomes
    // design-related. A classified value is left alone.
    void ClassifyDesignUse();
    // Clears the marks of every float value below `root`, `root` included, then classifies each
    // one; a model load runs it before its post-processing.
    static void ClassifyDesignUseBelow(KivObject* root);
};

class KivFloatVar : public KivFixedShapeValue<KivFloat, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivFloatVar)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivVar : public KivFloatVar {
    KIV_RUNTIME_CLASS(KivVar)
    using KivFloatVar::KivFloatVar;
};

class KivVector : public KivFixedShapeValue<KivFloat, KivValueShapes::Vector> {
    KIV_RUNTIME_CLASS(KivVector)
    using KivFixedShapeValue::KivFixedShapeValue;

    // A new vector member of the record's owner, stamped with the KivVector class; with no access
    // given it is Normal.
    static KivVector* CreateMember(const KivFolderMemberRecord& record);
};

class KivMatrix : public KivFixedShapeValue<KivFloat, KivValueShapes::Matrix> {
    KIV_RUNTIME_CLASS(KivMatrix)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivVec3 : public KivFixedShapeValue<KivFloat, KivValueShapes::Vec3> {
    KIV_RUNTIME_CLASS(KivVec3)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivVec4 : public KivFixedShapeValue<KivFloat, KivValueShapes::Vec4> {
    KIV_RUNTIME_CLASS(KivVec4)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivMat33 : public KivFixedShapeValue<KivFloat, KivValueShapes::Mat33> {
    KIV_RUNTIME_CLASS(KivMat33)
    using KivFixedShapeValue::KivFixedShapeValue;
};
