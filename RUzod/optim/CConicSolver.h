#pragma once
// Kivano's conic solver: linear programs over the non-negative orthant,
//
//     minimise cᵀx  subject to  G·x + s = h, A·x = b, s >= 0,
//
// by a primal-dual interior-point method on the homogeneous self-dual embedding, so that a solve
// ends either with a solution or with a certificate of primal or dual infeasibility. The sparse
// min/max muscle recruitment uses it.

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CCvxSolver.h"

namespace RUzod::Opt {

template <class U, class V> class CConicSolver : public CCvxSolver<U, V>, public CConicSolverErrorValues {
public:
    // c (n), G (m × n), h (m), A (p × n), b (p); τ = κ = 1.
    CConicSolver(const V& c, const U& G, const V& h, const V& A, const V& b);
    ~CConicSolver() override;

    // Runs from the current iterate and records the outcome. On success and on "nearly optimal
    // solution found" x, y, z, s hold the solution (divided by τ); otherwise the last iterate.
    t_ErrVal solve() override;
    // Adds c.
    void gradient(V& r) override;
    // The Hessian of a linear objective is zero.
    void addHessian(U& H) override;
    void hessianTimes(const V& v, V& r) override;

    // -bᵀy - hᵀz.
    double dualObjective() const;
    // rx = -Aᵀy - Gᵀz - τc, ry = A·x - τb, rz = s + G·x - τh, rt = κ + cᵀx + bᵀy + hᵀz.
    void conicResiduals(V& rx, V& ry, V& rz, double& rt);
    // Solves the embedded Newton system for the right-hand side (qx, qy, qz, qτ) into
    // (Δx, Δy, Δz, Δτ). Mode 2 first solves for (c, -b, -h) into x1, y1, z1, which mode 1 reuses.
    void embeddedSolve(V& qx, V& qy, V& qz, double& qtau, int mode);

    V x1, y1, z1;
    V x2, y2, z2;
    V costVec;
    V eqRhs;
    V ineqRhs;
    double tau = 1.0;
    double kappa = 1.0;

    using CCvxSolver<U, V>::m;
    using CCvxSolver<U, V>::n;
    using CCvxSolver<U, V>::p;
    using CCvxSolver<U, V>::x;
    using CCvxSolver<U, V>::y;
    using CCvxSolver<U, V>::z;
    using CCvxSolver<U, V>::s;
    using CCvxSolver<U, V>::d;
    using CCvxSolver<U, V>::status;

private:
    t_ErrVal Iterate(std::ostream* out);
    // Divides the iterate by τ.
    void Unscale();
};

extern template class CConicSolver<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;

} // namespace RUzod::Opt
