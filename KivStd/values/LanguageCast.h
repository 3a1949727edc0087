#pragma once
// The down-cast of the language classes: the object itself (a reference's target for a
// reference) when its class is T or derives from it, else null. Each class's DynamicCast is
// this cast.

#include "Kivlang/KivObject.h"

template <typename T> T* LanguageCast(KivObject* object) {
    if (object != nullptr && object->IsReferenceFlagSet())
        object = object->GetLinkedTarget();
    if (object == nullptr || !object->IsDerivedFrom(T::GetRuntimeClass()))
        return nullptr;
    return static_cast<T*>(object);
}
