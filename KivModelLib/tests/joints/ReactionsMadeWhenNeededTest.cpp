// The reaction of a constraint ("Reaction" of a driver, of a joint's "Constraints") is made when
// something first needs it: a load that nothing in it names the reaction keeps its place among
// the members and among the configuration folders, and whoever asks for it later (a path, a
// listing, a dump, the constraint itself, a study) finds it as a load that made it at once would
// have left it. A model that names a reaction loads as such a load does, its errors included.

#include "KivModelLib/tests/LoadedState.h"
#include "KivModelLib/tests/PutOffLoadTest.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using loadedstate::ExpectSameStates;
using loadedstate::TreeStates;
using putoffload::ChainText;

// The reactions among the registered configuration folders, each with its place in construction
// order, by complete name.
std::map<std::string, std::size_t> ReactionPlaces() {
    std::map<std::string, std::size_t> places;
    const KivConfigRegistry* registry = KivConfigRegistry::Current();
    if (registry == nullptr)
        return places;
    for (std::size_t i = 0; i < registry->folders.size(); ++i)
        if (auto* reaction = dynamic_cast<KivReacForce*>(registry->folders[i]))
            places[KivObject::GetCompleteName(reaction)] = i;
    return places;
}

const char* const kConstraints[] = {"D1", "D2", "D3", "J1.Constraints", "J2.Constraints", "J3.Constraints"};

class ReactionsMadeWhenNeededTest : public putoffload::PutOffLoadTest {
protected:
    // How many constraints of the chain keep their reaction put off.
    int CountPutOff() {
        int count = 0;
        for (const char* path : kConstraints)
            count += Get<KivKinEq>(path).HasMemberPutOffInPlace(KivKinEq::kReactionSlot) ? 1 : 0;
        return count;
    }
    // The tree and the reactions' registry places after a load that makes every member at once,
    // after `then`.
    auto FullLoad(const std::string& text, const std::function<void()>& then = {}) {
        return PutOffLoadTest::FullLoad(
            text, [this] { return CountPutOff(); }, ReactionPlaces, then);
    }
};

TEST_F(ReactionsMadeWhenNeededTest, ALoadWithoutStudyPutsTheReactionsOffAndTheyHoldWhatAFullLoadGaveThem) {
    const std::string text = ChainText("", false);
    const auto full = FullLoad(text);
    ASSERT_GT(full.states.size(), 300u);
    ASSERT_EQ(full.recorded.size(), 6u);

    const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
    ASSERT_EQ(LoadModel(text), "");
    EXPECT_EQ(CountPutOff(), 6);
    // The load made none; the members listed so far leave the reaction out, its name is not
    // among them, and a lookup of another name leaves it put off.
    EXPECT_EQ(KivFolder::GetPutOffMemberBuilds(), before);
    auto& d1 = Get<KivKinEq>("D1");
    for (KivObject* member : d1.GetMembersMade())
        EXPECT_NE(member->GetName().GetView(), "Reaction");
    EXPECT_NE(d1.FindMember("WeightPos"), nullptr);
    EXPECT_TRUE(d1.HasMemberPutOffInPlace(KivKinEq::kReactionSlot));
    // Listing the tree makes them all, each in its place, as a full load left them.
    ExpectSameStates(TreeStates(Main()), full.states);
    EXPECT_EQ(CountPutOff(), 0);
    EXPECT_EQ(ReactionPlaces(), full.recorded);
    Close();
}

TEST_F(ReactionsMadeWhenNeededTest, EveryReaderOfAReactionMakesItAsAFullLoadLeftIt) {
    const std::string text = ChainText("", false);
    const auto full = FullLoad(text);
    ASSERT_FALSE(full.states.empty());
    // The state of D2's reaction in the full load.
    std::string fullReaction;
    for (const std::string& state : full.states)
        if (state.rfind("Main.D2.Reaction: ", 0) == 0)
            fullReaction = state;
    ASSERT_NE(fullReaction, "");

    using Ask = std::function<void(KivMainFolder & main, KivKinEq & d2)>;
    const struct {
        const char* how;
        Ask ask;
    } cases[] = {
        {"a path through the reaction",
         [](KivMainFolder& main, KivKinEq&) { EXPECT_NE(main.FindByPath("D2.Reaction.Fout"), nullptr); }},
        {"the constraint asking for it", [](KivMainFolder&, KivKinEq& d2) { d2.GetReaction(); }},
        {"the list of the constraint's members",
         [](KivMainFolder&, KivKinEq& d2) { EXPECT_GT(d2.GetMembers().size(), 10u); }},
        {"a dump of the model",
         [](KivMainFolder& main, KivKinEq&) {
             std::ostringstream dump;
             main.WriteXmlDumpOpen(dump, 0, 0);
             main.WriteXmlDumpClose(dump, 0);
             EXPECT_NE(dump.str().find("Reaction"), std::string::npos);
         }},
        {"a search of the tree by name",
         [](KivMainFolder& main, KivKinEq&) {
             std::vector<KivObject*> found;
             main.CollectMembersToDepth(found, "Reaction", -1, 0);
             EXPECT_GE(found.size(), 6u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_EQ(LoadModel(text), "");
        auto& d2 = Get<KivKinEq>("D2");
        ASSERT_TRUE(d2.HasMemberPutOffInPlace(KivKinEq::kReactionSlot));
        c.ask(Main(), d2);
        EXPECT_FALSE(d2.HasMemberPutOffInPlace(KivKinEq::kReactionSlot));
        auto* reaction = dynamic_cast<KivReacForce*>(d2.FindMember("Reaction"));
        ASSERT_NE(reaction, nullptr);
        EXPECT_EQ(&d2.GetReaction(), reaction);
        EXPECT_EQ(reaction->GetOwningConstraint(), &d2);
        EXPECT_EQ(reaction->GetConfigurationState(), 1);
        EXPECT_EQ("Main.D2.Reaction: " + loadedstate::LoadedState(*reaction), fullReaction);
        Close();
    }
}

TEST_F(ReactionsMadeWhenNeededTest, AStudyMakesTheReactionsItCollectsAndComputesWhatAFullLoadDoes) {
    const std::string text = ChainText("", true);
    const auto full = FullLoad(text, [this] { RunInverseDynamics(); });
    ASSERT_FALSE(full.states.empty());
    ASSERT_EQ(LoadModel(text), "");
    // The study collected every reaction of the chain when it was configured.
    EXPECT_EQ(CountPutOff(), 0);
    EXPECT_EQ(ReactionPlaces(), full.recorded);
    RunInverseDynamics();
    ExpectSameStates(TreeStates(Main()), full.states);
    Close();
}

TEST_F(ReactionsMadeWhenNeededTest, AModelThatNamesAReactionLoadsAsAFullLoad) {
    const struct {
        const char* how;
        std::string text;
        const char* namedPath;
    } cases[] = {
        {"a body setting its type",
         ChainText("", false,
                   "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; "
                   "DriverVel = {0.05}; DriverAcc = {0.08}; Reaction = { Type = {NonNegative}; }; };\n"),
         "D2"},
        {"an expression reading its output", ChainText("  KivVector Probe = Main.D3.Reaction.Fout;\n", false),
         "D3"},
        {"a path assignment to a joint's reaction",
         ChainText("  J1.Constraints.Reaction.Type = {On, On, On, Off, Off};\n", false), "J1.Constraints"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto full = FullLoad(c.text);
        ASSERT_FALSE(full.states.empty());
        ASSERT_EQ(LoadModel(c.text), "");
        EXPECT_FALSE(Get<KivKinEq>(c.namedPath).HasMemberPutOffInPlace(KivKinEq::kReactionSlot));
        EXPECT_EQ(CountPutOff(), 5);
        ExpectSameStates(TreeStates(Main()), full.states);
        EXPECT_EQ(ReactionPlaces(), full.recorded);
        Close();
    }
}

TEST_F(ReactionsMadeWhenNeededTest, AnErrorOfAReactionStopsTheLoadWithTheMessageOfAFullLoad) {
    const struct {
        const char* how;
        std::string text;
        const char* expected;
    } cases[] = {
        {"a ForceDep row whose reaction is on",
         ChainText("", false,
                   "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; "
                   "DriverVel = {0.05}; DriverAcc = {0.08}; CType = {ForceDep}; };\n"),
         "Reactions associated with kinematic constraints set to 'ForceDep' must be 'Off'"},
        {"a type of the wrong size",
         ChainText("", false,
                   "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; "
                   "DriverVel = {0.05}; DriverAcc = {0.08}; Reaction = { Type = {On, On}; }; };\n"),
         "Number of elements in type specification must match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        KivFolder::SetPuttingOffAllowed(false);
        const std::string fullStop = LoadModel(c.text);
        Close();
        KivFolder::SetPuttingOffAllowed(true);
        EXPECT_NE((fullStop + log.Text()).find(c.expected), std::string::npos) << fullStop;
        const std::string stop = LoadModel(c.text);
        Close();
        EXPECT_EQ(stop, fullStop);
    }
}

} // namespace
