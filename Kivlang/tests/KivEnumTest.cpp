/*
 * Checks enum values, whose elements are pointers to state objects taken from a table. Colours
 * builds the states and their table; a value or a bare AEnumData is given that table and then
 * filled from texts, by index or by copying an element. Reading goes from an element through its
 * state to a name or a number. The table has to be set before a text can be matched, and as
 * elements compare as pointers, data of two tables with the same names differ.
 */
#include "Kivlang/KivEnum.h"

#include "Kivlang/Parser/AEnumData.h"

#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;
using namespace valuetest;

namespace {

// A folder holding the states Red, Green and Blue (0, 1, 2) and their table.
struct Colours {
    // Members are initialised in declaration order, so root has to come before the states that
    // register with it, and the states before the table. Each constructor enters its state in root
    // (the member count is 3 without a further call), so the raw pointers are handles and are not
    // deleted here.
    std::unique_ptr<KivFolder> root = MakeRoot("Colours");
    KivEnumState* red = new KivEnumState(root.get(), Name("Red"), 0);
    KivEnumState* green = new KivEnumState(root.get(), Name("Green"), 1);
    KivEnumState* blue = new KivEnumState(root.get(), Name("Blue"), 2);
    KivEnumStateTable table{red, green, blue};
};

const std::int32_t kThree[] = {3, -2};

} // namespace

TEST(KivEnum, StatesAreNamedIntegersThatHoldThemselves) {
    Colours c;
    EXPECT_EQ(c.root->GetMemberCount(), 3u);
    EXPECT_EQ(c.green->GetOwner(), c.root.get());
    EXPECT_EQ(c.green->GetValue(), 1);
    EXPECT_EQ(c.green->GetName(), Name("Green"));
    EXPECT_EQ(c.green->GetMemberSpec(),
              MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_EQ(c.green->GetData()->GetCount(), 1);
    EXPECT_EQ(c.green->Data()[0], c.green);
    EXPECT_EQ(c.green->GetFirstStateName(), Name("Green"));

    // The form a model declaration uses: the declaration's spec and the number -1. A model cannot
    // declare states (the class is abstract), Kivano can make them.
    EXPECT_EQ(KivEnumState::GetRuntimeClass()->CreateObject(c.root.get(), Name("X"), OptionalSpec()),
              nullptr);
    KivObject* made =
        KivEnumState::GetRuntimeClass()->CreateInstance(c.root.get(), Name("Yellow"), OptionalSpec());
    auto* yellow = dynamic_cast<KivEnumState*>(made);
    ASSERT_NE(yellow, nullptr);
    EXPECT_EQ(yellow->GetValue(), -1);
    EXPECT_EQ(yellow->GetMemberSpec(), OptionalSpec());
    EXPECT_EQ(yellow->Data()[0], yellow);
}

TEST(KivEnum, ElementTextIsExactlyAStateNameOfTheTable) {
    Colours c;
    KivEnum value(c.root.get(), Name("v"), OptionalSpec(), kThree);
    value.InitStates(&c.table);
    EXPECT_EQ(value.GetData()->ValueText(), "{Red, Red, Red}"); // every element the first state

    struct Case {
        const char* text;
        int answer;
        const char* after;
    };
    // The rows run on one value and build on each other: a refused text answers 0 and leaves the
    // middle element as the last accepted row set it. So Green stays through green, Purple, the
    // empty text and Blue with a trailing space, until Blue answers 1.
    const Case cases[] = {
        {"Green", 1, "{Red, Green, Red}"},  {"green", 0, "{Red, Green, Red}"},
        {"Purple", 0, "{Red, Green, Red}"}, {"", 0, "{Red, Green, Red}"},
        {"Blue ", 0, "{Red, Green, Red}"},  {"Blue", 1, "{Red, Blue, Red}"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(value.AssignFromText(k.text, 1, 1), k.answer);
        EXPECT_EQ(value.GetData()->ValueText(), k.after);
    }
    EXPECT_EQ(value.GetStateName(1), Name("Blue"));
    EXPECT_EQ(value.GetStateValue(1), 2);
    EXPECT_EQ(value.GetValue(), 0);

    // The brace text reads back element by element.
    KivEnum copy(c.root.get(), Name("copy"), OptionalSpec(), kThree);
    copy.InitStates(&c.table);
    // Both values use c.table, which the comparison below depends on: equal names from another
    // table would mean other state objects.
    EXPECT_EQ(ReadElementTexts(value, copy), 3);
    EXPECT_TRUE(copy.GetData()->IsEqual(*value.GetData()));
}

TEST(KivEnum, StateNamesAndTheirText) {
    Colours c;
    KivEnumVar value(c.root.get(), Name("v"), OptionalSpec());
    std::string text = "old";
    value.GetStateNamesText(text);
    EXPECT_EQ(text, ""); // the empty table
    std::vector<std::string> names{"old"};
    value.GetStateNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(value.Data()[0], nullptr); // a scalar without table holds no state

    value.InitStates(&c.table);
    value.GetStateNamesText(text);
    EXPECT_EQ(text, "Red, Green, Blue");
    value.GetStateNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Red", "Green", "Blue"}));
    // GetStateAt counts through the table and not through the elements: this value has one
    // element, yet index 2 gives Blue. The indices 3 and -1 lie outside the three states and give
    // null.
    EXPECT_EQ(value.Data().GetStateAt(2), c.blue);
    EXPECT_EQ(value.Data().GetStateAt(3), nullptr);
    EXPECT_EQ(value.Data().GetStateAt(-1), nullptr);
}

TEST(KivEnum, EqualityComparesTheStateObjects) {
    Colours c;
    Colours twin; // states of the same names and numbers, other objects
    // Builds data from positions in a table, so {0, 2} becomes pointers to Red and Blue. The size
    // has to be set first, as the loop writes by index. The data refers to the caller's table,
    // which has to outlive it.
    auto dataOf = [](const KivEnumStateTable& table, std::vector<int> picks) {
        auto data = std::make_unique<AEnumData>();
        data->SetStateTable(&table);
        data->SetVectorSize(static_cast<int>(picks.size()));
        for (std::size_t i = 0; i < picks.size(); ++i)
            (*data)[static_cast<int>(i)] = table[static_cast<std::size_t>(picks[i])];
        return data;
    };
    const auto base = dataOf(c.table, {0, 2});
    struct Case {
        std::unique_ptr<AEnumData> other;
        bool equal;
    };
    Case cases[] = {
        {dataOf(c.table, {0, 2}), true},
        {dataOf(c.table, {0, 1}), false},
        {dataOf(twin.table, {0, 2}), false},
        {dataOf(c.table, {0, 2, 2}), false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(base->IsEqual(*k.other), k.equal);
        EXPECT_EQ(base->IsNotEqual(*k.other), !k.equal);
    }
    // Two elements, as in base, so it is the kind of data and not the count that makes the two
    // unequal.
    AIntData ints;
    ints.SetVectorSize(2);
    EXPECT_FALSE(base->IsEqual(ints));
}

TEST(AEnumData, DataKindTableAndGrowth) {
    Colours c;
    AEnumData data;
    EXPECT_EQ(data.GetStateTable(), &AEnumData::EmptyTable());
    EXPECT_EQ(std::string(data.GetTypeName()), "KivEnum");
    EXPECT_EQ(data.GetElementType(), ADataEnum);
    EXPECT_EQ(data.GetElementSize(), 8);
    EXPECT_EQ(data.GetPlugInType(), IKivano::PlugInOther);

    // Data without table (the result of an expression) accepts states copied in, not texts.
    data.SetVectorSize(2);
    EXPECT_NE(data.EnumElements(), nullptr);
    EXPECT_EQ(data.ElementFromText("Red", 0), 0);
    data.CopyElementFrom(*c.green->GetData(), 0);
    EXPECT_EQ(data[0], c.green);

    data.SetStateTable(&c.table);
    const std::unique_ptr<AData> empty = data.NewEmpty();
    EXPECT_EQ(empty->GetEnumStates(), &c.table);
    EXPECT_EQ(empty->GetCount(), 0);

    // Grown elements hold no state until something sets them; the old ones keep theirs.
    data.SetVectorSize(4);
    EXPECT_EQ(data[0], c.green);
    EXPECT_EQ(data[3], nullptr);
    // An element without a state writes nothing between its commas. That holds for the two grown
    // elements and for element 1, which was sized above but not set.
    EXPECT_EQ(data.ValueText(), "{Green, , , }");
    KivEnum value(c.root.get(), Name("v"), OptionalSpec());
    value.AssignData(data);
    EXPECT_EQ(value.GetStateName(3), ACollectedStr::Empty());
    // -1 answers both for an element without a state and for an index past the four elements, so
    // it does not tell the two apart.
    EXPECT_EQ(value.GetStateValue(3), -1);
    EXPECT_EQ(value.GetStateValue(9), -1); // outside the elements
}
