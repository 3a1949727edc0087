/*
 * Sorts the exception being handled by rethrowing it in a local try block, where the handler types
 * tell its kind. It is caught again there, so the caller's handler still holds it and may call
 * these functions one after another. With no exception being handled, the bare throw ends in
 * std::terminate.
 */
#include "Kivlang/WorkerReports.h"

#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/LogStream.h"

#include <exception>
#include <optional>
#include <string>

namespace {

std::optional<std::string> CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        // A thrown int, for example, lands here: it has no what() to read.
        return std::nullopt;
    }
}

} // namespace

bool WriteCaughtUserMessage() {
    try {
        throw;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        return true;
    } catch (...) {
        return false;
    }
}

void ReportUnknownException(const char* moduleName, const char* additionalText) {
    const std::optional<std::string> text = CurrentExceptionText();
    // The view points into `text`, which must therefore outlive this call.
    AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
        text ? std::optional<std::string_view>(*text) : std::nullopt, moduleName, additionalText));
}

void ReportUnknownException(const char* moduleName, const KivObjectGeneral* object) {
    const std::optional<std::string> text = CurrentExceptionText();
    AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
        text ? std::optional<std::string_view>(*text) : std::nullopt, moduleName, object));
}

bool IsCaughtUserMessage() {
    try {
        throw;
    } catch (const AUsrIO::AStdUsrMsg&) {
        return true;
    } catch (...) {
        return false;
    }
}
