/*
 * Finds the scene host by casting the running application, and refuses any export a host does not
 * override.
 */
#include "KivStd/scene/KivSceneHost.h"

#include "Kivlang/KivlangApp.h"

KivSceneHost* KivSceneHost::Get() {
    return dynamic_cast<KivSceneHost*>(KivlangApp::GetApp());
}

bool KivSceneHost::ExportScene(const std::string&, std::string& failure) {
    failure = "There is no model scene to export.";
    return false;
}
