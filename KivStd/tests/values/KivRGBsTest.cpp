// Colours in models: KivRGB and KivRGBs loaded from small models. A structure that is not made of
// three-component vectors stops the load; components outside the range from 0 to 1 are set to the
// nearer bound, one message per changed colour with the colour before and after.

#include "KivStd/values/KivRGBs.h"

#include "KivStd/tests/StdAppTestSupport.h"

#include "Kivlang/CreateMember.h"

#include <cmath>
#include <limits>

namespace stdapptest {
namespace {

// Both texts are looked for inside longer messages. The two spaces at the end of this one matter,
// because the tests append the expected correction directly to it and search for the joined
// string.
constexpr const char* kOutOfRange = "RGB value is out of range :  ";
constexpr const char* kWrongDimensions = "RGB value structure has wrong dimensions";

// Loads a model whose whole body is the given declarations, then reads a colour member back as
// plain numbers or as a shape. Both readers cast to KivRGBs, which also accepts a KivRGB because
// that class derives from it.
class KivRGBsTest : public StdAppTest {
protected:
    // Loads "Main = { <declarations> };" from a fresh file.
    std::optional<AUsrIO::AStdUsrMsg> LoadModelText(const std::string& declarations) {
        const std::filesystem::path file = folder / "colours.kiv";
        // The same file is written again for each case of a test, so a case sees only its own
        // declarations.
        filetest::WriteFile(file, "Main = {\n" + declarations + "\n};\n");
        return Load(file.string());
    }
    // Copies the elements into one flat list whatever the rank, so {{0, 0, 0}, {2, 0, 0}} is read
    // as six numbers in a row. The result is empty when the path leads to no KivRGBs.
    std::vector<double> Numbers(const char* path) {
        auto* value = dynamic_cast<KivRGBs*>(Find(path));
        if (value == nullptr)
            return {};
        const AFloatData& data = value->Data();
        return std::vector<double>(data.DoubleElements(), data.DoubleElements() + data.GetCount());
    }
    // Gives one entry per dimension, outermost first: five colours in a list give {5, 3}. A path
    // without a KivRGBs gives an empty list, since the loop condition tests the pointer before
    // using it.
    std::vector<int> Sizes(const char* path) {
        auto* value = dynamic_cast<KivRGBs*>(Find(path));
        std::vector<int> sizes;
        for (int i = 0; value != nullptr && i < value->Data().GetRank(); ++i)
            sizes.push_back(value->Data().GetSize(i));
        return sizes;
    }
};

// Out-of-range components do not fail the load: it returns no failure, the corrected numbers are
// in the member, and the corrections are found in the log alone.
TEST_F(KivRGBsTest, ComponentsOutsideTheRangeAreCorrectedWithOneMessagePerColour) {
    struct Case {
        const char* declaration;
        std::vector<double> numbers;
        // The descriptions of the messages, in the order they are raised.
        std::vector<std::string> corrections;
    };
    const Case cases[] = {
        {"KivRGB c = {0, 0.5, 1};", {0, 0.5, 1}, {}},
        {"KivRGB c = {1.2, -0.1, 0.5};",
         {1, 0, 0.5},
         {"Values are corrected from {1.2, -0.1, 0.5} to {1, 0, 0.5}"}},
        // Two components of one colour: one message, the number that was in range shown too.
        {"KivRGB c = {0.25, 2, -3};",
         {0.25, 1, 0},
         {"Values are corrected from {0.25, 2, -3} to {0.25, 1, 0}"}},
        // Numbers are written with six significant digits, as a text stream does.
        {"KivRGB c = {1.2345678, 0.00001, 1e6};",
         {1, 0.00001, 1},
         {"Values are corrected from {1.23457, 1e-05, 1e+06} to {1, 1e-05, 1}"}},
        {"KivRGBs c = {{0, 0, 0}, {2, 0, 0}, {0, 0, -1}};",
         {0, 0, 0, 1, 0, 0, 0, 0, 0},
         {"Values are corrected from {2, 0, 0} to {1, 0, 0}",
          "Values are corrected from {0, 0, -1} to {0, 0, 0}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // The log keeps growing from case to case, so only the text after this offset belongs to
        // the current one.
        const std::size_t logBefore = log.Text().size();
        ASSERT_FALSE(LoadModelText(c.declaration).has_value()) << log.Text();
        EXPECT_EQ(Numbers("c"), c.numbers);
        const std::string text = log.Text().substr(logBefore);
        // The search position moves past each message once it is matched. The corrections must
        // therefore appear in the listed order, and one message cannot satisfy two of them.
        std::size_t at = 0;
        for (const std::string& correction : c.corrections) {
            const std::size_t found = text.find("ERROR(SET.STY1)", at);
            ASSERT_NE(found, std::string::npos) << text;
            const std::size_t line = text.find('\n', found);
            const std::string message = text.substr(found, line - found);
            EXPECT_NE(message.find(std::string(kOutOfRange) + correction), std::string::npos) << message;
            EXPECT_NE(message.find("Main.c"), std::string::npos) << message;
            at = line;
        }
        // Nothing may follow the last expected message. For the colour that is already in range
        // the position is still 0, so this covers all the text of its load.
        EXPECT_EQ(text.find("ERROR(SET.STY1)", at), std::string::npos) << "one message per changed colour";
        EXPECT_EQ(text.find(kWrongDimensions), std::string::npos);
        Close();
    }
}

TEST_F(KivRGBsTest, OnlyStructuresOfThreeVectorsAreColours) {
    struct Case {
        const char* declaration;
        bool refused;
        std::vector<int> sizes;
    };
    // Only the last dimension has to be 3. Six numbers in a row are refused although they would
    // make two colours, and {3, 2} is refused although its first dimension is 3; {2, 4, 3} is
    // accepted as a two-level list of colours.
    const Case cases[] = {
        {"KivRGBs c = 0.5;", true, {}},
        {"KivRGBs c = {0.5, 0.5};", true, {2}},
        {"KivRGBs c = {0, 0, 0, 1, 1, 1};", true, {6}},
        {"KivRGBs c = {{0, 1}, {1, 0}, {0, 0}};", true, {3, 2}},
        {"KivRGBs c = {0.1, 0.2, 0.3};", false, {3}},
        {"KivRGBs c = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}};", false, {5, 3}},
        {"KivRGBs c = {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, "
         "1, 1}}};",
         false,
         {2, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        const std::size_t logBefore = log.Text().size();
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadModelText(c.declaration);
        const std::string text = log.Text().substr(logBefore);
        // A wrong shape, unlike a wrong component, comes back as the fatal message that ended the
        // load, so it is checked on the returned failure and not in the log.
        if (c.refused) {
            ASSERT_TRUE(failure.has_value()) << text;
            EXPECT_EQ(failure->GetId(), "SET.STY2");
            EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
            EXPECT_NE(failure->ToString().find(kWrongDimensions), std::string::npos) << failure->ToString();
            EXPECT_NE(failure->ToString().find("'c'  :  "), std::string::npos) << failure->ToString();
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, so the empty optional of a
        // successful load is not dereferenced.
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        EXPECT_EQ(Sizes("c"), c.sizes);
        // The accepted rows use components from 0 to 1 with both bounds included, so neither the
        // shape check nor the range check may say anything.
        EXPECT_EQ(text.find("SET.STY"), std::string::npos) << text;
        Close();
    }
}

TEST_F(KivRGBsTest, NewColoursAndTheirClasses) {
    // Colours that no expression sets.
    const auto failure = LoadModelText("KivRGB c = {1, 1, 1};");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    KivFolder& main = app->GetMainFolder();
    auto* one = CreateMember<KivRGB>(&main, "one", InitDemand::Optional, EvalMoment::Const);
    auto* many = CreateMember<KivRGBs>(&main, "many", InitDemand::Optional, EvalMoment::Const);
    const std::size_t logBefore = log.Text().size();
    // Update runs the checks on values that no expression has filled. The single colour already
    // has three zeros, and the list, which has no elements at all, must not be reported for its
    // shape.
    one->Update();
    many->Update();
    EXPECT_EQ(log.Text().find("SET.STY", logBefore), std::string::npos);
    EXPECT_EQ(Numbers("one"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(Sizes("one"), (std::vector<int>{3}));
    EXPECT_TRUE(Numbers("many").empty());
    // The chain is KivRGB, KivRGBs, KivFloat, and the fourth check makes sure that it does not
    // also hold in the other direction.
    EXPECT_TRUE(KivRGB::GetRuntimeClass()->IsDerivedFrom(KivRGBs::GetRuntimeClass()));
    EXPECT_TRUE(KivRGB::GetRuntimeClass()->IsDerivedFrom(KivFloat::GetRuntimeClass()));
    EXPECT_TRUE(KivRGBs::GetRuntimeClass()->IsDerivedFrom(KivFloat::GetRuntimeClass()));
    EXPECT_FALSE(KivRGBs::GetRuntimeClass()->IsDerivedFrom(KivRGB::GetRuntimeClass()));
    EXPECT_EQ(KivRGB::GetRuntimeClass()->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(KivRGBs::GetRuntimeClass()->GetKind(), KivClassKind::Creatable);
}

TEST_F(KivRGBsTest, NotANumberBecomesOneAndACorrectedColourPassesLaterChecks) {
    ASSERT_FALSE(LoadModelText("KivRGB c = {0.5, 0.5, 0.5};").has_value()) << log.Text();
    auto* colour = dynamic_cast<KivRGB*>(Find("c"));
    ASSERT_NE(colour, nullptr);
    // The value is written straight into the data after loading, so it is the Update below that
    // has to find it.
    colour->Data()[1] = std::numeric_limits<double>::quiet_NaN();
    const std::size_t logBefore = log.Text().size();
    colour->Update();
    // NaN is replaced by the upper bound, 1. Since NaN equals nothing, not even itself, this
    // comparison could not pass if it were still there.
    EXPECT_EQ(Numbers("c"), (std::vector<double>{0.5, 1, 0.5}));
    std::string text = log.Text().substr(logBefore);
    EXPECT_NE(text.find("Values are corrected from {0.5, nan, 0.5} to {0.5, 1, 0.5}"), std::string::npos)
        << text;
    // Corrected once, the colour passes the next update without a message.
    colour->Update();
    // The text is taken from the same offset again and so covers both updates. The first and the
    // last occurrence are the same position only if the second update added no message.
    text = log.Text().substr(logBefore);
    EXPECT_EQ(text.find("SET.STY1"), text.rfind("SET.STY1"));
}

} // namespace
} // namespace stdapptest
