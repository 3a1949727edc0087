/*
 * Tests how a Python home is found, turned into environment variables and given a version, and how
 * loading a model sets it. The search tests work on a small folder tree made afresh on disk and
 * removed at the end, while the environment test compares plain strings. A home counts by the
 * presence of bin/python3, so the tests write a small or empty file there and need no real Python.
 * The last test goes through whole loads, where definitions reach the application object.
 */
#include "Kivlang/KivPythonHomes.h"

#include "LoadTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace loadtest;

namespace {

// Makes a Python installation: the folder with its interpreter "bin/python3".
std::string Installation(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "bin");
    // The stream is a temporary, so the file is written and closed when this statement ends,
    // before a search can look for it.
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
    // A second decoy one level higher: counted up from install, e is the first folder and a the
    // fifth, so root is the sixth.
    Installation(root / "Python64");
    struct Case {
        const char* name;
        std::optional<std::string> defined;
        bool bundled; // the installation has its own "Python"
        std::string expected;
        // How far the log count must rise in this case; the capture runs across all cases, so the
        // total would not do.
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
        // Cases share one install folder. Without this, the Python made for "bundled" would still
        // be there in "nothing", which expects an empty result.
        std::filesystem::remove_all(bundled);
        if (c.bundled)
            Installation(bundled);
        const int before = log.Count("holds no Python interpreter");
        EXPECT_EQ(FindPythonHome(c.defined, install, kPythonHomeDefinition), c.expected);
        EXPECT_EQ(log.Count("holds no Python interpreter") - before, c.warnings);
    }
    std::filesystem::remove_all(root);
}

TEST(KivPythonHomes, HomeEnvironmentNamesHomeLibraryAndBinFolders) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const std::string lib = "/opt/py/lib/python3.11";
    const std::string searchPath = lib + ":" + lib + "/lib-dynload:" + lib + "/site-packages";
    struct Case {
        const char* name;
        std::string home;
        std::optional<std::string> path;
        Variables expected;
    };
    // The slash at the end of "/opt/py/" must not reach the values. An absent and an empty PATH
    // both give just "/opt/py/bin", with no colon in front, since an empty PATH entry means the
    // current folder.
    const Case cases[] = {
        {"empty home", "", std::string("/usr/bin"), {}},
        {"path kept in front",
         "/opt/py/",
         std::string("/usr/bin:/bin"),
         {{"PYTHONHOME", "/opt/py"}, {"PYTHONPATH", searchPath}, {"PATH", "/usr/bin:/bin:/opt/py/bin"}}},
        {"no path",
         "/opt/py",
         std::nullopt,
         {{"PYTHONHOME", "/opt/py"}, {"PYTHONPATH", searchPath}, {"PATH", "/opt/py/bin"}}},
        {"empty path",
         "/opt/py",
         std::string(),
         {{"PYTHONHOME", "/opt/py"}, {"PYTHONPATH", searchPath}, {"PATH", "/opt/py/bin"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PythonHomeEnvironment(c.home, "3.11", c.path), c.expected);
    }
}

TEST(KivPythonHomes, HomeVersionIsTheHighestLibraryFolder) {
    const std::filesystem::path root = registrytest::FreshFolder("kivano-python-version");
    // The root has no lib folder yet, which gives an empty version.
    EXPECT_EQ(FindPythonHomeVersion(root.string()), "");
    // As text "3.9" sorts after "3.11", so the parts must be compared as numbers. "pythonx"
    // carries no version.
    for (const char* folder : {"lib/python3.9", "lib/python3.11", "lib/python3.10", "lib/pythonx"})
        std::filesystem::create_directories(root / folder);
    std::ofstream(root / "lib" / "python3.12") << "a file, not a library folder\n";
    EXPECT_EQ(FindPythonHomeVersion(root.string()), "3.11");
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
