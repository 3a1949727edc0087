/*
 * Checks how a time study mirrors the model below it into its output folder and fills that mirror
 * row by row. The tests build a small model under the study, call Load to create the outputs, call
 * SizeSteps to set the number of rows, and then run steps that move time on and record the values.
 * What gets an output depends on whether a value reads the study's time, directly or through other
 * values. Later tests cover references, nested studies, repeated runs, failed steps and rows held
 * back for writing in groups.
 */
#include "KivStd/operations/KivTimeStudy.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/outputs/KivOutputFun.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace studytest;

namespace {

// Gives each test a fresh study below main and a shortcut to its time variable. Model parts may be
// added until Load, which the tests call before they look for mirrored folders and recorded
// values.
class KivTimeStudyTest : public StudyTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the study is created with main as its owner.
        StudyTest::SetUp();
        study = new TestTimeStudy(main, "Study");
        t = &study->GetTime();
    }

    KivOutputFolder& Output() { return study->GetOutputFolder(); }
    // The object at a dotted path below the study's output folder; null when none.
    KivObject* InOutput(const char* path) { return Output().FindMemberPath(path); }
    // Null stands for two cases, nothing at the path or an object that is not a KivOutputFloat, so
    // tests can use this to ask whether a value is recorded.
    KivOutputFloat* RecordedAt(const char* path) { return dynamic_cast<KivOutputFloat*>(InOutput(path)); }
    // Makes a value of twice the study's time: 1.0 at time 0.5. The formula reads t directly, but
    // the dependency list {t} is what tells the study that the value varies with time, so the two
    // must agree.
    TestFormulaVar* TwiceT(KivFolder* owner, const char* name) {
        return MakeScalar(owner, name, EvalMoment::TimeVar, [this] { return 2.0 * t->Data()[0]; }, {t});
    }

    TestTimeStudy* study = nullptr;
    KivFloatVar* t = nullptr;
};

} // namespace

// Load is not called here: the time output and its selection must exist as soon as the study is
// constructed.
TEST_F(KivTimeStudyTest, TimeIsTheSelectedAbscissaFromConstructionOn) {
    KivAbscissaFolder& abscissa = Output().GetAbscissaFolder();
    ASSERT_EQ(abscissa.GetAbscissaCount(), 1);
    KivOutputFloat* time = abscissa.GetAbscissaAt(0);
    EXPECT_EQ(time->GetName().GetView(), "t");
    EXPECT_EQ(time->GetVariable(), t);
    EXPECT_EQ(Output().GetSelectedAbscissa(), time);
    EXPECT_EQ(Output().GetSelectedPosition(), 0);
    EXPECT_EQ(t->Data()[0], 0.0);
    EXPECT_EQ(study->GetStepCounter().GetDependencies(), std::vector<KivObject*>{t});
    EXPECT_TRUE(study->IsAbscissaSource(t));
    // The step counter depends on time but is not itself an abscissa source.
    EXPECT_FALSE(study->IsAbscissaSource(&study->GetStepCounter()));
}

// Builds the chain x = 2t, y = x + 1, z = y * y beside things that must stay out of the output. In
// row 10 time is 0.1, so x is 0.2, y is 1.2 and z is 1.44.
TEST_F(KivTimeStudyTest, FiftyStepsRecordWhatVariesWithTimeAndNothingElse) {
    KivFolder* model = MakeFolder(study, "Model");
    TestFormulaVar* x = TwiceT(model, "x");
    KivFloat* c = MakeConstant(model, "c", {3.0});
    // The lambda captures the local pointers by reference, so it may be evaluated only while this
    // test body runs. The dependency on x, not on t, makes y vary with time at one remove.
    TestFormulaVar* y = MakeScalar(model, "y", EvalMoment::TimeVar, [&] { return x->Data()[0] + 1.0; }, {x});
    TestFormulaVar* z =
        MakeScalar(model, "z", EvalMoment::TimeVar, [&] { return y->Data()[0] * y->Data()[0]; }, {y});
    // An integer that depends on time and still gets no output, which shows that the dependency is
    // not enough for a value of this type.
    auto* count = CreateMember<KivIntVar>(model, "count", InitDemand::Optional, EvalMoment::TimeVar);
    count->AddDependency(t);
    KivFolder* quiet = MakeFolder(model, "Quiet");
    MakeConstant(quiet, "k", {1.0, 2.0});
    Load();
    study->SizeSteps(50);
    study->Run(50, 0.01);

    EXPECT_EQ(MemberNames(Output()), (std::vector<std::string>{"Abscissa", "Model"}));
    // The constant c, the integer count and the folder Quiet are missing from the mirror; the rest
    // keeps the order of the model.
    EXPECT_EQ(MemberNames(*static_cast<KivFolder*>(InOutput("Model"))),
              (std::vector<std::string>{"x", "y", "z"}));
    const struct {
        const char* path;
        KivValue* variable;
        double (*expected)(double);
    } recorded[] = {
        {"Model.x", x, [](double time) { return 2.0 * time; }},
        {"Model.y", y, [](double time) { return 2.0 * time + 1.0; }},
        {"Model.z", z, [](double time) { return (2.0 * time + 1.0) * (2.0 * time + 1.0); }},
        {"Abscissa.t", t, [](double time) { return time; }},
    };
    for (const auto& r : recorded) {
        KivOutputFloat* output = RecordedAt(r.path);
        ASSERT_NE(output, nullptr) << r.path;
        EXPECT_EQ(output->GetVariable(), r.variable);
        EXPECT_EQ(output->Data().GetDimensions()->SizeVector(), std::vector<std::int32_t>{50}) << r.path;
        ASSERT_EQ(output->GetRowCount(), 50);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, since the recorded time and i *
        // 0.01 may be rounded differently.
        for (int i = 0; i < 50; ++i)
            EXPECT_DOUBLE_EQ(output->GetRowElements(i)[0], r.expected(i * 0.01)) << r.path << " row " << i;
    }
    EXPECT_EQ(c->GetOutputLink(&Output()), nullptr);
    // A link that is present but null differs from no link: c was considered and told that it has
    // no output, while count below has no entry at all.
    EXPECT_TRUE(c->HasOutputLink(&Output()));
    // Time has no link to an output either; it is recorded through the abscissa folder, whose
    // output has t as its variable.
    EXPECT_EQ(t->GetOutputLink(&Output()), nullptr);
    EXPECT_FALSE(count->HasOutputLink(&Output()));
    // The three are x, y and z. The time output is not counted among them.
    EXPECT_EQ(Output().GetRegisteredOutputs().size(), 3u);
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(Output().IsStateDataComplete(i));
}

// The shared folder lies outside the study and is reached through two references. The first one
// met gets the mirror folder, under the reference's own name; the second becomes a reference to
// that mirror, so s is recorded once.
TEST_F(KivTimeStudyTest, AFolderReachedTwiceIsMirroredOnceAndThenReferenced) {
    KivFolder* shared = MakeFolder(main, "Shared");
    TwiceT(shared, "s");
    MakeReference(study, "RefA", shared);
    MakeReference(study, "RefB", shared);
    Load();

    EXPECT_EQ(MemberNames(Output()), (std::vector<std::string>{"Abscissa", "RefA", "RefB"}));
    ASSERT_NE(RecordedAt("RefA.s"), nullptr);
    EXPECT_EQ(RecordedAt("RefA.s")->GetVariable(), shared->FindMemberPath("s"));
    // Position 2 is RefB, after Abscissa and RefA.
    auto* again = dynamic_cast<KivRefObject*>(Output().GetMember(2));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetTarget(), InOutput("RefA"));
}

TEST_F(KivTimeStudyTest, OnlyFoldersThatYieldSomethingAreMirroredEachInItsPlace) {
    // Folders whose members vary nowhere get no mirror, at any depth and wherever they stand among
    // their siblings; a folder that yields something only deep down is mirrored with every folder
    // on the way, in the places of the model's members; a reference to a folder whose members are
    // being mirrored becomes a reference to its mirror, and is what makes that mirror.
    KivFolder* model = MakeFolder(study, "Model");
    MakeConstant(MakeFolder(model, "Quiet"), "k", {1.0});
    KivFolder* deep = MakeFolder(model, "Deep");
    KivFolder* a = MakeFolder(deep, "A");
    MakeConstant(MakeFolder(a, "QuietInA"), "q", {2.0});
    KivFolder* b = MakeFolder(a, "B");
    // This closes a loop, since Up points to a folder that contains it. Mirroring must end here
    // with a reference to the mirror of Deep instead of descending again.
    MakeReference(b, "Up", deep);
    TwiceT(b, "x");
    MakeConstant(deep, "c", {3.0});
    KivFolder* late = MakeFolder(model, "Late");
    MakeConstant(late, "k2", {4.0});
    TwiceT(late, "y");
    // A folder that holds nothing but an empty folder must vanish along with it.
    MakeFolder(MakeFolder(model, "Hollow"), "Inside");
    TwiceT(model, "z");
    Load();

    const struct {
        const char* path;
        std::vector<std::string> members;
    } folders[] = {
        {"", {"Abscissa", "Model"}}, {"Model", {"Deep", "Late", "z"}}, {"Model.Deep", {"A"}},
        {"Model.Deep.A", {"B"}},     {"Model.Deep.A.B", {"Up", "x"}},  {"Model.Late", {"y"}},
    };
    // The empty path stands for the output folder itself, which a lookup by member path is not
    // used for.
    for (const auto& folder : folders) {
        const KivFolder* mirror =
            folder.path[0] == '\0' ? &Output() : dynamic_cast<KivFolder*>(InOutput(folder.path));
        ASSERT_NE(mirror, nullptr) << folder.path;
        EXPECT_EQ(MemberNames(*mirror), folder.members) << folder.path;
    }
    auto* up = dynamic_cast<KivRefObject*>(static_cast<KivFolder*>(InOutput("Model.Deep.A.B"))->GetMember(0));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->GetTarget(), InOutput("Model.Deep"));
    EXPECT_EQ(RecordedAt("Model.Deep.A.B.x")->GetVariable(), b->FindMemberPath("x"));
    EXPECT_EQ(RecordedAt("Model.Late.y")->GetVariable(), late->FindMemberPath("y"));
    // The three recorded values are x in B, y in Late and z in Model.
    EXPECT_EQ(Output().GetRegisteredOutputs().size(), 3u);
}

TEST_F(KivTimeStudyTest, AValueVariesWithTheStudyWhenWhatItReadsDoesAtAnyDepth) {
    KivFolder* model = MakeFolder(study, "Model");
    KivFloat* c = MakeConstant(model, "c", {1.0});
    KivFloat* readsC = MakeConstant(model, "readsC", {1.0});
    readsC->AddDependency(c);
    KivFloat* readsReadsC = MakeConstant(model, "readsReadsC", {1.0});
    readsReadsC->AddDependency(readsC);
    TestFormulaVar* x = TwiceT(model, "x");
    KivFloat* readsCThenX = MakeConstant(model, "readsCThenX", {1.0});
    // The constant is added before x on purpose: a search that stopped at the first dependency
    // would wrongly answer no.
    readsCThenX->AddDependency(c);
    readsCThenX->AddDependency(x);
    KivFloat* deep = MakeConstant(model, "deep", {1.0});
    // Repeats that trap one level deeper. The first branch, readsReadsC, ends in a constant, and
    // just the second one leads through x to time.
    deep->AddDependency(readsReadsC);
    deep->AddDependency(readsCThenX);
    // A value told that it has no output answers no, whatever it reads.
    TestFormulaVar* unrecorded = TwiceT(model, "unrecorded");
    // A null link is an explicit no. It also holds for readers of this value: readsUnrecorded
    // reaches time through it alone and must answer no too.
    unrecorded->SetOutputLink(&Output(), nullptr);
    KivFloat* readsUnrecorded = MakeConstant(model, "readsUnrecorded", {1.0});
    readsUnrecorded->AddDependency(unrecorded);
    // Only the "Val" of an output function varies by itself; a "Val" elsewhere is a value like any.
    auto* history = CreateMember<KivOutputFun>(study, "History", InitDemand::Optional, EvalMoment::Const);
    KivFloat* readsHistory = MakeConstant(model, "readsHistory", {1.0});
    readsHistory->AddDependency(&history->GetVal());
    KivFloat* plainVal = MakeConstant(MakeFolder(model, "Plain"), "Val", {1.0});

    // Time itself answers no although all that reads it answers yes, because it is recorded as the
    // abscissa and needs no second output.
    const struct {
        const char* name;
        KivValue* value;
        bool varies;
    } cases[] = {
        {"a constant", c, false},
        {"a value reading a constant", readsC, false},
        {"a value reading a value reading a constant", readsReadsC, false},
        {"time", t, false},
        {"a value reading time", x, true},
        {"a value reading a constant, then one reading time", readsCThenX, true},
        {"a value reading both through further values", deep, true},
        {"a value told it has no output", unrecorded, false},
        {"a value reading one told it has no output", readsUnrecorded, false},
        {"the Val of an output function", &history->GetVal(), true},
        {"a value reading the Val of an output function", readsHistory, true},
        {"a constant named Val outside an output function", plainVal, false},
    };
    for (const auto& one : cases) {
        // Both questions are put for each value and must give the same answer.
        EXPECT_EQ(study->WantsOutput(one.value), one.varies) << one.name;
        EXPECT_EQ(study->WantsOutputFor(one.value), one.varies) << one.name;
    }
}

TEST_F(KivTimeStudyTest, AReferenceIntoTheStudyLeavesTheFolderToItsOwnPlace) {
    KivRefObject* early = MakeReference(study, "Early", nullptr);
    KivFolder* inner = MakeFolder(study, "Inner");
    // The target is set afterwards, because Early has to stand before Inner among the study's
    // members and Inner does not exist when Early is made. Early must not draw the mirror of Inner
    // to its own place.
    early->SetTarget(inner);
    TwiceT(inner, "xi");
    MakeFolder(inner, "Empty");
    Load();

    EXPECT_EQ(MemberNames(Output()), (std::vector<std::string>{"Abscissa", "Inner"}));
    EXPECT_EQ(MemberNames(*static_cast<KivFolder*>(InOutput("Inner"))), std::vector<std::string>{"xi"});
}

// What counts is whose time a value reads, not where it stands. Both values are members of the
// nested study, but w reads the inner time and goes to the inner output, while w2 reads the outer
// time and goes to the outer one.
TEST_F(KivTimeStudyTest, NestedStudiesKeepTheirOutputFoldersToThemselves) {
    auto* nested = new TestTimeStudy(study, "Nested");
    KivFloatVar* innerTime = &nested->GetTime();
    MakeScalar(nested, "w", EvalMoment::TimeVar, [=] { return 2.0 * innerTime->Data()[0]; }, {innerTime});
    TwiceT(nested, "w2");
    Load();

    EXPECT_EQ(MemberNames(Output()), (std::vector<std::string>{"Abscissa", "Nested"}));
    EXPECT_EQ(MemberNames(*static_cast<KivFolder*>(InOutput("Nested"))), std::vector<std::string>{"w2"});
    EXPECT_EQ(MemberNames(nested->GetOutputFolder()), (std::vector<std::string>{"Abscissa", "w"}));
    EXPECT_EQ(nested->GetOutputFolder().GetOwnerStudy(), nested);
    EXPECT_EQ(Output().GetOwnerStudy(), study);
}

TEST_F(KivTimeStudyTest, StateIndexOfAMissingAbscissaIsRefused) {
    Load();
    study->SizeSteps(5);
    study->SetStateIndex(0, 3);
    EXPECT_EQ(Output().GetAbscissaFolder().GetIndexComponents(), std::vector<std::int32_t>{3});
    EXPECT_EQ(Output().GetAbscissaFolder().GetCurrentRow(), 3);
    // There is one abscissa, so index 1 is out of range. The call must throw before it changes
    // anything: row 3 and the selection stay as they were.
    EXPECT_THROW(study->SetStateIndex(1, 2), std::out_of_range);
    EXPECT_EQ(Output().GetAbscissaFolder().GetIndexComponents(), std::vector<std::int32_t>{3});
    EXPECT_EQ(Output().GetSelectedPosition(), 0);
}

TEST_F(KivTimeStudyTest, ANewRunMakesTheRowsOfTheLastRunUnavailableUntilRecordedAgain) {
    TestFormulaVar* x = TwiceT(study, "x");
    Load();
    study->SizeSteps(4);
    study->Run(4, 1.0);
    EXPECT_TRUE(Output().IsStateDataComplete(3));

    // Starting a run marks all rows as incomplete but does not clear their numbers, as the last
    // check of this test shows.
    study->BeginRun(nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(Output().IsStateDataComplete(i)) << i;
    study->Step(0, 0.5, false);
    study->Step(1, 0.5, false);
    EXPECT_TRUE(Output().IsStateDataComplete(1));
    EXPECT_FALSE(Output().IsStateDataComplete(2));
    EXPECT_EQ(x->Data()[0], 1.0);
    // The first run recorded 0, 2, 4, 6 at times 0 to 3. The two new steps, at times 0 and 0.5,
    // replace the first two rows by 0 and 1, and rows 2 and 3 keep their old 4 and 6.
    EXPECT_EQ(RecordedAt("x")->Data().ElementVector(), (std::vector<double>{0.0, 1.0, 4.0, 6.0}));
}

TEST_F(KivTimeStudyTest, ARunCutShortAndTheRunAfterItLeaveEveryRecordedRowReadable) {
    // A step that fails ends the run without its end; the rows recorded before it are in the
    // outputs all the same, and the next run records every row again.
    TestFormulaVar* x = TwiceT(study, "x");
    Load();
    constexpr int kSteps = 50;
    study->SizeSteps(kSteps);
    // The hook is called before the row of its step is complete, so a throw in step 37 leaves rows
    // 0 to 36 complete and row 37 not.
    study->onStep = [](int step) {
        if (step == 37)
            throw std::runtime_error("the step fails");
    };
    EXPECT_THROW(study->Run(kSteps, 0.01), std::runtime_error);
    KivOutputFloat* recorded = RecordedAt("x");
    KivOutputFloat* time = RecordedAt("Abscissa.t");
    ASSERT_NE(recorded, nullptr);
    ASSERT_NE(time, nullptr);
    for (int i = 0; i < kSteps; ++i) {
        EXPECT_EQ(Output().IsStateDataComplete(i), i < 37) << i;
        if (i < 37) {
            EXPECT_EQ(recorded->GetRowElements(i)[0], 2.0 * time->GetRowElements(i)[0]) << i;
        }
    }
    study->onStep = nullptr;
    // A different step width is used so that rows left over from the failed run would be noticed:
    // row 10 had time 0.1 and must now have 0.2.
    study->Run(kSteps, 0.02);
    for (int i = 0; i < kSteps; ++i) {
        EXPECT_TRUE(Output().IsStateDataComplete(i)) << i;
        EXPECT_DOUBLE_EQ(time->GetRowElements(i)[0], i * 0.02) << i;
        // With one number per row, the flat index into the data equals the row.
        EXPECT_EQ(recorded->Data()[i], 2.0 * time->Data()[i]) << i;
    }
    EXPECT_EQ(x->Data()[0], 2.0 * study->GetTime().Data()[0]);
}

TEST_F(KivTimeStudyTest, RowsHeldBackReachTheOutputsWhenTheRunEndsAlsoAfterAFailedStep) {
    // With the output folder holding rows back, a run's end writes them: the end an operation
    // gives a run whose step failed, and the end of a whole run (the last group of rows partial).
    HoldDataLock();
    TwiceT(study, "x");
    Load();
    // The count is chosen so that the last group is partial: with groups of eight, 21 rows make 8
    // + 8 + 5.
    constexpr int kSteps = 21;
    study->SizeSteps(kSteps);
    Output().HoldRows(true);
    study->onStep = [](int step) {
        if (step == 13)
            throw std::runtime_error("the step fails");
    };
    EXPECT_THROW(study->Run(kSteps, 0.01), std::runtime_error);
    // Step 13 failed after rows 0 to 12 were recorded. Rows 0 to 7 filled a group, and the other
    // five are still held.
    EXPECT_TRUE(Output().HasHeldRows()) << "rows 8 to 12 wait for their group";
    // A run that threw has not reached its own end, so the caller must finish it; this writes the
    // held rows, which the loop below then reads from the output.
    study->FinishRun();
    EXPECT_FALSE(Output().HasHeldRows());
    KivOutputFloat* recorded = RecordedAt("x");
    ASSERT_NE(recorded, nullptr);
    for (int i = 0; i < 13; ++i)
        EXPECT_DOUBLE_EQ(recorded->GetRowElements(i)[0], 2.0 * 0.01 * i) << i;
    study->onStep = nullptr;
    study->Run(kSteps, 0.02);
    // A run that completes writes its held rows itself, so no FinishRun is needed here.
    EXPECT_FALSE(Output().HasHeldRows());
    for (int i = 0; i < kSteps; ++i)
        EXPECT_DOUBLE_EQ(recorded->GetRowElements(i)[0], 2.0 * 0.02 * i) << i;
    // Ending a run empties the held rows but leaves holding switched on for the next one.
    EXPECT_TRUE(Output().IsHoldingRows());
}
