#include "core/ProgramArgOption.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

struct ValueCase {
    std::int32_t type;
    const char* text;
    bool valid;
    const char* valueText;
    std::int32_t intValue;
    double realValue;
};

} // namespace

TEST(ProgramArgOption, SetValueChecksTheTextAgainstTheType) {
    using T = ProgramArgOption::Type;
    const ValueCase cases[] = {
        // No value: only a flag is valid.
        {T::Flag, nullptr, true, "", 0, 0.0},
        {T::Flag, "", true, "", 0, 0.0},
        {T::Text, "", false, "", 0, 0.0},
        {T::Integer, nullptr, false, "", 0, 0.0},
        // A flag with a value, and unknown type codes, are never valid.
        {T::Flag, "x", false, "x", 0, 0.0},
        {7, "x", false, "x", 0, 0.0},
        {-1, "1", false, "1", 0, 0.0},
        // Texts and model values take anything; surrounding quotes are removed.
        {T::Text, "a b", true, "a b", 0, 0.0},
        {T::Text, "\"a b\"", true, "a b", 0, 0.0},
        {T::Text, "\"", true, "", 0, 0.0},
        {T::Text, "\"\"", true, "", 0, 0.0},
        {T::Text, "\"a", true, "\"a", 0, 0.0},
        {T::ModelValue, "{1, 2}", true, "{1, 2}", 0, 0.0},
        // Booleans in any letter case; anything else is -1 and invalid.
        {T::Boolean, "true", true, "true", 1, 0.0},
        {T::Boolean, "False", true, "False", 0, 0.0},
        {T::Boolean, "\"TRUE\"", true, "TRUE", 1, 0.0},
        {T::Boolean, "yes", false, "yes", -1, 0.0},
        {T::Boolean, "1", false, "1", -1, 0.0},
        // Numbers are read from the start of the text as handed in, quotes included.
        {T::Integer, "12abc", true, "12abc", 12, 0.0},
        {T::Integer, "  -7", true, "  -7", -7, 0.0},
        {T::Integer, "abc", false, "abc", 0, 0.0},
        {T::Integer, "\"12\"", false, "12", 0, 0.0},
        {T::Integer, "99999999999", false, "99999999999", INT_MAX, 0.0},
        {T::Real, "2.5e1x", true, "2.5e1x", 0, 25.0},
        {T::Real, "-.5", true, "-.5", 0, -0.5},
        {T::Real, "\"2.5\"", false, "2.5", 0, 0.0},
        {T::Real, "e5", false, "e5", 0, 0.0},
    };
    for (const ValueCase& c : cases) {
        const std::string label = std::to_string(c.type) + " [" + (c.text ? c.text : "null") + "]";
        ProgramArgOption option("o", "option", c.type);
        option.index = 4;
        option.valid = !c.valid;
        option.SetValue(c.text);
        EXPECT_EQ(option.valid, c.valid) << label;
        EXPECT_EQ(option.valueText, c.valueText) << label;
        EXPECT_EQ(option.GetIntValue(), c.intValue) << label;
        EXPECT_DOUBLE_EQ(option.realValue, c.realValue) << label;
        EXPECT_EQ(option.GetIndex(), -1) << label;
        EXPECT_EQ(option.GetType(), c.type) << label;
    }
}

TEST(ProgramArgOption, SetValueClearsWhatAnEarlierValueLeft) {
    ProgramArgOption option("r", "real", ProgramArgOption::Real);
    option.SetValue("3.5");
    ASSERT_TRUE(option.valid);
    option.SetValue("1e999"); // beyond the range of a real
    EXPECT_FALSE(option.valid);
    EXPECT_TRUE(std::isinf(option.realValue));

    option.SetValue(nullptr);
    EXPECT_FALSE(option.valid);
    EXPECT_EQ(option.valueText, "");
    EXPECT_EQ(option.realValue, 0.0);

    // A value holding a zero byte keeps it.
    ProgramArgOption text("t", "", ProgramArgOption::Text);
    text.SetValue(std::string_view("a\0b", 3));
    EXPECT_EQ(text.valueText, std::string("a\0b", 3));
}

TEST(ProgramArgOption, APlaceholderIsAValidFlagWithoutNames) {
    const ProgramArgOption placeholder;
    EXPECT_TRUE(placeholder.valid);
    EXPECT_EQ(placeholder.GetType(), ProgramArgOption::Flag);
    EXPECT_EQ(placeholder.GetIndex(), -1);
    EXPECT_EQ(placeholder.shortName, "");
    EXPECT_STREQ(placeholder.GetAssignedText(), "");
    EXPECT_EQ(placeholder.intValue, 0);
}
