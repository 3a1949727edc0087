#pragma once
// The state of a pane kept as window-state script: its data folder written as text, and the
// text read back into the folder.
//
// Writing uses the model-text writer from indentation 0: no class names, folders in full,
// members in declaration order, members whose initialisation is Denied left out, values' data
// (no expressions), reals with 7 significant digits. Reading parses the text with the
// window-state parser, runs the load passes on the folder (members bound to the names, names
// linked, dependencies looked up, moments settled), evaluates every value of the folder at
// moment Const, runs the post-load pass, and takes back every link the parse made.
//
// What goes wrong is reported in the log with its place; a member the text does not mention
// keeps its data.

#include <functional>
#include <string>
#include <string_view>

class KivFolder;
struct ModelTextOptions;

std::string WriteWorkspaceState(const KivFolder& folder);
// The options of that writer.
const ModelTextOptions& WorkspaceTextOptions();

// Reads the text (named `fileName` in messages) into the folder. True when the text parsed
// without a syntax error and the passes and evaluation ended without a message that stopped
// them; false otherwise, and for an empty text, which changes nothing.
bool RestoreWorkspaceState(KivFolder& folder, std::string_view text, const char* fileName = "window-state");

// Reads the text into the folder only when the text itself is sound: it is scanned and parsed
// first with the folder untouched, and a text that fails there (a scanner message, a syntax
// error, a message or error of the grammar) is reported in the log and changes nothing, not even
// `beforeRead`. Then `beforeRead` runs and the text is read as RestoreWorkspaceState reads it.
// When the load passes or the evaluation fail there, the message goes to the log and the
// folder's values are read back from the text it had before (through `restoreBefore` when given,
// which gets that text). Nothing is written to any file. True when the text was read.
bool RestoreWorkspaceStateChecked(KivFolder& folder, std::string_view text, const char* fileName,
                                  const std::function<void()>& beforeRead = {},
                                  const std::function<void(const std::string&)>& restoreBefore = {});
