#pragma once
// IIKivRefObject: the adaptor of a reference: the adaptor of the object it refers to.

#include "Kivlang/IIKivObject.h"

class IIKivRefObject : public IIKivObject {
public:
    using IIKivObject::IIKivObject;

    // The target's adaptor once the reference is linked (null for a null target); the
    // reference's own adaptor while it is not.
    IKivano::IKivObject* GetTarget() override;
};
