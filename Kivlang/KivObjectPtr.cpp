#include "Kivlang/KivObjectPtr.h"

#include "Kivlang/AInterimUsrMsg.h"

#include <algorithm>

namespace {

// The fatal error of a restricted pointer that refers to an object of a class it does not
// accept.
void ReportTypeError(const KivObjectPtr& pointer, const KivObject& object) {
    std::string text = "Type restricted object-pointer has been linked with object " +
                       std::string(object.GetName().GetView()) + " of unacceptable class " +
                       InterimClassName(&object) + "\n" + "  Allowed classes are: ";
    for (const KivRuntimeClass* allowed : pointer.GetAllowedClasses())
        text += InterimClassName(allowed);
    AInterimUsrMsg("AErrorInObject_TypeErrorForTypeRestrictedPointer", AInterimUsrMsg::FatalError, &pointer,
                   text)
        .Report();
}

} // namespace

KivObject* KivObjectPtr::GetObjectAt(int i) const {
    TObjectPtrData element;
    return Data().GetElementAt(element, i) == IKivano::IADataDone ? element.object : nullptr;
}

void KivObjectPtr::Update() {
    if (!m_allowedClasses.empty()) {
        for (const TObjectPtrData& element : Data().ElementVector()) {
            if (element.object == nullptr)
                continue;
            const KivRuntimeClass* objectClass = element.object->GetDynamicRuntimeClass();
            const bool accepted = std::any_of(
                m_allowedClasses.begin(), m_allowedClasses.end(), [objectClass](const KivRuntimeClass* c) {
                    return objectClass != nullptr && objectClass->IsDerivedFrom(c);
                });
            if (!accepted)
                ReportTypeError(*this, *element.object);
        }
    }
    KivValue::Update();
}
