/*
 * Checks the echo, scene update, display priority and select-on-load settings of an operation.
 * Some tests make a settings folder or a single priority below the fixture's main folder, then
 * read it both through typed accessors and by member name. The others read the class descriptors
 * alone, for documentation texts and ancestry, and need no object.
 */
#include "KivStd/operations/KivOprSetUI.h"

#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace studytest;

using KivOprSetUITest = StudyTest;

TEST_F(KivOprSetUITest, SettingsEchoAndRedrawByDefaultWithNormalPriority) {
    auto* settings = CreateMember<KivOprSetUI>(main, "Settings", InitDemand::Optional, EvalMoment::Const);
    EXPECT_EQ(MemberNames(*settings),
              (std::vector<std::string>{"Echo", "ModelSceneUpdate", "DisplayPriority", "SelectOnLoad"}));
    EXPECT_TRUE(settings->IsEchoOn());
    EXPECT_TRUE(settings->IsModelSceneUpdateOn());
    EXPECT_FALSE(settings->IsSelectOnLoadOn());
    EXPECT_EQ(settings->GetDisplayPriority().GetFirstStateName().GetView(), "PriorityNormal");
    // These values do not count from zero: PriorityNormal is the second of three states and has
    // the value 3, and PriorityHigh has 4.
    EXPECT_EQ(settings->GetDisplayPriority().GetValue(), 3);
    for (const char* name : {"Echo", "ModelSceneUpdate", "DisplayPriority", "SelectOnLoad"}) {
        const MemberSpec& spec = settings->FindMemberPath(name)->GetMemberSpec();
        EXPECT_EQ(spec, MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)) << name;
    }
    // The switch is changed through the member found by name and read through the accessor, so
    // both must reach the same object.
    static_cast<KivSwitchVar*>(settings->FindMemberPath("Echo"))->SetOn(false);
    EXPECT_FALSE(settings->IsEchoOn());
}

TEST_F(KivOprSetUITest, TheSceneUpdateSwitchIsDocumentedForWhatItDoes) {
    const KivRuntimeClass* settings = KivOprSetUI::GetRuntimeClass();
    const std::string_view echo = settings->FindMemberDocumentation("Echo", KivMemberDocKind::Member);
    const std::string_view update =
        settings->FindMemberDocumentation("ModelSceneUpdate", KivMemberDocKind::Member);
    EXPECT_EQ(echo, "Switch for definition of operation output to the output log and views.");
    // The scene switch needs a text of its own; a repeat of the one for Echo would say nothing
    // about redrawing.
    EXPECT_NE(update, echo);
    // It tells what the switch updates and which pictures the recorders take.
    for (const char* part : {"model scene", "model views are redrawn", "camera recorders",
                             "one picture at the end of each of its time steps", "initial conditions"})
        EXPECT_NE(update.find(part), std::string_view::npos) << part << "\n" << update;
}

TEST_F(KivOprSetUITest, AFreeStandingPriorityStartsLowAndKnowsThreeStates) {
    auto* priority = CreateMember<KivDisplayPriority>(main, "p", InitDemand::Optional, EvalMoment::Const);
    // The same type starts at PriorityNormal inside a settings folder, so that default belongs to
    // the folder and not to the enumeration.
    EXPECT_EQ(priority->GetFirstStateName().GetView(), "PriorityLow");
    std::string names;
    priority->GetStateNamesText(names);
    EXPECT_EQ(names, "PriorityLow, PriorityNormal, PriorityHigh");
    EXPECT_EQ(priority->AssignFromText("PriorityHigh", 0, 1), 1);
    EXPECT_EQ(priority->GetValue(), 4);
}

TEST_F(KivOprSetUITest, SettingsClassesKeepTheirPlaceInTheClassTree) {
    // The rows with false keep the check honest: an IsDerivedFrom that always said yes would pass
    // the others. KivOprData, for one, is not a KivOprSet.
    const struct {
        const KivRuntimeClass* derived;
        const KivRuntimeClass* base;
        bool answer;
    } cases[] = {
        {KivOprSetUI::GetRuntimeClass(), KivOprSet::GetRuntimeClass(), true},
        {KivOprSetUI::GetRuntimeClass(), KivOprBase::GetRuntimeClass(), true},
        {KivOprSetSolver::GetRuntimeClass(), KivOprSet::GetRuntimeClass(), true},
        {KivOprData::GetRuntimeClass(), KivOprSet::GetRuntimeClass(), false},
        {KivOprSetUI::GetRuntimeClass(), KivConfigFolder::GetRuntimeClass(), false},
        {KivDisplayPriority::GetRuntimeClass(), KivEnumVar::GetRuntimeClass(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.derived->IsDerivedFrom(c.base), c.answer)
            << c.derived->GetClassName() << " " << c.base->GetClassName();
}
