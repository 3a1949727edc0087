/*
 * Builds the settings folders for solving the kinematics and resolves the solver references they
 * hold. MakeSetting creates each optional, constant member under its owner, and MakeKinematics
 * adds a solver reference and a system type to such a folder. KivKinAnlSolverOptions points its
 * three kinematics presets at m_newton1, so that member must stay declared, and therefore
 * initialised, before them. The getters cast the stored references back to solver settings on each
 * call, so a reference changed later is seen at once.
 */
#include "KivModelLib/studies/KivOprSetMechSolver.h"

#include "KivModelLib/studies/KivOprSetNLEqSolver.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"

namespace {

template <typename T> T* MakeSetting(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

// The solver is referenced, not copied, so presets given the same one share its settings. A null
// type leaves the value that the KivOprSetKinematics constructor set up.
KivOprSetKinematics* MakeKinematics(KivFolder* owner, const char* name, KivOprSetNLEqSolver* solver,
                                    KivEnumState* type) {
    auto* kinematics = MakeSetting<KivOprSetKinematics>(owner, name);
    kinematics->SetSolver(solver);
    if (type != nullptr)
        kinematics->GetType().Data()[0] = type;
    return kinematics;
}

} // namespace

// --- KivOprSetKinematics ------------------------------------------------------------------------

KivOprSetKinematics::KivOprSetKinematics(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_type(new KivEnumKinSys(this, ACollectedStr::Collect("Type"),
                               MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                               KivValueShapes::Scalar)),
      m_solver(MakeSetting<KivObjectPtrVar>(this, "Solver")),
      m_fallBackSolver(MakeSetting<KivObjectPtrArray>(this, "FallBackSolver")) {
    m_type->SetRuntimeClass(KivEnumKinSys::GetRuntimeClass());
    // Both references accept the general solver class, the same one the getters cast to.
    m_solver->AllowClass(KivOprSetNLEqSolver::GetRuntimeClass());
    m_fallBackSolver->AllowClass(KivOprSetNLEqSolver::GetRuntimeClass());
}

KivOprSetNLEqSolver* KivOprSetKinematics::GetSolver() const {
    return dynamic_cast<KivOprSetNLEqSolver*>(m_solver->GetObjectAt(0));
}

// Empty elements are dropped, so positions in the result need not match those in the member: three
// elements with the second empty give two solvers, the third element at index 1.
std::vector<KivOprSetNLEqSolver*> KivOprSetKinematics::GetFallBackSolvers() const {
    std::vector<KivOprSetNLEqSolver*> solvers;
    for (int i = 0; i < m_fallBackSolver->Data().GetCount(); ++i)
        if (auto* solver = dynamic_cast<KivOprSetNLEqSolver*>(m_fallBackSolver->GetObjectAt(i)))
            solvers.push_back(solver);
    return solvers;
}

void KivOprSetKinematics::SetSolver(KivOprSetNLEqSolver* solver) {
    // Only element 0 is written, the one GetSolver reads; a null solver leaves the reference
    // empty.
    m_solver->Data()[0] = TObjectPtrData{solver, nullptr};
}

// --- KivKinAnlSolverOptions ---------------------------------------------------------------------

KivKinAnlSolverOptions::KivKinAnlSolverOptions(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_newton1(MakeSetting<KivOprSetNLEqSolverNewton>(this, "Newton1")),
      m_newton2(MakeSetting<KivOprSetNLEqSolverNewton>(this, "Newton2")),
      m_continuation1(MakeSetting<KivOprSetNLEqSolverCont>(this, "Continuation1")),
      m_kinSolDet1(MakeKinematics(this, "KinSolDet1", m_newton1, KivEnumConstants::KIN_SYS_DET1())),
      m_kinSolDet2(MakeKinematics(this, "KinSolDet2", m_newton1, KivEnumConstants::KIN_SYS_DET2())),
      m_kinSolOverDet1(
          MakeKinematics(this, "KinSolOverDet1", m_newton1, KivEnumConstants::KIN_SYS_OVER_DET1())),
      m_useNormalizedEulerPar(MakeSetting<KivSwitchVar>(this, "UseNormalizedEulerParInJacobianOnOff")) {
    // Without the constant, Newton2 keeps the type it was constructed with.
    if (KivEnumState* gss = KivEnumConstants::NEWTON_GSS())
        m_newton2->GetType().Data()[0] = gss;
    m_useNormalizedEulerPar->SetOn(false);
    // The switch remains readable through IsUseNormalizedEulerParInJacobianOn; the access level
    // only marks it and carries the message.
    m_useNormalizedEulerPar->GetMemberSpec().SetAccess(AccessLevel::Deprecated,
                                                       "Internal option. Use not recommeded!");
}

bool KivKinAnlSolverOptions::IsUseNormalizedEulerParInJacobianOn() const {
    return m_useNormalizedEulerPar->IsOn();
}
