#include "Kivlang/KivObjectGeneral.h"

#include "core/ACollectedStr.h"
#include "core/LogSystem.h"

#include <boost/core/demangle.hpp>

#include <mutex>
#include <stdexcept>

namespace {

// The descriptor registered for the C++ type `type`, for an object without a stamp. Kept out of
// GetDynamicRuntimeClass, which most objects of every walk over a tree answer from their stamp:
// its error record would make each of those calls save and restore the registers it needs.
[[gnu::noinline, gnu::cold]] const KivRuntimeClass* FindByTypeOrReport(const std::type_info& type) {
    if (const KivRuntimeClass* found = KivRuntimeClass::FindByType(type))
        return found;
    LogSystem::Instance().Log(
        "SYSTEM", "Failed dynamic runtime class lookup for: " + boost::core::demangle(type.name()), LogError);
    return nullptr;
}

} // namespace

const KivRuntimeClass* KivObjectGeneral::FindRegisteredRuntimeClass() const {
    return FindByTypeOrReport(typeid(*this));
}

std::uint16_t KivObjectGeneral::StampNumber(const KivRuntimeClass* runtimeClass) {
    if (runtimeClass == nullptr)
        return 0;
    if (const std::uint16_t number = runtimeClass->m_stampNumber.load(std::memory_order_acquire))
        return number;
    static std::mutex mutex;
    static std::size_t next = 1;
    const std::lock_guard lock(mutex);
    if (const std::uint16_t number = runtimeClass->m_stampNumber.load(std::memory_order_relaxed))
        return number; // another thread was first
    if (next >= kMaxStampedClasses)
        throw std::length_error("KivObjectGeneral: too many stamped classes");
    const auto number = static_cast<std::uint16_t>(next++);
    s_stampedClasses[number].store(runtimeClass, std::memory_order_release);
    runtimeClass->m_stampNumber.store(number, std::memory_order_release);
    return number;
}

bool KivObjectGeneral::IsDerivedFromName(const ACollectedStr& name) const {
    return IsDerivedFromName(name.GetView());
}

bool KivObjectGeneral::IsDerivedFromName(std::string_view name) const {
    const KivRuntimeClass* runtimeClass = GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFromName(name);
}

bool KivObjectGeneral::IsDerivedFrom(const KivRuntimeClass* runtimeClass) const {
    const KivRuntimeClass* own = GetDynamicRuntimeClass();
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}
