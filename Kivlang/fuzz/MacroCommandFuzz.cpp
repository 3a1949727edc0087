// A libFuzzer target for the interpreter of macro commands: every input is typed, line by line,
// at the console prompt of a worker that runs its loop on the calling thread, as the console
// application runs it. The worker's application loads models through the normal load pipeline
// and treats every object named "Study" as an operation of two steps. Each input starts in a
// working folder of its own that holds a small model ("m.kiv") and a macro file ("more.kivmcr"),
// so "load", "runmacro", "classoperation" and the rest have something to work on.
//
// Macros may read and write files ("Save Values", "Send to", "Save KivString to file"). To keep
// every effect inside the working folder, inputs that could name a file elsewhere are skipped: a
// line that holds a string (a double quote) and "/", "\", "&" or "%". Every command that names
// a file takes a string first (the file itself, or the name of a class operation before its
// arguments), so a line without a double quote names no file and may hold comments freely.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run (absolute paths: the
// target changes into its working folder):
//   macro_command_fuzz -max_total_time=60 -artifact_prefix=$PWD/ $PWD/Kivlang/fuzz/corpus/macro_command

#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/ACommandParser.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace {

const char* const kModel = R"(Main = {
  KivVar a = 6;
  KivString s = "text";
  KivFolder Study = { KivVar t = .a / 2; KivVector r = {1, 2, 3}; };
  KivFolder Box = { KivInt n = 3; KivObjectPtr p = &.Study; };
  KivFolder & Link = Box;
};
)";

const char* const kMacro = "print Main.a\nprintdown Main.Box\nclassoperation Main.Study \"Dump\" -l 2\n";

// The console's application: models load through the model root's pipeline; every object named
// "Study" is an operation.
class FuzzApp : public KivlangApp {
public:
    FuzzApp() : m_global(nullptr, ACollectedStr::Collect("Global"), kSpec) {
        m_global.SetRuntimeClass(KivFolder::GetRuntimeClass());
    }
    KivFolder* GetGlobalFolder() override { return &m_global; }
    KivFolder* GetSettingsRoot(bool) override { return nullptr; }
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }
    int OnOperationSelected(AWorkerControl* job) override {
        KivObject* object = job != nullptr ? job->GetObject() : nullptr;
        m_selected = object != nullptr && object->GetName().GetView() == "Study" ? object : nullptr;
        return m_selected != nullptr ? 1 : 0;
    }
    int RunSelectedOperation(AWorkerControl* job) override {
        if (m_selected == nullptr)
            return 0;
        IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
        constexpr int steps = 2;
        job->SetStepCount(steps);
        for (int i = 0; i < steps; ++i) {
            job->SetStepText("step " + std::to_string(i));
            engine->NotifyJobState(WorkerProtocol::EventStepStart, WorkerNotification::StepEnd::None);
            engine->NotifyJobState(WorkerProtocol::EventStepEnd, WorkerNotification::StepEnd::None);
        }
        return 1;
    }
    int CloseModel(AWorkerControl* job) override {
        m_selected = nullptr;
        return KivlangApp::CloseModel(job);
    }

private:
    static inline const MemberSpec kSpec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};
    KivFolder m_global;
    KivObject* m_selected = nullptr;
};

// The working folder, emptied and given its two files.
void PrepareWorkingFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = kivfuzz::Folder() / "macro";
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
        return path;
    }();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path(), error);
    std::ofstream(folder / "m.kiv", std::ios::binary) << kModel;
    std::ofstream(folder / "more.kivmcr", std::ios::binary) << kMacro;
}

// Whether a line of the text holds a string and a character that could lead out of the working
// folder.
bool MayNameFileElsewhere(const std::string& lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string_view line(lines.data() + start, end - start);
        if (line.find('"') != std::string_view::npos && line.find_first_of("/\\&%") != std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string lines(reinterpret_cast<const char*>(data), size);
    if (MayNameFileElsewhere(lines))
        return -1;
    kivfuzz::Start();
    PrepareWorkingFolder();
    std::FILE* input = std::tmpfile();
    std::fwrite(lines.data(), 1, lines.size(), input);
    std::rewind(input);
    {
        AWorker worker;
        worker.SetApplication(std::make_unique<FuzzApp>());
        worker.SetConsoleInput(input);
        worker.GetCommandParser().RunCommandLoop();
        worker.SetConsoleInput(stdin);
    }
    std::fclose(input);
    return 0;
}
