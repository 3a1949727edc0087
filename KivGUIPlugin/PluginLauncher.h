#pragma once
// The plug-in launcher's parts: the argument list a plug-in's Python program gets, the way it is
// logged, the interpreter, the child's own environment block, and the start of a child process
// from an argument vector (never a shell string). KivGUIPlugin::Start puts them together.
//
// A plug-in's Python sees, in sys.argv from position 0: its script file, "-c" or "-"; at 2 the
// service port after "-p"; at 4 its plug-in id after "-id". The optional "-i" comes first:
//
//   [-i] <script> -p <port> -id <id>      a script file (a model command is then ignored)
//   [-i] -c <command> -p <port> -id <id>  a command and no script file
//   [-i] - -p <port> -id <id>             neither: Python reads its program from standard input
//
// The session token is never on the command line: the child finds it in its environment as
// KIVANO_SERVICE_TOKEN.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

inline constexpr const char* kServiceTokenVariable = "KIVANO_SERVICE_TOKEN";
inline constexpr const char* kTerminalEmulator = "x-terminal-emulator";

// The two script arguments from a plug-in's command and script file: (empty, file) when a file is
// given, ("-c", command) when only a command is, ("-", empty) for neither. A command other than
// DefaultPluginCommand given together with a file is logged as a warning on "PLUGIN".
std::pair<std::string, std::string> BuildScriptArguments(const std::string& command,
                                                         const std::string& scriptFile);

// The absolute interpreter of a Python home ("<home>/bin/python3"); empty for an empty home.
std::string MakeInterpreterPath(std::string_view home);

// "[]", or "['a', 'b']" with the arguments as they are.
void WriteArgumentList(std::ostream& out, const std::vector<std::string>& arguments);

// A path in double quotes, with every double quote and ampersand inside preceded by "&".
std::string QuotedPath(std::string_view path);

// The plug-in's argument list: "-i" when `interactive`, the script arguments, "-p", the port,
// "-id", the id; empty items left out.
std::vector<std::string> BuildPluginArguments(bool interactive,
                                              const std::pair<std::string, std::string>& script, int port,
                                              const std::string& id);

// The environment block of a child: `base` ("NAME=value" items) with each of `settings` replacing
// the item of its name, or added after the rest when there is none.
std::vector<std::string>
BuildChildEnvironment(const std::vector<std::string>& base,
                      const std::vector<std::pair<std::string, std::string>>& settings);
// The process's environment as "NAME=value" items.
std::vector<std::string> CurrentEnvironment();
// The value of a variable in an environment block; none when it has no item of that name.
std::optional<std::string> FindVariable(const std::vector<std::string>& environment, std::string_view name);

// The executable a bare program name runs: the first directory of `searchPath` (":"-separated,
// empty items skipped, relative ones too) that holds an executable file of that name; empty when
// none does.
std::string SearchExecutable(std::string_view name, std::string_view searchPath);

// The signal a child gets when Kivano ends, however it ends (a crash or SIGKILL included): a
// plug-in never outlives the session whose port and token it holds.
inline constexpr int kChildEndSignal = 15; // SIGTERM

// Starts `arguments[0]`'s program (an absolute executable) with the arguments, the environment
// block and the working directory (none: this process's), with default signal handling, an
// empty signal mask and kChildEndSignal as its parent-death signal. Answers the child's pid, or 0
// with `error` set to the errno value of the failure (the working directory or the program could
// not be had).
pid_t SpawnChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& workingDirectory, int& error);

// Whether the Control key is held now; the desktop installs its question (read on the GUI
// thread, not held elsewhere). Without one Control counts as not held.
void InstallControlKeyQuery(std::function<bool()> query);
bool IsControlKeyHeld();

// Makes the first top-level window of the process the active one; the desktop installs it.
// Without one BringToFront does nothing.
void InstallWindowActivation(std::function<void(pid_t process)> activate);
void ActivateWindowOfProcess(pid_t process);

// Watches the plug-ins that a macro started (the class operation "Start Plug-in"), so that one
// that fails is shown and started again as when it was started from its button; the desktop
// installs it. Without one nothing watches them.
void InstallStartedPluginWatch(std::function<void()> watch);
void WatchStartedPlugins();
