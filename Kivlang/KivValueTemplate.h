#pragma once
// KivValueTemplate<T, D>: a value bound to the data array D of element type T. The language's
// value classes are its instances: KivFloat (double, AFloatData), KivInt (int, AIntData),
// KivString (interned strings, AStringData), KivEnum (states, AEnumData) and KivObjectPtr
// (object pointers, AObjectPtrData). The data lives exactly as long as the value; expressions
// and extension libraries get pointers to it but never own it.

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <cstdint>
#include <memory>
#include <string_view>

template <typename T, typename D> class KivValueTemplate : public KivValue {
public:
    using DataType = D;

    // Builds the value with its data. With a size list (ended by -2), the data takes that shape
    // and assignments must fit it; without one the data keeps the undefined shape and no
    // elements, and takes the shape of its first assignment.
    KivValueTemplate(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, const std::int32_t* sizes)
        : KivValue(owner, name, std::move(spec)), m_data(this) {
        if (sizes != nullptr) {
            m_data.SetDimensions(sizes);
            SetDeclaredShape(m_data.GetDimensions());
        }
    }

    AData* GetData() override { return &m_data; }
    const AData* GetData() const override { return &m_data; }
    D& Data() { return m_data; }
    const D& Data() const { return m_data; }

    int AssignFromText(std::string_view text, int i, int assignState) override {
        if (m_data.ElementFromText(text, i) != 1)
            return 0;
        SetDefiningExpression(nullptr);
        SetAssignmentState(assignState);
        return 1;
    }

private:
    // The data lives inside the value: every value of the class has it.
    D m_data;
};
