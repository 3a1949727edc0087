#include "Kivlang/KivPythonHomes.h"

#include "LoadTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace loadtest;

namespace {

// Makes a Python installation: the folder with its interpreter "bin/python3".
std::string Installation(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "bin");
    std::ofstream(folder / "bin" / "python3") << "#!/bin/sh\n";
    return folder.string();
}

} // namespace

TEST(KivPythonHomes, OnlyADefinedFolderOrTheInstallationsOwnPythonCount) {
    registrytest::LogCapture log;
    const std::filesystem::path root = registrytest::FreshFolder("kivano-python");
    const std::string install = (root / "a" / "b" / "c" / "d" / "e" / "install").string();
    std::filesystem::create_directories(install);
    const std::string defined = Installation(root / "mypython");
    // Five folders above the program lies an interpreter that nobody named.
    Installation(root / "a" / "Python64");
    Installation(root / "Python64");
    struct Case {
        const char* name;
        std::optional<std::string> defined;
        bool bundled; // the installation has its own "Python"
        std::string expected;
        int warnings;
    };
    const std::string bundled = install + "/Python";
    const Case cases[] = {
        {"defined", defined, false, defined, 0},
        {"defined wins", defined, true, defined, 0},
        {"defined without interpreter", (root / "empty").string(), true, bundled, 1},
        {"bundled", std::nullopt, true, bundled, 0},
        {"nothing", std::nullopt, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bundled);
        if (c.bundled)
            Installation(bundled);
        const int before = log.Count("holds no Python interpreter");
        EXPECT_EQ(FindPythonHome(c.defined, install, kPythonHomeDefinition), c.expected);
        EXPECT_EQ(log.Count("holds no Python interpreter") - before, c.warnings);
    }
    std::filesystem::remove_all(root);
}

TEST_F(LoadTest, EveryLoadSetsThePythonHomesFromItsDefinitions) {
    const std::string defined = (m_folder / "py").string();
    std::filesystem::create_directories(m_folder / "py" / "bin");
    std::ofstream(m_folder / "py" / "bin" / "python3") << "";
    Write("a.kiv", "#path KIVANO_PATH_PYTHONHOME \"" + defined + "\"\nMain = { };\n");
    Write("b.kiv", "Main = { };\n");
    ASSERT_FALSE(Load(Path("a.kiv")));
    EXPECT_EQ(m_app->GetPythonHome(), defined);
    EXPECT_EQ(m_app->GetPluginPythonHome(), "");
    ASSERT_FALSE(Load(Path("b.kiv"), ("-p KIVANO_PATH_PLUGINPYTHONHOME=\"" + defined + "\"").c_str()));
    EXPECT_EQ(m_app->GetPythonHome(), ""); // a later model that defines nothing gets the search's answer
    EXPECT_EQ(m_app->GetPluginPythonHome(), defined);
}
