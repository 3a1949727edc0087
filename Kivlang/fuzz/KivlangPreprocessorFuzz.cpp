// A libFuzzer target for the front end of model text: every input is scanned by the model
// scanner alone, then preprocessed as a main file (with its own load-argument definitions taken
// from the input's first line); a preprocessed model is parsed by the model grammar, its tree
// constructed and checked, its names linked and its constants evaluated. Messages that end a
// load are the expected outcome of most inputs; a crash, a hang, a leak or a sanitizer report is
// a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   kivlang_fuzz -max_total_time=60 -max_len=4096 Kivlang/tests/data/frontend

#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Includes of the inputs resolve in a folder of their own that holds nothing.
const std::string& MainFileName() {
    static const std::string name = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("kivlang-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        return (folder / "main.kiv").string();
    }();
    return name;
}

void Start() {
    static const bool started = [] {
        // Messages that a load logs go nowhere: no sink files, and standard output discarded.
        LogSystem::Instance().Configure("");
        std::freopen("/dev/null", "w", stdout);
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
        return true;
    }();
    (void)started;
}

void ScanAlone(const std::string& text) {
    AKivlangParser parser;
    parser.LoadText(MainFileName().c_str(), text);
    try {
        for (;;) {
            const uint32_t code = parser.ScanToken();
            if (code == 0 || code == TK_EOF)
                return;
        }
    } catch (const AUsrIO::AStdUsrMsg&) {
    }
}

// The steps of a load after the preprocessor, over a model root of its own.
void BuildModel(AKivlangParser& parser) {
    KivFolder root(nullptr, ACollectedStr::Collect("Main"),
                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    root.SetRuntimeClass(KivFolder::GetRuntimeClass());
    KivTreeRoots::SetModelRoot(&root);
    try {
        if (AGlobalNameScope* global = parser.DoParse()) {
            global->Construct();
            global->GetRecord()->CheckScopes();
            root.DoLoad_LinkIds(0);
            root.CollectDependencies();
            root.CheckCircularDependency();
            root.CheckInitDemand();
            root.UpdateValidEvaluationMoment();
            EvaluateTreeAtMoment(&root, EvalMoment::Const, true);
        }
    } catch (const AUsrIO::AStdUsrMsg&) {
    KivTreeRoots::SetModelRoot(nullptr);
}

void Preprocess(const std::string& text) {
    const size_t lineEnd = text.find('\n');
    const std::string arguments = text.substr(0, lineEnd == std::string::npos ? 0 : lineEnd);
    AKivlangParser parser;
    parser.SetTokenLimit(200000);
    parser.LoadText(MainFileName().c_str(), text);
    try {
        parser.DoScann(arguments);
    } catch (const AUsrIO::AStdUsrMsg&) {
        return;
    }
    BuildModel(parser);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScanAlone(text);
    Preprocess(text);
    return 0;
}
