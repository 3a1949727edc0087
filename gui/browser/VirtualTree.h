#pragma once
// The virtual tree a browser pane shows when it has nothing of its own to show.

#include "gui/browser/TreeElement.h"

// Clears the map and leaves the root with one item: "Empty" when the model is loaded (load state
// `loadState` WorkerProtocol::Loaded), "Not Loaded" otherwise.
void MakePlaceholderTree(VirtualTreeMap& map, int loadState);
