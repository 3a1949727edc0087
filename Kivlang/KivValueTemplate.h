#pragma once
// KivValueTemplate<T, D>: a value bound to the data array D of element type T. The language's
// value classes are its instances: KivFloat (double, AFloatData), KivInt (int, AIntData),
// KivString (interned strings, AStringData), KivEnum (states, AEnumData) and KivObjectPtr
// (object pointers, AObjectPtrData). The data lives exactly as long as the value; expressions
// and extension libraries get pointers to it but never own it.

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <cstddef>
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
        : KivValue(owner, name, std::move(spec)) {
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
    // The data inside a value, which finds the value around it by its own address instead of
    // keeping a pointer to it: a value of the plain classes is 8 bytes smaller for it.
    class OwnedData final : public D {
    public:
        KivValue* GetOwner() const override {
            const char* data = reinterpret_cast<const char*>(this);
            return const_cast<KivValueTemplate*>(
                reinterpret_cast<const KivValueTemplate*>(data - DataOffset()));
        }
    };
    // Where the data lies inside the value. The template has no virtual base, so that the place is
    // the same in every value, whatever class derives from the template and wherever the template
    // lies in the derived object.
    static constexpr std::size_t DataOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        return offsetof(KivValueTemplate, m_data);
#pragma GCC diagnostic pop
    }

    // The data lives inside the value: every value of the class has it.
    OwnedData m_data;
};
