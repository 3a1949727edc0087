// The application's services that panes, dialogs and the command line share: the selected
// operation as an object, the editor jump to an object's definition, and the paths of the start
// page and the recent lists.

#include "gui/CKivanoApp.h"

#include "gui/frame/ACommandContainer.h"
#include "gui/frame/CFolderDialog.h"
#include "gui/frame/ScriptDocuments.h"
#include "gui/shell/DemoPackages.h"

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AToken.h"

#include <QFileDialog>

namespace {

// The object of the complete name in the application's loaded model; null without a model.
KivObject* FindModelObject(KivlangApp* language, const std::string& completeName) {
    if (language == nullptr || completeName.empty())
        return nullptr;
    return language->GetMainFolder().FindMember(completeName);
}

} // namespace

KivOperation* CKivanoApp::GetSelectedOperation() const {
    KivlangApp* language = m_languageApp;
    if (language == nullptr || !language->IsModelLoaded())
        return nullptr;
    KivObject* object = FindModelObject(language, m_selectedOperation);
    if (object == nullptr)
        return nullptr;
    if (KivObject* target = object->GetReferenceTarget())
        object = target;
    if (!object->IsDerivedFrom(KivOperation::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivOperation*>(object);
}

void CKivanoApp::EditObjectDefinition(const std::string& completeName) {
    std::string file;
    int line = -1;
    if (const KivObject* object = FindModelObject(m_languageApp, completeName)) {
        if (const AToken* token = object->GetDeclarationToken()) {
            file = std::string(token->GetFileName().GetView());
            line = token->GetLine();
        }
    }
    // A name that resolves to nothing opens nothing (and tells nothing: the editor would only
    // report a file without name).
    if (!file.empty())
        OpenScriptFile(file + "(" + std::to_string(line) + ")");
}

std::string CKivanoApp::GetGettingStartedPath() const {
    return m_assistFolder + "/GettingStarted.html";
}

std::string CKivanoApp::GetRecentFilesListPath() const {
    return m_roamingDataFolder + "/RecentKivFiles.list.kivml";
}

std::string CKivanoApp::GetRecentWorkspaceFilesListPath() const {
    return m_roamingDataFolder + "/RecentZavuvAndMainFiles.list.kivml";
}

void CKivanoApp::InstallDemoPackage(const std::string& package) {
    ::InstallDemoPackage(package, [this](const std::string& startFolder) {
        CFolderDialog dialog("Select directory for unpacking", startFolder, m_mainWindow);
        if (dialog.exec() != QDialog::Accepted)
            return std::string();
        const QStringList chosen = dialog.selectedFiles();
        return chosen.isEmpty() ? dialog.GetFolderPath() : chosen.front().toStdString();
    });
}

bool CKivanoApp::RunDemoPackageScript(const std::string& package, const std::string& targetFolder,
                                      const std::string& descriptionFolder, bool preInstall) {
    return ::RunDemoPackageScript(package, targetFolder, descriptionFolder, preInstall);
}

ACommandContainer& CKivanoApp::GetCommandContainer() {
    return ACommandContainer::Instance();
}
