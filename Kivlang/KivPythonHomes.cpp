#include "Kivlang/KivPythonHomes.h"

#include "Kivlang/Parser/AScriptParser.h"
#include "core/LogTarget.h"
#include "core/PathHelpers.h"

#include <filesystem>
#include <system_error>

bool HoldsPythonInterpreter(std::string_view folder) {
    if (folder.empty())
        return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(JoinPaths(folder, "bin/python3")), error);
}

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
    for (const AToken* token = macro->GetFirst(); token != nullptr; token = token->GetNext()) {
        text += token->GetText().GetView();
        if (token == macro->GetLast())
            break;
    }
    return text;
}

std::string FindPythonHome(const std::optional<std::string>& defined, std::string_view installFolder,
                           std::string_view definitionName) {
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
