/*
 * Checks the messages about function calls, argument ranges and problem files, by their text,
 * their kind and what reporting them does. The fixture builds a small object tree and a call place
 * made of two tokens, and the tests pass these to the message constructors. Most expectations
 * compare the complete text, since optional parts such as argument number, data type, line or
 * owner must disappear together with their separators. Kinds are compared separately where the
 * text alone cannot tell them apart.
 */
#include "Kivlang/FunctionMessages.h"

#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"
#include "ObjectTreeTestSupport.h"
#include "core/MessageGroup.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;

namespace {

// A call of the function Main.Funs.f in the declaration of Main.Model.x, at /m/a.kiv(8).
class FunctionMessagesTest : public logtest::GlobalLoggerTest {
protected:
    // The base version is called explicitly because this override replaces it; without the call
    // the logger fixture would not be set up.
    void SetUp() override {
        GlobalLoggerTest::SetUp();
        main = MakeRoot("Main");
        function = new TestLeaf(MakeFolder(main.get(), "Funs"), "f");
    }
    std::unique_ptr<KivFolder> main;
    // Points into the tree under main, so it is usable only while that tree stands.
    TestLeaf* function = nullptr;
    const AToken callToken{261, "f", ACollectedStr::Collect("/m/a.kiv"), 8};
    const AToken scopeName{261, "x", ACollectedStr::Collect("/m/a.kiv"), 8};
    // Built from the addresses of the two tokens, which therefore have to be declared before it.
    // The first gives the file and line, the second the name "x" that the assertion messages
    // print.
    const AUsrIO::CallPlace call{&callToken, &scopeName};
};

} // namespace

TEST_F(FunctionMessagesTest, GeneralErrorNamesTheArgumentWhenThereIsOne) {
    AIntData data;
    data.SetVectorSize(3);
    const std::string at = "ERROR(FUN2) :   /m/a.kiv(8)  :   Error in function 'f' :  ";
    // The numbers 0 and -1 both mean that no argument is concerned. The data passed along with 0
    // is then not mentioned either.
    EXPECT_EQ(AErrorInFunction_General(function, call, "bad size", 0, &data).ToString(), at + "bad size\n");
    EXPECT_EQ(AErrorInFunction_General(function, call, "bad size", -1, nullptr).ToString(),
              at + "bad size\n");
    EXPECT_EQ(AErrorInFunction_General(function, call, "bad size", 2, nullptr).ToString(),
              at + "Argument no. 2 :  bad size\n");
    // With a real argument number the data adds its type and size, here 'KivInt[3]' from the
    // vector size set above; the null data before it leaves just the number.
    EXPECT_EQ(AErrorInFunction_General(function, call, "bad size", 2, &data).ToString(),
              at + "Argument no. 2 ('KivInt[3]') :  bad size\n");
}

TEST_F(FunctionMessagesTest, WrongDimensions) {
    AFloatData data;
    data.SetDimensions(std::vector<int32_t>{2, 2});
    // The lists are passed as bare pointers without a length, so the end marker is what tells the
    // reader where to stop.
    const int32_t vector3[] = {3, ADimensions::EndMarker};
    const int32_t matrix33[] = {3, 3, ADimensions::EndMarker};
    const std::string at =
        "ERROR(FUN1) :   /m/a.kiv(8)  :   Wrong dimensionality or dimensions of function argument number ";
    // The second list is an optional alternative: null prints one accepted shape, and a list adds
    // another after a comma, as the next check shows.
    EXPECT_EQ(
        AErrorInFunction_WrongDimensionalityOfArgument(function, call, 1, &data, vector3, nullptr).ToString(),
        at + "1. Expected dimensions  :  'KivFloat[3]'\n");
    EXPECT_EQ(AErrorInFunction_WrongDimensionalityOfArgument(function, call, 1, &data, vector3, matrix33)
                  .ToString(),
              at + "1. Expected dimensions  :  'KivFloat[3]',  'KivFloat[3][3]'\n");
    // This form takes a sentence in place of the lists, and the sentence replaces the "Expected
    // dimensions" part of the text.
    const AErrorInFunction_WrongDimensionalityOfArgument explained(
        function, call, 2, &data, "All arguments must have the same dimensionality as the first argument");
    EXPECT_EQ(explained.ToString(),
              at + "2. All arguments must have the same dimensionality as the first argument\n");
    // Only the end is compared: it names the class of the function object, which is TestLeaf in
    // this fixture.
    EXPECT_TRUE(explained.ExplanationString().ends_with(" The function is of the type 'TestLeaf'.\n"));
}

TEST_F(FunctionMessagesTest, AssertionsAreUnnumberedAndReportedByKind) {
    // A condition text gives "failed" followed by that text; the null ones below give "triggered".
    // An empty call place, as in the notice, drops both the position and the leading "x".
    EXPECT_EQ(AErrorInFunction_AssertErrrorMsg(function, call, nullptr, "x > 0", true).ToString(),
              "ERROR(0) :   /m/a.kiv(8)  :   x : 'f' failed : x > 0\n");
    EXPECT_EQ(AErrorInFunction_AssertNoticeMsg(function, AUsrIO::CallPlace(), nullptr, nullptr).ToString(),
              "NOTICE(0) :   'f' triggered\n");
    EXPECT_EQ(AErrorInFunction_AssertWarningMsg(function, call, nullptr, nullptr).ToString(),
              "WARNING(0) :   /m/a.kiv(8)  :   x : 'f' triggered\n");
    // The type belongs to no message group, which goes with the printed id 0, and looking up "0"
    // finds no type.
    EXPECT_EQ(AErrorInFunction_AssertErrrorMsg::GetClassMessageType()->GetGroup(), nullptr);
    EXPECT_EQ(FindMessageTypeById("0"), nullptr);

    // The final flag decides how the report ends: true throws, false logs an error and returns.
    EXPECT_THROW(
        AErrorInFunction_AssertErrrorMsg(function, call, nullptr, nullptr, true).Report(__FILE__, __LINE__),
        AUsrIO::AStdUsrMsg)
        << "assert ends the evaluation";
    AErrorInFunction_AssertErrrorMsg(function, call, nullptr, nullptr, false).Report(__FILE__, __LINE__);
    AErrorInFunction_AssertWarningMsg(function, call, nullptr, nullptr).Report(__FILE__, __LINE__);
    AErrorInFunction_AssertNoticeMsg(function, call, nullptr, nullptr).Report(__FILE__, __LINE__);
    const std::vector<LogRecord> logged = Pending();
    // Four messages were reported, but the one that threw is not among the records. The other
    // three keep the order of their reports, which the level checks rely on.
    ASSERT_EQ(logged.size(), 3u) << "expect, warn and notice let the evaluation go on";
    EXPECT_EQ(logged[0].level, LogError);
    EXPECT_EQ(logged[1].level, LogWarning);
    EXPECT_EQ(logged[2].level, LogInfo);
}

TEST_F(FunctionMessagesTest, DeprecatedFileFormat) {
    const AWarningInFile_DeprecatedFormat message(function, "h5", "Save the data in the new format.");
    EXPECT_EQ(message.ToString(), "WARNING(FILE3) :     :   'f'  :  Deprecated file format :  h5 :  Save the "
                                  "data in the new format.\n");
    // The text says just WARNING, so the more specific kind has to be checked on its own.
    EXPECT_EQ(message.GetKind(), AUsrIO::ImportantWarning);
}

TEST_F(FunctionMessagesTest, ArgumentsOutOfRangeNameTheArgumentAndTheFunction) {
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    auto* f = new KivFunction(main.get(), Name("f"), spec);
    // The messages are given the overload but name the function that holds it, so 'f' is expected
    // and not 'Overload1'.
    auto* overload = new KivMonoFunction(f, Name("Overload1"), spec);
    for (const char* argument : {"a", "b", "c"})
        new KivFloatVar(overload->GetArgList(), Name(argument), spec);
    // Argument indexes count from zero, so 1 is 'b'. The second flag closes or opens the upper
    // end: false gives "[0..3[", which excludes 3, while true in the floating-point check gives a
    // closed range.
    EXPECT_EQ(AErrorInObject_IntegerValueOutOfRange(overload, 1, 0, true, false, 3, false, false).ToString(),
              "ERROR(OBJ6) :     :   'f'  :  Numerical value of argument 'b' of function 'f'('a','b','c') is "
              "out of "
              "range :  [0..3[\n");
    EXPECT_EQ(
        AErrorInObject_FloatValueOutOfRange(overload, 2, 0.0, true, true, 1.0, false, false).ToString(),
        "ERROR(OBJ5) :     :   'f'  :  Numerical value of argument'c' of function 'f' is out of range :  "
        "[0.0000e+00..1.0000e+00]\n");
    EXPECT_EQ(AErrorInObject_FloatValueOutOfRange(overload, 7, 0.0, true, true, 1.0, false, false).ToString(),
              "ERROR(OBJ5) :     :   'f'  :  Numerical value of argument'nullptr' of function 'f' is out of "
              "range :  "
              "[0.0000e+00..1.0000e+00]\n")
        << "an index beyond the arguments names no argument";
}

TEST_F(FunctionMessagesTest, ProblemsWithFiles) {
    struct Case {
        const char* name;
        AErrorInFile message;
        const char* expected;
    };
    const Case cases[] = {
        {"line and column", AErrorInFile("/m/data.txt", "Bad number", 12, true, 4),
         "ERROR(FILE1) :   Problem with file :  /m/data.txt(12,4) :  Bad number\n"},
        {"line 0", AErrorInFile("/m/data.txt", "Empty file", 0, true),
         "ERROR(FILE1) :   Problem with file :  /m/data.txt :  Empty file\n"},
        {"no name", AErrorInFile(static_cast<const char*>(nullptr), "Cannot be read", std::nullopt, false),
         "ERROR(FILE1) :   Problem with file :  FileName :  Cannot be read\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message.ToString(), c.expected) << c.name;
    // The flag selects the kind, true for Error and false for FatalError. Both begin with ERROR in
    // the text, so the kind itself is compared.
    EXPECT_EQ(AErrorInFile("/m/a", "x", 1, true).GetKind(), AUsrIO::Error);
    EXPECT_EQ(AErrorInFile("/m/a", "x", 1, false).GetKind(), AUsrIO::FatalError);
    // In markup the link carries the full path and the line as attributes, while the visible text
    // shortens the path to "data.txt". The column shows up in the visible text alone.
    EXPECT_EQ(
        AErrorInFile("/m/data.txt", "Bad number", 12, true, 4).ToString(ATex::Markup),
        "<kv:msg>ERROR(FILE1)</kv:msg> :   Problem with file :  <kv:edt file=\"/m/data.txt\" line=\"12\">"
        "data.txt(12,4)</kv:edt> :  Bad number\n");
}

// A message about a file value shows the full path of its one element; any other owner, or a file
// value of another size, shows "FileName". The message is placed at its owner.
TEST_F(FunctionMessagesTest, ProblemsWithFileValues) {
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    auto* one = new KivFileVar(main.get(), ACollectedStr::Collect("Input"), spec);
    // The base folder and the relative name together make the path that the messages show,
    // "/m/data/trial.c3d".
    one->SetBaseFolder(ACollectedStr::Collect("/m"));
    one->SetFileNameText("data/trial.c3d");
    const std::int32_t three[] = {3, ADimensions::EndMarker};
    auto* several = new KivFile(main.get(), ACollectedStr::Collect("Inputs"), spec, three);

    struct Case {
        const char* name;
        AErrorInFile message;
        AUsrIO::MessageKind kind;
        const char* expected;
    };
    // The casts choose between the constructors for a general object, which take a kind, and those
    // for a value, which take the flag. The first case shows that a file value is still recognised
    // when passed as a plain object. Where "FileName" stands in for the path, a given line is
    // kept, as in "FileName(2)", and a null owner also drops the part that names the owner.
    const Case cases[] = {
        {"owner object, kind given",
         AErrorInFile(static_cast<KivObject*>(one), "Bad header", 3, AUsrIO::Warning, 7), AUsrIO::Warning,
         "WARNING(FILE1) :     :   'Input'  :  Problem with file :  /m/data/trial.c3d(3,7) :  Bad header\n"},
        {"owner value, error", AErrorInFile(one, "Bad header", std::nullopt, true), AUsrIO::Error,
         "ERROR(FILE1) :     :   'Input'  :  Problem with file :  /m/data/trial.c3d :  Bad header\n"},
        {"owner value, flag clear", AErrorInFile(one, "Bad header", 0, false), AUsrIO::FatalError,
         "ERROR(FILE1) :     :   'Input'  :  Problem with file :  /m/data/trial.c3d :  Bad header\n"},
        {"three elements", AErrorInFile(several, "Bad header", 2, true), AUsrIO::Error,
         "ERROR(FILE1) :     :   'Inputs'  :  Problem with file :  FileName(2) :  Bad header\n"},
        {"not a file value", AErrorInFile(static_cast<KivObject*>(function), "Bad header", 2, AUsrIO::Error),
         AUsrIO::Error, "ERROR(FILE1) :     :   'f'  :  Problem with file :  FileName(2) :  Bad header\n"},
        {"no owner", AErrorInFile(static_cast<const KivValue*>(nullptr), "Bad header", std::nullopt, true),
         AUsrIO::Error, "ERROR(FILE1) :   Problem with file :  FileName :  Bad header\n"},
    };
    for (const Case& c : cases) {
        // Compared apart from the text, since the second and third cases expect the same text but
        // different kinds.
        EXPECT_EQ(c.message.GetKind(), c.kind) << c.name;
        EXPECT_EQ(c.message.ToString(), c.expected) << c.name;
    }
}
