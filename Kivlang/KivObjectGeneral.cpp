#include "Kivlang/KivObjectGeneral.h"

#include "core/ACollectedStr.h"
#include "core/LogSystem.h"

#include <boost/core/demangle.hpp>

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

const KivRuntimeClass* KivObjectGeneral::GetDynamicRuntimeClass() const {
    if (m_runtimeClass != nullptr) [[likely]]
        return m_runtimeClass;
    return FindByTypeOrReport(typeid(*this));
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
