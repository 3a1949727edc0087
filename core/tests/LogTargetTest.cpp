/*
 * Checks the constant log targets from two sides. The table test compares every way to reach a
 * target, by index, by channel name, by level name and by AtLevel, and needs no logger. The
 * fixture tests log through targets and read the outcome from the pending records, the captured
 * standard output and a sink file.
 */
#include "core/LogTarget.h"

#include "LogTestSupport.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// These tests log through the process-wide logger, replaced for each test.
using LogTargetTest = logtest::GlobalLoggerTest;

TEST(LogTargetTable, SevenChannelsOfSevenLevelsInOrder) {
    const char* const channels[] = {"SYSTEM", "MATH", "KIN", "UI", "KIVLANG", "PROFILE", "PLUGIN"};
    const LogChannelTargets* named[] = {&LogTargets::System, &LogTargets::Math,    &LogTargets::Kin,
                                        &LogTargets::UI,     &LogTargets::Kivlang, &LogTargets::Profile,
                                        &LogTargets::Plugin};
    ASSERT_EQ(std::size(LogTargetTable), 7u);
    // The table is walked as one flat run of 49 targets, seven to a channel: c = 2 and level = 3
    // give all[17], which must be the Info target of KIN.
    const LogTarget* all = &LogTargetTable[0].Critical;
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(named[c], &LogTargetTable[c]) << channels[c];
        const LogTarget* byName[] = {&named[c]->Critical, &named[c]->Error, &named[c]->Warning,
                                     &named[c]->Info,     &named[c]->Print, &named[c]->Debug,
                                     &named[c]->Trace};
        for (int level = 0; level < 7; ++level) {
            const LogTarget& target = all[c * 7 + level];
            EXPECT_STREQ(target.channel, channels[c]);
            EXPECT_EQ(target.level, level);
            // Addresses are compared, not contents, so a target that was merely an equal copy
            // would fail.
            EXPECT_EQ(byName[level], &target);
            EXPECT_EQ(&named[c]->AtLevel(level), &target);
        }
    }
    // The channel texts are shared: every target of a channel points at the same text.
    EXPECT_EQ(LogTargets::Kin.Trace.channel, LogChannels::Kin);
    EXPECT_EQ(LogTargets::UI.Critical.channel, LogChannels::UI);
    // Valid levels are 0 to 6; these two calls sit just outside either end.
    EXPECT_THROW(LogTargets::System.AtLevel(-1), std::out_of_range);
    EXPECT_THROW(LogTargets::System.AtLevel(7), std::out_of_range);
}

// The targets are constants that need no initialisation at run time.
static_assert(LogTargets::Plugin.Trace.level == LogTrace);
static_assert(LogTargets::Math.Warning.level == LogWarning);

TEST_F(LogTargetTest, TargetsLogOnTheirChannelAndLevel) {
    // Printf formats its text, so "%%" becomes "%", while Log on the next line keeps "%d" as
    // written.
    LogTargets::System.Info.Printf("100%% done\n");
    LogTargets::Kin.Print.Log("as is %d\n");
    // An empty text still makes a record, though it adds nothing to standard output.
    LogTargets::UI.Critical.Printf("");
    EXPECT_EQ(Pending(), (std::vector<LogRecord>{{"SYSTEM", "100% done\n", LogInfo},
                                                 {"KIN", "as is %d\n", LogPrint},
                                                 {"UI", "", LogCritical}}));
    EXPECT_EQ(TakeStdout(), "100% done\nas is %d\n");
}

TEST_F(LogTargetTest, TargetsAnswerWhetherTheyAreEnabled) {
    EXPECT_TRUE(LogTargets::Math.Critical.IsEnabled());
    // Without configuration the channel answers yes for Critical and no for Error already. After
    // "MATH=D" the limit lies between Debug and Trace, for MATH alone.
    EXPECT_FALSE(LogTargets::Math.Error.IsEnabled());
    LogSystem::Instance().Configure("MATH=D");
    EXPECT_TRUE(LogTargets::Math.Debug.IsEnabled());
    EXPECT_FALSE(LogTargets::Math.Trace.IsEnabled());
    EXPECT_FALSE(LogTargets::Kin.Debug.IsEnabled());

    // A disabled DEBUG record is dropped; an enabled one reaches the sink.
    LogTargets::Kin.Debug.Printf("dropped\n");
    LogTargets::Math.Debug.Printf("kept\n");
    EXPECT_EQ(logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=DEBUG")),
              std::vector<std::string>{"MATH DEBUG  kept"});
}
