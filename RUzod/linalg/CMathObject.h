#pragma once
// The base of every object of Kivano's numerics library: matrices, filters, solvers and the
// factor objects. Each object reports through its own log stream, bound to a log channel (the
// "MATH" channel unless moved, as the kinematic solvers are moved to "KIN"), and can count the
// bad (NaN) numbers of a result.

#include "core/LogTarget.h"

#include <cstddef>
#include <iosfwd>
#include <memory>

class OLogStream;

namespace RUzod {

// The numerics library's shared log stream: the "MATH" channel at level INFO. Solvers write
// progress and diagnostics to it; the self tests write their failure reports to it. Each flush
// becomes one log record.
std::ostream& MathLog();

class CMathObject {
public:
    CMathObject();
    // A copy reports where the original reports, through a stream of its own.
    CMathObject(const CMathObject& other);
    // Assignment keeps this object's own log settings.
    CMathObject& operator=(const CMathObject& other);
    virtual ~CMathObject();

    // Formats printf-style and writes the text, with nothing added, to the message stream
    // (the object's log stream unless redirected), then flushes it. Answers the number of
    // characters, or -1 when the format cannot be formatted (nothing is written then).
    int PrintMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Moves the object to another channel: its log rows become targets, and its log stream
    // writes to the channel's DEBUG row.
    void SetLogTargets(const LogChannelTargets& targets);
    const LogChannelTargets& GetLogTargets() const { return *logTargets; }

    // The object's own log stream; each flush becomes one record of its channel and level.
    std::ostream& GetLogStream();
    // Where PrintMessage writes; null restores the object's own log stream. The stream must
    // outlive its use here.
    void SetMessageStream(std::ostream* stream) { msgStream = stream; }

    // When the DEBUG row of the targets is enabled and the count values hold NaNs, logs
    // "<label>: <NaN count> of <count> bad numbers (NAN, etc.)" there and answers true.
    // Infinities are not counted.
    static bool ReportBadNumbers(const LogChannelTargets& targets, const double* values, std::size_t count,
                                 const char* label);

protected:
    const LogChannelTargets* logTargets;
    // The channel and level of the log stream.
    const LogTarget* logStreamTarget;
    // Built on first use: most objects never write a message.
    std::unique_ptr<OLogStream> logStream;
    // Null: the object's own log stream.
    std::ostream* msgStream = nullptr;
};

} // namespace RUzod
