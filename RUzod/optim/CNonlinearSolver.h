#pragma once
// Kivano's primal-dual path-following interior-point method (predictor, centering, corrector)
// for smooth convex problems
//
//     minimise f(x)  subject to  G·x + s = h, s >= 0  and  A·x = b,
//
// used by muscle recruitment (polynomial and min/max criteria) and by the sheet-wrapping
// solvers. The objective comes from a problem variant through objective, gradient, addHessian
// and hessianTimes; the KKT systems are those of CCvxSolver.

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CCvxSolver.h"
#include "RUzod/optim/PrimalDualIteration.h"

#include <iosfwd>
#include <type_traits>

namespace RUzod::Opt {

// The error-value kind of an instance: compressed-column or full matrices.
template <class U>
inline constexpr int kCvxKind =
    std::is_same_v<U, LinAlg::MatrixCCS<double>> ? CNonlinearSolverErrorKinds::CCS
                                                 : CNonlinearSolverErrorKinds::Full;

template <class U, class V>
class CNonlinearSolver : public CCvxSolver<U, V>,
                         public CNonlinearSolverErrorValues<kCvxKind<U>>,
                         public PrimalDualSearch {
public:
    using Errors = CNonlinearSolverErrorValues<kCvxKind<U>>;

    CNonlinearSolver(const U& G, const V& h, const V& A, const V& b);
    ~CNonlinearSolver() override;

    // Always the full reset (iterate, status, KKT matrices) and fresh copies for the line
    // searches, whatever the argument; the settings (lineSearchMax, meritSearch and those of
    // CCvxSolverBase) stay.
    void reset(bool doIt) override;
    // solve with criterion 0: the entry the callers use.
    t_ErrVal solve() override;
    // Runs the method from the current iterate and leaves the final iterate in x, y, z, s. The
    // criterion picks the stopping measures: 1 unscaled residual norms, 2 largest residual
    // elements, anything else the residual norms scaled by those of the starting point. Answers
    // (and records in status) the empty value on convergence, otherwise one of the solver's
    // error values. Error values thrown by a factor object or a variant propagate.
    virtual t_ErrVal solve(int criterion);
    // Diagnostic: re-solves with the tolerances tightened and loosened tenfold, three times
    // each, and writes how far each solution lies from the first one to the message stream.
    virtual t_ErrVal toleranceStudy(int criterion);
    // f(x), or +infinity where x lies outside the domain of f.
    virtual double objective() = 0;

    // rx = ∇f(x) + Gᵀz + Aᵀy, ry = A·x - b, rz = G·x + s - h at the current iterate.
    void residuals(V& rx, V& ry, V& rz);

private:
    t_ErrVal Iterate(int criterion, std::ostream* out);
};

extern template class CNonlinearSolver<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;
extern template class CNonlinearSolver<LinAlg::MatrixFC<double>, LinAlg::MatrixFC<double>>;

} // namespace RUzod::Opt
