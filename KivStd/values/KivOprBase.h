#pragma once
// The bases of the small folders in which operations and studies keep their settings and data.
// They add nothing but their place in the class tree: settings folders derive from KivOprSet
// (the settings of numerical solvers from KivOprSetSolver), data folders from KivOprData, and
// the output folders of studies from KivOprBase directly. A model cannot declare them; it can
// name them as the class of a reference.

#include "Kivlang/KivFolder.h"

class KivOprBase : public KivFolder {
    KIV_RUNTIME_CLASS(KivOprBase)
    using KivFolder::KivFolder;
};

class KivOprData : public KivOprBase {
    KIV_RUNTIME_CLASS(KivOprData)
    using KivOprBase::KivOprBase;
};

class KivOprSet : public KivOprBase {
    KIV_RUNTIME_CLASS(KivOprSet)
    using KivOprBase::KivOprBase;
};

class KivOprSetSolver : public KivOprSet {
    KIV_RUNTIME_CLASS(KivOprSetSolver)
    using KivOprSet::KivOprSet;
};
