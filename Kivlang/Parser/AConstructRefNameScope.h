#pragma once
// AConstructRefNameScope: a reference declaration of the model text, "KivFolder & r = .x;". The
// reference's record is merged into the record of the referenced name, so that names reached
// through the reference and through the target share records (and the assignment rules). The
// construct pass creates the reference object, which then stands for the record's object.

#include "Kivlang/Parser/ANameScope.h"

#include <cstdint>

class KivRuntimeClass;
class KivRefObject;

class AConstructRefNameScope : public ANameScope {
public:
    using ANameScope::ANameScope;

    // Declares the reference `nameToken` of class `classToken` (creatable or abstract) under
    // `parent`. A declaration of the same name in the same folder, or an initialiser the name
    // already has, is reported.
    void Declare(ANameScope* parent, AToken* classToken, AToken* nameToken);
    // The referenced name has been read: its last scope becomes the target and the reference's
    // record is merged into the target's.
    void SetTarget(ANameScope* target);

    // The reference object.
    KivObject* GetObject() const override;
    // Creates the reference object, once; a reference typed by a class that is not a folder class
    // is reported after it was created.
    void Construct() override;

    const KivRuntimeClass* GetClass() const { return m_class; }
    ANameScope* GetTarget() const { return m_target; }
    KivRefObject* GetReferenceObject() const { return m_reference; }

private:
    // The class token is read only while the declaration is; the class it names stays.
    const KivRuntimeClass* m_class = nullptr;
    ANameScope* m_target = nullptr;
    KivRefObject* m_reference = nullptr;
    std::int64_t m_constructCount = 0;
};
