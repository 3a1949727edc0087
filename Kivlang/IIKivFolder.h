#pragma once
// IIKivFolder: the adaptor of a folder: its members by index and by (dotted) name.

#include "Kivlang/IIKivObject.h"

class IIKivFolder : public IIKivObject {
public:
    using IIKivObject::IIKivObject;

    // The number of members; -1 without object. A count beyond the 32-bit range throws the
    // numeric-conversion overflow error.
    int GetMemberCount() override;
    // The adaptor of member `index`; null outside 0 to count - 1.
    IKivano::IKivObject* GetMemberAt(int index) override;
    // The adaptor of the member the folder finds for the name, dotted paths included.
    IKivano::IKivObject* GetMemberByName(const char* name) override;
};
