#pragma once
// The kinematic optimisation study identifies kinematic model parameters, such as segment
// lengths or marker positions, from a whole motion at once: its design variables are chosen so
// that the soft constraints of a kinematic analysis (typically measured marker trajectories) are
// met as closely as possible in every time step, in the weighted least-squares sense, while the
// hard constraints hold in every step and the study's EqualToZero design measures hold too:
//
//   KivOptKinStudy Scale = {
//     Analysis = { KivOperation &Kin = Main.Study.Kinematics; };
//     KivDesVar Length = { Val = Main.L; };
//   };
//   operation Main.Scale.ParameterOptimization
//
//   KivOptKinStudy     its Analysis holds exactly one kinematic analysis, whose study gives the
//                      time steps and whose run gives the starting coordinates and multipliers;
//                      KinObjective is the objective the run writes (the weighted sum of
//                      squared soft-constraint errors over all steps)
//   KivOptKinStudyOpr  "ParameterOptimization": Newton-Raphson iterations on the optimality
//                      conditions over all time steps, one output row per iteration

#include "KivModelLib/studies/KivOptStudy.h"

#include <memory>

class KivMechOprKinAnl;
class KivMechStudyBase;
class KivOptKinStudyOpr;

namespace AMech {
class CKinScaleSolver_NewtonRaphson;
class CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints;
} // namespace AMech

namespace AMechStudy {
class CKivMechStudyModelParStudy;
}

class KivOptKinStudy : public KivOptStudy {
    KIV_RUNTIME_CLASS(KivOptKinStudy)
    KivOptKinStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOptKinStudy() override;

    KivDesMeasure& GetKinObjective() const { return *m_kinObjective; }
    KivOptKinStudyOpr& GetParameterOptimization() const { return *m_parameterOptimization; }
    // The kinematic analysis of Analysis and its mechanical study, found when the design values
    // are evaluated; null before.
    KivMechOprKinAnl* GetKinematicAnalysis() const { return m_kinematicAnalysis; }
    KivMechStudyBase* GetMechStudy() const { return m_mechStudy; }

    // At DesignVar the kinematic analysis of Analysis is looked up; an Analysis with more or
    // fewer operations than one, or whose operation is no kinematic analysis, stops the load.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivDesMeasure* m_kinObjective;
    KivOptKinStudyOpr* m_parameterOptimization;
    KivMechOprKinAnl* m_kinematicAnalysis = nullptr;
    KivMechStudyBase* m_mechStudy = nullptr;
};

class KivOptKinStudyOpr : public KivOperation {
    KIV_RUNTIME_CLASS(KivOptKinStudyOpr)
    KivOptKinStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivOptKinStudyOpr() override;

    KivVar& GetConvergenceTol() const { return *m_convergenceTol; }
    KivVar& GetMaxKKTError() const { return *m_maxKKTError; }
    KivVar& GetAbsSumKKTError() const { return *m_absSumKKTError; }
    KivVar& GetCurrentStepLength() const { return *m_currentStepLength; }
    KivVar& GetObjectiveFunctionValue() const { return *m_objectiveFunctionValue; }
    KivVar& GetRelax0() const { return *m_relax0; }

    // The study model, problem and solver of a run that failed (null after a run that ended
    // normally, and before the first).
    AMechStudy::CKivMechStudyModelParStudy* GetStudyModel() const { return m_model.get(); }
    AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints* GetProblem() const {
        return m_problem.get();
    }
    AMech::CKinScaleSolver_NewtonRaphson* GetSolver() const { return m_solver.get(); }

    // Runs Analysis once for the starting coordinates, then up to MaxIterationStep iterations
    // of the scale solver, recording a row after each; a failing iteration stops the run with
    // AErrorInDesignStudy_OptimizationFailed, keeping the rows recorded so far.
    void Execute(AWorkerControl* record) override;

private:
    KivOptKinStudy* Study() const;
    // Up to maxIterations iterations of the solver, one output row each: true when converged.
    // A failing iteration throws AErrorInDesignStudy_OptimizationFailed with the solver's reason.
    bool Iterate(KivOptKinStudy& study, AWorkerControl* record, int maxIterations);
    // The solver's progress values into the operation's outputs and the study's objective.
    void ShowProgress();
    // Releases the run's solver, problem and study model.
    void ReleaseRun();

    KivVar* m_convergenceTol;
    KivVar* m_maxKKTError;
    KivVar* m_absSumKKTError;
    KivVar* m_currentStepLength;
    KivVar* m_objectiveFunctionValue;
    KivVar* m_relax0;

    // The run's numerics; the solver works on the problem, the problem on the study model.
    std::unique_ptr<AMechStudy::CKivMechStudyModelParStudy> m_model;
    std::unique_ptr<AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints> m_problem;
    std::unique_ptr<AMech::CKinScaleSolver_NewtonRaphson> m_solver;
};
