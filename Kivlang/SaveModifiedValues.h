#pragma once
// The modified-values file (".kivset"): the values of a model that the user changed with "Set
// Value", one statement per value, so that the changes survive to the next session:
//
//   Main.Study.nStep = 100;
//   Main.Model.Name = "abc";
//
// Each statement is the value's complete name, " = ", the brace text of its data and ";". The
// values come in the order of a value walk: depth first, the members of every folder from the
// last to the first.

#include <string>

class KivObject;

// Whether a save with nothing to write still writes the (empty) file.
enum class ModifiedValuesSave {
    Always,      // the user asked for the file: it is written even without statements
    OnlyWhenSet, // closing a model: a file of earlier sessions keeps its values unless a value was set
};

// Writes the set values of the subtree of `root` (the root itself when it is a value) into the
// file `fileName`; the folders of its path are created when missing (a failure there throws
// std::filesystem::filesystem_error). With an empty name the file that the loaded model is
// associated with is written, and nothing when it has none. The file is replaced whole: the
// text goes into a new file beside it, which is then renamed over it, so that a failure leaves
// the old file as it was (FileReplacement: a symbolic link's target is replaced and the link
// stays, the file keeps its mode, a name that is no regular file is refused); failures are
// reported in the log. File values are written with names
// relative to the folder of the values file, so that they read back as the same files. A name
// in URI form ("file://...", "x.xml#xpointer(/a/b)") is written through a temporary file.
void SaveModifiedValues(KivObject* root, const std::string& fileName,
                        ModifiedValuesSave mode = ModifiedValuesSave::Always);
