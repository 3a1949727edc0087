#pragma once
// Log targets: the fixed destinations of Kivano's log records, one per channel and level. Code
// names a destination by its target and writes to it in one of three ways:
//
//   LogStream(LogTargets::System.Info) << "Loaded " << count << " files\n";   // one record
//   LogTargets::Kin.Warning.Printf("Kinematic analysis failed\n");             // fixed text
//   LogTargets::Math.Debug.Log(text);                                          // ready text
//   OLogStream out(LogTargets::Math.Print); out << x << std::endl;             // one per flush
//
// Before building an expensive DEBUG or TRACE text, ask the target:
//   if (LogTargets::Kin.Debug.IsEnabled()) LogStream(LogTargets::Kin.Debug) << Describe(model);
//
// The channels are SYSTEM, MATH, KIN, UI, KIVLANG, PROFILE and PLUGIN (LogChannels); each has one
// target per level CRITICAL, ERROR, WARNING, INFO, PRINT, DEBUG and TRACE (LogTargets::<Channel>
// .<Level>). All 49 targets are compile-time constants in one table (LogTargetTable), so they
// can be used from any static initialiser. The logger itself is core/LogSystem.h.

#include "core/LogLevel.h"

#include <string_view>

// The channel names of Kivano's code; a target's channel points at one of these texts.
namespace LogChannels {
inline constexpr char System[] = "SYSTEM";
inline constexpr char Math[] = "MATH";
inline constexpr char Kin[] = "KIN";
inline constexpr char UI[] = "UI";
inline constexpr char Kivlang[] = "KIVLANG";
inline constexpr char Profile[] = "PROFILE";
inline constexpr char Plugin[] = "PLUGIN";
} // namespace LogChannels

// A fixed destination: a channel at a level.
struct LogTarget {
    const char* channel; // a static text
    LogLevel level;

    // Logs the text of a printf-style format without arguments, so "%%" is its only
    // conversion; for fixed texts.
    void Printf(const char* format) const;
    // Logs the text unchanged as one record (no newline is added).
    void Log(std::string_view text) const;
    // Whether a record of this target would reach a log file (see LogSystem::IsEnabled).
    bool IsEnabled() const;
};

// The seven targets of one channel, in level order.
struct LogChannelTargets {
    LogTarget Critical;
    LogTarget Error;
    LogTarget Warning;
    LogTarget Info;
    LogTarget Print;
    LogTarget Debug;
    LogTarget Trace;

    // The target of the level CRITICAL (0) to TRACE (6); throws std::out_of_range for others.
    const LogTarget& AtLevel(LogLevel level) const;
};

namespace kiv_detail {
constexpr LogChannelTargets MakeChannelTargets(const char* channel) {
    return {{channel, LogCritical}, {channel, LogError}, {channel, LogWarning}, {channel, LogInfo},
            {channel, LogPrint},    {channel, LogDebug}, {channel, LogTrace}};
}
} // namespace kiv_detail

// The table of all 49 targets: for each channel, in the order SYSTEM, MATH, KIN, UI, KIVLANG,
// PROFILE, PLUGIN, one target per level CRITICAL to TRACE.
inline constexpr LogChannelTargets LogTargetTable[] = {
    kiv_detail::MakeChannelTargets(LogChannels::System),
    kiv_detail::MakeChannelTargets(LogChannels::Math),
    kiv_detail::MakeChannelTargets(LogChannels::Kin),
    kiv_detail::MakeChannelTargets(LogChannels::UI),
    kiv_detail::MakeChannelTargets(LogChannels::Kivlang),
    kiv_detail::MakeChannelTargets(LogChannels::Profile),
    kiv_detail::MakeChannelTargets(LogChannels::Plugin),
};
static_assert(sizeof(LogTargetTable) == 49 * sizeof(LogTarget), "seven channels of seven levels");

// The targets by channel: LogTargets::System.Info is the SYSTEM target of level INFO.
namespace LogTargets {
inline constexpr const LogChannelTargets& System = LogTargetTable[0];
inline constexpr const LogChannelTargets& Math = LogTargetTable[1];
inline constexpr const LogChannelTargets& Kin = LogTargetTable[2];
inline constexpr const LogChannelTargets& UI = LogTargetTable[3];
inline constexpr const LogChannelTargets& Kivlang = LogTargetTable[4];
inline constexpr const LogChannelTargets& Profile = LogTargetTable[5];
inline constexpr const LogChannelTargets& Plugin = LogTargetTable[6];
} // namespace LogTargets
