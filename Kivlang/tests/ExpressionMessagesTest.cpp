/*
 * Checks the wording of the expression evaluation messages and what reporting them does. The
 * messages are built on one shared token, which supplies the place and the quoted '[' near the
 * start of the expected texts. Some are turned into text directly; others are reported, and then
 * either leave a record in the pending log, vanish, or throw, which is why the fixture builds on
 * the one for the global logger.
 */
#include "Kivlang/ExpressionMessages.h"

#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"
#include "ObjectTreeTestSupport.h"
#include "RegistryTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// This class and the next serve as source and target of a type conversion; the messages print
// their registered names.
class TestValueClass : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(TestValueClass)
};
class TestTargetClass : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(TestTargetClass)
};
constexpr KivClassInfo kValueInfo = registrytest::PlainClassInfo("TestValueClass", KivClassKind::Creatable,
                                                                 &KivObjectGeneral::GetRuntimeClass);
constexpr KivClassInfo kTargetInfo = registrytest::PlainClassInfo("TestTargetClass", KivClassKind::Creatable,
                                                                  &KivObjectGeneral::GetRuntimeClass);

class ExpressionMessagesTest : public logtest::GlobalLoggerTest {
protected:
    // The text, file and line of this token appear in the messages as "/m/a.kiv(5)  :   '['".
    const AToken op{'[', "[", ACollectedStr::Collect("/m/a.kiv"), 5};
};

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestValueClass, kValueInfo)
KIV_DEFINE_RUNTIME_CLASS(TestTargetClass, kTargetInfo)

TEST_F(ExpressionMessagesTest, TextsWithClassesAndData) {
    AFloatData matrix;
    matrix.SetDimensions(std::vector<int32_t>{2, 3});
    const KivRuntimeClass* source = TestValueClass::GetRuntimeClass();
    const KivRuntimeClass* target = TestTargetClass::GetRuntimeClass();
    const std::string at = "ERROR(EXP%) :   /m/a.kiv(5)  :   '['  :  ";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The 2 by 3 data is described as 'KivFloat[2][3]'. In the last case a null source drops the
    // "from" part, leaving two blanks before "to", and a null text drops the part after the
    // target. The kind changes the leading word to WARNING, while the id stays EXP2.
    const Case cases[] = {
        {"index", AError_IndexOutOfRange(&op, &matrix, 7).ToString(),
         "ERROR(EXP3) :   /m/a.kiv(5)  :   '['  :  Index [7] out of range for 'KivFloat[2][3]'\n"},
        {"array size", AError_UIEditArraySizeError(&op, &matrix).ToString(),
         "ERROR(EXP11) :   /m/a.kiv(5)  :   '['  :  Incorrectly sized array reinitialization data for "
         "'KivFloat[2][3]'\n"},
        {"conversion",
         AError_IllegalTypeConversion(AUsrIO::FatalError, &op, source, target, "rounded").ToString(),
         "ERROR(EXP2) :   /m/a.kiv(5)  :   '['  :  Illegal type conversion from 'TestValueClass' to "
         "'TestTargetClass' :  rounded\n"},
        {"conversion without source and text",
         AError_IllegalTypeConversion(AUsrIO::Warning, &op, nullptr, target, nullptr).ToString(),
         "WARNING(EXP2) :   /m/a.kiv(5)  :   '['  :  Illegal type conversion  to 'TestTargetClass'\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(ExpressionMessagesTest, ConversionWarningsAreDroppedAndPreprocessorErrorsLogged) {
    // This report leaves no record, so the single pending one below must come from the second
    // report, as its id EXP12 confirms.
    AError_IllegalTypeConversion(AUsrIO::Warning, &op, nullptr, nullptr, nullptr).Report(__FILE__, __LINE__);
    AError_ExpressionErrorForPreProcVar(&op).Report(__FILE__, __LINE__);
    // An assertion rather than an expectation, because the lines below index the first record and
    // must not run on an empty log.
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].level, LogError);
    EXPECT_NE(Pending()[0].text.find("ERROR(EXP12)"), std::string::npos);
    // Unlike the two reports above, this one does not return to its caller but leaves by an
    // exception.
    EXPECT_THROW(AError_DivideByZero(&op).Report(__FILE__, __LINE__), AUsrIO::AStdUsrMsg);
}

TEST_F(ExpressionMessagesTest, ArgumentNotEvaluatedYetNamesTheArgument) {
    auto main = objtreetest::MakeRoot("Main");
    auto* velocity = new objtreetest::TestLeaf(objtreetest::MakeFolder(main.get(), "Seg"), "v");
    // Moment 2 prints as 'Const' and 7 as 'VelVar'. The argument appears by its bare name 'v',
    // without the folder Seg that holds it.
    EXPECT_EQ(AError_ArgumentNotEvaluatedYet(&op, 2, velocity, 7).ToString(),
              "ERROR(EXP10) :   /m/a.kiv(5)  :   '['  :  Expression evaluation failed at moment 'Const' : \n "
              "  :  'v' : "
              "argument will not be ready for evaluation until moment 'VelVar'\n");
    // The values 14 and -1 still have names for the text, and a null argument leaves its name out
    // instead of failing.
    EXPECT_EQ(AError_ArgumentNotEvaluatedYet(&op, 14, nullptr, -1).ToString(),
              "ERROR(EXP10) :   /m/a.kiv(5)  :   '['  :  Expression evaluation failed at moment 'NotDefined' "
              ": \n  : "
              "argument will not be ready for evaluation until moment 'NotDefinedDemand'\n");
    // One past 14 there is no name left, and the lookup throws instead of printing a made-up
    // moment.
    EXPECT_THROW(AError_ArgumentNotEvaluatedYet(&op, 15, nullptr, 2).ToString(), std::out_of_range);
}
