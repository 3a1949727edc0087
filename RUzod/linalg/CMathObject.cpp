/*
 * Carries the message output of a numerics object: a log stream of its own, built on first use, an
 * optional redirection for formatted messages, and a NaN count that goes straight to a log row.
 * The stream is bound to its row when it is built, so moving the object to another channel has to
 * discard it.
 */
#include "RUzod/linalg/CMathObject.h"

#include "core/LogStream.h"
#include "core/OLogStream.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace RUzod {

std::ostream& MathLog() {
    static OLogStream stream(LogTargets::Math.Info);
    return stream;
}

CMathObject::CMathObject() : logTargets(&LogTargets::Math), logStreamTarget(&LogTargets::Math.Info) {}

// The log stream stays null here, so the copy builds its own on demand; a redirected message
// stream is shared with the original.
CMathObject::CMathObject(const CMathObject& other)
    : logTargets(other.logTargets), logStreamTarget(other.logStreamTarget), msgStream(other.msgStream) {}

CMathObject& CMathObject::operator=(const CMathObject& /*other*/) {
    return *this;
}

CMathObject::~CMathObject() = default;

std::ostream& CMathObject::GetLogStream() {
    if (!logStream)
        logStream = std::make_unique<OLogStream>(*logStreamTarget);
    return *logStream;
}

void CMathObject::SetLogTargets(const LogChannelTargets& targets) {
    logTargets = &targets;
    logStreamTarget = &targets.Debug;
    // A stream already built is bound to the old row; dropping it invalidates references handed
    // out by GetLogStream.
    logStream.reset();
}

int CMathObject::PrintMessage(const char* format, ...) {
    if (format == nullptr)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up its argument list, so the writing pass needs a copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return -1;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    // The extra byte is the terminating null, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);

    std::ostream& out = msgStream != nullptr ? *msgStream : GetLogStream();
    out << text;
    out.flush();
    return length;
}

bool CMathObject::ReportBadNumbers(const LogChannelTargets& targets, const double* values, std::size_t count,
                                   const char* label) {
    if (count == 0 || !targets.Debug.IsEnabled())
        return false;
    std::size_t bad = 0;
    for (std::size_t k = 0; k < count; ++k)
        if (std::isnan(values[k]))
            ++bad;
    if (bad == 0)
        return false;
    LogStream(targets.Debug) << label << ": " << bad << " of " << count << " bad numbers (NAN, etc.)";
    return true;
}

} // namespace RUzod
