/*
 * Builds the surroundings of the worker tests: an application that logs the calls it gets, a
 * recorder of the worker's callbacks, and files, folders and console input that last as long as
 * their objects. Loading fills the main folder, selecting keeps a pointer to one of its folders,
 * and running needs that pointer, which closing clears. The call log and the recorded
 * notifications each have a mutex, and the test hooks run outside it, so a hook may read them.
 */
#include "WorkerTestSupport.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "Kivlang/SystemMessages.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace workertest {

namespace {

const MemberSpec kWorkerModelSpec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};

// The caller does not own the result: the folder joins its owner's members, and CloseModel deletes
// those of the main folder.
KivFolder* MakeModelFolder(KivFolder* owner, const char* name) {
    auto* folder = new KivFolder(owner, ACollectedStr::Collect(name), kWorkerModelSpec);
    folder->SetRuntimeClass(KivFolder::GetRuntimeClass());
    return folder;
}

void MakeModelVar(KivFolder* owner, const char* name, double value) {
    auto* var = new KivVar(owner, ACollectedStr::Collect(name), kWorkerModelSpec);
    var->SetRuntimeClass(KivVar::GetRuntimeClass());
    var->GetData()->SetDouble(value, 0);
}

// An empty variable counts as unset, so both cases fall back to the system's temporary folder.
std::filesystem::path TestTempRoot() {
    const char* root = std::getenv("KIVANO_TEST_TMP");
    return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                            : std::filesystem::temp_directory_path();
}

// The process number keeps parallel test processes apart and the counter keeps paths within one
// process apart: process 42 asking first for "a.txt" gets "worker-42-0-a.txt".
std::filesystem::path FreshPath(const std::string& name) {
    static std::atomic<int> counter{0};
    return TestTempRoot() /
           ("worker-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name);
}

} // namespace

TestApp::TestApp() : m_global(nullptr, ACollectedStr::Collect("Global"), kWorkerModelSpec) {}

TestApp::~TestApp() = default;

KivFolder* TestApp::GetSettingsRoot(bool create) {
    if (!withSettings)
        return nullptr;
    // Without create the answer stays null until some call has created the root; later calls share
    // that one object.
    if (!m_settings && create)
        m_settings = std::make_unique<KivlangSettingsRoot>();
    return m_settings.get();
}

void TestApp::Note(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> TestApp::Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void TestApp::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

int TestApp::LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) {
    std::string call = "load " + std::string(mainFile.GetView());
    const char* text = nullptr;
    // Only the first argument is logged, and only when it reads as non-empty text: "m.kiv" with
    // "-p" gives "load m.kiv [-p]".
    if (arguments != nullptr && arguments->GetAt(0) != nullptr &&
        arguments->GetAt(0)->GetString(&text, 0) == 0 && text != nullptr && *text != '\0')
        call += std::string(" [") + text + "]";
    Note(call);
    if (onLoad)
        onLoad();
    // Thrown before the first member is made, so a failed load adds nothing to the main folder,
    // though the call is already logged.
    if (failLoad)
        throw ASystemMessages::AError_UnknownError(std::string_view("the test model cannot be read"),
                                                   "Test load", "");
    KivFolder& main = GetMainFolder();
    MakeModelVar(&main, "a", 6.0);
    MakeModelFolder(&main, "Study");
    MakeModelFolder(&main, "Study2");
    MakeModelFolder(&main, "Other");
    MakeModelVar(MakeModelFolder(&main, "Box"), "b", 2.5);
    return 1;
}

int TestApp::CloseModel(AWorkerControl*) {
    Note("close");
    // Cleared before the deletions, since it points at one of the folders about to go.
    selected = nullptr;
    KivFolder& main = GetMainFolder();
    // The loop ends only because deleting a member also takes it out of the owner's list.
    while (!main.IsEmpty())
        delete main.GetMembers().back();
    return 1;
}

int TestApp::OnOperationSelected(AWorkerControl* job) {
    KivObject* object = job != nullptr ? job->GetObject() : nullptr;
    // The whole name must match: "Other" is logged as selected too, but clears the earlier
    // selection and answers 0.
    const bool isOperation = object != nullptr && (object->GetName().GetView() == "Study" ||
                                                   object->GetName().GetView() == "Study2");
    selected = isOperation ? object : nullptr;
    Note("select " + (object != nullptr ? std::string(object->GetName().GetView()) : std::string("none")));
    return isOperation ? 1 : 0;
}

// With three steps and "Study" selected, the log gains "run Study", "step 0", "step 1" and "step
// 2". Without a selection nothing is logged or reported.
int TestApp::RunSelectedOperation(AWorkerControl* job) {
    if (selected == nullptr)
        return 0;
    Note("run " + std::string(selected->GetName().GetView()));
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    job->SetStepCount(operationSteps);
    for (int i = 0; i < operationSteps; ++i) {
        job->SetStepText("step " + std::to_string(i));
        engine->NotifyJobState(WorkerProtocol::EventStepStart, WorkerNotification::StepEnd::None);
        Note("step " + std::to_string(i));
        // The first step has already been announced and logged here, so a failing run shows a step
        // start without its end.
        if (failOperation)
            throw ASystemMessages::AError_UnknownError(std::string_view("the study diverged"), "Test study",
                                                       "");
        if (onStep)
            onStep(i);
        engine->NotifyJobState(WorkerProtocol::EventStepEnd, WorkerNotification::StepEnd::None);
    }
    return 1;
}

IKivano::WorkerCallback NotificationRecorder::Callback() {
    // The callback holds a plain pointer to the recorder, which must outlive every call of it.
    return [this](std::uint32_t code, void* data) {
        const std::uint32_t top = WorkerNotification::DialogRequestOf(code);
        // The data is read as PhaseData only for job-state codes that are plain or come with a
        // progress step or end; otherwise step stays -1 and stepCount 0.
        const bool phase =
            (top == 0 || top == WorkerNotification::ProgressStep || top == WorkerNotification::ProgressEnd) &&
            (code & WorkerNotification::JobState) != 0 && data != nullptr;
        Notification seen{code, -1, 0, data != nullptr};
        if (phase) {
            const auto* phaseData = static_cast<const PhaseData*>(data);
            seen.step = phaseData->step;
            seen.stepCount = phaseData->stepCount;
        }
        // Answered before it is recorded, so a test that WaitFor wakes for a dialog request finds
        // it already answered.
        if (answerDialog && WorkerNotification::DialogRequestOf(code) != 0)
            answerDialog(code, data);
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(seen);
        }
        m_arrived.notify_all();
        // The lock is released by now, so the hook can call Take without deadlock.
        if (onNotification)
            onNotification(code);
    };
}

std::vector<Notification> NotificationRecorder::Take() {
    std::lock_guard lock(m_mutex);
    std::vector<Notification> taken;
    // The swap leaves the list empty, so a later WaitFor counts from zero.
    taken.swap(m_seen);
    return taken;
}

std::vector<std::uint32_t> NotificationRecorder::TakeCodes() {
    std::vector<std::uint32_t> codes;
    for (const Notification& n : Take())
        codes.push_back(n.code);
    return codes;
}

bool NotificationRecorder::WaitFor(std::uint32_t code, int count) {
    std::unique_lock lock(m_mutex);
    // The whole list is recounted at each wake-up, so notifications that came before the call
    // count as well.
    return m_arrived.wait_for(lock, kHangGuard, [&] {
        int seen = 0;
        for (const Notification& n : m_seen)
            seen += n.code == code ? 1 : 0;
        return seen >= count;
    });
}

WorkerWithApp::WorkerWithApp() {
    auto application = std::make_unique<TestApp>();
    // The plain pointer is taken before ownership moves to the worker.
    app = application.get();
    worker.SetApplication(std::move(application));
}

std::string CaptureOutput(const std::function<void()>& run) {
    // Flushing first keeps text buffered earlier out of the capture; the second flush brings in
    // what the function left buffered.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TempFile::TempFile(const std::string& name, const std::string& text) : m_path(FreshPath(name)) {
    std::filesystem::create_directories(m_path.parent_path());
    // Binary mode writes the text byte for byte, and the temporary stream closes at the end of the
    // statement, so the file is complete when the constructor returns.
    std::ofstream(m_path, std::ios::binary) << text;
}

TempFile::~TempFile() {
    // The error code form does not throw when the file cannot be removed.
    std::error_code error;
    std::filesystem::remove(m_path, error);
}

std::FILE* TempFile::Open() const {
    return std::fopen(m_path.c_str(), "rb");
}

TempFolder::TempFolder() : m_path(FreshPath("folder")) {
    // What an earlier run's process of the same number left behind goes first.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

ConsoleInput::ConsoleInput(AWorker& worker, const std::string& text) : m_worker(worker) {
    m_file = std::tmpfile();
    std::fputs(text.c_str(), m_file);
    // Back to the start, or the worker would read from the end of the text just written.
    std::rewind(m_file);
    m_worker.SetConsoleInput(m_file);
}

ConsoleInput::~ConsoleInput() {
    // The worker gets standard input back before the file closes, so it is not left with a closed
    // stream; it must therefore outlive this object.
    m_worker.SetConsoleInput(stdin);
    std::fclose(m_file);
}

} // namespace workertest
