#include "core/LogPrintf.h"

#include "LogTestSupport.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// These tests log through the process-wide logger, replaced for each test.
using LogPrintfTest = logtest::GlobalLoggerTest;

TEST_F(LogPrintfTest, FormatsWholeTextsIntoOneRecordOfTheTarget) {
    // Around the per-thread buffer of 1,024 characters: the text is never cut.
    const std::string fits(1020, 'a');
    const std::string longer(3000, 'b');
    LogPrintf(LogTargets::Kivlang.Error, "  %s\n", "Model View Definition");
    LogPrintf(LogTargets::System.Info, "[%s]\n", fits.c_str());
    LogPrintf(LogTargets::UI.Warning, "<%s>%d\n", longer.c_str(), 7);
    LogPrintf(LogTargets::Math.Print, "100%%\n");
    const std::vector<LogRecord> expected = {{"KIVLANG", "  Model View Definition\n", LogError},
                                             {"SYSTEM", "[" + fits + "]\n", LogInfo},
                                             {"UI", "<" + longer + ">7\n", LogWarning},
                                             {"MATH", "100%\n", LogPrint}};
    EXPECT_EQ(Pending(), expected);
    EXPECT_EQ(TakeStdout(), "  Model View Definition\n[" + fits + "]\n<" + longer + ">7\n100%\n");
}
