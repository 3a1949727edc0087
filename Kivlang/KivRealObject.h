#pragma once
// KivRealObject: an object that holds something itself, as opposed to a reference that stands
// for a folder declared elsewhere. Every folder and every value is one.

#include "Kivlang/KivObject.h"

class KivRealObject : public KivObject {
    KIV_RUNTIME_CLASS(KivRealObject)

    KivRealObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivObject(owner, name, std::move(spec)) {}

    bool IsReal() const override { return true; }
};
