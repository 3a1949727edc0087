#include "gui/browser/VirtualTree.h"

#include "Kivlang/KivlangApp.h"
#include "Kivlang/WorkerNotificationCodes.h"

void MakePlaceholderTree(VirtualTreeMap& map, int loadState) {
    map.clear();
    VirtualTreeMap::GetOrCreateItem(map, loadState == WorkerProtocol::Loaded ? "/Empty" : "/Not Loaded");
}

void MakePlaceholderTree(VirtualTreeMap& map) {
    KivlangApp* app = KivlangApp::GetApp();
    MakePlaceholderTree(map, app == nullptr ? 0 : app->GetMainFolder().GetLoadState());
}
