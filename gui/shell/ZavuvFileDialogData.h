#pragma once
// ZavuvFileDialogData: what the file dialog remembers between sessions, the "File_Dialog" folder
// of the desktop's settings: the file type the user chose last (FilesOfTypeIndex) and, for each
// of the four file types (Kivlang files, macro files, text files, all files, as the window-state
// constants KivlangFiles .. AllFiles number them), the folder last used with it
// (CurrentScriptFilesPath, four texts).

#include "Kivlang/KivFolder.h"

#include <string>

class KivIntVar;
class KivStringVector;

class ZavuvFileDialogData : public KivFolder {
public:
    ZavuvFileDialogData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The file type last chosen; a stored index outside 0..3 is set to 0 first.
    int GetFilesOfTypeIndex();
    // Stores the file type chosen; an index outside 0..3 is stored as 0.
    void SetFilesOfTypeIndex(int index);
    // Makes the folder the one of the current file type.
    void SetCurrentFolder(const char* folder);
    // The folder remembered for a file type; empty for an index outside the list.
    std::string GetFolder(int index) const;

    KivIntVar* FilesOfTypeIndex;
    KivStringVector* CurrentScriptFilesPath;

private:
    int m_numberOfFileTypes = 0;
};
