/*
 * Finds a Python home and works out the environment variables that point Python to it.
 * FindLoadDefinition reads a definition from the load, in the form FindPythonHome takes as the
 * home to try before the installation's own Python folder. FindPythonHomeVersion reads the version
 * from the home's lib folder, as PythonHomeEnvironment needs it for the library paths.
 */
#include "Kivlang/KivPythonHomes.h"

#include "Kivlang/Parser/AScriptParser.h"
#include "core/LogTarget.h"
#include "core/PathHelpers.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

bool HoldsPythonInterpreter(std::string_view folder) {
    if (folder.empty())
        return false;
    std::error_code error;
    // With the error code, a folder that cannot be read counts as holding no interpreter instead
    // of throwing.
    return std::filesystem::exists(std::filesystem::path(JoinPaths(folder, "bin/python3")), error);
}

// A path wins over a macro of the same name. No value means not defined; an empty string means
// defined without text.
std::optional<std::string> FindLoadDefinition(const AScriptParser* parser, std::string_view name) {
    if (parser == nullptr)
        return std::nullopt;
    const ACollectedStr& key = ACollectedStr::Collect(name);
    if (const APreprocessorDefinition* path = parser->FindPath(key))
        return path->IsEmpty() ? std::string() : std::string(path->GetFirst()->GetText().GetView());
    const APreprocessorDefinition* macro = parser->FindMacro(key);
    if (macro == nullptr)
        return std::nullopt;
    std::string text;
    // Token texts are joined without separators, and the loop ends at the macro's last token even
    // if the chain links on.
    for (const AToken* token = macro->GetFirst(); token != nullptr; token = token->GetNext()) {
        text += token->GetText().GetView();
        if (token == macro->GetLast())
            break;
    }
    return text;
}

std::string FindPythonHome(const std::optional<std::string>& defined, std::string_view installFolder,
                           std::string_view definitionName) {
    // A defined home that fails the test, an empty one included, is warned about and the
    // installation's folder is tried instead.
    if (defined) {
        if (HoldsPythonInterpreter(*defined))
            return *defined;
        LogTargets::Kivlang.Warning.Log(
            "Warning : " + std::string(definitionName) + " names '" + *defined +
            "', which holds no Python interpreter (bin/python3); it is not used.\n");
    }
    const std::string candidate = JoinPaths(installFolder, "Python");
    return HoldsPythonInterpreter(candidate) ? candidate : std::string();
}

std::vector<std::pair<std::string, std::string>>
PythonHomeEnvironment(std::string_view home, std::string_view version,
                      const std::optional<std::string>& currentPath) {
    std::vector<std::pair<std::string, std::string>> variables;
    if (home.empty())
        return variables;
    std::string folder(home);
    // "/opt/py//" becomes "/opt/py"; the size test keeps a lone "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string library = folder + "/lib/python" + std::string(version);
    const std::string path = currentPath.value_or(std::string());
    variables.emplace_back("PYTHONHOME", folder);
    variables.emplace_back("PYTHONPATH",
                           library + ":" + library + "/lib-dynload:" + library + "/site-packages");
    // The home's bin goes last, so programs on the current path are found first. An empty path
    // gets no leading colon, which would put the working directory on the search path.
    variables.emplace_back("PATH", path.empty() ? folder + "/bin" : path + ":" + folder + "/bin");
    return variables;
}

std::string FindPythonHomeVersion(std::string_view home) {
    std::string best;
    std::pair<int, int> bestNumber{-1, -1};
    std::error_code error;
    for (std::filesystem::directory_iterator entry(std::filesystem::path(home) / "lib", error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        int major = 0;
        int minor = 0;
        char rest = 0;
        // The trailing %c rejects names with more text: "python3.11" converts two fields,
        // "python3.11t" three and "python3" one.
        if (std::sscanf(name.c_str(), "python%d.%d%c", &major, &minor, &rest) != 2 ||
            !entry->is_directory(error))
            continue;
        // Compared as numbers, 3.11 beats 3.9; as text it would lose.
        if (std::pair(major, minor) > bestNumber) {
            bestNumber = {major, minor};
            best = std::to_string(major) + "." + std::to_string(minor);
        }
    }
    return best;
}
