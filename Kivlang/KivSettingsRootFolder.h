#pragma once
// KivSettingsRootFolder: the root folder of Kivano's settings script. The settings are written
// in the modelling language; their root is an owner-less folder named "Settings", and each layer
// of the program (the language core, the standard class library, the user interface) derives
// its own root from this one and adds the members it reads.

#include "Kivlang/KivFolder.h"

class KivSettingsRootFolder : public KivFolder {
public:
    // An owner-less folder named "Settings" (Obligatory, Const, Normal).
    KivSettingsRootFolder();
    ~KivSettingsRootFolder() override = default;
};
