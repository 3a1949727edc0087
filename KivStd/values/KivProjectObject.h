#pragma once
// KivProjectObject: the base of every object of a project (projects, their tasks, output and
// view folders) and of the descriptions; it only marks that family.
//
// KivProjectDescriptionObject: a project object that carries a description, its member
// "Description" (a KivDescription), which the project views of the user interface show.

#include "Kivlang/KivSystemFolder.h"

#include <ostream>

class KivDescription;

class KivProjectObject : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivProjectObject)
    using KivSystemFolder::KivSystemFolder;
};

class KivProjectDescriptionObject : public KivProjectObject {
    KIV_RUNTIME_CLASS(KivProjectDescriptionObject)
    KivProjectDescriptionObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivDescription* GetDescription() const { return m_description; }
    // Writes the description table of "Description" in the text mode; flags 1 leaves out every
    // tag.
    virtual void WriteDescription(std::ostream& out, int mode, int flags);

private:
    KivDescription* m_description;
};
