// Reaction forces: the type of each coordinate, its default and the checks of the load.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KivReacForceTest : public mechtest::MechAppTest {
protected:
    std::vector<std::string> States(const KivReacForce& reaction) {
        std::vector<std::string> names;
        for (int i = 0; i < reaction.GetType().Data().GetCount(); ++i)
            names.emplace_back(reaction.GetType().GetStateName(i).GetView());
        return names;
    }
    // Loads a model whose measure holds one reaction with the given body: the message that
    // stopped the load, with the log, or the empty text.
    std::string LoadReaction(const std::string& body) {
        filetest::WriteFile(folder / "one.kiv",
                            "Main = {\n"
                            "  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                            "  KivKinLinear L = { KivRefFrame &F = Main.A; KivReacForce R = { " +
                                body + " }; };\n};\n");
        const auto stopped = Load((folder / "one.kiv").string());
        const std::string text = stopped.has_value() ? stopped->ToString() + log.Text() : std::string();
        Close();
        return text;
    }
};

} // namespace

TEST_F(KivReacForceTest, BothClassesAreCreatableAndTypeAllowsTheFourStatesOnly) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindCreatable("KivReacForce"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivReacForceType"), nullptr);
    ASSERT_FALSE(Load(CopyFixture("reactions.kiv")).has_value()) << log.Text();
    auto* open = dynamic_cast<KivReacForce*>(Find("L.Open"));
    ASSERT_NE(open, nullptr);
    std::vector<std::string> allowed;
    open->GetType().GetStateNames(allowed);
    EXPECT_EQ(allowed, (std::vector<std::string>{"Off", "On", "NonPositive", "NonNegative"}));
    std::vector<std::int32_t> values;
    for (int i = 0; i < 4; ++i)
        values.push_back(KivReacForceType::GetEnumStates()[static_cast<std::size_t>(i)]->GetValue());
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1, 5, 6}));
}

TEST_F(KivReacForceTest, WithoutTypeEveryCoordinateIsOnAndAGivenTypeIsKept) {
    ASSERT_FALSE(Load(CopyFixture("reactions.kiv")).has_value()) << log.Text();
    struct Case {
        const char* path;
        std::vector<std::string> states;
    };
    const Case cases[] = {
        {"L.Open", {"On", "On", "On"}},
        {"L.Signed", {"NonPositive", "Off", "NonNegative"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* reaction = dynamic_cast<KivReacForce*>(Find(c.path));
        ASSERT_NE(reaction, nullptr);
        EXPECT_EQ(reaction->GetDim(), 3);
        EXPECT_EQ(States(*reaction), c.states);
        EXPECT_EQ(reaction->GetFout().Data().GetCount(), 3);
        // Outside a constraint no coordinate is force-dependent.
        EXPECT_EQ(reaction->GetOwningConstraint(), nullptr);
        EXPECT_EQ(reaction->GetForceDepRows(), std::vector<bool>(3, false));
    }
}

TEST_F(KivReacForceTest, ATypeOfTheWrongLengthOrStateStopsTheLoad) {
    struct Case {
        const char* body;
        const char* text; // empty: any stop
    };
    const Case cases[] = {
        {"Type = {On, Off};",
         "Number of elements in type specification must match number of elements in force vector "
         "(num. elem = 3)"},
        {"Type = {On, Off, On, On};",
         "Number of elements in type specification must match number of elements in force vector "
         "(num. elem = 3)"},
        {"Type = {On, Hard, Off};", ""},
        {"Type = {On, Soft, Off};", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = LoadReaction(c.body);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_TRUE(LoadReaction("Type = {On, NonNegative, Off};").empty());
}
