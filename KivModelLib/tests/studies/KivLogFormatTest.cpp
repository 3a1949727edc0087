// Log lines formatted with one text argument, and the class tests of design variables and
// design measures.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivLogFormat.h"
#include "Kivlang/ObjectMessages.h"
#include "core/LogSystem.h"
#include "core/LogTarget.h"

#include <string>

namespace {

using mechtest::MechAppTest;

TEST(KivLogFormat, LongArgumentIsFormattedWhole) {
    const std::string text(2000, 'x');
    const std::string line = FormatString("<%s>\n", text.c_str());
    EXPECT_EQ(line.size(), 2003u);
    EXPECT_EQ(line, "<" + text + ">\n");
    // A short line takes the per-thread buffer and is the same text.
    EXPECT_EQ(FormatString("%s\n", "Incomplete analysis has been terminated."),
              "Incomplete analysis has been terminated.\n");
}

class KivLogFormatLogTest : public MechAppTest {};

TEST_F(KivLogFormatLogTest, LogsOnTheTargetOfTheMessageKind) {
    const KivErrorInObject_IncompleteCodedError fatal(nullptr, "x", AUsrIO::FatalError);
    const LogTarget& target = fatal.GetLogTarget();
    const std::string longText(2000, 'y');

    // Only the fatal error's channel at its level: the line reaches the log whole.
    LogSystem::Instance().Configure(std::string(target.channel) + "=ERROR");
    LogFormatted(target, "%s\n", "Incomplete analysis has been terminated.");
    LogFormatted(target, "[%s]\n", longText.c_str());
    EXPECT_EQ(log.Count("Incomplete analysis has been terminated."), 1) << log.Text();
    EXPECT_EQ(log.Count("[" + longText + "]"), 1);

    // A sink that admits that channel only above the target's level does not get it.
    LogSystem::Instance().Configure(std::string(target.channel) + "=CRITICAL");
    LogFormatted(target, "%s\n", "Second line not logged.");
    EXPECT_EQ(log.Count("Second line not logged."), 0);
}

TEST_F(KivLogFormatLogTest, DesignClassTestsAnswerByTheRegistry) {
    const std::optional<AUsrIO::AStdUsrMsg> failed = Load(CopyFixture("plain.kiv"));
    ASSERT_FALSE(failed.has_value()) << failed->ToString();
    KivObject* folder = Find("Folder");
    KivObject* value = Find("Folder.Length");
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(value, nullptr);
    // Objects of unrelated classes, with and without a stamped class, and no object at all.
    for (const KivObject* object :
         {static_cast<const KivObject*>(folder), static_cast<const KivObject*>(value),
          static_cast<const KivObject*>(nullptr)}) {
        EXPECT_FALSE(IsKivDesVar(object));
        EXPECT_FALSE(IsKivDesMeasure(object));
    }
}

} // namespace
