/*
 * Turns the short calls of the engine interface into the worker's virtual operations, and keeps
 * the process-wide pointer to that interface and the application object it owns. Calls that start
 * work go through Forward, which asks the application before it posts anything. The dialog helpers
 * copy their string views into terminated strings for the Ask functions. At the end a derived
 * class calls EndApplication, which clears the pointer, closes the model and then deletes the
 * application.
 */
#include "Kivlang/I2KivanoApp.h"

#include "Kivlang/IADataList.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/WorkerReports.h"
#include "core/LogTarget.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace IKivano {

namespace {

I2KivanoApp*& InstanceSlot() {
    static I2KivanoApp* instance = nullptr;
    return instance;
}

} // namespace

I2KivanoApp::I2KivanoApp() {
    InstanceSlot() = this;
}

I2KivanoApp::~I2KivanoApp() {
    // The slot is cleared only while it still points here, so an object constructed later keeps
    // its place.
    if (InstanceSlot() == this)
        InstanceSlot() = nullptr;
}

I2KivanoApp* I2KivanoApp::Instance() {
    return InstanceSlot();
}

void I2KivanoApp::StopPoint() {
    if (I2KivanoApp* app = Instance())
        app->ThrowIfClosing();
}

bool I2KivanoApp::AskingIsAllowed() {
    const I2KivanoApp* app = Instance();
    return app != nullptr && !app->IsNonInteractive();
}

// An index within the list replaces `answer` with that choice's text. Any other index is returned
// as it came, and `answer` stays as AskChoice left it.
int I2KivanoApp::ChoiceRequest(std::string_view text, const std::vector<std::string>& choices,
                               std::string& answer) {
    int index = -1;
    AskChoice(std::string(text).c_str(), choices, answer, index);
    if (index >= 0 && index < static_cast<int>(choices.size()))
        answer = choices[static_cast<std::size_t>(index)];
    return index;
}

bool I2KivanoApp::InputBox(std::string_view title, std::string_view secondText, std::string_view prompt,
                           std::string_view errorText, std::string& answer) {
    const std::string extra(errorText);
    // An empty error text is passed as null, and only the result 1 counts as OK.
    return AskText(std::string(title).c_str(), std::string(secondText).c_str(), std::string(prompt).c_str(),
                   extra.empty() ? nullptr : extra.c_str(), answer) == 1;
}

void I2KivanoApp::MessageBox(std::string_view text) {
    ShowMessageBox(std::string(text).c_str(), 0);
}

void I2KivanoApp::FileRequest(std::string& result, std::string_view prompt, bool save,
                              std::string_view defaultExtension, std::string_view initialName,
                              std::string_view title, std::string_view filter) {
    // The dialog works on a local copy of the initial name; the caller receives only the full path
    // in `result`. An empty title falls back to the prompt.
    std::string fileName = std::string(initialName);
    const std::string shownTitle(title.empty() ? prompt : title);
    AskFileName(fileName, result, !save, std::string(defaultExtension).c_str(), shownTitle.c_str(), 0,
                std::string(filter).c_str());
}

void ShowTextWindow(std::string_view text, std::string_view title) {
    if (I2KivanoApp* app = I2KivanoApp::Instance()) {
        app->ShowTextWindow(std::string(text).c_str(), false, false, std::string(title).c_str());
        return;
    }
    std::cout << title << '\n' << text << "\n\n" << std::flush;
}

void I2KivanoApp::SetApplication(std::unique_ptr<KivlangApp> application) {
    m_application = std::move(application);
}

// Needs an application object, which EndApplication checks beforehand. User messages are caught in
// every case; other exceptions are caught only when the crash dump mode is not 1 and a settings
// root exists, and otherwise they leave EndApplication and skip its remaining steps.
template <typename Step> void I2KivanoApp::RunDestructionStep(Step step, const char* failureText) {
    // Decided before the step runs, because the step may delete the application. Passing false
    // asks for the settings root without having it made.
    const bool catchAll = GetCrashDumpMode() != 1 && m_application->GetSettingsRoot(false) != nullptr;
    try {
        step();
    } catch (...) {
        if (WriteCaughtUserMessage()) {
            LogTargets::System.Error.Printf(failureText);
            std::fflush(stdout);
            return;
        }
        if (!catchAll)
            throw;
        ReportUnknownException("Model delete");
        std::fflush(stdout);
    }
}

// Must run while the derived object still exists, since the steps call GetCrashDumpMode, which is
// pure virtual in this class. The slot is cleared first, so StopPoint does nothing and
// AskingIsAllowed answers false while the model is being closed.
void I2KivanoApp::EndApplication() {
    if (InstanceSlot() == this)
        InstanceSlot() = nullptr;
    if (!m_application)
        return;
    RunDestructionStep([this] { m_application->CloseModel(nullptr); }, "Model deletion failed\n");
    RunDestructionStep([this] { m_application.reset(); }, "Model deletion failed\n");
    m_application.reset();
}

KivFolder* I2KivanoApp::GetMainFolder() const {
    return m_application ? &m_application->GetMainFolder() : nullptr;
}

KivFolder* I2KivanoApp::GetGlobalFolder() const {
    return m_application ? m_application->GetGlobalFolder() : nullptr;
}

KivFolder* I2KivanoApp::GetSettingsRoot() const {
    return m_application ? m_application->GetSettingsRoot(true) : nullptr;
}

// `post` runs only after the application has accepted the call. Its result is turned round: a
// nonzero value from RequestRun becomes 0 for the caller, and 0 becomes -1.
template <typename Post>
int I2KivanoApp::Forward(EngineCall call, KivObject* object, std::string_view text, Post post) {
    if (!m_application)
        return -1;
    if (!m_application->AcceptsCall(call, object, text))
        return -3;
    return post() != 0 ? 0 : -1;
}

int I2KivanoApp::LoadModelFile(const char* mainFile, const char* loadArguments) {
    // A null file name is shown to AcceptsCall as empty text, but Load still receives the null.
    return Forward(EngineCall::LoadModelFile, nullptr, mainFile != nullptr ? mainFile : "",
                   [&] { return Load(mainFile, loadArguments, nullptr); });
}

int I2KivanoApp::ChooseOperation(KivObject* object) {
    return Forward(EngineCall::ChooseOperation, object, {},
                   [&] { return RequestSelectOperation(object, nullptr); });
}

int I2KivanoApp::RunOperation() {
    return Forward(EngineCall::RunOperation, nullptr, {}, [&] { return RequestRun(nullptr); });
}

int I2KivanoApp::StepOperation() {
    return Forward(EngineCall::StepOperation, nullptr, {}, [&] { return RequestStep(1, nullptr); });
}

int I2KivanoApp::BreakOperation() {
    return Forward(EngineCall::BreakOperation, nullptr, {}, [&] { return RequestBreak(nullptr); });
}

int I2KivanoApp::ResetOperation() {
    return Forward(EngineCall::ResetOperation, nullptr, {}, [&] { return RequestReset(nullptr); });
}

int I2KivanoApp::RunObjectClassOperation(KivObject* object, const char* name, int count,
                                         const AData* const* data) {
    return Forward(EngineCall::RunObjectClassOperation, object, name != nullptr ? name : "", [&] {
        // A count of 0 with an array present passes an empty list, not null.
        if (data == nullptr || count < 0)
            return RequestClassOperation(object, name, nullptr, nullptr);
        IADataList list(count);
        for (int i = 0; i < count; ++i) {
            // A null entry leaves its position unset, so the later arguments keep their indexes.
            if (data[i] == nullptr)
                continue;
            std::unique_ptr<AData> copy = data[i]->NewEmpty();
            copy->Assign(*data[i]);
            list.SetAt(i, std::move(copy));
        }
        return RequestClassOperation(object, name, &list, nullptr);
    });
}

bool I2KivanoApp::CanRun() {
    return MayRun(nullptr);
}

bool I2KivanoApp::CanStep() {
    return MayStep(nullptr);
}

bool I2KivanoApp::WaitUntilOperationSelected(KivObject* object, int boundMs) {
    constexpr int kPollMs = 10;
    // Time is counted in sleeps, not by a clock: a bound of 30 checks after 0, 10 and 20 ms of
    // sleep, then once more after 30. A bound of 0 or less makes a single check without sleeping.
    for (int waited = 0; waited < boundMs; waited += kPollMs) {
        if (IsOperationSelected(object))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return IsOperationSelected(object);
}

bool I2KivanoApp::AcceptsCall(EngineCall call, KivObject* object, std::string_view text) const {
    return m_application && m_application->AcceptsCall(call, object, text);
}

int I2KivanoApp::RunSelfTest(std::string_view name, int& runCount, int& errorCount) const {
    // Without an application the answer is 0 and both counts are left untouched.
    return m_application ? m_application->RunSelfTest(name, runCount, errorCount) : 0;
}

} // namespace IKivano
