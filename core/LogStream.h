#pragma once
// LogStream: a temporary text stream whose whole text becomes one log record when it ends.
//
//   LogStream(LogTargets::System.Info) << "Loaded " << count << " files\n";
//
// Every insertion goes into the stream; the record (even an empty one) is logged by the
// destructor, so one statement gives one record. A stream belongs to one thread.

#include "core/LogTarget.h"

#include <sstream>
#include <string>
#include <string_view>

class LogStream : public std::ostringstream {
public:
    explicit LogStream(const LogTarget& target);
    LogStream(std::string_view channel, LogLevel level);
    // Logs the collected text on the stream's channel at its level.
    ~LogStream() override;

private:
    std::string channel_;
    LogLevel level_;
};
