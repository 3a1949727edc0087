#pragma once
// The optimisation study: the design study that searches for the design values minimising one
// design measure, the objective, subject to the other design measures as constraints and to the
// bounds of the design variables:
//
//   KivOptStudy Opt = {
//     Analysis = { KivOperation &Run = Main.Study.InverseDynamics; };
//     KivDesVar Mass = { Val = Main.m; Min = 0.5; Max = 5; };
//     KivDesMeasure Miss = { Val = (Main.Drive.Reaction.Fout[0] - 9.81)^2; Type = ObjectiveFun; };
//     KivDesMeasure Limit = { Val = Main.m - 2; Type = LessThanZero; };
//     Optimization.Solver = OptFeasibleDirSearch2;
//   };
//   operation Main.Opt.Optimization
//
//   KivOptStudy               sorts its design measures into the objective, the equality
//                             constraints (EqualToZero) and the inequality constraints
//                             (LessThanZero, GreaterThanZero: the negated value must be at most 0);
//                             one output row per iteration, IterationStep its abscissa
//   KivOptStudyOpr            "Optimization": the optimiser's settings and the run
//   KivOptStudyOprSolverData  what the optimiser holds after each iteration
//   KivEnumOptSolver          OptSimpleSearch, OptFeasibleDirSearch1, OptFeasibleDirSearch2,
//                             OptComplexPenalty
//
// The per-constraint settings (ConstraintActivationTolArr) list the equality constraints, the
// inequality constraints, then the lower and the upper bound of each design variable in turn.

#include "KivModelLib/studies/KivDesStudy.h"
#include "KivStd/values/KivOprBase.h"
#include "Kivlang/KivEnum.h"

#include <memory>
#include <vector>

class AOptStudyProblem;
class KivDesMeasure;
class KivIntVar;
class KivMatrix;
class KivOptStudyOpr;
class KivVar;
class KivVector;
class OptimisationRun;

class KivEnumOptSolver : public KivEnum {
    KIV_RUNTIME_CLASS(KivEnumOptSolver)
    KivEnumOptSolver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                     const std::int32_t* sizes = nullptr);

    // The four solver states of the global root, in order; empty while there is no root.
    static const KivEnumStateTable& GetEnumStates();
};

class KivOptStudyOprSolverData : public KivOprData {
    KIV_RUNTIME_CLASS(KivOptStudyOprSolverData)
    KivOptStudyOprSolverData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVector& GetObjective() const { return *m_objective; }
    KivMatrix& GetConstraints() const { return *m_constraints; }
    KivMatrix& GetDesVars() const { return *m_desVars; }
    // Objective (members), Constraints (constraints × members), DesVars (variables × members).
    void Shape(int members, int constraints, int variables);

private:
    KivVector* m_objective;
    KivMatrix* m_constraints;
    KivMatrix* m_desVars;
};

class KivOptStudy : public KivDesStudy {
    KIV_RUNTIME_CLASS(KivOptStudy)
    KivOptStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOptStudy() override;

    KivFloatVar& GetIterationStep() const { return *m_iterationStep; }
    KivIntVar& GetMaxIterationStep() const { return *m_maxIterationStep; }
    KivOptStudyOpr& GetOptimization() const { return *m_optimization; }

    // The sorted design measures (rebuilt by SortDesignMeasures).
    KivDesMeasure* GetObjective() const { return m_objective; }
    const std::vector<KivDesMeasure*>& GetEqualities() const { return m_equalities; }
    const std::vector<KivDesMeasure*>& GetInequalities() const { return m_inequalities; }
    // The objective and the two constraint lists from the design measures' Type; two
    // objectives or none stop the load.
    void SortDesignMeasures();

    // The design measures are sorted when the design values are evaluated.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // IterationStep gets MaxIterationStep states; then the outputs are built.
    void DoLoadPostProcess() override;

    // The log stream of a run: LogFile opened again for appending when an earlier run closed
    // it; null without LogFile. Throws the fatal file error when it cannot be opened.
    std::ostream* OpenLogForRun();
    void CloseLog();

private:
    KivFloatVar* m_iterationStep;
    KivIntVar* m_maxIterationStep;
    KivOptStudyOpr* m_optimization;
    KivDesMeasure* m_objective = nullptr;
    std::vector<KivDesMeasure*> m_equalities;
    std::vector<KivDesMeasure*> m_inequalities;
    std::unique_ptr<std::ofstream> m_runLog;
};

class KivOptStudyOpr : public KivOperation {
    KIV_RUNTIME_CLASS(KivOptStudyOpr)
    KivOptStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOptStudyOpr() override;

    KivEnumOptSolver& GetSolver() const { return *m_solver; }
    KivOptStudyOprSolverData& GetSolverData() const { return *m_solverData; }
    AOptStudyProblem* GetProblem() const { return m_problem.get(); }

    // After the configuration values: the arrays checked against, or filled from, their scalar
    // partners, the Complex settings checked and SolverData shaped.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void Execute(AWorkerControl* record) override;

private:
    KivOptStudy* Study() const;
    // The arrays and SolverData for the study's current measure lists; the overriding arrays are
    // reported at the load only.
    void PrepareSettings(KivOptStudy& study, bool atLoad);

    KivEnumOptSolver* m_solver;
    KivVar* m_objectiveTol;
    KivVar* m_designTol;
    KivVector* m_designTolArr;
    KivVar* m_activationTol;
    KivVector* m_activationTolArr;
    KivVar* m_perturbation;
    KivVector* m_perturbationArr;
    KivIntVar* m_populationSize;
    KivVar* m_boxSize;
    KivVector* m_boxSizeArr;
    KivVar* m_complexAlpha;
    KivIntVar* m_complexMaxRepeat;
    KivVar* m_complexPenalty;
    KivVar* m_complexPenaltyExponent;
    KivVar* m_complexFailedPenalty;
    KivOptStudyOprSolverData* m_solverData;
    std::unique_ptr<AOptStudyProblem> m_problem;
    // The optimiser and its penalty form of the last run.
    std::unique_ptr<OptimisationRun> m_run;
};
