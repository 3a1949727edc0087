#pragma once
// The common base of the solvers that place the points of a wrapping line or sheet and find
// their velocities. Both state their problem as one convex quadratic program over the
// coordinates of the points: minimise ½ xᵀHx + cᵀx subject to inequality rows A x ≥ b and
// equality rows E x = e, with H the sparse, symmetric positive definite stiffness of the
// springs between neighbouring points. The base owns the matrices and the results.

#include "RUzod/CMathObject.h"
#include "RUzod/MatrixCCS.h"
#include "RUzod/MatrixFC.h"

#include <cstdint>
#include <memory>

namespace RUzod {

// Values of the solver kind.
enum SPSolverKind : int { SPSolverFull = 0, SPSolverModes = 3 };

class SPSheetBase : public CMathObject {
public:
    // Every matrix starts with zero rows; the concrete solvers give them their sizes.
    SPSheetBase(int solverKind, bool acceptNearlyOptimal);
    ~SPSheetBase() override;
    SPSheetBase(const SPSheetBase&) = delete;
    SPSheetBase& operator=(const SPSheetBase&) = delete;

    // H (n x n) and H⁻¹ as a full matrix (n x n).
    std::unique_ptr<LinAlg::MatrixCCS<double>> stiffness;
    std::unique_ptr<LinAlg::MatrixFC<double>> stiffnessInverse;
    // c (n x 1).
    std::unique_ptr<LinAlg::MatrixFC<double>> linearTerm;
    // x (n x 1).
    std::unique_ptr<LinAlg::MatrixFC<double>> solution;

    int solverKind = SPSolverFull;
    bool acceptNearlyOptimal = true;
    double tolerance = 1e-10;
    std::int64_t iterations = 0;
};

} // namespace RUzod
