#pragma once
// OLogStream: a long-lived output stream whose every flush becomes one log record. Objects that
// report as they go (the numerical solvers, for example) own one:
//
//   OLogStream out(LogTargets::Math.Print);
//   out << "iteration " << i << ", residual " << r << std::endl;   // std::endl flushes: a record
//
// Text written after the last flush is discarded when the stream ends. A stream belongs to one
// thread.

#include "core/LogTarget.h"

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

// The buffer of an OLogStream: collects text and logs it at each synchronisation.
class OLogStreamBuf : public std::stringbuf {
public:
    OLogStreamBuf(std::string_view channel, LogLevel level);
    // Does not log: text after the last flush is discarded.
    ~OLogStreamBuf() override;

protected:
    // Logs the collected text (even an empty one) as one record, empties the buffer and
    // reports success.
    int sync() override;

private:
    std::string channel_;
    LogLevel level_;
};

class OLogStream : public std::ostream {
public:
    explicit OLogStream(const LogTarget& target);
    OLogStream(std::string_view channel, LogLevel level);
    ~OLogStream() override;

private:
    OLogStreamBuf buffer_;
};
