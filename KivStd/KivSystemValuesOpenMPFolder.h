#pragma once
// System.Lib.OpenMP: DynamicsOnOff, whether the OpenMP run time may adjust the number of its
// threads by itself (0, off, unless a model sets it).

#include "Kivlang/KivSystemFolder.h"

class KivIntVar;

class KivSystemValuesOpenMPFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesOpenMPFolder)
    KivSystemValuesOpenMPFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Turns the OpenMP run time's dynamic adjustment on when DynamicsOnOff is not 0, else off.
    void ApplySettings() override;

private:
    KivIntVar* m_dynamic;
};
