#pragma once
// AObjectPtrData: the data of an object-pointer value. Each element refers to another object of
// the model (written in model text with the reference operator, &Main.Model.Seg1), or to none.
// The name scope is where the model text named the object; linking sets the object from it.

#include "Kivlang/Parser/AData.h"

class ANameScope;
class KivObject;

struct TObjectPtrData {
    KivObject* object = nullptr; // the object referred to; not owned
    ANameScope* scope = nullptr; // the scope that names it in the model text; not owned
};

namespace kiv_detail {
template <> struct ADataTraits<TObjectPtrData> {
    static TObjectPtrData Zero() { return {}; }
    // The same object; two elements without object are equal when the model named the same
    // scope (or none).
    static bool Equal(const TObjectPtrData& a, const TObjectPtrData& b) {
        return a.object == b.object && (a.object != nullptr || a.scope == b.scope);
    }
};
} // namespace kiv_detail

class AObjectPtrData : public ADataTemplate<TObjectPtrData, ADataObjectPtr> {
public:
    using ADataTemplate::ADataTemplate;

    TObjectPtrData* ObjectPtrElements() override { return ElementCount() == 0 ? nullptr : ElementData(); }
    const TObjectPtrData* ObjectPtrElements() const override {
        return ElementCount() == 0 ? nullptr : ElementData();
    }
    // The dotted complete name of the object ("Main.Model.Seg1"), without quotes; the empty
    // text for an element without object.
    void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const override;
    // Resolves the name to an object: 1, with the element referring to it. The empty text
    // makes the element refer to none. A name that resolves to no object: 0, and the element is
    // unchanged. Names are looked up as model text writes them: a complete name from the model
    // root or the global root, else a (dotted) name seen from the folder that owns the value,
    // else a member of the global root.
    int ElementFromText(std::string_view text, int i) override;
    std::unique_ptr<AData> NewEmpty() const override { return std::make_unique<AObjectPtrData>(); }
    const char* GetTypeName() const override { return "KivObjectPtr"; }

    // The object a name in model text stands for, as ElementFromText resolves it; `context`
    // is the value whose element is read (none: only complete names and global objects).
    static KivObject* ResolveName(std::string_view name, const KivValue* context);
};
