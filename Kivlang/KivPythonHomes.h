#pragma once
// Where Kivano finds Python: the Python home of function extensions written in Python and the
// Python home of GUI plug-ins. Every model load sets both, right after scanning, so that a model
// or the load arguments can name either folder with a definition:
//
//   #path KIVANO_PATH_PYTHONHOME "/opt/python3.11"         (or -p KIVANO_PATH_PYTHONHOME=...)
//
// A folder counts only when a Python interpreter is there ("bin/python3"); a named folder
// without one is reported and passed over. Without a usable definition the installation's
// "Python" folder is taken when it holds an interpreter. No other folder is searched: in
// particular none outside the installation, where anyone could place an interpreter.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AScriptParser;

inline constexpr const char* kPythonHomeDefinition = "KIVANO_PATH_PYTHONHOME";
inline constexpr const char* kPluginPythonHomeDefinition = "KIVANO_PATH_PLUGINPYTHONHOME";

// Whether the folder holds a Python interpreter ("bin/python3", any kind of entry).
bool HoldsPythonInterpreter(std::string_view folder);

// The value a load's preprocessor holds for the name: the path of a #path definition, else the
// text of a #define; none when the name is not defined (or there is no parser).
std::optional<std::string> FindLoadDefinition(const AScriptParser* parser, std::string_view name);

// The Python home for one use: the defined folder when it holds an interpreter; else the
// installation folder's "Python" when that does; else empty. A defined folder without an
// interpreter is logged as a warning naming the definition.
std::string FindPythonHome(const std::optional<std::string>& defined, std::string_view installFolder,
                           std::string_view definitionName);

// The variables that point Python at a home, for an embedded interpreter or for a child process
// (which gets them in its own environment block, never through the process's environment):
//
//   PYTHONHOME  the home, without trailing slashes
//   PYTHONPATH  <home>/lib/python<version>, its lib-dynload and site-packages, joined with ":"
//   PATH        `currentPath`, then ":" and <home>/bin (only <home>/bin when it is empty or none)
//
// Nothing for an empty home. `version` is the Python version of the library folder ("3.11").
std::vector<std::pair<std::string, std::string>>
PythonHomeEnvironment(std::string_view home, std::string_view version,
                      const std::optional<std::string>& currentPath);

// The Python version of a home's library folder: the "X.Y" of the highest "lib/pythonX.Y" that is
// a folder; empty when there is none.
std::string FindPythonHomeVersion(std::string_view home);
