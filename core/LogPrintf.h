#pragma once
// LogPrintf: one printf-style record on a log target. The text is formatted as StringPrintf
// formats it (core/Format.h: a per-thread buffer of 1,024 characters first, a longer text a
// second time at its exact length, so nothing is cut) and reaches the logger as one record on
// the target's channel and level. The format must come from the program itself.
//
//   LogPrintf(message.GetLogTarget(), "  %s\n", "Model View Definition");

#include "core/Format.h"
#include "core/LogTarget.h"

template <typename... Args> void LogPrintf(const LogTarget& target, const char* format, Args... args) {
    target.Log(FormatString(format, args...));
}
