/*
 * Makes each flush of an output stream one log record.
 */
#include "core/OLogStream.h"

#include "core/LogSystem.h"

OLogStreamBuf::OLogStreamBuf(std::string_view channel, LogLevel level) : channel_(channel), level_(level) {}

OLogStreamBuf::~OLogStreamBuf() = default;

int OLogStreamBuf::sync() {
    LogSystem::Instance().Log(channel_.c_str(), str(), level_);
    str(std::string());
    return 0;
}

OLogStream::OLogStream(const LogTarget& target) : OLogStream(target.channel, target.level) {}

OLogStream::OLogStream(std::string_view channel, LogLevel level)
    : std::ostream(nullptr), buffer_(channel, level) {
    // The base is constructed before buffer_, so it starts with a null buffer; attaching the real
    // one here also clears the error state that null set.
    rdbuf(&buffer_);
}

OLogStream::~OLogStream() = default;
