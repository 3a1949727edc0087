#include "Kivlang/AExpressionHandler.h"

#include "HandlerTestSupport.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFolderMakingBatch.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace objtreetest;
using namespace valuetest;

namespace {

// A folder whose hooks answer yes only for the moments it is given (its after-values hook never,
// when it is `afterSilent`, as a mechanical object's), and note every question.
class MomentFolder : public KivFolder {
public:
    MomentFolder(KivFolder* owner, const char* name, std::vector<EvalMoment> yes,
                 std::vector<std::string>* journal, bool afterSilent = false)
        : KivFolder(owner, Name(name), OptionalSpec()), m_yes(std::move(yes)), m_journal(journal),
          m_afterSilent(afterSilent) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
    }
    bool MomentHook(EvalMoment moment) override { return Answer("before", moment); }
    bool ReevaluationHook(EvalMoment moment) override { return Answer("after", moment) && !m_afterSilent; }

private:
    bool Answer(const char* which, EvalMoment moment) {
        m_journal->push_back(std::string(GetName().GetView()) + ":" + which +
                             std::to_string(static_cast<int>(moment)));
        return std::find(m_yes.begin(), m_yes.end(), moment) != m_yes.end();
    }

    std::vector<EvalMoment> m_yes;
    std::vector<std::string>* m_journal;
    bool m_afterSilent;
};

// An object with an output counter computed by a function (at OutputVar) that writes the object's
// plain output value "Written" (ten times `source`), as a mechanical object's counter writes its
// outputs.
class CountingFolder : public KivFolder {
public:
    CountingFolder(KivFolder* owner, const char* name, KivValue* source)
        : KivFolder(owner, Name(name), OptionalSpec()), m_source(source) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
        counter = MakeFloat(this, "Counter", EvalMoment::OutputVar);
        counter->SetEvaluationFunction(this, &CountingFolder::Count);
        written = MakeFloat(this, "Written", EvalMoment::OutputVar);
        written->AddDependency(counter);
        follower = MakeFloat(this, "Follower", EvalMoment::OutputVar);
        follower->AddValueDependency(counter);
    }
    void Count() {
        if (failing)
            throw AUsrIO::AStdUsrMsg(AUsrIO::FatalError);
        if (reentrant)
            counter->Evaluate(EvalMoment::OutputVar, true);
        if (during)
            during();
        ++counts;
        written->SetFloatElement(10.0 * Scalar(*m_source), 0);
    }

    KivFloat* counter = nullptr;
    KivFloat* written = nullptr;
    // Nothing of its own to compute: it follows the counter.
    KivFloat* follower = nullptr;
    int counts = 0;
    bool failing = false;
    bool reentrant = false;
    // What the count does besides, when given (as a function of the model may set other values).
    std::function<void()> during;

private:
    KivValue* m_source;
};

// The objects that ComputingFolder::Compute ran on, in order.
std::vector<const void*> gComputeRuns;

// A folder whose operation computes a value (at OutputVar, ten times `source`) that lies in a
// folder of its choice, its own or another (as a force computes the members of its output folder).
// Every run notes the object it ran on in gComputeRuns before it reads anything of it, and computes
// only where it is the folder that made the value.
class ComputingFolder : public KivFolder {
public:
    ComputingFolder(KivFolder* owner, const char* name, KivValue* source)
        : KivFolder(owner, Name(name), OptionalSpec()), m_source(source) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
    }
    void MakeComputed(KivFolder* place) {
        computed = MakeFloat(place, "Computed", EvalMoment::OutputVar);
        computed->AddValueDependency(m_source);
        computed->SetEvaluationFunction(this, &ComputingFolder::Compute);
    }
    void Compute() {
        gComputeRuns.push_back(this);
        if (gComputeRuns.front() == this)
            computed->SetFloatElement(10.0 * Scalar(*m_source), 0);
    }

    KivFloat* computed = nullptr;

private:
    KivValue* m_source;
};

// A folder with nothing of its own.
class PlainFolder : public KivFolder {
public:
    PlainFolder(KivFolder* owner, const char* name) : KivFolder(owner, Name(name), OptionalSpec()) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
    }
};

// A configuration folder whose output update does work of its own first (noted in `updates`),
// raises at the update numbered `failAt`, and counts "UpdOutput" only with `countsToo`, as a
// mechanical object's update does.
class UpdatingConfig : public KivConfigFolder {
public:
    UpdatingConfig(KivFolder* owner, const char* name, bool countsToo)
        : KivConfigFolder(owner, Name(name), OptionalSpec()), m_countsToo(countsToo) {}
    void CountOutputUpdate() override {
        if (++updates == failAt)
            throw AUsrIO::AStdUsrMsg(AUsrIO::FatalError);
        if (m_countsToo)
            KivConfigFolder::CountOutputUpdate();
    }
    int updates = 0;
    int failAt = 0;

private:
    bool m_countsToo;
};

// A configuration folder whose output update first counts the output updates of other folders
// (`others`, directly, as an object counts the objects it owns) and, with `nested`, runs a pass
// of that handler, then counts its own.
class GatheringConfig : public KivConfigFolder {
public:
    GatheringConfig(KivFolder* owner, const char* name)
        : KivConfigFolder(owner, Name(name), OptionalSpec()) {}
    void CountOutputUpdate() override {
        for (KivConfigFolder* other : others)
            other->CountOutputUpdate();
        if (nested != nullptr)
            nested->Evaluate();
        KivConfigFolder::CountOutputUpdate();
    }
    std::vector<KivConfigFolder*> others;
    AExpressionHandler* nested = nullptr;
};

// A configuration folder that keeps every operation of its base.
class PlainConfig : public KivConfigFolder {
public:
    PlainConfig(KivFolder* owner, const char* name) : KivConfigFolder(owner, Name(name), OptionalSpec()) {}
};

// A folder that puts off its one member, an output value with nothing to compute, until a reader
// lists it, as a default drawing puts off its members.
class ShyFolder : public KivFolder {
public:
    ShyFolder(KivFolder* owner, const char* name) : KivFolder(owner, Name(name), OptionalSpec()) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
        PutOffMembers();
    }
    void MakeMembersPutOff() override { MakeFloat(this, "Shown", EvalMoment::OutputVar); }
};

// A folder that puts off one member in place, "Made" (an object with an output counter, see
// CountingFolder), between a time value and a position value made at once, as a model object puts
// off its default drawing; with `shyToo`, also a second one after them, "Shy" (a ShyFolder).
class PlaceKeepingFolder : public KivFolder {
public:
    PlaceKeepingFolder(KivFolder* owner, const char* name, KivValue* source, bool shyToo = false)
        : KivFolder(owner, Name(name), OptionalSpec()), m_source(source) {
        SetRuntimeClass(KivFolder::GetRuntimeClass());
        MakeFloat(this, "Before", EvalMoment::TimeVar);
        m_place = GetPlaceOfNextMember();
        PutOffMemberInPlace(0);
        MakeFloat(this, "After", EvalMoment::PosVar);
        if (shyToo) {
            m_shyPlace = GetPlaceOfNextMember();
            PutOffMemberInPlace(1);
        }
    }
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override {
        if (slot == 1) {
            shy = new ShyFolder(this, "Shy");
            return m_shyPlace;
        }
        made = new CountingFolder(this, "Made", m_source);
        return m_place;
    }
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override {
        return slot == 1 ? "Shy" : "Made";
    }

    CountingFolder* made = nullptr;
    ShyFolder* shy = nullptr;

private:
    KivValue* m_source;
    std::size_t m_place = 0;
    std::size_t m_shyPlace = 0;
};

// What the batch tests compare of `handlers` and of the folders that made members in place: each
// handler's values, hooks and step values (shortcuts starred) and whether its next pass runs hooks
// only; for each keeper, the handlers claiming it and its members made (by their place in
// `handlers`), and its made counter's counts and what it wrote.
std::vector<std::string> AdoptionState(const std::vector<AExpressionHandler*>& handlers,
                                       const std::vector<PlaceKeepingFolder*>& keepers) {
    std::vector<std::string> lines;
    for (const AExpressionHandler* handler : handlers) {
        std::string line = "values:";
        for (const KivValue* value : handler->GetValuesToEvaluate())
            line += " " + KivObject::GetCompleteName(value);
        line += " hooks:";
        for (const KivFolder* folder : handler->GetHookFolders())
            line += " " + KivObject::GetCompleteName(folder);
        line += " steps:";
        for (std::size_t i = 0; i < handler->GetStepValues().size(); ++i)
            line += " " + KivObject::GetCompleteName(handler->GetStepValues()[i]) +
                    (handler->IsStepShortcut(i) ? "*" : "");
        lines.push_back(line + (handler->NextPassRunsHooksOnly() ? " hooks only" : ""));
    }
    const auto claim = [&](const KivFolder* folder) {
        if (folder == nullptr)
            return std::string("-");
        const auto at = std::find(handlers.begin(), handlers.end(), folder->GetClaimingHandler());
        return at == handlers.end() ? std::string("none") : std::to_string(at - handlers.begin());
    };
    for (PlaceKeepingFolder* keeper : keepers)
        lines.push_back(KivObject::GetCompleteName(keeper) + " claims " + claim(keeper) + " " +
                        claim(keeper->made) + " " + claim(keeper->shy) + " counts " +
                        std::to_string(keeper->made->counts) + " written " +
                        std::to_string(Scalar(*keeper->made->written)));
    return lines;
}

class AExpressionHandlerTest : public testing::Test {
protected:
    // The root's values: a (TimeVar, nothing to compute), b = a + 1 (TimeVar), c = b + 1 (PosVar),
    // early = 2 (declared TimeVar, computed at Const) and k = 5 (Const).
    void SetUp() override {
        a = MakeFloat(root.get(), "a", EvalMoment::TimeVar);
        b = MakeFloat(root.get(), "b", EvalMoment::TimeVar);
        DefineSum(expressions, b, {a}, 1.0);
        c = MakeFloat(root.get(), "c", EvalMoment::PosVar);
        DefineSum(expressions, c, {b}, 1.0);
        early = MakeFloat(root.get(), "early", EvalMoment::TimeVar);
        DefineSum(expressions, early, {}, 2.0);
        k = MakeFloat(root.get(), "k", EvalMoment::Const);
        DefineSum(expressions, k, {}, 5.0);
    }
    void Prepare() { PrepareForEvaluation(*root); }
    // The root's time and output handlers, collected (after Prepare).
    struct TimeAndOutputs {
        explicit TimeAndOutputs(KivFolder* root)
            : time(EvalMoment::TimeVar, root), outputs(EvalMoment::OutputVar, root) {
            time.Collect();
            outputs.Collect();
        }
        AExpressionHandler time;
        AExpressionHandler outputs;
    };
    // A step: a set to `value`, then the time and the output values evaluated.
    void Step(TimeAndOutputs& handlers, double value) {
        a->SetFloatElement(value, 0);
        handlers.time.Evaluate();
        handlers.outputs.Evaluate();
    }

    std::unique_ptr<KivFolder> root = MakeRoot("Root");
    std::vector<std::unique_ptr<TestExpression>> expressions;
    KivFloat* a = nullptr;
    KivFloat* b = nullptr;
    KivFloat* c = nullptr;
    KivFloat* early = nullptr;
    KivFloat* k = nullptr;
};

std::vector<KivValue*> Values(std::initializer_list<KivValue*> values) {
    return values;
}

using handlertest::ValuesInRange;

} // namespace

TEST_F(AExpressionHandlerTest, ValuesAreCollectedByTheirDeclaredMomentWithinTheRange) {
    Prepare();
    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    AExpressionHandler upToPositions(EvalMoment::PosVar, root.get(), &time);
    AExpressionHandler upToOutputs(EvalMoment::OutputVar, root.get());
    EXPECT_EQ(time.GetStartMoment(), EvalMoment::DesignVar);
    EXPECT_EQ(upToPositions.GetStartMoment(), EvalMoment::TimeVar);
    for (AExpressionHandler* handler : {&time, &upToPositions, &upToOutputs})
        handler->Collect();
    EXPECT_EQ(time.GetValuesToEvaluate(), Values({b}));
    EXPECT_EQ(upToPositions.GetValuesToEvaluate(), Values({c}));
    EXPECT_TRUE(upToOutputs.GetValuesToEvaluate().empty());
    // a (nothing to compute) and early (computed at Const) lie in the time range as well: a pass
    // computes neither again.
    ASSERT_EQ(ValuesInRange(time), Values({a, b, early}));
    EXPECT_EQ(time.GetHookFolders(), std::vector<KivFolder*>{root.get()});
    const int earlyBefore = expressions[2]->evaluations;
    const int bBefore = expressions[0]->evaluations;
    time.Evaluate();
    EXPECT_EQ(expressions[2]->evaluations, earlyBefore);
    EXPECT_EQ(expressions[0]->evaluations, bBefore + 1);

    time.Clear();
    EXPECT_TRUE(time.GetValuesToEvaluate().empty());
    EXPECT_TRUE(time.GetHookFolders().empty());
    time.Collect();
    time.Collect(); // a second collection visits the folders again
    EXPECT_EQ(time.GetValuesToEvaluate(), Values({b, b}));
}

TEST_F(AExpressionHandlerTest, EveryPassComputesItsValuesAgain) {
    Prepare();
    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    AExpressionHandler positions(EvalMoment::PosVar, root.get(), &time);
    time.Collect();
    positions.Collect();
    for (double value : {1.0, 5.0, -2.0}) {
        a->SetFloatElement(value, 0);
        time.Evaluate();
        positions.Evaluate();
        EXPECT_EQ(Scalar(*b), value + 1.0);
        EXPECT_EQ(Scalar(*c), value + 2.0);
    }
    EXPECT_EQ(expressions[0]->evaluations, 3);
}

TEST_F(AExpressionHandlerTest, AFolderReachedThroughTwoReferencesIsCollectedOnce) {
    auto other = MakeRoot("Other");
    KivFloat* s = MakeFloat(other.get(), "s", EvalMoment::TimeVar);
    DefineSum(expressions, s, {a}, 10.0);
    MakeReference(root.get(), "R1", other.get());
    MakeReference(root.get(), "R2", other.get());
    Prepare();
    PrepareForEvaluation(*other);
    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    time.Collect();
    EXPECT_EQ(time.GetValuesToEvaluate(), Values({b, s}));
    a->SetFloatElement(1.0, 0);
    time.Evaluate();
    EXPECT_EQ(Scalar(*s), 11.0);
}

TEST_F(AExpressionHandlerTest, HooksRunAroundEachMomentAndSilentFoldersLeave) {
    std::vector<std::string> journal;
    auto* busy = new MomentFolder(root.get(), "busy", {EvalMoment::PosVar}, &journal);
    auto* silent = new MomentFolder(root.get(), "silent", {}, &journal);
    auto* valueless = new MomentFolder(root.get(), "valueless", {EvalMoment::TimeVar}, &journal);
    DefineSum(expressions, MakeFloat(busy, "u", EvalMoment::PosVar), {a}, 0.0);
    DefineSum(expressions, MakeFloat(silent, "v", EvalMoment::TimeVar), {a}, 0.0);
    static_cast<void>(valueless);
    Prepare();
    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    AExpressionHandler positions(EvalMoment::PosVar, root.get(), &time);
    positions.Collect();
    time.Collect();
    EXPECT_EQ(time.GetHookFolders(), (std::vector<KivFolder*>{silent, root.get()}));

    // A folder whose hook answers no at the target moment, never having answered yes, leaves both
    // hook lists (a plain folder's hooks always answer no); the folder without values is never asked.
    time.Evaluate();
    EXPECT_EQ(journal, std::vector<std::string>{"silent:before5"});
    EXPECT_TRUE(time.GetHookFolders().empty());
    journal.clear();
    time.Evaluate();
    EXPECT_TRUE(journal.empty());

    positions.Evaluate();
    positions.Evaluate();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"busy:before6", "busy:after6", "busy:before6", "busy:after6"}));
    EXPECT_EQ(positions.GetHookFolders(), std::vector<KivFolder*>{busy});
}

// A folder whose before-values hook answers yes keeps it for every later pass even when its
// after-values hook never does: that hook alone leaves. Each pass over positions and velocities
// asks the before-values hook of every moment of the range again.
TEST_F(AExpressionHandlerTest, AFolderWhoseAfterHookIsSilentKeepsItsBeforeHook) {
    std::vector<std::string> journal;
    auto* updater =
        new MomentFolder(root.get(), "updater", {EvalMoment::PosVar, EvalMoment::VelVar}, &journal, true);
    DefineSum(expressions, MakeFloat(updater, "p", EvalMoment::PosVar), {a}, 0.0);
    Prepare();
    AExpressionHandler kinematics(EvalMoment::PosVar, EvalMoment::VelVar, root.get());
    kinematics.Collect();
    for (int pass = 0; pass < 3; ++pass)
        kinematics.Evaluate();
    EXPECT_EQ(journal, (std::vector<std::string>{"updater:before6", "updater:after6", "updater:before7",
                                                 "updater:after7", "updater:before6", "updater:before7",
                                                 "updater:before6", "updater:before7"}));
    EXPECT_EQ(kinematics.GetHookFolders(), std::vector<KivFolder*>{updater});
}

// Once every folder's after-values hook has left, a pass asks none; a folder that joins the
// handler later is asked again, for as long as its hook answers.
TEST_F(AExpressionHandlerTest, AfterHooksAreAskedAgainOnceAFolderJoinsAfterAllOthersLeft) {
    std::vector<std::string> journal;
    auto* quiet = new MomentFolder(root.get(), "quiet", {EvalMoment::PosVar}, &journal, true);
    DefineSum(expressions, MakeFloat(quiet, "p", EvalMoment::PosVar), {a}, 0.0);
    std::unique_ptr<KivFolder> other = MakeRoot("Other");
    auto* late = new MomentFolder(other.get(), "late", {EvalMoment::PosVar}, &journal);
    DefineSum(expressions, MakeFloat(late, "q", EvalMoment::PosVar), {a}, 0.0);
    Prepare();
    PrepareForEvaluation(*other);
    AExpressionHandler positions(EvalMoment::PosVar, root.get());
    positions.Collect();
    positions.Evaluate();
    positions.Evaluate();
    EXPECT_EQ(journal, (std::vector<std::string>{"quiet:before6", "quiet:after6", "quiet:before6"}));
    journal.clear();
    positions.CollectAlso(other.get());
    positions.Evaluate();
    positions.Evaluate();
    EXPECT_EQ(journal, (std::vector<std::string>{"quiet:before6", "late:before6", "late:after6",
                                                 "quiet:before6", "late:before6", "late:after6"}));
    EXPECT_EQ(positions.GetHookFolders(), (std::vector<KivFolder*>{quiet, late}));
}

TEST_F(AExpressionHandlerTest, AFailingValueStopsThePassAndRaisesItsMessage) {
    KivFloat* failing = MakeFloat(root.get(), "failing", EvalMoment::TimeVar);
    expressions.push_back(std::make_unique<TestExpression>(
        failing, std::vector<KivValue*>{a},
        [](KivValue& value) { throw AUsrIO::AStdUsrMsg(AUsrIO::FatalError); }, "boom"));
    failing->SetDefiningExpression(expressions.back().get());
    KivFloat* after = MakeFloat(root.get(), "after", EvalMoment::TimeVar);
    DefineSum(expressions, after, {a}, 3.0);
    Prepare();
    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    time.Collect();
    a->SetFloatElement(1.0, 0);
    EXPECT_THROW(time.Evaluate(), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(Scalar(*b), 2.0);
    EXPECT_EQ(Scalar(*after), 0.0);
}

TEST_F(AExpressionHandlerTest, AValueReadingWhatACounterWritesFollowsEveryPass) {
    // The reader is collected before the object whose counter writes the value it reads; every
    // pass computes the counter first, so the reader never sees the value of the pass before.
    KivFloat* reader = MakeFloat(root.get(), "reader", EvalMoment::OutputVar);
    auto* object = new CountingFolder(root.get(), "Object", a);
    DefineSum(expressions, reader, {object->written}, 0.0);
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.Collect();
    for (double value : {1.0, 2.0, 3.0}) {
        a->SetFloatElement(value, 0);
        outputs.Evaluate();
        EXPECT_EQ(Scalar(*reader), 10.0 * value) << "a = " << value;
    }
    EXPECT_EQ(object->counts, 3);
    // The follower computes nothing of its own; it counts as evaluated after every pass.
    EXPECT_TRUE(object->follower->IsEvaluated());
}

TEST_F(AExpressionHandlerTest, AfterAPassBrokenOffAnywhereEveryValueIsTakenAgain) {
    // Another handler over the same values ("Update Values") clears the follower and breaks off
    // in the counter; the output pass after it marks the follower again.
    auto* object = new CountingFolder(root.get(), "Object", a);
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    AExpressionHandler update(EvalMoment::DesignVar, EvalMoment::RuntimeVar, root.get());
    outputs.Collect();
    update.Collect();
    outputs.Evaluate();
    outputs.Evaluate();
    object->failing = true;
    EXPECT_THROW(update.Evaluate(), AUsrIO::AStdUsrMsg);
    EXPECT_FALSE(object->follower->IsEvaluated());
    object->failing = false;
    a->SetFloatElement(4.0, 0);
    outputs.Evaluate();
    EXPECT_TRUE(object->follower->IsEvaluated());
    EXPECT_EQ(Scalar(*object->written), 40.0);
    EXPECT_EQ(object->counts, 3);
}

TEST_F(AExpressionHandlerTest, WithStepRootsAStepEvaluatesTheRootsAndWhatTheyRead) {
    // Three counting objects: the first read by a root through an expression, the second's
    // follower a root itself, the third read by nothing a step needs.
    auto* read = new CountingFolder(root.get(), "Read", a);
    auto* followed = new CountingFolder(root.get(), "Followed", a);
    auto* idle = new CountingFolder(root.get(), "Idle", a);
    KivFloat* reader = MakeFloat(root.get(), "reader", EvalMoment::OutputVar);
    DefineSum(expressions, reader, {read->written}, 0.0);
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.SetStepRoots(
        [&](const KivValue* value) { return value == reader || value == followed->follower; });
    outputs.Collect();
    for (double value : {1.0, 2.0, 3.0}) {
        a->SetFloatElement(value, 0);
        outputs.Evaluate();
        EXPECT_EQ(Scalar(*reader), 10.0 * value) << "a = " << value;
        EXPECT_EQ(Scalar(*followed->written), 10.0 * value) << "a = " << value;
        // The first pass of a collection evaluates every value; the idle counter is left after it.
        EXPECT_EQ(Scalar(*idle->written), 10.0) << "a = " << value;
    }
    EXPECT_EQ(read->counts, 3);
    EXPECT_EQ(followed->counts, 3);
    EXPECT_EQ(idle->counts, 1);
    const std::vector<KivValue*>& step = outputs.GetStepValues();
    EXPECT_EQ(std::count(step.begin(), step.end(), idle->counter), 0);
    EXPECT_EQ(std::count(step.begin(), step.end(), read->counter), 1);

    // Without roots every value has its step again (the next pass is a first one).
    outputs.SetStepRoots(nullptr);
    for (double value : {4.0, 5.0}) {
        a->SetFloatElement(value, 0);
        outputs.Evaluate();
        EXPECT_EQ(Scalar(*idle->written), 10.0 * value);
    }
    EXPECT_EQ(idle->counts, 3);
}

TEST_F(AExpressionHandlerTest, AStepsCounterTakesTheShortcutOnlyWhereEvaluateWouldOnlyRunItsFunction) {
    // The counter reads the object's time "t" (t = a, evaluated by the time handler), as a
    // mechanical object's output counter does; `reentrant` makes its function evaluate the
    // counter itself.
    KivFloat* t = MakeFloat(root.get(), "t", EvalMoment::TimeVar);
    DefineSum(expressions, t, {a}, 0.0);
    auto* object = new CountingFolder(root.get(), "Object", t);
    object->counter->AddDependency(t);
    // Nothing of its own to compute (it follows the counter), but it reads the time too, which the
    // output handler does not hold.
    KivFloat* marker = MakeFloat(root.get(), "marker", EvalMoment::OutputVar);
    marker->AddDependency(t);
    marker->AddValueDependency(object->counter);
    Prepare();
    TimeAndOutputs handlers(root.get());
    AExpressionHandler& outputs = handlers.outputs;
    const auto step = [&](double value) { Step(handlers, value); };
    step(1.0);
    const std::vector<KivValue*>& values = outputs.GetStepValues();
    const auto at = std::find(values.begin(), values.end(), object->counter);
    ASSERT_NE(at, values.end());
    EXPECT_TRUE(outputs.IsStepShortcut(static_cast<std::size_t>(at - values.begin())));
    const auto markerAt = std::find(values.begin(), values.end(), marker);
    ASSERT_NE(markerAt, values.end());
    EXPECT_TRUE(outputs.IsStepShortcut(static_cast<std::size_t>(markerAt - values.begin())));

    // A plain step runs the function once and leaves the counter evaluated, not under way.
    step(2.0);
    EXPECT_TRUE(marker->IsEvaluated());
    EXPECT_EQ(object->counts, 2);
    EXPECT_EQ(Scalar(*object->written), 20.0);
    EXPECT_TRUE(object->counter->IsEvaluated());
    EXPECT_FALSE(object->counter->IsEvaluating());
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());

    // A time not evaluated this step (no time pass) is evaluated before the counter reads it.
    a->SetFloatElement(7.0, 0);
    t->ClearEvaluated();
    outputs.Evaluate();
    EXPECT_EQ(Scalar(*t), 7.0);
    EXPECT_EQ(Scalar(*object->written), 70.0);
    EXPECT_EQ(object->counts, 3);
    EXPECT_TRUE(marker->IsEvaluated());

    // A counter given a value by Set Value keeps it: its function does not run.
    ASSERT_EQ(object->counter->SetValue(nullptr, false, false), 0);
    step(3.0);
    EXPECT_EQ(object->counts, 3);
    EXPECT_EQ(Scalar(*object->written), 70.0);
    object->counter->ResetValue();
    step(4.0);
    EXPECT_EQ(object->counts, 4);
    EXPECT_EQ(Scalar(*object->written), 40.0);

    // A function that raises leaves the counter under way, as Evaluate does; the next pass
    // starts it afresh.
    object->failing = true;
    EXPECT_THROW(step(5.0), AUsrIO::AStdUsrMsg);
    EXPECT_TRUE(object->counter->IsEvaluating());
    EXPECT_TRUE(KivValue::IsAnyValueEvaluating());
    object->failing = false;
    step(6.0);
    EXPECT_FALSE(object->counter->IsEvaluating());
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    EXPECT_EQ(Scalar(*object->written), 60.0);

    // The counter reached again while its function runs is a circular dependency.
    outputs.Evaluate();
    object->counter->ClearEvaluated();
    const Raised raised =
        RaisedMessage([&] { object->counter->EvaluateStepShortcut(EvalMoment::OutputVar); });
    EXPECT_TRUE(raised.name.empty()) << "a shortcut over evaluated dependencies runs plainly";
    object->counter->ClearEvaluated();
    object->reentrant = true;
    EXPECT_THROW(object->counter->EvaluateStepShortcut(EvalMoment::OutputVar), AUsrIO::AStdUsrMsg);
    object->reentrant = false;
    object->counter->ResetForMoment(EvalMoment::OutputVar);
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
}

TEST_F(AExpressionHandlerTest, EveryStepEqualsAFullEvaluationAlsoAfterABrokenPassAndASetValue) {
    // Two counting objects, a reader of what both write and a value whose expression can fail.
    auto* first = new CountingFolder(root.get(), "First", a);
    auto* second = new CountingFolder(root.get(), "Second", a);
    KivFloat* reader = MakeFloat(root.get(), "reader", EvalMoment::OutputVar);
    DefineSum(expressions, reader, {first->written, second->written}, 1.0);
    bool fail = false;
    KivFloat* fragile = MakeFloat(root.get(), "fragile", EvalMoment::OutputVar);
    expressions.push_back(std::make_unique<TestExpression>(
        fragile, std::vector<KivValue*>{reader},
        [&fail, reader](KivValue& value) {
            if (fail)
                throw AUsrIO::AStdUsrMsg(AUsrIO::FatalError);
            value.SetFloatElement(2.0 * Scalar(*reader), 0);
        },
        "2 * reader"));
    fragile->SetDefiningExpression(expressions.back().get());
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.Collect();
    // Every value of the handler as the pass left it, then as a full evaluation of each leaves it.
    const auto numbers = [&] {
        std::vector<double> values;
        for (KivValue* value : ValuesInRange(outputs))
            values.push_back(Scalar(*value));
        return values;
    };
    const auto stepEqualsFull = [&](double at) {
        a->SetFloatElement(at, 0);
        outputs.Evaluate();
        const std::vector<double> stepped = numbers();
        for (KivValue* value : outputs.GetValuesToEvaluate())
            value->Evaluate(EvalMoment::OutputVar, false);
        EXPECT_EQ(stepped, numbers()) << "a = " << at;
        EXPECT_EQ(Scalar(*fragile), 2.0 * (1.0 + 20.0 * at)) << "a = " << at;
    };
    for (double at : {1.0, 2.0, 3.0})
        stepEqualsFull(at);
    // A pass broken off in the expression: the next pass takes every value again.
    fail = true;
    a->SetFloatElement(9.0, 0);
    EXPECT_THROW(outputs.Evaluate(), AUsrIO::AStdUsrMsg);
    fail = false;
    for (double at : {4.0, 5.0})
        stepEqualsFull(at);
    // A counter set by hand keeps what it wrote; reset, it counts again.
    ASSERT_EQ(first->counter->SetValue(nullptr, false, false), 0);
    const int counts = first->counts;
    a->SetFloatElement(6.0, 0);
    outputs.Evaluate();
    EXPECT_EQ(first->counts, counts);
    EXPECT_EQ(Scalar(*first->written), 50.0);
    EXPECT_EQ(Scalar(*second->written), 60.0);
    first->counter->ResetValue();
    stepEqualsFull(7.0);
    EXPECT_GT(first->counts, counts);
}

// Handlers collected together share the folders they entered; one that enters more later (a
// CollectAlso) enters them for itself alone: the others still collect them, each once.
TEST_F(AExpressionHandlerTest, AHandlerCollectedTogetherEntersLaterFoldersForItselfAlone) {
    auto extra = MakeRoot("Extra");
    KivFloat* position = MakeFloat(extra.get(), "p", EvalMoment::PosVar);
    DefineSum(expressions, position, {a}, 3.0);
    KivFloat* force = MakeFloat(extra.get(), "f", EvalMoment::ForceVar);
    DefineSum(expressions, force, {a}, 4.0);
    Prepare();
    PrepareForEvaluation(*extra);
    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    AExpressionHandler positions(EvalMoment::PosVar, root.get(), &time);
    AExpressionHandler forces(EvalMoment::ForceVar, root.get(), &positions);
    AExpressionHandler::CollectTogether({&time, &positions, &forces});
    EXPECT_EQ(positions.GetValuesToEvaluate(), Values({c}));
    EXPECT_TRUE(forces.GetValuesToEvaluate().empty());
    positions.CollectAlso(extra.get());
    EXPECT_EQ(positions.GetValuesToEvaluate(), Values({c, position}));
    // The root's folder stays entered for every handler, the extra one for the first alone.
    for (AExpressionHandler* handler : {&time, &positions, &forces})
        handler->CollectAlso(root.get());
    positions.CollectAlso(extra.get());
    forces.CollectAlso(extra.get());
    EXPECT_EQ(time.GetValuesToEvaluate(), Values({b}));
    EXPECT_EQ(positions.GetValuesToEvaluate(), Values({c, position}));
    EXPECT_EQ(forces.GetValuesToEvaluate(), Values({force}));
    forces.CollectAlso(extra.get());
    EXPECT_EQ(forces.GetValuesToEvaluate(), Values({force}));
    a->SetFloatElement(1.0, 0);
    for (AExpressionHandler* handler : {&time, &positions, &forces})
        handler->Evaluate();
    EXPECT_EQ(Scalar(*position), 4.0);
    EXPECT_EQ(Scalar(*force), 5.0);
}

TEST_F(AExpressionHandlerTest, ANextPassOfHooksAloneIsKnownOnlyOnceAPassWentThrough) {
    // The velocity moment holds a value with nothing to compute, the position moment the value c
    // (an expression), the output moment a counter (a function).
    KivFloat* rate = MakeFloat(root.get(), "rate", EvalMoment::VelVar);
    auto* object = new CountingFolder(root.get(), "Object", a);
    Prepare();
    AExpressionHandler positions(EvalMoment::PosVar, EvalMoment::PosVar, root.get());
    AExpressionHandler velocities(EvalMoment::VelVar, EvalMoment::VelVar, root.get());
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    for (AExpressionHandler* handler : {&positions, &velocities, &outputs})
        handler->Collect();
    // Before its first pass a handler evaluates every value it holds.
    EXPECT_FALSE(velocities.NextPassRunsHooksOnly());
    positions.Evaluate();
    velocities.Evaluate();
    outputs.Evaluate();
    EXPECT_TRUE(velocities.NextPassRunsHooksOnly());
    EXPECT_FALSE(positions.NextPassRunsHooksOnly());
    EXPECT_FALSE(outputs.NextPassRunsHooksOnly());
    // A pass broken off anywhere makes the next pass a full one, until it went through.
    object->failing = true;
    EXPECT_THROW(outputs.Evaluate(), AUsrIO::AStdUsrMsg);
    EXPECT_FALSE(velocities.NextPassRunsHooksOnly());
    velocities.Evaluate();
    EXPECT_TRUE(velocities.NextPassRunsHooksOnly());
    // So does a new collection.
    velocities.Clear();
    velocities.Collect();
    EXPECT_FALSE(velocities.NextPassRunsHooksOnly());
    velocities.Evaluate();
    EXPECT_TRUE(velocities.NextPassRunsHooksOnly());
    // The handler holds the value, with nothing to compute: collected again, its folder's hooks
    // are asked.
    ASSERT_EQ(ValuesInRange(velocities), Values({rate}));
    velocities.Clear();
    velocities.Collect();
    EXPECT_EQ(velocities.GetHookFolders(), std::vector<KivFolder*>{root.get()});
}

// The before-values hooks of the marked folders are passed by at the target moment while the
// caller's condition answers yes: the condition is asked before the walk and after every hook the
// walk calls, so a hook that ends it has the folders after it called. The moments before the
// target, a pass without the condition and the folders taken in after the marks (a new
// collection) call every hook.
TEST_F(AExpressionHandlerTest, MarkedHooksArePassedByAtTheTargetMomentWhileTheCallerSaysSo) {
    std::vector<std::string> journal;
    const std::vector<EvalMoment> kinematic{EvalMoment::PosVar, EvalMoment::VelVar};
    auto* first = new MomentFolder(root.get(), "first", kinematic, &journal, true);
    auto* second = new MomentFolder(root.get(), "second", kinematic, &journal, true);
    auto* third = new MomentFolder(root.get(), "third", kinematic, &journal, true);
    for (KivFolder* folder :
         {static_cast<KivFolder*>(first), static_cast<KivFolder*>(second), static_cast<KivFolder*>(third)})
        DefineSum(expressions, MakeFloat(folder, "p", EvalMoment::PosVar), {a}, 0.0);
    Prepare();
    AExpressionHandler kinematics(EvalMoment::PosVar, EvalMoment::VelVar, root.get());
    kinematics.Collect();
    EXPECT_EQ(kinematics.GetPassableVersion(), 0u);
    kinematics.Evaluate();
    kinematics.MarkPassableHooks(7, [second](KivFolder& folder) { return &folder != second; });
    EXPECT_EQ(kinematics.GetPassableVersion(), 7u);
    EXPECT_EQ(kinematics.GetPassableHookFolders(), (std::vector<KivFolder*>{first, third}));

    const std::vector<std::string> everyHook{"first:before6", "second:before6", "third:before6",
                                             "first:before7", "second:before7", "third:before7"};
    const std::vector<std::string> allBefore{everyHook.begin(), everyHook.begin() + 3};
    const auto withTarget = [&allBefore](std::vector<std::string> atTarget) {
        std::vector<std::string> expected = allBefore;
        expected.insert(expected.end(), atTarget.begin(), atTarget.end());
        return expected;
    };
    int asked = 0;
    const struct {
        const char* what;
        std::function<bool()> condition;
        std::vector<std::string> expected;
    } cases[] = {
        {"holds", [&asked] { return ++asked > 0; }, withTarget({"second:before7"})},
        {"does not hold", [] { return false; }, everyHook},
        {"no condition", {}, everyHook},
        // Ends with the first hook the walk calls: the marked folder after it is called.
        {"ends in the walk",
         [&journal] { return std::find(journal.begin(), journal.end(), "second:before7") == journal.end(); },
         withTarget({"second:before7", "third:before7"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        kinematics.Evaluate(c.condition);
        EXPECT_EQ(journal, c.expected);
    }
    // Asked before the walk and after the one hook it called.
    EXPECT_EQ(asked, 2);

    // A new collection forgets the marks.
    kinematics.Clear();
    kinematics.Collect();
    EXPECT_EQ(kinematics.GetPassableVersion(), 0u);
    EXPECT_TRUE(kinematics.GetPassableHookFolders().empty());
    journal.clear();
    kinematics.Evaluate([] { return true; });
    EXPECT_EQ(journal,
              (std::vector<std::string>{"first:before6", "second:before6", "third:before6", "first:after6",
                                        "second:after6", "third:after6", "first:before7", "second:before7",
                                        "third:before7", "first:after7", "second:after7", "third:after7"}));
}

TEST_F(AExpressionHandlerTest, FoldersCollectedBeforeAreNotCollectedAgainByLaterCollections) {
    // Many folders below the root (so that the handler keeps what it entered sorted), and
    // outside folders reached later, one of them also through a reference of another.
    std::vector<KivFloat*> inner;
    for (int i = 0; i < 40; ++i) {
        KivFolder* folder = MakeFolder(root.get(), ("F" + std::to_string(i)).c_str());
        inner.push_back(MakeFloat(folder, "v", EvalMoment::TimeVar));
        DefineSum(expressions, inner.back(), {a}, static_cast<double>(i));
    }
    auto first = MakeRoot("First");
    KivFloat* s = MakeFloat(first.get(), "s", EvalMoment::TimeVar);
    DefineSum(expressions, s, {a}, 100.0);
    auto second = MakeRoot("Second");
    KivFloat* t = MakeFloat(second.get(), "t", EvalMoment::TimeVar);
    DefineSum(expressions, t, {a}, 200.0);
    MakeReference(second.get(), "ToFirst", first.get());
    Prepare();
    PrepareForEvaluation(*first);
    PrepareForEvaluation(*second);

    AExpressionHandler time(EvalMoment::TimeVar, root.get());
    time.Collect();
    std::vector<KivValue*> expected{b};
    expected.insert(expected.end(), inner.begin(), inner.end());
    ASSERT_EQ(time.GetValuesToEvaluate(), expected);

    // Folders of the collection and the root itself: nothing new.
    time.CollectAlso(root.get());
    time.CollectAlso(static_cast<KivFolder*>(inner[7]->GetOwner()));
    EXPECT_EQ(time.GetValuesToEvaluate(), expected);
    // A new folder once, however often it is named, before and after a pass.
    time.CollectAlso(first.get());
    time.CollectAlso(first.get());
    expected.push_back(s);
    EXPECT_EQ(time.GetValuesToEvaluate(), expected);
    time.Evaluate();
    time.CollectAlso(first.get());
    // Another one that refers to it: its own value only.
    time.CollectAlso(second.get());
    time.CollectAlso(static_cast<KivFolder*>(inner[39]->GetOwner()));
    expected.push_back(t);
    EXPECT_EQ(time.GetValuesToEvaluate(), expected);

    a->SetFloatElement(1.0, 0);
    time.Evaluate();
    EXPECT_EQ(Scalar(*s), 101.0);
    EXPECT_EQ(Scalar(*t), 201.0);
    EXPECT_EQ(Scalar(*inner[39]), 40.0);

    // A new collection starts over: the outside folders are no longer part of it.
    time.Clear();
    time.Collect();
    EXPECT_EQ(time.GetValuesToEvaluate().size(), 41u);
    time.CollectAlso(second.get());
    EXPECT_EQ(time.GetValuesToEvaluate().size(), 43u); // t, and s through the reference
}

TEST_F(AExpressionHandlerTest, HandlersCollectedTogetherEndAsEachCollectedAlone) {
    // Values of several moments in nested folders, one with hooks, and an outside folder reached
    // through two references.
    std::vector<std::string> journal;
    auto* hooked = new MomentFolder(root.get(), "Hooked", {EvalMoment::PosVar, EvalMoment::VelVar}, &journal);
    KivFloat* p = MakeFloat(hooked, "p", EvalMoment::PosVar);
    DefineSum(expressions, p, {c}, 1.0);
    // Nothing to compute: Hooked is a hook folder of the velocities for it alone.
    MakeFloat(hooked, "v", EvalMoment::VelVar);
    KivFolder* inner = MakeFolder(hooked, "Inner");
    KivFloat* acc = MakeFloat(inner, "acc", EvalMoment::AccVar);
    DefineSum(expressions, acc, {p}, 1.0);
    auto other = MakeRoot("Other");
    KivFloat* force = MakeFloat(other.get(), "f", EvalMoment::ForceVar);
    DefineSum(expressions, force, {acc}, 1.0);
    KivFloat* vel = MakeFloat(other.get(), "w", EvalMoment::VelVar);
    DefineSum(expressions, vel, {p}, 2.0);
    MakeReference(root.get(), "ToOther", other.get());
    MakeReference(inner, "AgainToOther", other.get());
    Prepare();
    PrepareForEvaluation(*other);

    struct Chain {
        explicit Chain(KivFolder* root)
            : time(EvalMoment::TimeVar, root), pos(EvalMoment::PosVar, root, &time),
              vel(EvalMoment::VelVar, root, &pos), acc(EvalMoment::AccVar, root, &vel),
              force(EvalMoment::ForceVar, root, &acc) {}
        AExpressionHandler time, pos, vel, acc, force;
        std::vector<AExpressionHandler*> All() { return {&pos, &vel, &acc, &force}; }
    };
    const std::vector<KivFolder*> folders{root.get(), hooked, inner, other.get()};
    const auto claimers = [&folders](Chain& chain) {
        std::vector<int> found;
        const std::vector<AExpressionHandler*> all = chain.All();
        for (const KivFolder* folder : folders)
            found.push_back(static_cast<int>(std::find(all.begin(), all.end(), folder->GetClaimingHandler()) -
                                             all.begin()));
        return found;
    };
    Chain alone(root.get());
    for (AExpressionHandler* handler : alone.All())
        handler->Collect();
    const std::vector<int> claimedAlone = claimers(alone);
    Chain together(root.get());
    AExpressionHandler::CollectTogether({&together.pos, &together.vel, &together.acc, &together.force});
    EXPECT_EQ(claimers(together), claimedAlone);
    EXPECT_EQ(claimedAlone, std::vector<int>(folders.size(), 3)); // the last handler claims them all
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const AExpressionHandler& one = *alone.All()[i];
        const AExpressionHandler& joint = *together.All()[i];
        EXPECT_EQ(joint.GetValuesToEvaluate(), one.GetValuesToEvaluate());
        EXPECT_EQ(joint.GetHookFolders(), one.GetHookFolders());
    }
    // What each took, in the walk's order.
    EXPECT_EQ(together.pos.GetValuesToEvaluate(), Values({c, p}));
    EXPECT_EQ(together.vel.GetValuesToEvaluate(), Values({vel}));
    EXPECT_EQ(together.acc.GetValuesToEvaluate(), Values({acc}));
    EXPECT_EQ(together.force.GetValuesToEvaluate(), Values({force}));
    // Other is entered from Inner and left first.
    EXPECT_EQ(together.vel.GetHookFolders(), (std::vector<KivFolder*>{other.get(), hooked}));

    // Emptied and collected again together; a later CollectAlso finds the folders entered.
    for (AExpressionHandler* handler : together.All())
        handler->Clear();
    AExpressionHandler::CollectTogether({&together.pos, &together.vel, &together.acc, &together.force});
    together.pos.CollectAlso(other.get());
    together.force.CollectAlso(other.get());
    EXPECT_EQ(together.pos.GetValuesToEvaluate(), Values({c, p}));
    EXPECT_EQ(together.force.GetValuesToEvaluate(), Values({force}));
    a->SetFloatElement(1.0, 0);
    together.time.Collect();
    together.time.Evaluate();
    for (AExpressionHandler* handler : together.All())
        handler->Evaluate();
    EXPECT_EQ(Scalar(*force), 6.0); // a 1, b 2, c 3, p 4, acc 5, f 6
}

// Handlers of any ranges (from the system constants to the run-time values), collected together
// over a tree of values of every moment, of folders met again through references and of folders
// that put off their members (some of them passed by before by a handler of their own), end as
// each collected alone: the same values, hook folders and claims, and the same hook folders again
// once the folders put off made their members.
TEST_F(AExpressionHandlerTest, HandlersOfAnyRangesCollectedTogetherEndAsEachCollectedAlone) {
    struct Case {
        const char* name;
        unsigned seed;
        std::size_t handlers;
    };
    const std::vector<Case> cases{
        {"two", 11u, 2},   {"two more", 13u, 2}, {"three", 17u, 3},   {"five", 23u, 5},
        {"eight", 37u, 8}, {"twelve", 41u, 12},  {"twenty", 59u, 20}, {"sixty-four", 61u, 64},
    };
    struct Tree {
        std::unique_ptr<KivFolder> root = MakeRoot("Tree");
        std::vector<KivFolder*> folders;
        std::vector<ShyFolder*> shy;
        std::vector<std::unique_ptr<TestExpression>> expressions;
    };
    // The same tree for the same seed: values of every moment from SysConst to RuntimeVar, from
    // Const on with an expression or without, folders, folders that put off their members and references to
    // folders (the root and folders above them too).
    const auto build = [](unsigned seed) {
        auto tree = std::make_unique<Tree>();
        std::mt19937 random(seed);
        KivFloat* source = MakeFloat(tree->root.get(), "source", EvalMoment::TimeVar);
        tree->folders.push_back(tree->root.get());
        for (int i = 0; i < 120; ++i) {
            KivFolder* owner = tree->folders[random() % tree->folders.size()];
            const std::string name = "m" + std::to_string(i);
            const unsigned kind = random() % 8;
            if (kind == 0) {
                tree->folders.push_back(new PlainFolder(owner, name.c_str()));
            } else if (kind == 1) {
                tree->shy.push_back(new ShyFolder(owner, name.c_str()));
            } else if (kind == 2) {
                MakeReference(owner, name.c_str(), tree->folders[random() % tree->folders.size()]);
            } else {
                const auto moment =
                    static_cast<EvalMoment>(random() % (static_cast<unsigned>(EvalMoment::RuntimeVar) + 1));
                KivFloat* value = MakeFloat(owner, name.c_str(), moment);
                // (An expression is evaluated at Const at the earliest.)
                if (random() % 3 != 0 && static_cast<int>(moment) >= static_cast<int>(EvalMoment::Const)) {
                    std::vector<KivValue*> operands;
                    if (static_cast<int>(moment) >= static_cast<int>(EvalMoment::TimeVar))
                        operands.push_back(source);
                    DefineSum(tree->expressions, value, operands, 1.0);
                }
            }
        }
        PrepareForEvaluation(*tree->root);
        return tree;
    };
    const auto names = [](const auto& objects) {
        std::vector<std::string> found;
        for (const KivObject* object : objects)
            found.push_back(KivObject::GetCompleteName(object));
        return found;
    };
    std::size_t listed = 0;
    std::size_t hooksAdded = 0;
    std::size_t withNotesBefore = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::mt19937 random(test.seed * 7u + 1u);
        std::vector<std::pair<EvalMoment, EvalMoment>> ranges;
        for (std::size_t i = 0; i < test.handlers; ++i) {
            const unsigned last = static_cast<unsigned>(EvalMoment::RuntimeVar);
            const unsigned first = random() % (last + 1);
            const unsigned target = first + random() % (last + 1 - first);
            ranges.emplace_back(static_cast<EvalMoment>(first), static_cast<EvalMoment>(target));
        }
        const std::unique_ptr<Tree> aloneTree = build(test.seed);
        const std::unique_ptr<Tree> togetherTree = build(test.seed);
        std::vector<std::unique_ptr<AExpressionHandler>> alone;
        std::vector<std::unique_ptr<AExpressionHandler>> together;
        std::vector<AExpressionHandler*> joint;
        for (const auto& [first, target] : ranges) {
            alone.push_back(std::make_unique<AExpressionHandler>(first, target, aloneTree->root.get()));
            together.push_back(std::make_unique<AExpressionHandler>(first, target, togetherTree->root.get()));
            joint.push_back(together.back().get());
        }
        // A handler of the output moment over a folder that holds a folder putting off its members,
        // collected first: the folders passed by below it hold its notes when the others pass them
        // by, the others none.
        std::size_t inner = 0;
        for (const ShyFolder* folder : aloneTree->shy) {
            const auto at =
                std::find(aloneTree->folders.begin(), aloneTree->folders.end(), folder->GetOwner());
            if (at != aloneTree->folders.begin() && at != aloneTree->folders.end())
                inner = static_cast<std::size_t>(at - aloneTree->folders.begin());
        }
        AExpressionHandler aloneFirst(EvalMoment::OutputVar, aloneTree->folders[inner]);
        AExpressionHandler togetherFirst(EvalMoment::OutputVar, togetherTree->folders[inner]);
        aloneFirst.Collect();
        togetherFirst.Collect();
        withNotesBefore += inner != 0 ? 1 : 0;
        for (const auto& handler : alone)
            handler->Collect();
        AExpressionHandler::CollectTogether(joint);
        const auto compare = [&](const char* when) {
            SCOPED_TRACE(when);
            std::size_t hooks = 0;
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(names(together[i]->GetValuesToEvaluate()), names(alone[i]->GetValuesToEvaluate()));
                EXPECT_EQ(names(together[i]->GetHookFolders()), names(alone[i]->GetHookFolders()));
                listed += alone[i]->GetValuesToEvaluate().size();
                hooks += alone[i]->GetHookFolders().size();
            }
            EXPECT_EQ(names(togetherFirst.GetHookFolders()), names(aloneFirst.GetHookFolders()));
            const auto claims = [](const Tree& tree,
                                   const std::vector<std::unique_ptr<AExpressionHandler>>& list) {
                std::vector<std::ptrdiff_t> found;
                std::vector<const KivFolder*> folders(tree.folders.begin(), tree.folders.end());
                folders.insert(folders.end(), tree.shy.begin(), tree.shy.end());
                for (const KivFolder* folder : folders)
                    found.push_back(std::find_if(list.begin(), list.end(),
                                                 [folder](const auto& handler) {
                                                     return handler.get() == folder->GetClaimingHandler();
                                                 }) -
                                    list.begin());
                return found;
            };
            EXPECT_EQ(claims(*togetherTree, together), claims(*aloneTree, alone));
            return hooks;
        };
        const std::size_t hooksCollected = compare("collected");
        ASSERT_FALSE(aloneTree->shy.empty());
        for (const std::unique_ptr<Tree>* tree : {&aloneTree, &togetherTree})
            for (ShyFolder* folder : (*tree)->shy)
                folder->GetMembers();
        // Members made that a handler's range holds make their folders its hook folders.
        hooksAdded += compare("members made") - hooksCollected;
    }
    // The cases list values and take members in.
    EXPECT_GT(listed, 0u);
    EXPECT_GT(hooksAdded, 0u);
    EXPECT_GT(withNotesBefore, 0u);
}

// A step's value with a function and several dependencies (given after the function) takes the
// shortcut only while all of them are evaluated; a dependency that the step did not evaluate, and
// one added after the step's plan was made, is evaluated before the function reads it.
TEST_F(AExpressionHandlerTest, AValueComputedByAnotherFoldersOperationRunsItOnThatFolderAtEveryStep) {
    // Where the value lies: in the computing folder itself, in a folder of it (a force's output
    // folder), a folder below that, or a folder beside the computing one.
    enum class Place { Itself, Inner, InnerOfInner, Beside };
    struct Case {
        const char* name;
        Place place;
    };
    const Case cases[] = {
        {"in the folder itself", Place::Itself},
        {"in a folder of it", Place::Inner},
        {"in a folder of a folder of it", Place::InnerOfInner},
        {"in a folder beside it", Place::Beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KivFolder> model = MakeRoot("Model");
        KivFloat* source = MakeFloat(model.get(), "source", EvalMoment::TimeVar);
        KivFloat* t = MakeFloat(model.get(), "t", EvalMoment::TimeVar);
        std::vector<std::unique_ptr<TestExpression>> sums;
        DefineSum(sums, t, {source}, 0.0);
        std::vector<const void*>& ranOn = gComputeRuns;
        ranOn.clear();
        auto* computing = new ComputingFolder(model.get(), "Computing", t);
        KivFolder* place = computing;
        if (c.place == Place::Inner || c.place == Place::InnerOfInner)
            place = new PlainFolder(computing, "Output");
        if (c.place == Place::InnerOfInner)
            place = new PlainFolder(place, "Inner");
        if (c.place == Place::Beside)
            place = new PlainFolder(model.get(), "Beside");
        computing->MakeComputed(place);
        // The first run notes the folder every run must run on.
        ranOn.push_back(computing);
        PrepareForEvaluation(*model);
        TimeAndOutputs handlers(model.get());
        AExpressionHandler& outputs = handlers.outputs;
        const auto step = [&](double value) {
            source->SetFloatElement(value, 0);
            handlers.time.Evaluate();
            outputs.Evaluate();
        };
        step(1.0);
        const std::vector<KivValue*>& values = outputs.GetStepValues();
        const auto at = std::find(values.begin(), values.end(), computing->computed);
        ASSERT_NE(at, values.end());
        EXPECT_TRUE(outputs.IsStepShortcut(static_cast<std::size_t>(at - values.begin())));
        // Steps by the plan, one after a Set Value and its reset, and one after a full pass.
        for (int i = 2; i <= 5; ++i) {
            const std::size_t runs = ranOn.size();
            if (i == 4) {
                ASSERT_EQ(computing->computed->SetValue(nullptr, false, false), 0);
                step(40.0);
                EXPECT_EQ(ranOn.size(), runs) << "a value given by Set Value keeps it";
                computing->computed->ResetValue();
            }
            step(static_cast<double>(i));
            ASSERT_EQ(ranOn.size(), runs + 1) << "one run a step";
            EXPECT_EQ(ranOn.back(), static_cast<const void*>(computing));
            EXPECT_EQ(Scalar(*computing->computed), 10.0 * i);
            EXPECT_TRUE(computing->computed->IsEvaluated());
            EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
        }
        for (const void* folder : ranOn)
            EXPECT_EQ(folder, static_cast<const void*>(computing));
    }
}

TEST_F(AExpressionHandlerTest, AStepsCounterOfSeveralDependenciesWaitsForEachOfThem) {
    KivFloat* t1 = MakeFloat(root.get(), "t1", EvalMoment::TimeVar);
    DefineSum(expressions, t1, {a}, 0.0);
    KivFloat* t2 = MakeFloat(root.get(), "t2", EvalMoment::TimeVar);
    DefineSum(expressions, t2, {a}, 1.0);
    KivFloat* t3 = MakeFloat(root.get(), "t3", EvalMoment::TimeVar);
    DefineSum(expressions, t3, {a}, 2.0);
    auto* object = new CountingFolder(root.get(), "Object", t2);
    object->counter->AddDependency(t1);
    object->counter->AddDependency(t2);
    Prepare();
    TimeAndOutputs handlers(root.get());
    AExpressionHandler& outputs = handlers.outputs;
    const auto step = [&](double value) { Step(handlers, value); };
    step(1.0);
    step(2.0);
    const std::vector<KivValue*>& values = outputs.GetStepValues();
    const auto at = std::find(values.begin(), values.end(), object->counter);
    ASSERT_NE(at, values.end());
    EXPECT_TRUE(outputs.IsStepShortcut(static_cast<std::size_t>(at - values.begin())));
    EXPECT_EQ(object->counts, 2);
    EXPECT_EQ(Scalar(*object->written), 30.0);

    // The second dependency not evaluated this step (no time pass): evaluated first.
    a->SetFloatElement(5.0, 0);
    t2->ClearEvaluated();
    outputs.Evaluate();
    EXPECT_EQ(Scalar(*t2), 6.0);
    EXPECT_EQ(Scalar(*object->written), 60.0);
    EXPECT_EQ(object->counts, 3);

    // A third dependency, its list grown after the plan was made: evaluated first too.
    object->counter->AddDependency(t3);
    step(7.0);
    EXPECT_EQ(object->counts, 4);
    a->SetFloatElement(9.0, 0);
    t3->ClearEvaluated();
    outputs.Evaluate();
    EXPECT_EQ(Scalar(*t3), 11.0);
    EXPECT_EQ(object->counts, 5);
    EXPECT_EQ(object->counter->GetDependencies(), (std::vector<KivObject*>{t1, t2, t3}));
}

TEST_F(AExpressionHandlerTest,
       UpdateCountersCountOncePerPassAsTheirFolderClassCountsAndReadersSeeTheNewCount) {
    // Collected in this order: a folder with an update of its own that counts too, one whose update
    // does not count, and one that keeps its base's; each with a reader of its "UpdOutput".
    auto* counting = new UpdatingConfig(root.get(), "Counting", true);
    auto* silent = new UpdatingConfig(root.get(), "Silent", false);
    auto* plain = new PlainConfig(root.get(), "Plain");
    const std::vector<KivConfigFolder*> folders{counting, silent, plain};
    std::vector<KivFloat*> readers;
    for (KivConfigFolder* folder : folders) {
        KivIntVar* counter = &folder->GetOutputCounter();
        KivFloat* reader = MakeFloat(folder, "Reader", EvalMoment::OutputVar);
        expressions.push_back(std::make_unique<TestExpression>(
            reader, std::vector<KivValue*>{counter},
            [counter](KivValue& value) { value.SetFloatElement(counter->Data()[0], 0); }, "UpdOutput"));
        reader->SetDefiningExpression(expressions.back().get());
        readers.push_back(reader);
    }
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.Collect();
    struct Expected {
        int counting, silent, plain;
    };
    const auto expect = [&](Expected counts, const char* when) {
        const std::vector<int> expected{counts.counting, counts.silent, counts.plain};
        for (std::size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(folders[i]->GetOutputCounter().Data()[0], expected[i]) << when << ", folder " << i;
            EXPECT_EQ(Scalar(*readers[i]), expected[i]) << when << ", reader " << i;
        }
    };
    for (int pass = 1; pass <= 3; ++pass) {
        outputs.Evaluate();
        expect({pass, 0, pass}, "a pass");
        EXPECT_EQ(counting->updates, pass);
        EXPECT_EQ(silent->updates, pass);
    }
    // Every counter is a step value that the step runs from its plan.
    const std::vector<KivValue*>& values = outputs.GetStepValues();
    for (KivConfigFolder* folder : folders) {
        const auto at = std::find(values.begin(), values.end(), &folder->GetOutputCounter());
        ASSERT_NE(at, values.end());
        EXPECT_TRUE(outputs.IsStepShortcut(static_cast<std::size_t>(at - values.begin())));
    }

    // An update that raises stops the pass there: the folder's counter is left under way and the
    // values after it are not evaluated. The next pass starts afresh.
    counting->failAt = 4;
    EXPECT_THROW(outputs.Evaluate(), AUsrIO::AStdUsrMsg);
    EXPECT_TRUE(counting->GetOutputCounter().IsEvaluating());
    expect({3, 0, 3}, "the broken pass");
    outputs.Evaluate();
    expect({4, 0, 4}, "the pass after it");
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());

    // A run prepared again collects anew and the counters go on counting from where they were.
    outputs.Clear();
    outputs.Collect();
    for (int pass = 5; pass <= 6; ++pass) {
        outputs.Evaluate();
        expect({pass, 0, pass}, "a pass of the second run");
    }
    EXPECT_EQ(silent->updates, 6);
}

TEST_F(AExpressionHandlerTest,
       AnUpdateThatCountsOtherFoldersOrRunsAnotherPassCountsEachFolderOnItsOwnCounter) {
    // A step counts "Gathering" from its plan; its update counts "Inner" (a folder of the same tree)
    // and "Outside" (a folder of a tree of its own) directly and, in the second case, runs a pass of
    // the outside tree's handler, which counts "Outside" from that handler's plan and "Nested" as well.
    struct Case {
        const char* name;
        bool nestedPass;
        // The counts after each of three passes of the root's handler.
        int gathering, inner, outside, nested;
    };
    const Case cases[] = {
        {"direct counts only", false, 1, 2, 1, 0},
        {"with a nested pass", true, 1, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KivFolder> local = MakeRoot("Local");
        std::unique_ptr<KivFolder> other = MakeRoot("Other");
        auto* gathering = new GatheringConfig(local.get(), "Gathering");
        auto* inner = new PlainConfig(local.get(), "Inner");
        auto* outside = new PlainConfig(other.get(), "Outside");
        auto* nested = new PlainConfig(other.get(), "Nested");
        PrepareForEvaluation(*local);
        PrepareForEvaluation(*other);
        AExpressionHandler outputs(EvalMoment::OutputVar, local.get());
        AExpressionHandler otherOutputs(EvalMoment::OutputVar, other.get());
        outputs.Collect();
        otherOutputs.Collect();
        // Once through the outside handler: its later passes are steps from its plan.
        otherOutputs.Evaluate();
        const int outsideBefore = outside->GetOutputCounter().Data()[0];
        const int nestedBefore = nested->GetOutputCounter().Data()[0];
        gathering->others = {inner, outside};
        gathering->nested = c.nestedPass ? &otherOutputs : nullptr;
        for (int pass = 1; pass <= 3; ++pass) {
            outputs.Evaluate();
            EXPECT_EQ(gathering->GetOutputCounter().Data()[0], c.gathering * pass) << "pass " << pass;
            EXPECT_EQ(inner->GetOutputCounter().Data()[0], c.inner * pass) << "pass " << pass;
            EXPECT_EQ(outside->GetOutputCounter().Data()[0] - outsideBefore, c.outside * pass)
                << "pass " << pass;
            EXPECT_EQ(nested->GetOutputCounter().Data()[0] - nestedBefore, c.nested * pass)
                << "pass " << pass;
        }
        // Outside a step, an update counts its own folder's counter.
        gathering->others.clear();
        gathering->nested = nullptr;
        inner->CountOutputUpdate();
        gathering->CountOutputUpdate();
        EXPECT_EQ(inner->GetOutputCounter().Data()[0], c.inner * 3 + 1);
        EXPECT_EQ(gathering->GetOutputCounter().Data()[0], c.gathering * 3 + 1);
        EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    }
}

TEST_F(AExpressionHandlerTest, EveryStepComputesAValueOnceWhateverHappenedBetweenSteps) {
    // Two readers of what the counter writes (the counter runs once a pass for both) and a gain
    // (3 + a) that one of them adds; a value of another tree that can be left under way, as an evaluation
    // that raised leaves it, so that a step finds a value under way that is not its own.
    auto* object = new CountingFolder(root.get(), "Object", a);
    KivFloat* gain = MakeFloat(root.get(), "gain", EvalMoment::OutputVar);
    DefineSum(expressions, gain, {a}, 3.0);
    KivFloat* withGain = MakeFloat(root.get(), "withGain", EvalMoment::OutputVar);
    DefineSum(expressions, withGain, {object->written, gain}, 0.0);
    KivFloat* plusOne = MakeFloat(root.get(), "plusOne", EvalMoment::OutputVar);
    DefineSum(expressions, plusOne, {object->written}, 1.0);
    std::unique_ptr<KivFolder> other = MakeRoot("Other");
    auto* elsewhere = new CountingFolder(other.get(), "Elsewhere", a);
    Prepare();
    PrepareForEvaluation(*other);
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.Collect();
    a->SetFloatElement(1.0, 0);
    outputs.Evaluate();
    ASSERT_EQ(object->counts, 1);

    struct Step {
        const char* name;
        std::function<void()> before;
        bool raises;
        // The counter's runs so far and the readers' values after the pass.
        int counts;
        double withGain, plusOne;
    };
    const std::vector<Step> steps{
        {"a plain step", [] {}, false, 2, 25.0, 21.0},
        {"the gain set between steps",
         [&] {
             gain->SetFloatElement(5.0, 0);
             ASSERT_EQ(gain->SetValue(nullptr, false, false), 0);
         },
         false, 3, 35.0, 31.0},
        {"the gain reset", [&] { gain->ResetValue(); }, false, 4, 47.0, 41.0},
        {"a pass broken off in the counter", [&] { object->failing = true; }, true, 4, 47.0, 41.0},
        {"the pass after it", [&] { object->failing = false; }, false, 5, 69.0, 61.0},
        {"the counter left under way by an evaluation outside a pass",
         [&] {
             object->failing = true;
             object->counter->ClearEvaluated();
             EXPECT_THROW(object->counter->Evaluate(EvalMoment::OutputVar, true), AUsrIO::AStdUsrMsg);
             object->failing = false;
             ASSERT_TRUE(object->counter->IsEvaluating());
         },
         false, 6, 80.0, 71.0},
        {"a value of another tree left under way",
         [&] {
             elsewhere->failing = true;
             EXPECT_THROW(elsewhere->counter->Evaluate(EvalMoment::OutputVar, true), AUsrIO::AStdUsrMsg);
             elsewhere->failing = false;
             ASSERT_TRUE(KivValue::IsAnyValueEvaluating());
         },
         false, 7, 91.0, 81.0},
        {"that value's evaluation ended", [&] { elsewhere->counter->ResetForMoment(EvalMoment::OutputVar); },
         false, 8, 102.0, 91.0},
    };
    double at = 1.0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        at += 1.0;
        a->SetFloatElement(at, 0);
        if (step.raises) {
            EXPECT_THROW(outputs.Evaluate(), AUsrIO::AStdUsrMsg);
            continue;
        }
        outputs.Evaluate();
        EXPECT_EQ(object->counts, step.counts);
        EXPECT_EQ(Scalar(*withGain), step.withGain);
        EXPECT_EQ(Scalar(*plusOne), step.plusOne);
        EXPECT_TRUE(object->follower->IsEvaluated());
        EXPECT_TRUE(object->counter->IsEvaluated());
        EXPECT_FALSE(object->counter->IsEvaluating());
    }
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    EXPECT_EQ(elsewhere->counts, 0);
}

TEST_F(AExpressionHandlerTest, AStepReadsADependencyThatNoStepResetsAsAFullPassReadsIt) {
    // A value computed from `t` (its one dependency), a time value that no handler of the steps
    // evaluates at first: it keeps what its last evaluation gave until something makes it
    // evaluate again. Before it, an object's counter that can evaluate `t` anew within the step,
    // catching what that raises, which leaves `t` under way. Each case acts between two steps; the
    // same actions on a twin model whose outputs a new handler evaluates in a full pass at every
    // step give what every step must give, to the last bit, or the same failure.
    enum class Within { Nothing, EvaluateT };
    struct Case {
        const char* name;
        // What is done to `t` before the step, what the counter does within it, and whether a
        // time handler evaluates the time values from that step on.
        std::function<void(KivFloat& t)> before;
        Within within;
        bool timeHandler;
    };
    const std::vector<Case> cases{
        {"a plain step", [](KivFloat&) {}, Within::Nothing, false},
        {"t's mark cleared", [](KivFloat& t) { t.ClearEvaluated(); }, Within::Nothing, false},
        {"another plain step", [](KivFloat&) {}, Within::Nothing, false},
        {"t given by Set Value",
         [](KivFloat& t) {
             t.SetFloatElement(0.7, 0);
             ASSERT_EQ(t.SetValue(nullptr, false, false), 0);
         },
         Within::Nothing, false},
        {"t's Set Value reset", [](KivFloat& t) { t.ResetValue(); }, Within::Nothing, false},
        {"t's mark cleared again", [](KivFloat& t) { t.ClearEvaluated(); }, Within::Nothing, false},
        {"a plain step after it", [](KivFloat&) {}, Within::Nothing, false},
        {"t left under way within the step", [](KivFloat&) {}, Within::EvaluateT, false},
        {"t's evaluation ended", [](KivFloat& t) { t.ResetForMoment(EvalMoment::TimeVar); }, Within::Nothing,
         false},
        {"a plain step after that", [](KivFloat&) {}, Within::Nothing, false},
        {"a time handler evaluates t from now on", [](KivFloat&) {}, Within::Nothing, true},
        {"a plain step with it", [](KivFloat&) {}, Within::Nothing, true},
    };
    struct Model {
        std::unique_ptr<KivFolder> root = MakeRoot("Model");
        std::vector<std::unique_ptr<TestExpression>> sums;
        KivFloat* source = nullptr;
        KivFloat* t = nullptr;
        bool tFails = false;
        CountingFolder* counting = nullptr;
        ComputingFolder* computing = nullptr;
        std::unique_ptr<AExpressionHandler> time;
    };
    const auto make = [](Model& model) {
        model.source = MakeFloat(model.root.get(), "source", EvalMoment::TimeVar);
        model.t = MakeFloat(model.root.get(), "t", EvalMoment::TimeVar);
        model.sums.push_back(std::make_unique<TestExpression>(
            model.t, std::vector<KivValue*>{model.source},
            [&model](KivValue& value) {
                if (model.tFails)
                    throw AUsrIO::AStdUsrMsg(AUsrIO::FatalError);
                value.SetFloatElement(Scalar(*model.source) + 0.25, 0);
            },
            "source + 0.25"));
        model.t->SetDefiningExpression(model.sums.back().get());
        model.counting = new CountingFolder(model.root.get(), "Counting", model.source);
        model.computing = new ComputingFolder(model.root.get(), "Computing", model.t);
        model.computing->MakeComputed(model.computing);
        PrepareForEvaluation(*model.root);
    };
    // The source of step i: numbers whose tenfold sums differ in their last bits.
    const auto sourceAt = [](std::size_t i) { return 1.0 / 3.0 + 0.1 * static_cast<double>(i); };
    const auto beforeStep = [&](Model& model, std::size_t i) {
        model.source->SetFloatElement(sourceAt(i), 0);
        model.counting->during = {};
        if (i == 0)
            return;
        const Case& c = cases[i - 1];
        c.before(*model.t);
        if (c.within == Within::EvaluateT)
            model.counting->during = [&model] {
                model.tFails = true;
                EXPECT_THROW(model.t->Evaluate(EvalMoment::OutputVar, false), AUsrIO::AStdUsrMsg);
                model.tFails = false;
            };
        if (c.timeHandler && model.time == nullptr) {
            model.time = std::make_unique<AExpressionHandler>(EvalMoment::TimeVar, model.root.get());
            model.time->Collect();
        }
        if (model.time != nullptr)
            model.time->Evaluate();
    };
    // What a pass gave: the computed value, or nothing where it raised.
    const auto pass = [](AExpressionHandler& handler, const Model& model) -> std::optional<double> {
        try {
            handler.Evaluate();
        } catch (const AUsrIO::AStdUsrMsg&) {
            return std::nullopt;
        }
        return Scalar(*model.computing->computed);
    };

    // The twin first, so that its full passes are over before the steps below begin.
    Model twin;
    make(twin);
    gComputeRuns.assign(1, twin.computing);
    std::vector<std::optional<double>> expected;
    for (std::size_t i = 0; i <= cases.size(); ++i) {
        beforeStep(twin, i);
        AExpressionHandler full(EvalMoment::OutputVar, twin.root.get());
        full.Collect();
        expected.push_back(pass(full, twin));
    }

    Model model;
    make(model);
    gComputeRuns.assign(1, model.computing);
    AExpressionHandler outputs(EvalMoment::OutputVar, model.root.get());
    outputs.Collect();
    for (std::size_t i = 0; i <= cases.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "the first pass" : cases[i - 1].name);
        beforeStep(model, i);
        EXPECT_EQ(pass(outputs, model), expected[i]);
        if (i == 0)
            continue;
        const std::vector<KivValue*>& values = outputs.GetStepValues();
        const auto at = std::find(values.begin(), values.end(), model.computing->computed);
        ASSERT_NE(at, values.end());
        EXPECT_TRUE(outputs.IsStepShortcut(static_cast<std::size_t>(at - values.begin())));
    }
    EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    // What the cases are there for: a step that left `t` as it was, steps that took it anew and a
    // step that failed.
    ASSERT_TRUE(expected[0] && expected[1] && expected[2] && expected[4] && expected[11] && expected[12]);
    EXPECT_EQ(*expected[1], *expected[0]);
    EXPECT_EQ(*expected[2], 10.0 * (sourceAt(2) + 0.25));
    EXPECT_EQ(*expected[4], 10.0 * 0.7);
    EXPECT_FALSE(expected[8].has_value());
    EXPECT_NE(*expected[12], *expected[11]);
}

TEST_F(AExpressionHandlerTest, AValueSetResetOrDefinedByAFunctionDuringAStepIsSeenByTheValuesAfterIt) {
    // Three counting objects in order; during one step the first one's count sets, resets or
    // gives another dependency to the counter of another. The values after it in the step see the
    // change at once, as a full evaluation would: a counter set is not computed, one reset is, and
    // one whose definition changed is still computed once.
    auto* first = new CountingFolder(root.get(), "First", a);
    auto* middle = new CountingFolder(root.get(), "Middle", a);
    auto* last = new CountingFolder(root.get(), "Last", a);
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.Collect();
    struct Case {
        const char* name;
        std::function<void()> before; // between the steps, before the one with the change
        std::function<void()> during; // in the first object's count
        // The counts of the middle and the last object in the step with the change, and in the
        // step after it.
        std::array<int, 2> changed, after;
    };
    const std::vector<Case> cases{
        {"nothing happens", [] {}, [] {}, {1, 1}, {1, 1}},
        {"the last counter set",
         [] {},
         [&] { ASSERT_EQ(last->counter->SetValue(nullptr, false, false), 0); },
         {1, 0},
         {1, 0}},
        {"the last counter, set before, reset", [] {}, [&] { last->counter->ResetValue(); }, {1, 1}, {1, 1}},
        {"the middle counter set and the last counter's definition changed",
         [] {},
         [&] {
             ASSERT_EQ(middle->counter->SetValue(nullptr, false, false), 0);
             last->counter->AddDependency(b);
         },
         {0, 1},
         {0, 1}},
        {"the middle counter, set before, reset",
         [] {},
         [&] { middle->counter->ResetValue(); },
         {1, 1},
         {1, 1}},
    };
    a->SetFloatElement(1.0, 0);
    outputs.Evaluate();
    double at = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        for (int step = 0; step < 2; ++step) {
            const std::array<int, 2>& expected = step == 0 ? c.changed : c.after;
            first->during = step == 0 ? c.during : std::function<void()>();
            const int firstCounts = first->counts, middleCounts = middle->counts, lastCounts = last->counts;
            at += 1.0;
            a->SetFloatElement(at, 0);
            outputs.Evaluate();
            EXPECT_EQ(first->counts - firstCounts, 1);
            EXPECT_EQ(middle->counts - middleCounts, expected[0]);
            EXPECT_EQ(last->counts - lastCounts, expected[1]);
            // A counter that ran wrote what its source is now.
            for (const CountingFolder* object : {first, middle, last}) {
                if (!object->counter->WasSet()) {
                    EXPECT_EQ(Scalar(*object->written), 10.0 * at);
                }
            }
        }
    }
    first->during = nullptr;
}

TEST_F(AExpressionHandlerTest, ADependencyAddedBetweenStepsIsEvaluatedBeforeItsReaderThoughItComesLater) {
    // Each reader is collected before its object and reads what the object's counter writes; only
    // the dependency added after the second pass tells the handler so: on the counter itself, or on
    // the object's follower, which has nothing of its own to compute and keeps its mark from step
    // to step. From that pass on the steps' walk brings the counter before its reader.
    struct Reader {
        const char* name;
        KivFloat* first = nullptr;
        CountingFolder* object = nullptr;
    };
    Reader readers[] = {{"counter"}, {"follower"}};
    for (Reader& reader : readers) {
        const std::string name = reader.name;
        reader.first = MakeFloat(root.get(), ("first_" + name).c_str(), EvalMoment::OutputVar);
        reader.object = new CountingFolder(root.get(), ("Object_" + name).c_str(), a);
        CountingFolder* object = reader.object;
        expressions.push_back(std::make_unique<TestExpression>(
            reader.first, std::vector<KivValue*>{a},
            [object](KivValue& value) { value.SetFloatElement(Scalar(*object->written), 0); },
            "Object_" + name + ".Written"));
        reader.first->SetDefiningExpression(expressions.back().get());
    }
    Prepare();
    AExpressionHandler outputs(EvalMoment::OutputVar, root.get());
    outputs.Collect();
    struct Pass {
        double a;
        bool addDependency;
        // What the reader read, and the counter's runs so far.
        double first;
        int counts;
    };
    const Pass passes[] = {
        {1.0, false, 0.0, 1},  // the first pass: the counter has not run when the reader reads
        {2.0, false, 10.0, 2}, // without the dependency the reader reads the pass before's
        {3.0, true, 30.0, 3},  // with it, the counter runs first, once
        {4.0, false, 40.0, 4},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.a);
        if (pass.addDependency) {
            readers[0].first->AddValueDependency(readers[0].object->counter);
            readers[1].first->AddValueDependency(readers[1].object->follower);
        }
        a->SetFloatElement(pass.a, 0);
        outputs.Evaluate();
        for (const Reader& reader : readers) {
            SCOPED_TRACE(reader.name);
            EXPECT_EQ(Scalar(*reader.first), pass.first);
            EXPECT_EQ(Scalar(*reader.object->written), 10.0 * pass.a);
            EXPECT_EQ(reader.object->counts, pass.counts);
        }
    }
    // The steps' walk follows the dependency.
    const std::vector<KivValue*>& values = outputs.GetStepValues();
    const auto place = [&](const KivValue* value) {
        return std::distance(values.begin(), std::find(values.begin(), values.end(), value));
    };
    for (const Reader& reader : readers) {
        EXPECT_LT(place(reader.object->counter), place(reader.first)) << reader.name;
        EXPECT_LT(place(reader.first), static_cast<std::ptrdiff_t>(values.size())) << reader.name;
    }
}

TEST_F(AExpressionHandlerTest, LongStepPlansEvaluateEveryValueOnceAStepToTheirEnd) {
    // A step asks for the lines of values some places ahead of the one it evaluates: in plans
    // shorter than that distance, about as long and well beyond it, each object's counter runs
    // exactly once a step and it and its follower end evaluated, the last ones too.
    for (const int objects : {1, 5, 6, 16, 17, 40}) {
        SCOPED_TRACE(objects);
        std::unique_ptr<KivFolder> tree = MakeRoot("Tree");
        KivFloat* source = MakeFloat(tree.get(), "source", EvalMoment::TimeVar);
        std::vector<CountingFolder*> folders;
        for (int i = 0; i < objects; ++i)
            folders.push_back(new CountingFolder(tree.get(), ("Object" + std::to_string(i)).c_str(), source));
        PrepareForEvaluation(*tree);
        AExpressionHandler outputs(EvalMoment::OutputVar, tree.get());
        outputs.Collect();
        ASSERT_EQ(ValuesInRange(outputs).size(), static_cast<std::size_t>(3 * objects));
        for (int step = 1; step <= 4; ++step) {
            const double at = 0.5 * step;
            source->SetFloatElement(at, 0);
            outputs.Evaluate();
            for (const CountingFolder* folder : folders) {
                EXPECT_EQ(folder->counts, step);
                EXPECT_EQ(Scalar(*folder->written), 10.0 * at);
                EXPECT_TRUE(folder->counter->IsEvaluated());
                EXPECT_TRUE(folder->follower->IsEvaluated());
            }
        }
        EXPECT_FALSE(KivValue::IsAnyValueEvaluating());
    }
}

// The members that folders put off in place, made in one batch, leave every handler that passed the
// folders by (handlers collected together and one collected alone, before and after passes) with
// what makings one at a time leave: its values, hooks and step values in order, the folders'
// claims, and the counts of the passes that went by the members and of those after.
TEST_F(AExpressionHandlerTest, MembersMadeInOneBatchAreTakenInAsMakingsOneAtATimeTakeThemIn) {
    const auto run = [](bool batch, int passesBefore) {
        auto tree = MakeRoot("Tree");
        KivFloat* source = MakeFloat(tree.get(), "source", EvalMoment::TimeVar);
        std::vector<PlaceKeepingFolder*> keepers;
        for (const char* name : {"K0", "K1", "K2"})
            keepers.push_back(new PlaceKeepingFolder(tree.get(), name, source));
        PrepareForEvaluation(*tree);
        AExpressionHandler time(EvalMoment::TimeVar, tree.get());
        AExpressionHandler positions(EvalMoment::PosVar, tree.get(), &time);
        AExpressionHandler outputs(EvalMoment::OutputVar, tree.get(), &positions);
        AExpressionHandler alone(EvalMoment::OutputVar, tree.get());
        AExpressionHandler::CollectTogether({&time, &positions, &outputs});
        alone.Collect();
        source->SetFloatElement(1.0, 0);
        for (int pass = 0; pass < passesBefore; ++pass) {
            outputs.Evaluate();
            alone.Evaluate();
        }
        EXPECT_EQ(keepers[1]->made, nullptr);
        if (batch) {
            const KivFolderMakingBatch making;
            for (PlaceKeepingFolder* keeper : keepers)
                keeper->GetMembers();
        } else {
            for (PlaceKeepingFolder* keeper : keepers)
                keeper->GetMembers();
        }
        std::vector<std::string> lines;
        const auto note = [&] {
            const std::vector<std::string> state =
                AdoptionState({&time, &positions, &outputs, &alone}, keepers);
            lines.insert(lines.end(), state.begin(), state.end());
        };
        note();
        // The output handlers evaluate the made counters, in the order of the makings.
        for (const AExpressionHandler* handler : {&outputs, &alone}) {
            const std::vector<KivValue*>& values = handler->GetValuesToEvaluate();
            auto at = values.begin();
            for (PlaceKeepingFolder* keeper : keepers) {
                at = std::find(at, values.end(), keeper->made->counter);
                EXPECT_NE(at, values.end()) << KivObject::GetCompleteName(keeper);
            }
        }
        source->SetFloatElement(2.0, 0);
        for (int pass = 0; pass < 2; ++pass) {
            outputs.Evaluate();
            alone.Evaluate();
        }
        note();
        return lines;
    };
    for (const int passesBefore : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(passesBefore) + " passes before the making");
        const std::vector<std::string> batch = run(true, passesBefore);
        EXPECT_EQ(batch, run(false, passesBefore));
        // Each made counter counted every pass of both output handlers, those before its making
        // too, and wrote what the last one read.
        ASSERT_FALSE(batch.empty());
        EXPECT_NE(batch.back().find(" counts " + std::to_string(2 * (passesBefore + 2)) + " written 20."),
                  std::string::npos)
            << batch.back();
    }
}

// Handlers collected in groups (each group by one CollectTogether, a group of one by Collect), a
// handler or a group listed twice in one: whatever the groups, the members that folders put off in
// place (a counting object, then a folder that puts off its own members), made in one batch, leave
// every handler and folder as makings one at a time do, before and after passes; and once every
// member is made, each handler holds what a handler of its range collected afresh holds.
TEST_F(AExpressionHandlerTest, EveryHandlerEndsABatchAsMakingsOneAtATimeLeaveItWhateverItsGroups) {
    struct Case {
        const char* name;
        // Places among the handlers time, positions, outputs and alone (OutputVar alone).
        std::vector<std::vector<int>> groups;
    };
    const std::vector<Case> cases{
        {"one handler", {{2}}},
        {"several alike", {{0, 1, 2}}},
        {"several differing", {{0}, {1}, {2}, {3}}},
        {"alike beside differing", {{3}, {0, 1, 2}}},
        {"one listed twice", {{0, 1, 1, 2}}},
        {"a group listed twice beside others", {{0, 2, 0, 2}, {1}, {3}}},
    };
    const auto run = [](const Case& test, bool batch, int passesBefore) {
        auto tree = MakeRoot("Tree");
        KivFloat* source = MakeFloat(tree.get(), "source", EvalMoment::TimeVar);
        // K2 in a folder of its own, which a handler of its own collects besides.
        KivFolder* inner = MakeFolder(tree.get(), "Inner");
        std::vector<PlaceKeepingFolder*> keepers;
        for (const char* name : {"K0", "K1", "K2"})
            keepers.push_back(
                new PlaceKeepingFolder(keepers.size() < 2 ? tree.get() : inner, name, source, true));
        PrepareForEvaluation(*tree);
        AExpressionHandler time(EvalMoment::TimeVar, tree.get());
        AExpressionHandler positions(EvalMoment::PosVar, tree.get(), &time);
        AExpressionHandler outputs(EvalMoment::OutputVar, tree.get(), &positions);
        AExpressionHandler alone(EvalMoment::OutputVar, tree.get());
        AExpressionHandler innerOnly(EvalMoment::OutputVar, inner);
        const std::vector<AExpressionHandler*> handlers{&time, &positions, &outputs, &alone, &innerOnly};
        innerOnly.Collect();
        std::vector<AExpressionHandler*> collected{&innerOnly};
        for (const std::vector<int>& group : test.groups) {
            std::vector<AExpressionHandler*> together;
            for (const int place : group)
                together.push_back(handlers[static_cast<std::size_t>(place)]);
            if (together.size() == 1)
                together.front()->Collect();
            else
                AExpressionHandler::CollectTogether(together);
            for (AExpressionHandler* handler : together)
                if (std::find(collected.begin(), collected.end(), handler) == collected.end())
                    collected.push_back(handler);
        }
        const auto passes = [&](double at, int count) {
            source->SetFloatElement(at, 0);
            for (int pass = 0; pass < count; ++pass)
                for (AExpressionHandler* handler : collected)
                    handler->Evaluate();
        };
        passes(1.0, passesBefore);
        const auto make = [&](const std::function<void()>& making) {
            if (batch) {
                const KivFolderMakingBatch all;
                making();
            } else {
                making();
            }
        };
        // The folders that put off their own members first, each by its name (makings of folders
        // that hold one list of notes), then the counting objects.
        make([&] {
            for (PlaceKeepingFolder* keeper : keepers)
                keeper->FindMember("Shy");
            for (PlaceKeepingFolder* keeper : keepers)
                keeper->GetMembers();
        });
        std::vector<std::string> lines = AdoptionState(handlers, keepers);
        make([&] {
            for (PlaceKeepingFolder* keeper : keepers)
                keeper->shy->GetMembers();
        });
        passes(2.0, 2);
        const std::vector<std::string> after = AdoptionState(handlers, keepers);
        lines.insert(lines.end(), after.begin(), after.end());
        // Every member made, each handler holds the values of a fresh collection, and after a pass
        // its hook folders (a handler listed twice in its group holds them twice).
        const auto distinct = [](auto list) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return list;
        };
        for (AExpressionHandler* handler : collected) {
            const auto first = static_cast<EvalMoment>(static_cast<int>(handler->GetStartMoment()) + 1);
            AExpressionHandler fresh(first, handler->GetTargetMoment(), handler->GetFolder());
            fresh.Collect();
            EXPECT_EQ(distinct(handler->GetValuesToEvaluate()), distinct(fresh.GetValuesToEvaluate()));
            fresh.Evaluate();
            EXPECT_EQ(distinct(handler->GetHookFolders()), distinct(fresh.GetHookFolders()));
        }
        // The folders it entered are those it collects no more.
        innerOnly.CollectAlso(tree.get());
        lines.push_back(AdoptionState({&innerOnly}, {}).front());
        return lines;
    };
    for (const Case& test : cases) {
        for (const int passesBefore : {0, 2}) {
            SCOPED_TRACE(std::string(test.name) + ", " + std::to_string(passesBefore) + " passes before");
            EXPECT_EQ(run(test, true, passesBefore), run(test, false, passesBefore));
        }
    }
}
