#pragma once
// The model-file editor's part of every editor view: the language's colouring, the editing aids
// and the editor's commands. Installed at start-up; views made afterwards get it.

// Gives every editor view made from now on the editor's part; again later changes nothing.
void InstallScriptEditor();
// Views made from now on stay plain (the end of the session).
void UninstallScriptEditor();
