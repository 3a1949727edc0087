#pragma once
// A model file open in the editor: its path, title and modified state, loading and saving, the
// check for changes made to the file outside the editor, and its load state (whether the file
// belongs to the loaded model). Each document has one editor frame in the main window's
// document area. Desktop sources only (Qt).

#include <QColor>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class CExpScriptFrm;
class CExpScriptView;
class KivFileVar;

class CScriptDocument {
public:
    enum LoadState : int { NotLoaded = 0, Loaded = 1, LoadedMainFile = 2, Deleted = 3 };

    CScriptDocument();
    ~CScriptDocument();
    CScriptDocument(const CScriptDocument&) = delete;
    CScriptDocument& operator=(const CScriptDocument&) = delete;

    CExpScriptFrm* GetFrame() const { return m_frame; }
    CExpScriptView* GetFirstScriptView() const { return m_view; }

    // "NewModel" and the document's new-model number (given on the first call).
    std::string GetDefaultTitle();
    // The file name, "*" while modified, and three blanks; the default title for a document
    // without a file.
    std::string GetTitle();
    // The path the document's file value holds; empty for a document without a file.
    std::string GetFilePath() const;
    // The file value: the language's file value "File", without owner, that holds the path.
    const KivFileVar& GetFileValue() const { return *m_file; }
    bool IsModified() const;
    bool IsReadOnly() const { return m_readOnly; }

    // Reads the file into the editor; false (with a message) when it cannot be read.
    bool OnOpenDocument(const std::string& path);
    // Saves the text under the path (the document's own without one). The file is written
    // beside the old one and renamed over it, so a failed save leaves the old file as it was; a
    // read-only file is not written. False, with a message naming the file, when nothing was
    // saved: the document then stays modified.
    bool DoSave(const std::string& path = {}, bool replace = true);
    // True for a read-only document; otherwise checks for outside changes and saves a modified
    // document, false when that save failed.
    bool SaveIfModified();
    // Before the document closes: a modified document asks "Save changes to <file>?" (Yes saves,
    // No drops the changes); false when the user cancels or the save fails, and the document
    // stays open.
    bool SaveModified();
    // Looks whether the file changed outside the editor and asks whether to reload it (quiet:
    // reload a document that is not modified without asking). The frame's activation runs it.
    void CheckExternalChange(bool quiet = false);
    // Loads the document's file as the model's main file, saving it first when modified.
    void LoadAsMainFile();

    int GetLoadState() const;
    std::string GetLoadStateText() const;
    QColor GetTabColor() const;
    static std::string LoadStateText(int state);

    // The activation stamp: a process-wide count taken at construction and at each activation.
    std::int64_t GetActivationStamp() const { return m_stamp; }
    // Shows the document's frame as the active one.
    void Activate();

    // Called by the frame and the view.
    void OnModifiedChanged();
    void OnActivated();
    void OnCloseDocument();
    void OnUpdate(int hint, std::string_view text);

private:
    friend CScriptDocument* CreateScriptDocument(int tabPosition);
    void Retitle();
    void SetPathName(const std::string& path);
    void SetFileKnown(const std::filesystem::path& path);
    bool WriteFile(const std::string& path);
    bool Reload();

    std::unique_ptr<KivFileVar> m_file;
    bool m_checkingExternalChange = false;
    int m_newModelNumber = 0;
    bool m_hasKnownTime = false;
    std::filesystem::file_time_type m_knownTime{};
    bool m_readOnly = false;
    std::int64_t m_stamp = 0;
    std::int64_t m_previousStamp = 0;
    CExpScriptFrm* m_frame = nullptr;
    CExpScriptView* m_view = nullptr;
};
