/*
 * Builds an object error from the object and text and reports it under the shared unit name with a
 * line of this source, not the caller's; the fatal variant then throws that same message.
 */
#include "KivStd/functions/ParamFunMessages.h"

#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

namespace ParamFunMessages {

void Fatal(const KivObject* object, const std::string& text) {
    const KivErrorInObject_IncompleteCodedError message(object, text.c_str(), AUsrIO::FatalError);
    message.Report(kSourceUnit, __LINE__);
    throw message;
}

void ImportantWarning(const KivObject* object, const std::string& text) {
    KivErrorInObject_IncompleteCodedError(object, text.c_str(), AUsrIO::ImportantWarning)
        .Report(kSourceUnit, __LINE__);
}

} // namespace ParamFunMessages
