#include "Kivlang/Parser/AKivlangUIEditParser.h"

#include "Kivlang/AValueTextParser.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivanoStartup.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

const MemberSpec kSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);

struct Edited {
    int result = -1;     // the parse's answer; -1 when a message ended it
    std::string text;    // the data afterwards
    std::string message; // the headline of the message that ended the parse
};

Edited Edit(KivValue& value, std::string_view text) {
    Edited edited;
    std::unique_ptr<AData> data = value.NewDataCopy();
    try {
        AKivlangUIEditParser parser;
        EXPECT_NE(AKivlangUIEditParser::GetCurrent(), nullptr);
        edited.result = parser.Parse(&value, data.get(), text);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        const std::string all = message.ToString();
        edited.message = all.substr(0, all.find(')') + 1);
        if (all.find("Incorrectly sized array") != std::string::npos)
            edited.message += " size";
    }
    EXPECT_EQ(AKivlangUIEditParser::GetCurrent(), nullptr);
    edited.text = data->ValueText();
    return edited;
}

// A value's edit: its text, and what the data reads after an accepted read or the message that
// refused it.
struct EditCase {
    KivValue* value;
    const char* text;
    const char* expected; // the data text after a read that was accepted
    const char* message;  // the message that refused it
};

template <std::size_t N> void ExpectEdits(const EditCase (&cases)[N]) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string(c.value->GetName().GetView()) + " = " + c.text);
        const Edited edited = Edit(*c.value, c.text);
        if (*c.message == '\0') {
            EXPECT_EQ(edited.result, 0);
            EXPECT_EQ(edited.message, "");
            EXPECT_EQ(edited.text, c.expected);
        } else {
            EXPECT_EQ(edited.result, -1);
            EXPECT_NE(edited.message.find(c.message), std::string::npos) << edited.message;
        }
    }
}

} // namespace

TEST(AKivlangUIEditParser, ReadsValuesOfTheShapeTheValueHas) {
    KivIntVar integer(nullptr, ACollectedStr::Collect("n"), kSpec);
    KivVec3 vector(nullptr, ACollectedStr::Collect("v"), kSpec);
    KivMat33 matrix(nullptr, ACollectedStr::Collect("m"), kSpec);
    KivStringVar text(nullptr, ACollectedStr::Collect("s"), kSpec);
    KivFileVar file(nullptr, ACollectedStr::Collect("f"), kSpec);
    const EditCase cases[] = {
        {&integer, "3", "3", ""},
        {&integer, "-3", "-3", ""},
        {&integer, "- 2", "-2", ""},
        {&integer, "3.5", "", "ERROR(EXP"},
        {&integer, "{3}", "", "size"},
        {&integer, "--2", "", "ERROR(SCN"},
        {&integer, "99999999999", "", "ERROR(SCN"},
        {&integer, "1\n", "", "ERROR(SCN"},
        {&vector, "{1, 2.5, -3}", "{1, 2.5, -3}", ""},
        {&vector, "{1, 2}", "", "size"},
        {&vector, "{1, 2, 3, 4}", "", "size"},
        {&vector, "{{1, 2, 3}}", "", "size"},
        {&matrix, "{{1,2,3},{4,5,6},{7,8,9}}", "{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}", ""},
        {&matrix, "{1,2,3,4,5,6,7,8,9}", "", "size"},
        {&text, "\"say &#34;hi&#34;\"", "\"say &#34;hi&#34;\"", ""},
        {&text, "text", "", "ERROR(EXP"},
        {&text, "3", "", "ERROR(EXP"},
        {&file, "\"data/x.txt\"", "\"data/x.txt\"", ""},
    };
    ExpectEdits(cases);
    // The fourth element of a 3-vector is never stored.
    EXPECT_EQ(Edit(vector, "{1, 2, 3, 4}").text, "{1, 2, 3}");
}

TEST(AKivlangUIEditParser, EnumerationsTakeTheNamesOfTheirStates) {
    const KivanoModule modules[] = {KivlangModule()};
    KivanoStartup(modules);
    KivFolder owner(nullptr, ACollectedStr::Collect("Owner"), kSpec);
    auto* red = new KivEnumState(&owner, ACollectedStr::Collect("Red"), 0);
    auto* green = new KivEnumState(&owner, ACollectedStr::Collect("Green"), 1);
    const KivEnumStateTable table{red, green};
    KivEnumVar colour(&owner, ACollectedStr::Collect("Colour"), kSpec);
    colour.InitStates(&table);
    const Edited chosen = Edit(colour, "Green");
    EXPECT_EQ(chosen.result, 0);
    EXPECT_EQ(chosen.text, "Green");
    EXPECT_NE(Edit(colour, "Blue").message.find("ERROR(EXP"), std::string::npos);
    EXPECT_NE(Edit(colour, "1").message.find("ERROR(EXP"), std::string::npos);
    // Kivano reads the values users type with this parser.
    KivFloatVar x(nullptr, ACollectedStr::Collect("x"), kSpec);
    std::unique_ptr<AData> data = x.NewDataCopy();
    ASSERT_NE(AValueTextParser::Get(), nullptr);
    EXPECT_EQ(AValueTextParser::Get()("2.5e1", x, *data), 0);
    EXPECT_EQ(data->ValueText(), "25");
    KivanoShutdown();
}

TEST(AKivlangUIEditParser, ReadsBackTheBraceTextValuesWrite) {
    const std::int32_t sizes[] = {2, 3, ADimensions::EndMarker};
    KivFloat written(nullptr, ACollectedStr::Collect("w"), kSpec, sizes);
    for (int i = 0; i < 6; ++i)
        written.Data().SetDouble(i + 1 + (i == 4 ? 0.25 : 0.0), i);
    const std::string text = written.Data().ValueText();
    EXPECT_EQ(text, "{{1, 2, 3}, {4, 5.25, 6}}");

    KivFloat read(nullptr, ACollectedStr::Collect("r"), kSpec, sizes);
    std::unique_ptr<AData> data = read.NewDataCopy();
    AKivlangUIEditParser parser;
    ASSERT_EQ(parser.Parse(&read, data.get(), text), 0);
    EXPECT_TRUE(data->IsEqual(written.Data())) << data->ValueText();

    KivStringVar quoted(nullptr, ACollectedStr::Collect("q"), kSpec);
    const char* awkward = "tab\there, \"quotes\", a line\nbreak and &#38; as text";
    static_cast<AStringData&>(*quoted.GetData()).SetString(awkward, 0);
    std::unique_ptr<AData> copy = quoted.NewDataCopy();
    copy->SetString("", 0);
    ASSERT_EQ(parser.Parse(&quoted, copy.get(), quoted.GetData()->ValueText()), 0);
    EXPECT_TRUE(copy->IsEqual(*quoted.GetData())) << copy->ValueText();
}

TEST(AKivlangUIEditParser, ReadsTheWordsInWhichKivanoWritesNumbersThatAreNotFinite) {
    const KivanoModule modules[] = {KivlangModule()};
    KivanoStartup(modules);
    KivFolder owner(nullptr, ACollectedStr::Collect("Owner"), kSpec);
    auto* green = new KivEnumState(&owner, ACollectedStr::Collect("Green"), 0);
    const KivEnumStateTable table{green};
    KivEnumVar colour(&owner, ACollectedStr::Collect("Colour"), kSpec);
    colour.InitStates(&table);
    KivFloatVar x(nullptr, ACollectedStr::Collect("x"), kSpec);
    KivVec3 vector(nullptr, ACollectedStr::Collect("v"), kSpec);
    KivIntVar integer(nullptr, ACollectedStr::Collect("n"), kSpec);
    const EditCase cases[] = {
        {&x, "inf", "inf", ""},
        {&x, "-inf", "-inf", ""},
        {&x, "- inf", "-inf", ""},
        {&x, "nan", "nan", ""},
        {&x, "-nan", "nan", ""},
        {&vector, "{inf, -inf, nan}", "{inf, -inf, nan}", ""},
        {&vector, "{1, -2.5, inf}", "{1, -2.5, inf}", ""},
        // The words are Kivano's own, in its own spelling, and only for real numbers.
        {&x, "Inf", "", "ERROR(EXP"},
        {&x, "infinity", "", "ERROR(EXP"},
        {&integer, "inf", "", "ERROR(EXP"},
        {&colour, "nan", "", "ERROR(EXP"},
        // Only numbers take a sign.
        {&colour, "-Green", "", "ERROR(SCN"},
        {&x, "--inf", "", "ERROR(SCN"},
    };
    ExpectEdits(cases);
    // What a value writes of them reads back as the same numbers, the sign of infinity included.
    vector.Data().SetDouble(-std::numeric_limits<double>::infinity(), 0);
    vector.Data().SetDouble(std::numeric_limits<double>::quiet_NaN(), 1);
    vector.Data().SetDouble(std::numeric_limits<double>::infinity(), 2);
    std::unique_ptr<AData> read = vector.NewDataCopy();
    read->SetDouble(0.0, 0);
    read->SetDouble(0.0, 1);
    read->SetDouble(0.0, 2);
    ASSERT_EQ(AKivlangUIEditParser().Parse(&vector, read.get(), vector.Data().ValueText()), 0);
    EXPECT_EQ(read->DoubleElements()[0], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(read->DoubleElements()[1]));
    EXPECT_EQ(read->DoubleElements()[2], std::numeric_limits<double>::infinity());
    KivanoShutdown();
}
