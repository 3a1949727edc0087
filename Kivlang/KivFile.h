#pragma once
// KivFile: a file value of a model: each element names a file that the model reads or writes,
// resolved against the folder of the model file in which the name was written (see AFileData).
// Its shape comes from the first assignment. KivFileVar names exactly one file.
//
// Code that holds a file name as text (the values-file load and save of the model root, the
// output files) makes a free-standing temporary file variable of it with CreateTempFileVar,
// opens the full path of its element 0, and deletes it with DeleteTempFileVar: with write back
// when it wrote the file, so that a name in URI form gets the written text back into the
// document it addresses.

#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivValueTemplate.h"
#include "Kivlang/Parser/AFileData.h"

#include <memory>
#include <string>
#include <string_view>

class KivFile : public KivValueTemplate<TFileData, AFileData> {
    KIV_RUNTIME_CLASS(KivFile)
    KivFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, const std::int32_t* sizes = nullptr)
        : KivValueTemplate(owner, name, std::move(spec), sizes) {}

    // Sets the name of element 0 (of element i).
    void SetFileNameText(const char* text);
    void SetFileNameAt(const ACollectedStr& text, int i);
    void SetFileNameTextAt(const char* text, int i);
    // Sets the forced extension of element i.
    void SetExtensionText(const char* text, int i);
    // Sets the base folder of element 0.
    void SetBaseFolder(const ACollectedStr& folder);
    // Empties element 0's name and makes its base folder the folder of the model file that
    // declares the value (of its nearest declared owner); the empty folder when there is none.
    void ResetToDeclarationFolder();
    // Writes element 0's temporary file back into what its URI addresses; true when it went into
    // an XML node.
    bool WriteBack();
    // The full path of element 0 (a URI's temporary file is filled first).
    const ACollectedStr& GetFileName() { return Data().GetFileName(0); }
};

class KivFileVar : public KivFixedShapeValue<KivFile, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivFileVar)
    // One element with the empty name and the empty base folder.
    KivFileVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The folder of the model file that declares the object (or its nearest owner with a place in the
// model text; for text a macro produced, the file where that text was written); empty when there
// is none.
std::string DeclarationFolderOf(const KivObject* object);

// A free-standing file variable "TempKivFileVar" (no owner, initialisation Denied, moment Const)
// whose element 0 has the name as written (a relative name is taken from the current folder);
// the temporary file of a name in URI form is filled at once.
std::unique_ptr<KivFileVar> CreateTempFileVar(std::string_view fileName);
// Deletes the variable, first writing its temporary file back when asked. Answers what the
// write back answered (false without one).
bool DeleteTempFileVar(std::unique_ptr<KivFileVar> variable, bool writeBack);
