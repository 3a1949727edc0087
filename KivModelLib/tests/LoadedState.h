#pragma once
// What a model load leaves in an object, as one line to compare: its class, member settings,
// assignment, evaluation state and moments, design mark and model text.

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// Every object below `folder` with its path and what the load left in it, depth first in member
// order, references not entered. Listing a folder's members makes those it put off, as a dump of
// the model does.
inline void CollectStates(KivFolder& folder, const std::string& path, std::vector<std::string>& states) {
    for (KivObject* member : folder.GetMembers()) {
        const std::string at = path + "." + std::string(member->GetName().GetView());
        states.push_back(at + ": " + LoadedState(*member));
        if (!member->IsReferenceFlagSet() && member->IsFolder())
            CollectStates(*static_cast<KivFolder*>(member), at, states);
    }
}

// CollectStates of the whole tree below `root` ("Main").
inline std::vector<std::string> TreeStates(KivFolder& root) {
    std::vector<std::string> states;
    CollectStates(root, "Main", states);
    return states;
}

// The states two loads left, line by line.
inline void ExpectSameStates(const std::vector<std::string>& made, const std::vector<std::string>& full) {
    ASSERT_EQ(made.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(made[i], full[i]);
}

} // namespace loadedstate
