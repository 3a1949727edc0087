// Macro commands at the console and from macro files, through a worker without a thread.

#include "WorkerTestSupport.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/Parser/ACommandParser.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace workertest;

namespace {

// Runs the console lines through the worker's console loop; answers what it printed.
std::string RunConsole(AWorker& worker, const std::string& lines) {
    ConsoleInput input(worker, lines);
    return CaptureOutput([&] { worker.GetCommandParser().RunCommandLoop(); });
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". For the one-character prompt ">" this is simply the number of prompts.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// File names given at the console are taken relative to the process's working directory, so the
// expected load paths are built from it instead of being fixed.
std::string Cwd() {
    return std::filesystem::current_path().string();
}

TEST(ACommandParser, HelpListsTheCommandsInOrderOrOneCommand) {
    AWorker worker;
    // The same worker serves all three console runs of this test, so the loop has to be able to
    // start again after an earlier one has met the end of its input.
    const std::string all = RunConsole(worker, "help\n");
    // Short names such as "run" and "step" carry the start of their description, which ties the
    // match to the command's own entry and not to the word inside another text.
    const char* order[] = {"load \"filename.kiv\"  [arguments]\n",
                           "operation oprname\n",
                           "classoperation objectname [arguments]\n",
                           "run\n    Executes",
                           "runmacro \"filename.kivmcr\"\n",
                           "step\n    Executes",
                           "print objname\n",
                           "printdown objname\n",
                           "reset\n",
                           "exit\n  Exits",
                           "help cmdname\n"};
    // Each search starts where the previous block was found, so a block that stands too early in
    // the listing is not found and the test fails with that block's name.
    std::size_t at = 0;
    for (const char* block : order) {
        const std::size_t found = all.find(block, at);
        ASSERT_NE(found, std::string::npos) << block << "\n" << all;
        at = found;
    }
    // The first ">" prompts for the help line, the last one for the read that meets the end of
    // input. The comment after the command name must not be taken as a parameter.
    EXPECT_EQ(RunConsole(worker, "help step // one command\n"),
              ">step\n    Executes a single step of the selected operation.\n    An operation must be "
              "selected.\n>");
    EXPECT_EQ(RunConsole(worker, "help foo\n"), ">Error : foo : parameter with command name expected.\n>");
}

TEST(ACommandParser, RefusedCommandsPrintTheirErrorLine) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // Command names match whole words in exact case, so "Load" and "runx" are refused. Where a
    // parameter is missing, the token at fault is the end of the line, printed as a backslash and
    // an n. An unquoted file name and a quoted object name are refused as the wrong kind of token.
    // A blank line or a lone comment is no command and prints nothing.
    const Case cases[] = {
        {"Load \"m.kiv\"", "Error : Load : command expected.\n"},
        {"runx", "Error : runx : command expected.\n"},
        {"42", "Error : 42 : command expected.\n"},
        {"print Main.x", "Error : Main.x : Unresolved object.\n"},
        {"print \"Main.x\"", "Error : Main.x : identifier parameter with object name expected.\n"},
        {"print", "Error : \\n : identifier parameter with object name expected.\n"},
        {"operation 7", "Error : 7 : identifier parameter with operation name expected.\n"},
        {"run", "Error : run : command unexpected while operation is not selected.\n"},
        {"step", "Error : step : command unexpected while operation is not selected.\n"},
        {"reset", "Error : reset : command unexpected.\n"},
        {"load m.kiv", "Error : m.kiv : string parameter with file name expected.\n"},
        {"runmacro", "Error : \\n : runmacro : std::string parameter with file name expected.\n"},
        {"runmacro \"no-such.kivmcr\"", "Error : no-such.kivmcr : Cannot open macro file.\n"},
        {"classoperation \"Dump\"", "Error : Dump : identifier parameter with object name expected.\n"},
        {"", ""},
        {"   // only a comment", ""},
    };
    for (const Case& c : cases) {
        // A new worker for each line starts the failure count at zero and keeps one refused
        // command from affecting the next case.
        AWorker worker;
        const std::string out = CaptureOutput([&] {
            ConsoleInput input(worker, std::string(c.line) + "\n");
            worker.GetCommandParser().RunCommandLoop();
        });
        // Nothing may be printed besides the error line between the two prompts; for a blank line
        // the whole output is therefore ">>".
        EXPECT_EQ(out, std::string(">") + c.expected + ">") << c.line;
        // A refused command counts as exactly one failure, while a blank or comment line leaves
        // the count at 0.
        EXPECT_EQ(worker.GetFailureCount(), *c.expected != '\0' ? 1 : 0) << c.line;
    }
}

TEST(ACommandParser, LoadPrintAndEndOfInputAtTheConsole) {
    WorkerWithApp w;
    const std::string out =
        RunConsole(w.worker, "load \"models/arm.kiv\" -def N=2\nprint Main.a\nprint Main.x\n");
    // The value is followed directly by the next prompt, which shows that print ends its own line
    // and adds nothing after it.
    EXPECT_NE(out.find(">Main.a = 6;\n>"), std::string::npos) << out;
    EXPECT_NE(out.find("Error : Main.x : Unresolved object.\n"), std::string::npos) << out;
    // Three command lines and the read that finds the end of input give four prompts. The count
    // also fails if an error stops the loop early.
    EXPECT_EQ(CountOf(out, ">"), 4u) << out;
    // The end of input ends the loop and closes the model.
    EXPECT_EQ(w.app->Calls(),
              (std::vector<std::string>{"close", "load " + Cwd() + "/models/arm.kiv [ -def N=2]", "close"}));
    // Depth -1 means that no command loop is running, so the loop has to undo its own increase
    // when it returns.
    EXPECT_EQ(w.worker.GetLoopDepth(), -1);
    // Running out of input ends the loop without asking the worker to exit; only the exit command
    // does that at the console, as ExitEndsTheConsoleLoop checks.
    EXPECT_FALSE(w.worker.IsExitRequested());
}

TEST(ACommandParser, OperationRunStepAndResetAtTheConsole) {
    WorkerWithApp w;
    // With three steps a complete run shows up in the recorded calls as "step 0", "step 1", "step
    // 2".
    w.app->operationSteps = 3;
    // A surplus word after "run" only brings a warning and the operation still runs, but a word
    // that is no integer after "step" refuses the command, so "step x" adds no step call. The
    // later "step" makes step 0, "help exit" is answered during the pause, and "run" makes steps 1
    // and 2.
    const std::string out = RunConsole(w.worker, "load \"arm.kiv\"\n"
                                                 "operation Main.Study\n"
                                                 "run now\n"
                                                 "step x\n"
                                                 "step\n"
                                                 "help exit\n"
                                                 "run\n"
                                                 "reset\n");
    EXPECT_NE(out.find("Warning :  now : has no effect.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error : x : integer parameter expected.\n"), std::string::npos) << out;
    // "step" runs the operation and pauses after its first step; the next console line is read
    // while it waits, and "run" continues it to the end.
    const std::vector<std::string> calls = w.app->Calls();
    // Step numbers start at 0 again in the second group because the first run had finished. The
    // second group has no repeated step, which shows that "run" continues the paused operation and
    // does not restart it.
    const std::vector<std::string> expected = {"close",        "load " + Cwd() + "/arm.kiv",
                                               "select Study", "select Study",
                                               "step 0",       "step 1",
                                               "step 2",       "select Study",
                                               "step 0",       "step 1",
                                               "step 2",       "select Study",
                                               "close"};
    std::vector<std::string> runs;
    // Searching backwards from position 0 is a test for a prefix. Other calls the application
    // records are dropped, so only the order of loading, selecting, stepping and closing is fixed
    // here.
    for (const std::string& call : calls)
        if (call.rfind("select", 0) == 0 || call.rfind("step", 0) == 0 || call.rfind("load", 0) == 0 ||
            call == "close")
            runs.push_back(call);
    EXPECT_EQ(runs, expected);
    // If the help text were missing, find would give npos, the largest value, and the comparison
    // would fail; so this checks both that the text is there and that a prompt follows it.
    EXPECT_LT(out.find("Exits the Kivano Console Application."), out.rfind("\n>")) << out;
    EXPECT_EQ(w.worker.GetRunState(), WorkerProtocol::RunIdle);
}

TEST(ACommandParser, ClassOperationsByNameWithTheirArguments) {
    WorkerWithApp w;
    // One valid call, one unknown name and one missing name. The last two must also list what the
    // object offers, so a user can correct the line.
    const std::string out = RunConsole(w.worker, "load \"arm.kiv\"\n"
                                                 "classoperation Main.Box \"Dump\" --limit=5\n"
                                                 "classoperation Main.Box \"Nope\"\n"
                                                 "classoperation Main.Box\n");
    EXPECT_NE(out.find("b = 2.5"), std::string::npos) << out;
    EXPECT_NE(out.find("Error : Nope : invalid class operation name.\n"
                       "class operations for given object:\n  Object Description\n  Dump\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Error : \\n : string parameter with class operation name expected.\n"
                       "class operations for given object:\n"),
              std::string::npos)
        << out;
    // Only the unknown and the missing operation name count; the Dump call with its argument
    // succeeds.
    EXPECT_EQ(w.worker.GetFailureCount(), 2);
}

TEST(ACommandParser, MacroFilesNameFilesRelativeToTheirOwnFolder) {
    WorkerWithApp w;
    TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "sub");
    const std::filesystem::path innerFile = folder.Path() / "sub" / "inner.kivmcr";
    {
        // The file must be closed before the macro runs, because the buffered text may reach the
        // disk only then.
        std::FILE* file = std::fopen(innerFile.c_str(), "w");
        std::fputs("help reset\n", file);
        std::fclose(file);
    }
    const std::filesystem::path outer = folder.Path() / "run.kivmcr";
    {
        std::FILE* file = std::fopen(outer.c_str(), "w");
        // The first line ends in a carriage return and a line feed, the others in a line feed
        // alone; both forms have to end a command within the same file.
        std::fputs("load \"models/arm.kiv\"\r\nrunmacro \"sub/inner.kivmcr\"\nhelp exit\n", file);
        std::fclose(file);
    }
    const std::string out = RunConsole(w.worker, "runmacro \"" + outer.string() + "\"\n");
    // The relative name in the macro is joined to the macro's folder. Had the working directory
    // been used, as for names typed at the console, the load path would begin with Cwd().
    EXPECT_EQ(w.app->Calls(), (std::vector<std::string>{
                                  "close", "load " + (folder.Path() / "models/arm.kiv").string(), "close"}));
    // The inner macro runs where it is named, before the rest of the outer one.
    const std::size_t reset = out.find("Resets the selected operation.");
    const std::size_t exit = out.find("Exits the Kivano Console Application.");
    ASSERT_NE(reset, std::string::npos) << out;
    EXPECT_LT(reset, exit) << out;
    // The echo of a macro command ends right after the closing quote, so the carriage return of
    // that line must not appear in it.
    EXPECT_NE(out.find("#### Macro command > load \"models/arm.kiv\"\n"), std::string::npos) << out;
}

TEST(ACommandParser, UnattendedMacrosEndAtTheirEndOrAtTheFirstError) {
    struct Case {
        const char* text;
        int failures;
        bool helpRuns;
    };
    // The first macro has no help line, so no help is expected although nothing fails. In the
    // second, the failing print stops the macro before "help exit" is reached. The third shows
    // that the same help line does run when no error comes before it.
    const Case cases[] = {{"load \"arm.kiv\"\nprint Main.a\n", 0, false},
                          {"print Main.nothing\nhelp exit\n", 1, false},
                          {"help exit\n", 0, true}};
    for (const Case& c : cases) {
        WorkerWithApp w;
        TempFile macro("run.kivmcr", c.text);
        ConsoleInput input(w.worker, "help\n"); // never read: an unattended run does not prompt
        // RunMacroText gives 0 even when a command in the macro failed; the failure shows only in
        // the worker's failure count.
        const std::string out =
            CaptureOutput([&] { EXPECT_EQ(w.worker.RunMacroText(macro.Path().c_str()), 0); });
        EXPECT_EQ(w.worker.GetFailureCount(), c.failures) << c.text;
        // An unattended run asks for the exit in both outcomes, at the end of the macro and after
        // an error.
        EXPECT_TRUE(w.worker.IsExitRequested());
        EXPECT_EQ(out.find("help cmdname"), std::string::npos) << out; // the console was not read
        EXPECT_EQ(out.find("Exits the Kivano") != std::string::npos, c.helpRuns) << out;
    }
}

TEST(ACommandParser, ControlCharactersInMacroFilesAreScannerErrors) {
    struct Case {
        const char* name;
        std::string text;
        int failures;
        const char* error; // the end of the scanner message, after the file name; none when empty
        bool resetHelpRuns;
    };
    const Case cases[] = {
        {"zero byte", "help exit\nhelp " + std::string(1, '\0') + "run\nhelp reset\n", 1,
         "(2)  :   'character : 0' :  Unexpected character.", false},
        {"another control character", "help exit\nhelp\x02 run\nhelp reset\n", 1,
         "(2)  :   'character : 0x2' :  Unexpected character.", false},
        {"inside a comment", "help exit // a \x01 b\nhelp reset\n", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerWithApp w;
        TempFile macro("run.kivmcr", c.text);
        const std::string out =
            CaptureOutput([&] { EXPECT_EQ(w.worker.RunMacroText(macro.Path().c_str()), 0); });
        EXPECT_EQ(w.worker.GetFailureCount(), c.failures) << out;
        EXPECT_NE(out.find("Exits the Kivano"), std::string::npos) << out;
        EXPECT_EQ(out.find("Resets the selected operation.") != std::string::npos, c.resetHelpRuns) << out;
        if (*c.error != '\0') {
            EXPECT_NE(out.find("ERROR(SCN6)"), std::string::npos) << out;
            // The file and line (as the log shows them, with or without markup), then the character.
            const std::string expected = c.error;
            // The first three characters of the expected text are "(2)", the rest is the message,
            // so the split relies on a line number of one digit.
            EXPECT_NE(out.find(macro.Path().filename().string() + expected.substr(0, 3)), std::string::npos)
                << out;
            EXPECT_NE(out.find(expected.substr(3)), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("SCN6"), std::string::npos) << out;
        }
    }
}

TEST(ACommandParser, AByteOrderMarkBeforeAMacroFileIsSkipped) {
    WorkerWithApp w;
    // The escape \xBF ends before "h" because h is no hexadecimal digit; a command starting with a
    // letter from a to f would be drawn into it.
    TempFile macro("run.kivmcr", "\xEF\xBB\xBFhelp exit\nhelp reset\n");
    const std::string out = CaptureOutput([&] { EXPECT_EQ(w.worker.RunMacroText(macro.Path().c_str()), 0); });
    // Were the three bytes of the mark scanned as text, the first command would be refused and
    // counted here.
    EXPECT_EQ(w.worker.GetFailureCount(), 0) << out;
    EXPECT_NE(out.find("Exits the Kivano"), std::string::npos) << out;
    EXPECT_NE(out.find("Resets the selected operation."), std::string::npos) << out;
}

TEST(ACommandParser, ExitEndsTheConsoleLoop) {
    WorkerWithApp w;
    // The help line after exit must stay unread; its listing would contain "help cmdname".
    const std::string out = RunConsole(w.worker, "load \"arm.kiv\"\nexit\nhelp\n");
    EXPECT_TRUE(w.worker.IsExitRequested());
    EXPECT_EQ(out.find("help cmdname"), std::string::npos) << out;
    EXPECT_EQ(w.app->Calls().back(), "close");
}

} // namespace

namespace {

TEST(ACommandParser, APausedOperationEndsByResetOrExitWithoutAFailure) {
    struct Case {
        const char* last;
        bool exitRequested;
        std::vector<std::string> steps;
    };
    // Both commands are read while the operation waits after step 0, so steps 1 and 2 of the three
    // must not follow. They differ only in whether the worker is asked to exit.
    const Case cases[] = {{"reset\n", false, {"step 0"}}, {"exit\n", true, {"step 0"}}};
    for (const Case& c : cases) {
        WorkerWithApp w;
        w.app->operationSteps = 3;
        const std::string out =
            RunConsole(w.worker, std::string("load \"arm.kiv\"\noperation Main.Study\nstep\n") + c.last);
        std::vector<std::string> steps;
        for (const std::string& call : w.app->Calls())
            if (call.rfind("step", 0) == 0)
                steps.push_back(call);
        EXPECT_EQ(steps, c.steps) << c.last;
        EXPECT_EQ(w.worker.GetFailureCount(), 0) << c.last << out;
        // Messages in the log are marked "ERROR", as in "ERROR(SCN6)"; abandoning a paused
        // operation is a normal end and must not log one.
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.last << out;
        EXPECT_EQ(w.worker.IsExitRequested(), c.exitRequested);
        if (!c.exitRequested) {
            EXPECT_EQ(w.worker.GetRunState(), WorkerProtocol::RunIdle);
        }
        // The pause reads its lines while the operation is still under way, so leaving it must
        // bring the depth back to -1 as at the end of a plain console loop.
        EXPECT_EQ(w.worker.GetLoopDepth(), -1);
        EXPECT_EQ(w.app->Calls().back(), "close") << c.last;
    }
}

} // namespace
