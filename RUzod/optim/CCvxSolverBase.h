#pragma once
// What Kivano's convex solvers of muscle recruitment and sheet wrapping share: the problem's
// dimensions, the primal-dual iterate, the outcome of the last solve and the settings that
// callers assign between construction and solve.

#include "RUzod/linalg/CMathObject.h"
#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

namespace RUzod::Opt {

// A problem with n variables x, m inequality rows (slacks s >= 0, multipliers z >= 0) and p
// equality rows (multipliers y). A solver keeps its iterate from one solve to the next until it
// is reset.
class CCvxSolverBase : public CMathObject {
public:
    // x = 0, y = 0, z = 1, s = 1; status "solver has not been run"; default settings.
    CCvxSolverBase(int m, int n, int p);
    ~CCvxSolverBase() override;
    CCvxSolverBase(const CCvxSolverBase&) = delete;
    CCvxSolverBase& operator=(const CCvxSolverBase&) = delete;

    // With doIt, the starting iterate and the status "solver has not been run" again;
    // otherwise nothing.
    virtual void reset(bool doIt);
    // Runs the method from the current iterate; the empty value on success.
    virtual t_ErrVal solve() = 0;
    // The size of the objective's data (its largest coefficient), 1 when the problem does not
    // tell. The interior-point iteration solves the problem with the objective divided by it and
    // the multipliers scaled to match, so that its tolerances mean the same whatever the units of
    // the objective: a problem whose objective is multiplied by a constant gets the same x.
    virtual double ObjectiveScale() const { return 1.0; }

    int m;
    int n;
    int p;
    LinAlg::MatrixFC<double> x;
    LinAlg::MatrixFC<double> y;
    LinAlg::MatrixFC<double> z;
    LinAlg::MatrixFC<double> s;
    t_ErrVal status;
    double feasTol = 1e-7;
    double dualTol = 1e-7;
    double relTol = 1e-6;
    double absTol = 1e-7;
    int maxIter = 200;
    // Passes of iterative refinement of each Newton system.
    int refineSteps = 1;
    // Sparse solvers: 0 factorises the Newton system by CHOLMOD, any other value by Kivano's own
    // sparse LDLᵀ.
    int factorKind = 0;
    // The index of the last iteration started.
    int iter = 0;
    // The objective scale of the last solve (1 before any): multipliers y and z are in the
    // objective's units, and the KKT layer weighs its regularisation by it.
    double objectiveScale = 1.0;
    // Whether the iterate is the starting one of construction or reset: the iteration then starts
    // z at the objective scale instead of 1.
    bool startingIterate = true;

protected:
    // Finishes a solve with the outcome: records it as the status and answers it.
    t_ErrVal Finish(const t_ErrVal& outcome);
};

} // namespace RUzod::Opt
