#pragma once
// AppDocuments: the files the desktop opens and saves: files of every kind by their extension,
// the project files (open, save as, close), the modified editor documents, the File menu's recent
// files, the printer of Print Setup and the jump to an object's declaration.
//
// A file opens by its kind (OpenDocumentFile):
//   1. a model file (".kiv"), a macro (".kivmcr"), a text or a settings script: the editor
//   2. a project (".kivproj"): once SaveAllModified agrees, the switch to it at the next idle
//      pass, and the recent projects list
//   3. a workspace of the former desktop (".zavuv"): a box that it is obsolete, nothing opens
//   4. a page, a document, a picture or a film: the desktop's own program
//   5. any other file, and one of 4 that no program answered: a box, then the editor
// User-interface thread.

#include <memory>
#include <string>
#include <vector>

class CKivanoApp;
class QPrinter;

class AppDocuments {
public:
    explicit AppDocuments(CKivanoApp& application);
    ~AppDocuments();
    AppDocuments(const AppDocuments&) = delete;
    AppDocuments& operator=(const AppDocuments&) = delete;

    // Steps 1 to 5: true when it gave a document or switched the project, false when nothing was
    // opened. The application's OpenDocumentFile is the door to it.
    bool OpenDocumentFile(const std::string& path);
    // The File menu's Open: the file dialog in the folder of the document in front.
    void OnFileOpen();
    void OnSaveAll();
    // Saves the window state and the user's settings, then asks to save the modified and new
    // editor documents; false when the user cancelled or a save failed (the main window's closing
    // is then called off). When the main window is closing, the engine is asked to end.
    bool SaveAllModified();
    // Saves every editor document that is modified or has no file; false when one save failed
    // (the later ones are then not saved).
    bool SaveModifiedScriptDocuments();
    void OnOpenProject();
    void OnSaveProjectAs();
    void OnCloseProject();
    void OnNewInclude();
    // Print Setup: the page set-up dialog on the application's printer, whose choices the next
    // print starts from.
    void OnFilePrintSetup();
    QPrinter& GetPrinter();
    // The recent files of the File menu (ten, newest first), kept in the open settings file.
    void AddToRecentFileList(const std::string& path);
    std::vector<std::string> GetRecentFileList() const;
    // Opens the model text where the object of that complete name is declared (its own
    // declaration, else its nearest declared owner's), at its line; nothing for a name that
    // resolves to nothing.
    void EditObjectDefinition(const std::string& completeName);

private:
    CKivanoApp& m_application;
    std::unique_ptr<QPrinter> m_printer;
};
