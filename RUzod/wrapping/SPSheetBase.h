#pragma once
// The common base of the solvers that place the points of a wrapping line or sheet and find
// their velocities. Both state their problem as one convex quadratic program over the
// coordinates of the points: minimise ½ xᵀHx + cᵀx subject to inequality rows A x ≤ b and
// equality rows E x = e, with H the sparse, symmetric positive definite stiffness of the
// springs between neighbouring points. The base owns the matrices, the results and the
// quadratic-programming solvers, and solves the program in one of three ways: the full
// interior-point solve, the reduced (modal) solve over the columns of H⁻¹ of the variables that
// occur in a row, and the closed-form solve without rows.

#include "RUzod/linalg/CMathObject.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

#include <cstdint>
#include <memory>

namespace RUzod {

namespace Opt {
template <class U, class V> class CNonlinearSolver_QP_const;
}

// Values of the solver kind.
enum SPSolverKind : int { SPSolverFull = 0, SPSolverModes = 3 };

class SPSheetBase : public CMathObject {
public:
    using SparseQP = Opt::CNonlinearSolver_QP_const<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;
    using DenseQP = Opt::CNonlinearSolver_QP_const<LinAlg::MatrixFC<double>, LinAlg::MatrixFC<double>>;

    // Every matrix starts with zero rows; the concrete solvers give them their sizes.
    SPSheetBase(int solverKind, bool acceptNearlyOptimal);
    ~SPSheetBase() override;
    SPSheetBase(const SPSheetBase&) = delete;
    SPSheetBase& operator=(const SPSheetBase&) = delete;

    // The constrained methods; tol > 0 overrides `tolerance` for the call. The solver's
    // "solver aborted after maximum number of iterations" keeps the last iterate and is
    // answered as a warning (that value itself); the other answers are ERR_SP_SINGULAR_KKT,
    // ERR_SP_ACCURACY, ERR_SP_FALLBACK and ERR_SP_FALLBACK_FULL.
    virtual t_ErrVal SolveFull(double tol);
    virtual t_ErrVal SolveReduced(double tol);
    // Picks the method: without rows x = −H⁻¹c, multipliers 0 and no iterations; otherwise the
    // reduced solve for SPSolverModes and the full one for any other kind.
    virtual t_ErrVal Solve(double tol);

    std::unique_ptr<LinAlg::MatrixCCS<double>> stiffness;
    std::unique_ptr<LinAlg::MatrixFC<double>> stiffnessInverse;
    std::unique_ptr<LinAlg::MatrixFC<double>> linearTerm;
    std::unique_ptr<LinAlg::MatrixCCS<double>> ineqRowsT;
    std::unique_ptr<LinAlg::MatrixCCS<double>> ineqRows;
    std::unique_ptr<LinAlg::MatrixFC<double>> ineqRhs;
    std::unique_ptr<LinAlg::MatrixCCS<double>> eqRowsT;
    std::unique_ptr<LinAlg::MatrixCCS<double>> eqRows;
    std::unique_ptr<LinAlg::MatrixFC<double>> eqRhs;
    std::unique_ptr<LinAlg::MatrixFC<double>> eqRowsDense;
    std::unique_ptr<LinAlg::MatrixFC<double>> solution;
    std::unique_ptr<LinAlg::MatrixFC<double>> slacks;
    std::unique_ptr<LinAlg::MatrixFC<double>> ineqMultipliers;
    std::unique_ptr<LinAlg::MatrixFC<double>> eqMultipliers;
    int solverKind = SPSolverFull;
    bool scanIneqColumns = true;
    bool scanEqColumns = true;
    // One flag per variable: 1 when it occurs in a row or in a non-zero entry of c.
    LinAlg::MatrixFC<int> activeVariable;
    std::uint64_t activeCount = 0;
    // When set, the reduced solve marks the variables from the rows and c itself.
    bool scanOnSolve = true;
    double tolerance = 1e-10;
    std::int64_t iterations = 0;
    bool reducedUsed = false;
    bool acceptNearlyOptimal = true;
    std::unique_ptr<SparseQP> qpSolver;
    std::unique_ptr<DenseQP> reducedSolver;

protected:
    // Marks variable v active (once).
    void MarkActive(std::uint64_t v);
};

} // namespace RUzod
