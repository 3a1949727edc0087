// Native functions for the external-function tests. Each export fills the result in place and
// answers whether it could; the Kivano data functions (IKivano_CreateEmptyIAData and
// IKivano_ReleaseIAData) come from the loading program.

#include "Kivlang/IKivanoDataExports.h"

#include <stdexcept>
#include <string>

using IKivano::IAData;

namespace {

int ArgumentCount(IAData** arguments) {
    int count = 0;
    while (arguments[count] != nullptr)
        ++count;
    return count;
}

} // namespace

extern "C" {

// scale(v, k): the real array v times the real scalar k, into a result of v's count.
__attribute__((visibility("default"))) bool scale(IAData* result, IAData** arguments) {
    if (ArgumentCount(arguments) != 2 || result->GetCount() != arguments[0]->GetCount())
        return false;
    double k = 0.0;
    if (arguments[1]->GetDouble(&k, 0) != IKivano::IADataDone)
        return false;
    for (int i = 0; i < result->GetCount(); ++i) {
        double x = 0.0;
        if (arguments[0]->GetDouble(&x, i) != IKivano::IADataDone ||
            result->SetDouble(k * x, i) != IKivano::IADataDone)
            return false;
    }
    return true;
}

// intsum(m): the sum of the integer elements of m (any shape), gathered first in a temporary
// integer array made and freed through the program's data functions.
__attribute__((visibility("default"))) bool intsum(IAData* result, IAData** arguments) {
    if (ArgumentCount(arguments) != 1)
        return false;
    IAData* copy = nullptr;
    const int count = arguments[0]->GetCount();
    if (IKivano_CreateEmptyIAData(&copy, IKivano::IADataKindInt, &count, 1) != IKivano::IAErrorNone)
        return false;
    bool done = true;
    for (int i = 0; i < count && done; ++i) {
        int x = 0;
        done =
            arguments[0]->GetInt(&x, i) == IKivano::IADataDone && copy->SetInt(x, i) == IKivano::IADataDone;
    }
    int total = 0;
    for (int i = 0; i < count && done; ++i) {
        int x = 0;
        done = copy->GetInt(&x, i) == IKivano::IADataDone;
        total += x;
    }
    IKivano_ReleaseIAData(copy);
    return done && result->SetInt(total, 0) == IKivano::IADataDone;
}

// join(a, b): the two texts one after the other.
__attribute__((visibility("default"))) bool join(IAData* result, IAData** arguments) {
    const char* a = nullptr;
    const char* b = nullptr;
    if (ArgumentCount(arguments) != 2 || arguments[0]->GetString(&a, 0) != IKivano::IADataDone ||
        arguments[1]->GetString(&b, 0) != IKivano::IADataDone)
        return false;
    return result->SetString((std::string(a) + b).c_str(), 0) == IKivano::IADataDone;
}

// refuse(x): always fails.
__attribute__((visibility("default"))) bool refuse(IAData*, IAData**) {
    return false;
}

// throwing(x): throws out of the call.
__attribute__((visibility("default"))) bool throwing(IAData*, IAData**) {
    throw std::runtime_error("raised");
}
}
