#pragma once
// KivSettingsRootFolder: the root folder of Kivano's settings script. The settings are written
// in the modelling language; their root is an owner-less folder named "Settings", and each layer
// of the program (the language core, the standard class library, the user interface) derives
// its own root from this one and adds the members it reads.

#include "Kivlang/KivFolder.h"

class KivStyleNumeric1;

class KivSettingsRootFolder : public KivFolder {
public:
    // An owner-less folder named "Settings" (Obligatory, Const, Normal).
    KivSettingsRootFolder();
    ~KivSettingsRootFolder() override = default;

    // The number styles of the output view, the class templates and the workspace, which the
    // user interface's settings keep; none in the roots below it.
    virtual KivStyleNumeric1* GetOutputViewNumberStyle() const { return nullptr; }
    virtual KivStyleNumeric1* GetClassTemplateNumberStyle() const { return nullptr; }
    virtual KivStyleNumeric1* GetWorkspaceNumberStyle() const { return nullptr; }
};
