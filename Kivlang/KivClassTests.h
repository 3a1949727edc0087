#pragma once
// KivClassTests: the answers of a walk's class tests, remembered by class. A walk over a model
// tree asks every object whether its class is, or derives from, each of a few classes; the
// objects of a model are of a few dozen classes, so the answers for one class are worked out
// once and then read from a small table.
//
//   KivClassTests tests({KivDrawObject::GetRuntimeClass(), KivCamera::GetRuntimeClass()});
//   const std::uint32_t bits = tests.Of(object->GetDynamicRuntimeClass());
//   if (bits & 1u) ...   // a drawing
//   if (bits & 2u) ...   // a camera
//
// Bit i is set when the class is, or derives from, the i-th class of the list (the answer of
// KivRuntimeClass::IsDerivedFrom); a null class has no bit set, and so has every class for a null
// entry of the list. Descriptors do not change once built, so the answers hold for the walk.

#include "Kivlang/KivRuntimeClass.h"
#include "core/ARecentTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

class KivClassTests {
public:
    static constexpr std::size_t MaxClasses = 32;

    KivClassTests() = default;
    // At most MaxClasses classes; std::length_error for more.
    KivClassTests(std::initializer_list<const KivRuntimeClass*> classes) {
        for (const KivRuntimeClass* runtimeClass : classes)
            Add(runtimeClass);
    }

    // Appends a class to the list, before the first test; std::length_error past MaxClasses.
    void Add(const KivRuntimeClass* runtimeClass) {
        if (m_count == MaxClasses)
            throw std::length_error("KivClassTests holds at most 32 classes");
        m_classes[m_count++] = runtimeClass;
    }

    std::uint32_t Of(const KivRuntimeClass* runtimeClass) {
        if (runtimeClass == nullptr)
            return 0;
        return m_slots
            .Find(
                AHashAddress(runtimeClass),
                [runtimeClass](const Slot& slot) { return slot.runtimeClass == runtimeClass; },
                [&] {
                    return Slot{runtimeClass, Work(runtimeClass)};
                })
            .bits;
    }

private:
    struct Slot {
        const KivRuntimeClass* runtimeClass = nullptr;
        std::uint32_t bits = 0;
    };

    std::uint32_t Work(const KivRuntimeClass* runtimeClass) const {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < m_count; ++i)
            if (runtimeClass->IsDerivedFrom(m_classes[i]))
                bits |= std::uint32_t{1} << i;
        return bits;
    }

    std::array<const KivRuntimeClass*, MaxClasses> m_classes{};
    std::size_t m_count = 0;
    ARecentTable<Slot, 128> m_slots;
};
