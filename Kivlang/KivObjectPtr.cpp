#include "Kivlang/KivObjectPtr.h"

#include "Kivlang/ObjectMessages.h"

#include <algorithm>

KivObject* KivObjectPtr::GetObjectAt(int i) const {
    TObjectPtrData element;
    return Data().GetElementAt(element, i) == IKivano::IADataDone ? element.object : nullptr;
}

void KivObjectPtr::Update() {
    const std::vector<const KivRuntimeClass*>& allowedClasses = m_allowedClasses.Get();
    if (!allowedClasses.empty()) {
        for (const TObjectPtrData& element : Data().ElementVector()) {
            if (element.object == nullptr)
                continue;
            const KivRuntimeClass* objectClass = element.object->GetDynamicRuntimeClass();
            const bool accepted = std::any_of(
                allowedClasses.begin(), allowedClasses.end(), [objectClass](const KivRuntimeClass* c) {
                    return objectClass != nullptr && objectClass->IsDerivedFrom(c);
                });
            if (!accepted)
                AErrorInObject_TypeErrorForTypeRestrictedPointer(this, element.object)
                    .Report(__FILE__, __LINE__);
        }
    }
    KivValue::Update();
}
