// Model functions written in Python: calls through the embedded Python bridge, their messages,
// the choice of the bridge among the candidates, and the guarded start of the interpreter.

#include "KivStd/functions/KivFunEx.h"
#include "KivStd/python/APythonExDllContainer.h"
#include "KivStd/python/PythonBridge.h"
#include "KivStd/tests/StdAppTestSupport.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "Kivlang/Parser/AData.h"
#include "core/tests/DeathTestStyle.h"

#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kBridge = KIVANO_PYTHON_BRIDGE;
const std::string kVersion = KIVANO_PYTHON_VERSION;
const std::filesystem::path kTestBridges = KIVANO_TEST_BRIDGE_DIR;

// A stand-in bridge built by the tests (see tests/pybridge).
std::string TestBridge(const std::string& name) {
    // For example, "answer2" gives libkivtestbridge_answer2.so in the folder of the test bridges.
    return (kTestBridges / ("libkivtestbridge_" + name + ".so")).string();
}

// The stand-in bridges loaded since the last call, in loading order, each followed by a blank.
std::string TakeBridgeLoads() {
    const char* loads = std::getenv("KIVANO_TEST_BRIDGE_LOADS");
    // The text is copied before the variable is removed, as unsetenv may invalidate the pointer
    // from getenv. An unset variable counts as no loads.
    const std::string text = loads ? loads : "";
    unsetenv("KIVANO_TEST_BRIDGE_LOADS");
    return text;
}

// A KivFunEx `name` with the "Return" declaration and one KivFunExMonoPy overload for the
// Python function of the module file.
std::string PyFunction(const std::string& name, const std::string& returnDeclaration,
                       const std::string& function, const std::string& arguments,
                       const std::string& module = "extfuns.py") {
    // For F and divide this gives KivFunEx F = { ... KivFunExMonoPy divide = { ModuleFile =
    // "extfuns.py"; ArgList = { ... }; }; };. The callers put semicolons into the declarations
    // themselves. An empty return declaration leaves the Return member out, which one failure case
    // relies on.
    return "KivFunEx " + name + " = {\n  " + returnDeclaration + "\n  KivFunExMonoPy " + function +
           " = { ModuleFile = \"" + module + "\"; ArgList = { " + arguments + " }; };\n};\n";
}

// The format must take exactly one double. The buffer keeps at most 63 characters and snprintf
// cuts off the rest, which is ample for %.17g.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

class KivFunExPythonTest : public stdapptest::StdAppTest {
protected:
    void SetUp() override {
        StdAppTest::SetUp();
        // Drops the bridge chosen by an earlier test. Without this the container would keep
        // answering that one and ignore the candidates set next.
        APythonExDllContainer::Instance().Reset();
        APythonExDllContainer::SetCandidates({{kVersion, kBridge}});
        // Discards loads recorded so far, so that the first TakeBridgeLoads in a test reports only
        // loads of that test.
        TakeBridgeLoads();
    }
    void TearDown() override {
        // The candidate list is static and would otherwise carry over into the next user of the
        // container.
        APythonExDllContainer::SetCandidates({});
        StdAppTest::TearDown();
    }

    // Loads the statements as the body of Main from a model file in `subfolder` of the test's
    // folder, beside a copy of the test module, with the Python home; the text of the message that
    // ended the load, or "".
    std::string LoadWithHome(const std::string& statements, const std::string& home,
                             const std::string& subfolder = "model") {
        // The module goes into the model's own folder because the declarations name it by its bare
        // file name.
        CopyFixture("extfuns.py", subfolder);
        const std::filesystem::path model = folder / subfolder / "model.kiv";
        // With the home "/usr" the file starts with #path KIVANO_PATH_PYTHONHOME "/usr", followed
        // by Main = { ... };. The path line stands outside Main, and each statement has to bring
        // its own line end.
        filetest::WriteFile(model, "#path KIVANO_PATH_PYTHONHOME \"" + home + "\"\nMain = {\n" + statements +
                                       "};\n");
        const std::optional<AUsrIO::AStdUsrMsg> failure = Load(model.string());
        // The model stays loaded when this returns, so that its values can be read; call Close
        // before loading the next one.
        return failure ? failure->ToString() : std::string();
    }
    // A home folder below the test's folder that holds the interpreters bin/python3 and
    // bin/python<version> (links to the system's) and nothing else.
    std::string BareHome(const std::string& name) {
        // Call this once for each name in a test: create_symlink throws if the link is already
        // there.
        const std::filesystem::path home = folder / name;
        std::filesystem::create_directories(home / "bin");
        std::filesystem::create_symlink("/usr/bin/python3", home / "bin" / "python3");
        // The versioned name is the one that ties a home to a row of the candidate table, as the
        // test of the rows below shows with python9.2.
        std::filesystem::create_symlink("/usr/bin/python3", home / "bin" / ("python" + kVersion));
        return home.string();
    }

    // Throws instead of asserting, because googletest's fatal assertions need a function that
    // returns void. A path that leads nowhere and one that leads to another class end the same
    // way, as dynamic_cast answers null for both. The reference is into the loaded model, so copy
    // what is needed after Close.
    AData& Data(const char* path) {
        auto* value = dynamic_cast<KivValue*>(Find(path));
        if (value == nullptr || value->GetData() == nullptr)
            throw std::runtime_error(std::string("no value at ") + path);
        return *value->GetData();
    }
};

// What the test module prints when python3 runs it by itself, one value a line.
std::vector<std::string> ModuleOutput(const std::string& module) {
    // The single quotes keep a path with blanks together in the shell; a path that itself holds a
    // single quote would not work.
    const std::string command = "/usr/bin/python3 '" + module + "'";
    // The deleter closes the pipe and waits for the child process on every way out; it is not
    // called for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    if (!pipe)
        return lines;
    std::string line;
    // The character is kept as an int, so that EOF stays distinct from the byte 255. Text after
    // the last line break is not returned, so each value has to end its line.
    for (int c = std::fgetc(pipe.get()); c != EOF; c = std::fgetc(pipe.get())) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

// One function for each supported value class, with vector, matrix and scalar shapes among
// arguments and results. The value in the Return declaration sets the type and the shape that the
// Python answer has to fit, here three reals, 2 by 3 integers and a string.
const std::string kFunctions =
    PyFunction("Scaled", "KivFloat Return = {0.0, 0.0, 0.0};", "scaled",
               "KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = 0.0;") +
    PyFunction("Table", "KivInt Return = {{0, 0, 0}, {0, 0, 0}};", "table",
               "KivInt rows = 0; KivInt first = 0;") +
    PyFunction("Label", "KivString Return = \"\";", "label",
               "KivString name = \"\"; KivInt count = 0; KivFloat w = {{0.0, 0.0}, {0.0, 0.0}};");
// The arguments have to equal those the module uses when it runs by itself, and V, M, S correspond
// to its first, second and third printed line. Change both sides together.
const std::string kCalls = "KivFloat V = Scaled({1.5, -2.0, 0.25}, 3.0);\n"
                           "KivInt M = Table(2, 7);\n"
                           "KivString S = Label(\"knee\", 4, {{0.5, 1.0}, {2.0, -0.25}});\n";

TEST_F(KivFunExPythonTest, PythonFunctionsGiveWhatTheModulePrintsWhenPythonRunsIt) {
    ASSERT_EQ(LoadWithHome(kFunctions + kCalls, "/usr"), "") << log.Text();
    const AData& vector = Data("V");
    const AData& matrix = Data("M");
    std::string vectorLine;
    // Seventeen significant digits identify a double uniquely, so equal text means equal values
    // without any tolerance.
    for (int i = 0; i < vector.GetCount(); ++i)
        vectorLine += (i ? " " : "") + Format("%.17g", vector.DoubleElements()[i]);
    std::string matrixLine;
    for (int i = 0; i < matrix.GetCount(); ++i)
        matrixLine += (i ? " " : "") + std::to_string(matrix.IntElements()[i]);
    // Runs the very copy that the model used, outside the bridge, as an independent source of the
    // expected values.
    const std::vector<std::string> printed = ModuleOutput((folder / "model" / "extfuns.py").string());
    // Three lines are indexed below. A failed start of python3 gives no lines and ends the test
    // here.
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(vectorLine, printed[0]);
    // The flattened text would look the same for six values in a row, so the rank is checked
    // separately.
    EXPECT_EQ(matrix.GetRank(), 2);
    EXPECT_EQ(matrixLine, printed[1]);
    EXPECT_EQ(std::string(Data("S").StringElements()[0].GetView()), printed[2]);
    EXPECT_EQ(APythonExDllContainer::Instance().GetPythonHome(), "/usr");
    EXPECT_EQ(APythonExDllContainer::Instance().GetBridgeFileName(), kBridge);
}

TEST_F(KivFunExPythonTest, PythonFailuresAreTheSystemsOwnMessages) {
    struct Case {
        const char* what;
        std::string statements;
        std::vector<std::string> expected; // pieces of the message, in order
        std::string absent;                // a piece the message must not hold; "": none
    };
    // The messages quote full paths, so the expected texts are built from the test's folder and
    // the subfolder "model" that LoadWithHome uses by default.
    const std::string module = (folder / "model" / "extfuns.py").string();
    const std::string missing = (folder / "model" / "missing.py").string();
    const std::string broken = (folder / "model" / "broken.py").string();
    // The unclosed parenthesis makes the import raise a SyntaxError. The file exists, yet the
    // message is the one for a module that was not found, with the Python error appended.
    filetest::WriteFile(broken, "def first(x:\n    return x\n");
    // Each row holds one complete model body. The first four fail in Python or at the module, the
    // next two when the answer is converted to the declared Return, and the last two because of
    // the declaration: an argument class that is not supported, and no Return at all. The absent
    // text guards against Python detail leaking into the message, for example a traceback after 1
    // / 0.
    const Case cases[] = {
        {"a Python exception",
         PyFunction("F", "KivFloat Return = 0.0;", "divide", "KivInt a = 0; KivInt b = 0;") +
             "KivFloat X = F(1, 0);\n",
         {"Exception in Python extention module.", "\n  Python error : ZeroDivisionError: division by zero"},
         "Traceback"},
        {"a missing function",
         PyFunction("F", "KivFloat Return = 0.0;", "nope", "KivFloat a = 0.0;") + "KivFloat X = F(1.0);\n",
         {"Function nope was not defined in Python module " + module + "."},
         "AttributeError"},
        {"a missing module file: refused before the call, without a Python message",
         PyFunction("F", "KivFloat Return = 0.0;", "first", "KivFloat a = 0.0;", "missing.py") +
             "KivFloat X = F(1.0);\n",
         {"External module or submodule, " + missing + ", was not found.  Python error : "},
         "FileNotFoundError"},
        {"a module that does not import",
         PyFunction("F", "KivFloat Return = 0.0;", "first", "KivFloat a = 0.0;", "broken.py") +
             "KivFloat X = F(1.0);\n",
         {"External module or submodule, " + broken + ", was not found.  Python error : SyntaxError"},
         ""},
        {"a dict answered for a real value",
         PyFunction("F", "KivFloat Return = 0.0;", "mapping", "KivFloat a = 0.0;") + "KivFloat X = F(1.0);\n",
         {"Python module function : mapping : return value cannot be converted to the Kivlang declared "
          "return "
          "type, 'KivFloat'."},
         ""},
        {"an answer of another shape",
         PyFunction("F", "KivFloat Return = {0.0, 0.0};", "first", "KivFloat a = {0.0, 0.0, 0.0};") +
             "KivFloat X = F({1.0, 2.0, 3.0});\n",
         {"Python module function : first : return value cannot be converted to the Kivlang declared return "
          "type, "
          "'KivFloat'."},
         ""},
        {"an argument of an enumeration class",
         PyFunction("F", "KivFloat Return = 0.0;", "first", "KivInterPolType t = Bspline;") +
             "KivFloat X = F(Bspline);\n",
         {"'Return'  :  KivFunEx argument type, 'KivFloat', is not supported."},
         ""},
        {"no Return member",
         PyFunction("F", "", "first", "KivFloat a = 0.0;") + "KivFloat X = F(1.0);\n",
         {"KivFunEx is missing 'Return' member."},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = LoadWithHome(c.statements, "/usr");
        std::size_t at = 0;
        for (const std::string& piece : c.expected) {
            // The search starts where the previous piece was found, which checks the order as
            // well. It does not skip that piece, so two equal pieces would both match at one
            // place.
            at = message.find(piece, at);
            EXPECT_NE(at, std::string::npos) << piece << "\nin\n" << message;
            // From npos on no further piece could be found, so going on would only add failures
            // that follow from the first.
            if (at == std::string::npos)
                break;
        }
        // The condition is needed because searching for an empty text succeeds at position 0, and
        // the expectation would then fail.
        if (!c.absent.empty()) {
            EXPECT_EQ(message.find(c.absent), std::string::npos) << message;
        }
        // Each case writes its model to the same path, so the previous one is closed first.
        Close();
    }
}

TEST_F(KivFunExPythonTest, AnotherPythonHomeLaterIsReportedAndTheFirstBridgeKept) {
    ASSERT_EQ(LoadWithHome(kFunctions + kCalls, "/usr", "first"), "") << log.Text();
    // Copies the three values, as the model that owns them is closed on the next line.
    const std::vector<double> first(Data("V").DoubleElements(), Data("V").DoubleElements() + 3);
    Close();
    const std::string change =
        "Change of Python folder detected - Kivano Python usage requires restart of Kivano "
        "when changing Python folder - Please restart Kivano and reload the model.";
    // The first load sets the home and is no change, so nothing may be reported yet.
    EXPECT_EQ(log.Count(change), 0);
    // This home holds interpreters but no Python library. That the second load still works shows
    // that the running interpreter of the first home serves it.
    const std::string other = BareHome("otherhome");
    // The model repeats the three calls and adds W, which makes four Python calls. The changed
    // home is reported in the log and does not end the load.
    ASSERT_EQ(
        LoadWithHome(kFunctions + kCalls + "KivFloat W = Scaled({1.0, 1.0, 1.0}, 2.0);\n", other, "second"),
        "")
        << log.Text();
    EXPECT_EQ(log.Count(change), 4) << "one report for each of the four Python calls";
    EXPECT_EQ(std::vector<double>(Data("V").DoubleElements(), Data("V").DoubleElements() + 3), first);
    // W multiplies {1, 1, 1} by 2. It did not occur in the first model, so its value shows that
    // Python really ran again rather than an old result being kept.
    EXPECT_EQ(Data("W").DoubleElements()[2], 2.0);
    EXPECT_EQ(APythonExDllContainer::Instance().GetPythonHome(), "/usr") << "the bridge of the first home";
}

TEST_F(KivFunExPythonTest, AHomeWithARowsInterpreterDecidesTheRowElseEveryRowIsTriedInOrder) {
    APythonExDllContainer& container = APythonExDllContainer::Instance();
    // The rows behave differently on purpose: the first bridge lacks the exports, the second
    // answers 2 and is refused, the third answers 1 and is accepted.
    const std::vector<PythonBridgeCandidate> table = {
        {"9.1", TestBridge("noexports")}, {"9.2", TestBridge("answer2")}, {"9.3", TestBridge("answer1")}};
    APythonExDllContainer::SetCandidates(table);
    const std::filesystem::path home = folder / "home92";
    std::filesystem::create_directories(home / "bin");
    // An empty file is enough to decide the row, so the interpreter is looked for by name and not
    // run.
    filetest::WriteFile(home / "bin" / "python9.2", "");

    // The second row's interpreter: its bridge alone is tried, and it refuses (it answers 2).
    EXPECT_EQ(container.GetPythonBridge(home.string()), nullptr);
    EXPECT_EQ(TakeBridgeLoads(), "answer2 ");
    EXPECT_EQ(container.GetBridgeFileName(), "hDll ERROR");
    // With RTLD_NOLOAD dlopen loads nothing and gives a handle only if the library is already in
    // the process, so null proves that it is gone.
    EXPECT_EQ(dlopen(TestBridge("answer2").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "a refused bridge is unloaded";

    // An empty home: every row in order, the first that answers 1 is taken.
    void* bridge = container.GetPythonBridge("");
    EXPECT_NE(bridge, nullptr);
    // Both refused bridges are loaded before the accepted one, so a refusal moves on to the next
    // row and does not end the search.
    EXPECT_EQ(TakeBridgeLoads(), "noexports answer2 answer1 ");
    EXPECT_EQ(container.GetBridgeFileName(), TestBridge("answer1"));
    EXPECT_EQ(container.GetVersion(), "9.3");
    // Chosen once: later calls answer the same bridge and load nothing.
    EXPECT_EQ(container.GetPythonBridge(home.string()), bridge);
    EXPECT_EQ(TakeBridgeLoads(), "");

    // A home whose interpreter no row names tries every row as well.
    container.Reset();
    const std::filesystem::path other = folder / "home80";
    std::filesystem::create_directories(other / "bin");
    filetest::WriteFile(other / "bin" / "python8.0", "");
    EXPECT_NE(container.GetPythonBridge(other.string()), nullptr);
    EXPECT_EQ(TakeBridgeLoads(), "noexports answer2 answer1 ");
}

TEST_F(KivFunExPythonTest, BridgesThatFailAreTheSystemsOwnMessages) {
    struct Case {
        const char* what;
        std::vector<PythonBridgeCandidate> table;
        std::vector<std::string> expected;
    };
    // The rows fail at successive stages: no candidate is accepted, where a file that does not
    // exist is passed over like a refused one; the accepted bridge answers a call with an unknown
    // status; it throws; or it refuses to start the interpreter. Only the last message also names
    // the home and the bridge file.
    const Case cases[] = {
        {"no bridge accepted",
         {{"9.1", TestBridge("noexports")},
          {"9.2", TestBridge("answer2")},
          {"9.3", "/nonexistent/libnone.so"}},
         {"Kivano.Python extension module is not installed or does not match installed version of Python."}},
        {"a status no bridge should answer",
         {{"9.3", TestBridge("answer1")}},
         {"Python module", "Unknown error"}},
        {"an exception out of the bridge",
         {{"9.3", TestBridge("throws")}},
         {"External Python module extention call", "the bridge failed"}},
        {"an interpreter that does not start",
         {{"9.3", TestBridge("refusesstart")}},
         {"Python module", "Failed to initialize embedded python !", "KivanoPythonPath: '/usr'",
          "Path to helper dll: '" + TestBridge("refusesstart") + "'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the Reset, a bridge accepted in one case would stay chosen for the next, and the
        // new table would have no effect.
        APythonExDllContainer::Instance().Reset();
        APythonExDllContainer::SetCandidates(c.table);
        // The model is the same for each case, so the messages differ only through the bridge.
        const std::string message =
            LoadWithHome(PyFunction("F", "KivFloat Return = 0.0;", "first", "KivFloat a = 0.0;") +
                             "KivFloat X = F(1.0);\n",
                         "/usr");
        std::size_t at = 0;
        for (const std::string& piece : c.expected) {
            at = message.find(piece, at);
            EXPECT_NE(at, std::string::npos) << piece << "\nin\n" << message;
            if (at == std::string::npos)
                break;
        }
        Close();
    }
}

// With crash dumps enabled an unexpected exception out of the bridge passes on, to the crash
// handler, instead of becoming a message.
TEST_F(KivFunExPythonTest, WithCrashDumpsAnExceptionOutOfTheBridgePassesOn) {
    auto* settings = dynamic_cast<KivlangSettingsRoot*>(app->GetSettingsRoot(true));
    ASSERT_NE(settings, nullptr);
    // The setting is assigned from text, as a settings file would do it. The assertion ends the
    // test here if the value is not taken, since the load below would then give a message instead
    // of throwing.
    ASSERT_EQ(settings->GetLogging().GetEnableCrashDumpLog().AssignFromText("1", 0, 1), 1);
    // Replaces the real bridge before the load; no Reset is needed, as SetUp made one and no
    // bridge has been chosen since.
    APythonExDllContainer::SetCandidates({{"9.3", TestBridge("throws")}});
    // The same model and bridge end in a message in the test before; here the exception has to
    // come through Load and LoadWithHome unchanged.
    EXPECT_THROW(LoadWithHome(PyFunction("F", "KivFloat Return = 0.0;", "first", "KivFloat a = 0.0;") +
                                  "KivFloat X = F(1.0);\n",
                              "/usr"),
                 std::runtime_error);
}

using KivFunExPythonDeathTest = KivFunExPythonTest;

// A start that fails is a message, and so is every later call: the interpreter is not started a
// second time in the process. An interpreter that once ran stays with the process (a bridge loaded
// again answers its start at once, whatever the home), and one whose start failed stays failed, so
// the loads run in a process of their own, started afresh rather than forked from this one.
TEST_F(KivFunExPythonDeathTest, APythonHomeWithoutItsLibraryFailsToStartAsAMessage) {
    // The suite name ends in DeathTest, which makes googletest run it ahead of the other suites.
    // The style has to be set before the death assertion below, which reads it when it starts the
    // child.
    const kiv_test::DeathTestStyle style("threadsafe");
    const auto loadTwice = [this] {
        const std::string home = BareHome("bare");
        // The last piece has no closing quote on purpose, because further folders may follow this
        // one in the path.
        const std::vector<std::string> pieces = {"Failed to initialize embedded python !",
                                                 "KivanoPythonPath: '" + home + "'",
                                                 "KivanoPythonEnvPath: '" + home + "/lib/python" + kVersion};
        // Failures are gathered as text, since an expectation that fails inside the child process
        // is not reported to the parent. Only the exit status and standard error get across.
        std::string failures;
        // The second round shows that a failed start is answered again with the full message,
        // including the home and the environment path.
        for (int load = 0; load < 2; ++load) {
            const std::string message =
                LoadWithHome(PyFunction("F", "KivFloat Return = 0.0;", "first", "KivFloat a = 0.0;") +
                                 "KivFloat X = F(1.0);\n",
                             home);
            for (const std::string& piece : pieces)
                if (message.find(piece) == std::string::npos)
                    failures +=
                        "load " + std::to_string(load) + ": no \"" + piece + "\" in\n" + message + "\n";
            Close();
        }
        // Called by hand because _Exit ends the process without returning to googletest, which
        // would otherwise run it.
        TearDown();
        std::fputs(failures.c_str(), stderr);
        // _Exit need not flush open streams, so this makes sure the collected text gets out.
        std::fflush(stderr);
        // Ends the child without running static destructors or exit handlers, so that the outcome
        // depends on the collected failures alone: 0 for none, 1 otherwise.
        std::_Exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(loadTwice(), ::testing::ExitedWithCode(0), "") << "the messages of both loads";
}

TEST_F(KivFunExPythonDeathTest, AnAbortWhileThePythonStartsLeavesTheDiagnosticOnStandardError) {
    const kiv_test::DeathTestStyle style("threadsafe");
    const std::string bridgeFile = TestBridge("aborts");
    APythonExDllContainer::SetCandidates({{"9.3", bridgeFile}});
    const auto start = [&] {
        void* bridge = APythonExDllContainer::Instance().GetPythonBridge("/opt/py");
        // If the bridge cannot be obtained, the child leaves with status 3 and without the
        // diagnostic, so the death test fails on the missing text instead of going on with a null
        // handle.
        if (bridge == nullptr)
            std::exit(3);
        auto create = reinterpret_cast<PyExCreateFunction>(dlsym(bridge, kPyExCreateExport));
        // The second argument is the environment path that the diagnostic has to repeat. The
        // object from create is not released here, as the process ends within this call.
        StartPythonGuarded(*create(), "/opt/py/lib/python9.3:/opt/py/lib/python9.3/site-packages");
    };
    // The expected text is a regular expression, hence the escaped parentheses and dots. The
    // wildcards leave room for text before the home and for the folder of the bridge file.
    EXPECT_DEATH(start(),
                 "Failed to initialize embedded python !\n\nA fatal error was encountered during a Python "
                 "invocation \\(Py_Initialize\\)\\.\n.*KivanoPythonPath: '/opt/py'\nKivanoPythonEnvPath: "
                 "'/opt/py/lib/python9.3:/opt/py/lib/python9.3/site-packages'\nPath to helper dll: '.*"
                 "libkivtestbridge_aborts\\.so'");
}

TEST_F(KivFunExPythonTest, TheGuardGivesTheAbortHandlerBackAndAnswersTheStart) {
    // This bridge is accepted but refuses the start, so the guard returns normally and the handler
    // can be compared in the same process, without a child.
    APythonExDllContainer::SetCandidates({{"9.3", TestBridge("refusesstart")}});
    void* bridge = APythonExDllContainer::Instance().GetPythonBridge("");
    ASSERT_NE(bridge, nullptr);
    auto create = reinterpret_cast<PyExCreateFunction>(dlsym(bridge, kPyExCreateExport));
    IKivano::IAPyEx* python = create();
    struct sigaction before {};
    // With a null new action sigaction changes nothing and only reports the current handler.
    sigaction(SIGABRT, nullptr, &before);
    // A refused start is answered with false and not with an exception; turning it into a message
    // is left to the caller.
    EXPECT_FALSE(StartPythonGuarded(*python, ""));
    struct sigaction after {};
    sigaction(SIGABRT, nullptr, &after);
    // If the guard left its own handler behind, a later abort that has nothing to do with Python
    // would be reported as a failed Python start.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // The test created the object itself and has to give it back, after the guard has finished
    // with it.
    python->Release();
}

} // namespace
