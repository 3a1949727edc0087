#pragma once
// The open model files of the editor: opening a file at a line (the one way links, trees and
// the command line open a file), finding an open document by its file, and the list of open
// documents. Desktop sources only (Qt).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CExpScriptView;
class CScriptDocument;
class KivlangApp;
class QMdiArea;

// The document area the editor frames go into (the main window's); the markup's file links open
// their files through it (SetScriptFileOpener) while it is set. Until one is set no file
// opens.
void SetScriptDocumentArea(QMdiArea* area);
QMdiArea* GetScriptDocumentArea();
// The list of recent model files that opened and saved files join; empty: none.
void SetRecentModelFilesPath(std::string path);
const std::string& GetRecentModelFilesPath();

// What the documents ask of the model's load, installed by the parts that provide it.
struct ScriptModelHooks {
    // The language application whose model the documents' files belong to; none by default.
    std::function<KivlangApp*()> application;
    // How many model loads ran since start-up; by default 0 until the application holds a model.
    std::function<int()> loadCount;
    // Loads the model with this main file.
    std::function<void(const std::string& mainFile)> loadModel;
    // The main file of the last model load; by default the engine's main file.
    std::function<std::string()> lastMainFile;
    // Forgets the records of the previous model's views.
    std::function<void()> resetModelViewDefinitions;
    // Closes the assistant when it is open.
    std::function<void()> closeAssistant;
};
ScriptModelHooks& GetScriptModelHooks();

// Opens the file that `fileAndLine` names (a path, optionally with its line) in the editor, or
// brings its open document forward, and goes to a line given as a trailing "(n)". With
// `offerMainFile` the file is offered as the model's main file. Null for an empty name or a
// missing file (which is reported).
CScriptDocument* OpenScriptFile(std::string_view fileAndLine, bool offerMainFile = false);
// A new document without a file.
CScriptDocument* NewScriptDocument();
// The open document whose file is the same file as the path, or null.
CScriptDocument* FindScriptDocument(std::string_view path);
// The document of the active frame and its editor view, or null.
CScriptDocument* GetActiveScriptDocument();
CExpScriptView* GetActiveScriptView();
void ForEachScriptDocument(const std::function<void(CScriptDocument&)>& function);
// The documents in the order of their tabs.
std::vector<CScriptDocument*> GetOpenScriptDocuments();
// Every document's path with a newline after each.
std::string GetOpenScriptDocumentPaths();
// Brings every editor frame's title, load state and tab colour up to date (a model load or an
// operation changed which files belong to the model).
void RefreshScriptFrames();
// "Close All But This": closes every document but the active one, in tab order, each after its
// save question; a cancelled question keeps that document and every later one open.
void CloseAllScriptDocumentsButActive();
// Closes every document without asking (the end of the session).
void CloseAllScriptDocuments();
// The new-model numbers start again at 1 (only while no document is open).
void ResetNewModelNumbers();

// The process-wide counters of the documents: the activation stamp and the new-model number.
std::int64_t NextScriptActivationStamp();
int NextNewModelNumber();
