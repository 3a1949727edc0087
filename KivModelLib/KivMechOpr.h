#pragma once
// The mechanical operations: what a mechanical study holds and the worker runs over the study's
// time points.
//
//   KivMechOprBase        the study it works on (its owner) and the two preliminary services
//   KivMechOpr            the execution frame: design update, load-time positions, PreOperation,
//                         the analysis, PostOperation, run time; browsing of the recorded rows
//   KivMechOprSubProcess  PreOperation/PostOperation: runs the operations it holds, in order
//   KivMechOprDeprecated  stands for a removed operation and does nothing
//   KivMechOprKinAnl      the kinematic analysis of every time step (or of one chosen step)
//   KivMechOprInvDynAnl   the kinematic analysis, then the equilibrium of the reactions
//
// A step that fails is not recorded: the output rows of a run hold results only, the rows of the
// earlier steps stay, and the output files get their footers on every way out of a run.

#include "KivModelLib/KivOprSetMechSolver.h"
#include "KivStd/KivOperation.h"
#include "core/t_ErrVal.h"

#include <chrono>
#include <memory>
#include <vector>

namespace AMech {
class CKinOptProbConstrainedDiagWeightedLeastSquare;
class CKinSolver_ApproximateVelAccAnal;
class CKinSolver_NewtonRaphson;
class CKinSolver_Optimization_NewtonRaphson;
} // namespace AMech
namespace AMechStudy {
class CKivMechStudyModel;
}

template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;
class KivFDKSolverType;
class KivIntVar;
class KivKinAnlSolverOptions;
class KivKinSolverType;
class KivMechStudyBase;
class KivObjectPtrVar;
class KivSwitchVar;
class KivVar;
class KivMechOprSubProcess;

class KivMechOprBase : public KivOperation {
    KIV_RUNTIME_CLASS(KivMechOprBase)
    KivMechOprBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, void* unused = nullptr);

    static KivMechOprBase* DynamicCast(KivObject* object);
    // The owner when it is a mechanical study; null otherwise.
    virtual KivMechStudyBase* GetStudy() const;
    // The name with every "_" turned into a blank.
    std::string GetDisplayName() const;

    virtual void UpdateDesignVariables();
    virtual void RestoreLoadTimePositions();
    virtual bool UpdatesDesignVariablesFirst() { return false; }
    virtual bool RestoresLoadTimePositionsFirst() { return false; }
    virtual void RunAnalysis(AWorkerControl* record) {}
};

class KivMechOprSubProcess : public KivMechOprBase {
    KIV_RUNTIME_CLASS(KivMechOprSubProcess)
    KivMechOprSubProcess(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                         void* unused = nullptr);

    // The owner when it is a mechanical study, else the owner's owner when that one is.
    KivMechStudyBase* GetStudy() const override;
    int GetOperationCount();
    KivOperation* GetOperation(int i);

    // The answers of the first operation when it is a mechanical one; false otherwise.
    bool UpdatesDesignVariablesFirst() override;
    bool RestoresLoadTimePositionsFirst() override;
    // One step per operation it holds.
    void Execute(AWorkerControl* record) override;

private:
    KivMechOprBase* FirstMechanicalOperation();
    KivPick<KivOperation, KivPick_PickPolicy<KivOperation>>* m_operations;
};

class KivMechOpr : public KivMechOprBase {
    KIV_RUNTIME_CLASS(KivMechOpr)
    KivMechOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, void* unused = nullptr);

    KivMechOprSubProcess& GetPreOperation() const { return *m_preOperation; }
    KivMechOprSubProcess& GetPostOperation() const { return *m_postOperation; }

    bool UpdatesDesignVariablesFirst() override { return true; }
    bool RestoresLoadTimePositionsFirst() override { return true; }
    // The number of progress steps of RunAnalysis; negative: the run counts its steps itself.
    virtual int GetRunStepCount() { return -1; }

    void Execute(AWorkerControl* record) override;
    // "Total simulation time: " and the seconds of the last run.
    void PrintSummary(std::ostream& out) override;
    bool HasStepData() override;
    bool IsStepAvailable(int i) override;
    bool LoadStep(int i) override;
    int GetStepCount() override;

    // Milliseconds of the last run (steady clock).
    long long GetRunTime() const { return m_runTime; }
    void SetRunTime(long long milliseconds) { m_runTime = milliseconds; }
    int GetLastRunStateCount() const { return m_lastRunStateCount; }
    void SetLastRunStateCount(int count) { m_lastRunStateCount = count; }

protected:
    bool m_recordsData = false;

private:
    KivMechOprSubProcess* m_preOperation;
    KivMechOprSubProcess* m_postOperation;
    int m_lastRunStateCount = -1;
    long long m_runTime = 0;
    std::chrono::steady_clock::time_point m_start;
};

class KivMechOprDeprecated : public KivMechOprBase {
    KIV_RUNTIME_CLASS(KivMechOprDeprecated)
    KivMechOprDeprecated(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                         void* unused = nullptr);
    void Execute(AWorkerControl* record) override;
};

class KivMechOprKinAnl : public KivMechOpr {
    KIV_RUNTIME_CLASS(KivMechOprKinAnl)
    KivMechOprKinAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechOprKinAnl() override;

    static KivMechOprKinAnl* DynamicCast(KivObject* object);

    KivVar& GetKinematicTol() const { return *m_kinematicTol; }
    KivIntVar& GetMaxIteration() const { return *m_maxIteration; }
    KivIntVar& GetMaxFallback() const { return *m_maxFallback; }
    KivVar& GetRelax() const { return *m_relax; }
    KivVar& GetKinematicError() const { return *m_kinematicError; }
    KivSwitchVar& GetSingleStepOnOff() const { return *m_singleStepOnOff; }
    KivIntVar& GetSingleStepNo() const { return *m_singleStepNo; }
    KivSwitchVar& GetUseStartGuessOnOff() const { return *m_useStartGuessOnOff; }
    KivSwitchVar& GetPosAnalysisOnlyOnOff() const { return *m_posAnalysisOnlyOnOff; }
    KivVar& GetApproxVelAccPerturb() const { return *m_approxVelAccPerturb; }
    KivSwitchVar& GetSmallStepAssumptionOnOff() const { return *m_smallStepAssumptionOnOff; }
    KivObjectPtrVar& GetSolver() const { return *m_solver; }
    KivKinAnlSolverOptions& GetSolverOptions() const { return *m_solverOptions; }
    KivKinSolverType& GetSolverType() const { return *m_solverType; }

    bool RestoresLoadTimePositionsFirst() override;
    int GetRunStepCount() override;
    void RunAnalysis(AWorkerControl* record) override;

    // Prepares the solver of the chosen type for the study; an unknown type is remembered and
    // every analysis then answers its error.
    virtual void BuildSolver();
    // Analyses the model at time point `step` of the study; answers an empty value on success and
    // the reason otherwise. The kinematic error is stored in KinematicError also on failure.
    virtual t_ErrVal DoKinematicAnalysis(int step, bool reanalysis, bool smallStep);
    // The NaN checks of a finished step: "Indefinite positions", velocities or accelerations.
    t_ErrVal CheckCoordinates() const;
    // The checks after step i: violated constraints listed and the failure reported for an error;
    // a NaN among the coordinates sets the error first.
    void CheckStepResult(int i, double tolerance, t_ErrVal& error);
    // Reports the failure of step i by the identity of its reason (indeterminate,
    // over-constrained, any other with the step and the reason).
    void ReportKinematicFailure(int i, const t_ErrVal& error);

    // The error value an unknown solver type answers.
    static const t_ErrVal& UnknownSolverTypeError();

    // The study model the solvers of the last build work on (null before the first build).
    AMechStudy::CKivMechStudyModel* GetStudyModel() const { return m_model.get(); }
    // Rows of the position history filled since the run began.
    int GetHistoryCount() const { return m_historyCount; }
    // Row `row` of the position history; empty outside the filled rows.
    std::vector<double> GetPositionHistory(int row) const;

private:
    t_ErrVal DeterminatePath(int step, int maxIterations, double relax, bool reanalysis, bool smallStep);
    t_ErrVal OptimisationPath(int step, int maxIterations, double relax, bool reanalysis, bool smallStep);
    // Velocities and accelerations after a position analysis: zero with PosAnalysisOnlyOnOff,
    // else from `solver`; the expression handlers of the moments in between.
    template <typename Solver> t_ErrVal FinishAnalysis(Solver& solver);
    // Records the positions and multipliers of the approximate solver in the next history row;
    // rows beyond the histories are not written.
    void RecordHistory(double time, bool reanalysis);
    void RunAllSteps(AWorkerControl* record);
    void RunSingleStep(AWorkerControl* record);

    KivVar* m_kinematicTol;
    KivIntVar* m_maxIteration;
    KivIntVar* m_maxFallback;
    KivVar* m_relax;
    KivVar* m_kinematicError;
    KivSwitchVar* m_singleStepOnOff;
    KivIntVar* m_singleStepNo;
    KivSwitchVar* m_useStartGuessOnOff;
    KivSwitchVar* m_posAnalysisOnlyOnOff;
    KivVar* m_approxVelAccPerturb;
    KivSwitchVar* m_smallStepAssumptionOnOff;
    KivObjectPtrVar* m_solver;
    KivKinAnlSolverOptions* m_solverOptions;
    KivVar* m_sparseSolverDiagEps;
    KivIntVar* m_sparseSolverMaxIterativeRefinements;
    KivSwitchVar* m_sparseSolver2x2pivoting;
    KivKinSolverType* m_solverType;
    int m_builtSolverKind = -1;
    std::unique_ptr<AMechStudy::CKivMechStudyModel> m_model;
    std::unique_ptr<AMech::CKinOptProbConstrainedDiagWeightedLeastSquare> m_problem;
    std::unique_ptr<AMech::CKinSolver_Optimization_NewtonRaphson> m_optSolver;
    std::unique_ptr<AMech::CKinSolver_ApproximateVelAccAnal> m_approxSolver;
    std::unique_ptr<AMech::CKinSolver_NewtonRaphson> m_detSolver;
    std::vector<double> m_zero;
    std::vector<double> m_positionHistory;
    std::vector<double> m_multiplierHistory;
    int m_historyRows = 0;
    int m_historyCount = 0;
    double m_historyTime = 0.0;
};

// The settings of the force-dependent kinematics: tolerances and limits of the Newton iteration,
// the finite-difference step of its Jacobian and the settings of the Complex optimiser.
class KivOprSetForceDepKin : public KivOprSetMechSolver {
    KIV_RUNTIME_CLASS(KivOprSetForceDepKin)
    KivOprSetForceDepKin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetForceTol() const { return *m_forceTol; }
    KivSwitchVar& GetUseAdaptiveForceTolOnOff() const { return *m_useAdaptiveForceTol; }
    KivIntVar& GetMaxIteration() const { return *m_maxIteration; }
    KivVar& GetPerturbation() const { return *m_perturbation; }
    KivSwitchVar& GetPerturbationSymmetricOnOff() const { return *m_perturbationSymmetric; }
    KivSwitchVar& GetLocalSearchOnOff() const { return *m_localSearch; }
    KivVar& GetMaxNewtonStep() const { return *m_maxNewtonStep; }
    KivFDKSolverType& GetSolverType() const { return *m_solverType; }
    KivIntVar& GetComplexPopulationSize() const { return *m_complexPopulationSize; }

    // At DesignVar: CheckSettings.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // ForceTol must be positive and MaxIteration at least 1 (fatal errors otherwise).
    void CheckSettings() const;

private:
    KivVar* m_forceTol;
    KivSwitchVar* m_useAdaptiveForceTol;
    KivIntVar* m_maxIteration;
    KivVar* m_perturbation;
    KivSwitchVar* m_perturbationSymmetric;
    KivSwitchVar* m_localSearch;
    KivVar* m_maxNewtonStep;
    KivFDKSolverType* m_solverType;
    KivIntVar* m_complexPopulationSize;
};

class KivMechOprInvDynAnl : public KivMechOpr {
    KIV_RUNTIME_CLASS(KivMechOprInvDynAnl)
    KivMechOprInvDynAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetForceDepKinOnOff() const { return *m_forceDepKinOnOff; }
    KivOprSetForceDepKin& GetForceDepKin() const { return *m_forceDepKin; }
    KivVar& GetForceDepKinError() const { return *m_forceDepKinError; }
    // The kinematic analysis it holds (found at the start of a run); null before and without one.
    KivMechOprKinAnl* GetKinematicAnalysis() const { return m_kinAnl; }

    void RunAnalysis(AWorkerControl* record) override;
    virtual void DoInverseDynamicAnalysis(AWorkerControl* record);
    virtual t_ErrVal DoKinematicAnalysis(int step, bool reanalysis, bool smallStep);
    virtual bool PrepareInverseDynamics() { return true; }
    virtual bool SolveInverseDynamics(bool forceDep);
    // Force-dependent kinematics at time point `step`: true when the step may continue (also
    // when the iteration did not converge: ForceDepKinError and the log tell the remaining force
    // error); on failure `error` holds the reason.
    virtual bool SolveForceDependentKinematics(int step, t_ErrVal& error);
    // The kinematics at the study's force-dependent coordinates, then the equilibrium with the
    // force-dependent reactions as unknowns.
    bool AnalyseAtFDKCoordinates(int step, bool smallStep);
    // The force-dependent reactions at the study's coordinates; 1e16 each when the analysis fails.
    bool EvaluateFDKResidual(std::vector<double>& f, int step, bool smallStep);
    // The Newton step dx solving J dx = f with a finite-difference Jacobian.
    bool ComputeFDKNewtonStep(const std::vector<double>& f, std::vector<double>& dx,
                              std::vector<double>& tolv, int step);
    bool SolveFDKNewton(int step);

    // The error value of a missing kinematic analysis.
    static const t_ErrVal& MissingKinematicAnalysisError();

private:
    KivSwitchVar* m_forceDepKinOnOff;
    KivOprSetForceDepKin* m_forceDepKin;
    KivVar* m_forceDepKinError;
    std::vector<double> m_savedPositions;
    // The reason the last force-dependent evaluation failed.
    t_ErrVal m_fdkError;
    KivPick<KivMechOprKinAnl, KivPick_PickPolicy<KivMechOprKinAnl>>* m_kinAnlPick;
    KivMechOprKinAnl* m_kinAnl = nullptr;
    bool m_fdk = false;
};
