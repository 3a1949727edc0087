#pragma once
// What the model fuzz targets share: a quiet start of the language and the steps of a model load
// after the preprocessor.

#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kivfuzz {

// Messages that a run logs go nowhere: no sink files, and standard output discarded, unless
// KIVANO_FUZZ_SHOW is set (to see what a seed does).
inline void SilenceLogs() {
    LogSystem::Instance().Configure("");
    if (std::getenv("KIVANO_FUZZ_SHOW") == nullptr)
        std::freopen("/dev/null", "w", stdout);
}

// Starts the language once, its logs silenced.
inline void Start() {
    static const bool started = [] {
        SilenceLogs();
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
        return true;
    }();
    (void)started;
}

// A fresh folder of the process's own under the system's temporary folder, made on first use.
inline const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kivlang-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// A model root named Main, made the model root while it lives.
struct ModelRoot {
    KivFolder root{nullptr, ACollectedStr::Collect("Main"),
                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)};
    ModelRoot() {
        root.SetRuntimeClass(KivFolder::GetRuntimeClass());
        KivTreeRoots::SetModelRoot(&root);
    }
    ~ModelRoot() { KivTreeRoots::SetModelRoot(nullptr); }
};

// The steps of a load after the preprocessor: parse, construct, check, link and evaluate the
// constants into the root. A message that ends the load passes on.
inline void BuildModel(AKivlangParser& parser, KivFolder& root) {
    AGlobalNameScope* global = parser.DoParse();
    if (global == nullptr)
        return;
    global->Construct();
    global->GetRecord()->CheckScopes();
    root.DoLoad_LinkIds(0);
    root.CollectDependencies();
    root.CheckCircularDependency();
    root.CheckInitDemand();
    root.UpdateValidEvaluationMoment();
    EvaluateTreeAtMoment(&root, EvalMoment::Const, true);
}

} // namespace kivfuzz
