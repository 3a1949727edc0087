/*
 * Checks the general messages about unknown errors and about deprecated or changed things, both as
 * text and when reported. The first fixture brings the logger, so its tests can tell a thrown
 * message from a logged one. The second builds a small object tree instead, because its messages
 * take objects and print their names and classes; those tests only render text and report nothing.
 */
#include "Kivlang/SystemMessages.h"

#include "Kivlang/KivObjectGeneral.h"
#include "ObjectTreeTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace {

class SystemMessagesTest : public logtest::GlobalLoggerTest {
protected:
};

} // namespace

TEST_F(SystemMessagesTest, UnknownErrorAndDeprecationTexts) {
    using namespace ASystemMessages;
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // Null and empty are different inputs here. A missing error text becomes "Unknown error" and a
    // null module or note becomes "MISSING MESSAGE", but an empty note stays empty and leaves a
    // last line of just two spaces. The casts on nullptr select between the overload that takes a
    // text and the one that takes an object.
    const Case cases[] = {
        {"caught text", AError_UnknownError("bad_alloc", "Model load", "while scanning").ToString(),
         "ERROR(SYS1) :   Model load  :  bad_alloc\n  while scanning\n"},
        {"no text", AError_UnknownError(std::nullopt, "Operation", "").ToString(),
         "ERROR(SYS1) :   Operation  :  Unknown error\n  \n"},
        {"no module",
         AError_UnknownError(std::nullopt, nullptr, static_cast<const char*>(nullptr)).ToString(),
         "ERROR(SYS1) :   MISSING MESSAGE  :  Unknown error\n  MISSING MESSAGE\n"},
        {"operation object",
         AError_UnknownError("boom", "Operation", static_cast<const KivObjectGeneral*>(nullptr)).ToString(),
         "ERROR(SYS1) :   Operation  :  boom  :  ''No Class Information''\n"},
        {"deprecated", AError_DeprecatedMessage("Replay", "use KivOperationReplay").ToString(),
         "WARNING(SYS2) :   Replay  :  Deprecated\n  use KivOperationReplay\n"},
        {"deprecated without message", AError_DeprecatedMessage("Replay", nullptr).ToString(),
         "WARNING(SYS2) :   Replay  :  Deprecated\n  MISSING MESSAGE\n"},
        {"deprecated with empty message", AError_DeprecatedMessage("Replay", "").ToString(),
         "WARNING(SYS2) :   Replay  :  Deprecated\n  \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;

    // Both overloads must share one explanation, whatever their arguments. Only its beginning and
    // end are compared with literals, so the wording between them can change without touching this
    // test.
    const std::string unknown = AError_UnknownError("x", "y", "z").ExplanationString();
    EXPECT_EQ(
        unknown,
        AError_UnknownError("x", "y", static_cast<const KivObjectGeneral*>(nullptr)).ExplanationString());
    EXPECT_TRUE(unknown.starts_with("An unknown error is an error that is not handled properly"));
    EXPECT_TRUE(unknown.ends_with(" Please contact Kivano Labs in case of any reproducable Uknown error.\n"));
}

TEST_F(SystemMessagesTest, UnknownErrorIsThrownAndDeprecationLoggedAsWarning) {
    // Report() throws for an unknown error, so the code after such a call is not reached; a
    // deprecation returns to its caller.
    EXPECT_THROW(
        ASystemMessages::AError_UnknownError(std::nullopt, "Model load", "").Report(__FILE__, __LINE__),
        AUsrIO::AStdUsrMsg);
    ASystemMessages::AError_DeprecatedMessage("Data file", "old format").Report(__FILE__, __LINE__);
    // Exactly one entry, the deprecation: the message thrown above was not logged as well.
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].level, LogWarning);
    // Only the id is marked up, since no file or line was given that could become a link.
    EXPECT_EQ(Pending()[0].text,
              "<kv:msg>WARNING(SYS2)</kv:msg> :   Data file  :  Deprecated\n  old format\n");
}

namespace {

using namespace objtreetest;

// Deprecation messages about objects of a small tree: Main { Old, Seg, R -> Seg }.
class DeprecationMessagesTest : public testing::Test {
protected:
    // The root comes first because the other objects are created under it, and Seg comes before R
    // because R takes it as its target.
    void SetUp() override {
        main = MakeRoot("Main");
        old = MakeFolder(main.get(), "Old");
        seg = new TestSeg(main.get(), Name("Seg"), OptionalSpec());
        linked = MakeReference(main.get(), "R", seg);
        // A reference without a target, for the row where the message has no target object to
        // name.
        unlinked = MakeReference(main.get(), "U", nullptr);
    }
    // The only owning pointer of the fixture. The others are plain pointers to objects created
    // under this root, and the fixture never deletes them itself.
    std::unique_ptr<KivFolder> main;
    KivFolder* old = nullptr;
    TestSeg* seg = nullptr;
    KivRefObject* linked = nullptr;
    KivRefObject* unlinked = nullptr;
};

} // namespace

TEST_F(DeprecationMessagesTest, TextsNameTheDeprecatedThing) {
    using namespace ASystemMessages;
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // Objects appear by their short name, 'Old' rather than 'Main.Old', and the class message adds
    // the class name. For the linked reference the target line names 'Seg'; for the unlinked one
    // it falls back to the reference's own name, 'U'.
    const Case cases[] = {
        {"class", AError_DeprecatedClass(seg, "use TestFrame").ToString(),
         "WARNING(SYS3) :     :   'Seg'  :  'TestSeg'  :  Deprecated Class\n  use TestFrame\n"},
        {"object",
         AError_DeprecatedObject(old, "removed in the next version", AUsrIO::ImportantWarning).ToString(),
         "WARNING(SYS4) :     :   'Old'  :  Deprecated Object/Member\n  removed in the next version\n"},
        {"linked reference",
         AError_DeprecatedRefObjectTarget(linked, "note", AUsrIO::ImportantWarning).ToString(),
         "WARNING(SYS5) :     :   'R'  :  Deprecated target object for this reference.\n  Target object :  "
         "'Seg'\n"
         "  note\n"},
        {"unlinked reference",
         AError_DeprecatedRefObjectTarget(unlinked, "note", AUsrIO::ImportantWarning).ToString(),
         "WARNING(SYS5) :     :   'U'  :  Deprecated target object for this reference.\n  Target object :  "
         "'U'\n"
         "  note\n"},
        {"changed usage", AError_ChangedUsage(old, "now obligatory").ToString(),
         "WARNING(SYS6) :     :   'Old'  :  Changed usage :  now obligatory\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
    // The explanation depends on neither the arguments nor the message type: the three types
    // compared here return the same string, and AError_ChangedUsage does so even for a null
    // object.
    const std::string deprecation = AError_DeprecatedMessage("m", "a").ExplanationString();
    EXPECT_EQ(AError_DeprecatedClass(seg, "x").ExplanationString(), deprecation) << "one explanation for all";
    EXPECT_EQ(AError_ChangedUsage(nullptr, "").ExplanationString(), deprecation);
    EXPECT_TRUE(deprecation.starts_with("Deprecated features (functionality, modules"));
    // The table above passes ImportantWarning and gets the "WARNING" headline; here Error is
    // passed, and GetKind() must hand it back unchanged.
    EXPECT_EQ(AError_DeprecatedObject(old, "", AUsrIO::Error).GetKind(), AUsrIO::Error)
        << "the kind is the raiser's";
}
