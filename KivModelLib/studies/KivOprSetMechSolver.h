#pragma once
// The settings folders of the mechanical operations' solvers.
//   KivOprSetMechSolver     the base of the mechanical solver settings; declares no members
//   KivOprSetKinematics     one way to solve the kinematics: "Type" (KIN_SYS_DET1), the kind of
//                           system; "Solver", the nonlinear-equation solver settings to use
//                           (none); "FallBackSolver", further solver settings tried in order when
//                           it fails (empty)
//   KivKinAnlSolverOptions  the presets of a kinematic analysis ("SolverOptions"): the solver
//                           settings "Newton1", "Newton2" (NEWTON_GSS) and "Continuation1", the
//                           kinematic settings "KinSolDet1", "KinSolDet2" and "KinSolOverDet1"
//                           (each solving with "Newton1"), and the internal switch
//                           "UseNormalizedEulerParInJacobianOnOff" (Off)
//
//   KivOprSetKinematics MyKin = { Type = KIN_SYS_OVER_DET1; Solver = &Main.MyNewton; };

#include "KivStd/values/KivOprBase.h"

#include "KivModelLib/studies/KivMechSolverEnums.h"

#include <vector>

class KivObjectPtrArray;
class KivObjectPtrVar;
class KivOprSetNLEqSolver;
class KivOprSetNLEqSolverCont;
class KivOprSetNLEqSolverNewton;
class KivSwitchVar;

class KivOprSetMechSolver : public KivOprSet {
    KIV_RUNTIME_CLASS(KivOprSetMechSolver)
    using KivOprSet::KivOprSet;
};

class KivOprSetKinematics : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivOprSetKinematics)
    KivOprSetKinematics(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The kind of system that "Type" chooses.
    KinSysKind GetSystemKind() const { return m_type->GetKind(); }
    // The solver settings "Solver" points to; null when it points to none.
    KivOprSetNLEqSolver* GetSolver() const;
    // The solver settings of "FallBackSolver", in order, without the elements that point to none.
    std::vector<KivOprSetNLEqSolver*> GetFallBackSolvers() const;
    // Points "Solver" to `solver` (none for null), as a default of the folder that owns this one.
    void SetSolver(KivOprSetNLEqSolver* solver);

    KivEnumKinSys& GetType() const { return *m_type; }
    KivObjectPtrVar& GetSolverMember() const { return *m_solver; }
    KivObjectPtrArray& GetFallBackSolverMember() const { return *m_fallBackSolver; }

private:
    KivEnumKinSys* m_type;
    KivObjectPtrVar* m_solver;
    KivObjectPtrArray* m_fallBackSolver;
};

class KivKinAnlSolverOptions : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivKinAnlSolverOptions)
    KivKinAnlSolverOptions(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivOprSetNLEqSolverNewton& GetNewton1() const { return *m_newton1; }
    KivOprSetNLEqSolverNewton& GetNewton2() const { return *m_newton2; }
    KivOprSetNLEqSolverCont& GetContinuation1() const { return *m_continuation1; }
    KivOprSetKinematics& GetKinSolDet1() const { return *m_kinSolDet1; }
    KivOprSetKinematics& GetKinSolDet2() const { return *m_kinSolDet2; }
    KivOprSetKinematics& GetKinSolOverDet1() const { return *m_kinSolOverDet1; }
    // Whether the position Jacobian uses the normalised Euler parameters of the segments.
    bool IsUseNormalizedEulerParInJacobianOn() const;
    KivSwitchVar& GetUseNormalizedEulerParInJacobianOnOff() const { return *m_useNormalizedEulerPar; }

private:
    KivOprSetNLEqSolverNewton* m_newton1;
    KivOprSetNLEqSolverNewton* m_newton2;
    KivOprSetNLEqSolverCont* m_continuation1;
    KivOprSetKinematics* m_kinSolDet1;
    KivOprSetKinematics* m_kinSolDet2;
    KivOprSetKinematics* m_kinSolOverDet1;
    KivSwitchVar* m_useNormalizedEulerPar;
};
