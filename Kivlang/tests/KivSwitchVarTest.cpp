#include "Kivlang/KivSwitchVar.h"

#include "Kivlang/HiddenProperty.h"
#include "Kivlang/KivTreeRoots.h"

#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;
using valuetest::GlobalWithSwitchStates;

namespace {

// A folder class that lets the model hide it.
class TestDoc : public KivFolder, public HiddenProperty {
public:
    TestDoc(KivFolder* owner, const char* name)
        : KivFolder(owner, Name(name), OptionalSpec()), HiddenProperty(this) {
        new KivSwitchVar(this, Name("Shown"), OptionalSpec());
    }
};

} // namespace

TEST(KivSwitchVar, HoldsOffOrOnOfTheGlobalRoot) {
    GlobalWithSwitchStates global;
    auto root = MakeRoot("Main");
    auto* flag = static_cast<KivSwitchVar*>(
        KivSwitchVar::GetRuntimeClass()->CreateObject(root.get(), Name("flag"), OptionalSpec()));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->GetData()->ValueText(), "Off");
    EXPECT_EQ(flag->GetValue(), 0);
    std::string names;
    flag->GetStateNamesText(names);
    EXPECT_EQ(names, "Off, On");
    EXPECT_EQ(flag->AssignFromText("On", 0, 1), 1);
    EXPECT_EQ(flag->GetValue(), 1);
    EXPECT_EQ(flag->AssignFromText("on", 0, 1), 0);
    EXPECT_EQ(flag->GetValue(), 1);
    EXPECT_EQ(&KivSwitchVar::GetSwitchStates(), flag->Data().GetStateTable());
}

TEST(KivSwitchVar, WithoutTheGlobalConstantsASwitchHasNoStates) {
    auto root = MakeRoot("Main");
    KivSwitchVar flag(root.get(), Name("flag"), OptionalSpec());
    EXPECT_TRUE(KivSwitchVar::GetSwitchStates().empty());
    EXPECT_EQ(flag.Data()[0], nullptr);
    EXPECT_EQ(flag.AssignFromText("On", 0, 1), 0);

    // A global root without both constants gives none either; one with both is found later.
    GlobalWithSwitchStates global;
    EXPECT_EQ(KivSwitchVar::GetSwitchStates().size(), 2u);
}

// The states are those the root holds when asked, also when one was replaced without the root
// being named anew: asked again and again, the answer follows the root's members.
TEST(KivSwitchVar, StatesFollowAStateReplacedInTheRoot) {
    GlobalWithSwitchStates global;
    const KivEnumStateTable& states = KivSwitchVar::GetSwitchStates();
    ASSERT_EQ(states.size(), 2u);
    KivObject* const on = global.Get()->FindMemberByName(Name("On"));
    ASSERT_EQ(states[1], on);
    EXPECT_EQ(&KivSwitchVar::GetSwitchStates(), &states);
    EXPECT_EQ(KivSwitchVar::GetSwitchStates()[1], on);

    global.Get()->RemoveMember(on);
    EXPECT_TRUE(KivSwitchVar::GetSwitchStates().empty());
    auto* const newOn = new KivEnumState(global.Get(), Name("On"), 1);
    ASSERT_EQ(KivSwitchVar::GetSwitchStates().size(), 2u);
    EXPECT_EQ(KivSwitchVar::GetSwitchStates()[1], newOn);
    delete on;
}

TEST(HiddenProperty, TheModelDecidesOrTheFolderRuleApplies) {
    GlobalWithSwitchStates global;
    struct Case {
        const char* hidden; // the model's value of Hidden; null: not given
        std::optional<bool> decided;
        bool isHidden;
    };
    const Case cases[] = {
        {"On", true, true},
        {"Off", false, false},         // shown although nothing in it was declared
        {nullptr, std::nullopt, true}, // nothing declared: the folder's rule hides it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden != nullptr ? c.hidden : "not given");
        auto root = MakeRoot("Main");
        auto* doc = new TestDoc(root.get(), "Doc");
        ASSERT_EQ(doc->GetMemberCount(), 2u);
        EXPECT_EQ(doc->GetMember(0), doc->GetHiddenMember()); // before the class's own members
        EXPECT_EQ(doc->GetHiddenMember()->GetName(), Name("Hidden"));
        EXPECT_EQ(doc->GetHiddenMember()->GetStampedRuntimeClass(), KivSwitchVar::GetRuntimeClass());
        EXPECT_EQ(doc->GetHiddenMember()->GetMemberSpec(),
                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        if (c.hidden != nullptr) {
            ASSERT_EQ(doc->GetHiddenMember()->AssignFromText(c.hidden, 0, 1), 1);
        }
        EXPECT_EQ(doc->QueryHiddenProperty(), c.decided);
        EXPECT_EQ(doc->IsHidden(), c.isHidden);
    }
}

TEST(HiddenProperty, OnlyTheMixedInSwitchDecides) {
    GlobalWithSwitchStates global;
    auto root = MakeRoot("Main");
    // A folder without the mix-in is decided shown, whatever a member of the name holds.
    KivFolder* plain = MakeFolder(root.get(), "Plain");
    auto* lookalike = new KivSwitchVar(plain, Name("Hidden"), OptionalSpec());
    lookalike->SetRuntimeClass(KivSwitchVar::GetRuntimeClass());
    ASSERT_EQ(lookalike->AssignFromText("On", 0, 1), 1);
    EXPECT_EQ(plain->QueryHiddenProperty(), std::optional<bool>(false));

    // Folders with the mix-in answer each from their own switch.
    auto* shown = new TestDoc(root.get(), "Shown");
    auto* hidden = new TestDoc(root.get(), "Hidden");
    ASSERT_EQ(shown->GetHiddenMember()->AssignFromText("Off", 0, 1), 1);
    ASSERT_EQ(hidden->GetHiddenMember()->AssignFromText("On", 0, 1), 1);
    EXPECT_EQ(shown->QueryHiddenProperty(), std::optional<bool>(false));
    EXPECT_EQ(hidden->QueryHiddenProperty(), std::optional<bool>(true));
    const KivObjectTreeElement& asElement = *hidden;
    EXPECT_EQ(asElement.QueryHiddenProperty(), std::optional<bool>(true));
}

TEST(KivSwitchVar, IsOnAndSetOnReadAndWriteTheGlobalStates) {
    auto root = MakeRoot("Main");
    KivSwitchVar lonely(root.get(), Name("lonely"), OptionalSpec());
    lonely.SetOn(true); // no global states: nothing to set
    EXPECT_FALSE(lonely.IsOn());

    GlobalWithSwitchStates global;
    KivSwitchVar flag(root.get(), Name("flag"), OptionalSpec());
    EXPECT_FALSE(flag.IsOn());
    flag.SetOn(true);
    EXPECT_TRUE(flag.IsOn());
    EXPECT_EQ(flag.GetData()->ValueText(), "On");
    flag.SetOn(false);
    EXPECT_FALSE(flag.IsOn());
    EXPECT_EQ(flag.GetData()->ValueText(), "Off");
    EXPECT_EQ(flag.AssignFromText("On", 0, 1), 1);
    EXPECT_TRUE(flag.IsOn());
}
