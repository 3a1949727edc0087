/*
 * Tests declaring members from a record, comparing two values and printf-style formatting against
 * a running library. For each test the fixture starts the modules and makes an empty folder, Main,
 * to own the members that the test creates. The globals On and Off come from the global root,
 * which is there only between startup and shutdown. The formatting test needs none of this state
 * and checks text alone.
 */
#include "KivStd/values/ValueOperations.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/values/DeclareMember.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the started library and the owner folder for one test; both are made anew for the next.
class ValueOperationsTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        global = GetKivStdGlobalRoot();
        // A fatal failure here skips the test body but not TearDown, where resetting the still
        // empty owner does nothing.
        ASSERT_NE(global, nullptr);
        owner = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    }
    void TearDown() override {
        // The folder was made after startup and is released before shutdown, the reverse of SetUp.
        owner.reset();
        KivanoShutdown();
    }
    // Gives null both when the global root has no such name and when the member found is not a
    // KivValue.
    KivValue* GlobalValue(const char* name) {
        return dynamic_cast<KivValue*>(global->FindMemberByName(ACollectedStr::Collect(name)));
    }

    KivStdGlobalRoot* global = nullptr;
    std::unique_ptr<KivFolder> owner;
};

} // namespace

TEST_F(ValueOperationsTest, DeclaredMembersTakeTheAccessLevelOnlyWhenTheRecordGivesIt) {
    struct Row {
        const char* name;
        AccessLevel access;
        bool accessGiven;
        AccessLevel expected;
    };
    // The flag decides, not the level: Hidden without the flag gives Normal, and Hidden with it
    // stays Hidden.
    const Row rows[] = {
        {"NoAccessGiven", AccessLevel::Hidden, false, AccessLevel::Normal},
        {"NoAccessGivenSystem", AccessLevel::System, false, AccessLevel::Normal},
        {"HiddenGiven", AccessLevel::Hidden, true, AccessLevel::Hidden},
        {"NormalGiven", AccessLevel::Normal, true, AccessLevel::Normal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KivFolderMemberRecord record{owner.get(),        row.name,   InitDemand::Obligatory,
                                           EvalMoment::PosVar, row.access, row.accessGiven};
        KivSwitchVar* made = DeclareMember<KivSwitchVar>(record);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetOwner(), owner.get());
        EXPECT_EQ(owner->FindMemberByName(ACollectedStr::Collect(row.name)), made);
        EXPECT_EQ(made->GetDynamicRuntimeClass(), KivSwitchVar::GetRuntimeClass());
        EXPECT_EQ(made->GetMemberSpec().GetAccess(), row.expected);
        EXPECT_EQ(made->GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);
        EXPECT_EQ(made->GetMemberSpec().GetEvalMoment(), EvalMoment::PosVar);
    }
    // The same rule for another member type, with Detailed as the level to be ignored. Optional
    // and Const differ from the rows above, which shows that both are taken from the record.
    const KivFolderMemberRecord floatRecord{
        owner.get(), "Scale", InitDemand::Optional, EvalMoment::Const, AccessLevel::Detailed, false};
    KivFloatVar* scale = DeclareMember<KivFloatVar>(floatRecord);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetDynamicRuntimeClass(), KivFloatVar::GetRuntimeClass());
    EXPECT_EQ(scale->GetMemberSpec().GetInitDemand(), InitDemand::Optional);
    EXPECT_EQ(scale->GetMemberSpec().GetAccess(), AccessLevel::Normal);
}

TEST_F(ValueOperationsTest, ValuesEqualComparesTypeShapeAndEveryElement) {
    KivValue* on = GlobalValue("On");
    KivValue* off = GlobalValue("Off");
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    auto* sw = new KivSwitchVar(owner.get(), ACollectedStr::Collect("Sw"), spec);
    auto* pair = new KivSwitch(owner.get(), ACollectedStr::Collect("Pair"), spec);
    // Both elements are On, so the array differs from the global On only in its shape. The
    // dimensions must be set before the elements are written.
    pair->Data().SetDimensions(std::vector<std::int32_t>{2});
    pair->Data()[0] = dynamic_cast<KivEnumState*>(on);
    pair->Data()[1] = dynamic_cast<KivEnumState*>(on);
    auto* number = new KivFloatVar(owner.get(), ACollectedStr::Collect("Number"), spec);

    // A new switch holds Off.
    EXPECT_FALSE(ValuesEqual(*sw, *on));
    EXPECT_TRUE(ValuesEqual(*sw, *off));
    sw->SetOn(true);
    struct Row {
        const char* what;
        const KivValue* a;
        const KivValue* b;
        bool equal;
    };
    // The first two rows compare one pair in both orders, so equality may not depend on which side
    // is the global. The last row differs in type.
    const Row rows[] = {
        {"switch On with global On", sw, on, true},
        {"global On with switch On", on, sw, true},
        {"switch On with global Off", sw, off, false},
        {"two-element switch array with global On", pair, on, false},
        {"switch array with itself", pair, pair, true},
        {"number with global On", number, on, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ValuesEqual(*row.a, *row.b), row.equal);
    }
    EXPECT_EQ(ValuesEqual(*sw, *on), sw->IsOn());
}

TEST_F(ValueOperationsTest, NumbersAreFormattedWholeWhateverTheirLength) {
    EXPECT_EQ(FormatIntDouble("%.*g", 3, 3.14159), "3.14");
    EXPECT_EQ(FormatIntDouble("%.*f", 2, -0.5), "-0.50");
    EXPECT_EQ(FormatIntDouble("%d:%g", 7, 2.5), "7:2.5");

    // Wider than the 1,024-character buffer: measured and formatted again, not cut.
    const std::string wide = FormatIntDouble("%*.1f", 1500, 2.5);
    // This has to be fatal: for a text shorter than three characters, size() - 3 below would wrap
    // around to a huge position.
    ASSERT_EQ(wide.size(), 1500u);
    EXPECT_EQ(wide.substr(wide.size() - 3), "2.5");
    // The width of 1500 less the three characters of "2.5" leaves 1497 spaces, at indices 0 to
    // 1496.
    EXPECT_EQ(wide.find_first_not_of(' '), 1497u);

    std::string text = "old text";
    // The target has content beforehand to show that it is replaced and not appended to.
    AssignFormatted(text, "%.3f", 1.0 / 3.0);
    EXPECT_EQ(text, "0.333");
    AssignFormatted(text, "%1200.0f", 5.0);
    // Fatal, because back() may not be called on an empty string.
    ASSERT_EQ(text.size(), 1200u);
    EXPECT_EQ(text.back(), '5');
}
