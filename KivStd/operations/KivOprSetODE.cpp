/*
 * Builds the settings of an integration as members of a folder and reads them back as plain
 * numbers and switches. The constructors create the members first and then write the defaults into
 * them. The getters read the members at each call, so a value changed later is seen without any
 * refresh.
 */
#include "KivStd/operations/KivOprSetODE.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

namespace {

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name) {
    return CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

KivVar* MakeNumber(KivFolder* owner, const char* name) {
    return CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

// Built by hand instead of through CreateMember, so the scalar shape, the member specification and
// the runtime class are all given here.
KivEnumSolverODE* MakeSolverType(KivFolder* owner) {
    auto* type = new KivEnumSolverODE(
        owner, ACollectedStr::Collect("Type"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar);
    type->SetRuntimeClass(KivEnumSolverODE::GetRuntimeClass());
    return type;
}

} // namespace

KivOprSetRungeKutta::KivOprSetRungeKutta(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetODEBase(owner, name, std::move(spec)), m_embedded(MakeSwitch(this, "EmbeddedOnOff")),
      m_adaptStepsize(MakeSwitch(this, "AdaptStepsizeOnOff")) {
    m_adaptStepsize->SetOn(true);
    m_embedded->SetOn(true);
}

bool KivOprSetRungeKutta::IsEmbeddedOn() const {
    return m_embedded->IsOn();
}

bool KivOprSetRungeKutta::IsAdaptStepsizeOn() const {
    return m_adaptStepsize->IsOn();
}

KivOprSetODE::KivOprSetODE(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetODEBase(owner, name, std::move(spec)), m_type(MakeSolverType(this)),
      m_dt0(MakeNumber(this, "dt0")), m_absTol(MakeNumber(this, "AbsTol")),
      m_relTol(MakeNumber(this, "RelTol")),
      m_rungeKutta(CreateMember<KivOprSetRungeKutta>(this, "RK", InitDemand::Optional, EvalMoment::Const)) {
    // The constant may not be found; the type then keeps the state a new value starts with,
    // ODE_RK12.
    if (KivEnumState* dormandPrince = KivEnumConstants::ODE_RK45dp())
        m_type->Data()[0] = dormandPrince;
    m_dt0->Data()[0] = 0.001;
    m_absTol->Data()[0] = 0.00001;
    m_relTol->Data()[0] = 0.00001;
}

// The setting is a single number, held in element 0.
double KivOprSetODE::GetDt0() const {
    return m_dt0->Data()[0];
}

double KivOprSetODE::GetAbsTol() const {
    return m_absTol->Data()[0];
}

double KivOprSetODE::GetRelTol() const {
    return m_relTol->Data()[0];
}
