#include "Kivlang/KivObjectGeneral.h"

#include "core/ACollectedStr.h"
#include "core/LogSystem.h"

#include <boost/core/demangle.hpp>

const KivRuntimeClass* KivObjectGeneral::GetDynamicRuntimeClass() const {
    if (m_runtimeClass != nullptr)
        return m_runtimeClass;
    const std::type_info& type = typeid(*this);
    if (const KivRuntimeClass* found = KivRuntimeClass::FindByType(type))
        return found;
    LogSystem::Instance().Log(
        "SYSTEM", "Failed dynamic runtime class lookup for: " + boost::core::demangle(type.name()), LogError);
    return nullptr;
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
