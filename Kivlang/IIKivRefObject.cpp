/*
 * Picks the adaptor to hand out by the object's reference flag, and looks up the linked target
 * only when that flag is set.
 */
#include "Kivlang/IIKivRefObject.h"

#include "Kivlang/KivObject.h"

IKivano::IKivObject* IIKivRefObject::GetTarget() {
    KivObject* reference = Object();
    if (reference == nullptr)
        return nullptr;
    if (!reference->IsReferenceFlagSet())
        return reference->GetPluginAdaptor();
    KivObject* target = reference->GetLinkedTarget();
    return target != nullptr ? target->GetPluginAdaptor() : nullptr;
}
