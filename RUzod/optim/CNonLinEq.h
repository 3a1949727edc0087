#pragma once
// A system of nonlinear equations F(x) = 0 over the unknowns of a problem.

#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CProbWithUnknowns.h"

namespace RUzod::Opt {

// The residual F(x) of nEquations equations at the current unknowns. A subclass computes it in
// EvalResidual; the solvers read it from residual.
class CNonLinEq : public CProbWithUnknowns {
public:
    // Counts above 2147483647 throw boost's numeric positive_overflow.
    CNonLinEq(std::size_t nEquations, std::size_t nUnknowns);
    ~CNonLinEq() override;

    // Computes F at the current unknowns into residual; false when the model cannot be
    // evaluated there. The base answers false.
    virtual bool EvalResidual();
    virtual bool IsEvaluable() { return true; }
    // The solvers say before an evaluation whether their last step was small; a model may use
    // the hint to save work.
    virtual void SetSmallStepHint(bool small);
    // Called by the solvers once per outer iteration after the residual of the current point
    // is known.
    virtual void OnResidualEvaluated() {}

    std::size_t nEquations;
    LinAlg::MatrixFC<double> residual;
    bool smallStepHint = false;
};

} // namespace RUzod::Opt
