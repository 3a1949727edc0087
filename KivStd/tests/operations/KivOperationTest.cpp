/*
 * Checks what the operation base class does around a run: selection, step numbers, titles,
 * banners, summary and echo. TestSteppedOperation plays a run with a chosen number of steps and
 * can execute another operation inside one of them. ProtocolLines strips the log down to the texts
 * of such a run, so that whole runs can be compared line by line. The last two tests put a
 * sequence through the same worker calls, first in one go and then step by step with a reset in
 * between.
 */
#include "KivStd/operations/KivOperation.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/operations/KivOperationDummy.h"
#include "KivStd/operations/KivOperationSequence.h"
#include "KivStd/operations/KivOperationSetValue.h"
#include "KivStd/operations/KivOprSetUI.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace studytest;

namespace {

// Has to equal the logged banner character for character, since the protocol lines are compared
// whole.
const std::string kBanner(87, '*');

// An operation that runs a given number of steps with texts, and inside a given step runs another
// operation under its record.
class TestSteppedOperation : public KivOperation {
    KIV_RUNTIME_CLASS(TestSteppedOperation)
    using KivOperation::KivOperation;

    // Keeps the order that the numbering in the log depends on: open the run, set the step count,
    // pair each BeginStep with an EndStep, close the run. The record is used without a check, so
    // it must not be null.
    void Execute(AWorkerControl* record) override {
        BeginExecution(record, withTitle ? "Stepping" : nullptr);
        record->SetStepCount(steps);
        for (int i = 0; i < steps; ++i) {
            BeginStep(record, withTexts ? "step" : nullptr);
            // The nested operation runs between BeginStep and EndStep and gets the caller's
            // record, so its lines are numbered below this step, as in "3.0)".
            if (i == nestedAt && nested != nullptr)
                nested->Execute(record);
            EndStep(record, withTexts ? "done" : nullptr, true);
        }
        EndExecution(record, withTitle ? "Stepping ended" : nullptr);
    }
    void PrintSummary(std::ostream& out) override { out << "Summary of the run\n"; }

    int steps = 2;
    // No step has the index -1, so by default nothing is nested, even when an operation is set.
    int nestedAt = -1;
    KivOperation* nested = nullptr;
    bool withTexts = true;
    bool withTitle = true;
};

constexpr KivClassInfo kTestSteppedOperationInfo =
    TestClassInfo("TestSteppedOperation", &KivOperation::GetRuntimeClass);

// The lines written to "SYSTEM" at INFO, without the logger's time, channel and level, leaving
// out those of the model's load and close.
std::vector<std::string> ProtocolLines(const std::string& log) {
    // Everything up to the end of this marker is cut off, so both blanks after INFO belong to it;
    // with one fewer, each text would begin with a blank.
    const std::string marker = " SYSTEM INFO  ";
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        line = line.substr(at + marker.size());
        // Leaving out the first letter matches "Model" and "model" alike. Any line with these
        // letters is dropped, so names and texts in these tests must not contain them. Empty lines
        // are kept, as the expected lists show.
        if (line.find("odel") == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

class KivOperationTest : public OperationTest {};

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestSteppedOperation, kTestSteppedOperationInfo)

TEST_F(KivOperationTest, TheSelectedOperationPrintsBannersIdsAndItsSummary) {
    TestSteppedOperation* stepped = nullptr;
    ASSERT_TRUE(
        LoadModel([&](KivFolder& main) { stepped = MakeOperation<TestSteppedOperation>(&main, "Op"); }));
    ASSERT_EQ(worker->ChooseOperation(stepped), 0);
    // The selection can be read in two places, from the class and from the app. A successful
    // choice sets both.
    EXPECT_EQ(KivOperation::GetSelectedOperation(), stepped);
    EXPECT_EQ(app->GetSelectedOperation(), stepped);
    ASSERT_EQ(worker->RunOperation(), 0);
    // The number before the bracket is the current step. The title comes under 0, and the closing
    // text still under 1, the last of the two steps.
    EXPECT_EQ(ProtocolLines(Log()),
              (std::vector<std::string>{kBanner, "0) Stepping (Operation: Main.Op): ", "0) step...",
                                        "0) ...done", "1) step...", "1) ...done", "1) Stepping ended",
                                        "Summary of the run", "", kBanner}));
    EXPECT_EQ(worker->DescribeJobs().front(), "KivOperation (1:1) : Op : Finished");
}

TEST_F(KivOperationTest, NestedRunsNumberTheirStepsBelowTheCallersStep) {
    TestSteppedOperation* outer = nullptr;
    TestSteppedOperation* inner = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        outer = MakeOperation<TestSteppedOperation>(&main, "Outer");
        inner = MakeOperation<TestSteppedOperation>(&main, "Inner");
    }));
    outer->steps = 5;
    // Step 3 is the fourth of five. The two steps of the inner run therefore appear as 3.0 and
    // 3.1.
    outer->nestedAt = 3;
    outer->nested = inner;
    // Without texts the outer steps write no lines, and without a title the run opens with the
    // operation's path alone, so nearly all that is left between the banners comes from the inner
    // run.
    outer->withTexts = false;
    outer->withTitle = false;
    ASSERT_EQ(worker->ChooseOperation(outer), 0);
    ASSERT_EQ(worker->RunOperation(), 0);
    // The nested operation is not the selected one: no banner and no summary of its own.
    EXPECT_EQ(ProtocolLines(Log()),
              (std::vector<std::string>{kBanner, "0) Operation: Main.Outer: ",
                                        "3.0) Stepping (Operation: Main.Inner): ", "3.0) step...",
                                        "3.0) ...done", "3.1) step...", "3.1) ...done", "3.1) Stepping ended",
                                        "Summary of the run", "", kBanner}));
    EXPECT_EQ(worker->DescribeJobs().size(), 2u) << "the nested record was removed at its end";
}

TEST_F(KivOperationTest, EchoOffOrARecordWithoutOutputWritesNothing) {
    TestSteppedOperation* stepped = nullptr;
    ASSERT_TRUE(
        LoadModel([&](KivFolder& main) { stepped = MakeOperation<TestSteppedOperation>(&main, "Op"); }));
    // The lookup by path gives a general member, so the cast relies on "Echo" being a switch.
    static_cast<KivSwitchVar*>(stepped->GetSettings().FindMemberPath("Echo"))->SetOn(false);
    stepped->GetMemberSpec().SetAccess(AccessLevel::Deprecated, "");
    EXPECT_FALSE(stepped->IsEchoOn(nullptr));
    ASSERT_EQ(worker->ChooseOperation(stepped), 0);
    ASSERT_EQ(worker->RunOperation(), 0);
    EXPECT_TRUE(ProtocolLines(Log()).empty());
    EXPECT_EQ(worker->DescribeJobs().front(), "KivOperation (1:1) : Op : Finished")
        << "the steps were still counted";

    static_cast<KivSwitchVar*>(stepped->GetSettings().FindMemberPath("Echo"))->SetOn(true);
    // With the switch on again, echo is on both without a record and with the worker's head
    // control.
    EXPECT_TRUE(stepped->IsEchoOn(nullptr));
    EXPECT_TRUE(stepped->IsEchoOn(worker->GetHeadControl()));
}

TEST_F(KivOperationTest, ADeprecatedOperationWarnsWhenItEchoes) {
    // An empty note brings up the general sentence; a note that is given takes its place.
    const struct {
        const char* note;
        const char* shown;
    } cases[] = {{"", "The executed operation is deprecated/removed."},
                 {"Use Other instead.", "Use Other instead."}};
    for (const auto& c : cases) {
        KivOperationDummy* dummy = nullptr;
        ASSERT_TRUE(
            LoadModel([&](KivFolder& main) { dummy = MakeOperation<KivOperationDummy>(&main, "Old"); }));
        dummy->GetMemberSpec().SetAccess(AccessLevel::Deprecated, c.note);
        ASSERT_EQ(worker->ChooseOperation(dummy), 0);
        ASSERT_EQ(worker->RunOperation(), 0);
        EXPECT_EQ(LogCount(c.shown), 1) << c.shown;
    }
    // The log goes on across both passes, so these totals are one line from each. Inside the loop
    // the count is 1, because the two notes differ.
    EXPECT_EQ(LogCount("0) Dummy operation: (Operation: Main.Old): "), 2);
    EXPECT_EQ(LogCount("Deprecated Object/Member"), 2);
}

TEST_F(KivOperationTest, OnlyOperationsCanBeSelectedAndClosingTheModelForgetsTheSelection) {
    KivOperationDummy* dummy = nullptr;
    KivFolder* folder = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        dummy = MakeOperation<KivOperationDummy>(&main, "Dummy");
        folder = MakeFolder(&main, "Folder");
        MakeReference(&main, "Ref", folder);
    }));
    ASSERT_EQ(worker->ChooseOperation(dummy), 0);
    EXPECT_EQ(app->GetSelectedOperation(), dummy);
    // A folder is not an operation. The refused choice clears the app's selection only, so from
    // here on the two places disagree.
    worker->ChooseOperation(folder);
    EXPECT_EQ(app->GetSelectedOperation(), nullptr);
    EXPECT_EQ(KivOperation::GetSelectedOperation(), dummy)
        << "a refused object leaves the process-wide selection";
    // A null pointer and an object of another class both give null, so callers can test the result
    // instead of the class.
    EXPECT_EQ(KivOperation::DynamicCast(folder), nullptr);
    EXPECT_EQ(KivOperation::DynamicCast(nullptr), nullptr);
    EXPECT_EQ(KivOperation::DynamicCast(dummy), dummy);

    // Loading another model closes the first one together with its operations; a selection kept
    // beyond this point would refer to an object of the closed model.
    ASSERT_TRUE(LoadModel([](KivFolder& main) { MakeFolder(&main, "Other"); }));
    EXPECT_EQ(KivOperation::GetSelectedOperation(), nullptr);
    EXPECT_EQ(app->GetSelectedOperation(), nullptr);
}

TEST_F(KivOperationTest, ASequenceRunsItsOperationsInOrderAndCopiesAValue) {
    KivFloat* a = nullptr;
    KivFloat* b = nullptr;
    KivOperationSequence* sequence = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        KivFolder* values = MakeFolder(&main, "Vals");
        a = MakeConstant(values, "a", {9.0});
        b = MakeConstant(values, "b", {0.0});
        sequence = MakeOperation<KivOperationSequence>(&main, "Seq");
        MakeOperation<KivOperationDummy>(sequence, "First");
        auto* copy = MakeOperation<KivOperationSetValue>(sequence, "Copy");
        // One source and one target form a single pair, so the 9 of a goes to b.
        copy->GetSource().Data().SetVectorSize(1);
        copy->GetSource().Data()[0].object = a;
        copy->GetTarget().Data().SetVectorSize(1);
        copy->GetTarget().Data()[0].object = b;
    }));
    ASSERT_EQ(sequence->GetSubOperationCount(), 2);
    ASSERT_EQ(worker->ChooseOperation(sequence), 0);
    ASSERT_EQ(worker->RunOperation(), 0);
    EXPECT_EQ(b->Data()[0], 9.0);
    EXPECT_TRUE(b->WasSet());
    // The sequence counts its operations as steps. First runs in step 0 and Copy in step 1, and
    // each is at its own step 0, hence 0.0 and 1.0. No summary stands before the closing banner
    // here.
    EXPECT_EQ(ProtocolLines(Log()),
              (std::vector<std::string>{kBanner, "0) Operation Sequence: (Operation: Main.Seq): ",
                                        "0.0) Dummy operation: (Operation: Main.Seq.First): ",
                                        "1.0) Set Value Operation (Operation: Main.Seq.Copy): ", kBanner}));
    // Takes the assignment back: b goes from 9 to the 0 it was created with.
    b->ResetValue();
    EXPECT_EQ(b->Data()[0], 0.0);
}

TEST_F(KivOperationTest, StepRunsOneStepAtATimeAndResetStartsTheRunAgain) {
    KivFloat* b = nullptr;
    KivOperationSequence* sequence = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        KivFloat* a = MakeConstant(&main, "a", {9.0});
        b = MakeConstant(&main, "b", {0.0});
        sequence = MakeOperation<KivOperationSequence>(&main, "Seq");
        MakeOperation<KivOperationDummy>(sequence, "First");
        auto* copy = MakeOperation<KivOperationSetValue>(sequence, "Copy");
        copy->GetSource().Data().SetVectorSize(1);
        copy->GetSource().Data()[0].object = a;
        copy->GetTarget().Data().SetVectorSize(1);
        copy->GetTarget().Data()[0].object = b;
        MakeOperation<KivOperationDummy>(sequence, "Last");
    }));
    StartWorkerThread();
    // Reads b under the worker's data lock, because the run takes place on the worker's thread
    // while the test looks at the value.
    const auto value = [&] {
        std::lock_guard lock(worker->GetDataLock());
        return b->Data()[0];
    };
    ASSERT_TRUE(PostAndWait([&] { worker->ChooseOperation(sequence); }));
    // One step covers one operation of the sequence. After the first, only First has run and b is
    // still 0; the second runs Copy, and b becomes 9.
    ASSERT_TRUE(PostAndWait([&] { worker->StepOperation(); }));
    EXPECT_EQ(LogCount("Dummy operation: (Operation: Main.Seq.First)"), 1);
    EXPECT_EQ(LogCount("Set Value Operation"), 0);
    EXPECT_EQ(value(), 0.0);
    ASSERT_TRUE(PostAndWait([&] { worker->StepOperation(); }));
    EXPECT_EQ(LogCount("Set Value Operation"), 1);
    EXPECT_EQ(value(), 9.0);

    // Two of the three operations have run by now. The reset gives up the rest, so Last does not
    // appear in the log.
    ASSERT_TRUE(PostAndWait([&] { worker->ResetOperation(); }));
    EXPECT_EQ(LogCount("Dummy operation: (Operation: Main.Seq.Last)"), 0) << "the reset ended the run";
    ASSERT_TRUE(PostAndWait([&] { worker->RunOperation(); }));
    // Counts cover the whole log: First ran once while stepping and once now, Last only in this
    // full run.
    EXPECT_EQ(LogCount("Dummy operation: (Operation: Main.Seq.First)"), 2) << "the run started again";
    EXPECT_EQ(LogCount("Dummy operation: (Operation: Main.Seq.Last)"), 1);
    EXPECT_EQ(value(), 9.0);
}
