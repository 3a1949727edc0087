/*
 * Keeps its own copy of the message; null clears the error.
 */
#include "RUzod/interp/AFunction.h"

namespace RUzod {

void AFunction::SetErrorText(const char* text) {
    hasError = text != nullptr;
    errorText = text != nullptr ? text : "";
}

} // namespace RUzod
