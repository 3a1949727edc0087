#pragma once
// The program's folders inside a test's folder: every XDG folder the application object reads
// (data, configuration, documents) points there for the object's lifetime, so that the
// application's folders, logs and settings files are the test's own.

#include "gui/tests/ScopedVariable.h"

#include <filesystem>

namespace apptest {

class ScopedAppFolders {
public:
    explicit ScopedAppFolders(const std::filesystem::path& folder)
        : m_dataHome("XDG_DATA_HOME", (folder / "data").string()),
          m_configHome("XDG_CONFIG_HOME", (folder / "config").string()),
          m_configDirs("XDG_CONFIG_DIRS", (folder / "etc").string()),
          m_dataDirs("XDG_DATA_DIRS", (folder / "share").string()),
          m_documents("XDG_DOCUMENTS_DIR", (folder / "documents").string()) {
        std::filesystem::create_directories(folder / "documents");
    }

private:
    kiv_test::ScopedVariable m_dataHome;
    kiv_test::ScopedVariable m_configHome;
    kiv_test::ScopedVariable m_configDirs;
    kiv_test::ScopedVariable m_dataDirs;
    kiv_test::ScopedVariable m_documents;
};

} // namespace apptest
