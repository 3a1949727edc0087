/*
 * Resets a tree map to one placeholder item chosen by the load state.
 */
#include "gui/browser/VirtualTree.h"

#include "Kivlang/WorkerNotificationCodes.h"

void MakePlaceholderTree(VirtualTreeMap& map, int loadState) {
    map.clear();
    VirtualTreeMap::GetOrCreateItem(map, loadState == WorkerProtocol::Loaded ? "/Empty" : "/Not Loaded");
}
