/*
 * Hands out copies of a value's data and sets the value from a caller's array.
 */
#include "Kivlang/IIKivValue.h"

#include "Kivlang/IKivanoDataExports.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

int IIKivValue::GetData(IKivano::IAData** data) {
    if (Object() == nullptr)
        return -1;
    if (data == nullptr)
        return -8;
    // The copy is made first, so if that throws, the caller's old array and pointer stay intact.
    IKivano::IAData* copy = CopyValueData(*Object());
    IKivano_ReleaseIAData(*data);
    *data = copy;
    return 0;
}

int IIKivValue::SetData(const IKivano::IAData* data) {
    if (Object() == nullptr)
        return -1;
    // A null `data` also fails the cast and answers -4.
    const auto* array = dynamic_cast<const AData*>(data);
    if (array == nullptr || !array->GetDimensions()->IsFixed())
        return -4;
    return static_cast<KivValue*>(Object())->SetValue(array, false);
}
