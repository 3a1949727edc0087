#pragma once
// A model loaded for a benchmark: Kivano started with the mechanical library (unless it runs
// already), the model's files written into a fresh temporary folder, the main file loaded by a
// headless standard application; all of it undone again at the end. The start and the folder
// alone serve the benchmarks that load the model themselves.

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangSettingsRoot.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

// Kivano started with the mechanical library (unless it runs already) and a fresh temporary
// folder named "kivano-<name>-<pid>" that `write` fills; both undone again at the end.
class BenchFolder {
public:
    BenchFolder(const std::string& name, const std::function<void(const std::filesystem::path&)>& write)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("kivano-" + name + "-" + std::to_string(getpid()))) {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        if (m_ownStart)
            KivanoStartup(modules);
        std::filesystem::create_directories(m_folder);
        write(m_folder);
    }
    ~BenchFolder() {
        if (m_ownStart)
            KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }

private:
    bool m_ownStart = !IsKivanoStarted();
    std::filesystem::path m_folder;
};

class BenchModel {
public:
    // The folder is named "kivano-<name>-<pid>"; `write` writes the model's files into it, of
    // which `mainFile` is loaded.
    BenchModel(const std::string& name, const std::string& mainFile,
               const std::function<void(const std::filesystem::path&)>& write)
        : m_folder(name, write) {
        const std::filesystem::path& folder = m_folder.Folder();
        m_app = std::make_unique<HeadlessStdApp>();
        m_app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          (folder / "tmp").string().c_str(), nullptr, nullptr);
        m_app->LoadModel(nullptr, ACollectedStr::Collect((folder / mainFile).string()), nullptr);
    }
    // A model of one file with the text `model`.
    BenchModel(const std::string& name, const std::string& model)
        : BenchModel(name, "model.kiv", [&model](const std::filesystem::path& folder) {
              std::ofstream(folder / "model.kiv", std::ios::binary) << model;
          }) {}
    ~BenchModel() {
        m_app->CloseModel(nullptr);
        m_app.reset();
    }
    BenchModel(const BenchModel&) = delete;
    BenchModel& operator=(const BenchModel&) = delete;

    KivMainFolder& Main() const { return m_app->GetMainFolder(); }
    HeadlessStdApp& App() const { return *m_app; }
    const std::filesystem::path& Folder() const { return m_folder.Folder(); }

private:
    BenchFolder m_folder;
    std::unique_ptr<HeadlessStdApp> m_app;
};
