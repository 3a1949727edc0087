/*
 * Walks reference links one by one and after 64 steps returns whatever object it has reached.
 */
#include "KivModelLib/mechanics/ObjectReferences.h"

#include "Kivlang/KivObject.h"

KivObject* ReferencedObject(KivObject* object) {
    for (int guard = 0; object != nullptr && object->IsReference() && guard < 64; ++guard)
        object = object->GetLinkedTarget();
    return object;
}
