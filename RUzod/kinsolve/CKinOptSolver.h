#pragma once
// A kinematic solver that solves a model's positions through an optimisation problem, with the
// multipliers of the problem's hard equations as part of its state.

#include "RUzod/kinsolve/CKinematicSolver.h"

namespace AMech {

class CKinOptProblem;

class CKinOptSolver : public CKinematicSolver {
public:
    // Model and problem must outlive the solver.
    CKinOptSolver(CKinematicModel& model, CKinOptProblem& problem);
    ~CKinOptSolver() override;

    // The problem's time, which the problem passes on to the model; the three statuses marked not
    // completed.
    void SetTime(double t) override;

    // Multipliers of the hard equations (nc values) and their first and second time derivatives
    // (the velocity-level hard equations' count of values).
    virtual void SetLambda(const double* lambda) = 0;
    virtual void SetLambdaDot(const double* lambdaDot) = 0;
    virtual void SetLambdaDDot(const double* lambdaDDot) = 0;
    virtual void GetLambda(double* lambda) const = 0;
    virtual void GetLambdaDot(double* lambdaDot) const = 0;
    virtual void GetLambdaDDot(double* lambdaDDot) const = 0;

    CKinOptProblem& GetProblem() const { return problem; }

protected:
    CKinOptProblem& problem;
};

} // namespace AMech
