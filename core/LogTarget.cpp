/*
 * Forwards each target's channel and level to the process-wide logger, which is looked up on every
 * call, so the constant targets keep working after the instance is replaced.
 */
#include "core/LogTarget.h"

#include "core/Format.h"
#include "core/LogSystem.h"

#include <stdexcept>
#include <string>

void LogTarget::Printf(const char* format) const {
    LogSystem::Instance().Log(channel, FormatString(format), level);
}

void LogTarget::Log(std::string_view text) const {
    LogSystem::Instance().Log(channel, text, level);
}

bool LogTarget::IsEnabled() const {
    return LogSystem::Instance().IsEnabled(channel, level);
}

const LogTarget& LogChannelTargets::AtLevel(LogLevel level) const {
    switch (level) {
    case LogCritical:
        return Critical;
    case LogError:
        return Error;
    case LogWarning:
        return Warning;
    case LogInfo:
        return Info;
    case LogPrint:
        return Print;
    case LogDebug:
        return Debug;
    case LogTrace:
        return Trace;
    // LogDisabled (-1) also ends here, since no target carries it.
    default:
        throw std::out_of_range("no log target of level " + std::to_string(level));
    }
}
