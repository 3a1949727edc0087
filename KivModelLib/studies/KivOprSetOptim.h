#pragma once
// The settings folders of the optimisers that older muscle studies named; the mechanical
// operations no longer read them, and a model meets them only as deprecated members.
//   KivOprSetOptim         the base; declares no members
//   KivOprSetNRSimplex     "Zero" (1e-6), "CoefZeroRel" (100.0)
//   KivOprSetZIVorQP       "Zero" (1e-6), "Pert" (0.0)
//   KivOprSetZIVorSimplex  "Zero" (1e-6)

#include "KivStd/values/KivOprBase.h"

class KivVar;

class KivOprSetOptim : public KivOprSetSolver {
    KIV_RUNTIME_CLASS(KivOprSetOptim)
    using KivOprSetSolver::KivOprSetSolver;
};

class KivOprSetNRSimplex : public KivOprSetOptim {
    KIV_RUNTIME_CLASS(KivOprSetNRSimplex)
    KivOprSetNRSimplex(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    double GetZero() const;
    double GetCoefZeroRel() const;

private:
    KivVar* m_zero;
    KivVar* m_coefZeroRel;
};

class KivOprSetZIVorQP : public KivOprSetOptim {
    KIV_RUNTIME_CLASS(KivOprSetZIVorQP)
    KivOprSetZIVorQP(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    double GetZero() const;
    double GetPert() const;

private:
    KivVar* m_zero;
    KivVar* m_pert;
};

class KivOprSetZIVorSimplex : public KivOprSetOptim {
    KIV_RUNTIME_CLASS(KivOprSetZIVorSimplex)
    KivOprSetZIVorSimplex(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    double GetZero() const;

private:
    KivVar* m_zero;
};
