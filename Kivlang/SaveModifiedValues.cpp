#include "Kivlang/SaveModifiedValues.h"

#include "Kivlang/FileMessages.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivSystemFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "core/Format.h"
#include "core/LogTarget.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

// A file name that addresses a resource or a part of an XML document rather than a plain file.
bool IsUriForm(const std::string& name) {
    return name.find("://") != std::string::npos || name.find("#xpointer(") != std::string::npos;
}

std::string AssociatedValuesFile() {
    const auto* root = dynamic_cast<const KivSystemFolder*>(KivTreeRoots::GetModelRoot());
    if (root == nullptr)
        return {};
    return root->GetValuesFileName().value_or(std::string());
}

} // namespace

void SaveModifiedValues(KivObject* root, const std::string& fileName) {
    const std::string name = fileName.empty() ? AssociatedValuesFile() : fileName;
    if (name.empty())
        return;
    if (IsUriForm(name))
        // The temporary file of a file value, written back into the addressed document.
        throw std::logic_error("SaveModifiedValues: file names in URI form are written through file values");
    LogTargets::System.Info.Log(FormatString("Saving modified values to '%s'\n", name.c_str()));

    const std::filesystem::path path(name);
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            throw std::filesystem::filesystem_error("create_directories", path.parent_path(), error);
    }
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file) {
        AErrorInFile(name.c_str(), "File could not be opened for writing", std::nullopt, true)
            .Report(__FILE__, __LINE__);
        return;
    }

    ModelTextOptions options;
    options.completeNameAtTop = 1;
    options.expandFolders = 1;
    options.value = 1;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance()) {
        const KivObject* value = walk.Current();
        if (!value->WasSet())
            continue;
        std::ostringstream text;
        value->WriteDefinition(text, 0, &options);
        file << KivObject::GetCompleteName(value) << " = " << text.str() << ";\n";
    }
    if (!file.flush())
        AErrorInFile(name.c_str(), "File could not be written completely", std::nullopt, true)
            .Report(__FILE__, __LINE__);
}
