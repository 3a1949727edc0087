/*
 * Checks the operations "Set Value" and "Reset Value" of values: when they are offered, what they
 * do to the data, and where the new value comes from. The fixture puts a constant and a design
 * variable, both holding 1, into one root folder, so a test can compare a value that may be set
 * with one that may not. New values arrive as ready data, as argument text read by an installed
 * parser, or from a scripted user. Refusals are checked through the log, whose errors the fixture
 * collects. The parser is global state and is uninstalled after each test.
 */
#include "Kivlang/KivValue.h"

#include "ClassOpsTestSupport.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/AValueTextParser.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivString.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"
#include "core/ProgramArgOption.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace objtreetest;
using classopstest::ScriptedEngine;
using valuetest::MakeFloat;
using valuetest::PrepareForEvaluation;

namespace {

const ACollectedStr& Op(const char* name) {
    return ACollectedStr::Collect(name);
}

std::unique_ptr<AData> FloatScalar(double number) {
    auto data = std::make_unique<AFloatData>();
    data->SetDimensions(std::vector<int32_t>{});
    data->SetDouble(number, 0);
    return data;
}

// The operation has two arguments, the value and a file. Slot 0 gets the number and slot 1 stays
// empty, as if no file had been given.
IADataList NewValue(double number) {
    IADataList list(2);
    list.SetAt(0, FloatScalar(number));
    return list;
}

// A failed read is recorded as a test failure but does not stop the test; the result is then
// normally the initial 0.0.
double ScalarOf(const KivValue& value) {
    double number = 0.0;
    EXPECT_EQ(value.GetData()->GetDouble(&number, 0), IKivano::IADataDone);
    return number;
}

// A value-text parser for one element: a text in double quotes is taken without them.
int ReadOneElement(const std::string& text, KivValue&, AData& target) {
    std::string element = text;
    // Both ends must be quotes and the size at least 2, so a lone quote character is kept as it
    // is. For "two words" in quotes, 11 characters, the 9 between the quotes remain.
    if (element.size() >= 2 && element.front() == '"' && element.back() == '"')
        element = element.substr(1, element.size() - 2);
    // Turns the element's answer, 1 for success, into the parser's convention of 0 for success and
    // -1 for a rejected text.
    return target.ElementFromText(element, 0) == 1 ? 0 : -1;
}

class KivValueClassOperationsTest : public logtest::GlobalLoggerTest {
protected:
    void SetUp() override {
        GlobalLoggerTest::SetUp();
        constant = MakeFloat(root.get(), "k", EvalMoment::Const);
        design = MakeFloat(root.get(), "x", EvalMoment::DesignVar);
        // The elements are filled after the preparation and directly, not by SetValue, so both
        // values hold 1 and still count as never set.
        PrepareForEvaluation(*root);
        constant->SetFloatElement(1, 0);
        design->SetFloatElement(1, 0);
    }
    void TearDown() override {
        // The installed parser is shared by the whole program; without this, a later test would
        // find the parser of an earlier one.
        AValueTextParser::Install(nullptr);
        GlobalLoggerTest::TearDown();
    }

    // Keeps the error records and drops other levels, such as the message that a value is being
    // reset.
    std::vector<std::string> ErrorTexts() {
        std::vector<std::string> texts;
        for (const LogRecord& record : Pending()) {
            if (record.level == LogError)
                texts.push_back(record.text);
        }
        return texts;
    }

    std::unique_ptr<KivFolder> root = MakeRoot("R");
    // Both point to values made in the root folder, which is their owner; no test deletes them.
    KivFloat* constant = nullptr;
    KivFloat* design = nullptr;
};

} // namespace

TEST_F(KivValueClassOperationsTest, ValuesOfferSetValueWhenAllowedAndResetValueWhenSet) {
    AClassOperations* table = design->GetClassOperations();
    std::vector<std::string> names;
    for (int i = 0; i < table->GetCount(); ++i)
        names.emplace_back(table->GetAt(i)->name->GetView());
    EXPECT_EQ(names, (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Set Value",
                                               "Reset Value"}));
    const auto arguments = table->FindEntry(Op("Set Value"))->GetArguments();
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0].longName.GetView(), "value");
    EXPECT_EQ(arguments[0].type, ProgramArgOption::ModelValue);
    EXPECT_EQ(arguments[0].description.GetView(), "New value to set.");
    EXPECT_EQ(arguments[1].shortName.GetView(), "f");
    EXPECT_EQ(arguments[1].valueHint.GetView(), "design-data-file");

    struct Case {
        KivValue* value;
        bool set;
        int setValueOffered, resetValueOffered;
    };
    // The constant comes round again after the design variable, so an enabled mark left over from
    // the design variable would show.
    const Case cases[] = {
        {constant, false, 0, 0}, // a constant may not be set
        {design, false, 1, 0},   // never set: nothing to reset
        {constant, false, 0, 0},
    };
    for (const Case& c : cases) {
        AClassOperations* offered = c.value->GetOfferedClassOperations();
        EXPECT_EQ(offered->FindOfferedEntry(Op("Set Value"))->enabled, c.setValueOffered)
            << c.value->GetName();
        EXPECT_EQ(offered->FindOfferedEntry(Op("Reset Value"))->enabled, c.resetValueOffered)
            << c.value->GetName();
    }
    // A value that was never set still finds "Reset Value".
    EXPECT_NE(design->FindClassOperation(Op("Reset Value")), nullptr);
    // The data is a temporary that is gone at the end of this statement, and afterwards "Reset
    // Value" has become available.
    design->SetValue(FloatScalar(2).get(), false);
    EXPECT_EQ(design->GetOfferedClassOperations()->FindOfferedEntry(Op("Reset Value"))->enabled, 1);
}

TEST_F(KivValueClassOperationsTest, SetValueThenResetValueRestoresTheData) {
    const IADataList two = NewValue(2);
    const IADataList three = NewValue(3);
    EXPECT_EQ(design->RunClassOperation(Op("Set Value"), &two, nullptr), 1);
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 2.0);
    // Setting twice before the reset matters: the reset goes back to 1, the data before the first
    // setting, and not to 2, the value before the last one.
    EXPECT_EQ(design->RunClassOperation(Op("Set Value"), &three, nullptr), 1);
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 3.0);
    EXPECT_TRUE(design->WasSet());
    EXPECT_EQ(design->RunClassOperation(Op("Reset Value"), nullptr, nullptr), 1);
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 1.0);
    EXPECT_FALSE(design->WasSet());
    const std::vector<LogRecord> records = Pending();
    // A single record after three runs: the two settings write nothing to the log, and the reset
    // writes its one message.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "R.x :  Resetting value.\n");

    // Neither operation is offered now for these values: they refuse to run.
    EXPECT_EQ(design->RunClassOperation(Op("Reset Value"), nullptr, nullptr), -1);
    // A run that is not offered returns -1 and leaves the data alone, unlike a run that starts and
    // then finds no usable value, which returns 1.
    EXPECT_EQ(constant->RunClassOperation(Op("Set Value"), &two, nullptr), -1);
    EXPECT_DOUBLE_EQ(ScalarOf(*constant), 1.0);
    EXPECT_FALSE(constant->WasSet());
    const std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("'Reset Value' is not available"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("'Set Value' is not available"), std::string::npos) << errors[1];
}

TEST_F(KivValueClassOperationsTest, SetValueWithoutAValueIsRefusedUnlessTheUserIsAsked) {
    const ClassOperationEntry* entry = design->FindClassOperation(Op("Set Value"));
    // The text names a file and no value, so the value's slot stays empty although the list itself
    // is given.
    const IADataList fileOnly =
        KivObject::ParseOperationArguments(entry->GetArguments(), "-f new-values.txt", design);
    struct Case {
        const char* name;
        const IADataList* arguments;
        int engine; // 0 none, 1 interactive, 2 non-interactive
        const char* refusal;
    };
    const Case cases[] = {
        {"a file", &fileOnly, 1,
         "does not read a new value from a file. Give the new value with -v (--value)."},
        {"nobody to ask", nullptr, 0,
         "needs the new value with -v (--value) when Kivano does not ask the user."},
        {"non-interactive", nullptr, 2,
         "needs the new value with -v (--value) when Kivano does not ask the user."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a fresh log, so that the single error expected below belongs to
        // this case alone.
        LogSystem::ResetInstanceForTests(logFolder);
        std::unique_ptr<ScriptedEngine> engine;
        // The flag passed is true for the non-interactive engine, case 2. With case 0 no engine
        // exists at all.
        if (c.engine != 0)
            engine = std::make_unique<ScriptedEngine>(c.engine == 2);
        EXPECT_EQ(design->RunClassOperation(Op("Set Value"), c.arguments, nullptr), 1);
        EXPECT_FALSE(design->WasSet());
        EXPECT_DOUBLE_EQ(ScalarOf(*design), 1.0);
        if (engine) {
            // Even the interactive engine is not asked when a file was given: the file is refused
            // outright instead of falling back to the input box.
            EXPECT_TRUE(engine->inputBoxes.empty());
        }
        const std::vector<std::string> errors = ErrorTexts();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.refusal), std::string::npos) << errors[0];
    }
}

TEST_F(KivValueClassOperationsTest, ValueTextsAreReadByTheInstalledParser) {
    AValueTextParser::Install(&ReadOneElement);
    // A text value beside the number shows that the same argument rows are read according to the
    // value they are parsed for.
    auto* text = new KivStringVar(
        root.get(), Name("s"), MemberSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal));
    const auto rows = design->FindClassOperation(Op("Set Value"))->GetArguments();

    // The last argument is the value the text is meant for; the parser receives data of that
    // value's kind, here a float scalar.
    const IADataList number = KivObject::ParseOperationArguments(rows, "-v 2.5", design);
    ASSERT_NE(number.GetAt(0), nullptr);
    double read = 0.0;
    ASSERT_EQ(number.GetAt(0)->GetDouble(&read, 0), IKivano::IADataDone);
    EXPECT_DOUBLE_EQ(read, 2.5);
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 1.0); // a copy was read, not the value

    // A text value's argument is read as a quoted text.
    const IADataList words = KivObject::ParseOperationArguments(rows, "--value=\"two words\"", text);
    ASSERT_NE(words.GetAt(0), nullptr);
    const char* readText = nullptr;
    ASSERT_EQ(words.GetAt(0)->GetString(&readText, 0), IKivano::IADataDone);
    EXPECT_EQ(std::string(readText), "two words");

    // A text the parser rejects leaves the argument out, with an error.
    EXPECT_EQ(KivObject::ParseOperationArguments(rows, "-v many", design).GetAt(0), nullptr);
    const std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Unknown error when trying convert argument to data."), std::string::npos);

    // Run from a macro: the value read from the argument is set.
    EXPECT_EQ(design->RunClassOperation(Op("Set Value"), &number, nullptr), 1);
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 2.5);
}

TEST_F(KivValueClassOperationsTest, AnInteractiveUserIsAskedForTheValue) {
    AValueTextParser::Install(&ReadOneElement);
    ScriptedEngine engine;
    // One prepared answer for one input box; the next box finds none left.
    engine.inputAnswers = {"4.5"};
    EXPECT_EQ(design->RunClassOperation(Op("Set Value"), nullptr, nullptr), 1);
    // The box shows the value's name as its prompt and the current data, 1, as the text to edit.
    EXPECT_EQ(engine.inputBoxes, std::vector<std::string>{"Edit Value|x =||1"});
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 4.5);
    EXPECT_TRUE(design->WasSet());

    engine.inputAnswers.clear(); // the user cancels: nothing changes
    // A cancel is not a failure: the run still returns 1 and the value keeps 4.5. The second
    // recorded box proves that the user was asked again.
    EXPECT_EQ(design->RunClassOperation(Op("Set Value"), nullptr, nullptr), 1);
    EXPECT_DOUBLE_EQ(ScalarOf(*design), 4.5);
    EXPECT_EQ(engine.inputBoxes.size(), 2u);
}
