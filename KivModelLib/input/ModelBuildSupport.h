#pragma once
// Small helpers of the input objects that build model objects in code: values marked as given by
// the model, numbers with their shape, and members looked up by class.

#include "Kivlang/KivFolder.h"
#include "Kivlang/MemberSpec.h"

#include <cstdint>
#include <vector>

namespace modelbuild {

// Marks a value the class sets as defined, as if the model gave it; the model text gives none, so
// an obligatory member no longer waits for one.
inline void MarkDefined(KivObject& value) {
    value.SetAssignmentState(3);
    if (value.GetMemberSpec().GetInitDemand() == InitDemand::Obligatory)
        value.GetMemberSpec().SetInitDemand(InitDemand::Optional);
}

// Sets a value's shape and numbers; `state` is its assignment state (3: defined, as if the model
// gave it; 1: holding a value; 0: a default).
template <typename Value>
void SetNumbers(Value& value, const std::vector<std::int32_t>& shape, const std::vector<double>& numbers,
                std::int32_t state = 3) {
    value.Data().SetDimensions(shape);
    for (std::size_t i = 0; i < numbers.size() && static_cast<int>(i) < value.Data().GetCount(); ++i)
        value.Data()[static_cast<int>(i)] = numbers[i];
    if (state == 3)
        MarkDefined(value);
    else if (state != 0)
        value.SetAssignmentState(state);
}

// A member of the given class by name; null when there is none of that class.
template <typename T> T* MemberOf(KivFolder* folder, const char* name) {
    return folder == nullptr ? nullptr : dynamic_cast<T*>(folder->FindMember(name));
}

} // namespace modelbuild
