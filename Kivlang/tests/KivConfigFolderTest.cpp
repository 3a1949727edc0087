#include "Kivlang/KivConfigFolder.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "ObjectTreeTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/ATex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace objtreetest;

namespace configtest {

// A configuration folder whose set-up configures the folders it needs and writes
// "<name>:configure" into the journal; its moment hooks and member updates write
// "<name>:<pass><moment>".
class TestConfig : public KivConfigFolder {
    KIV_RUNTIME_CLASS(TestConfig)
    TestConfig(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : KivConfigFolder(owner, Name(name), OptionalSpec()), m_journal(journal) {}

    std::vector<TestConfig*> needs;
    // Run at the end of the set-up (a folder that makes members when it is configured).
    std::function<void()> onConfigure;

    void ConfigureHook() override {
        for (TestConfig* need : needs)
            ConfigureDependency(*need);
        Note("configure");
        if (onConfigure)
            onConfigure();
    }
    bool MomentHook(EvalMoment moment) override {
        Note("moment" + std::to_string(static_cast<int>(moment)));
        return true;
    }
    bool ReevaluationHook(EvalMoment moment) override {
        Note("reevaluate" + std::to_string(static_cast<int>(moment)));
        return true;
    }
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override {
        Note("members" + std::to_string(static_cast<int>(moment)));
        return KivConfigFolder::EvaluateMembersAtMoment(moment);
    }

private:
    void Note(const std::string& what) {
        if (m_journal != nullptr)
            m_journal->push_back(std::string(GetName().GetView()) + ":" + what);
    }

    std::vector<std::string>* m_journal;
};

// A value whose update (its evaluation callback) writes "<name>:update" into the journal.
class JournalValue : public KivRealObject {
public:
    JournalValue(KivFolder* owner, const char* name, EvalMoment moment, std::vector<std::string>* journal)
        : KivRealObject(owner, Name(name), MemberSpec(InitDemand::Optional, moment, AccessLevel::Normal)),
          m_journal(journal) {
        SetValueFlag();
    }
    void Update() override { m_journal->push_back(std::string(GetName().GetView()) + ":update"); }

private:
    std::vector<std::string>* m_journal;
};

constexpr KivClassInfo kTestConfigInfo{"TestConfig", KivClassKind::Hidden,
                                       nullptr,      nullptr,
                                       nullptr,      &KivConfigFolder::GetRuntimeClass,
                                       "",           false,
                                       false,        false,
                                       nullptr};

KIV_DEFINE_RUNTIME_CLASS(TestConfig, kTestConfigInfo)

// A model root "Main" named as the current model root for the time of a test.
struct ModelFixture {
    ModelFixture() : main(nullptr, Name("Main"), DeclaredSpec()), scope(&main) {
        // Kivano builds every class descriptor before the first object exists.
        TestConfig::GetRuntimeClass();
    }

    // A configuration folder below `owner` (the model root when null).
    TestConfig* Add(const char* name, KivFolder* owner = nullptr) {
        auto* folder = new TestConfig(owner != nullptr ? owner : &main, name, &journal);
        byName[name] = folder;
        return folder;
    }
    KivConfigRegistry& Registry() { return main.GetConfigRegistry(); }
    std::vector<std::string> OrderedNames() {
        std::vector<std::string> names;
        for (const KivConfigFolder* folder : Registry().ordered)
            names.emplace_back(folder->GetName().GetView());
        return names;
    }
    std::vector<std::string> TakeJournal() {
        std::vector<std::string> taken;
        taken.swap(journal);
        return taken;
    }

    KivMainFolder main;
    ModelRootScope scope;
    std::vector<std::string> journal;
    std::map<std::string, TestConfig*> byName;
};

} // namespace configtest

using namespace configtest;

TEST(KivConfigFolder, DependenciesAreConfiguredFirstAndOrderedBeforeTheirDependents) {
    struct Case {
        const char* title;
        std::vector<const char*> folders;                       // in construction order
        std::vector<std::pair<const char*, const char*>> needs; // (folder, dependency), in order
        std::vector<std::string> configured;
        std::vector<std::string> ordered;
    };
    const Case cases[] = {
        {"chain P needs R, R needs Q",
         {"P", "Q", "R"},
         {{"P", "R"}, {"R", "Q"}},
         {"Q:configure", "R:configure", "P:configure"},
         {"Q", "R", "P"}},
        {"independent folders keep construction order",
         {"C", "A", "B"},
         {},
         {"C:configure", "A:configure", "B:configure"},
         {"C", "A", "B"}},
        {"diamond with a repeated dependency",
         {"Top", "Left", "Right", "Base"},
         {{"Top", "Left"}, {"Top", "Right"}, {"Top", "Left"}, {"Left", "Base"}, {"Right", "Base"}},
         {"Base:configure", "Left:configure", "Right:configure", "Top:configure"},
         {"Base", "Left", "Right", "Top"}},
        {"a later folder needed by an earlier one moves ahead of it",
         {"X", "Y", "Z"},
         {{"Y", "Z"}},
         {"X:configure", "Z:configure", "Y:configure"},
         {"X", "Z", "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ModelFixture m;
        for (const char* name : c.folders)
            m.Add(name);
        for (const auto& [folder, dependency] : c.needs)
            m.byName[folder]->needs.push_back(m.byName[dependency]);
        KivConfigFolder::ConfigureModel(m.main);
        EXPECT_EQ(m.TakeJournal(), c.configured);
        KivConfigFolder::SetupDependencyArray();
        EXPECT_EQ(m.OrderedNames(), c.ordered);
        for (const auto& [name, folder] : m.byName)
            EXPECT_EQ(folder->GetConfigurationState(), 1) << name;
        // Repeated needs are recorded as often as they were configured.
        EXPECT_EQ(m.byName[c.folders.front()]->GetConfigDependencies().size(),
                  static_cast<std::size_t>(std::count_if(c.needs.begin(), c.needs.end(), [&](const auto& n) {
                      return std::string(n.first) == c.folders.front();
                  })));
    }
}

TEST(KivConfigFolder, RandomDependencyGraphsOrderEveryFolderAfterItsDependencies) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 20; ++round) {
        ModelFixture m;
        const int count = 5 + static_cast<int>(random() % 40);
        std::vector<TestConfig*> folders;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("F" + std::to_string(i));
        for (int i = 0; i < count; ++i)
            folders.push_back(m.Add(names[i].c_str()));
        // Edges only from a higher to a lower rank of a random permutation: no circle.
        std::vector<int> rank(count);
        std::iota(rank.begin(), rank.end(), 0);
        std::shuffle(rank.begin(), rank.end(), random);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j)
                if (rank[i] > rank[j] && random() % 4 == 0)
                    folders[i]->needs.push_back(folders[j]);
        KivConfigFolder::ConfigureModel(m.main);
        KivConfigFolder::SetupDependencyArray();
        const auto& ordered = m.Registry().ordered;
        ASSERT_EQ(ordered.size(), folders.size());
        std::map<const KivConfigFolder*, std::size_t> position;
        for (std::size_t i = 0; i < ordered.size(); ++i)
            EXPECT_TRUE(position.emplace(ordered[i], i).second) << "placed twice";
        std::map<const KivConfigFolder*, std::size_t> configuredAt;
        const auto journal = m.TakeJournal();
        for (std::size_t i = 0; i < journal.size(); ++i)
            configuredAt[m.byName[journal[i].substr(0, journal[i].find(':'))]] = i;
        for (const TestConfig* folder : folders) {
            for (const TestConfig* need : folder->needs) {
                EXPECT_LT(position[need], position[folder]);
                EXPECT_LT(configuredAt[need], configuredAt[folder]);
            }
        }
    }
}

TEST(KivConfigFolder, ACircleIsRefusedAtTheFolderWhereItCloses) {
    struct Case {
        const char* title;
        std::vector<std::pair<const char*, const char*>> needs;
        const char* closesAt;
    };
    const Case cases[] = {
        {"two folders need each other", {{"A", "B"}, {"B", "A"}}, "A"},
        {"a folder needs itself", {{"A", "A"}}, "A"},
        {"a circle behind a chain", {{"A", "B"}, {"B", "C"}, {"C", "B"}}, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ModelFixture m;
        for (const char* name : {"A", "B", "C"})
            m.Add(name);
        for (const auto& [folder, dependency] : c.needs)
            m.byName[folder]->needs.push_back(m.byName[dependency]);
        try {
            KivConfigFolder::ConfigureModel(m.main);
            ADD_FAILURE() << "no error";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_EQ(error.ToString(), "ERROR(OBJ1) :     :   '" + std::string(c.closesAt) +
                                            "'  :  Circular dependency in configuration.\n");
            EXPECT_EQ(error.GetKind(), AUsrIO::FatalError);
        }
        // No folder of the failed chain is left "being configured".
        for (const auto& [name, folder] : m.byName)
            EXPECT_NE(folder->GetConfigurationState(), -1) << name;
    }
}

TEST(KivConfigFolder, ConfiguringTwiceRunsTheSetUpOnce) {
    ModelFixture m;
    TestConfig* a = m.Add("A");
    TestConfig* b = m.Add("B");
    b->needs = {a, a};
    a->Configure();
    a->Configure();
    b->Configure();
    KivConfigFolder::ConfigureModel(m.main);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"A:configure", "B:configure"}));
    EXPECT_EQ(b->GetConfigDependencies(), (std::vector<KivConfigFolder*>{a, a}));
}

TEST(KivConfigFolder, RecordsEveryDependencyInOrderWithRepeatsHoweverManyThereAre) {
    // Up to two in place, more on the heap: the counts on both sides of each growth.
    for (const std::size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 17u}) {
        SCOPED_TRACE(count);
        ModelFixture m;
        std::vector<TestConfig*> needed;
        for (const char* name : {"A", "B", "C"})
            needed.push_back(m.Add(name));
        TestConfig* dependent = m.Add("D");
        std::vector<KivConfigFolder*> expected;
        for (std::size_t i = 0; i < count; ++i) {
            // A, B, C, B, A, A, ...: repeats, next to each other and apart.
            TestConfig* folder = needed[(i * i + i / 2) % needed.size()];
            dependent->needs.push_back(folder);
            expected.push_back(folder);
        }
        KivConfigFolder::ConfigureModel(m.main);
        EXPECT_EQ(dependent->GetConfigDependencies(), expected);
        KivConfigFolder::SetupDependencyArray();
        EXPECT_EQ(m.OrderedNames().back(), "D");
    }
}

TEST(KivConfigFolder, AWrongOwnerEndsTheConfigurationAndLeavesTheFolderUnconfigured) {
    ModelFixture m;
    TestConfig* a = m.Add("A");
    a->GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), true);
    EXPECT_THROW(a->Configure(), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(a->GetConfigurationState(), 0);
    EXPECT_TRUE(m.TakeJournal().empty());
}

TEST(KivConfigFolder, TheModelIsConfiguredThroughFoldersAndReferencesEachFolderOnce) {
    // Main { Direct, Group { Inner, Sub { Deep } }, Other { &ToInner = Group.Inner; Late } }
    ModelFixture m;
    KivFolder* group = MakeFolder(&m.main, "Group");
    m.Add("Direct");
    TestConfig* inner = m.Add("Inner", group);
    KivFolder* sub = MakeFolder(group, "Sub");
    m.Add("Deep", sub);
    KivFolder* other = MakeFolder(&m.main, "Other");
    MakeReference(other, "ToInner", inner);
    m.Add("Late", other);
    EXPECT_EQ(CollectConfigFolders(other), (std::vector<KivConfigFolder*>{inner, m.byName["Late"]}));
    KivConfigFolder::ConfigureModel(m.main);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"Direct:configure", "Inner:configure",
                                                         "Deep:configure", "Late:configure"}));
}

namespace configtest {

// A random model below `m.main`: folders and configuration folders a few levels deep, references
// from folders to folders anywhere (across the root's members, back to their owners, in circles),
// dependencies from configuration folders on earlier ones, and configuration folders that make a
// new configuration folder below some folder when they are configured. The same seed builds the
// same model.
void BuildRandomModel(ModelFixture& m, std::uint32_t seed, int& made) {
    std::mt19937 random(seed);
    std::vector<KivFolder*> folders{&m.main};
    std::vector<TestConfig*> configs;
    const int count = 6 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
        // Owners among the first folders more often: some of the root's members hold deep trees.
        KivFolder* owner = folders[random() % std::min<std::size_t>(folders.size(), 1 + random() % 6)];
        const std::string name = "O" + std::to_string(i);
        if (random() % 3 == 0) {
            folders.push_back(MakeFolder(owner, name.c_str()));
            continue;
        }
        TestConfig* config = m.Add(name.c_str(), owner);
        if (!configs.empty() && random() % 3 == 0)
            config->needs.push_back(configs[random() % configs.size()]);
        configs.push_back(config);
        folders.push_back(config);
    }
    const int references = static_cast<int>(random() % 12);
    for (int i = 0; i < references; ++i) {
        KivFolder* owner = folders[1 + random() % (folders.size() - 1)];
        KivFolder* target = folders[1 + random() % (folders.size() - 1)];
        MakeReference(owner, ("R" + std::to_string(i)).c_str(), target);
    }
    for (TestConfig* config : configs) {
        if (random() % 4 != 0)
            continue;
        KivFolder* owner = folders[1 + random() % (folders.size() - 1)];
        std::vector<std::string>* journal = &m.journal;
        config->onConfigure = [owner, journal, &made] {
            new TestConfig(owner, ("N" + std::to_string(made++)).c_str(), journal);
        };
    }
}

} // namespace configtest

TEST(KivConfigFolder, TheModelIsConfiguredInTheOrderOfAFreshWalkFromEachMemberFolder) {
    // The order of ConfigureModel: the root's configuration folders, then for each member folder
    // in turn the configuration folders that CollectConfigFolders finds below it at that time.
    const auto configureByFreshWalks = [](KivFolder& root) {
        const std::size_t count = root.GetMemberCount();
        for (std::size_t i = 0; i < count; ++i)
            if (KivConfigFolder* folder = KivConfigFolder::DynamicCast(root.GetMember(i)))
                folder->Configure();
        for (std::size_t i = 0; i < count; ++i) {
            KivObject* member = root.GetMember(i);
            if (!member->IsKindOfFolder())
                continue;
            for (KivConfigFolder* folder : CollectConfigFolders(member))
                folder->Configure();
        }
    };
    std::mt19937 seeds(20261221);
    for (int round = 0; round < 60; ++round) {
        const std::uint32_t seed = seeds();
        SCOPED_TRACE(seed);
        std::vector<std::string> expected;
        int expectedMade = 0;
        {
            ModelFixture m;
            BuildRandomModel(m, seed, expectedMade);
            configureByFreshWalks(m.main);
            expected = m.TakeJournal();
        }
        ModelFixture m;
        int made = 0;
        BuildRandomModel(m, seed, made);
        KivConfigFolder::ConfigureModel(m.main);
        EXPECT_EQ(m.TakeJournal(), expected);
        EXPECT_EQ(made, expectedMade);
    }
}

TEST(KivConfigFolder, OrderingRunsAgainOnlyWhenFoldersWereAdded) {
    ModelFixture m;
    TestConfig* p = m.Add("P");
    TestConfig* q = m.Add("Q");
    p->needs = {q};
    KivConfigFolder::ConfigureModel(m.main);
    KivConfigFolder::SetupDependencyArray();
    EXPECT_EQ(m.OrderedNames(), (std::vector<std::string>{"Q", "P"}));
    // The list is not rebuilt while nothing was added: a change made to it by hand survives.
    std::swap(m.Registry().ordered[0], m.Registry().ordered[1]);
    KivConfigFolder::SetupDependencyArray();
    EXPECT_EQ(m.OrderedNames(), (std::vector<std::string>{"P", "Q"}));
    TestConfig* r = m.Add("R");
    r->needs = {p};
    r->Configure();
    KivConfigFolder::SetupDependencyArray();
    EXPECT_EQ(m.OrderedNames(), (std::vector<std::string>{"Q", "P", "R"}));
}

TEST(KivConfigFolder, DestroyedFoldersLeaveEmptyEntriesAndAClosedModelIsLeftAlone) {
    ModelFixture m;
    TestConfig* a = m.Add("A");
    TestConfig* b = m.Add("B");
    TestConfig* c = m.Add("C");
    c->needs = {a};
    KivConfigFolder::ConfigureModel(m.main);
    delete b;
    EXPECT_EQ(m.Registry().folders, (std::vector<KivConfigFolder*>{a, nullptr, c}));
    KivConfigFolder::SetupDependencyArray();
    EXPECT_EQ(m.OrderedNames(), (std::vector<std::string>{"A", "C"}));
    // Closing: the registry is emptied first, then the objects go; a folder of the new model at
    // the same position is not touched by an old folder's destructor.
    KivConfigFolder::ClearRegistry();
    EXPECT_TRUE(m.Registry().folders.empty());
    EXPECT_TRUE(m.Registry().ordered.empty());
    TestConfig* fresh = m.Add("Fresh");
    delete a;
    EXPECT_EQ(m.Registry().folders, (std::vector<KivConfigFolder*>{fresh}));
}

TEST(KivConfigFolder, OrderedPassesRunEachConfigurationFolderOncePerMomentInDependencyOrder) {
    // Main { Plain { Q { q }, P { Sub { R } } } }; P needs R, R needs Q.
    ModelFixture m;
    KivFolder* plain = MakeFolder(&m.main, "Plain");
    TestConfig* q = m.Add("Q", plain);
    TestConfig* p = m.Add("P", plain);
    KivFolder* sub = MakeFolder(p, "Sub");
    TestConfig* r = m.Add("R", sub);
    new JournalValue(q, "q", EvalMoment::DesignVar, &m.journal);
    new JournalValue(q, "qConst", EvalMoment::Const, &m.journal);
    p->needs = {r};
    r->needs = {q};
    KivConfigFolder::ConfigureModel(m.main);
    KivConfigFolder::SetupDependencyArray();
    m.TakeJournal();

    struct Case {
        EvalMoment moment;
        void (KivFolder::*pass)(EvalMoment);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Below ConfigVar the folders pass like plain folders: tree order.
        {EvalMoment::Const,
         &KivFolder::RunMemberUpdates,
         {"Q:members2", "qConst:update", "P:members2", "R:members2"}},
        {EvalMoment::Const, &KivFolder::RunMomentHooks, {"Q:moment2", "P:moment2", "R:moment2"}},
        // From ConfigVar on: dependency order, each folder once, the value update once.
        {EvalMoment::DesignVar,
         &KivFolder::RunMemberUpdates,
         {"Q:members4", "q:update", "R:members4", "P:members4"}},
        {EvalMoment::DesignVar, &KivFolder::RunMomentHooks, {"Q:moment4", "R:moment4", "P:moment4"}},
        {EvalMoment::DesignVar,
         &KivFolder::RunReevaluationHooks,
         {"Q:reevaluate4", "R:reevaluate4", "P:reevaluate4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.moment));
        m.main.PassForMoment(c.moment);
        (m.main.*c.pass)(c.moment);
        EXPECT_EQ(m.TakeJournal(), c.expected);
        // A second run within the same moment finds the pass done.
        (m.main.*c.pass)(c.moment);
        if (c.moment >= EvalMoment::ConfigVar)
            EXPECT_TRUE(m.TakeJournal().empty());
        else
            EXPECT_EQ(m.TakeJournal(), c.expected);
    }
}

TEST(KivConfigFolder, TheFirstFolderAPassReachesRunsItsOwnHookOnceWhetherOrderedOrNot) {
    ModelFixture m;
    m.Add("A");
    KivConfigFolder::SetupDependencyArray();
    m.main.PassForMoment(EvalMoment::DesignVar);
    m.main.RunMomentHooks(EvalMoment::DesignVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"A:moment4"}));
    // Not in the (now empty) ordered list: its own hook runs in its ordinary pass instead.
    KivConfigFolder::ClearRegistry();
    m.main.PassForMoment(EvalMoment::DesignVar);
    m.main.RunMomentHooks(EvalMoment::DesignVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"A:moment4"}));
}

TEST(KivConfigFolder, TheModelRootsJoinedPassesAndResetsStartTheOrderedPassesOfTheMomentAgain) {
    ModelFixture m;
    TestConfig* outer = m.Add("Outer");
    m.Add("Inner", outer);
    KivConfigFolder::ConfigureModel(m.main);
    KivConfigFolder::SetupDependencyArray();
    m.TakeJournal();
    const std::vector<std::string> hooks = {"Outer:moment4", "Inner:moment4"};
    m.main.ResetForMoment(EvalMoment::DesignVar);
    m.main.RunMomentHooks(EvalMoment::DesignVar);
    EXPECT_EQ(m.TakeJournal(), hooks);
    m.main.RunMomentHooks(EvalMoment::DesignVar);
    EXPECT_TRUE(m.TakeJournal().empty());
    // The model root's reset for the moment, its passes joined with its resets in one walk,
    // reaches the nested folder too, and the ordered passes of the moment run again.
    m.main.ResetForMoment(EvalMoment::DesignVar);
    m.main.RunMomentHooks(EvalMoment::DesignVar);
    EXPECT_EQ(m.TakeJournal(), hooks);
}

TEST(KivConfigFolder, DescribesItsConfigurationDependencies) {
    ModelFixture m;
    TestConfig* seg = m.Add("Seg");
    TestConfig* node = m.Add("Node");
    TestConfig* lone = m.Add("Lone");
    node->needs = {seg, seg};
    KivConfigFolder::ConfigureModel(m.main);
    EXPECT_TRUE(lone->HasSystemDescription());
    std::ostringstream none;
    lone->WriteSystemDescription(none);
    EXPECT_EQ(none.str(), "");
    struct Case {
        int mode;
        const char* expected;
    };
    const Case cases[] = {
        {ATex::Plain, "Configuration dependencies:\n    Seg\n    Seg\n\n"},
        {ATex::Html,
         "Configuration "
         "dependencies:<br/>&nbsp;&nbsp;&nbsp;&nbsp;Seg<br/>&nbsp;&nbsp;&nbsp;&nbsp;Seg<br/><br/>"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        node->WriteConfigurationDependencies(out, c.mode);
        EXPECT_EQ(out.str(), c.expected) << c.mode;
    }
}

TEST(KivConfigFolder, CountersCountTheEvaluationsOfConfigurationDesignAndOutputs) {
    ModelFixture m;
    TestConfig* folder = m.Add("F");
    struct Case {
        const char* name;
        EvalMoment moment;
    };
    const Case cases[] = {{"UpdConfig", EvalMoment::Const},
                          {"UpdDesign", EvalMoment::DesignVar},
                          {"UpdOutput", EvalMoment::OutputVar}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto* counter = dynamic_cast<KivIntVar*>(folder->GetMember(i));
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->GetName().GetView(), cases[i].name);
        EXPECT_EQ(counter->GetDynamicRuntimeClass(), KivIntVar::GetRuntimeClass());
        EXPECT_EQ(counter->GetMemberSpec(),
                  MemberSpec(InitDemand::Denied, cases[i].moment, AccessLevel::System));
        EXPECT_EQ(counter->Data()[0], 0);
        // Each evaluation of the member counts once; the others stay.
        for (int round = 1; round <= 2; ++round) {
            counter->ClearEvaluated();
            counter->Evaluate(cases[i].moment, true);
            EXPECT_EQ(counter->Data()[0], round);
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(dynamic_cast<KivIntVar*>(folder->GetMember(i))->Data()[0], 2);
}

namespace configtest {

// A folder that refreshes its own data at each design update and keeps the count running.
class RefreshingConfig : public KivConfigFolder {
public:
    RefreshingConfig(KivFolder* owner, bool callBase)
        : KivConfigFolder(owner, Name("Refreshing"), OptionalSpec()), m_callBase(callBase) {}
    void CountDesignUpdate() override {
        ++refreshes;
        if (m_callBase)
            KivConfigFolder::CountDesignUpdate();
    }
    int refreshes = 0;

private:
    bool m_callBase;
};

} // namespace configtest

TEST(KivConfigFolder, ASubclassRefreshesAtItsUpdatesAndCountsWhenItCallsTheBase) {
    for (const bool callBase : {true, false}) {
        SCOPED_TRACE(callBase);
        ModelFixture m;
        auto* folder = new RefreshingConfig(&m.main, callBase);
        auto* design = dynamic_cast<KivIntVar*>(folder->FindMember("UpdDesign"));
        ASSERT_NE(design, nullptr);
        design->Evaluate(EvalMoment::DesignVar, true);
        EXPECT_EQ(folder->refreshes, 1);
        EXPECT_EQ(design->Data()[0], callBase ? 1 : 0);
    }
}

TEST(KivFolderMemberUpdates, AMomentUpdatesTheValueMembersOfThatMomentAfterTheirMomentsOrTheMembersChange) {
    ModelFixture m;
    KivFolder* folder = MakeFolder(&m.main, "Plain");
    auto* a = new JournalValue(folder, "a", EvalMoment::DesignVar, &m.journal);
    KivFolder* below = MakeFolder(folder, "Below");
    new JournalValue(below, "c", EvalMoment::PosVar, &m.journal);

    // The moments as the members were built, the folder below after its owner.
    folder->RunMemberUpdates(EvalMoment::PosVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"c:update"}));
    folder->RunMemberUpdates(EvalMoment::DesignVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"a:update"}));

    // A member's moment changed after the folder's members were looked at.
    a->GetMemberSpec().SetEvalMoment(EvalMoment::PosVar);
    folder->RunMemberUpdates(EvalMoment::PosVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"a:update", "c:update"}));
    folder->RunMemberUpdates(EvalMoment::DesignVar);
    EXPECT_TRUE(m.TakeJournal().empty());

    // A member appended after them, at a moment no member had before.
    new JournalValue(folder, "b", EvalMoment::VelVar, &m.journal);
    folder->RunMemberUpdates(EvalMoment::VelVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"b:update"}));

    // A member that left takes its moment with it.
    delete a;
    folder->RunMemberUpdates(EvalMoment::PosVar);
    EXPECT_EQ(m.TakeJournal(), (std::vector<std::string>{"c:update"}));
}
