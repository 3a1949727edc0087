#pragma once
// KivOprSetMechStudyRefFrame: the member "ReferenceFrame" of a mechanical study. Its
// "InertialRef" names the frame that the study takes as inertial: gravity is given in that
// frame's axes and the segments' inertia forces are taken relative to it. Only a reference frame
// there has an effect.
//
//   ReferenceFrame = { InertialRef = &Main.Ground; };
//
// KivMechObjectExcluder: a settings folder inside a study whose "Objects", and every mechanical
// object declared inside the excluder itself, are left out of that study.
//
//   KivMechObjectExcluder Skip = { Objects = {&Main.Spare, &Main.Other}; };

#include "KivModelLib/studies/KivOprSetMechSolver.h"

class KivObjectPtrArray;
class KivObjectPtrVar;

class KivOprSetMechStudyRefFrame : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivOprSetMechStudyRefFrame)
    KivOprSetMechStudyRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOprSetMechStudyRefFrame() override;

    KivObjectPtrVar& GetInertialRef() const { return *m_inertialRef; }

private:
    KivObjectPtrVar* m_inertialRef;
};

class KivMechObjectExcluder : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivMechObjectExcluder)
    KivMechObjectExcluder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechObjectExcluder() override;

    KivObjectPtrArray& GetObjects() const { return *m_objects; }

private:
    KivObjectPtrArray* m_objects;
};
