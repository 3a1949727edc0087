#pragma once
// The levels of Kivano's log records. A lower number is more severe; a record passes a threshold
// when its level is at most the threshold. CRITICAL to PRINT reach standard output, CRITICAL to
// INFO also the output log; DEBUG and TRACE reach only the log files that ask for them.

using LogLevel = int;
inline constexpr LogLevel LogDisabled = -1; // a name only: no record carries it
inline constexpr LogLevel LogCritical = 0;
inline constexpr LogLevel LogError = 1;
inline constexpr LogLevel LogWarning = 2;
inline constexpr LogLevel LogInfo = 3;
inline constexpr LogLevel LogPrint = 4;
inline constexpr LogLevel LogDebug = 5;
inline constexpr LogLevel LogTrace = 6;

// "DISABLED", "CRITICAL", "ERROR", "WARNING", "INFO", "PRINT", "DEBUG", "TRACE" for -1..6; the
// empty text for every other number.
const char* LogLevelName(LogLevel level);
