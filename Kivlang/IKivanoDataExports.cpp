/*
 * Makes and frees data arrays for extension libraries and reads single elements for the worker.
 * Creation reports failure by an answer code, since no exception may cross the C boundary, while
 * the two readers throw IAErrorException carrying the code.
 */
#include "Kivlang/IKivanoDataExports.h"

#include "Kivlang/Parser/AData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace IKivano {

IAErrorException::IAErrorException(int code)
    : std::runtime_error("data argument error " + std::to_string(code)), m_code(code) {}

} // namespace IKivano

int IKivano_CreateEmptyIAData(IKivano::IAData** data, int kind, const int* sizes, int count) {
    if (*data != nullptr)
        return IKivano::IAErrorOutNotEmpty;
    // The cast turns a negative count into a huge number, so one test refuses both -1 and 3.
    if (static_cast<unsigned>(count) > 2u)
        return IKivano::IAErrorTooManyDimensions;
    try {
        std::vector<int32_t> sizeList(sizes, sizes + count);
        // Sizes {3, 4} are passed as {3, 4, -2}, since SetDimensions receives a pointer and no
        // length.
        sizeList.push_back(-2);
        std::unique_ptr<AData> made;
        switch (kind) {
        case IKivano::IADataKindFloat:
            made = std::make_unique<AFloatData>();
            break;
        case IKivano::IADataKindInt:
            made = std::make_unique<AIntData>();
            break;
        case IKivano::IADataKindString:
            made = std::make_unique<AStringData>();
            break;
        default:
            return IKivano::IAErrorUnknownKind;
        }
        // The out-pointer is written only after this succeeds; if it throws, `made` frees the
        // array.
        made->SetDimensions(sizeList.data());
        *data = made.release();
        return IKivano::IAErrorNone;
    } catch (...) {
        // The library boundary: every failure becomes an answer.
        return IKivano::IAErrorExceptionCaught;
    }
}

void IKivano_ReleaseIAData(IKivano::IAData* data) {
    delete data;
}

int GetIADataInt(const AData* data, int index) {
    if (data == nullptr)
        throw IKivano::IAErrorException(IKivano::IAErrorNoData);
    int value = 0;
    if (const int result = data->GetInt(&value, index); result != IKivano::IADataDone)
        throw IKivano::IAErrorException(result);
    return value;
}

std::string GetIADataString(const AData* data, int index) {
    if (data == nullptr)
        throw IKivano::IAErrorException(IKivano::IAErrorNoData);
    const char* text = nullptr;
    if (const int result = data->GetString(&text, index); result != IKivano::IADataDone)
        throw IKivano::IAErrorException(result);
    // The text is copied, so the result does not depend on the array's lifetime; a null text
    // becomes empty.
    return text != nullptr ? text : "";
}
