#pragma once
// The settings of an integration of ordinary differential equations:
//   KivEnumSolverODE     the method: ODE_RK12, ODE_RK23, ODE_RK4, ODE_RK45f, ODE_RK45dp,
//                        ODE_SG12 or ODE_RADAU5 (numbers 0 to 6); a new value holds ODE_RK12
//   KivOprSetODEBase     the base of the integration settings; declares no members
//   KivOprSetODE         "Type" (ODE_RK45dp), "dt0" (0.001), "AbsTol" and "RelTol" (1e-5) and
//                        "RK", the Runge-Kutta switches
//   KivOprSetRungeKutta  "EmbeddedOnOff" and "AdaptStepsizeOnOff", both On
// Models cannot name these classes; the system's own code makes them through their factories.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"
#include "KivStd/values/KivOprBase.h"

#include <cstdint>

class KivSwitchVar;
class KivVar;

// The numbers of KivEnumSolverODE's states.
enum class SolverODEKind : std::int32_t {
    ODE_RK12 = 0,
    ODE_RK23 = 1,
    ODE_RK4 = 2,
    ODE_RK45f = 3,
    ODE_RK45dp = 4,
    ODE_SG12 = 5,
    ODE_RADAU5 = 6,
};

class KivEnumSolverODE : public KivListedEnum<&KivEnumStates::KivEnumSolverODE> {
    KIV_RUNTIME_CLASS(KivEnumSolverODE)
    using KivListedEnum::KivListedEnum;

    // The table of the allowed states, in order.
    static const KivEnumStateTable& GetEnumStates() { return KivEnumStates::KivEnumSolverODE(); }
    SolverODEKind GetKind() const { return static_cast<SolverODEKind>(GetValue()); }
};

class KivOprSetODEBase : public KivOprSetSolver {
    KIV_RUNTIME_CLASS(KivOprSetODEBase)
    using KivOprSetSolver::KivOprSetSolver;
};

class KivOprSetRungeKutta : public KivOprSetODEBase {
    KIV_RUNTIME_CLASS(KivOprSetRungeKutta)
    KivOprSetRungeKutta(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    bool IsEmbeddedOn() const;
    bool IsAdaptStepsizeOn() const;

private:
    KivSwitchVar* m_embedded;
    KivSwitchVar* m_adaptStepsize;
};

class KivOprSetODE : public KivOprSetODEBase {
    KIV_RUNTIME_CLASS(KivOprSetODE)
    KivOprSetODE(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    SolverODEKind GetSolverKind() const { return m_type->GetKind(); }
    double GetDt0() const;
    double GetAbsTol() const;
    double GetRelTol() const;

    KivEnumSolverODE& GetType() const { return *m_type; }
    KivOprSetRungeKutta& GetRungeKutta() const { return *m_rungeKutta; }

private:
    KivEnumSolverODE* m_type;
    KivVar* m_dt0;
    KivVar* m_absTol;
    KivVar* m_relTol;
    KivOprSetRungeKutta* m_rungeKutta;
};
