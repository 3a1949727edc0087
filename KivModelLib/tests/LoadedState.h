#pragma once
// What a model load leaves in an object, as one line to compare: its class, member settings,
// assignment, evaluation state and moments, design mark and model text.

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"

#include <sstream>
#include <string>

namespace loadedstate {

inline std::string LoadedState(const KivObject& object) {
    std::ostringstream out;
    const KivRuntimeClass* objectClass = object.GetDynamicRuntimeClass();
    out << (objectClass != nullptr ? objectClass->GetClassName() : "?") << " " << object.GetName().GetView()
        << " demand " << static_cast<int>(object.GetMemberSpec().GetInitDemand()) << " moment "
        << static_cast<int>(object.GetMemberSpec().GetEvalMoment()) << " assigned "
        << object.GetAssignmentState() << " defined " << object.IsDefined();
    if (const KivValue* value = KivValue::DynamicCast(&object)) {
        out << " evaluated " << value->IsEvaluated() << " computed "
            << static_cast<int>(value->GetComputedMoment()) << " effective "
            << static_cast<int>(value->GetEffectiveMoment());
    }
    if (const auto* number = dynamic_cast<const KivFloat*>(&object))
        out << " design " << number->GetDesignMark();
    out << " text ";
    object.WriteDefinition(out, 0, nullptr);
    return out.str();
}

} // namespace loadedstate
