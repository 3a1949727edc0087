#pragma once
// AppTemplates: new models from templates. A template is a folder; a new model is a copy of it:
//
//   1. the new folder, named after the model in the target folder ("0000", "0001", ... appended
//      while the name is taken), receives the template folder's files
//   2. the template's main file "<template>.main.kiv" is renamed "<model>.main.kiv" and opens
//      in the editor
//   3. the user's template folder (when it is not the standard one) and the target folder are
//      remembered in the settings for the next time
//   4. the target folder receives "libdef.kiv", when it has none, from the template folder, else
//      from the standard template folder
//
// The standard templates lie under the installation folder. User-interface thread.

#include <string>

class CKivanoApp;

class AppTemplates {
public:
    explicit AppTemplates(CKivanoApp& application) : m_application(application) {}

    // The template dialog, on the folders used last (the standard templates and the user's
    // documents at first), then steps 1 to 4 for the template chosen.
    void OnNewFromTemplate();
    // Steps 1 to 4; false when the template folder is missing or the copy failed.
    bool CreateModelFromTemplate(const std::string& sourceFolder, const std::string& templateName,
                                 const std::string& targetFolder, const std::string& modelName);
    std::string GetStandardTemplateFolder() const;

private:
    CKivanoApp& m_application;
};
