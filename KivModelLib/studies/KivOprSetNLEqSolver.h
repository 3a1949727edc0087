#pragma once
// The settings of the nonlinear-equation solvers that the kinematic analysis builds:
//   KivOprSetNLEqSolver        "MaxIteration" (2000), "SearchIntervalLength" (1.0) and "Type",
//                              the solver (NEWTON_RELAX)
//   KivOprSetNLEqSolverNewton  adds "MaxLineSearchIteration" (20)
//   KivOprSetNLEqSolverCont    a continuation solver: "Type" CONTINUATION1, and
//                              "MaxLineSearchIteration" (20), "InitStepSize" (0.2), "NomAngle"
//                              (5 degrees in radians), "NomContraction" (2.0), "NomDistance" (0.4)
// A model declares them, or changes the presets of a kinematic analysis's "SolverOptions":
//
//   KivOprSetNLEqSolverNewton MyNewton = { MaxIteration = 50; Type = NEWTON_GSS; };

#include "KivStd/values/KivOprBase.h"

#include "KivModelLib/studies/KivMechSolverEnums.h"

class KivFloatVar;
class KivIntVar;

class KivOprSetNLEqSolver : public KivOprSetSolver {
    KIV_RUNTIME_CLASS(KivOprSetNLEqSolver)
    KivOprSetNLEqSolver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    int GetMaxIteration() const;
    double GetSearchIntervalLength() const;
    // The solver that "Type" chooses.
    NewtonSolverKind GetSolverKind() const { return m_type->GetKind(); }

    KivIntVar& GetMaxIterationMember() const { return *m_maxIteration; }
    KivFloatVar& GetSearchIntervalLengthMember() const { return *m_searchIntervalLength; }
    KivEnumNewtonSolver& GetType() const { return *m_type; }

private:
    KivIntVar* m_maxIteration;
    KivFloatVar* m_searchIntervalLength;
    KivEnumNewtonSolver* m_type;
};

class KivOprSetNLEqSolverNewton : public KivOprSetNLEqSolver {
    KIV_RUNTIME_CLASS(KivOprSetNLEqSolverNewton)
    KivOprSetNLEqSolverNewton(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    int GetMaxLineSearchIteration() const;

private:
    KivIntVar* m_maxLineSearchIteration;
};

class KivOprSetNLEqSolverCont : public KivOprSetNLEqSolver {
    KIV_RUNTIME_CLASS(KivOprSetNLEqSolverCont)
    KivOprSetNLEqSolverCont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    int GetMaxLineSearchIteration() const;
    double GetInitStepSize() const;
    double GetNomAngle() const;
    double GetNomContraction() const;
    double GetNomDistance() const;

private:
    KivIntVar* m_maxLineSearchIteration;
    KivFloatVar* m_initStepSize;
    KivFloatVar* m_nomAngle;
    KivFloatVar* m_nomContraction;
    KivFloatVar* m_nomDistance;
};
