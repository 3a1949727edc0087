// The update protocol of mechanical objects, on recording objects: dependency refresh order and
// stamps, propagation off, the stamp reset, members added later, the moment mapping, and
// circular references.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/tests/ObjectTreeTestSupport.h"

#include <string>
#include <vector>

namespace mechprotocoltest {

using objtreetest::Name;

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

constexpr KivClassInfo kRecordingMechInfo{"RecordingMech",
                                          KivClassKind::Hidden,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          &KivMechObject::GetRuntimeClass,
                                          "",
                                          false,
                                          false,
                                          false,
                                          nullptr};
KIV_DEFINE_RUNTIME_CLASS(RecordingMech, kRecordingMechInfo)

class KivMechObjectTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        RecordingMech::GetRuntimeClass();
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

} // namespace mechprotocoltest
