#pragma once
// KivObjectPtr: an object-pointer value of a model: each element refers to another object (or
// to none). An owner can restrict a pointer member to objects of certain classes (a force
// measure's pointer accepts only forces); every update reports each element that refers to an
// object of any other class. KivObjectPtrVar is the scalar form, KivObjectPtrArray a vector of
// any length, and KivObjectPtrNone a scalar that refers to nothing: the global "None".

#include "Kivlang/ASharedList.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivValueTemplate.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <vector>

class KivObjectPtr : public KivValueTemplate<TObjectPtrData, AObjectPtrData> {
    KIV_RUNTIME_CLASS(KivObjectPtr)
    KivObjectPtr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                 const std::int32_t* sizes = nullptr)
        : KivValueTemplate(owner, name, std::move(spec), sizes) {}

    // The classes the pointer accepts, in order (not owned); empty: every class. Owners fill it
    // right after making the member. The lists are shared by every pointer with the same
    // classes: the members of a class's objects hold one list between them.
    const std::vector<const KivRuntimeClass*>& GetAllowedClasses() const { return m_allowedClasses.Get(); }
    // Appends a class to the accepted ones.
    void AllowClass(const KivRuntimeClass* runtimeClass);
    // Replaces the accepted classes.
    void SetAllowedClasses(std::vector<const KivRuntimeClass*> classes) {
        m_allowedClasses.Change(
            [&classes](std::vector<const KivRuntimeClass*>& items) { items = std::move(classes); });
    }
    // The object of element i; null for none or outside the elements.
    KivObject* GetObjectAt(int i) const;

    // Reports each element that refers to an object whose class derives from none of the
    // allowed classes (a fatal error under the standard settings), then runs the value's update.
    void Update() override;

private:
    ASharedList<const KivRuntimeClass*> m_allowedClasses;
};

class KivObjectPtrNone : public KivFixedShapeValue<KivObjectPtr, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivObjectPtrNone)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivObjectPtrVar : public KivFixedShapeValue<KivObjectPtr, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivObjectPtrVar)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivObjectPtrArray : public KivFixedShapeValue<KivObjectPtr, KivValueShapes::Vector> {
    KIV_RUNTIME_CLASS(KivObjectPtrArray)
    using KivFixedShapeValue::KivFixedShapeValue;
};
