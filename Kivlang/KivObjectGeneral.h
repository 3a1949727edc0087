#pragma once
// KivObjectGeneral: the root class of every object of a Kivano model. It knows the object's
// class descriptor: class factories stamp each object they create with the descriptor of its
// class, and an object built in place (a static, a temporary) is answered by a look-up of its
// C++ type among the registered classes.
//
// The object tree's classes derive from it: KivObjectTreeElement (name and owner), then
// KivObject and everything below.

#include "Kivlang/KivRuntimeClass.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

class KivObjectGeneral {
    KIV_RUNTIME_CLASS(KivObjectGeneral)

    KivObjectGeneral() = default;
    KivObjectGeneral(const KivObjectGeneral&) = delete;
    KivObjectGeneral& operator=(const KivObjectGeneral&) = delete;
    virtual ~KivObjectGeneral() = default;

    // The descriptor of the object's class: the stamped one, else the one registered for the
    // object's C++ type. When the type is not registered, one error record naming the type goes
    // to "SYSTEM" and the result is null; nothing is thrown.
    const KivRuntimeClass* GetDynamicRuntimeClass() const {
        if (m_classNumber != 0) [[likely]]
            return s_stampedClasses[m_classNumber].load(std::memory_order_acquire);
        return FindRegisteredRuntimeClass();
    }
    // True when the object's class is, or derives from, the class named `name`.
    bool IsDerivedFromName(const ACollectedStr& name) const;
    bool IsDerivedFromName(std::string_view name) const;
    // True when the object's class is, or derives from, `runtimeClass`.
    bool IsDerivedFrom(const KivRuntimeClass* runtimeClass) const;

    // The descriptor stamped by the object's factory; null for objects built in place.
    const KivRuntimeClass* GetStampedRuntimeClass() const {
        return s_stampedClasses[m_classNumber].load(std::memory_order_acquire);
    }
    // Stamps the object with its class's descriptor; factories (and code that creates member
    // objects on the heap) call it right after construction.
    void SetRuntimeClass(const KivRuntimeClass* runtimeClass) {
        const std::uint16_t given =
            runtimeClass != nullptr ? runtimeClass->m_stampNumber.load(std::memory_order_acquire) : 0;
        m_classNumber = given != 0 ? given : StampNumber(runtimeClass);
        CountTreeShapeChange();
    }

    // A count of the changes to the shape of the object trees: members added, removed or
    // replaced, references linked, classes stamped. Whatever is derived from the shape of a tree
    // stays valid while the count stands.
    static std::uint64_t GetTreeShapeStamp() { return s_treeShapeStamp.load(std::memory_order_relaxed); }
    static void CountTreeShapeChange() { s_treeShapeStamp.fetch_add(1, std::memory_order_relaxed); }

private:
    // The number of a stamped class (0 for none), given on the class's first stamp. Throws
    // std::length_error when more classes are stamped than the numbers can tell apart.
    static std::uint16_t StampNumber(const KivRuntimeClass* runtimeClass);
    // The descriptor registered for the object's C++ type, for an object without a stamp; null,
    // with an error record, when the type is not registered.
    const KivRuntimeClass* FindRegisteredRuntimeClass() const;

    static inline std::atomic<std::uint64_t> s_treeShapeStamp{0};
    // The stamped classes by their numbers; 0 stands for none.
    static constexpr std::size_t kMaxStampedClasses = std::size_t{1} << 16;
    static inline std::atomic<const KivRuntimeClass*> s_stampedClasses[kMaxStampedClasses]{};
    // The stamped class by its number: 2 bytes, so that the object tree's next fields fill the
    // rest of the word.
    std::uint16_t m_classNumber = 0;
};
