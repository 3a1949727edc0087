/*
 * Turns a level number into its name through a table shifted by one, so -1 finds entry 0 and 6
 * finds entry 7.
 */
#include "core/LogLevel.h"

const char* LogLevelName(LogLevel level) {
    static constexpr const char* names[] = {"DISABLED", "CRITICAL", "ERROR", "WARNING",
                                            "INFO",     "PRINT",    "DEBUG", "TRACE"};
    if (level < LogDisabled || level > LogTrace)
        return "";
    return names[level + 1];
}
