// The drawings of measures and forces make their members when something first needs them: a
// model loads with them put off, and whoever asks for them later (a path, a scene, a dump, a
// listing) finds them as a load that made them at once would have left them, before and after a
// study ran, also where other threads read the tree and several look at once; a walk that leaves
// the makings it would wait for undone reads every list whole while another thread makes them.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/LoadedState.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A chain of driven links (three unless asked) with a study: D2's measure drawing is declared in
// the text with a setting, D3's drawing is named through a path; every other measure and force
// drawing is named by nothing.
std::string DrawnChainText(int links = 3) {
    const chaintest::DrivenChainText chain =
        chaintest::DrivenChainLinks(links, 1.0, [](int i, const std::string& plain) -> std::string {
            if (i == 2)
                return "  KivKinEqSimpleDriver D2 = { KivKinMeasure &J = Main.J2; DriverPos = {0.02}; "
                       "DriverVel = {0.05}; DriverAcc = {0.08}; viewKinMeasure = { Label = Off; }; };\n";
            if (i == 3)
                return "  KivKinEqSimpleDriver D3 = { KivKinMeasure &J = Main.J3; DriverPos = {0.02}; "
                       "DriverVel = {0.05}; DriverAcc = {0.08}; viewKinMeasure.Size = 0.5; };\n";
            return plain;
        });
    return chain.objects + "  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 4;\n" +
           chain.studyReferences + "  };\n};\n";
}

using loadedstate::ExpectSameStates;
using loadedstate::TreeStates;

// The folders below `root` whose members are put off now, and the members put off in place (the
// default drawings of model objects, which put their members off when made, and reactions),
// without making any.
int CountPutOff(KivFolder& root) {
    int count = 0;
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        count += folder->HasMembersPutOff() ? 1 : 0;
        for (unsigned slot = 0; slot < KivFolder::kSlotsInPlace; ++slot)
            count += folder->HasMemberPutOffInPlace(slot) ? 1 : 0;
        for (KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
    return count;
}

// The first force drawing below the folder.
KivDrawForce* FirstForceDrawing(const KivFolder& folder) {
    std::vector<KivDrawObject*> drawings;
    CollectDrawObjects(folder, drawings);
    for (KivDrawObject* drawing : drawings)
        if (auto* force = dynamic_cast<KivDrawForce*>(drawing))
            return force;
    return nullptr;
}

class DrawingsMadeWhenNeededTest : public mechtest::MechAppTest {
protected:
    void TearDown() override {
        KivFolder::SetPuttingOffAllowed(true);
        MechAppTest::TearDown();
    }
    KivMainFolder& Main() { return app->GetMainFolder(); }
    void LoadChain(int links = 3) {
        ASSERT_FALSE(LoadText("chain.kiv", DrawnChainText(links)).has_value()) << log.Text();
    }
    void RunInverseDynamics() {
        auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
        ASSERT_NE(study, nullptr);
        ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
    }
    // The tree of a load where nothing is put off, after the load and after the study ran.
    std::vector<std::string> FullLoadStates(bool run, int links = 3) {
        KivFolder::SetPuttingOffAllowed(false);
        LoadChain(links);
        EXPECT_EQ(CountPutOff(Main()), 0);
        if (run)
            RunInverseDynamics();
        std::vector<std::string> states = TreeStates(Main());
        KivFolder::SetPuttingOffAllowed(true);
        Close();
        return states;
    }
};

TEST_F(DrawingsMadeWhenNeededTest, DrawingsMadeLaterHoldWhatAFullLoadGaveThemAfterTheLoadAndAfterAStudyRan) {
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "after inverse dynamics" : "after the load");
        const std::vector<std::string> full = FullLoadStates(run);
        ASSERT_GT(full.size(), 500u);

        const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
        LoadChain();
        // Per link four measure drawings in the joint, one in the driver and the drawings of the
        // two reaction forces; the text names D2's and D3's measure drawings.
        auto& named = Get<KivDrawKinMeasure>("D2.viewKinMeasure");
        auto& pathNamed = Get<KivDrawKinMeasure>("D3.viewKinMeasure");
        EXPECT_FALSE(named.HasMembersPutOff());
        EXPECT_FALSE(pathNamed.HasMembersPutOff());
        EXPECT_EQ(pathNamed.GetSize().Data()[0], 0.5);
        EXPECT_FALSE(named.GetLabel().IsOn());
        EXPECT_TRUE(Get<KivDrawKinMeasure>("D1.viewKinMeasure").HasMembersPutOff());
        KivDrawForce* force = FirstForceDrawing(Get<KivFolder>("J1"));
        ASSERT_NE(force, nullptr);
        EXPECT_TRUE(force->HasMembersPutOff());
        EXPECT_GE(CountPutOff(Main()), 3 * 7 - 2);
        const std::uint64_t madeByLoad = KivFolder::GetPutOffMemberBuilds() - before;
        if (run)
            RunInverseDynamics();
        // The study ran without making them.
        EXPECT_EQ(KivFolder::GetPutOffMemberBuilds() - before, madeByLoad);
        ExpectSameStates(TreeStates(Main()), full);
        EXPECT_EQ(CountPutOff(Main()), 0);
        Close();
    }
}

// The counters of a drawing: "UpdConfig", "UpdDesign", "UpdOutput".
std::array<std::int32_t, 3> Counters(KivFolder& drawing) {
    std::array<std::int32_t, 3> counts{};
    const char* names[] = {"UpdConfig", "UpdDesign", "UpdOutput"};
    for (int i = 0; i < 3; ++i) {
        auto* counter = dynamic_cast<KivIntVar*>(drawing.FindMember(names[i]));
        EXPECT_NE(counter, nullptr) << names[i];
        counts[i] = counter != nullptr ? counter->Data()[0] : -1;
    }
    return counts;
}

TEST_F(DrawingsMadeWhenNeededTest, TheCountersOfADrawingMadeAfterStudyRunsCountThePassesThatWentByIt) {
    // The counters of D1's measure drawing and of J1's and J2's first force drawings after `runs`
    // runs of the study, in a load that makes every member at once.
    const auto fullCounters = [&](int runs) {
        KivFolder::SetPuttingOffAllowed(false);
        LoadChain();
        for (int r = 0; r < runs; ++r)
            RunInverseDynamics();
        std::array<std::array<std::int32_t, 3>, 3> counts{};
        counts[0] = Counters(Get<KivFolder>("D1.viewKinMeasure"));
        for (const int joint : {1, 2}) {
            KivDrawForce* force = FirstForceDrawing(Get<KivFolder>(joint == 1 ? "J1" : "J2"));
            EXPECT_NE(force, nullptr);
            if (force != nullptr)
                counts[static_cast<std::size_t>(joint)] = Counters(*force);
        }
        KivFolder::SetPuttingOffAllowed(true);
        Close();
        return counts;
    };
    for (const int runs : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(runs) + " runs of the study");
        const auto full = fullCounters(runs);
        const auto fullNextRun = fullCounters(runs + 1);
        // The passes of the study reach the counters: they are more than the load's one.
        EXPECT_EQ(full[0][0], 1);
        if (runs > 0) {
            EXPECT_GT(full[0][2], 1);
        }

        LoadChain();
        auto& drawing = Get<KivFolder>("D1.viewKinMeasure");
        KivDrawForce* force = FirstForceDrawing(Get<KivFolder>("J1"));
        ASSERT_NE(force, nullptr);
        // The counters are put off with the other members, and the study's runs do not make them.
        EXPECT_TRUE(drawing.HasMembersPutOff());
        EXPECT_TRUE(drawing.GetMembersMade().empty());
        for (int r = 0; r < runs; ++r)
            RunInverseDynamics();
        EXPECT_TRUE(drawing.HasMembersPutOff());
        EXPECT_TRUE(force->HasMembersPutOff());
        EXPECT_EQ(Counters(drawing), full[0]);
        EXPECT_EQ(Counters(*force), full[1]);
        // Made now, they count the next run's passes as a drawing made at the load does. A drawing
        // that the same passes went by, made only after that run, catches up on them all.
        KivDrawForce* later = FirstForceDrawing(Get<KivFolder>("J2"));
        ASSERT_NE(later, nullptr);
        RunInverseDynamics();
        EXPECT_EQ(Counters(drawing), fullNextRun[0]);
        EXPECT_EQ(Counters(*force), fullNextRun[1]);
        EXPECT_TRUE(later->HasMembersPutOff());
        EXPECT_EQ(Counters(*later), fullNextRun[2]);
        Close();
    }
}

TEST_F(DrawingsMadeWhenNeededTest, AMeasureDrawingMakesItsMembersForWhoeverNeedsThem) {
    using Ask = std::function<void(KivFolder & main, KivDrawKinMeasure & drawing)>;
    const struct {
        const char* how;
        Ask ask;
        bool madeAfter;
    } cases[] = {
        {"a path through the drawing",
         [](KivFolder& main, auto&) { ASSERT_NE(main.FindByPath("D1.viewKinMeasure.RefLabel"), nullptr); },
         true},
        {"the scene asking for its box",
         [](auto&, KivDrawKinMeasure& drawing) {
             std::array<double, 3> min{}, max{};
             static_cast<ADrawObject&>(drawing).GetBoundingBox(min, max);
             // Half the default size (0.02) either side of the frame, which lies within a metre of
             // the origin: two roundings of numbers below 1.
             EXPECT_NEAR(max[0] - min[0], 2 * 0.02, 4.0 * std::numeric_limits<double>::epsilon());
         },
         true},
        {"a dump of the model",
         [](KivFolder& main, auto&) {
             std::ostringstream dump;
             main.WriteXmlDumpOpen(dump, 0, 0);
             main.WriteXmlDumpClose(dump, 0);
             EXPECT_NE(dump.str().find("ShowLabelBorder"), std::string::npos);
         },
         true},
        {"the list of its members (a tree view)",
         [](KivFolder& main, KivDrawKinMeasure& drawing) {
             auto* named = dynamic_cast<KivFolder*>(main.FindByPath("D2.viewKinMeasure"));
             ASSERT_NE(named, nullptr);
             EXPECT_EQ(drawing.GetMembers().size(), named->GetMembers().size());
             EXPECT_GT(drawing.GetMembers().size(), 20u);
         },
         true},
        {"the path of the drawing itself, its visibility default and a walk over the tree",
         [](KivFolder& main, KivDrawKinMeasure& drawing) {
             ASSERT_EQ(main.FindByPath("D1.viewKinMeasure"), &drawing);
             EXPECT_FALSE(drawing.IsVisibleDefinedInModel());
             std::vector<KivDrawObject*> drawings;
             CollectDrawObjects(main, drawings);
             EXPECT_GE(drawings.size(), 21u);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        LoadChain();
        auto& drawing = Get<KivDrawKinMeasure>("D1.viewKinMeasure");
        ASSERT_TRUE(drawing.HasMembersPutOff());
        c.ask(Main(), drawing);
        EXPECT_EQ(drawing.HasMembersPutOff(), !c.madeAfter);
        if (c.madeAfter) {
            // The defaults of the class, the owner's hidden drawing.
            EXPECT_FALSE(drawing.GetVisible().IsOn());
            EXPECT_TRUE(drawing.GetLabel().IsOn());
            EXPECT_EQ(drawing.GetRefIllustration().Data()[0], -2);
        }
        Close();
    }
}

// Where other threads read the tree the load puts off as much as a headless one; two threads that
// list the whole tree at the same moment, before or after a study ran, each find every member as a
// load that put nothing off left it, and every folder is made once.
TEST_F(DrawingsMadeWhenNeededTest, TwoThreadsListingATreeOtherThreadsReadAtOnceFindWhatAFullLoadGave) {
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "after inverse dynamics" : "after the load");
        const std::vector<std::string> full = FullLoadStates(run);
        LoadChain();
        const int headlessPutOff = CountPutOff(Main());
        if (run)
            RunInverseDynamics();
        const std::uint64_t headlessBuilds = KivFolder::GetPutOffMemberBuilds();
        ExpectSameStates(TreeStates(Main()), full);
        const std::uint64_t oneListing = KivFolder::GetPutOffMemberBuilds() - headlessBuilds;
        Close();

        Main().SetTreeReadByOtherThreads(true);
        LoadChain();
        EXPECT_EQ(CountPutOff(Main()), headlessPutOff) << "the load made nothing more";
        if (run)
            RunInverseDynamics();
        const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
        std::array<std::vector<std::string>, 2> listed;
        std::latch start(2);
        const auto list = [&](std::size_t i) {
            start.arrive_and_wait();
            listed[i] = TreeStates(Main());
        };
        std::thread other(list, 1);
        list(0);
        other.join();
        ExpectSameStates(listed[0], full);
        ExpectSameStates(listed[1], full);
        EXPECT_EQ(CountPutOff(Main()), 0);
        EXPECT_EQ(KivFolder::GetPutOffMemberBuilds() - before, oneListing) << "each folder made once";
        Close();
        Main().SetTreeReadByOtherThreads(false);
    }
}

// The member lists that a walk over the tree read, folder by folder.
using ListsRead = std::vector<std::pair<const KivFolder*, std::vector<KivObject*>>>;

// Walks the tree below `root` within a KivFolder::MakeOnlyWhenFree guard, as the user interface
// walks it while the worker may be making members, listing the folders' members (made where the
// making's lock is free at once) and, every other folder, the members made so far.
void WalkMakingOnlyWhenFree(const KivFolder& root, ListsRead& read) {
    const KivFolder::MakeOnlyWhenFree onlyWhenFree;
    std::vector<const KivFolder*> stack{&root};
    while (!stack.empty()) {
        const KivFolder* folder = stack.back();
        stack.pop_back();
        const KivMemberList& members = read.size() % 2 == 0 ? folder->GetMembers() : folder->GetMembersMade();
        read.emplace_back(folder, std::vector<KivObject*>(members.begin(), members.end()));
        for (KivObject* member : members)
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<const KivFolder*>(member));
    }
}

// Whether every object of `part` is in `whole`, in the same order.
bool IsInOrderIn(const std::vector<KivObject*>& part, const KivMemberList& whole) {
    auto at = whole.begin();
    for (KivObject* object : part) {
        at = std::find(at, whole.end(), object);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

// Where other threads read the tree, a walk that leaves the makings it would wait for undone
// meets another thread's makings: whatever the order in which they meet, it reads each folder's
// member list whole, as it was before a making of it or once that making was over (a folder built
// meanwhile, a part of its final list in order), and the tree ends as a load that put nothing off
// left it.
TEST_F(DrawingsMadeWhenNeededTest, AWalkThatMeetsAMakingElsewhereReadsEveryListAsItWasBeforeOrAfterIt) {
    constexpr int kLinks = 12;
    const std::vector<std::string> full = FullLoadStates(false, kLinks);
    Main().SetTreeReadByOtherThreads(true);
    LoadChain(kLinks);
    std::map<const KivFolder*, std::vector<KivObject*>> before;
    std::vector<const KivFolder*> stack{&Main()};
    while (!stack.empty()) {
        const KivFolder* folder = stack.back();
        stack.pop_back();
        const KivMemberList& members = folder->GetMembersMade();
        before.emplace(folder, std::vector<KivObject*>(members.begin(), members.end()));
        for (KivObject* member : members)
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<const KivFolder*>(member));
    }
    ASSERT_GE(CountPutOff(Main()), kLinks * 7 - 2);

    std::vector<ListsRead> walks;
    std::atomic<bool> made{false};
    std::latch start(2);
    std::thread maker([&] {
        start.arrive_and_wait();
        MakeMembersPutOffBelow(&Main());
        made.store(true);
    });
    start.arrive_and_wait();
    do {
        walks.emplace_back();
        WalkMakingOnlyWhenFree(Main(), walks.back());
    } while (!made.load());
    maker.join();
    EXPECT_EQ(CountPutOff(Main()), 0);

    std::size_t lists = 0;
    for (const ListsRead& walk : walks)
        for (const auto& [folder, members] : walk) {
            ++lists;
            const KivMemberList& now = folder->GetMembersMade();
            const auto found = before.find(folder);
            if (found != before.end())
                EXPECT_TRUE(members == found->second ||
                            std::equal(members.begin(), members.end(), now.begin(), now.end()))
                    << KivObject::GetCompleteName(folder);
            else
                EXPECT_TRUE(IsInOrderIn(members, now)) << KivObject::GetCompleteName(folder);
        }
    // Every walk reaches every folder there was (each list read holds what was there before).
    EXPECT_GE(lists, walks.size() * before.size());
    ExpectSameStates(TreeStates(Main()), full);
    Close();
    Main().SetTreeReadByOtherThreads(false);
}

// Where other threads read the tree, the scene's walk makes the default drawings in one batch,
// holding the model's data lock from its first making to the end of the batch, while another
// thread lists the tree (making what it needs, waiting for what the walk makes) or walks it making
// only what it can at once: each folder is made once, the walk collects every drawing, and the
// tree ends as a load that put nothing off left it.
TEST_F(DrawingsMadeWhenNeededTest, TheScenesBatchOfMakingsMeetsAnotherThreadsReadersAsEachMakingWould) {
    constexpr int kLinks = 6;
    const std::vector<std::string> full = FullLoadStates(false, kLinks);
    const auto drawingsIn = [](const std::vector<std::string>& states) {
        std::vector<std::string> names;
        for (const std::string& state : states)
            if (state.find(": KivDraw") != std::string::npos || state.find(": Kiv3D") != std::string::npos)
                names.push_back(state.substr(0, state.find(": ")));
        return names;
    };
    // The builds of one listing of the whole tree, where nothing made anything before.
    LoadChain(kLinks);
    const std::uint64_t headless = KivFolder::GetPutOffMemberBuilds();
    ExpectSameStates(TreeStates(Main()), full);
    const std::uint64_t oneListing = KivFolder::GetPutOffMemberBuilds() - headless;
    Close();
    const struct {
        const char* reader;
        bool listing; // a listing of the tree, else a walk making only when free
    } cases[] = {{"a listing", true}, {"a walk making only when free", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        Main().SetTreeReadByOtherThreads(true);
        LoadChain(kLinks);
        ASSERT_GT(CountPutOff(Main()), 0);
        const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
        std::vector<KivDrawObject*> drawings;
        std::vector<std::string> listed;
        std::latch start(2);
        std::thread reader([&] {
            start.arrive_and_wait();
            if (c.listing) {
                listed = TreeStates(Main());
            } else {
                ListsRead read;
                WalkMakingOnlyWhenFree(Main(), read);
            }
        });
        start.arrive_and_wait();
        CollectDrawObjects(Main(), drawings);
        reader.join();
        if (c.listing)
            ExpectSameStates(listed, full);
        const std::vector<std::string> states = TreeStates(Main());
        ExpectSameStates(states, full);
        EXPECT_EQ(KivFolder::GetPutOffMemberBuilds() - before, oneListing) << "each folder made once";
        std::vector<std::string> collected;
        for (const KivDrawObject* drawing : drawings)
            collected.push_back(KivObject::GetCompleteName(drawing));
        std::sort(collected.begin(), collected.end());
        std::vector<std::string> expected = drawingsIn(full);
        std::sort(expected.begin(), expected.end());
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(std::includes(collected.begin(), collected.end(), expected.begin(), expected.end()));
        Close();
        Main().SetTreeReadByOtherThreads(false);
    }
}

// A drawing built after the load puts off its members as those of the load do, also where other
// threads read the tree, and lists the members of a drawing the load made.
TEST_F(DrawingsMadeWhenNeededTest, ADrawingBuiltAfterTheLoadPutsOffItsMembersAsTheLoadsDrawingsDo) {
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read by other threads" : "headless");
        Main().SetTreeReadByOtherThreads(read);
        LoadChain();
        auto* later = CreateMember<KivDrawKinMeasure>(&Get<KivFolder>("D1"), "viewLater",
                                                      InitDemand::Optional, EvalMoment::Const);
        EXPECT_TRUE(later->HasMembersPutOff());
        auto& loaded = Get<KivFolder>("D1.viewKinMeasure");
        EXPECT_TRUE(loaded.HasMembersPutOff());
        std::vector<std::string> names;
        for (const KivObject* member : later->GetMembers())
            names.emplace_back(member->GetName().GetView());
        std::vector<std::string> loadedNames;
        for (const KivObject* member : loaded.GetMembers())
            loadedNames.emplace_back(member->GetName().GetView());
        EXPECT_EQ(names, loadedNames);
        EXPECT_GT(names.size(), 20u);
        Close();
    }
    Main().SetTreeReadByOtherThreads(false);
}

} // namespace

namespace {

// Every object below `root` made so far (references as themselves, their targets not followed),
// without making any.
std::set<const KivObject*> ObjectsMade(KivFolder& root) {
    std::set<const KivObject*> objects;
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        for (KivObject* member : folder->GetMembersMade()) {
            objects.insert(member);
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
        }
    }
    return objects;
}

} // namespace

// What the makings of members put off build, at any depth, is a value or of a class declared for
// them (KivFolder::ClassesBuiltPutOff), and none of those is a reference: the walks that look for
// objects of other classes leave the members put off unmade on that ground.
TEST_F(DrawingsMadeWhenNeededTest, WhatTheMakingsBuildIsAValueOrOfAClassDeclaredForThem) {
    LoadChain();
    const std::set<const KivObject*> before = ObjectsMade(Main());
    MakeMembersPutOffBelow(&Main());
    EXPECT_EQ(CountPutOff(Main()), 0);
    const std::vector<const KivRuntimeClass*> declared = KivFolder::ClassesBuiltPutOff();
    const std::set<const KivRuntimeClass*> declaredSet(declared.begin(), declared.end());
    int built = 0;
    std::set<std::string> builtClasses;
    for (const KivObject* object : ObjectsMade(Main())) {
        if (before.count(object) != 0)
            continue;
        ++built;
        const KivRuntimeClass* own = object->GetDynamicRuntimeClass();
        ASSERT_NE(own, nullptr) << KivObject::GetCompleteName(object);
        EXPECT_FALSE(object->IsReference()) << KivObject::GetCompleteName(object);
        if (!object->IsValue()) {
            builtClasses.insert(own->GetClassName());
            EXPECT_EQ(declaredSet.count(own), 1u)
                << KivObject::GetCompleteName(object) << " of " << own->GetClassName();
        }
    }
    // Drawings of every kind the chain's objects put off, their styles, the reactions.
    EXPECT_GT(built, 100);
    EXPECT_GE(builtClasses.size(), 4u);
    for (const KivRuntimeClass* runtimeClass : declared)
        EXPECT_FALSE(runtimeClass->IsDerivedFrom(KivRefObject::GetRuntimeClass()))
            << runtimeClass->GetClassName();
}
