/*
 * Stamps the process clock in milliseconds and logs an elapsed count in seconds; dividing by
 * 1000.0 keeps the fraction, so 1250 prints as 1.250000.
 */
#include "core/ClockStamp.h"

#include "core/Format.h"
#include "core/LogSystem.h"
#include "core/LogTarget.h"
#include "core/MonotonicClock.h"

ClockStamp::ClockStamp() : value(ElapsedClockMilliseconds()) {}

void PrintElapsedClock(const ClockStamp& record) {
    const LogTarget& target = LogTargets::System.Info;
    LogSystem::Instance().Log(target.channel, FormatString("Elapsed Time : %f\n", record.value / 1000.0),
                              target.level);
}
