#pragma once
// IIKivValue: the adaptor of a value: a copy of its data out, and Set Value with an array in.

#include "Kivlang/IIKivObject.h"

class IIKivValue : public IIKivObject {
public:
    using IIKivObject::IIKivObject;

    int GetData(IKivano::IAData** data) override;
    // -4 when the array's shape is not fixed (or it is not one of Kivano's arrays); otherwise
    // what Set Value answers (0 done, -9 refused, -1 the data does not fit).
    int SetData(const IKivano::IAData* data) override;
};
