/*
 * Checks the wording of the messages that report an error in a model object, against a small
 * object tree built in code. Each test constructs a message from tree nodes and compares its plain
 * text, and in places its markup text or explanation, with the full expected string, so a changed
 * space or line break fails. Counts and limits are passed to the messages by the tests rather than
 * taken from the tree. One test also reports a message and follows it either into the pending log
 * entries or out as an exception.
 */
#include "Kivlang/ObjectMessages.h"

#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/MessageTextParts.h"
#include "Kivlang/Parser/AData.h"
#include "ObjectTreeTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;

namespace {

// A model tree built in code: Main { Model { Seg1 { r }, Frame }, Drawing }.
class ObjectMessagesTest : public logtest::GlobalLoggerTest {
protected:
    // The override hides the base version, so it has to call it first; the reporting test reads
    // Pending() from that base. Owners are created before their members because each constructor
    // takes its owner.
    void SetUp() override {
        GlobalLoggerTest::SetUp();
        main = MakeRoot("Main");
        model = MakeFolder(main.get(), "Model");
        seg1 = new TestSeg(model, Name("Seg1"), OptionalSpec());
        r = new TestLeaf(seg1, "r");
        frame = new TestFrame(model, Name("Frame"), OptionalSpec());
    }
    // The fixture owns only the root; the pointers below are plain references into its tree and
    // are not deleted here. The root goes when the fixture is destroyed, after TearDown has run,
    // so the nodes can be used throughout a test.
    std::unique_ptr<KivFolder> main;
    KivFolder* model = nullptr;
    TestSeg* seg1 = nullptr;
    TestLeaf* r = nullptr;
    TestFrame* frame = nullptr;
};

} // namespace

TEST_F(ObjectMessagesTest, TextsOpenWithTheObjectsName) {
    // Plain text shows the short name 'r', while the markup carries the full path
    // Main.Model.Seg1.r in its name attribute. The location is empty for these nodes, yet its
    // separator stays, which gives the two colons in a row. Fatal errors and errors both print as
    // ERROR.
    const KivErrorInObject_IncompleteCodedError message(r, "Source array contains a non-valid KivObjectPtr",
                                                        AUsrIO::FatalError);
    EXPECT_EQ(message.ToString(),
              "ERROR(OBJ1) :     :   'r'  :  Source array contains a non-valid KivObjectPtr\n");
    EXPECT_EQ(message.ToString(ATex::Markup), "<kv:msg>ERROR(OBJ1)</kv:msg> :   <kv:edt file=\"\"></kv:edt>  "
                                              ":   <kv:obj name=\"Main.Model.Seg1.r\">r</kv:obj>"
                                              "  :  Source array contains a non-valid KivObjectPtr\n");
    EXPECT_EQ(KivErrorInObject_IncompleteCodedError(nullptr, "x", AUsrIO::Error).ToString(),
              "ERROR(OBJ1) :   'nullptr'  :  x\n")
        << "a message about no object has no location and opens with 'nullptr'";

    ATex::TextObjectArray text, explanation;
    text.AppendText("Segment ").AppendObject(ATex::NameOf(seg1)).AppendText(" has no mass");
    explanation.AppendText("Give the segment a mass.");
    // The explanation is an optional pointer: given, its text is returned with a line break added;
    // left out, the general text for this message class takes its place, as the last check shows.
    const KivErrorInObject_IncompleteCodedError withBlocks(seg1, text, AUsrIO::ImportantWarning,
                                                           &explanation);
    EXPECT_EQ(withBlocks.ToString(), "WARNING(OBJ1) :     :   'Seg1'  :  Segment 'Seg1' has no mass\n");
    EXPECT_EQ(withBlocks.ExplanationString(), "Give the segment a mass.\n");
    EXPECT_EQ(KivErrorInObject_IncompleteCodedError(seg1, text, AUsrIO::Error).ExplanationString(),
              "This message is a general \"object error\" in which the full message text is varying from "
              "case to case"
              " and no further explanation is available here.\n");
}

// The accepted owners come either as ready text, printed unquoted as it stands, or as a runtime
// class, whose name is quoted. With a class, the flag decides whether "or derived" follows.
TEST_F(ObjectMessagesTest, OwnerNotAccepted) {
    EXPECT_EQ(AErrorInObject_OwnerNotAccepted(r, "TestFrame, TestSeg or derived").ToString(),
              "ERROR(OBJ4) :     :   'r'  :  Wrong owner class for 'TestLeaf'.  Accepted owner(s): "
              "TestFrame, TestSeg "
              "or derived\n");
    EXPECT_EQ(AErrorInObject_OwnerNotAccepted(r, TestFrame::GetRuntimeClass(), true).ToString(),
              "ERROR(OBJ4) :     :   'r'  :  Wrong owner class for 'TestLeaf'.  Accepted owner: 'TestFrame' "
              "or derived\n");
    EXPECT_EQ(
        AErrorInObject_OwnerNotAccepted(r, TestFrame::GetRuntimeClass(), false).ToString(),
        "ERROR(OBJ4) :     :   'r'  :  Wrong owner class for 'TestLeaf'.  Accepted owner: 'TestFrame'\n");
    // Without a class there is nothing to name, so "or derived" is dropped too, although the flag
    // is true.
    EXPECT_EQ(
        AErrorInObject_OwnerNotAccepted(r, static_cast<const KivRuntimeClass*>(nullptr), true).ToString(),
        "ERROR(OBJ4) :     :   'r'  :  Wrong owner class for 'TestLeaf'.  Accepted owner: \n");
    // The explanation gives the object's full path, because it asks the reader to look at the
    // folder the object is declared in; the headline shows only the short name.
    EXPECT_EQ(
        AErrorInObject_OwnerNotAccepted(r, nullptr).ExplanationString(),
        "This error occurs in objects that requires a specific owner class, if this demand is not satisfied. "
        "To "
        "avoid this error, consider the folder in which you have declared 'Main.Model.Seg1.r', it may be "
        "misplaced.\n");
}

TEST_F(ObjectMessagesTest, MemberExpectations) {
    // The arguments after the class are the minimum, the maximum and the search depth. Depth -1
    // means all the way down the tree.
    model->GetExpectedMembers().Expect(TestFrame::GetRuntimeClass(), 2, 4, -1);
    // A maximum of 0 means no upper limit, and depth 0 means direct members only, so the sentence
    // about searching is left out. The messages below pick an expectation by its position: 0 is
    // the TestFrame one, 1 is this one.
    model->GetExpectedMembers().Expect(TestSeg::GetRuntimeClass(), 1, 0, 0);
    const std::string head = "ERROR(OBJ3) :     :   'Model'  :  Member expectations are not satisfied :  \n";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The count found decides the wording. Against 2..4, 0 gives "are expected" and 5 gives "Too
    // many"; 9 against 1..Inf breaks neither limit, so only the numbers remain. A missing count,
    // or position 2 where just two expectations exist, falls back to "Expectation information". In
    // the pointer member cases the numbers after the class are found, minimum, maximum and depth;
    // with the found count alone, the text depends on whether it is 0.
    const Case cases[] = {
        {"too few, searched all the way",
         AErrorInObject_MemberExpectationNotSatisfied(model, 0, 1).ToString(),
         head + "  Members of class 'TestFrame' or derived are expected in 'KivFolder' :  1 found, 2..4 "
                "expected.  "
                "Notice that 'KivFolder' searches for 'TestFrame' objects  all the way down the Kivlang "
                "object tree.\n"},
        {"too many", AErrorInObject_MemberExpectationNotSatisfied(model, 0, 5).ToString(),
         head + "  Too many members of class 'TestFrame' or derived have been declared in 'KivFolder' :  5 "
                "found, 2..4 "
                "expected.  Notice that 'KivFolder' searches for 'TestFrame' objects  all the way down the "
                "Kivlang "
                "object tree.\n"},
        {"no maximum, direct members", AErrorInObject_MemberExpectationNotSatisfied(model, 1, 9).ToString(),
         head + " :  9 found, 1..Inf expected.\n"},
        {"no count", AErrorInObject_MemberExpectationNotSatisfied(model, 0, std::nullopt).ToString(),
         head + "Expectation information\n"},
        {"no such expectation", AErrorInObject_MemberExpectationNotSatisfied(model, 2, 1).ToString(),
         head + "Expectation information\n"},
        {"pointer member, depth 2",
         AErrorInObject_MemberExpectationNotSatisfied(seg1, r, TestFrame::GetRuntimeClass(), 0, 1, 1, 2)
             .ToString(),
         "ERROR(OBJ3) :     :   'Seg1'  :  Member expectations are not satisfied :  \n  Members of class "
         "'TestFrame' "
         "or derived are expected in 'TestSeg', or in the 'r' member. :  0 found, 1 expected.  Notice that "
         "'TestSeg' "
         "searches for 'TestFrame' objects 2 levels down the Kivlang object tree.\n"},
        {"pointer member, too many",
         AErrorInObject_MemberExpectationNotSatisfied(seg1, r, TestFrame::GetRuntimeClass(), 3, 1, 2, 0)
             .ToString(),
         "ERROR(OBJ3) :     :   'Seg1'  :  Member expectations are not satisfied :  \n  Too many members of "
         "class "
         "'TestFrame' or derived have been declared in 'TestSeg', or have been specified in the 'r' member. "
         ":  3 "
         "found, 1..2 expected.\n"},
        {"pointer member not defined, nothing found",
         AErrorInObject_MemberExpectationNotSatisfied(seg1, r, TestFrame::GetRuntimeClass(), 0).ToString(),
         "ERROR(OBJ3) :     :   'Seg1'  :  Member expectations are not satisfied :  \nEither the 'r' "
         "KivObjectPtr "
         "needs to be defined in the script, or 'TestSeg' needs to contain 'TestFrame' objects\n"},
        {"pointer member not defined, objects found",
         AErrorInObject_MemberExpectationNotSatisfied(seg1, r, TestFrame::GetRuntimeClass(), 2).ToString(),
         "ERROR(OBJ3) :     :   'Seg1'  :  Member expectations are not satisfied :  \n\n"},
    };
    // The texts were already built with the table, so this loop only compares them; the case name
    // tells which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
    EXPECT_TRUE(
        AErrorInObject_MemberExpectationNotSatisfied(seg1, r, TestFrame::GetRuntimeClass(), 0)
            .ExplanationString()
            .starts_with("Some classes (folders only) may require certain objects to be declared inside them "
                         "or to be specified using KivObjectPtrs. For instance"));
    // Equal limits shrink to a single number, and a maximum of 0 reads as Inf, as in the messages
    // above.
    EXPECT_EQ(MessageTextParts::MemberIntervalText(1, 1), "1");
    EXPECT_EQ(MessageTextParts::MemberIntervalText(1, 0), "1..Inf");
    EXPECT_EQ(MessageTextParts::MemberIntervalText(2, 4), "2..4");
}

// The two flags after the lower limit say whether the lower and the upper limit belong to the
// range; the two after the upper limit say that there is no lower or no upper limit. A missing
// limit overrides the rest: 99 with the last flag set prints as Inf with an open bracket, even
// though its inclusion flag is true.
TEST_F(ObjectMessagesTest, ValuesOutOfRange) {
    EXPECT_EQ(
        AErrorInObject_FloatValueOutOfRange(r, 0.0, false, true, 1.0, false, false).ToString(),
        "ERROR(OBJ5) :     :   'r'  :  Numerical value of 'r' is out of range :  ]0.0000e+00..1.0000e+00]\n");
    EXPECT_EQ(AErrorInObject_IntegerValueOutOfRange(r, 0, true, true, 5, true, false).ToString(),
              "ERROR(OBJ6) :     :   'r'  :  Numerical value of 'r' is out of range :  ]-Inf..5]\n");
    EXPECT_EQ(AErrorInObject_IntegerValueOutOfRange(r, 1, true, true, 99, false, true).ToString(),
              "ERROR(OBJ6) :     :   'r'  :  Numerical value of 'r' is out of range :  [1..Inf[\n");
    AIntData data;
    // With dimensions 3 and 2 the last subscript runs fastest, so element 4 is 4 / 2 = 2 and 4 % 2
    // = 0, printed as [2][0].
    data.SetDimensions(std::vector<int32_t>{3, 2});
    ADataSubscriptText subscripts(data);
    EXPECT_EQ(
        AErrorInObject_IntegerValueOutOfRange(r, subscripts, 4, 1, true, true, 10, false, false).ToString(),
        "ERROR(OBJ6) :     :   'r'  :  Numerical value of 'r'[2][0] is out of range :  [1..10]\n");
    const std::string explanation =
        AErrorInObject_FloatValueOutOfRange(r, 0, true, true, 1, false, false).ExplanationString();
    EXPECT_NE(explanation.find("  Unbounded upper limit:          [min..Inf[\n"), std::string::npos);
    // The float and integer messages share one explanation, which depends neither on the limits
    // nor on an object, so a null object will do here.
    EXPECT_EQ(
        explanation,
        AErrorInObject_IntegerValueOutOfRange(nullptr, 0, true, true, 1, false, false).ExplanationString());
}

TEST_F(ObjectMessagesTest, InitializationWithoutEffectIsLoggedOrThrownAtTheOwner) {
    // The last argument chooses between a logged warning (true) and an exception (false). In both
    // cases r is passed in, but the logged text names its owner Seg1.
    AErrorInObject_InitializationWithoutEffect(r, "the axis is fixed", true).Report(__FILE__, __LINE__);
    // This must be an ASSERT, since the next lines index the first pending entry.
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].level, LogWarning);
    EXPECT_EQ(Pending()[0].text,
              "<kv:msg>WARNING(OBJ7)</kv:msg> :   <kv:edt file=\"\"></kv:edt>  :   <kv:obj "
              "name=\"Main.Model.Seg1\">Seg1</kv:obj>  :  Initialization without effect :  the "
              "axis is fixed\n");
    EXPECT_THROW(AErrorInObject_InitializationWithoutEffect(r, "x", false).Report(__FILE__, __LINE__),
                 AUsrIO::AStdUsrMsg);
    // The count is still 1: the thrown message did not also leave an entry in the log.
    EXPECT_EQ(Pending().size(), 1u);
}

TEST_F(ObjectMessagesTest, SetValueMessages) {
    EXPECT_EQ(
        AErrorInObject_KivOperationAssignment_SourceAndTargetValuesQuantityMismatch(seg1, frame).ToString(),
        "ERROR(OBJ12) :     :   'Seg1'  :   and 'Frame'  :  contains mismatching quantity of members.\n\n");
    EXPECT_TRUE(AErrorInObject_KivOperationAssignment_SourceAndTargetValuesQuantityMismatch(seg1, frame)
                    .ExplanationString()
                    .ends_with("Source and Target elements quantity has to be equal.\n\n"));
    // With no target, the text after the object's name stays empty, and the explanation falls back
    // to the general "no detailed description" sentence.
    const AErrorInObject_KivOperationAssignment_SourceAndTargetValuesQuantityMismatch missing(seg1, nullptr);
    EXPECT_EQ(missing.ToString(), "ERROR(OBJ12) :     :   'Seg1'  :  \n");
    EXPECT_EQ(missing.ExplanationString(),
              "Sorry - there is no detailed description or explanation related to this message.\n");
    // Only the first object, Frame, appears in the text; the second argument, Seg1, is not named.
    EXPECT_EQ(AErrorInObject_KivOperationAssignment_NonKivValueArgument(frame, seg1).ToString(),
              "ERROR(OBJ10) :     :   'Frame'  :  KivOperationAssignment is trying to use not KivValue for "
              "assignment:\n");
}
