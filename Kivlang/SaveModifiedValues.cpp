#include "Kivlang/SaveModifiedValues.h"

#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivSystemFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "core/FileReplacement.h"
#include "core/Format.h"
#include "core/LogTarget.h"
#include "core/PathHelpers.h"

#include <filesystem>
#include <optional>
#include <sstream>

namespace {

std::string AssociatedValuesFile() {
    const auto* root = dynamic_cast<const KivSystemFolder*>(KivTreeRoots::GetModelRoot());
    if (root == nullptr)
        return {};
    return root->GetValuesFileName().value_or(std::string());
}

// The data text of a file value in a values file in `folder`: each name as it reads from there.
std::string FileValueText(const AFileData& data, const std::string& folder, const ModelTextOptions& options) {
    AStringData names;
    names.SetDimensions(data.GetDimensions()->SizeList());
    for (int i = 0; i < data.GetCount(); ++i)
        names.ElementFromText(data.GetNameSeenFrom(i, folder), i);
    std::string text;
    int counter = 0;
    names.WriteValueText(text, 0, 0, counter, options.numberStyle, true);
    return text;
}

// The statements of the set values below the root, in the order of a value walk.
std::string Statements(KivObject* root, const std::string& folder) {
    ModelTextOptions options;
    options.completeNameAtTop = 1;
    options.expandFolders = 1;
    options.value = 1;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    std::ostringstream statements;
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance()) {
        const KivObject* object = walk.Current();
        if (!object->WasSet())
            continue;
        statements << KivObject::GetCompleteName(object) << " = ";
        const KivValue* value = KivValue::DynamicCast(object);
        const AData* data = value != nullptr ? value->GetData() : nullptr;
        if (data != nullptr && data->GetElementType() == ADataFile)
            statements << FileValueText(static_cast<const AFileData&>(*data), folder, options);
        else
            object->WriteDefinition(statements, 0, &options);
        statements << ";\n";
    }
    return std::move(statements).str();
}

void ReportWriteProblem(const std::string& name, const char* text) {
    AErrorInFile(name.c_str(), text, std::nullopt, true).Report(__FILE__, __LINE__);
}

// Replaces the file's contents whole (a link's target, keeping its mode; see FileReplacement), so
// that the file holds either its old or its whole new contents. Failures are reported.
bool ReplaceFile(const std::string& name, const std::string& path, const std::string& text) {
    std::string reason;
    switch (ReplaceFileContents(path, text, reason)) {
    case FileReplaceResult::Done:
        return true;
    case FileReplaceResult::Refused: {
        // A folder is no file to open; other names that are no regular files say what they are.
        std::error_code error;
        const bool folder = std::filesystem::is_directory(path, error);
        ReportWriteProblem(name, folder ? "File could not be opened for writing" : reason.c_str());
        return false;
    }
    case FileReplaceResult::OpenFailed:
        ReportWriteProblem(name, "File could not be opened for writing");
        return false;
    case FileReplaceResult::WriteFailed:
        ReportWriteProblem(name, "File could not be written completely");
        return false;
    case FileReplaceResult::ReplaceFailed:
        ReportWriteProblem(name, "File could not be replaced");
        return false;
    }
    return false;
}

} // namespace

void SaveModifiedValues(KivObject* root, const std::string& fileName, ModifiedValuesSave mode) {
    const std::string name = fileName.empty() ? AssociatedValuesFile() : fileName;
    if (name.empty())
        return;
    std::unique_ptr<KivFileVar> file = CreateTempFileVar(name);
    const std::string path = FileSystemPathText(file->GetFileName().GetView());
    // File names in the statements are read back relative to the folder of the values file; a
    // values file inside a document is read from a temporary file, so it gets whole paths.
    AFileUriParts parts;
    const std::string folder = ParseFileUri(name, parts)
                                   ? std::string()
                                   : GetParentPath(JoinPaths(std::filesystem::current_path().string(), name));
    const std::string text = Statements(root, folder);
    if (text.empty() && mode == ModifiedValuesSave::OnlyWhenSet)
        return; // a file of earlier sessions keeps its values
    LogTargets::System.Info.Log(FormatString("Saving modified values to '%s'\n", name.c_str()));

    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error)
            throw std::filesystem::filesystem_error("create_directories", target.parent_path(), error);
    }
    if (ReplaceFile(name, path, text))
        DeleteTempFileVar(std::move(file), true);
}
