#include "Kivlang/KivFolder.h"

#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/PlainValueClasses.h"
#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace objtreetest;

namespace {

// Main { Model { Seg1 { r }, Seg2, Seg10, Seg, Jnt { Pos }, v }, &R = Model.Seg1; }
struct SmallModel {
    SmallModel()
        : main(MakeRoot("Main")), model(MakeFolder(main.get(), "Model")), seg1(MakeFolder(model, "Seg1")),
          r(new TestLeaf(seg1, "r")), seg2(MakeFolder(model, "Seg2")), seg10(MakeFolder(model, "Seg10")),
          seg(MakeFolder(model, "Seg")), jnt(MakeFolder(model, "Jnt")), pos(new TestLeaf(jnt, "Pos")),
          value(new TestLeaf(model, "v")), ref(MakeReference(main.get(), "R", seg1)), rootScope(main.get()) {}

    std::unique_ptr<KivFolder> main;
    KivFolder* model;
    KivFolder* seg1;
    KivObject* r;
    KivFolder* seg2;
    KivFolder* seg10;
    KivFolder* seg;
    KivFolder* jnt;
    KivObject* pos;
    KivObject* value;
    KivRefObject* ref;
    ModelRootScope rootScope;
};

std::vector<std::string> NamesOf(const std::vector<KivObject*>& objects) {
    std::vector<std::string> names;
    for (const KivObject* object : objects)
        names.emplace_back(object->GetName().GetView());
    return names;
}

// A folder that puts off three members in place, each between members made at once, as model
// objects put off their default drawings: "a", [Alpha], "b", [Gamma], "c", [Zeta].
class SlotKeepingFolder : public KivFolder {
public:
    static constexpr unsigned kSlots[] = {0, 2, 5};
    static constexpr const char* kSlotNames[] = {"Alpha", "Gamma", "Zeta"};

    SlotKeepingFolder(KivFolder* owner, const char* name) : KivFolder(owner, Name(name), OptionalSpec()) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
        const char* made[] = {"a", "b", "c"};
        for (std::size_t i = 0; i < 3; ++i) {
            new TestLeaf(this, made[i]);
            m_places[i] = GetPlaceOfNextMember();
            PutOffMemberInPlace(kSlots[i]);
        }
    }
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override {
        const std::size_t i = IndexOf(slot);
        new TestLeaf(this, kSlotNames[i]);
        return m_places[i];
    }
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override {
        return kSlotNames[IndexOf(slot)];
    }
    std::vector<bool> Waiting() const {
        std::vector<bool> waiting;
        for (unsigned slot : kSlots)
            waiting.push_back(HasMemberPutOffInPlace(slot));
        return waiting;
    }

private:
    static std::size_t IndexOf(unsigned slot) {
        return static_cast<std::size_t>(std::find(std::begin(kSlots), std::end(kSlots), slot) -
                                        std::begin(kSlots));
    }

    std::size_t m_places[3] = {};
};
} // namespace

TEST(KivFolder, DottedLookupsFromTheModelRootAndThroughAReference) {
    SmallModel m;
    EXPECT_EQ(m.main->FindMember("Main.Model.Seg1.r"), m.r);
    EXPECT_EQ(m.main->FindMember("R.r"), m.r);
    EXPECT_EQ(m.main->FindMember("Model.Seg1.r"), m.r);
    EXPECT_EQ(KivObject::GetCompleteName(m.r), "Main.Model.Seg1.r");
    // "Main." is absolute from every folder, also from deep inside the tree.
    EXPECT_EQ(m.jnt->FindMember("Main.R.r"), m.r);
    EXPECT_EQ(m.jnt->FindMember("Main"), m.main.get());
    EXPECT_EQ(m.jnt->FindMember("Main "), m.main.get());
}

TEST(KivFolder, MemberLookupCases) {
    SmallModel m;
    struct Case {
        KivFolder* folder;
        const char* name;
        KivObject* expected;
    };
    const Case cases[] = {
        {m.model, "Seg", m.seg},
        {m.seg1, ".Jnt", m.jnt},           // one dot climbs to the owner
        {m.seg1, "..R", m.ref},            // two dots climb twice
        {m.main.get(), ".Model", nullptr}, // no owner above the root
        {m.model, "Ref", nullptr},
        {m.model, "Jnt.Pos", m.pos},
        {m.model, "v.Axis", nullptr}, // a value has no members
        {m.model, "Seg1.r.x", nullptr},
        {m.model, "Seg?", nullptr},  // no wildcards in lookups
        {m.model, "seg", nullptr},   // case-sensitive
        {m.model, "MainX", nullptr}, // an ordinary name
        {m.model, "", nullptr},
        {m.main.get(), "R", m.ref}, // the reference itself, not its target
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.folder->FindMember(c.name), c.expected) << c.name;

    EXPECT_EQ(m.seg1->FindByPath(".Jnt.Pos"), m.pos);
    EXPECT_EQ(m.r->FindByPath("..Jnt"), m.jnt);
    EXPECT_EQ(m.r->FindByPath("...R.r"), m.r);
    EXPECT_EQ(m.ref->FindByPath("r"), m.r);
    EXPECT_EQ(m.value->FindByPath("x"), nullptr);
}

TEST(KivFolder, WithoutAModelRootMainNamesFindNothing) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    EXPECT_EQ(model->FindMember("Main"), nullptr);
    EXPECT_EQ(model->FindMember("Main.Model"), nullptr);
    std::vector<KivObject*> collected;
    model->CollectMembers(collected, "Main.*");
    EXPECT_TRUE(collected.empty());
}

TEST(KivFolder, FirstOfTwoMembersWithOneNameWins) {
    auto root = MakeRoot("Root");
    KivFolder* first = MakeFolder(root.get(), "Twin");
    MakeFolder(root.get(), "Twin");
    EXPECT_EQ(root->FindMember("Twin"), first);
    EXPECT_EQ(root->FindMemberByName(Name("Twin")), first);
    EXPECT_EQ(root->FindMemberExact("Twin"), 0);
    EXPECT_EQ(root->FindMemberIndexOf(Name("Twin")), 0);
    EXPECT_EQ(root->FindMemberIndex("Twin.x"), -1);
}

TEST(KivFolder, PathSegmentLookupsStopOrContinueAtReferences) {
    SmallModel m;
    const std::string_view throughReference[] = {"R", "r"};
    EXPECT_EQ(m.main->FindMemberAlongNames(throughReference), nullptr);
    EXPECT_EQ(m.main->FindMemberAlongTexts(throughReference), m.r);
    const std::string_view plain[] = {"Model", "Jnt", "Pos"};
    EXPECT_EQ(m.main->FindMemberAlongNames(plain), m.pos);
    EXPECT_EQ(m.main->FindMemberAlongTexts(plain), m.pos);
    const std::string_view endsAtReference[] = {"R"};
    EXPECT_EQ(m.main->FindMemberAlongNames(endsAtReference), m.ref);
    const std::string_view missing[] = {"Model", "Nope"};
    EXPECT_EQ(m.main->FindMemberAlongTexts(missing), nullptr);
    EXPECT_EQ(m.main->FindMemberAlongTexts({}), nullptr);
}

TEST(KivFolder, SubtreeSearchByInternedNameIsDepthFirstAndSkipsReferences) {
    SmallModel m;
    KivFolder* other = MakeFolder(m.main.get(), "Other");
    new TestLeaf(other, "r"); // a later r that the depth-first search must not prefer
    EXPECT_EQ(m.main->FindMemberByNameText(Name("r")), m.r);
    EXPECT_EQ(m.main->FindMemberByNameText(Name("Pos")), m.pos);
    EXPECT_EQ(m.main->FindMemberByName(Name("r")), nullptr); // direct members only
    // r is reachable through R only when references are followed; they are not.
    auto lone = MakeRoot("Lone");
    MakeReference(lone.get(), "R", m.seg1);
    EXPECT_EQ(lone->FindMemberByNameText(Name("r")), nullptr);
}

TEST(KivFolder, CollectionsByPattern) {
    SmallModel m;
    KivFolder* j2 = MakeFolder(m.model, "Jnt2");
    KivObject* pos2 = new TestLeaf(j2, "Pos");
    struct Case {
        KivFolder* folder;
        const char* pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {m.model, "Seg?", {"Seg1", "Seg2"}},
        {m.model, "Seg*", {"Seg1", "Seg2", "Seg10"}},
        {m.model, "*.Pos", {"Pos", "Pos"}},
        {m.model, "Jnt*.P?s", {"Pos"}}, // Jnt2 only: "Jnt*" does not match "Jnt"
        {m.main.get(), "R.*", {"r"}},   // a reference continues in its target
        {m.seg1, "Main.Model.Seg1?", {"Seg10"}},
        {m.seg1, "Main", {"Main"}},
        {m.model, "MainSeg*", {}}, // an ordinary pattern of this folder
        {m.model, "v.*", {}},
        {m.model, "Nothing", {}},
    };
    for (const Case& c : cases) {
        std::vector<KivObject*> collected;
        c.folder->CollectMembers(collected, c.pattern);
        EXPECT_EQ(NamesOf(collected), c.expected) << c.pattern;
    }
    std::vector<KivObject*> positions;
    m.model->CollectMembers(positions, "*.Pos");
    EXPECT_EQ(positions, (std::vector<KivObject*>{m.pos, pos2}));

    std::vector<KivObject*> fromOwner;
    m.seg1->CollectByPath(fromOwner, ".Seg1?");
    EXPECT_EQ(NamesOf(fromOwner), (std::vector<std::string>{"Seg10"}));
}

TEST(KivFolder, CollectionToADepthLimit) {
    SmallModel m;
    struct Case {
        int limit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {}},      // Main alone
        {1, {}},      // Main and Model
        {2, {"Pos"}}, // down to Jnt
        {-1, {"Pos"}},
    };
    for (const Case& c : cases) {
        std::vector<KivObject*> collected;
        m.main->CollectMembersToDepth(collected, "P*", c.limit, 0);
        EXPECT_EQ(NamesOf(collected), c.expected) << c.limit;
    }
    std::vector<KivObject*> segments;
    m.main->CollectMembersToDepth(segments, "Seg?", -1, 0);
    EXPECT_EQ(NamesOf(segments), (std::vector<std::string>{"Seg1", "Seg2"})); // R is not entered
    std::vector<KivObject*> shallow;
    m.main->CollectMembersToDepth(shallow, "Seg?", 0, 0);
    EXPECT_TRUE(shallow.empty());
}

TEST(KivFolder, MembersLeaveTheirOwnerInOrderAndEveryChangeIsCounted) {
    auto root = MakeRoot("Root");
    const std::uint32_t before = root->GetMemberListVersion();
    KivFolder* a = MakeFolder(root.get(), "A");
    KivFolder* b = MakeFolder(root.get(), "B");
    KivFolder* c = MakeFolder(root.get(), "C");
    EXPECT_EQ(root->GetMemberListVersion(), before + 3);
    EXPECT_EQ(a->GetOwner(), root.get());
    EXPECT_EQ(c->GetRoot(), root.get());

    delete b;
    EXPECT_EQ(root->GetMembers(), (std::deque<KivObject*>{a, c}));
    EXPECT_EQ(root->GetMemberListVersion(), before + 4);

    root->RemoveMember(b); // not a member any more: nothing changes
    EXPECT_EQ(root->GetMemberListVersion(), before + 4);

    KivObject*& entry = root->GetMemberAt(1);
    EXPECT_EQ(entry, c);
    EXPECT_EQ(root->GetMemberListVersion(), before + 5);
    EXPECT_THROW(root->GetMemberAt(2), std::out_of_range);
    EXPECT_EQ(root->GetMemberListVersion(), before + 6);

    root->ClearMembers(); // detached, not deleted: they go with their own delete
    EXPECT_TRUE(root->IsEmpty());
    EXPECT_EQ(root->GetMemberListVersion(), before + 7);
    delete a;
    delete c;
}

namespace {

// A leaf that notes its deletion, and may delete a sibling from its destructor.
class NotingLeaf : public TestLeaf {
public:
    NotingLeaf(KivFolder* owner, const char* name, std::vector<std::string>* deleted)
        : TestLeaf(owner, name), m_deleted(deleted) {}
    ~NotingLeaf() override {
        m_deleted->emplace_back(GetName().GetView());
        delete m_takesAlong;
    }
    KivObject* m_takesAlong = nullptr;

private:
    std::vector<std::string>* m_deleted;
};

} // namespace

TEST(KivFolder, AFolderDeletesItsMembersFirstToLast) {
    // Root { a, b, c, d, e } where b takes d along when it goes: d goes right after b, and the
    // others in member order.
    std::vector<std::string> deleted;
    {
        auto root = MakeRoot("Root");
        std::vector<NotingLeaf*> leaves;
        for (const char* name : {"a", "b", "c", "d", "e"})
            leaves.push_back(new NotingLeaf(root.get(), name, &deleted));
        leaves[1]->m_takesAlong = leaves[3];
        delete leaves[4]; // leaves on its own first
        EXPECT_EQ(root->GetMembers(), (std::deque<KivObject*>{leaves[0], leaves[1], leaves[2], leaves[3]}));
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"e", "a", "b", "d", "c"}));
}

TEST(KivFolder, ClosingAModelDeletesTheTopLevelFirstToLast) {
    // A model root of many members, where one takes a later sibling along and one goes on its
    // own first: the others go in member order and the root is empty after.
    std::vector<std::string> deleted;
    KivMainFolder main;
    std::vector<NotingLeaf*> leaves;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("m" + std::to_string(i));
        leaves.push_back(new NotingLeaf(&main, names.back().c_str(), &deleted));
    }
    leaves[10]->m_takesAlong = leaves[200];
    delete leaves[299];
    main.CloseModel(nullptr, 0);
    EXPECT_TRUE(main.IsEmpty());
    std::vector<std::string> expected{"m299"};
    for (int i = 0; i < 299; ++i) {
        if (i == 200)
            continue;
        expected.push_back(names[static_cast<std::size_t>(i)]);
        if (i == 10)
            expected.emplace_back("m200");
    }
    EXPECT_EQ(deleted, expected);
}

namespace {

class CountingPicker : public KivMemberPicker {
public:
    explicit CountingPicker(int* rescans, int* destroyed) : m_rescans(rescans), m_destroyed(destroyed) {}
    ~CountingPicker() override { ++*m_destroyed; }
    void Rescan() override { ++*m_rescans; }

private:
    int* m_rescans;
    int* m_destroyed;
};

} // namespace

TEST(KivFolder, PickersRescanWhenTheVersionWrapsAndGoWithTheirFolder) {
    int rescans = 0;
    int destroyed = 0;
    {
        WrappingFolder folder(nullptr, Name("Picked"), OptionalSpec());
        folder.AddPicker(new CountingPicker(&rescans, &destroyed));
        folder.AddPicker(new CountingPicker(&rescans, &destroyed));
        MakeFolder(&folder, "A");
        EXPECT_EQ(rescans, 0);
        folder.SetMemberListVersion(0xFFFFFFFEu);
        EXPECT_EQ(rescans, 0);
        MakeFolder(&folder, "B"); // 0xFFFFFFFF
        EXPECT_EQ(rescans, 0);
        MakeFolder(&folder, "C"); // wraps to 0: every picker rescans once
        EXPECT_EQ(folder.GetMemberListVersion(), 0u);
        EXPECT_EQ(rescans, 2);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(KivFolder, WideFoldersFindWhatAScanFinds) {
    // Names drawn from a small set, so that duplicates, renames and removals interleave.
    auto root = MakeRoot("Wide");
    std::mt19937 random(3);
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back("n" + std::to_string(i));
    auto scan = [&root](std::string_view name) -> std::int32_t {
        for (std::size_t i = 0; i < root->GetMemberCount(); ++i) {
            if (root->GetMember(i)->GetName().GetView() == name)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string& name = names[random() % names.size()];
        switch (random() % 6) {
        case 0:
        case 1:
            MakeFolder(root.get(), name.c_str());
            break;
        case 2:
            if (!root->IsEmpty())
                delete root->GetMember(random() % root->GetMemberCount());
            break;
        case 3:
            if (!root->IsEmpty())
                root->GetMember(random() % root->GetMemberCount())->SetName(Name(name.c_str()));
            break;
        default:
            ASSERT_EQ(root->FindMemberExact(name), scan(name)) << "round " << round << " " << name;
            break;
        }
    }
    EXPECT_GT(root->GetMemberCount(), 100u); // wide enough for the index to be in use
    for (const std::string& name : names)
        EXPECT_EQ(root->FindMemberExact(name), scan(name)) << name;
}

TEST(KivFolder, ALookupMakesOnlyTheMemberWaitingUnderItsName) {
    // Lookups of plain members, waiting members, unknown and empty names in a seeded order; after
    // each one exactly the waiting members named so far are made, and the lookup finds what a scan
    // of the folder's members made whole finds.
    const std::vector<std::string> names = {"a", "b", "c", "Alpha", "Gamma", "Zeta", "Beta", "", "alpha"};
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        auto root = MakeRoot("Root");
        auto* folder = new SlotKeepingFolder(root.get(), "Keeper");
        auto* whole = new SlotKeepingFolder(root.get(), "Whole");
        const std::vector<std::string> wholeOrder = NamesOf(whole->GetMembers());
        std::vector<bool> expectedWaiting(3, true);
        for (int lookup = 0; lookup < 6; ++lookup) {
            const std::string& name = names[random() % names.size()];
            const auto inWhole = std::find(wholeOrder.begin(), wholeOrder.end(), name);
            for (std::size_t i = 0; i < 3; ++i)
                if (name == SlotKeepingFolder::kSlotNames[i])
                    expectedWaiting[i] = false;
            KivObject* found = folder->FindMemberByName(Name(name.c_str()));
            ASSERT_EQ(folder->Waiting(), expectedWaiting) << "round " << round << " " << name;
            if (inWhole == wholeOrder.end()) {
                EXPECT_EQ(found, nullptr) << name;
                continue;
            }
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(found->GetName().GetView(), name);
        }
        // Whatever was made early stands where making everything at once puts it.
        EXPECT_EQ(NamesOf(folder->GetMembers()), wholeOrder) << "round " << round;
    }
}

TEST(KivFolder, LookupsByPooledNameFindWhatLookupsByTextFind) {
    // Narrow and wide folders (with and without a name index), names drawn from a small set so
    // that duplicates, renames and removals interleave; seeded.
    struct Case {
        int members;
        unsigned seed;
    };
    const Case cases[] = {{4, 5}, {12, 6}, {90, 7}};
    for (const Case& c : cases) {
        auto root = MakeRoot("Pooled");
        std::mt19937 random(c.seed);
        std::vector<std::string> names;
        for (int i = 0; i < c.members; ++i)
            names.push_back("m" + std::to_string(i % (c.members / 2 + 1)));
        names.push_back("absent");
        for (int i = 0; i < c.members; ++i)
            MakeFolder(root.get(), names[random() % (names.size() - 1)].c_str());
        for (int round = 0; round < 600; ++round) {
            const std::string& name = names[random() % names.size()];
            if (random() % 4 == 0 && !root->IsEmpty()) {
                root->GetMember(random() % root->GetMemberCount())->SetName(Name(name.c_str()));
                continue;
            }
            const std::int32_t index = root->FindMemberExact(name);
            KivObject* found = root->FindMemberByName(Name(name.c_str()));
            ASSERT_EQ(found, index < 0 ? nullptr : root->GetMember(static_cast<std::size_t>(index)))
                << c.members << " members, round " << round << " " << name;
        }
    }
}

TEST(KivFolder, AncestorsAndSubtreeSettings) {
    SmallModel m;
    EXPECT_TRUE(KivFolder::IsAncestorOf(m.main.get(), m.r));
    EXPECT_TRUE(KivFolder::IsAncestorOf(m.seg1, m.r));
    EXPECT_TRUE(KivFolder::IsAncestorOf(nullptr, m.r));
    EXPECT_FALSE(KivFolder::IsAncestorOf(m.r, m.r));
    EXPECT_FALSE(KivFolder::IsAncestorOf(m.seg2, m.r));
    EXPECT_FALSE(KivFolder::IsAncestorOf(m.seg1, m.main.get()));

    m.model->SetMembersInitDemand(InitDemand::Denied);
    EXPECT_EQ(m.r->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(m.seg1->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(m.model->GetMemberSpec().GetInitDemand(), InitDemand::Obligatory); // its own is left

    m.seg1->DeprecateRecursive("Use Seg2.");
    for (const KivObject* object : std::vector<const KivObject*>{m.seg1, m.r}) {
        EXPECT_EQ(object->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
        EXPECT_EQ(object->GetMemberSpec().GetNote(), "Use Seg2.");
    }
    EXPECT_EQ(m.seg2->GetMemberSpec().GetAccess(), AccessLevel::Normal);
}

namespace {

// Root with the leaves "a" and "c" and, between them, the folder "F" with the leaf "b", and a
// reference "R" to "F"; the leaves note what reaches them in `journal`.
std::unique_ptr<KivFolder> MakePassTree(std::vector<std::string>& journal) {
    auto root = MakeRoot("Root");
    new TestLeaf(root.get(), "a", &journal);
    KivFolder* inner = MakeFolder(root.get(), "F");
    new TestLeaf(inner, "b", &journal);
    new TestLeaf(root.get(), "c", &journal);
    MakeReference(root.get(), "R", inner); // references take no part in these passes
    return root;
}

} // namespace

TEST(KivFolder, PassesReachEveryMemberInOrder) {
    std::vector<std::string> journal;
    auto root = MakePassTree(journal);

    root->ResetForMoment(EvalMoment::Const);
    root->PassForMoment(EvalMoment::Const);
    root->PrepareOutputs();
    root->CheckInitDemand();
    root->DoLoadPostProcess();
    const std::vector<std::string> expected = {"a:reset",  "b:reset",   "c:reset",   "a:pass",    "b:pass",
                                               "c:pass",   "a:outputs", "b:outputs", "c:outputs", "a:demand",
                                               "b:demand", "c:demand",  "a:post",    "b:post",    "c:post"};
    EXPECT_EQ(journal, expected);
}

TEST(KivFolder, MomentHooksRunOnTheFolderThenItsMemberFolders) {
    std::vector<std::string> journal;
    TestHookFolder root(nullptr, "Root", &journal);
    auto* first = new TestHookFolder(&root, "First", &journal);
    new TestHookFolder(first, "Deep", &journal);
    new TestLeaf(&root, "leaf");
    new TestHookFolder(&root, "Second", &journal);
    root.RunMomentHooks(EvalMoment::ConfigVar);
    root.RunReevaluationHooks(EvalMoment::PosVar);
    const std::vector<std::string> expected = {"Root:moment3",     "First:moment3",     "Deep:moment3",
                                               "Second:moment3",   "Root:reevaluate6",  "First:reevaluate6",
                                               "Deep:reevaluate6", "Second:reevaluate6"};
    EXPECT_EQ(journal, expected);
}

namespace {

// A hook folder that adds a hook folder to its owner at its first hook.
class SpawningHookFolder : public TestHookFolder {
public:
    SpawningHookFolder(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : TestHookFolder(owner, name, journal), m_journal(journal) {}
    bool MomentHook(EvalMoment moment) override {
        TestHookFolder::MomentHook(moment);
        if (!m_spawned)
            new TestHookFolder(GetOwner(), "Spawned", m_journal);
        m_spawned = true;
        return true;
    }

private:
    std::vector<std::string>* m_journal;
    bool m_spawned = false;
};

} // namespace

TEST(KivFolder, AFolderAddedByAHookTakesTheSamePass) {
    // Root { First, leaf, Spawner, Second }; Spawner's hook appends Spawned to Root, which the pass
    // reaches after Second, as it does at every pass after that.
    std::vector<std::string> journal;
    TestHookFolder root(nullptr, "Root", &journal);
    new TestHookFolder(&root, "First", &journal);
    new TestLeaf(&root, "leaf");
    new SpawningHookFolder(&root, "Spawner", &journal);
    new TestHookFolder(&root, "Second", &journal);
    const std::vector<std::string> expected = {"Root:moment3", "First:moment3", "Spawner:moment3",
                                               "Second:moment3", "Spawned:moment3"};
    root.RunMomentHooks(EvalMoment::ConfigVar);
    EXPECT_EQ(journal, expected);
    journal.clear();
    root.RunMomentHooks(EvalMoment::ConfigVar);
    EXPECT_EQ(journal, expected);
}

namespace {

// A value of a class derived from a plain value class that notes its moment passes and resets.
class NotedVar : public KivVar {
public:
    NotedVar(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : KivVar(owner, Name(name), OptionalSpec()), m_journal(journal) {}
    void PassForMoment(EvalMoment moment) override { m_journal->push_back("pass"); }
    void ResetForMoment(EvalMoment moment) override {
        m_journal->push_back("reset");
        KivVar::ResetForMoment(moment);
    }

private:
    std::vector<std::string>* m_journal;
};

// What a value computes: a failure, as a raised message would be.
struct FailingComputation {
    void Compute() { throw std::runtime_error("cannot be computed"); }
};

} // namespace

TEST(KivFolder, MomentResetsEndEvaluationsLeftOpenAndReachDerivedValueClasses) {
    std::vector<std::string> journal;
    auto root = MakeRoot("Root");
    KivFolder* inner = MakeFolder(root.get(), "Inner");
    auto* plain = new KivVar(inner, Name("plain"), OptionalSpec());
    new NotedVar(inner, "noted", &journal);
    new KivVar(root.get(), Name("other"), OptionalSpec());

    root->PassForMoment(EvalMoment::Const);
    root->ResetForMoment(EvalMoment::Const);
    EXPECT_EQ(journal, (std::vector<std::string>{"pass", "reset"}));

    // An evaluation that raised leaves the plain value evaluating; the next reset ends it.
    FailingComputation failing;
    plain->SetEvaluationFunction(&failing, &FailingComputation::Compute);
    EXPECT_THROW(plain->Evaluate(EvalMoment::Const, true), std::runtime_error);
    EXPECT_TRUE(plain->IsEvaluating());
    EXPECT_TRUE(KivValue::IsAnyValueEvaluating());
    root->ResetForMoment(EvalMoment::Const);
    EXPECT_FALSE(plain->IsEvaluating());
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    EXPECT_EQ(journal, (std::vector<std::string>{"pass", "reset", "reset"}));
}

namespace {

// A value class declared plain for the moment passes: it overrides neither its pass nor its reset.
class QuietDeclaredVar : public KivVar {
public:
    QuietDeclaredVar(KivFolder* owner, const char* name) : KivVar(owner, Name(name), OptionalSpec()) {}
};

// A class derived from the class declared plain, which notes its moment passes and resets.
class NotedQuietVar : public QuietDeclaredVar {
public:
    NotedQuietVar(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : QuietDeclaredVar(owner, name), m_journal(journal) {}
    void PassForMoment(EvalMoment moment) override { m_journal->push_back("value pass"); }
    void ResetForMoment(EvalMoment moment) override {
        m_journal->push_back("value reset");
        QuietDeclaredVar::ResetForMoment(moment);
    }

private:
    std::vector<std::string>* m_journal;
};

// A reference of a class derived from the plain reference, which notes its moment passes and resets.
class NotedReference : public KivRefObject {
public:
    NotedReference(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : KivRefObject(owner, Name(name), OptionalSpec(), KivFolder::GetRuntimeClass()), m_journal(journal) {}
    void PassForMoment(EvalMoment moment) override { m_journal->push_back("reference pass"); }
    void ResetForMoment(EvalMoment moment) override { m_journal->push_back("reference reset"); }

private:
    std::vector<std::string>* m_journal;
};

} // namespace

TEST(KivFolder, MomentResetsPassPlainClassesByButReachTheClassesDerivedFromThem) {
    DeclarePlainValueClass<QuietDeclaredVar>();
    std::vector<std::string> journal;
    auto root = MakeRoot("Root");
    KivFolder* inner = MakeFolder(root.get(), "Inner");
    auto* quiet = new QuietDeclaredVar(inner, "quiet");
    MakeReference(inner, "plainReference", root.get());
    new NotedQuietVar(inner, "noted", &journal);
    new NotedReference(root.get(), "notedReference", &journal);

    PassAndResetForMoment(*root, EvalMoment::Const);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"value pass", "value reset", "reference pass", "reference reset"}));

    // An evaluation of a value of the plain class that raised is still ended by the next reset.
    FailingComputation failing;
    quiet->SetEvaluationFunction(&failing, &FailingComputation::Compute);
    EXPECT_THROW(quiet->Evaluate(EvalMoment::Const, true), std::runtime_error);
    EXPECT_TRUE(quiet->IsEvaluating());
    PassAndResetForMoment(*root, EvalMoment::Const);
    EXPECT_FALSE(quiet->IsEvaluating());
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    EXPECT_EQ(journal.size(), 8u);
}

namespace {

// A leaf whose reset fails, as a raised message would make it.
class FailingResetLeaf : public TestLeaf {
public:
    using TestLeaf::TestLeaf;
    void ResetForMoment(EvalMoment moment) override { throw std::runtime_error("reset failed"); }
};

} // namespace

TEST(KivFolder, PassesJoinedWithResetsReachWhatBothWalksReachEachPassRightBeforeItsReset) {
    std::vector<std::string> journal;
    auto root = MakePassTree(journal);

    PassAndResetForMoment(*root, EvalMoment::Const);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a:pass", "a:reset", "b:pass", "b:reset", "c:pass", "c:reset"}));

    // Afterwards the passes and resets walk the tree on their own again.
    journal.clear();
    root->PassForMoment(EvalMoment::Const);
    root->ResetForMoment(EvalMoment::Const);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a:pass", "b:pass", "c:pass", "a:reset", "b:reset", "c:reset"}));
}

TEST(KivFolder, PassesJoinedWithResetsWhileAValueIsEvaluatingPassOverThePlainValues) {
    std::vector<std::string> journal;
    auto root = MakeRoot("Root");
    KivFolder* inner = MakeFolder(root.get(), "Inner");
    auto* plain = new KivVar(inner, Name("plain"), OptionalSpec());
    new NotedVar(inner, "noted", &journal);
    FailingComputation failing;
    plain->SetEvaluationFunction(&failing, &FailingComputation::Compute);
    EXPECT_THROW(plain->Evaluate(EvalMoment::Const, true), std::runtime_error);
    ASSERT_TRUE(KivValue::IsAnyValueEvaluating());

    // Every member takes the reset, which ends the evaluation left open; only the value of the
    // derived class takes the pass.
    PassAndResetForMoment(*root, EvalMoment::Const);
    EXPECT_FALSE(plain->IsEvaluating());
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    EXPECT_EQ(journal, (std::vector<std::string>{"pass", "reset"}));
}

TEST(KivFolder, AResetThatFailsInTheJoinedWalkLeavesThePassesWalkingOnTheirOwn) {
    std::vector<std::string> journal;
    auto root = MakeRoot("Root");
    KivFolder* inner = MakeFolder(root.get(), "F");
    new TestLeaf(inner, "a", &journal);
    auto* failing = new FailingResetLeaf(root.get(), "x", &journal);
    EXPECT_THROW(PassAndResetForMoment(*root, EvalMoment::DesignVar), std::runtime_error);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:pass", "a:reset", "x:pass"}));

    delete failing;
    journal.clear();
    root->PassForMoment(EvalMoment::DesignVar);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:pass"}));
}

namespace {

// A folder whose hidden property answers what the test sets, as a "Hidden" switch would.
class SwitchableFolder : public KivFolder {
public:
    using KivFolder::KivFolder;
    std::optional<bool> QueryHiddenProperty() const override { return property; }
    std::optional<bool> property;
};

} // namespace

TEST(KivFolder, HiddenByTheModelsDecisionElseUnlessAMemberWasDeclared) {
    auto plain = MakeRoot("Plain");
    EXPECT_FALSE(plain->IsHidden()); // the default property decides: shown

    SwitchableFolder folder(nullptr, Name("Doc"), OptionalSpec());
    EXPECT_TRUE(folder.IsHidden()); // undecided and without members
    MakeFolder(&folder, "Made");    // made by code, not declared in model text
    EXPECT_TRUE(folder.IsHidden());
    folder.property = false;
    EXPECT_FALSE(folder.IsHidden());
    folder.property = true;
    EXPECT_TRUE(folder.IsHidden());
}

TEST(KivFolder, ClassTestsAndCasts) {
    SmallModel m;
    TestSeg seg(nullptr, Name("Seg"), OptionalSpec());
    EXPECT_EQ(KivFolder::DynamicCast(m.seg1), m.seg1);
    EXPECT_EQ(KivFolder::DynamicCast(&seg), &seg);
    EXPECT_EQ(KivFolder::DynamicCast(m.r), nullptr);
    EXPECT_EQ(KivFolder::DynamicCast(m.ref), nullptr);
    EXPECT_EQ(KivFolder::DynamicCast(nullptr), nullptr);
    EXPECT_TRUE(seg.IsKindOfFolder());
    EXPECT_FALSE(m.ref->IsKindOfFolder());

    // A factory-made folder carries its class and counts as a folder through it.
    KivObject* made = KivFolder::GetRuntimeClass()->CreateObject(m.model, Name("Made"), OptionalSpec());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetStampedRuntimeClass(), KivFolder::GetRuntimeClass());
    EXPECT_TRUE(made->IsKindOfFolder());
    EXPECT_EQ(m.model->FindMember("Made"), made);
}

TEST(KivFolder, HandlerClaimsAreClearedThroughTheSubtree) {
    SmallModel m;
    auto* handler = reinterpret_cast<AExpressionHandler*>(&m); // an address to compare, never used
    for (KivFolder* folder : {m.main.get(), m.model, m.seg1, m.jnt})
        folder->SetClaimingHandler(handler);
    m.model->ClearHandlerClaims();
    EXPECT_EQ(m.main->GetClaimingHandler(), handler);
    EXPECT_EQ(m.model->GetClaimingHandler(), nullptr);
    EXPECT_EQ(m.seg1->GetClaimingHandler(), nullptr);
    EXPECT_EQ(m.jnt->GetClaimingHandler(), nullptr);
}
