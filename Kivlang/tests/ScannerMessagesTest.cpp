/*
 * Pins the exact texts that the scanner's message objects render and what reporting them does. The
 * text tests build a message and call ToString() without reporting it, while the report tests call
 * Report() and read the entry back through the fixture's Pending(). Entries add up within a test,
 * so the count also shows which messages were thrown instead of logged.
 */
#include "Kivlang/ScannerMessages.h"

#include "ObjectTreeTestSupport.h"

#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace {

class ScannerMessagesTest : public logtest::GlobalLoggerTest {
protected:
};

} // namespace

TEST_F(ScannerMessagesTest, TextsAtAFileAndLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"unexpected", AErrorScanner_Unexpected("$", "/m/a.kiv", 3).ToString(),
         "ERROR(SCN6) :   /m/a.kiv(3)  :   '$' :  Unexpected character.\n"},
        {"without path", AErrorScanner_Unexpected("$", nullptr, 3).ToString(),
         "ERROR(SCN6) :   '$' :  Unexpected character.\n"},
        {"file not found", AErrorScanner_FileWasNotFound("/m/inc/b.kiv", "/m/a.kiv", 4).ToString(),
         "ERROR(SCN1) :   /m/a.kiv(4)  :   Cannot open file  :  /m/inc/b.kiv\n"},
        {"redefinition", AErrorScanner_DefineRedefinition("N", "/m/a.kiv", 9, "/m/defs.kiv", 2).ToString(),
         "ERROR(SCN7) :   /m/a.kiv(9)  :   'N' :  Identifier already defined at :  /m/defs.kiv(2)\n"},
        {"too few arguments",
         AErrorScanner_TooFewArguments("F", "/m/a.kiv", 9, "F", "/m/defs.kiv", 5).ToString(ATex::Markup),
         "<kv:msg>ERROR(SCN21)</kv:msg> :   <kv:edt file=\"/m/a.kiv\" line=\"9\">a.kiv(9)</kv:edt>  :   'F' "
         ": Too few "
         "arguments.\n  See definition : 'F' : <kv:edt file=\"/m/defs.kiv\" "
         "line=\"5\">defs.kiv(5)</kv:edt>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(ScannerMessagesTest, DocumentationCommentCases) {
    // Indexed by the error case. Cases 1 to 4 have texts of their own; 0 and 5 lie just outside
    // that range and must give the placeholder.
    const char* texts[] = {
        "MISSING MESSAGE",
        "Malformed Documentation Comment.",
        "Prefix Documentation Comment is not followed by an object or class template.",
        "Postfix Documentation Comment does not follow right after an object or class template.",
        "Documentation Comments are not allowed inside #define statements.",
        "MISSING MESSAGE",
    };
    for (int errorCase = 0; errorCase <= 5; ++errorCase)
        EXPECT_EQ(AErrorScanner_DocCommentError(errorCase, nullptr, std::nullopt).ToString(),
                  std::string("ERROR(SCN5) :   Documentation Comment error :  ") + texts[errorCase] + "\n");
}

TEST_F(ScannerMessagesTest, WarningsAndErrorsLetTheScanGoOn) {
    // The raiser passes the kind: with Error, Report() logs and returns; with FatalError, the same
    // message throws.
    AErrorScanner_PathDoesNotExist("/no/such/folder", "/m/a.kiv", 2, AUsrIO::Error)
        .Report(__FILE__, __LINE__);
    // ASSERT stops the test here, because indexing an empty list below would be undefined.
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].level, LogError);
    // The logged text carries the markup, unlike the default ToString().
    EXPECT_EQ(Pending()[0].text,
              "<kv:msg>ERROR(SCN9)</kv:msg> :   <kv:edt file=\"/m/a.kiv\" line=\"2\">a.kiv(2)</kv:edt>  "
              ":   '/no/such/folder' : Path does not exist.\n");
    EXPECT_THROW(
        AErrorScanner_PathDoesNotExist(nullptr, "/m/a.kiv", 2, AUsrIO::FatalError).Report(__FILE__, __LINE__),
        AUsrIO::AStdUsrMsg);
    EXPECT_THROW(AErrorScanner_IncludeLoop("/m/a.kiv", "/m/b.kiv", 1).Report(__FILE__, __LINE__),
                 AUsrIO::AStdUsrMsg);
    // Still the one entry from the first report: the two thrown messages added none.
    EXPECT_EQ(Pending().size(), 1u);
}

TEST_F(ScannerMessagesTest, ADefinitionThatHidesAGlobalObjectIsAWarning) {
    auto global = objtreetest::MakeRoot("Global");
    // The message prints the conflicting object by its full path, "Global.System", so the folder
    // needs a named root above it.
    KivFolder* system = objtreetest::MakeFolder(global.get(), "System");
    AErrorScanner_DefineUsesGlobalSymbol("System", "/m/a.kiv", 5, system).Report(__FILE__, __LINE__);
    ASSERT_EQ(Pending().size(), 1u) << "logged, and the scan goes on";
    EXPECT_EQ(Pending()[0].level, LogWarning);
    EXPECT_EQ(
        AErrorScanner_DefineUsesGlobalSymbol("System", "/m/a.kiv", 5, system).ToString(),
        "WARNING(SCN8) :   /m/a.kiv(5)  :   'System' : #define- or #path-statement conflicts with predefined "
        "global identifier name. \n  Conflicting object :  'Global.System'. The global variable will be "
        "inaccessible in the script, because the preprocessor definition have higher priority. \n");
}
