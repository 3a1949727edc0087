/*
 * Runs the concrete operations (set value, sequence, replay, dummy, macro, shell execution) on
 * small models and checks the values, log text and files they leave behind. A test builds its
 * objects inside a LoadModel callback and keeps plain pointers to them. Most runs then go through
 * the fixture's Execute, which selects, runs and resets an operation and returns the error part of
 * the log. TestRecordedOperation gives sequences replay data that a test can set at will.
 * HeldProgram keeps a started shell alive until it is released, with files in a folder as the only
 * signals between the two.
 */
#include "KivStd/operations/KivOperationDummy.h"
#include "KivStd/operations/KivOperationMacro.h"
#include "KivStd/operations/KivOperationReplay.h"
#include "KivStd/operations/KivOperationSequence.h"
#include "KivStd/operations/KivOperationSetValue.h"
#include "KivStd/operations/KivOperationShellExec.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/tests/Eventually.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace studytest;

namespace {

// An operation whose replay answers the test sets.
class TestRecordedOperation : public KivOperation {
    KIV_RUNTIME_CLASS(TestRecordedOperation)
    using KivOperation::KivOperation;

    bool HasStepData() override { return hasData; }
    int GetStepCount() override { return steps; }
    // The bound is exclusive: with available at 4, steps 0 to 3 can be loaded and step 4 cannot.
    // The default of 0 refuses step 0 as well.
    bool IsStepAvailable(int i) override { return i < available; }
    // Notes the request before deciding on it, so the list also holds steps that were refused.
    bool LoadStep(int i) override {
        loaded.push_back(i);
        return IsStepAvailable(i);
    }

    // These three are set separately, so a leaf can claim data without steps, or four steps of
    // which none can be loaded.
    bool hasData = false;
    int steps = 0;
    int available = 0;
    std::vector<int> loaded;
};

constexpr KivClassInfo kTestRecordedOperationInfo =
    TestClassInfo("TestRecordedOperation", &KivOperation::GetRuntimeClass);

// Resizes the list to fit and overwrites every entry, so the same list can be filled again for a
// second run. A nullptr is stored as it is; that is how a test makes an entry that points at no
// object.
void SetObjects(KivObjectPtrArray& list, const std::vector<KivObject*>& objects) {
    list.Data().SetVectorSize(static_cast<int>(objects.size()));
    for (std::size_t i = 0; i < objects.size(); ++i)
        list.Data()[static_cast<int>(i)].object = objects[i];
}

// A program that runs until the test lets it end: a shell that marks its start with the file
// "started" in its folder, waits until the file "released" appears there and marks its end with
// "ended". A test that needs a program to outlast a call holds it so, instead of starting one
// that merely takes long.
class HeldProgram {
public:
    // The folder has to start out empty: a leftover "released" would end the shell's loop at once,
    // and a leftover "started" would answer before the shell runs.
    HeldProgram() : m_folder(registrytest::FreshFolder("kivano-held")) {}
    // Releases first, so that a test which stops early does not leave the shell looping. The
    // folder goes last, because the shell works in it and looks there for its signal.
    ~HeldProgram() {
        Release();
        // A program started by the call may not have begun yet: its folder stays until it has
        // seen the release and ended.
        if (m_called)
            kiv_test::Eventually([&] { return std::filesystem::exists(m_folder / "ended"); });
        // With an error_code a failed removal is reported there instead of thrown, which matters
        // in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // Sets the name, the arguments and the folder only; whether the run shows output or waits is
    // left to the test.
    void StartWith(KivOperationShellExec& shell) const {
        shell.GetFileName().SetFileNameText("/bin/sh");
        // The double quotes keep the script together as the one word after -c. Without them the
        // words would be split at the blanks and sh would take just "touch" as its script.
        shell.GetArguments().SetStringValue(ACollectedStr::Collect(
            "-c \"touch started; until [ -e released ]; do sleep 0.01; done; touch ended\""));
        // The script uses bare file names, so this working directory is what makes them land in
        // m_folder.
        shell.GetWorkDir().SetFileNameText(m_folder.c_str());
    }
    // The shell creates "started" before it enters its loop, so true means that it runs and,
    // unless already released, is being held.
    bool WaitUntilStarted() const {
        return kiv_test::Eventually([&] { return std::filesystem::exists(m_folder / "started"); });
    }
    // The existence of the file is the whole signal. The temporary stream creates it and closes it
    // at the end of the statement, and a repeated release changes nothing, as the shell only tests
    // whether the file is there.
    void Release() const { std::ofstream(m_folder / "released") << ""; }
    // Runs the call and lets the program end once it returns; true when the call returned while the
    // program was held, false when it returned only after the hang guard had let the program end.
    bool ReturnsWhileHeld(const std::function<void()>& call) {
        // Set before the call, so that the destructor waits for the program even when the call has
        // returned before the shell got going.
        m_called = true;
        std::mutex lock;
        std::condition_variable returned;
        bool done = false;
        bool heldThroughout = false;
        // The call runs on this thread while the guard watches the time. A call that waits for the
        // held program would not come back by itself; after kHangGuard the guard releases the
        // program, the call can return, and the test fails instead of hanging.
        std::thread guard([&] {
            std::unique_lock held(lock);
            // Gives the value of the predicate at the end: true when done was set in time, false
            // on a timeout. Testing done also covers a call that returns before the guard starts
            // waiting, whose notification would be missed, and wake-ups without a cause.
            heldThroughout = returned.wait_for(held, kiv_test::kHangGuard, [&] { return done; });
            // Reached after an early return and after a timeout alike, so the program is let go in
            // both cases.
            Release();
        });
        call();
        {
            // The guard reads done under the same mutex, so it sees the change either before it
            // begins to wait or when it is woken.
            const std::lock_guard set(lock);
            done = true;
        }
        returned.notify_one();
        // Has to come before heldThroughout is read, because the guard writes it, and before the
        // locals that the guard uses by reference go out of scope.
        guard.join();
        return heldThroughout;
    }

private:
    std::filesystem::path m_folder;
    // Makes the destructor wait for "ended" only after a call was made; without a started program
    // that file would never appear.
    bool m_called = false;
};

class KivOperationClassesTest : public OperationTest {
protected:
    // Selects and runs the operation through the worker and resets it afterwards; answers the
    // error messages the run left in the log (empty when there were none).
    std::string Execute(KivOperation& operation) {
        // Remembers where the log ends now, so that only text written by this run is searched and
        // a test can execute several times.
        const std::size_t before = Log().size();
        // The three steps are posted one by one, each waited for before the next. EXPECT is used
        // because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(PostAndWait([&] { worker->ChooseOperation(&operation); }));
        EXPECT_TRUE(PostAndWait([&] { worker->RunOperation(); }));
        EXPECT_TRUE(PostAndWait([&] { worker->ResetOperation(); }));
        const std::string written = Log().substr(before);
        // Cuts from the first "ERROR(" to the end of the text, so the result can also contain
        // later lines that are not errors.
        const std::size_t error = written.find("ERROR(");
        return error == std::string::npos ? std::string() : written.substr(error);
    }
};

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestRecordedOperation, kTestRecordedOperationInfo)

TEST_F(KivOperationClassesTest, SetValueAssignsOneSourceToEveryTargetOrPairsThem) {
    // A single source goes to every target: 5 gives 5, 5, 5. Equal counts are paired by index: 5,
    // 6, 7. Two sources for three targets fit neither rule, and no target is changed. In the last
    // row target 0 has its 5 before target 1 is refused, so an earlier assignment stays while
    // target 2 keeps its 0.
    const struct {
        int sources;
        int targets;
        bool intTargetAt1; // target 1 is an integer value: the run ends there
        const char* error;
        std::vector<double> after; // the targets' values afterwards (an int target shows -1)
    } cases[] = {
        {1, 3, false, "", {5.0, 5.0, 5.0}},
        {3, 3, false, "", {5.0, 6.0, 7.0}},
        {2, 3, false, "contains mismatching quantity of members", {0.0, 0.0, 0.0}},
        {1, 3, true, "illegal argument types", {5.0, -1.0, 0.0}},
    };
    // Each case loads its own model, so the target pointers are collected anew and none is carried
    // over from the case before.
    for (const auto& c : cases) {
        KivOperationSetValue* set = nullptr;
        std::vector<KivValue*> targets;
        ASSERT_TRUE(LoadModel([&](KivFolder& main) {
            std::vector<KivObject*> sources;
            // Source i holds 5 + i, so the value found in a target tells which source it came
            // from.
            for (int i = 0; i < c.sources; ++i)
                sources.push_back(MakeConstant(&main, ("s" + std::to_string(i)).c_str(), {5.0 + i}));
            for (int i = 0; i < c.targets; ++i) {
                if (i == 1 && c.intTargetAt1) {
                    // Starts at -1, a value no source has, so that an integer target left alone
                    // can be recognised afterwards.
                    auto* n = CreateMember<KivIntVar>(&main, "n", InitDemand::Optional, EvalMoment::Const);
                    n->Data()[0] = -1;
                    targets.push_back(n);
                } else {
                    targets.push_back(MakeConstant(&main, ("t" + std::to_string(i)).c_str(), {0.0}));
                }
            }
            set = MakeOperation<KivOperationSetValue>(&main, "Set");
            SetObjects(set->GetSource(), sources);
            SetObjects(set->GetTarget(), std::vector<KivObject*>(targets.begin(), targets.end()));
        }));
        const std::string error = Execute(*set);
        // Searching for an empty text succeeds at position 0, so this line proves nothing for the
        // good cases; the next one demands an empty error there and a non-empty one in the others.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.empty(), std::string(c.error).empty()) << error;
        for (int i = 0; i < c.targets; ++i) {
            const AData* data = targets[static_cast<std::size_t>(i)]->GetData();
            // The element type picks the accessor, since the integer target keeps its value in the
            // int elements; the result is widened to double for the comparison.
            const double value =
                data->GetElementType() == ADataInt ? data->IntElements()[0] : data->DoubleElements()[0];
            EXPECT_EQ(value, c.after[static_cast<std::size_t>(i)])
                << c.sources << " " << c.targets << " " << i;
        }
    }
}

TEST_F(KivOperationClassesTest, SetValueRefusesListsThatDoNotHoldValues) {
    KivOperationSetValue* set = nullptr;
    KivFloat* target = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        target = MakeConstant(&main, "t", {0.0});
        set = MakeOperation<KivOperationSetValue>(&main, "Set");
        // A list of length one whose entry points at no object, next to a valid target, so only
        // the source can be the reason for the error.
        SetObjects(set->GetSource(), {nullptr});
        SetObjects(set->GetTarget(), {target});
    }));
    EXPECT_NE(Execute(*set).find("Source array contains a non-valid KivObjectPtr"), std::string::npos);
    // The target now serves as its own valid source, which leaves the empty target entry as the
    // only thing to complain about.
    SetObjects(set->GetSource(), {target});
    SetObjects(set->GetTarget(), {nullptr});
    EXPECT_NE(Execute(*set).find("KivOperationAssignment is trying to use not KivValue for assignment:"),
              std::string::npos);
}

TEST_F(KivOperationClassesTest, SequencesStandForTheirLastOperationWithRecordedData) {
    KivOperationSequence* outer = nullptr;
    KivOperationSequence* inner = nullptr;
    std::vector<TestRecordedOperation*> leaves;
    // Builds Outer with A, Inner and D, and Inner with B and C. The leaves are stored in the order
    // A, B, C, D, so leaves[2] is C inside Inner and leaves[3] is D at the end of Outer.
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        outer = MakeOperation<KivOperationSequence>(&main, "Outer");
        leaves.push_back(MakeOperation<TestRecordedOperation>(outer, "A"));
        inner = MakeOperation<KivOperationSequence>(outer, "Inner");
        leaves.push_back(MakeOperation<TestRecordedOperation>(inner, "B"));
        leaves.push_back(MakeOperation<TestRecordedOperation>(inner, "C"));
        leaves.push_back(MakeOperation<TestRecordedOperation>(outer, "D"));
    }));
    // No leaf claims data yet, so the sequence has nobody to stand for and answers each replay
    // question with null, false or 0.
    EXPECT_EQ(outer->GetActiveOperation(), nullptr);
    EXPECT_FALSE(outer->HasStepData());
    EXPECT_EQ(outer->GetStepCount(), 0);
    EXPECT_FALSE(outer->IsStepAvailable(0));
    EXPECT_FALSE(outer->LoadStep(0));

    for (TestRecordedOperation* leaf : {leaves[0], leaves[1], leaves[2]}) {
        leaf->hasData = true;
        leaf->steps = 4;
        leaf->available = 4;
    }
    leaves[3]->hasData = true; // data, but no steps: it does not qualify
    // D is passed over, so the last candidate in Outer is Inner, which in turn stands for C, the
    // last of its own.
    EXPECT_EQ(outer->GetActiveOperation(), leaves[2]) << "the last qualifying one, resolved to a leaf";
    // C still claims data and four steps, but now none of them can be loaded, so the choice falls
    // back to B within Inner.
    leaves[2]->available = 0;
    EXPECT_EQ(outer->GetActiveOperation(), leaves[1]);
    EXPECT_EQ(outer->GetStepCount(), 4);
    EXPECT_TRUE(outer->LoadStep(3));
    // Only step 3 is listed: the request went through both sequences to B, and the LoadStep(0)
    // made while no operation was active never reached it.
    EXPECT_EQ(leaves[1]->loaded, std::vector<int>{3});

    // A sequence without operations fails the member expectations of its configuration.
    auto* empty = MakeOperation<KivOperationSequence>(&app->GetMainFolder(), "Empty");
    EXPECT_THROW(empty->Configure(), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(empty->GetConfigurationState(), 0);
}

TEST_F(KivOperationClassesTest, ReplayCopiesEachRecordedStepBackAndPostProcesses) {
    TestTimeStudy* study = nullptr;
    KivOperationReplay* replay = nullptr;
    TestFormulaVar* x = nullptr;
    std::vector<double> seen;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        study = new TestTimeStudy(&main, "Study");
        KivFloatVar* t = &study->GetTime();
        // As x is twice the time, its value shows which step is in the model: t = 0.5 gives x = 1.
        x = MakeScalar(study, "x", EvalMoment::TimeVar, [=] { return 2.0 * t->Data()[0]; }, {t});
        replay = MakeOperation<KivOperationReplay>(study, "Replay");
        // The formula has a side effect: each evaluation appends the current x to seen. That makes
        // seen a trace of how often, and at which x, the output was evaluated. emplace_back
        // returns the new element, so the formula still has a value.
        MakeScalar(replay, "seen", EvalMoment::OutputVar, [&] { return seen.emplace_back(x->Data()[0]); },
                   {x});
    }));
    EXPECT_EQ(replay->GetStudy(), study);
    seen.clear(); // the load evaluated it once
    // Sizes four steps before running them. A step width of 0.5 gives t = 0, 0.5, 1 and 1.5, and
    // so x = 0, 1, 2 and 3.
    study->SizeSteps(4);
    study->Run(4, 0.5);
    EXPECT_TRUE(replay->HasStepData());
    EXPECT_EQ(replay->GetStepCount(), 4);
    // Steps count from 0, so 3 is the last of four and 4 is already outside.
    EXPECT_TRUE(replay->IsStepAvailable(3));
    EXPECT_FALSE(replay->IsStepAvailable(4));

    // Step 1 back into the model: the time and x of that step.
    ASSERT_TRUE(replay->LoadStep(1));
    EXPECT_EQ(study->GetTime().Data()[0], 0.5);
    EXPECT_EQ(x->Data()[0], 1.0);

    // The run evaluated "seen" with the study's outputs; the replay evaluates it as a
    // post-processing value and again with the study's outputs, at each step.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    // Only the four values of the run were in the list, so LoadStep by itself did not evaluate
    // "seen". Emptying it leaves just what the replay adds.
    seen.clear();
    replay->GetPostProcessing().SetOn(true);
    EXPECT_EQ(Execute(*replay), "");
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 3.0}));
    // The replay leaves the model at its last step: index 3, so t = 3 * 0.5 = 1.5. The counter
    // holds that index, not the number of steps.
    EXPECT_EQ(study->GetTime().Data()[0], 1.5);
    EXPECT_EQ(study->GetStepCounter().Data()[0], 3);
    EXPECT_EQ(LogCount("Replay Operation completed"), 1);
    EXPECT_EQ(LogCount("Total replay time: "), 1);
}

TEST_F(KivOperationClassesTest, ReplayOfDataThatWasNeverRecordedFailsAtStepZero) {
    TestTimeStudy* study = nullptr;
    KivOperationReplay* replay = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        study = new TestTimeStudy(&main, "Study");
        replay = MakeOperation<KivOperationReplay>(study, "Replay");
    }));
    // The study gets room for three steps but never runs, so the steps have a place yet no data to
    // load.
    study->SizeSteps(3);
    EXPECT_FALSE(replay->IsStepAvailable(0));
    EXPECT_FALSE(replay->LoadStep(0));
    EXPECT_NE(Execute(*replay).find("Replaying data failed in time step 0. Data is not ready."),
              std::string::npos);

    // Only a time study may own a replay: one in a folder of the study fails its configuration.
    auto* misplaced = MakeOperation<KivOperationReplay>(MakeFolder(study, "Folder"), "Misplaced");
    EXPECT_EQ(misplaced->GetStudy(), nullptr);
    // A try block instead of EXPECT_THROW, because the text of the message is checked as well;
    // ADD_FAILURE reports the case that nothing is thrown.
    try {
        misplaced->Configure();
        ADD_FAILURE() << "configured";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Wrong owner class for 'KivOperationReplay'.  Accepted owner(s): "
                                          "KivTimeStudy or derived"),
                  std::string::npos)
            << message.ToString();
    }
}

TEST_F(KivOperationClassesTest, DummyAndMacroOperationsOpenAndCloseARun) {
    StartWorkerThread();
    KivOperationDummy* dummy = nullptr;
    KivOperationMacro* macro = nullptr;
    KivOperationMacro* idle = nullptr;
    ASSERT_TRUE(LoadModel([&](KivFolder& main) {
        MakeConstant(&main, "a", {9.0});
        dummy = MakeOperation<KivOperationDummy>(&main, "Dummy");
        macro = MakeOperation<KivOperationMacro>(&main, "Macro");
        // The macro runs two lines, one that prints a value and one that prints an operation. What
        // they print is looked for on stdout, not in the log.
        macro->GetMacroStr().Data().SetVectorSize(2);
        macro->GetMacroStr().SetStringAt(ACollectedStr::Collect("print Main.a"), 0);
        macro->GetMacroStr().SetStringAt(ACollectedStr::Collect("print Main.Dummy"), 1);
        idle = MakeOperation<KivOperationMacro>(&main, "Idle");
    }));
    EXPECT_EQ(Execute(*dummy), "");
    EXPECT_EQ(LogCount("0) Dummy operation: (Operation: Main.Dummy): "), 1);

    std::string printed;
    // The lambda ends the capture right after the run, before any check can write a failure
    // message into it. Google Test allows one stdout capture at a time.
    const std::string error = [&] {
        testing::internal::CaptureStdout();
        std::string found = Execute(*macro);
        printed = testing::internal::GetCapturedStdout();
        return found;
    }();
    EXPECT_EQ(error, "");
    EXPECT_EQ(LogCount("0) Macro (Operation: Main.Macro): "), 1);
    EXPECT_NE(printed.find("Main.a = 9"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Main.Dummy"), std::string::npos) << printed;

    // A macro without lines still opens its run in the log and reports no error.
    EXPECT_EQ(Execute(*idle), "");
    EXPECT_EQ(LogCount("0) Idle (Operation: Main.Idle): "), 1);
}

TEST(KivOperationShellExecWords, BlanksSeparateAndDoubleQuotesGroup) {
    // Double quotes group characters within a word instead of ending it, so the fourth text joins
    // to "xy zw". A pair of quotes with nothing inside is an empty word, while an empty text has
    // no words at all. Single quotes, $, *, ; and | are ordinary characters.
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"two words\" $HOME *.txt a;b|c", {"two words", "$HOME", "*.txt", "a;b|c"}},
        {"x\"y z\"w \"\"", {"xy zw", ""}},
        {"'single quotes' stay", {"'single", "quotes'", "stay"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KivOperationShellExec::SplitArguments(c.text), c.words) << c.text;
}

TEST_F(KivOperationClassesTest, ShellExecutionStartsTheProgramWithItsWordsUnexpandedAndWaits) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-shell");
    KivOperationShellExec* shell = nullptr;
    ASSERT_TRUE(
        LoadModel([&](KivFolder& main) { shell = MakeOperation<KivOperationShellExec>(&main, "Shell"); }));
    shell->GetFileName().SetFileNameText("/bin/sh");
    // The sleep delays the file: a run that did not wait would return before "done" exists. The
    // two words behind the script become its $0 and $1, which it does not use.
    shell->GetArguments().SetStringValue(ACollectedStr::Collect("-c \"sleep 0.2; touch done\" $HOME \"*\""));
    shell->GetWorkDir().SetFileNameText(folder.c_str());
    EXPECT_EQ(Execute(*shell), "");
    EXPECT_TRUE(std::filesystem::exists(folder / "done")) << "the run waited for the program to end";
    // The log puts each word in quotes of its own, which makes the splitting visible: the script
    // is one word and $HOME stays unexpanded.
    EXPECT_EQ(LogCount("Shell execution: \"/bin/sh\" \"-c\" \"sleep 0.2; touch done\" \"$HOME\" \"*\""), 1);
    EXPECT_EQ(LogCount("Working directory: " + folder.string()), 1);

    // Without a shell, "$HOME" and "*" reach the program as they are written.
    shell->GetFileName().SetFileNameText("/usr/bin/touch");
    // touch creates one file per argument, so the file names show exactly which words the program
    // received.
    shell->GetArguments().SetStringValue(ACollectedStr::Collect("$HOME \"*\""));
    EXPECT_EQ(Execute(*shell), "");
    EXPECT_TRUE(std::filesystem::exists(folder / "$HOME"));
    EXPECT_TRUE(std::filesystem::exists(folder / "*"));
    std::filesystem::remove_all(folder);
}

TEST_F(KivOperationClassesTest, AFailedStartIsTriedOnceAsWrittenAndReportedOnce) {
    KivOperationShellExec* shell = nullptr;
    ASSERT_TRUE(
        LoadModel([&](KivFolder& main) { shell = MakeOperation<KivOperationShellExec>(&main, "Shell"); }));
    shell->GetFileName().SetFileNameText("kivano-no-such-program");
    shell->GetArguments().SetStringValue(ACollectedStr::Collect("-x"));
    const std::string error = Execute(*shell);
    EXPECT_NE(error.find("Shell-execution failed :  No such file or directory"), std::string::npos) << error;
    EXPECT_NE(error.find("Command :            kivano-no-such-program -x"), std::string::npos) << error;
    // The failed run leaves this set, which is why the next run makes one attempt instead of two.
    EXPECT_TRUE(shell->UsesNameAsWritten());
    EXPECT_EQ(LogCount("Shell-execution failed"), 1);
    EXPECT_EQ(LogCount("Shell execution: "), 2) << "the resolved name, then the name as written";
    EXPECT_EQ(LogCount("0) Operation Shell Execute (Operation: Main.Shell): "), 1) << "the run went on";

    Execute(*shell);
    // The counts cover the whole log: two attempts and one error from the first run, then one
    // attempt and one error from this one.
    EXPECT_EQ(LogCount("Shell-execution failed"), 2);
    EXPECT_EQ(LogCount("Shell execution: "), 3) << "a later run starts with the name as written";
}

TEST_F(KivOperationClassesTest, ShowOffKeepsTheProgramAwayFromTheOutputAndWaitOffReturnsAtOnce) {
    KivOperationShellExec* shell = nullptr;
    ASSERT_TRUE(
        LoadModel([&](KivFolder& main) { shell = MakeOperation<KivOperationShellExec>(&main, "Shell"); }));
    shell->GetFileName().SetFileNameText("/bin/echo");
    shell->GetArguments().SetStringValue(ACollectedStr::Collect("kivano-shell-echo"));
    for (const bool show : {true, false}) {
        shell->GetShow().SetOn(show);
        testing::internal::CaptureStdout();
        Execute(*shell);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The newlines ask for the word on a line of its own, so a line that merely contains it,
        // such as a logged command, does not count.
        EXPECT_EQ(printed.find("\nkivano-shell-echo\n") != std::string::npos, show) << printed;
    }

    // Without waiting the run returns while the program goes on; a program left running keeps no
    // output of the tests open.
    HeldProgram program;
    program.StartWith(*shell);
    // Show is still off from the last pass of the loop above, so the program that outlives the run
    // does not write to the output of the tests.
    shell->GetWait().SetOn(false);
    std::string error;
    // If the run did wait, only the hang guard would end the program, and the answer would be
    // false.
    EXPECT_TRUE(program.ReturnsWhileHeld([&] { error = Execute(*shell); }));
    EXPECT_EQ(error, "");
}

TEST_F(KivOperationClassesTest, TheEndOfKivanoInterruptsTheWaitForAProgram) {
    KivOperationShellExec* shell = nullptr;
    ASSERT_TRUE(
        LoadModel([&](KivFolder& main) { shell = MakeOperation<KivOperationShellExec>(&main, "Shell"); }));
    HeldProgram program;
    program.StartWith(*shell);
    shell->GetShow().SetOn(false); // the program left running keeps no output of the tests open
    // The end of Kivano is requested once the program runs and the run waits for it.
    std::thread exit([&] {
        // Asked from a second thread, because the test's own thread sits in the operation's wait.
        // If the program never starts, no exit is requested.
        if (program.WaitUntilStarted())
            worker->RequestExit(1);
    });
    // Called directly and without a record, not posted to the worker. The program is held until
    // this returns, so the wait can end in time only through the exit request.
    EXPECT_TRUE(program.ReturnsWhileHeld([&] { shell->Execute(nullptr); }));
    exit.join();
    EXPECT_EQ(LogCount("Stopped waiting for the started program; it goes on running."), 1);
}
