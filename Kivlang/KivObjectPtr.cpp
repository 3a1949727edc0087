/*
 * Restricts object pointers to classes and checks them: AllowClass extends the list of accepted
 * classes, and Update tests every element's object against it before the value's own update runs.
 */
#include "Kivlang/KivObjectPtr.h"

#include "Kivlang/ASharedListSteps.h"
#include "Kivlang/ObjectMessages.h"

#include <algorithm>
#include <cstdint>

void KivObjectPtr::AllowClass(const KivRuntimeClass* runtimeClass) {
    // The members of a class's objects are allowed the same classes object after object.
    thread_local ASharedListSteps<const KivRuntimeClass*, 1> steps;
    // The key must cover everything the lambda's result depends on besides the list itself; here
    // that is the class alone.
    steps.Change(
        m_allowedClasses, {reinterpret_cast<std::uintptr_t>(runtimeClass)},
        [runtimeClass](std::vector<const KivRuntimeClass*>& classes) { classes.push_back(runtimeClass); });
}

KivObject* KivObjectPtr::GetObjectAt(int i) const {
    TObjectPtrData element;
    return Data().GetElementAt(element, i) == IKivano::IADataDone ? element.object : nullptr;
}

void KivObjectPtr::Update() {
    const std::vector<const KivRuntimeClass*>& allowedClasses = m_allowedClasses.Get();
    // An empty list means no restriction, so the elements are not looked at.
    if (!allowedClasses.empty()) {
        for (const TObjectPtrData& element : Data().ElementVector()) {
            if (element.object == nullptr)
                continue;
            const KivRuntimeClass* objectClass = element.object->GetDynamicRuntimeClass();
            const bool accepted = std::any_of(
                allowedClasses.begin(), allowedClasses.end(), [objectClass](const KivRuntimeClass* c) {
                    // One matching class is enough; an object without a runtime class matches none
                    // and is reported.
                    return objectClass != nullptr && objectClass->IsDerivedFrom(c);
                });
            if (!accepted)
                AErrorInObject_TypeErrorForTypeRestrictedPointer(this, element.object)
                    .Report(__FILE__, __LINE__);
        }
    }
    KivValue::Update();
}
