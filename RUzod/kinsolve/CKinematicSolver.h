#pragma once
// A kinematic solver finds, at one time step, the positions that satisfy a model's constraint
// equations, then the velocities and accelerations that satisfy their first and second time
// derivatives. A kinematic analysis drives one solver over one kinematic model step by step.

#include "RUzod/kinsolve/CKinematicSolverBase.h"
#include "core/t_ErrVal.h"

#include <memory>
#include <vector>

namespace RUzod::Opt {
class CNonLinEqSolver;
class CNonLinEqWithJac;
} // namespace RUzod::Opt

namespace AMech {

class CKinematicModel;

// Each analysis level (position, velocity, acceleration) keeps a status: success when the
// analysis of that level has been completed for the current state, otherwise the reason.
// Setting the time marks all three levels as not completed, setting positions, velocities or
// accelerations marks their own level. Analyses answer one of the shared status values of
// RUzod/ErrorValues.h (AMech::ERR_...), never a text of their own; progress and diagnostic lines
// go to the solver's message stream.
class CKinematicSolver : public CKinematicSolverBase {
public:
    // The model must outlive the solver.
    explicit CKinematicSolver(CKinematicModel& model);
    ~CKinematicSolver() override;

    // Passes the time to the model and marks all three levels as not completed.
    virtual void SetTime(double time);
    virtual void SetPositions(const double* q);
    virtual void SetVelocities(const double* v);
    virtual void SetAccelerations(const double* a);
    virtual void GetPositions(double* q) const = 0;
    virtual void GetVelocities(double* v) const = 0;
    virtual void GetAccelerations(double* a) const = 0;
    // The largest absolute constraint value of the last evaluation.
    virtual double GetKinematicError() const = 0;
    virtual t_ErrVal DoPositionAnalysis() = 0;
    virtual t_ErrVal DoVelocityAnalysis() = 0;
    virtual t_ErrVal DoAccelerationAnalysis() = 0;
    // Non-zero: the start positions are close to the solution; take one full step only.
    virtual void SetSmallStepFlag(int flag);
    // The solver takes ownership of the nonlinear-equation solvers.
    virtual void AddFallbackNonLinEqSolver(std::unique_ptr<RUzod::Opt::CNonLinEqSolver> solver);
    virtual void SetMainNonLinEqSolver(std::unique_ptr<RUzod::Opt::CNonLinEqSolver> solver);
    // A new nonlinear-equation solver over this solver's equation problem, owned by the caller:
    // kind 0 Newton-Raphson, 1 relaxed Newton-Raphson, 2 Newton-Raphson with golden-section
    // search, 3 continuation with constant steps, 4 continuation with constant rough steps.
    // Null for another kind or when the solver has no equation problem.
    virtual std::unique_ptr<RUzod::Opt::CNonLinEqSolver> CreateNonLinEqSolver(int kind);
    // Non-zero: the positions are analysed again at the same time.
    virtual void SetReanalysisFlag(int flag);

    const t_ErrVal& GetPositionStatus() const { return positionStatus; }
    const t_ErrVal& GetVelocityStatus() const { return velocityStatus; }
    const t_ErrVal& GetAccelerationStatus() const { return accelerationStatus; }
    CKinematicModel& GetModel() const { return model; }
    RUzod::Opt::CNonLinEqSolver* GetMainNonLinEqSolver() const { return mainSolver.get(); }
    std::size_t GetNumFallbackNonLinEqSolvers() const { return fallbackSolvers.size(); }

protected:
    CKinematicModel& model;

    // State of the current step: one status per analysis level.
    t_ErrVal positionStatus;
    t_ErrVal velocityStatus;
    t_ErrVal accelerationStatus;

    // Settings of the analysis.
    bool smallStepFlag = false;
    std::unique_ptr<RUzod::Opt::CNonLinEqSolver> mainSolver;
    std::vector<std::unique_ptr<RUzod::Opt::CNonLinEqSolver>> fallbackSolvers;
    // The equation problem CreateNonLinEqSolver builds over; set by derived solvers.
    RUzod::Opt::CNonLinEqWithJac* nonLinEqProblem = nullptr;
};

} // namespace AMech
