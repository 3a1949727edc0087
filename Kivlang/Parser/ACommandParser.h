#pragma once
// ACommandParser: the interpreter of macro commands. Macros drive Kivano without the user
// interface: a macro file (.kivmcr), the macro text of a macro operation, the command line or a
// line typed at the console's ">" prompt is a sequence of command lines:
//
//   load "arm.kiv" -def SCALE=2        loads a model (relative files: the macro file's folder,
//                                      or the working directory at the prompt)
//   operation Main.Study.Kinematics    selects an operation by its complete name
//   run / step [n] / reset             runs, steps or resets the selected operation
//   print Main.a / printdown Main      dumps an object (and its members)
//   classoperation Main.a "Set Value" --value="2"
//   runmacro "more.kivmcr"             runs another macro file
//   help [command] / exit
//
// The worker asks the interpreter to execute the next command line of a macro frame on every
// pass of its loop; each call executes at most one line, through the engine interface of the
// worker. A refused command prints "Error : <token> : <reason>" on standard output, drops the
// macro frames above the base frame and clears the run state; in a non-interactive run it also
// asks the application to close, so a failing unattended macro ends the run.
//
// The scanner (AParser) stands in the line being executed, with the file and first line of its
// source as the place of its tokens.

#include "Kivlang/Parser/AParser.h"
#include "Kivlang/Parser/AToken.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class AMacroSource;
class AWorker;
class KivObject;
class MacroFrame;
struct MacroContext;

// Token codes of a command line.
namespace MacroToken {
inline constexpr int End = 0;
inline constexpr int LineEnd = 10;
inline constexpr int Other = 46;
inline constexpr int Load = 258;
inline constexpr int Operation = 259;
inline constexpr int Run = 260;
inline constexpr int RunMacro = 261;
inline constexpr int Step = 262;
inline constexpr int Reset = 263;
inline constexpr int Exit = 264;
inline constexpr int Print = 265;
inline constexpr int PrintDown = 266;
inline constexpr int Help = 267;
inline constexpr int String = 268;
inline constexpr int Identifier = 269;
inline constexpr int Integer = 270;
inline constexpr int ClassOperation = 4096;
} // namespace MacroToken

class ACommandParser : public AParser {
public:
    explicit ACommandParser(AWorker& worker);
    ~ACommandParser() override;
    ACommandParser(const ACommandParser&) = delete;
    ACommandParser& operator=(const ACommandParser&) = delete;

    // Executes the next command line of the frame: 1 when a line was taken (whatever its outcome),
    // 0 when there was none. When the frame has none and the call does not come from macro
    // stepping, a non-interactive run asks the application to close, and the console reads the
    // next line at the ">" prompt (the end of input ends the worker's loop).
    int ExecuteMacroCommand(MacroFrame& frame, bool fromStepping);

    // Prints the help of one command (by its keyword code; 0: every command) on standard output;
    // 0 for a code that is no command.
    int PrintMacroHelp(int code);

    // Gives the calling thread to the worker's loop (when no loop runs yet), reading commands at
    // the console when the frames run dry. An exception out of the loop is reported as "command
    // line parser failure." and the loop is entered again, unless crash dumps are wanted. 1.
    int RunCommandLoop();

    void SetConsoleMode(bool console) { m_console = console; }
    bool IsConsoleMode() const { return m_console; }
    void SetNonInteractive(int flag) { m_nonInteractive = flag; }
    int GetNonInteractive() const { return m_nonInteractive; }

    // The folder of the file of the command being executed, interned; empty for typed commands.
    ACollectedStr CurrentCommandFolder() const;
    const AToken& GetCurrentToken() const { return m_token; }

private:
    int NextMacroToken();
    std::string RestOfMacroLine(bool warn);
    std::optional<std::string> ResolveMacroPath(MacroContext* context) const;
    KivObject* FindMacroObject(std::string_view name);
    void ReportMacroError(std::string_view text, const char* message);
    void ReportAtToken(const char* message) { ReportMacroError(m_token.GetText().GetView(), message); }
    void TraceMacroCommand(const AMacroSource& source, const std::string& line) const;
    void ListClassOperations(KivObject* object) const;
    // Queues the macro file's text to run next: 1 done, 0 when the file cannot be read, -1 when
    // the frame already holds the most sources it can (macro files running inside each other).
    int LoadMacroFile(const std::string& path, std::int32_t line, MacroContext* context);
    void ReadConsoleCommand(std::string& line);

    void CommandLoad(MacroContext* context);
    void CommandOperation(MacroContext* context);
    void CommandRun(MacroContext* context);
    void CommandRunMacro(MacroContext* context);
    void CommandStep(MacroContext* context);
    void CommandReset(MacroContext* context);
    void CommandExit(MacroContext* context);
    void CommandPrint(MacroContext* context);
    void CommandPrintDown(MacroContext* context);
    // Runs the object's class operation that prints it ("Dump" or "Dump All").
    void PrintObject(MacroContext* context, const char* operationName);
    void CommandHelp(MacroContext* context);
    void CommandClassOperation(MacroContext* context);

    AWorker& m_worker;
    bool m_console = false;
    int m_nonInteractive = 0;
    AToken m_token;
    // The context of the command being executed, kept alive while it runs.
    std::shared_ptr<MacroContext> m_commandContext;
    std::unique_ptr<AMacroSource> m_consoleSource;
};
