#pragma once
// For the benchmarks that load the chain in their own process: the language started (unless the
// process has started it already) and a scratch folder holding the n-link chain's model, both
// undone when it goes.

#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivanoStartup.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace chainbench {

class ChainBenchFolder {
public:
    // The folder is named after `name`, the chain's size and the process.
    ChainBenchFolder(const std::string& name, int n) : m_ownStart(!IsKivanoStarted()) {
        if (m_ownStart) {
            const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
            KivanoStartup(modules);
        }
        m_folder = std::filesystem::temp_directory_path() /
                   ("kivano-" + name + "-" + std::to_string(n) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        m_model = m_folder / "chain.kiv";
        std::ofstream(m_model, std::ios::binary) << ChainModelText(n, 11);
    }
    ~ChainBenchFolder() {
        if (m_ownStart)
            KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ChainBenchFolder(const ChainBenchFolder&) = delete;
    ChainBenchFolder& operator=(const ChainBenchFolder&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    const std::filesystem::path& Model() const { return m_model; }

private:
    bool m_ownStart;
    std::filesystem::path m_folder;
    std::filesystem::path m_model;
};

} // namespace chainbench
