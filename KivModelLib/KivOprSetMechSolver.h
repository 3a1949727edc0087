#pragma once
// KivOprSetMechSolver: the base of the settings folders of the mechanical operations and studies
// (solver settings, the study's reference frame, object excluders). It adds nothing but its place
// in the class tree.

#include "KivStd/KivOprBase.h"

class KivOprSetMechSolver : public KivOprSet {
    KIV_RUNTIME_CLASS(KivOprSetMechSolver)
    using KivOprSet::KivOprSet;
};
