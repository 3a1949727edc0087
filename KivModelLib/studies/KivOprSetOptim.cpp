/*
 * Creates the members of the optimiser settings folders with their defaults and reads them back.
 * Each constructor fills its own members through MakeNumber, and the getters return the first
 * element without any check.
 */
#include "KivModelLib/studies/KivOprSetOptim.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"

namespace {

// The value is only a default: the member is Optional, so a model may give its own.
KivVar* MakeNumber(KivFolder* owner, const char* name, double value) {
    auto* number = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    number->Data()[0] = value;
    return number;
}

} // namespace

KivOprSetNRSimplex::KivOprSetNRSimplex(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetOptim(owner, name, std::move(spec)), m_zero(MakeNumber(this, "Zero", 1e-6)),
      m_coefZeroRel(MakeNumber(this, "CoefZeroRel", 100.0)) {}

double KivOprSetNRSimplex::GetZero() const {
    return m_zero->Data()[0];
}

double KivOprSetNRSimplex::GetCoefZeroRel() const {
    return m_coefZeroRel->Data()[0];
}

// "Zero" is declared separately by each of the three folders, as the common base has no members; a
// new default must be changed in each constructor.
KivOprSetZIVorQP::KivOprSetZIVorQP(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetOptim(owner, name, std::move(spec)), m_zero(MakeNumber(this, "Zero", 1e-6)),
      m_pert(MakeNumber(this, "Pert", 0.0)) {}

double KivOprSetZIVorQP::GetZero() const {
    return m_zero->Data()[0];
}

double KivOprSetZIVorQP::GetPert() const {
    return m_pert->Data()[0];
}

KivOprSetZIVorSimplex::KivOprSetZIVorSimplex(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetOptim(owner, name, std::move(spec)), m_zero(MakeNumber(this, "Zero", 1e-6)) {}

double KivOprSetZIVorSimplex::GetZero() const {
    return m_zero->Data()[0];
}
