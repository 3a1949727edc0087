// The application's services that panes, dialogs and the command line share: the selected
// operation as an object, the editor jump to an object's definition, and the paths of the start
// page and the recent lists.

#include "gui/app/CKivanoApp.h"

#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ACommandContainer.h"
#include "gui/kit/CFolderDialog.h"
#include "gui/shell/DemoPackages.h"

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/DeclarationPlace.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"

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
    const KivObject* object = FindModelObject(m_languageApp, completeName);
    const std::vector<DeclarationPlace> places =
        object != nullptr ? GetDeclarationPlaces(*object) : std::vector<DeclarationPlace>();
    // A name that resolves to nothing, or to an object the model text does not declare, opens
    // nothing (and tells nothing: the editor would only report a file without name). Of several
    // places the editor opens the main one, the declaration.
    if (!places.empty() && !places.front().file.empty())
        OpenScriptFile(places.front().file + "(" + std::to_string(places.front().line) + ")");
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
