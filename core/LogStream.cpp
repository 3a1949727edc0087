/*
 * Hands the collected text to the process-wide logger from the destructor body, which runs while
 * the string stream base still exists.
 */
#include "core/LogStream.h"

#include "core/LogSystem.h"

LogStream::LogStream(const LogTarget& target) : LogStream(target.channel, target.level) {}

LogStream::LogStream(std::string_view channel, LogLevel level) : channel_(channel), level_(level) {}

LogStream::~LogStream() {
    LogSystem::Instance().Log(channel_.c_str(), str(), level_);
}
