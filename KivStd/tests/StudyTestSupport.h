#pragma once
// Helpers for the tests of studies, outputs, operations and data files: Kivano started with the
// language core and the standard library, a model root "Main", values computed by a formula of
// the test, and a time study that runs its steps the way the analyses of Kivano drive studies.

#include "KivStd/KivStdApp.h"
#include "KivStd/operations/KivTimeStudy.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace studytest {

// Deletes the folder's members, last first (each leaves its owner's list as it goes).
inline void DeleteMembers(KivFolder& folder) {
    while (!folder.GetMembers().empty())
        delete folder.GetMembers().back();
}

// The descriptor data of a class of the tests: hidden, without factories.
constexpr KivClassInfo TestClassInfo(std::string_view name, KivRuntimeClassGetter parent) {
    return {name, KivClassKind::Hidden, nullptr, nullptr, nullptr, parent, "", false, false, false, nullptr};
}

// A fresh folder for the files of a test, removed with the object. After CaptureLog (once Kivano
// is started) it also receives everything written to the logger, in its sub-folder "log".
class TestFiles {
public:
    explicit TestFiles(std::string_view prefix);
    void CaptureLog();
    ~TestFiles();
    TestFiles(const TestFiles&) = delete;
    TestFiles& operator=(const TestFiles&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    std::filesystem::path Path(std::string_view name) const { return m_folder / name; }
    // The whole text of a file of the folder; empty when it cannot be read.
    std::string Read(std::string_view name) const;
    // Everything the logger wrote so far, and how often `piece` occurs in it.
    std::string LogText() const;
    int LogCount(const std::string& piece) const;

private:
    std::filesystem::path m_folder;
};

// The whole text of a file; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// A float value computed by a formula of the test, at its declared moment; the values the formula
// reads are declared as its dependencies, as an expression's would be.
class TestFormulaVar : public KivFloat {
    KIV_RUNTIME_CLASS(TestFormulaVar)
    TestFormulaVar(KivFolder* owner, const char* name, EvalMoment moment,
                   std::function<void(AFloatData&)> formula, std::vector<KivValue*> dependencies);

private:
    void Compute() { m_formula(Data()); }
    std::function<void(AFloatData&)> m_formula;
};

// A scalar formula value: the data becomes a scalar holding what `formula` answers.
TestFormulaVar* MakeScalar(KivFolder* owner, const char* name, EvalMoment moment,
                           std::function<double()> formula, std::vector<KivValue*> dependencies);
// A float constant (Const, no formula) of the given elements: a scalar for one element, else a
// vector.
KivFloat* MakeConstant(KivFolder* owner, const char* name, std::vector<double> elements);

// A time study as the analyses drive one: Run(n, dt) runs the steps t = 0, dt, ..., (n-1)·dt.
class TestTimeStudy : public KivTimeStudy {
    KIV_RUNTIME_CLASS(TestTimeStudy)
    TestTimeStudy(KivFolder* owner, const char* name);

    // Sizes the time dimension to n steps and prepares the outputs again.
    void SizeSteps(int n);
    // One run of n steps: BeginRun, per step SetTime, iStep, EvaluateOutputs, the state index of
    // the time abscissa and RecordStep(withFiles); then FinishRun. `operation` is handed to
    // BeginRun.
    void Run(int n, double dt, bool withFiles = true, KivObject* operation = nullptr);
    // A step of a run that BeginRun opened: what Run does for step i.
    void Step(int i, double dt, bool withFiles);

    // Runs in each step after the outputs were evaluated, before the step is recorded.
    std::function<void(int step)> onStep;
};

// Kivano with the language core and the standard library, and a model root "Main", for the time of
// a test. Load() runs LoadModelTree on it.
class StudyTest : public testing::Test {
protected:
    ~StudyTest() override;
    void SetUp() override;
    void TearDown() override;
    void Load();
    // Makes an engine without a thread whose data lock the test's thread holds from now until
    // TearDown, as the worker holds it while it runs work: output folders hold rows back only
    // then. Answers the lock.
    ADataLock& HoldDataLock();

    KivMainFolder* main = nullptr;

private:
    std::unique_ptr<KivMainFolder> m_main;
    std::unique_ptr<AWorker> m_engine;
    std::unique_lock<ADataLock> m_level;
};

// The interned form of a text.
inline const ACollectedStr& Name(const char* text) {
    return ACollectedStr::Collect(text);
}

// The parts of a model load that studies and operations take part in: the configuration of the
// configuration folders, the evaluation of every value moment by moment, and the post-processing.
void LoadModelTree(KivFolder& root);

// A plain folder member.
KivFolder* MakeFolder(KivFolder* owner, const char* name);

// A member operation of the class T: Optional, Const.
template <typename T> T* MakeOperation(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

// A reference member linked to `target` (unlinked for null).
KivRefObject* MakeReference(KivFolder* owner, const char* name, KivFolder* target);

// The names of a folder's members, in member order.
std::vector<std::string> MemberNames(const KivFolder& folder);

} // namespace studytest

class AWorker;

namespace studytest {

// The standard application of the tests: loading runs `build` on the model root, then configures
// the model and post-processes it, as a model load does.
class TestStdApp : public KivStdApp {
public:
    KivFolder* GetSettingsRoot(bool create) override { return nullptr; }
    bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) override { return true; }
    int LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) override;
    int CloseModel(AWorkerControl* job) override;

    std::function<void(KivFolder&)> build;
};

// Kivano with the language core and the standard library, a worker (without a thread unless a test
// starts it) and a test application whose model the test builds. Log() is what the run wrote to
// the log so far.
class OperationTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a model built by `build` through the worker; true when the load succeeded.
    bool LoadModel(std::function<void(KivFolder& main)> build);
    // The object at a dotted path below "Main".
    KivObject* Find(const char* path);
    std::string Log() const { return m_files.LogText(); }
    // Starts the worker's own thread: from then on the test's requests are posted to it and run on
    // it, inside its loop, as in the console and desktop applications. The worker hands its
    // notifications to `callback` on its thread (an empty one: the worker hands none, as in the
    // console application).
    void StartWorkerThread(IKivano::WorkerCallback callback = [](std::uint32_t, void*) {});
    // Runs the request (which posts to the worker) and, when the worker's thread runs, waits until
    // the worker has done it and is idle again; false when that took more than ten seconds.
    bool PostAndWait(const std::function<void()>& request);
    // How often `piece` occurs in the log.
    int LogCount(const std::string& piece) const { return m_files.LogCount(piece); }

    std::unique_ptr<AWorker> worker;
    TestStdApp* app = nullptr;

private:
    TestFiles m_files{"kivano-operation"};
    bool m_threadStarted = false;
};

} // namespace studytest
