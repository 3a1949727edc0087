#pragma once
// The data functions that Kivano exports to function-extension libraries. An extension library
// that a model loads exchanges values with Kivano as IKivano::IAData arrays; since it cannot make
// or free Kivano's arrays with its own heap, Kivano exports by name (plain C linkage):
//
//   IKivano::IAData* data = nullptr;
//   const int sizes[] = {3, 4};
//   if (IKivano_CreateEmptyIAData(&data, IKivano::IADataKindFloat, sizes, 2) == IKivano::IAErrorNone) {
//       ... fill the 3 x 4 matrix through data->SetDouble ...
//       IKivano_ReleaseIAData(data);
//   }
//
// The worker reads the integer and text arguments of a request through the two readers below.

#include "Kivlang/IAData.h"

#include <stdexcept>
#include <string>

class AData;

namespace IKivano {

// Kinds of IKivano_CreateEmptyIAData (the export's own numbers).
enum IADataKind : int { IADataKindFloat = 0, IADataKindInt = 1, IADataKindString = 2 };

// Answers of the exported functions and of the readers.
enum IAError : int {
    IAErrorNone = 0,
    IAErrorExceptionCaught = -1,  // an exception occurred; the out-pointer is unchanged
    IAErrorUnknownKind = -2,      // a kind other than 0, 1 and 2
    IAErrorNoData = -4,           // no data behind a handle
    IAErrorOutNotEmpty = -5,      // the out-pointer already points to an object
    IAErrorTooManyDimensions = -6 // more than two sizes, or a negative count
};

// An IAError (or a data-interface result) met while the worker reads a request's arguments.
class IAErrorException : public std::runtime_error {
public:
    explicit IAErrorException(int code);
    int GetCode() const { return m_code; }

private:
    int m_code;
};

} // namespace IKivano

extern "C" {
// Makes an empty data array of the kind with 0 (one element), 1 (a vector) or 2 (a matrix) sizes
// and stores it in *data, which must be null. Elements start as 0, 0.0 or the empty text.
// Answers an IAError; never throws.
__attribute__((visibility("default"))) int IKivano_CreateEmptyIAData(IKivano::IAData** data, int kind,
                                                                     const int* sizes, int count);
// Destroys an array made by IKivano_CreateEmptyIAData; null does nothing.
__attribute__((visibility("default"))) void IKivano_ReleaseIAData(IKivano::IAData* data);
}

// The integer element `index` of the data; throws IKivano::IAErrorException with the data
// interface's result, or IAErrorNoData for no data.
int GetIADataInt(const AData* data, int index);
// The text element `index` of the data; throws as GetIADataInt.
std::string GetIADataString(const AData* data, int index);
