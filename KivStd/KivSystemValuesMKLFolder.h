#pragma once
// System.Lib.MKL: the settings of the dense linear-algebra library. Kivano calls OpenBLAS for
// that work: NumThreads is the number of threads it uses (1 unless a model sets it).
// CBWR (conditional bitwise reproducibility) and DynamicsOnOff are kept for models that set
// them, with no effect on OpenBLAS, whose results do not depend on a branch and which does not
// adjust its thread count by itself; the CBWR_* constants name the branches. PARDISO_OnOff
// selects the sparse solver of the kinematic analysis for non-definite and non-symmetric
// systems.

#include "Kivlang/KivSystemFolder.h"

class KivIntVar;

class KivSystemValuesMKLFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesMKLFolder)
    KivSystemValuesMKLFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Gives OpenBLAS the thread count of NumThreads; a count below 1 is reported as an
    // important warning and leaves the thread count as it was.
    void ApplySettings() override;

    // The branch a new folder's CBWR starts with: CBWR_AUTO (2).
    static constexpr int kAutomaticBranch = 2;

private:
    KivIntVar* m_threads;
};
