// The update protocol of mechanical objects, on recording objects: dependency refresh order and
// stamps, propagation off, the stamp reset, members added later, the moment mapping, circular
// references, and the ordered passes that replay a recorded order.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/tests/ObjectTreeTestSupport.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mechprotocoltest {

using objtreetest::Name;

// The class information of a hidden test class derived from KivMechObject.
constexpr KivClassInfo HiddenMechClassInfo(const char* name) {
    return KivClassInfo{name,    KivClassKind::Hidden,
                        nullptr, nullptr,
                        nullptr, &KivMechObject::GetRuntimeClass,
                        "",      false,
                        false,   false,
                        nullptr};
}

// A mechanical object that writes "<name>:<kind>" into a journal each time its own computation
// runs: after the base update has refreshed its dependencies.
class RecordingMech : public KivMechObject {
    KIV_RUNTIME_CLASS(RecordingMech)
    RecordingMech(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : KivMechObject(owner, Name(name),
                        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          m_journal(journal) {
        SetRuntimeClass(GetRuntimeClass());
    }
    void UpdatePos() override {
        KivMechObject::UpdatePos();
        Note("pos");
    }
    void UpdateVel() override {
        KivMechObject::UpdateVel();
        Note("vel");
    }
    void UpdateAcc() override {
        KivMechObject::UpdateAcc();
        Note("acc");
    }
    void UpdateForce() override {
        KivMechObject::UpdateForce();
        Note("force");
    }

private:
    void Note(const char* kind) { m_journal->push_back(std::string(GetName().GetView()) + ":" + kind); }
    std::vector<std::string>* m_journal;
};

constexpr KivClassInfo kRecordingMechInfo = HiddenMechClassInfo("RecordingMech");
KIV_DEFINE_RUNTIME_CLASS(RecordingMech, kRecordingMechInfo)

// A mechanical object that declares when it computes (before or after its dependencies' refresh,
// or in its own way) and journals "<name>:<kind>" when it computes, with "^" when its owner is
// refreshing its dependencies at that moment (as a measure following its owner asks).
class TimedMech : public KivMechObject {
    KIV_RUNTIME_CLASS(TimedMech)
    TimedMech(KivFolder* owner, const char* name, std::vector<std::string>* journal,
              KivMechUpdateTiming timing)
        : KivMechObject(owner, Name(name),
                        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          m_journal(journal), m_timing(timing) {
        SetRuntimeClass(GetRuntimeClass());
    }
    KivMechUpdateTiming GetUpdateTiming(int) const override { return m_timing; }
    void UpdatePos() override { Update(0); }
    void UpdateVel() override { Update(1); }
    void UpdateAcc() override { Update(2); }
    void UpdateForce() override { Update(3); }

private:
    void Update(int kind) {
        if (m_timing == KivMechUpdateTiming::BeforeDependencies)
            Note(kind);
        switch (kind) {
        case 0:
            KivMechObject::UpdatePos();
            break;
        case 1:
            KivMechObject::UpdateVel();
            break;
        case 2:
            KivMechObject::UpdateAcc();
            break;
        default:
            KivMechObject::UpdateForce();
            break;
        }
        if (m_timing != KivMechUpdateTiming::BeforeDependencies)
            Note(kind);
    }
    void Note(int kind) {
        static const char* const kinds[] = {"pos", "vel", "acc", "force"};
        const KivMechObject* owner = DynamicCast(GetOwner());
        const bool ownerRefreshing = owner != nullptr && owner->IsUpdatingDependencies(kind);
        m_journal->push_back(std::string(GetName().GetView()) + ":" + kinds[kind] +
                             (ownerRefreshing ? "^" : ""));
    }
    std::vector<std::string>* m_journal;
    KivMechUpdateTiming m_timing;
};

constexpr KivClassInfo kTimedMechInfo = HiddenMechClassInfo("TimedMech");
KIV_DEFINE_RUNTIME_CLASS(TimedMech, kTimedMechInfo)

// A timed object whose class gives its update functions (KIV_MECH_STAMP_ONLY_KINDS), and one of a
// class deriving from it that does not say so again and counts its own position updates.
class FunctionTimedMech : public TimedMech {
public:
    KIV_MECH_STAMP_ONLY_KINDS(FunctionTimedMech)
    using TimedMech::TimedMech;
};

class OwnUpdateTimedMech : public FunctionTimedMech {
public:
    OwnUpdateTimedMech(KivFolder* owner, const char* name, std::vector<std::string>* journal,
                       KivMechUpdateTiming timing, int* count)
        : FunctionTimedMech(owner, name, journal, timing), m_count(count) {}
    void UpdatePos() override {
        ++*m_count;
        FunctionTimedMech::UpdatePos();
    }

private:
    int* m_count;
};

// Timed objects of many classes, each giving update functions of its own (its position update
// counts into its own place), for a record that calls more distinct functions than it has places.
template <int N> class NumberedTimedMech : public FunctionTimedMech {
public:
    KIV_MECH_STAMP_ONLY_KINDS(NumberedTimedMech)
    NumberedTimedMech(KivFolder* owner, const char* name, std::vector<std::string>* journal, int* counts)
        : FunctionTimedMech(owner, name, journal, KivMechUpdateTiming::AfterDependencies), m_counts(counts) {}
    void UpdatePos() override {
        ++m_counts[N];
        FunctionTimedMech::UpdatePos();
    }

private:
    int* m_counts;
};

// A timed object of a class that gives its update functions, computing before its dependencies, whose
// velocity update first brings another object's velocities and its own positions up to date (as a
// computation that reads them does) and then runs as its class's.
class ReachingTimedMech : public FunctionTimedMech {
public:
    KIV_MECH_STAMP_ONLY_KINDS(ReachingTimedMech)
    ReachingTimedMech(KivFolder* owner, const char* name, std::vector<std::string>* journal,
                      KivMechObject* other)
        : FunctionTimedMech(owner, name, journal, KivMechUpdateTiming::BeforeDependencies), m_other(other) {}
    void UpdateVel() override {
        m_other->UpdateVel();
        UpdatePos();
        FunctionTimedMech::UpdateVel();
    }

private:
    KivMechObject* m_other;
};

// A timed object computing after its dependencies whose update of each kind in *reach (bit per kind)
// then brings its owner up to date in that kind, as a computation that reads its owner would: the
// positions, velocities and accelerations through the owner's update, the forces as the force stage
// of a study does (UpdateForcesInTurn, the owner taken as only stamping its forces). Inside the
// owner's refresh, a circular reference.
class OwnerReachingMech : public TimedMech {
public:
    OwnerReachingMech(KivFolder* owner, const char* name, std::vector<std::string>* journal,
                      const unsigned* reach)
        : TimedMech(owner, name, journal, KivMechUpdateTiming::AfterDependencies), m_reach(reach) {}
    void UpdatePos() override {
        TimedMech::UpdatePos();
        Reach(0);
    }
    void UpdateVel() override {
        TimedMech::UpdateVel();
        Reach(1);
    }
    void UpdateAcc() override {
        TimedMech::UpdateAcc();
        Reach(2);
    }
    void UpdateForce() override {
        TimedMech::UpdateForce();
        Reach(3);
    }

private:
    void Reach(int kind) {
        if ((*m_reach & (1u << kind)) == 0)
            return;
        KivMechObject* const owner = DynamicCast(GetOwner());
        const char stampOnly = 1;
        switch (kind) {
        case 0:
            owner->UpdatePos();
            break;
        case 1:
            owner->UpdateVel();
            break;
        case 2:
            owner->UpdateAcc();
            break;
        default:
            KivMechObject::UpdateForcesInTurn(&owner, &stampOnly, 1);
            break;
        }
    }
    const unsigned* m_reach;
};

// A mechanical object whose updates are the base ones, refreshed after its dependencies: an ordered
// pass records its stamp without calling it. A derived class that computes its position and does not
// say it only stamps is called as before.
class StampingMech : public KivMechObject {
    KIV_RUNTIME_CLASS(StampingMech)
    KIV_MECH_STAMP_ONLY_KINDS(StampingMech)
    KIV_MECH_BASE_MOMENT_HOOK(StampingMech)
    StampingMech(KivFolder* owner, const char* name)
        : KivMechObject(owner, Name(name),
                        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)) {
        SetRuntimeClass(GetRuntimeClass());
    }
    KivMechUpdateTiming GetUpdateTiming(int) const override { return KivMechUpdateTiming::AfterDependencies; }
};

constexpr KivClassInfo kStampingMechInfo = HiddenMechClassInfo("StampingMech");
KIV_DEFINE_RUNTIME_CLASS(StampingMech, kStampingMechInfo)

class CountingStampingMech : public StampingMech {
public:
    CountingStampingMech(KivFolder* owner, const char* name, int* count)
        : StampingMech(owner, name), m_count(count) {}
    void UpdatePos() override {
        StampingMech::UpdatePos();
        ++*m_count;
    }

private:
    int* m_count;
};

// A stamping object with a moment hook of its own, which says (wrongly) that its hook is the base one.
class HookingStampingMech : public StampingMech {
public:
    KIV_MECH_BASE_MOMENT_HOOK(HookingStampingMech)
    using StampingMech::StampingMech;
    bool MomentHook(EvalMoment moment) override { return StampingMech::MomentHook(moment); }
};

static_assert(KivMechBaseUpdateKinds<StampingMech>() == 0xFu);
static_assert(KivMechBaseUpdateKinds<CountingStampingMech>() == 0xEu);
static_assert(KivMechBaseUpdateKinds<TimedMech>() == 0u);

// A recording object whose components (for the object layers) are its members of class TimedMech.
class ComponentMech : public RecordingMech {
public:
    ComponentMech(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : RecordingMech(owner, name, journal) {
        ComponentClasses().push_back(TimedMech::GetRuntimeClass());
    }
};

class KivMechObjectTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        RecordingMech::GetRuntimeClass();
        TimedMech::GetRuntimeClass();
        StampingMech::GetRuntimeClass();
        main = std::make_unique<KivMainFolder>(nullptr, Name("Main"), objtreetest::DeclaredSpec());
        scope = std::make_unique<mechtest::ModelRootScope>(main.get());
        gMechUpdateStamp = 0;
        gMechUpdatePropagation = true;
    }
    void TearDown() override {
        scope.reset();
        main.reset();
        gMechUpdateStamp = 0;
        gMechUpdatePropagation = true;
        MechAppTest::TearDown();
    }
    RecordingMech* Add(const char* name, KivFolder* owner = nullptr) {
        return new RecordingMech(owner != nullptr ? owner : main.get(), name, &journal);
    }
    KivRefObject* Refer(KivFolder* owner, const char* name, KivObject* target) {
        auto* reference = new KivRefObject(owner, Name(name), objtreetest::OptionalSpec());
        reference->SetTarget(target);
        return reference;
    }
    TimedMech* AddTimed(const char* name, KivMechUpdateTiming timing, KivFolder* owner = nullptr) {
        return new TimedMech(owner != nullptr ? owner : main.get(), name, &journal, timing);
    }
    // An object of each class NumberedTimedMech<N> in `owner`, named "M<N>".
    template <int... N>
    void AddNumbered(KivFolder* owner, int* counts, std::vector<std::string>& names,
                     std::vector<const KivMechObject*>& objects, std::integer_sequence<int, N...>) {
        ((names.push_back("M" + std::to_string(N)),
          objects.push_back(new NumberedTimedMech<N>(owner, names.back().c_str(), &journal, counts))),
         ...);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(journal);
        return taken;
    }

    std::unique_ptr<KivMainFolder> main;
    std::unique_ptr<mechtest::ModelRootScope> scope;
    std::vector<std::string> journal;
};

TEST_F(KivMechObjectTest, SharedDependencyIsRefreshedOncePerPassDepthFirst) {
    // P holds X and Y; X holds D and E; Y refers to D. A plain value and a folder are ignored.
    RecordingMech* p = Add("P");
    RecordingMech* x = Add("X", p);
    RecordingMech* y = Add("Y", p);
    RecordingMech* d = Add("D", x);
    Add("E", x);
    Refer(y, "RefD", d);
    new KivFolder(y, Name("NotMechanical"), objtreetest::OptionalSpec());

    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"D:pos", "E:pos", "X:pos", "Y:pos", "P:pos"}));
    for (KivMechObject* object : std::initializer_list<KivMechObject*>{p, x, y, d})
        EXPECT_EQ(object->GetPosStamp(), 1);
    EXPECT_EQ(y->GetDependencyCount(), 1);
    EXPECT_EQ(y->GetDependency(0), d);

    // Within the same pass an object called again computes itself, its current dependencies
    // are not refreshed.
    y->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"Y:pos"}));

    // The other kinds keep their own stamps.
    ++gMechUpdateStamp;
    y->UpdateVel();
    EXPECT_EQ(Take(), (std::vector<std::string>{"D:vel", "Y:vel"}));
    EXPECT_EQ(d->GetVelStamp(), 2);
    EXPECT_EQ(d->GetPosStamp(), 1);
    y->UpdateAcc();
    y->UpdateForce();
    EXPECT_EQ(Take(), (std::vector<std::string>{"D:acc", "Y:acc", "D:force", "Y:force"}));
}

TEST_F(KivMechObjectTest, PropagationOffChangesNoStamp) {
    RecordingMech* p = Add("P");
    RecordingMech* d = Add("D", p);
    gMechUpdateStamp = 5;
    {
        const KivMechForcedUpdate forced;
        p->UpdatePos();
        p->UpdateVel();
        p->UpdateAcc();
        p->UpdateForce();
    }
    EXPECT_TRUE(gMechUpdatePropagation);
    EXPECT_EQ(Take(), (std::vector<std::string>{"P:pos", "P:vel", "P:acc", "P:force"}));
    for (KivMechObject* object : std::initializer_list<KivMechObject*>{p, d}) {
        EXPECT_EQ(object->GetPosStamp(), 0);
        EXPECT_EQ(object->GetVelStamp(), 0);
        EXPECT_EQ(object->GetAccStamp(), 0);
        EXPECT_EQ(object->GetForceStamp(), 0);
    }
}

TEST_F(KivMechObjectTest, AfterTheStampResetTheFirstPassRefreshesAll) {
    RecordingMech* p = Add("P");
    RecordingMech* d = Add("D", p);
    RecordingMech* e = Add("E", d);
    gMechUpdateStamp = 7;
    p->UpdatePos();
    Take();
    // The study's reset: stamp 0, every object cleared; its first pass uses stamp 1.
    gMechUpdateStamp = 0;
    for (KivMechObject* object : std::initializer_list<KivMechObject*>{p, d, e})
        object->ClearUpdateStamps();
    EXPECT_EQ(e->GetPosStamp(), 0);
    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"E:pos", "D:pos", "P:pos"}));
    EXPECT_EQ(e->GetPosStamp(), 1);
}

TEST_F(KivMechObjectTest, MemberAddedAfterTheListWasBuiltIsSeenByTheNextPass) {
    RecordingMech* p = Add("P");
    Add("A", p);
    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(p->GetDependencyCount(), 1);
    Take();
    Add("B", p);
    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"A:pos", "B:pos", "P:pos"}));
    EXPECT_EQ(p->GetDependencyCount(), 2);
}

TEST_F(KivMechObjectTest, DependencyListFollowsRemovedAndDeletedMembers) {
    // The list a pass walks is resolved again after any change of the member list, not only
    // after appends: a member taken out or deleted is no longer refreshed.
    RecordingMech* p = Add("P");
    RecordingMech* a = Add("A", p);
    RecordingMech* b = Add("B", p);
    RecordingMech* c = Add("C", p);
    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"A:pos", "B:pos", "C:pos", "P:pos"}));
    EXPECT_EQ(p->GetDependencies(), (std::vector<KivMechObject*>{a, b, c}));

    p->RemoveMember(b);
    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"A:pos", "C:pos", "P:pos"}));
    EXPECT_EQ(p->GetDependencies(), (std::vector<KivMechObject*>{a, c}));
    EXPECT_EQ(p->GetDependencyCount(), 2);
    delete b; // no longer a member: nobody else owns it

    delete a;
    ++gMechUpdateStamp;
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"C:pos", "P:pos"}));
    EXPECT_EQ(p->GetDependencies(), (std::vector<KivMechObject*>{c}));
}

TEST_F(KivMechObjectTest, DependenciesAreTheMechanicalMembersWithReferencesStandingForTheirTargets) {
    // Each case fills P's members in order; the dependencies are the mechanical ones in member
    // order, a linked reference standing for its target (as often as the members reach it), and
    // an unlinked reference or one to an object that is not mechanical standing for nothing.
    struct Case {
        const char* name;
        std::vector<const char*> members; // "A": a mechanical member, "&X": a reference to X,
                                          // "&": a reference not linked, "F": a plain folder
        std::vector<const char*> expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"plain members in order", {"A", "B", "C"}, {"A", "B", "C"}},
        {"a folder is passed over", {"A", "F", "B"}, {"A", "B"}},
        {"a reference stands for its target", {"A", "&X"}, {"A", "X"}},
        {"an unlinked reference stands for nothing", {"&", "A"}, {"A"}},
        {"a reference to a plain folder stands for nothing", {"&F0", "A"}, {"A"}},
        {"an object reached twice is listed twice", {"A", "&A", "&X", "&X"}, {"A", "A", "X", "X"}},
    };
    RecordingMech* x = Add("X");
    auto* plain = new KivFolder(main.get(), Name("F0"), objtreetest::OptionalSpec());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMech* p = Add((std::string("P_") + std::to_string(&c - cases.data())).c_str());
        std::map<std::string, KivObject*> made{{"X", x}, {"F0", plain}};
        int index = 0;
        for (const std::string member : c.members) {
            const std::string name = "M" + std::to_string(index++);
            if (member == "F") {
                new KivFolder(p, Name(name.c_str()), objtreetest::OptionalSpec());
            } else if (member.front() == '&') {
                auto* reference = new KivRefObject(p, Name(name.c_str()), objtreetest::OptionalSpec());
                if (member.size() > 1)
                    reference->SetTarget(made.at(member.substr(1)));
            } else {
                made[member] = Add(member.c_str(), p);
            }
        }
        std::vector<KivMechObject*> expected;
        for (const char* name : c.expected)
            expected.push_back(static_cast<KivMechObject*>(made.at(name)));
        EXPECT_EQ(p->GetDependencies(), expected);
        ASSERT_EQ(p->GetDependencyCount(), static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(p->GetDependency(static_cast<int>(i)), expected[i]);
        EXPECT_THROW(p->GetDependency(static_cast<int>(expected.size())), std::out_of_range);
        EXPECT_THROW(p->GetDependency(-1), std::out_of_range);
    }
}

TEST_F(KivMechObjectTest, AReferenceLinkedLaterCountsOnceTheMemberListChanges) {
    // The list follows the member list: a reference linked after it was resolved (the model's
    // linking pass) stands for its target from the next change of the members on.
    RecordingMech* p = Add("P");
    RecordingMech* x = Add("X");
    auto* reference = new KivRefObject(p, Name("RefX"), objtreetest::OptionalSpec());
    EXPECT_EQ(p->GetDependencyCount(), 0);
    reference->SetTarget(x);
    RecordingMech* a = Add("A", p);
    EXPECT_EQ(p->GetDependencies(), (std::vector<KivMechObject*>{x, a}));
    EXPECT_EQ(p->GetDependency(0), x);
}

TEST_F(KivMechObjectTest, TheComponentSetHoldsTheLastConfigurationsComponentsAndStaysWhereItIs) {
    using Set = std::unordered_set<KivObject*>;
    auto* p = new ComponentMech(main.get(), "P", &journal);
    TimedMech* a = AddTimed("A", KivMechUpdateTiming::AfterDependencies, p);
    Add("B", p); // of another class: no component
    // Asked before any configuration: no components.
    const Set* set = &p->GetComponentObjects();
    EXPECT_TRUE(set->empty());
    EXPECT_EQ(p->GetObjectSet(), set);
    p->ConfigureHook();
    EXPECT_EQ(&p->GetComponentObjects(), set);
    EXPECT_EQ(*set, (Set{a}));
    // A set handed out before holds the components of the next configuration.
    TimedMech* c = AddTimed("C", KivMechUpdateTiming::AfterDependencies, p);
    EXPECT_EQ(*set, (Set{a}));
    p->ConfigureHook();
    EXPECT_EQ(&p->GetComponentObjects(), set);
    EXPECT_EQ(*set, (Set{a, c}));

    // Asked for the first time after its configuration.
    auto* q = new ComponentMech(main.get(), "Q", &journal);
    TimedMech* d = AddTimed("D", KivMechUpdateTiming::AfterDependencies, q);
    Add("E", q);
    q->ConfigureHook();
    EXPECT_EQ(q->GetComponentObjects(), (Set{d}));
    EXPECT_EQ(q->GetObjectSet(), &q->GetComponentObjects());
}

TEST_F(KivMechObjectTest, MomentHookAnswersForPosVarToForceVarOnly) {
    RecordingMech* p = Add("P");
    struct Case {
        EvalMoment moment;
        bool handled;
        const char* journal;
    };
    const Case cases[] = {
        {EvalMoment::Const, false, nullptr},      {EvalMoment::DesignVar, false, nullptr},
        {EvalMoment::TimeVar, false, nullptr},    {EvalMoment::PosVar, true, "P:pos"},
        {EvalMoment::VelVar, true, "P:vel"},      {EvalMoment::AccVar, true, "P:acc"},
        {EvalMoment::ForceVar, true, "P:force"},  {EvalMoment::OutputVar, false, nullptr},
        {EvalMoment::RuntimeVar, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.moment));
        EXPECT_EQ(p->MomentHook(c.moment), c.handled);
        const std::vector<std::string> expected =
            c.journal != nullptr ? std::vector<std::string>{c.journal} : std::vector<std::string>{};
        EXPECT_EQ(Take(), expected);
    }
}

TEST_F(KivMechObjectTest, FollowingAPassTheMomentHookComputesOnlyWhatThePassLeftBehind) {
    // P holds X; Q stands apart. A pass brings P (and with it X) to the positions.
    RecordingMech* p = Add("P");
    RecordingMech* x = Add("X", p);
    RecordingMech* q = Add("Q");
    ++gMechUpdateStamp;
    p->UpdatePos();
    Take();
    {
        const KivMechHooksFollowPass followPass;
        // What the pass reached stays as it is; what it left behind is computed once.
        EXPECT_TRUE(x->MomentHook(EvalMoment::PosVar));
        EXPECT_TRUE(p->MomentHook(EvalMoment::PosVar));
        EXPECT_TRUE(q->MomentHook(EvalMoment::PosVar));
        EXPECT_TRUE(q->MomentHook(EvalMoment::PosVar));
        EXPECT_EQ(Take(), (std::vector<std::string>{"Q:pos"}));
        // Each kind keeps its own stamp: no velocity was computed in this pass.
        EXPECT_TRUE(p->MomentHook(EvalMoment::VelVar));
        EXPECT_TRUE(x->MomentHook(EvalMoment::VelVar));
        EXPECT_EQ(Take(), (std::vector<std::string>{"X:vel", "P:vel"}));
        // A new pass leaves everything behind.
        ++gMechUpdateStamp;
        EXPECT_TRUE(x->MomentHook(EvalMoment::AccVar));
        EXPECT_TRUE(x->MomentHook(EvalMoment::ForceVar));
        EXPECT_EQ(Take(), (std::vector<std::string>{"X:acc", "X:force"}));
    }
    // Outside a study's step (a load, "Update Values") every hook computes its object.
    EXPECT_FALSE(gMechHooksFollowPass);
    EXPECT_TRUE(x->MomentHook(EvalMoment::PosVar));
    EXPECT_TRUE(p->MomentHook(EvalMoment::PosVar));
    EXPECT_EQ(Take(), (std::vector<std::string>{"X:pos", "P:pos"}));
}

TEST_F(KivMechObjectTest, WhileTheModelStaysPlacedWhatWasRefreshedSinceIsCurrent) {
    // P holds X. Pass 1 places the positions; pass 2 refreshes X's velocity only.
    RecordingMech* p = Add("P");
    RecordingMech* x = Add("X", p);
    ++gMechUpdateStamp;
    p->UpdatePos();
    ++gMechUpdateStamp;
    x->UpdateVel();
    Take();
    ++gMechUpdateStamp;
    {
        const KivMechPlacedScope placed(1, 2);
        EXPECT_TRUE(x->IsCurrent(0));
        EXPECT_TRUE(x->IsCurrent(1));
        EXPECT_FALSE(x->IsCurrent(2));
        EXPECT_FALSE(x->IsCurrent(3));
        // P computes itself, X stays as pass 1 and pass 2 left it.
        p->UpdatePos();
        p->UpdateVel();
        RefreshIfStale(*x, 0);
        EXPECT_EQ(Take(), (std::vector<std::string>{"P:pos", "P:vel"}));
    }
    {
        // Velocities placed after X's refresh: X's velocity is not current.
        const KivMechPlacedScope placed(1, 3);
        EXPECT_FALSE(x->IsCurrent(1));
        RefreshIfStale(*x, 1);
        EXPECT_EQ(Take(), (std::vector<std::string>{"X:vel"}));
    }
    // Without placing passes only this pass's stamp is current.
    EXPECT_EQ(gMechPosPlacedStamp, 0);
    EXPECT_FALSE(x->IsCurrent(0));
    p->UpdatePos();
    EXPECT_EQ(Take(), (std::vector<std::string>{"X:pos", "P:pos"}));
    // A stamp above the current one comes from before a stamp reset: never current.
    gMechUpdateStamp = 2;
    const KivMechPlacedScope placed(1, 1);
    EXPECT_FALSE(x->IsCurrent(0));
}

TEST_F(KivMechObjectTest, ObjectWithoutMechanicalMembersOnlyRecordsItsStamp) {
    RecordingMech* p = Add("P");
    new KivFolder(p, Name("Plain"), objtreetest::OptionalSpec());
    gMechUpdateStamp = 3;
    p->UpdateForce();
    EXPECT_EQ(p->GetForceStamp(), 3);
    EXPECT_EQ(p->GetDependencyCount(), 0);
    EXPECT_EQ(p->GetPosition(), nullptr);
    EXPECT_EQ(p->GetAxes(), nullptr);
    EXPECT_EQ(p->GetEulerParameters(), nullptr);
    EXPECT_EQ(p->GetRefFrame(), nullptr);
}

TEST_F(KivMechObjectTest, AForceUpdateWithNothingToRefreshIsItsStampAlone) {
    // P (a base force update) holds D and E, which compute. Where UpdateForce would refresh
    // nothing, the stamp alone is taken and recorded; in every other case nothing is done, and
    // UpdateForce then refreshes what it refreshes.
    struct Case {
        const char* name;
        bool dCurrent, eCurrent, propagation;
        bool taken;
    };
    const Case cases[] = {
        {"every dependency current", true, true, true, true},
        {"a dependency stale", true, false, true, false},
        {"every dependency stale", false, false, true, false},
        {"propagation off", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = new StampingMech(main.get(), c.name);
        RecordingMech* d = Add("D", p);
        RecordingMech* e = Add("E", p);
        ASSERT_NE(p->GetStampOnlyKinds() & 8u, 0u);
        ++gMechUpdateStamp;
        if (c.dCurrent)
            d->UpdateForce();
        if (c.eCurrent)
            e->UpdateForce();
        Take();
        const std::int32_t before = p->GetForceStamp();
        bool taken = false;
        {
            std::optional<KivMechForcedUpdate> forced;
            if (!c.propagation)
                forced.emplace();
            taken = p->StampForceOfCurrentDependencies();
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(p->GetForceStamp(), c.taken ? gMechUpdateStamp : before);
        EXPECT_TRUE(Take().empty());
        if (taken)
            continue;
        // What the update then does.
        p->UpdateForce();
        std::vector<std::string> refreshed;
        if (!c.dCurrent)
            refreshed.push_back("D:force");
        if (!c.eCurrent)
            refreshed.push_back("E:force");
        EXPECT_EQ(Take(), refreshed);
        EXPECT_TRUE(p->IsCurrent(3));
    }
}

TEST_F(KivMechObjectTest, ForcesInTurnLeaveWhatEachObjectsOwnUpdatesLeave) {
    // P0, P1, P2 (base force updates) hold D0, D1, D2, which compute. A placing pass refreshes the
    // positions and velocities, then the force pass's dependencies take their forces; the objects'
    // forces in turn (UpdateForcesInTurn) leave the refreshes and every stamp as each object's own
    // updates one after the other: its position and velocity where stale, then the stamp alone
    // where it may be taken, else the force update.
    struct Case {
        const char* name;
        bool placed;       // the force pass follows the placing pass (KivMechPlacedScope)
        int positionLeft;  // the object whose position the placing pass left out, or -1
        int positionAhead; // the object whose position holds a stamp past the force pass's (left
                           // from before a stamp reset), or -1
        int forceLeft;     // the object whose dependency's force is left stale, or -1
        int notStampOnly;  // the object not marked as taking the stamp alone, or -1
        bool propagation;
        std::vector<std::string> refreshed;
        int withoutDependencies = -1; // the object whose D lies outside it (no dependencies), or -1
        bool versionChanged = false;  // the in-turn pass's marks of objects without dependencies
                                      // (every stamp-only object's) were noted at another version
    };
    const Case cases[] = {
        {"every object takes the stamp alone", true, -1, -1, -1, -1, true, {}},
        {"a position left out", true, 1, -1, -1, -1, true, {"D1:pos"}},
        {"a position stamped past the pass", true, -1, 2, -1, -1, true, {"D2:pos"}},
        {"a dependency's force left stale", true, -1, -1, 2, -1, true, {"D2:force"}},
        {"the first object not marked", true, -1, -1, 0, 0, true, {"D0:force"}},
        {"the model not kept placed",
         false,
         -1,
         -1,
         -1,
         -1,
         true,
         {"D0:pos", "D0:vel", "D1:pos", "D1:vel", "D2:pos", "D2:vel"}},
        {"propagation off", true, 1, -1, 2, -1, false, {}},
        {"an object without dependencies", true, -1, -1, -1, -1, true, {}, 1},
        {"an object without dependencies beside a stale force", true, -1, -1, 1, -1, true, {}, 1},
        {"an object without dependencies not kept placed",
         false,
         -1,
         -1,
         -1,
         -1,
         true,
         {"D0:pos", "D0:vel", "D2:pos", "D2:vel"},
         1},
        {"marks noted at another version", true, -1, -1, 2, -1, true, {"D2:force"}, -1, true},
    };
    constexpr int kCount = 3;
    struct Outcome {
        std::vector<std::string> refreshed;
        // Each object's and dependency's four stamps, counted from the placing pass (-1: never).
        std::vector<std::int32_t> stamps;
    };
    int run = 0;
    // The forces in turn as a study takes them (with the objects' slots), in turn without the slots,
    // or each object's own updates.
    enum class Way { InTurnWithSlots, InTurn, OwnUpdates };
    const auto pass = [&](const Case& c, Way way) {
        const bool inTurn = way != Way::OwnUpdates;
        auto* folder = new KivFolder(main.get(), Name(("Run" + std::to_string(run++)).c_str()),
                                     objtreetest::OptionalSpec());
        std::vector<StampingMech*> objects;
        std::vector<RecordingMech*> dependencies;
        for (int k = 0; k < kCount; ++k) {
            objects.push_back(new StampingMech(folder, ("P" + std::to_string(k)).c_str()));
            dependencies.push_back(
                Add(("D" + std::to_string(k)).c_str(), k == c.withoutDependencies ? folder : objects.back()));
        }
        const std::int32_t placing = ++gMechUpdateStamp;
        for (int k = 0; k < kCount; ++k) {
            if (k == c.positionAhead) {
                gMechUpdateStamp += 5;
                objects[k]->UpdatePos();
                gMechUpdateStamp -= 5;
            } else if (k != c.positionLeft) {
                objects[k]->UpdatePos();
            }
            objects[k]->UpdateVel();
        }
        ++gMechUpdateStamp;
        for (int k = 0; k < kCount; ++k)
            if (k != c.forceLeft)
                dependencies[k]->UpdateForce();
        Take();
        std::vector<char> stampOnly(kCount, 1);
        if (c.notStampOnly >= 0)
            stampOnly[static_cast<std::size_t>(c.notStampOnly)] = 0;
        {
            std::optional<KivMechPlacedScope> placed;
            if (c.placed)
                placed.emplace(placing, placing);
            std::optional<KivMechForcedUpdate> forced;
            if (!c.propagation)
                forced.emplace();
            if (inTurn) {
                // As a study marks them: 2 for an object that takes the stamp alone and has no
                // dependencies at the version passed.
                for (int k = 0; k < kCount; ++k) {
                    char& mark = stampOnly[static_cast<std::size_t>(k)];
                    if (mark != 0 && (c.versionChanged || objects[k]->GetDependencies().empty()))
                        mark = 2;
                }
                const std::uint64_t version = gMechDependencyVersion + (c.versionChanged ? 1 : 0);
                if (way == Way::InTurnWithSlots) {
                    std::vector<KivMechObject::PassSlotPlace> slots;
                    for (const StampingMech* object : objects)
                        slots.push_back(object->GetPassSlotPlace());
                    KivMechObject::UpdateForcesInTurn(objects.data(), slots.data(), stampOnly.data(),
                                                      objects.size(), version);
                } else {
                    KivMechObject::UpdateForcesInTurn(objects.data(), stampOnly.data(), objects.size(),
                                                      version);
                }
            } else {
                for (int k = 0; k < kCount; ++k) {
                    RefreshIfStale(*objects[k], 0);
                    RefreshIfStale(*objects[k], 1);
                    if (stampOnly[static_cast<std::size_t>(k)] == 0 ||
                        !objects[k]->StampForceOfCurrentDependencies())
                        objects[k]->UpdateForce();
                }
            }
        }
        Outcome outcome{Take(), {}};
        for (int k = 0; k < kCount; ++k)
            for (const KivMechObject* object :
                 {static_cast<KivMechObject*>(objects[k]), static_cast<KivMechObject*>(dependencies[k])})
                for (const std::int32_t stamp : {object->GetPosStamp(), object->GetVelStamp(),
                                                 object->GetAccStamp(), object->GetForceStamp()})
                    outcome.stamps.push_back(stamp == 0 ? -1 : stamp - placing);
        return outcome;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome withSlots = pass(c, Way::InTurnWithSlots);
        const Outcome inTurn = pass(c, Way::InTurn);
        const Outcome general = pass(c, Way::OwnUpdates);
        EXPECT_EQ(withSlots.refreshed, c.refreshed);
        EXPECT_EQ(inTurn.refreshed, c.refreshed);
        EXPECT_EQ(general.refreshed, c.refreshed);
        EXPECT_EQ(withSlots.stamps, general.stamps);
        EXPECT_EQ(inTurn.stamps, general.stamps);
    }
}

TEST_F(KivMechObjectTest, ReferenceBackToAnOwnerEndsWithTheCircularReferenceMessage) {
    // A holds B, B refers back to A: each pass would recurse without end.
    RecordingMech* a = Add("A");
    RecordingMech* b = Add("B", a);
    Refer(b, "Back", a);
    // Two objects referring to each other.
    RecordingMech* c = Add("C");
    RecordingMech* d = Add("D");
    Refer(c, "ToD", d);
    Refer(d, "ToC", c);
    for (RecordingMech* start : {a, c}) {
        ++gMechUpdateStamp;
        try {
            start->UpdatePos();
            ADD_FAILURE() << "no message";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find("Circular reference"), std::string::npos) << message.ToString();
        }
        // The marks are cleared on the way out: a pass without the cycle runs again.
        Take();
    }
    // A forced update of one object refreshes nothing and meets no circle.
    ++gMechUpdateStamp;
    const KivMechForcedUpdate forced;
    EXPECT_NO_THROW(a->UpdatePos());
    EXPECT_EQ(Take(), (std::vector<std::string>{"A:pos"}));
}

// The model of the ordered passes: roots R and S. R holds N (computes before its dependencies,
// as a node) holding C (likewise), M (after) holding U (after, notes whether M is refreshing), and X
// (in its own way) holding E. S refers to M, which R's refresh has brought up to date.
struct OrderedModel {
    TimedMech *r, *s, *n, *c, *m, *u, *x, *e;
};

class KivMechUpdateOrderTest : public KivMechObjectTest {
protected:
    OrderedModel Build() {
        using T = KivMechUpdateTiming;
        OrderedModel model{};
        model.r = AddTimed("R", T::AfterDependencies);
        model.s = AddTimed("S", T::AfterDependencies);
        model.n = AddTimed("N", T::BeforeDependencies, model.r);
        model.c = AddTimed("C", T::BeforeDependencies, model.n);
        model.m = AddTimed("M", T::AfterDependencies, model.r);
        model.u = AddTimed("U", T::AfterDependencies, model.m);
        model.x = AddTimed("X", T::Recursive, model.r);
        model.e = AddTimed("E", T::AfterDependencies, model.x);
        Refer(model.s, "RefM", model.m);
        return model;
    }
    // One pass of the kind over the roots R and S.
    void Pass(KivMechUpdateOrder& order, int kind, const OrderedModel& model) {
        ++gMechUpdateStamp;
        order.Run(kind, [&](auto&& visit) {
            visit(*model.r);
            visit(*model.s);
        });
    }
};

TEST_F(KivMechUpdateOrderTest, ReplayedPassComputesEachObjectWhereTheRecursivePassDid) {
    const OrderedModel model = Build();
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        const std::string k = std::string(":") + kinds[kind];
        // Nodes before their members, the others after them, each inside its owner's refresh
        // (^) but the roots; S finds M current.
        const std::string in = k + "^";
        const std::vector<std::string> expected{"N" + in, "C" + in, "U" + in, "M" + in,
                                                "E" + in, "X" + in, "R" + k,  "S" + k};
        KivMechUpdateOrder order;
        EXPECT_FALSE(order.IsRecorded(kind));
        Pass(order, kind, model);
        EXPECT_EQ(Take(), expected);
        ASSERT_TRUE(order.IsRecorded(kind));
        EXPECT_FALSE(order.IsRecorded((kind + 1) % 4));
        // The record: each object where it computed; X's own refresh is left to X.
        EXPECT_EQ(order.GetRecordedObjects(),
                  (std::vector<const KivMechObject*>{model.n, model.c, model.u, model.m, model.x, model.r,
                                                     model.s}));
        for (int pass = 0; pass < 2; ++pass) {
            Pass(order, kind, model);
            EXPECT_EQ(Take(), expected);
            for (const TimedMech* object :
                 {model.r, model.s, model.n, model.c, model.m, model.u, model.x, model.e}) {
                const std::int32_t stamps[] = {object->GetPosStamp(), object->GetVelStamp(),
                                               object->GetAccStamp(), object->GetForceStamp()};
                EXPECT_EQ(stamps[kind], gMechUpdateStamp) << object->GetName().GetView();
                EXPECT_EQ(object->IsUpdatingDependencies(kind), false);
            }
        }
    }
}

TEST_F(KivMechUpdateOrderTest, ObjectsThatOnlyStampAreStampedByTheReplayAndTheOthersStillCompute) {
    using T = KivMechUpdateTiming;
    // R (computes) holds P (only stamps) holding C (computes) and Q (a class deriving from P's that
    // computes its position), and S (only stamps) holding D (computes).
    TimedMech* r = AddTimed("R", T::AfterDependencies);
    auto* p = new StampingMech(r, "P");
    TimedMech* c = AddTimed("C", T::AfterDependencies, p);
    int qCount = 0;
    auto* q = new CountingStampingMech(p, "Q", &qCount);
    auto* s = new StampingMech(main.get(), "S");
    TimedMech* d = AddTimed("D", T::AfterDependencies, s);
    EXPECT_EQ(p->GetStampOnlyKinds(), 0xFu);
    EXPECT_EQ(q->GetStampOnlyKinds(), 0u);
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        const std::string k = std::string(":") + kinds[kind];
        // C and D compute inside their owners' refresh (^), as they did when every object was called.
        const std::vector<std::string> expected{"C" + k + "^", "R" + k, "D" + k + "^"};
        KivMechUpdateOrder order;
        for (int step = 0; step < 4; ++step) {
            qCount = 0;
            ++gMechUpdateStamp;
            order.Run(kind, [&](auto&& visit) {
                visit(*r);
                visit(*s);
            });
            EXPECT_TRUE(order.IsRecorded(kind));
            // Recorded first, replayed after: the same computations, and every object current.
            EXPECT_EQ(Take(), expected) << step;
            EXPECT_EQ(qCount, kind == 0 ? 1 : 0) << step;
            for (const KivMechObject* object : std::initializer_list<const KivMechObject*>{r, p, c, q, s, d})
                EXPECT_TRUE(object->IsCurrent(kind)) << object->GetName().GetView() << " " << step;
        }
        EXPECT_EQ(order.GetRecordedObjects(), (std::vector<const KivMechObject*>{c, q, p, r, d, s}));
    }
}

// The position, velocity, acceleration and force stamps of each object, in turn.
template <typename Objects> std::vector<std::int32_t> StampsOf(const Objects& objects) {
    std::vector<std::int32_t> out;
    for (const KivMechObject* object : objects)
        for (const std::int32_t stamp :
             {object->GetPosStamp(), object->GetVelStamp(), object->GetAccStamp(), object->GetForceStamp()})
            out.push_back(stamp);
    return out;
}

TEST_F(KivMechUpdateOrderTest, ARecordOfObjectsThatOnlyStampLeavesEachStampedAsTheRecordedPassDid) {
    // S holds P holding Q, T refers to Q and holds U: every object only stamps (five, so that the
    // stamps are not only taken four at a time). Each pass (recorded first,
    // replayed after) leaves the pass in every object's stamp of its kind, the objects found
    // current included, and the other kinds' stamps as they were; nothing computes.
    auto* s = new StampingMech(main.get(), "S");
    auto* p = new StampingMech(s, "P");
    auto* q = new StampingMech(p, "Q");
    auto* t = new StampingMech(main.get(), "T");
    Refer(t, "RefQ", q);
    auto* u = new StampingMech(t, "U");
    const std::initializer_list<const KivMechObject*> objects{s, p, q, t, u};
    const auto stamps = [&] { return StampsOf(objects); };
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        KivMechUpdateOrder order;
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<std::int32_t> expected = stamps();
            ++gMechUpdateStamp;
            for (std::size_t o = 0; o < objects.size(); ++o)
                expected[4 * o + static_cast<std::size_t>(kind)] = gMechUpdateStamp;
            order.Run(kind, [&](auto&& visit) {
                visit(*s);
                visit(*t);
            });
            EXPECT_TRUE(order.IsRecorded(kind));
            EXPECT_EQ(stamps(), expected) << pass;
            EXPECT_TRUE(Take().empty()) << pass;
        }
        EXPECT_EQ(order.GetRecordedObjects(), (std::vector<const KivMechObject*>{q, p, s, u, t}));
    }
    // A member that computes, added to Q: the next pass records it, and the replays call it.
    AddTimed("D", KivMechUpdateTiming::AfterDependencies, q);
    KivMechUpdateOrder order;
    for (int pass = 0; pass < 3; ++pass) {
        ++gMechUpdateStamp;
        order.Run(0, [&](auto&& visit) {
            visit(*s);
            visit(*t);
        });
        EXPECT_EQ(Take(), (std::vector<std::string>{"D:pos^"})) << pass;
        for (const KivMechObject* object : objects)
            EXPECT_EQ(object->GetPosStamp(), gMechUpdateStamp) << object->GetName().GetView() << " " << pass;
    }
}

TEST_F(KivMechUpdateOrderTest, ARecordOfObjectsThatOnlyStampStampsEveryObjectItCallsAndNoOther) {
    // Objects that only stamp, made one after the other in a seeded random order: trees of the
    // record (each a member of an object of the record made before, or a root of its own) and
    // objects outside it, whose slots lie between theirs; some of the outside ones destroyed on the
    // way, so that objects made later take their slots, out of the order of making. Each pass of each
    // kind (recorded first, replayed after) leaves the pass in every recorded object's stamp of the
    // kind and every other stamp as it was; so again once a member added makes the record anew.
    std::mt19937 generator(2917);
    std::vector<StampingMech*> recorded, roots, outside;
    const auto pick = [&generator](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
    };
    std::vector<std::string> names;
    const auto name = [&names] {
        names.push_back("O" + std::to_string(names.size()));
        return names.back().c_str();
    };
    for (int k = 0; k < 300; ++k) {
        const int choice = std::uniform_int_distribution<int>(0, 9)(generator);
        if (choice < 3) {
            outside.push_back(new StampingMech(main.get(), name()));
        } else if (choice < 5 && !outside.empty()) {
            const std::size_t gone = pick(outside.size());
            delete outside[gone];
            outside.erase(outside.begin() + static_cast<std::ptrdiff_t>(gone));
        } else if (choice < 6 || recorded.empty()) {
            recorded.push_back(new StampingMech(main.get(), name()));
            roots.push_back(recorded.back());
        } else {
            recorded.push_back(new StampingMech(recorded[pick(recorded.size())], name()));
        }
    }
    ASSERT_GT(outside.size(), 10u);
    const auto stamps = [](const std::vector<StampingMech*>& objects) { return StampsOf(objects); };
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    KivMechUpdateOrder orders[4];
    for (const bool added : {false, true}) {
        if (added)
            recorded.push_back(new StampingMech(recorded[pick(recorded.size())], name()));
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(kinds[kind]) + (added ? " with a member added" : ""));
            KivMechUpdateOrder& order = orders[kind];
            for (int pass = 0; pass < 3; ++pass) {
                std::vector<std::int32_t> expected = stamps(recorded);
                const std::vector<std::int32_t> others = stamps(outside);
                ++gMechUpdateStamp;
                for (std::size_t o = 0; o < recorded.size(); ++o)
                    expected[4 * o + static_cast<std::size_t>(kind)] = gMechUpdateStamp;
                order.Run(kind, [&](auto&& visit) {
                    for (StampingMech* root : roots)
                        visit(*root);
                });
                ASSERT_TRUE(order.IsRecorded(kind));
                EXPECT_EQ(stamps(recorded), expected) << pass;
                EXPECT_EQ(stamps(outside), others) << pass;
            }
            EXPECT_EQ(order.GetRecordedObjects().size(), recorded.size());
        }
    }
    EXPECT_TRUE(Take().empty());
}

TEST_F(KivMechUpdateOrderTest, ReplayCallsObjectsThroughTheirClassUpdateFunctionsAsThroughTheirUpdates) {
    using T = KivMechUpdateTiming;
    // R (no update functions) holds F (its class gives them) holding G (a class deriving from F's
    // with a position update of its own, which gives none) and H (F's class, computing before its
    // dependencies).
    TimedMech* r = AddTimed("R", T::AfterDependencies);
    auto* f = new FunctionTimedMech(r, "F", &journal, T::AfterDependencies);
    int gCount = 0;
    auto* g = new OwnUpdateTimedMech(f, "G", &journal, T::AfterDependencies, &gCount);
    auto* h = new FunctionTimedMech(f, "H", &journal, T::BeforeDependencies);
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(r->GetUpdateFunction(kind), nullptr) << kind;
        EXPECT_NE(f->GetUpdateFunction(kind), nullptr) << kind;
        EXPECT_EQ(g->GetUpdateFunction(kind), nullptr) << kind;
    }
    EXPECT_EQ(f->GetUpdateFunction(4), nullptr);
    EXPECT_EQ(f->GetStampOnlyKinds(), 0u);
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        const std::string k = std::string(":") + kinds[kind];
        const std::vector<std::string> expected{"G" + k + "^", "H" + k + "^", "F" + k + "^", "R" + k};
        KivMechUpdateOrder order;
        for (int step = 0; step < 3; ++step) {
            gCount = 0;
            ++gMechUpdateStamp;
            order.Run(kind, [&](auto&& visit) { visit(*r); });
            ASSERT_TRUE(order.IsRecorded(kind));
            // Recorded first, replayed after: the same computations at the same points, G's own
            // position update among them, and every object current and done refreshing.
            EXPECT_EQ(Take(), expected) << step;
            EXPECT_EQ(gCount, kind == 0 ? 1 : 0) << step;
            for (const KivMechObject* object : std::initializer_list<const KivMechObject*>{r, f, g, h}) {
                EXPECT_TRUE(object->IsCurrent(kind)) << object->GetName().GetView() << " " << step;
                EXPECT_FALSE(object->IsUpdatingDependencies(kind)) << object->GetName().GetView();
            }
        }
        EXPECT_EQ(order.GetRecordedObjects(), (std::vector<const KivMechObject*>{g, h, f, r}));
    }
    // An update function runs the object's update as its virtual update does: F's refreshes G and H.
    ++gMechUpdateStamp;
    f->GetUpdateFunction(1)(*f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"G:vel^", "H:vel^", "F:vel"}));
    EXPECT_TRUE(g->IsCurrent(1));
}

TEST_F(KivMechUpdateOrderTest, ARecordOfMoreUpdateFunctionsThanItNamesCallsTheRestThroughTheClassTable) {
    // R holds 300 objects of as many classes, each with update functions of its own: a record names
    // 256 functions at most, and calls the objects past those through their class tables, which run
    // the same updates.
    constexpr int kCount = 300;
    int counts[kCount] = {};
    TimedMech* r = AddTimed("R", KivMechUpdateTiming::AfterDependencies);
    std::vector<std::string> names;
    std::vector<const KivMechObject*> members;
    AddNumbered(r, counts, names, members, std::make_integer_sequence<int, kCount>{});
    ASSERT_NE(members[0]->GetUpdateFunction(0), members[kCount - 1]->GetUpdateFunction(0));
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        const std::string k = std::string(":") + kinds[kind];
        std::vector<std::string> expected;
        for (const std::string& name : names)
            expected.push_back(name + k + "^");
        expected.push_back("R" + k);
        KivMechUpdateOrder order;
        for (int step = 0; step < 3; ++step) {
            std::fill(std::begin(counts), std::end(counts), 0);
            ++gMechUpdateStamp;
            order.Run(kind, [&](auto&& visit) { visit(*r); });
            ASSERT_TRUE(order.IsRecorded(kind));
            // Recorded first, replayed after: every object computes once, in its place, with its own
            // position update, and is left current.
            EXPECT_EQ(Take(), expected) << step;
            EXPECT_EQ(std::count(std::begin(counts), std::end(counts), kind == 0 ? 1 : 0), kCount) << step;
            for (const KivMechObject* object : members)
                EXPECT_TRUE(object->IsCurrent(kind)) << object->GetName().GetView() << " " << step;
        }
        members.push_back(r);
        EXPECT_EQ(order.GetRecordedObjects(), members);
        members.pop_back();
    }
}

TEST_F(KivMechUpdateOrderTest, MemberListChangeOrReconfigurationMakesTheNextPassRecordAgain) {
    const OrderedModel model = Build();
    KivMechUpdateOrder order;
    Pass(order, 0, model);
    Take();
    // A member added to M after the record: the next pass refreshes it before M.
    AddTimed("F", KivMechUpdateTiming::AfterDependencies, model.m);
    EXPECT_FALSE(order.IsRecorded(0));
    Pass(order, 0, model);
    EXPECT_EQ(Take(), (std::vector<std::string>{"N:pos^", "C:pos^", "U:pos^", "F:pos^", "M:pos^", "E:pos^",
                                                "X:pos^", "R:pos", "S:pos"}));
    EXPECT_TRUE(order.IsRecorded(0));
    // A reconfigured object, and Drop.
    model.u->ConfigureHook();
    EXPECT_FALSE(order.IsRecorded(0));
    Pass(order, 0, model);
    EXPECT_TRUE(order.IsRecorded(0));
    order.Drop();
    EXPECT_FALSE(order.IsRecorded(0));
    EXPECT_TRUE(order.GetRecordedObjects().empty());
}

TEST_F(KivMechUpdateOrderTest, ForcedOrPlacedOrFailedPassesRecordNothing) {
    const OrderedModel model = Build();
    KivMechUpdateOrder order;
    {
        // Propagation off: the roots compute alone.
        const KivMechForcedUpdate forced;
        Pass(order, 1, model);
        EXPECT_EQ(Take(), (std::vector<std::string>{"R:vel", "S:vel"}));
    }
    EXPECT_FALSE(order.IsRecorded(1));
    {
        // While the model stays placed a pass may find objects current from earlier passes.
        const KivMechPlacedScope placed(gMechUpdateStamp, gMechUpdateStamp);
        Pass(order, 1, model);
        EXPECT_EQ(Take().size(), 8u);
    }
    EXPECT_FALSE(order.IsRecorded(1));
    // A pass that ends with a message: the next one records again.
    Refer(model.e, "Back", model.x);
    EXPECT_THROW(Pass(order, 1, model), AUsrIO::AStdUsrMsg);
    EXPECT_FALSE(order.IsRecorded(1));
    EXPECT_TRUE(order.GetRecordedObjects().empty());
    Take();
}

// An object's hook is the base one only where its very class says so and does not override it.
TEST_F(KivMechObjectTest, OnlyAClassThatSaysSoAndKeepsTheHookHasTheBaseMomentHook) {
    int count = 0;
    const struct {
        const char* what;
        KivMechObject* object;
        bool base;
    } cases[] = {
        {"says so", new StampingMech(main.get(), "P"), true},
        {"derived, does not say so", new CountingStampingMech(main.get(), "Q", &count), false},
        {"overrides the hook", new HookingStampingMech(main.get(), "H"), false},
        {"says nothing", Add("R"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.object->HasBaseMomentHook(), c.base) << c.what;
}

// A pass that goes through the record (recorded, or replayed) holds the current pass for the
// record's kind until the update stamp moves or some stamp is cleared; a pass that does not go
// through (forced, placed, failed) or a dropped record holds nothing.
TEST_F(KivMechUpdateOrderTest, APassThroughTheRecordHoldsUntilTheStampMovesOrAStampIsCleared) {
    const OrderedModel model = Build();
    KivMechUpdateOrder order;
    EXPECT_FALSE(order.HoldsCurrentPass(2));
    for (int pass = 0; pass < 2; ++pass) {
        Pass(order, 2, model);
        EXPECT_TRUE(order.HoldsCurrentPass(2)) << pass;
        EXPECT_FALSE(order.HoldsCurrentPass(1)) << pass;
        for (const KivMechObject* object : order.GetRecordedObjects())
            EXPECT_EQ(object->GetAccStamp(), gMechUpdateStamp) << object->GetName().GetView();
    }
    EXPECT_NE(order.GetRecording(), 0u);
    ++gMechUpdateStamp;
    EXPECT_FALSE(order.HoldsCurrentPass(2));
    Pass(order, 2, model);
    EXPECT_TRUE(order.HoldsCurrentPass(2));
    // A clear of any object's stamps, in the record or not.
    for (TimedMech* cleared : {model.u, model.e}) {
        cleared->ClearUpdateStamps();
        EXPECT_FALSE(order.HoldsCurrentPass(2)) << cleared->GetName().GetView();
        Pass(order, 2, model);
        EXPECT_TRUE(order.HoldsCurrentPass(2));
    }
    {
        const KivMechForcedUpdate forced;
        Pass(order, 2, model);
        EXPECT_FALSE(order.HoldsCurrentPass(2));
    }
    Pass(order, 2, model);
    {
        const KivMechPlacedScope placed(gMechUpdateStamp, gMechUpdateStamp);
        Pass(order, 2, model);
        EXPECT_FALSE(order.HoldsCurrentPass(2));
    }
    Pass(order, 2, model);
    order.Drop();
    EXPECT_FALSE(order.HoldsCurrentPass(2));
    Pass(order, 2, model);
    Refer(model.e, "Back", model.x);
    EXPECT_THROW(Pass(order, 2, model), AUsrIO::AStdUsrMsg);
    EXPECT_FALSE(order.HoldsCurrentPass(2));
    Take();
}

// Two records replayed together each hold their own pass: the first at its stamp (the current
// one after the replay), the second once the update stamp moves on to its stamp.
TEST_F(KivMechUpdateOrderTest, RecordsReplayedTogetherHoldEachItsOwnPass) {
    const OrderedModel model = Build();
    KivMechUpdateOrder velocities;
    KivMechUpdateOrder accelerations;
    Pass(velocities, 1, model);
    Pass(accelerations, 2, model);
    ++gMechUpdateStamp;
    ASSERT_TRUE(KivMechUpdateOrder::ReplayTogether(velocities, gMechUpdateStamp, accelerations,
                                                   gMechUpdateStamp + 1));
    EXPECT_TRUE(velocities.HoldsCurrentPass(1));
    EXPECT_FALSE(accelerations.HoldsCurrentPass(2));
    ++gMechUpdateStamp;
    EXPECT_FALSE(velocities.HoldsCurrentPass(1));
    EXPECT_TRUE(accelerations.HoldsCurrentPass(2));
    Take();
}

TEST_F(KivMechUpdateOrderTest,
       RecordsReplayedTogetherComputeEachObjectForBothKindsInTurnAlsoOnceRecordedAgain) {
    using T = KivMechUpdateTiming;
    const OrderedModel model = Build();
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    // What each entry of the record journals in a pass of the kind, entry by entry: X's own refresh
    // (E) with X; then F, when R holds it.
    const auto entries = [&kinds](int kind, bool withF) {
        const std::string k = std::string(":") + kinds[kind];
        std::vector<std::vector<std::string>> out{{"N" + k + "^"},
                                                  {"C" + k + "^"},
                                                  {"U" + k + "^"},
                                                  {"M" + k + "^"},
                                                  {"E" + k + "^", "X" + k + "^"}};
        if (withF)
            out.push_back({"F" + k + "^"});
        out.push_back({"R" + k});
        out.push_back({"S" + k});
        return out;
    };
    struct Case {
        int first;
        int second;
    };
    for (const Case c : {Case{1, 2}, Case{0, 1}, Case{2, 3}, Case{3, 0}}) {
        SCOPED_TRACE(std::string(kinds[c.first]) + " with " + kinds[c.second]);
        KivMechUpdateOrder first;
        KivMechUpdateOrder second;
        TimedMech* f = nullptr;
        for (const bool withF : {false, true}) {
            // Recorded one after the other, then replayed together twice: each entry for the first
            // kind and right after for the second.
            Pass(first, c.first, model);
            Pass(second, c.second, model);
            Take();
            std::vector<std::string> expected;
            const auto firstEntries = entries(c.first, withF);
            const auto secondEntries = entries(c.second, withF);
            for (std::size_t i = 0; i < firstEntries.size(); ++i) {
                expected.insert(expected.end(), firstEntries[i].begin(), firstEntries[i].end());
                expected.insert(expected.end(), secondEntries[i].begin(), secondEntries[i].end());
            }
            for (int pass = 0; pass < 2; ++pass) {
                // Each kind at a stamp of its own, both taken, as a study takes them.
                const std::int32_t stamp = gMechUpdateStamp + 1;
                ASSERT_TRUE(KivMechUpdateOrder::ReplayTogether(first, stamp, second, stamp + 1));
                gMechUpdateStamp = stamp + 1;
                EXPECT_EQ(Take(), expected) << withF << " " << pass;
            }
            // R takes a member F of a class with update functions of its own, in its place before
            // R: both records stand no more, and the next ones call F too.
            if (!withF)
                f = new FunctionTimedMech(model.r, "F", &journal, T::AfterDependencies);
        }
        delete f;
    }
}

TEST_F(KivMechUpdateOrderTest, RecordsOfTheSameCallsShareThemAndEachReplaysItsOwnKind) {
    const OrderedModel model = Build();
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    KivMechUpdateOrder orders[4];
    for (int kind = 0; kind < 4; ++kind) {
        Pass(orders[kind], kind, model);
        Take();
    }
    for (int kind = 1; kind < 4; ++kind)
        EXPECT_TRUE(orders[kind].SharesCallsWith(orders[0])) << kinds[kind];
    // A record of other calls (one root of two) keeps its own. Only the last record's calls are
    // looked at: a record of the first calls after it keeps its own too, and the next one shares it.
    KivMechUpdateOrder one;
    ++gMechUpdateStamp;
    one.Run(0, [&](auto&& visit) { visit(*model.r); });
    Take();
    EXPECT_FALSE(one.SharesCallsWith(orders[0]));
    EXPECT_EQ(one.GetRecordedObjects(),
              (std::vector<const KivMechObject*>{model.n, model.c, model.u, model.m, model.x, model.r}));
    KivMechUpdateOrder again, next;
    Pass(again, 0, model);
    Pass(next, 1, model);
    Take();
    EXPECT_FALSE(again.SharesCallsWith(orders[0]));
    EXPECT_TRUE(next.SharesCallsWith(again));
    // Each shared record replays its own kind, and a dropped one leaves the others theirs.
    orders[0].Drop();
    EXPECT_FALSE(orders[0].SharesCallsWith(orders[1]));
    for (int kind = 1; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        const std::string in = std::string(":") + kinds[kind] + "^";
        const std::string k = std::string(":") + kinds[kind];
        Pass(orders[kind], kind, model);
        EXPECT_EQ(Take(), (std::vector<std::string>{"N" + in, "C" + in, "U" + in, "M" + in, "E" + in,
                                                    "X" + in, "R" + k, "S" + k}));
        EXPECT_TRUE(orders[kind].IsRecorded(kind));
        EXPECT_EQ(orders[kind].GetRecordedObjects(),
                  (std::vector<const KivMechObject*>{model.n, model.c, model.u, model.m, model.x, model.r,
                                                     model.s}));
    }
}

// An object keeps the stamps and marks of its passes from its construction to its destruction,
// apart from every other object's: one made after others were destroyed starts with none of
// theirs, and the passes over either leave the other's as they were.
TEST_F(KivMechUpdateOrderTest, ObjectsMadeAfterOthersWereDestroyedStartClearAndKeepTheirStampsApart) {
    using T = KivMechUpdateTiming;
    const OrderedModel model = Build();
    KivMechUpdateOrder order;
    for (int pass = 0; pass < 2; ++pass)
        Pass(order, 0, model);
    Take();
    const std::int32_t modelPass = gMechUpdateStamp;
    // A second tree, recorded and replayed at stamps of its own, then destroyed member first.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TimedMech* root = AddTimed("Q", T::AfterDependencies);
        TimedMech* node = AddTimed("QN", T::BeforeDependencies, root);
        TimedMech* leaf = AddTimed("QL", T::AfterDependencies, node);
        for (const KivMechObject* made : std::initializer_list<const KivMechObject*>{root, node, leaf}) {
            const std::int32_t stamps[] = {made->GetPosStamp(), made->GetVelStamp(), made->GetAccStamp(),
                                           made->GetForceStamp()};
            for (int kind = 0; kind < 4; ++kind) {
                EXPECT_EQ(stamps[kind], 0) << made->GetName().GetView() << " " << kind;
                EXPECT_FALSE(made->IsUpdatingDependencies(kind)) << made->GetName().GetView();
            }
        }
        KivMechUpdateOrder own;
        for (int pass = 0; pass < 3; ++pass) {
            ++gMechUpdateStamp;
            own.Run(1, [&](auto&& visit) { visit(*root); });
            EXPECT_EQ(Take(), (std::vector<std::string>{"QN:vel^", "QL:vel^", "Q:vel"})) << pass;
            for (const KivMechObject* made : std::initializer_list<const KivMechObject*>{root, node, leaf})
                EXPECT_EQ(made->GetVelStamp(), gMechUpdateStamp) << made->GetName().GetView();
        }
        EXPECT_TRUE(own.IsRecorded(1));
        // The first tree's objects hold the stamps of its passes and none of the second's.
        for (const TimedMech* object :
             {model.r, model.s, model.n, model.c, model.m, model.u, model.x, model.e}) {
            EXPECT_EQ(object->GetPosStamp(), modelPass) << object->GetName().GetView();
            EXPECT_EQ(object->GetVelStamp(), 0) << object->GetName().GetView();
        }
        delete leaf;
        delete node;
        delete root;
    }
    // The first tree's passes, recorded again (its dependencies may have changed) and replayed,
    // compute as before.
    for (int pass = 0; pass < 2; ++pass) {
        Pass(order, 0, model);
        EXPECT_EQ(Take(), (std::vector<std::string>{"N:pos^", "C:pos^", "U:pos^", "M:pos^", "E:pos^",
                                                    "X:pos^", "R:pos", "S:pos"}))
            << pass;
        EXPECT_TRUE(order.IsRecorded(0));
        EXPECT_TRUE(order.HoldsCurrentPass(0));
    }
}

TEST_F(KivMechUpdateOrderTest, UpdatesAReplayedObjectStartsOfOtherObjectsOrKindsRefreshAsOutsideAPass) {
    using T = KivMechUpdateTiming;
    // O (outside the pass) holds P; R (the pass's root) holds D and reaches for O's velocities and
    // its own positions before its velocity update, while the pass is calling R for its velocities.
    TimedMech* o = AddTimed("O", T::AfterDependencies);
    AddTimed("P", T::AfterDependencies, o);
    auto* r = new ReachingTimedMech(main.get(), "R", &journal, o);
    TimedMech* d = AddTimed("D", T::AfterDependencies, r);
    ASSERT_NE(r->GetUpdateFunction(1), nullptr);
    // O refreshes P and R refreshes D's positions themselves; only R's own velocity update is the
    // pass's call, and D follows it inside R's refresh.
    const std::vector<std::string> expected{"P:vel^", "O:vel", "R:pos", "D:pos^", "R:vel", "D:vel^"};
    KivMechUpdateOrder order;
    for (int step = 0; step < 3; ++step) {
        ++gMechUpdateStamp;
        order.Run(1, [&](auto&& visit) { visit(*r); });
        ASSERT_TRUE(order.IsRecorded(1));
        EXPECT_EQ(Take(), expected) << step;
        for (const KivMechObject* object : std::initializer_list<const KivMechObject*>{o, r, d}) {
            EXPECT_TRUE(object->IsCurrent(1)) << object->GetName().GetView() << " " << step;
            EXPECT_FALSE(object->IsUpdatingDependencies(1)) << object->GetName().GetView();
        }
        EXPECT_TRUE(r->IsCurrent(0) && d->IsCurrent(0)) << step;
    }
    EXPECT_EQ(order.GetRecordedObjects(), (std::vector<const KivMechObject*>{r, d}));
}

TEST_F(KivMechUpdateOrderTest,
       AReplayedUpdateReachingTheObjectWhoseRefreshItRunsInMeetsTheCircleAsTheRecursivePass) {
    // O (only stamps) holds R, which computes and then brings O up to date in the kinds it reaches:
    // a circle while O refreshes R. The records are made while R reaches nothing; then R reaches O in
    // one kind, and the replay of that kind, alone or together with another, ends with the message the
    // recursive pass gives, and leaves no object refreshing; reaching nothing again, the records still
    // replay as they were recorded.
    auto* o = new StampingMech(main.get(), "O");
    unsigned reach = 0;
    auto* r = new OwnerReachingMech(o, "R", &journal, &reach);
    const char* const kinds[] = {"pos", "vel", "acc", "force"};
    // A pass of the kind at the next stamp; a force pass finds O's positions and velocities of that
    // stamp, as a study's force stage after its kinematics (what they journal is left out).
    const auto prepare = [&](int kind) {
        ++gMechUpdateStamp;
        if (kind == 3) {
            o->UpdatePos();
            o->UpdateVel();
            Take();
        }
    };
    const auto message = [&](const std::function<void()>& pass) -> std::string {
        try {
            pass();
        } catch (const AUsrIO::AStdUsrMsg& thrown) {
            return thrown.ToString();
        }
        return "no message";
    };
    const auto noneRefreshing = [&] {
        for (const KivMechObject* object : std::initializer_list<const KivMechObject*>{o, r})
            for (int kind = 0; kind < 4; ++kind)
                if (object->IsUpdatingDependencies(kind))
                    return false;
        return true;
    };
    struct Case {
        int kind;          // the kind R reaches O in
        int together = -1; // the kind of a record replayed together with it (first), or none
    };
    for (const Case c : {Case{0}, Case{1}, Case{2}, Case{3}, Case{2, 1}, Case{1, 2}}) {
        SCOPED_TRACE(std::string(kinds[c.kind]) +
                     (c.together >= 0 ? std::string(" with ") + kinds[c.together] : ""));
        // The recursive pass.
        reach = 1u << c.kind;
        prepare(c.kind);
        const std::string expected = message([&] {
            KivMechObject* root = o;
            if (c.kind == 3)
                root->UpdateForce();
            else if (c.kind == 2)
                root->UpdateAcc();
            else if (c.kind == 1)
                root->UpdateVel();
            else
                root->UpdatePos();
        });
        EXPECT_NE(expected.find("Circular reference"), std::string::npos) << expected;
        EXPECT_TRUE(noneRefreshing());
        Take();
        // The records, made while R reaches nothing.
        reach = 0;
        KivMechUpdateOrder order;
        KivMechUpdateOrder other;
        const auto run = [&](KivMechUpdateOrder& record, int kind) {
            record.Run(kind, [&](auto&& visit) { visit(*o); });
        };
        const auto replay = [&] {
            if (c.together < 0) {
                run(order, c.kind);
                return;
            }
            // (The first kind at the stamp taken, the second at the next.)
            const bool reachedFirst = c.together > c.kind;
            KivMechUpdateOrder& first = reachedFirst ? order : other;
            KivMechUpdateOrder& second = reachedFirst ? other : order;
            const std::int32_t stamp = gMechUpdateStamp;
            ASSERT_TRUE(KivMechUpdateOrder::ReplayTogether(first, stamp, second, stamp + 1));
            gMechUpdateStamp = stamp + 1;
        };
        prepare(c.kind);
        run(order, c.kind);
        if (c.together >= 0) {
            prepare(c.together);
            run(other, c.together);
        }
        ASSERT_TRUE(order.IsRecorded(c.kind));
        Take();
        // R computes inside O's refresh, for each kind of the replay in turn.
        std::vector<std::string> replayed;
        for (const int kind : {std::min(c.kind, c.together), std::max(c.kind, c.together)})
            if (kind >= 0)
                replayed.push_back(std::string("R:") + kinds[kind] + "^");
        // A replay that reaches O.
        reach = 1u << c.kind;
        prepare(c.kind);
        EXPECT_EQ(message(replay), expected);
        EXPECT_TRUE(noneRefreshing());
        EXPECT_TRUE(order.IsRecorded(c.kind));
        Take();
        // Reaching nothing, the replay runs as before.
        reach = 0;
        prepare(c.kind);
        EXPECT_EQ(message(replay), "no message");
        EXPECT_EQ(Take(), replayed);
        EXPECT_TRUE(noneRefreshing());
    }
}

} // namespace mechprotocoltest
