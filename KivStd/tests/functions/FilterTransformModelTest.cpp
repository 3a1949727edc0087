// Filters and 3-D transforms declared and called in a model that the standard application loads.

#include "KivStd/tests/BuiltinTestSupport.h"
#include "KivStd/tests/StdAppTestSupport.h"

#include <string>

namespace {

// Loads a model file through the standard application rather than from text in memory, then looks
// values up by path and describes them as the built-in function tests do.
class FilterTransformModelTest : public stdapptest::StdAppTest {
protected:
    std::string ValueAt(const char* path) {
        const KivValue* value = KivValue::DynamicCast(Find(path));
        return value != nullptr ? builtintest::Describe(*value->GetData()) : std::string("(no value)");
    }
};

} // namespace

TEST_F(FilterTransformModelTest, AModelDeclaresAndCallsFiltersAndTransforms) {
    const auto failure = Load(CopyFixture("filters_transforms.kiv"));
    // Load returns its failure as an optional, so the message is read only when there is one.
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    EXPECT_EQ(ValueAt("once"), "KivFloat[3] {2, 0, 0}");
    EXPECT_EQ(ValueAt("twice"), "KivFloat[2][3] {{6, 0, 0}, {6, 4, 0}}");
    EXPECT_EQ(ValueAt("averaged"), "KivFloat[3] {1, 3, 5}");
    EXPECT_EQ(ValueAt("every2nd"), "KivFloat[3] {1, 5, 9}");
    // A second-order zero-phase low-pass from the automatic start keeps 7 constant samples.
    const auto* constant = KivValue::DynamicCast(Find("constant"));
    ASSERT_NE(constant, nullptr);
    // The count is checked first because the loop reads seven elements through a plain pointer.
    ASSERT_EQ(constant->GetData()->GetCount(), 7);
    // The filter's arithmetic may round, so the samples are compared within a tolerance, not
    // exactly.
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(constant->GetData()->DoubleElements()[i], 3.0, 1e-12);
    Close();
}

TEST_F(FilterTransformModelTest, ACircleOfPreTransformsEndsTheLoadWithItsReason) {
    const auto failure = Load(CopyFixture("transforms_circle.kiv"));
    // Has to end the test when no failure came back, since the next line dereferences the
    // optional.
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->ToString().find("The transform is among its own pre-transforms"), std::string::npos)
        << failure->ToString();
}
