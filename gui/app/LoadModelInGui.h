#pragma once
// The one way the desktop starts a model load: refusals while a plug-in of the model runs or an
// operation runs (with the offer to stop it), the open script documents saved, the main file and
// the recent list updated, and the load asked of the engine between the broadcasts 204 and 201.
// User-interface thread only.

class CMainFrame;

// `path` null or empty: the current main file again. `keepDocuments` non-zero skips saving the
// modified documents. `argument` goes to the engine's load unchanged (null: none).
void LoadModelInGui(const char* path, int keepDocuments, const char* argument);
