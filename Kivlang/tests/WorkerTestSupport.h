#pragma once
// Helpers for the worker tests: an application object whose "model" is built in code and whose
// operation reports steps like a study, and a notification callback that records what the
// worker tells the user interface.

#include "Kivlang/AWorker.h"
#include "Kivlang/KivlangApp.h"
#include "core/tests/Eventually.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class KivVar;
class KivlangSettingsRoot;

namespace workertest {

// The application of the tests. Loading builds the model Main = {a = 6.0, Study, Other, Box.b};
// "Study" and "Study2" count as operations. Running the selected operation reports
// `operationSteps` steps (StepStart, the step hook, StepEnd) through the engine interface.
class TestApp : public KivlangApp {
public:
    TestApp();
    ~TestApp() override;

    KivFolder* GetGlobalFolder() override { return &m_global; }
    KivFolder* GetSettingsRoot(bool create) override;
    int LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) override;
    int CloseModel(AWorkerControl* job) override;
    int OnOperationSelected(AWorkerControl* job) override;
    int RunSelectedOperation(AWorkerControl* job) override;
    bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) override {
        return acceptCalls;
    }

    // What the worker asked, in order: "close", "load <file> [<arguments>]", "select <name>",
    // "run <name>", "step <i>". Safe to read once the worker is idle.
    std::vector<std::string> Calls();
    void ClearCalls();

    bool acceptCalls = true;
    bool failLoad = false;      // LoadModel throws a user message
    bool failOperation = false; // the operation throws a user message in its first step
    int operationSteps = 3;
    std::function<void(int step)> onStep; // runs inside each step of the operation
    std::function<void()> onLoad;         // runs inside LoadModel, before the model is built
    KivObject* selected = nullptr;
    bool withSettings = false; // GetSettingsRoot gives Settings.Logging.EnableCrashDumpLog

private:
    void Note(std::string call);

    KivFolder m_global;
    std::unique_ptr<KivlangSettingsRoot> m_settings;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// One notification as the callback saw it.
struct Notification {
    std::uint32_t code;
    std::int32_t step;
    std::int32_t stepCount;
    bool hasData;
};

// The user interface of the tests: records every notification; the job-state ones with their
// phase data. Dialog requests are answered by `answerDialog` when it is set.
class NotificationRecorder {
public:
    IKivano::WorkerCallback Callback();
    std::vector<Notification> Take();
    std::vector<std::uint32_t> TakeCodes();
    // Waits until `count` notifications with the code have arrived (since the last Take); true when
    // they did, false only when the hang guard ran out.
    bool WaitFor(std::uint32_t code, int count = 1);

    std::function<void(std::uint32_t code, void* data)> answerDialog;
    std::function<void(std::uint32_t code)> onNotification; // runs on the worker's thread

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Notification> m_seen;
    std::vector<Notification> m_all;
};

// The tests wait for the worker's events with one hang guard (core/tests/Eventually.h).
using kiv_test::Eventually;
using kiv_test::kHangGuard;

// A worker with a test application (owned by the worker). No thread is started.
struct WorkerWithApp {
    WorkerWithApp();
    AWorker worker;
    TestApp* app;
};

// Runs the function with standard output captured; answers what it printed.
std::string CaptureOutput(const std::function<void()>& run);

// A temporary file with the text; removed with the object.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& text);
    ~TempFile();
    const std::filesystem::path& Path() const { return m_path; }
    std::FILE* Open() const; // opened for reading; the caller closes it

private:
    std::filesystem::path m_path;
};

// A fresh, empty folder under $KIVANO_TEST_TMP (else the system's temporary folder), removed with
// the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The console answers: the text as the console input of the worker, for the object's lifetime.
class ConsoleInput {
public:
    ConsoleInput(AWorker& worker, const std::string& text);
    ~ConsoleInput();

private:
    AWorker& m_worker;
    std::FILE* m_file;
};

} // namespace workertest
