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

// Writes the set values of the subtree of `root` (the root itself when it is a value) into the
// file `fileName`, replacing it; the folders of its path are created when missing (a failure
// there throws std::filesystem::filesystem_error). With an empty name the file that the loaded
// model is associated with is written, and nothing when it has none. A file that cannot be
// opened is reported in the log and nothing is written. A name in URI form (with "://" or an
// "#xpointer(" part) is written through a temporary file.
void SaveModifiedValues(KivObject* root, const std::string& fileName);
