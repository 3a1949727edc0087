// The settings root of the language core: a fresh root, the "Logging" folder with its two
// switches, their classes and member specs, and the values its readers take from it.

#include "Kivlang/KivlangSettingsRoot.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const MemberSpec kObligatoryConst{InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal};
const MemberSpec kOptionalConst{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};

// The class descriptors are built at start-up before any object exists.
const bool kSettingsClassesRegistered = [] {
    // These tests do not call KivanoStartup. Initialising this constant runs the getters before
    // the first test instead, and they are called for that effect alone; their results are
    // dropped.
    KivlangSettingsRoot::GetRuntimeClass();
    KivSettingsLogging::GetRuntimeClass();
    KivIntVar::GetRuntimeClass();
    KivStringVar::GetRuntimeClass();
    return true;
}();

} // namespace

TEST(KivlangSettingsRoot, FreshRootHoldsLoggingWithItsInitialValues) {
    // Takes no arguments: the name, the spec and the contents checked below all come from the
    // constructor.
    KivlangSettingsRoot root;
    EXPECT_EQ(root.GetName().GetView(), "Settings");
    EXPECT_EQ(root.GetOwner(), nullptr);
    EXPECT_EQ(root.GetMemberSpec(), kObligatoryConst);
    // The root is built in place, so it is asked for its dynamic class, while the members below
    // are checked by the class stamped on them.
    EXPECT_EQ(root.GetDynamicRuntimeClass(), KivlangSettingsRoot::GetRuntimeClass());

    ASSERT_EQ(root.GetMemberCount(), 1u);
    KivObject* member = root.FindMember("Logging");
    ASSERT_NE(member, nullptr);
    // The look-up by name and the typed accessor must reach the same object, not two equal ones.
    EXPECT_EQ(member, &root.GetLogging());
    EXPECT_EQ(member->GetStampedRuntimeClass(), KivSettingsLogging::GetRuntimeClass());
    EXPECT_EQ(member->GetMemberSpec(), kObligatoryConst);

    const KivSettingsLogging& logging = root.GetLogging();
    // Ends the test if a switch is missing, because members 0 and 1 are read next.
    ASSERT_EQ(logging.GetMemberCount(), 2u);
    // In this order: the crash-dump switch, then the log configuration.
    KivObject* crashDump = logging.GetMember(0);
    KivObject* activeLogs = logging.GetMember(1);
    EXPECT_EQ(crashDump->GetName().GetView(), "EnableCrashDumpLog");
    EXPECT_EQ(activeLogs->GetName().GetView(), "ActiveLogs");
    EXPECT_EQ(crashDump, &logging.GetEnableCrashDumpLog());
    EXPECT_EQ(activeLogs, &logging.GetActiveLogs());
    EXPECT_EQ(crashDump->GetStampedRuntimeClass(), KivIntVar::GetRuntimeClass());
    EXPECT_EQ(activeLogs->GetStampedRuntimeClass(), KivStringVar::GetRuntimeClass());
    // The two switches differ in their demand for a value: the crash-dump switch is obligatory,
    // the log configuration optional.
    EXPECT_EQ(crashDump->GetMemberSpec(), kObligatoryConst);
    EXPECT_EQ(activeLogs->GetMemberSpec(), kOptionalConst);

    // Both are scalars holding their initial values.
    const AData* crashData = logging.GetEnableCrashDumpLog().GetData();
    const AData* logsData = logging.GetActiveLogs().GetData();
    // A scalar has rank 0 and still counts one element, which is why index 0 is valid for both
    // switches.
    EXPECT_EQ(crashData->GetRank(), 0);
    EXPECT_EQ(crashData->GetCount(), 1);
    EXPECT_EQ(logsData->GetRank(), 0);
    EXPECT_EQ(logsData->GetCount(), 1);
    EXPECT_EQ(logging.GetEnableCrashDumpLogValue(), 0);
    EXPECT_EQ(logging.GetActiveLogsText(), "");
    // The empty text is the interned empty string.
    EXPECT_EQ(logging.GetActiveLogs().GetStringAt(0), ACollectedStr::Collect(""));
}

TEST(KivlangSettingsRoot, LoggingIsAHiddenClassUnderKivFolder) {
    const KivRuntimeClass* logging = KivSettingsLogging::GetRuntimeClass();
    EXPECT_EQ(logging->GetClassName(), "KivSettingsLogging");
    EXPECT_EQ(logging->GetKind(), KivClassKind::Hidden);
    EXPECT_EQ(logging->GetBaseClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(logging->GetDescription(), "");
    // A model cannot declare one.
    EXPECT_EQ(logging->GetScriptFactory(), nullptr);
    // Being hidden does not by itself rule out an internal factory: KivRealObject is hidden too,
    // and CreateInstance can make one. This class has none of the three factories.
    EXPECT_EQ(logging->GetInternalFactory(), nullptr);
    EXPECT_EQ(logging->GetReferenceFactory(), nullptr);
    EXPECT_TRUE(logging->IsDerivedFrom(KivFolder::GetRuntimeClass()));

    const KivRuntimeClass* root = KivlangSettingsRoot::GetRuntimeClass();
    EXPECT_EQ(root->GetKind(), KivClassKind::Hidden);
    EXPECT_EQ(root->GetBaseClass(), KivFolder::GetRuntimeClass());
}

TEST(KivlangSettingsRoot, ReadersTakeTheValuesTheScriptSets) {
    struct Case {
        int crashDump;
        const char* activeLogs;
    };
    // The value 2 shows that the switch is read back as a number and not reduced to true or false.
    // The log texts must come back exactly as set, spaces included, and the last row sets an empty
    // text explicitly.
    const Case cases[] = {
        {1, "ALL=DEBUG"},
        {0, "KIN+MATH = D, SYSTEM=W"},
        {2, ""},
    };
    for (const Case& c : cases) {
        // A new root for each case, so no value is carried over from the one before.
        KivlangSettingsRoot root;
        KivSettingsLogging& logging = root.GetLogging();
        // The number goes in as text, for instance "2", and the call must answer 1; otherwise the
        // reads below would say nothing about the readers.
        ASSERT_EQ(logging.GetEnableCrashDumpLog().AssignFromText(std::to_string(c.crashDump), 0, 1), 1);
        logging.GetActiveLogs().SetStringAt(ACollectedStr::Collect(c.activeLogs), 0);
        EXPECT_EQ(logging.GetEnableCrashDumpLogValue(), c.crashDump);
        EXPECT_EQ(logging.GetActiveLogsText(), c.activeLogs);
        // Through the dotted path that the settings script writes.
        const auto* value = KivValue::DynamicCast(root.FindMember("Logging.EnableCrashDumpLog"));
        // Null would mean that the path led nowhere or to an object that is not a KivValue.
        ASSERT_NE(value, nullptr);
        // Starts at -1, which no case uses, so a GetInt that wrote nothing would be noticed even
        // where 0 is expected.
        int read = -1;
        value->GetData()->GetInt(&read, 0);
        EXPECT_EQ(read, c.crashDump);
    }
}
