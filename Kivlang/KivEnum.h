#pragma once
// KivEnum: an enumeration value of a model: each element holds one of the named states that the
// value's type allows. Every enumeration type of the language (chart styles, interpolation
// types, solver choices, switches) is a subclass that binds its own state table in its
// constructor (InitStates). KivEnumVar is the scalar form; KivEnumState is a state itself: a
// named integer that lives in a folder (the global root holds the language's constants, so a
// model names them like any global object), and a scalar enumeration value holding itself.

#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivValueTemplate.h"
#include "Kivlang/Parser/AEnumData.h"

#include <string>
#include <vector>

class KivEnum : public KivValueTemplate<KivEnumState*, AEnumData> {
    KIV_RUNTIME_CLASS(KivEnum)
    // A value with the empty state table; with a size list, of that shape.
    KivEnum(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, const std::int32_t* sizes = nullptr)
        : KivValueTemplate(owner, name, std::move(spec), sizes) {}

    // Binds the table (not owned) and sets every element to its first state; a value without
    // elements only gets the table.
    void InitStates(const KivEnumStateTable* table);
    // The name and integer of element i's state (the empty name and -1 without state, or for an
    // index outside the elements).
    const ACollectedStr& GetStateName(int i) const;
    std::int32_t GetStateValue(int i) const;
    // The integer and the name of element 0's state.
    std::int32_t GetValue() const { return GetStateValue(0); }
    const ACollectedStr& GetFirstStateName() const { return GetStateName(0); }
    // The names of the table's states, in table order.
    void GetStateNames(std::vector<std::string>& names) const { Data().GetStateNames(names); }
    // The names of the table's states joined by ", " (the allowed values of messages).
    void GetStateNamesText(std::string& text) const;
};

class KivEnumVar : public KivFixedShapeValue<KivEnum, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivEnumVar)
    using KivFixedShapeValue::KivFixedShapeValue;
};

class KivEnumState : public KivEnumVar {
    KIV_RUNTIME_CLASS(KivEnumState)
    // A state named `name` with the number `value`, a member of `owner`; its member spec is
    // Denied, Const, Normal.
    KivEnumState(KivFolder* owner, const ACollectedStr& name, std::int32_t value);
    // The form a model declaration uses: the given member spec and the number -1.
    KivEnumState(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    std::int32_t GetValue() const { return m_value; }

private:
    std::int32_t m_value;
};
