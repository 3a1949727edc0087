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

#include "KivModelLib/studies/KivOprSetMechSolver.h"
#include "KivStd/operations/KivOperation.h"
#include "core/t_ErrVal.h"

#include <chrono>
#include <memory>
#include <vector>

namespace AMech {
class CKinematicSolver;
class CKinOptProbConstrainedLeastSquare;
class CKinSolver_ApproximateVelAccAnal;
class CKinSolver_NewtonRaphson;
class CKinSolver_Optimization_NewtonRaphson;
} // namespace AMech
namespace AMechStudy {
class CKivMechStudyModel;
}
namespace RUzod::Opt {
class CNonLinEqSolver;
class COptProbNonLinEq;
class COptProbUnconstrainedPolynomial;
class COptSolverComplexPenalty;
} // namespace RUzod::Opt

class CNonLinEqFDK;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;
class KivFDKSolverType;
class KivIntVar;
class KivKinAnlSolverOptions;
class KivKinSolverType;
class KivMechStudyBase;
class KivObjectPtrVar;
class KivOprSetKinematics;
class KivOprSetNLEqSolver;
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
    // Whether the run steps through the study's time points, ending each with EndTimeStep: such
    // an analysis holds the camera recorders' pictures while it runs (KivOperation::PictureRun),
    // unless an analysis that runs it holds them already. No here.
    virtual bool StepsThroughTime() const { return false; }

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
    bool StepsThroughTime() const override { return true; }
    void RunAnalysis(AWorkerControl* record) override;

    // Prepares the solver of the chosen type for the study; an unknown type is remembered and
    // every analysis then answers its error. With KinSolSettingNotUsed the kinematic settings
    // folder that Solver refers to chooses the solver, and its nonlinear-equation settings give
    // the solver's main and fallback nonlinear-equation solvers.
    virtual void BuildSolver();
    // Lets the solvers, their study model and the workspaces of the last build go, as before the
    // first build (every run builds them again): a single-step analysis that prepares another
    // operation's run holds no memory through that run.
    void ReleaseSolver();
    // A new nonlinear-equation solver of the folder's Type over the equations of the kinematic
    // solver last built, with the residual tolerance `tolerance`; null for a type without one or
    // without a kinematic solver.
    std::unique_ptr<RUzod::Opt::CNonLinEqSolver> MakeNLEqSolver(const KivOprSetNLEqSolver& settings,
                                                                double tolerance);
    // The kinematic settings folder that Solver refers to; null when it refers to none.
    KivOprSetKinematics* GetKinematicSettings() const;
    // Analyses the model at time point `step` of the study; answers an empty value on success and
    // the reason otherwise. The kinematic error is stored in KinematicError also on failure.
    virtual t_ErrVal DoKinematicAnalysis(int step, bool reanalysis, bool smallStep);
    // The initialisation mode of the wrapping objects (gSPLineInitMode, gSPSheetInitMode) that an
    // analysis sets for its own time: 2, start afresh, without the small-step assumption for a
    // step that is not small; 0 otherwise.
    int WrapInitMode(bool smallStep) const;
    // The checks of a finished step for NaN and infinite coordinates: "Indefinite positions",
    // velocities or accelerations.
    t_ErrVal CheckCoordinates() const;
    // The checks after step i: violated constraints listed and the failure reported for an error;
    // a NaN or an infinity among the coordinates sets the error first.
    void CheckStepResult(int i, double tolerance, t_ErrVal& error);
    // Reports the failure of step i by the identity of its reason (indeterminate,
    // over-constrained, any other with the step and the reason).
    void ReportKinematicFailure(int i, const t_ErrVal& error);

    // The error value an unknown solver type answers.
    static const t_ErrVal& UnknownSolverTypeError();
    // The error values of KinSolSettingNotUsed without the settings it needs.
    static const t_ErrVal& MissingKinematicSettingsError();
    static const t_ErrVal& MissingNLEqSettingsError();
    // The System value Lib.MKL.PARDISO_OnOff (0 when the System tree does not hold it).
    static int GetPardisoOnOff();

    // The study model the solvers of the last build work on (null before the first build).
    AMechStudy::CKivMechStudyModel* GetStudyModel() const { return m_model.get(); }
    // The kinematic solver of the last build (determinate or over-determinate); null for
    // KinSolOff and before the first build.
    AMech::CKinematicSolver* GetKinematicSolver() const;
    // The kind of kinematic solver the last build made (a KinSolverKind; -1 for none), and
    // whether the kinematic settings folder chose it.
    int GetBuiltSolverKind() const { return m_builtSolverKind; }
    bool IsBuiltFromSettings() const { return m_builtFromSettings; }
    // Rows of the position history filled since the run began.
    int GetHistoryCount() const { return m_historyCount; }
    // Row `row` of the position history; empty outside the filled rows.
    std::vector<double> GetPositionHistory(int row) const;
    // The whole position and hard-constraint multiplier histories, row after row (the rows
    // beyond GetHistoryCount are zero).
    const std::vector<double>& GetPositionHistoryRows() const { return m_positionHistory; }
    const std::vector<double>& GetMultiplierHistoryRows() const { return m_multiplierHistory; }

private:
    t_ErrVal DeterminatePath(int step, int maxIterations, double relax, bool reanalysis, bool smallStep);
    // With `fallbacks` below 0 the restart attempts keep their last value, and the history
    // records only a successful position analysis.
    t_ErrVal OptimisationPath(int step, int maxIterations, double relax, bool reanalysis, bool smallStep,
                              int fallbacks);
    // The solver the settings folder chooses, with the iteration limit and relaxation of its
    // nonlinear-equation settings.
    t_ErrVal SettingsPath(int step, bool reanalysis, bool smallStep);
    // Gives the kinematic solver the main and fallback nonlinear-equation solvers of the
    // kinematic settings folder.
    void AddNLEqSolvers(const KivOprSetKinematics& settings);
    // Velocities and accelerations after a position analysis: zero with PosAnalysisOnlyOnOff,
    // else from `solver`; the expression handlers of the moments in between.
    template <typename Solver> t_ErrVal FinishAnalysis(Solver& solver);
    // Records the positions and multipliers of the approximate solver in the next history row;
    // rows beyond the histories are not written.
    void RecordHistory(double time, bool reanalysis);
    // The start of a determinate position analysis at `time` into m_start: the model's positions,
    // carried forward to the time by the last solved step's velocities and accelerations
    // (q + h·q̇ + h²/2·q̈) when the model still stands at that step and the time is another one
    // (not under the small-step assumption); answers whether it was carried forward.
    bool PredictStart(double time, bool smallStep);
    // Keeps the solved step (positions, velocities and accelerations) for the prediction of the
    // next one, from the solver that solved it: after its analysis succeeded, the model stands at
    // the solver's coordinates (each one written from them unchanged).
    void KeepSolvedStep(double time, const AMech::CKinematicSolver& solver);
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
    bool m_builtFromSettings = false;
    std::unique_ptr<AMechStudy::CKivMechStudyModel> m_model;
    std::unique_ptr<AMech::CKinOptProbConstrainedLeastSquare> m_problem;
    std::unique_ptr<AMech::CKinSolver_Optimization_NewtonRaphson> m_optSolver;
    std::unique_ptr<AMech::CKinSolver_ApproximateVelAccAnal> m_approxSolver;
    std::unique_ptr<AMech::CKinSolver_NewtonRaphson> m_detSolver;
    std::vector<double> m_zero;
    std::vector<double> m_positionHistory;
    std::vector<double> m_multiplierHistory;
    int m_historyRows = 0;
    int m_historyCount = 0;
    double m_historyTime = 0.0;
    // The determinate path's start positions and the last solved step (its positions, velocity
    // and acceleration coordinates), sized when the solver is built; m_solvedValid is false
    // until a step with velocities and accelerations has been solved.
    std::vector<double> m_start, m_solvedQ, m_solvedVel, m_solvedAcc;
    double m_solvedTime = 0.0;
    bool m_solvedValid = false;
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
    KivVar& GetComplexPowerExp() const { return *m_complexPowerExp; }
    KivVar& GetComplexAlpha() const { return *m_complexAlpha; }
    KivIntVar& GetComplexMaxNumRepeat() const { return *m_complexMaxNumRepeat; }
    KivIntVar& GetComplexPopulationSize() const { return *m_complexPopulationSize; }
    KivVar& GetComplexAnalysisFailedPenalty() const { return *m_complexAnalysisFailedPenalty; }
    KivVar& GetComplexConvergenceObjectiveTol() const { return *m_complexConvergenceObjectiveTol; }
    KivVar& GetComplexConvergenceDesignTol() const { return *m_complexConvergenceDesignTol; }
    KivVar& GetComplexPopulationBoxSize() const { return *m_complexPopulationBoxSize; }
    KivVar& GetComplexRefinementConvergenceObjectiveTol() const {
        return *m_complexRefinementConvergenceObjectiveTol;
    }
    KivVar& GetComplexRefinementConvergenceDesignTol() const {
        return *m_complexRefinementConvergenceDesignTol;
    }
    KivVar& GetComplexRefinementPopulationBoxSize() const { return *m_complexRefinementPopulationBoxSize; }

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
    KivVar* m_complexPowerExp;
    KivVar* m_complexAlpha;
    KivIntVar* m_complexMaxNumRepeat;
    KivIntVar* m_complexPopulationSize;
    KivVar* m_complexAnalysisFailedPenalty;
    KivVar* m_complexConvergenceObjectiveTol;
    KivVar* m_complexConvergenceDesignTol;
    KivVar* m_complexPopulationBoxSize;
    KivVar* m_complexRefinementConvergenceObjectiveTol;
    KivVar* m_complexRefinementConvergenceDesignTol;
    KivVar* m_complexRefinementPopulationBoxSize;
};

class KivMechOprInvDynAnl : public KivMechOpr {
    KIV_RUNTIME_CLASS(KivMechOprInvDynAnl)
    KivMechOprInvDynAnl(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechOprInvDynAnl() override;

    KivSwitchVar& GetForceDepKinOnOff() const { return *m_forceDepKinOnOff; }
    KivOprSetForceDepKin& GetForceDepKin() const { return *m_forceDepKin; }
    KivVar& GetForceDepKinError() const { return *m_forceDepKinError; }
    // The kinematic analysis it holds (found at the start of a run); null before and without one.
    KivMechOprKinAnl* GetKinematicAnalysis() const { return m_kinAnl; }

    bool StepsThroughTime() const override { return true; }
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
    // The finite-difference Jacobian of the force-dependent reactions f (at the coordinates q0)
    // into `jac`, row by row (row j: reaction j); the study's positions and coordinates are back
    // at the start afterwards, not analysed. False when an evaluation fails.
    bool ComputeFDKJacobian(const std::vector<double>& f, const std::vector<double>& q0,
                            std::vector<double>& jac, int step);
    bool SolveFDKNewton(int step);
    // The Complex optimiser over the force-dependent reactions: a first search, then, unless its
    // best point is within ForceTol, a refinement with small steps from there.
    bool SolveFDKComplex(int step);
    // Makes the equation, problem, objective and optimiser of the Complex solver anew for the
    // study's force-dependent directions (population 2·n unless ComplexPopulationSize is given,
    // which then holds it); a population below n + 1 is a fatal error.
    void MakeComplexSolver();
    // The optimiser's objective tolerance, and per direction its design tolerance and the
    // half-width of its initial population.
    void SetComplexTolerances(double objectiveTol, double designTol, double boxSize);
    // The study's current positions become the start of the small-step evaluations.
    void SaveFDKPositions();
    // The Complex optimiser of the last set-up; null before one.
    RUzod::Opt::COptSolverComplexPenalty* GetComplexOptimizer() const { return m_complexOptimizer.get(); }
    CNonLinEqFDK* GetFDKEquation() const { return m_fdkEquation.get(); }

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
    // Work vectors of the force-dependent solvers, sized by the first step of a run and reused.
    struct FDKWork {
        // The Newton iteration: residual, step, coordinates, trial point, tolerances, line-search start.
        std::vector<double> f, dx, q, trial, tolv, start;
        // The Newton step: coordinates and factorised Jacobian.
        std::vector<double> q0, jac;
        std::vector<int> rowPerm, colPerm;
        // The finite-difference Jacobian: start positions, residuals and coordinates moved.
        std::vector<double> p0, plus, minus, moved;
        // The Complex solver: coordinates and those of the first search.
        std::vector<double> best, linear;
    } m_work;
    // The Complex solver, made at the start of a run that needs it (dependents after what they
    // work on).
    std::unique_ptr<CNonLinEqFDK> m_fdkEquation;
    std::unique_ptr<RUzod::Opt::COptProbNonLinEq> m_fdkProblem;
    std::unique_ptr<RUzod::Opt::COptProbUnconstrainedPolynomial> m_fdkObjective;
    std::unique_ptr<RUzod::Opt::COptSolverComplexPenalty> m_complexOptimizer;

    // Runs the optimiser from q for at most MaxIteration - 1 iterations; true when it reports
    // convergence.
    bool RunComplexOptimizer(const std::vector<double>& q);
    // The member of the population with the smallest objective into q, given to the objective
    // one variable at a time, and evaluated; answers the largest remaining reaction.
    double EvaluateBestComplexMember(std::vector<double>& q);
};
