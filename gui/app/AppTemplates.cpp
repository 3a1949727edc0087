/*
 * Turns a template folder into a new model folder, from a dialog's choices or from four given
 * strings. OnNewFromTemplate fills the dialog with the folders kept in the settings, or with
 * defaults where none are stored, and hands its answers to CreateModelFromTemplate, which does the
 * file work and writes the folders back to the same settings. File system failures arrive as error
 * codes; settings that cannot be reached cost only the remembered folders.
 */
#include "gui/app/AppTemplates.h"

#include "gui/app/CKivanoApp.h"

#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/CTemplateDialog.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Null when there is no language application or its settings root is of another type, so callers
// test the result and go on without settings.
ZavuvSettingsTemplatesData* TemplateSettings(KivlangApp* application) {
    auto* root = application != nullptr
                     ? dynamic_cast<KivWinGUISettingsRoot*>(application->GetSettingsRoot(true))
                     : nullptr;
    return root != nullptr ? root->Templates : nullptr;
}

std::string Text(const KivStringVar* value) {
    return value != nullptr ? value->GetStringAt(0).GetString() : std::string();
}

void SetText(KivStringVar* value, const std::string& text) {
    if (value != nullptr)
        value->SetStringAt(ACollectedStr::Collect(text), 0);
}

} // namespace

std::string AppTemplates::GetStandardTemplateFolder() const {
    const fs::path install(m_application.GetFolders().GetInstallFolder());
    const fs::path tools = install / "TOPX" / "Tools" / "Templates";
    std::error_code error;
    // The Tools folder wins when it exists; the Application folder is returned untested, so a
    // caller must still check it.
    if (fs::is_directory(tools, error))
        return tools.string();
    return (install / "TOPX" / "Application" / "Templates").string();
}

void AppTemplates::OnNewFromTemplate() {
    const std::string standard = GetStandardTemplateFolder();
    ZavuvSettingsTemplatesData* settings = TemplateSettings(m_application.GetLanguageApp());
    std::string userFolder = settings != nullptr ? Text(settings->Last_user_template_folder) : std::string();
    std::string target = settings != nullptr ? Text(settings->Last_user_template_target) : std::string();
    if (userFolder.empty())
        userFolder = standard;
    if (target.empty())
        target = m_application.GetFolders().GetDocumentsFolder();
    CTemplateDialog dialog(userFolder, target, standard, m_application.GetMainWindow());
    if (dialog.exec() != QDialog::Accepted)
        return;
    CreateModelFromTemplate(dialog.GetSourceFolder(), dialog.GetSelectedTemplate(), dialog.GetTargetFolder(),
                            dialog.GetTargetName());
}

bool AppTemplates::CreateModelFromTemplate(const std::string& sourceFolder, const std::string& templateName,
                                           const std::string& targetFolder, const std::string& modelName) {
    std::error_code error;
    std::string name = modelName;
    fs::path folder = fs::path(targetFolder) / name;
    // A taken name gets a counter appended to the original name, not to the last attempt: with
    // "Pump" and "Pump0000" present the result is "Pump0001".
    for (int counter = 0; fs::exists(folder, error); ++counter) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%04i", counter);
        name = modelName + suffix;
        folder = fs::path(targetFolder) / name;
    }
    const fs::path source = fs::path(sourceFolder) / templateName;
    // Tested before the new folder is created, so a missing template leaves no empty model folder
    // behind.
    if (!fs::is_directory(source, error))
        return false;
    fs::create_directories(folder, error);
    if (error)
        return false;
    fs::copy(source, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error)
        return false;

    const fs::path templateMain = folder / (templateName + ".main.kiv");
    // Built from the name with its suffix, so the main file matches its folder:
    // "Pump0001/Pump0001.main.kiv".
    const fs::path modelMain = folder / (name + ".main.kiv");
    // A template without a main file still makes a model; nothing is renamed or opened then.
    if (fs::is_regular_file(templateMain, error)) {
        fs::rename(templateMain, modelMain, error);
        if (!error)
            if (CScriptDocument* document = OpenScriptFile(modelMain.string()))
                document->Activate();
    }

    ZavuvSettingsTemplatesData* settings = TemplateSettings(m_application.GetLanguageApp());
    if (settings != nullptr) {
        // The standard folder is not stored, so an earlier user folder stays remembered.
        if (sourceFolder != GetStandardTemplateFolder())
            SetText(settings->Last_user_template_folder, sourceFolder);
        SetText(settings->Last_user_template_target, targetFolder);
    }

    // The library lies beside the model folders, not inside one, so models in the same target
    // folder find the same file; an existing one is kept.
    const fs::path library = fs::path(targetFolder) / "libdef.kiv";
    if (!fs::exists(library, error)) {
        const fs::path ownLibrary = fs::path(sourceFolder) / "libdef.kiv";
        const fs::path standardLibrary = fs::path(GetStandardTemplateFolder()) / "libdef.kiv";
        if (fs::is_regular_file(ownLibrary, error))
            fs::copy_file(ownLibrary, library, fs::copy_options::skip_existing, error);
        else if (sourceFolder != GetStandardTemplateFolder() && fs::is_regular_file(standardLibrary, error))
            fs::copy_file(standardLibrary, library, fs::copy_options::skip_existing, error);
    }
    return true;
}
