#include "Kivlang/FatalObjectError.h"

#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <string>

void FatalObjectError(const KivObject* object, std::string_view text, const char* file, int line) {
    const std::string whole(text);
    const KivErrorInObject_IncompleteCodedError message(object, whole.c_str(), AUsrIO::FatalError);
    message.Report(file, line);
    // Reporting throws every fatal error; the message itself is thrown should it ever not.
    throw message;
}
