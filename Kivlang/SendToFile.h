#pragma once
// One file that "Send to" copies with a model: where it is, and where below the destination it
// goes (its path below the folder that all the copied files share).

#include <string>
#include <vector>

struct SendToFile {
    enum Kind : int { MainFile = 0, ModelFile = 1, ValueFile = 2 };

    std::string sourcePath;              // the file; '/' separates its components
    std::string name;                    // the name the model knows it by
    Kind kind = MainFile;                // main file, file of the model text, or file of a file value
    std::vector<std::string> components; // the path below the common folder, the file name last
};
