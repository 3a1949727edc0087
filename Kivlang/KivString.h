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

    // The value's operations followed by "Save KivString to file" (argument -f, the file), which
    // every text value offers.
    AClassOperations* GetClassOperations() override;
    // "Save KivString to file": writes every element, unquoted, on a line of its own into the file
    // named by argument 0 (relative to the operation's base folder), replacing it. Without a name
    // an interactive user is asked for one; when none is given nothing happens. A file that cannot
    // be written is reported in the log. A name in URI form is written through its temporary file
    // and back into the document it addresses.
    void SaveToFileOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
};

// KivObjectSearchString: a text value that the classes reading it take as a pattern that finds
// objects ("Main.Model.Seg*"); in every other respect a KivString.
class KivObjectSearchString : public KivString {
    KIV_RUNTIME_CLASS(KivObjectSearchString)
    using KivString::KivString;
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
