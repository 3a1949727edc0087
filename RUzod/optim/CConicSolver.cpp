/*
 * Solves the linear program by interior-point steps on x, y, z, s, τ and κ. solve opens an
 * optional debug stream and hands over to Iterate, whose loop computes the residuals, tests for an
 * outcome, sets d from s and z, factors through the base class and calls embeddedSolve for a
 * predictor and then a corrector. d must be set before factorKKT, and the mode 2 solve must
 * precede the mode 1 solve, which reads the x1, y1 and z1 it left. The iterate carries the factor
 * τ, so costs and residuals are divided by it before they are judged.
 */
#include "RUzod/optim/CConicSolver.h"

#include "RUzod/optim/PrimalDualIteration.h"
#include "core/LogStream.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;
using namespace PrimalDual;

template <class U, class V>
CConicSolver<U, V>::CConicSolver(const V& c, const U& G, const V& h, const V& A, const V& b)
    : CCvxSolver<U, V>(G, h, A, b), x1(G.nCol, 1, 0.0), y1(A.nRow, 1, 0.0), z1(G.nRow, 1, 0.0),
      x2(G.nCol, 1, 0.0), y2(A.nRow, 1, 0.0), z2(G.nRow, 1, 0.0), costVec(c), eqRhs(b), ineqRhs(h) {}

template <class U, class V> CConicSolver<U, V>::~CConicSolver() = default;

template <class U, class V> void CConicSolver<U, V>::gradient(V& r) {
    r.AddElements(costVec);
}

template <class U, class V> void CConicSolver<U, V>::addHessian(U& /*H*/) {}

// Callers accumulate into r, so a zero Hessian means leaving it as it is.
template <class U, class V> void CConicSolver<U, V>::hessianTimes(const V& /*v*/, V& /*r*/) {}

template <class U, class V> double CConicSolver<U, V>::dualObjective() const {
    return -Dot(eqRhs, y) - Dot(ineqRhs, z);
}

template <class U, class V> void CConicSolver<U, V>::conicResiduals(V& rx, V& ry, V& rz, double& rt) {
    rx.CopyValues(costVec);
    // This product must come first: its last factor turns the c just copied into -τc, and would
    // also scale Gᵀz if that were already added.
    this->multiplyA(y, rx, 'T', -1.0, -tau);
    this->multiplyG(z, rx, 'T', -1.0, 1.0);
    ry.CopyValues(eqRhs);
    this->multiplyA(x, ry, 'N', 1.0, -tau);
    rz.CopyValues(ineqRhs);
    rz.Scale(-tau);
    rz.AddElements(s);
    this->multiplyG(x, rz, 'N', 1.0, 1.0);
    rt = kappa + Dot(costVec, x) + Dot(eqRhs, y) + Dot(ineqRhs, z);
}

template <class U, class V>
void CConicSolver<U, V>::embeddedSolve(V& qx, V& qy, V& qz, double& qtau, int mode) {
    if (mode == 2) {
        // (x1, y1, z1) is the change of the direction per unit of Δτ. It depends on d and the
        // problem data but not on the residuals, so one solve serves both predictor and corrector.
        x1.CopyValues(costVec);
        y1.CopyValues(eqRhs);
        y1.Scale(-1.0);
        z1.CopyValues(ineqRhs);
        z1.Scale(-1.0);
        this->solveKKTRefined(x1, y1, z1);
        // The KKT solve returns the z part multiplied by d; dividing gives the plain Δz.
        z1.DivideElements(d);
    }
    x2.CopyValues(qx);
    // solveKKT solves for the negated right-hand side, hence the sign change of qx here.
    x2.Scale(-1.0);
    y2.CopyValues(qy);
    z2.CopyValues(qz);
    this->solveKKTRefined(x2, y2, z2);
    z2.DivideElements(d);
    double weighted = 0.0;
    for (int r = 0; r < m; ++r)
        weighted += (d.data[r] * z1.data[r]) * (d.data[r] * z1.data[r]);
    // Substituting Δ = (x2, y2, z2) + Δτ·(x1, y1, z1) into the τ equation leaves one unknown.
    // Since cᵀx1 + bᵀy1 + hᵀz1 = -|d∘z1|², the denominator is a sum of non-negative terms instead
    // of a difference that could cancel.
    qtau = (qtau + Dot(costVec, x2) + Dot(eqRhs, y2) + Dot(ineqRhs, z2)) / (kappa / tau + weighted);
    SetSum(qx, x2, qtau, x1);
    SetSum(qy, y2, qtau, y1);
    SetSum(qz, z2, qtau, z1);
}

template <class U, class V> void CConicSolver<U, V>::Unscale() {
    x.DivideBy(tau);
    y.DivideBy(tau);
    z.DivideBy(tau);
    s.DivideBy(tau);
}

template <class U, class V> t_ErrVal CConicSolver<U, V>::solve() {
    if (n == 0)
        return this->Finish(t_ErrVal());
    std::optional<LogStream> record;
    if (this->GetLogTargets().Debug.IsEnabled())
        record.emplace(this->GetLogTargets().Debug);
    // record lives until Iterate returns; a null stream means no table.
    return Iterate(record ? &*record : nullptr);
}

namespace {

// The largest step up to 1 that keeps s, z, τ and κ non-negative.
double EmbeddedStep(const MatrixFC<double>& s, const MatrixFC<double>& ds, const MatrixFC<double>& z,
                    const MatrixFC<double>& dz, double tau, double dtau, double kappa, double dkappa) {
    double alpha = StepToBoundary(s, ds, z, dz, 1.0);
    // With τ = 1 and Δτ = -4, τ reaches 0 at step 0.25.
    if (dtau < 0.0)
        alpha = std::min(alpha, -tau / dtau);
    if (dkappa < 0.0)
        alpha = std::min(alpha, -kappa / dkappa);
    return alpha;
}

} // namespace

template <class U, class V> t_ErrVal CConicSolver<U, V>::Iterate(std::ostream* out) {
    const CCvxSolverBase& tol = *this;
    if (out != nullptr)
        *out << "CConicSolver<U,V>::solve()\n" << kColumns << "     k/t\n";
    V rx(n, 1), ry(p, 1), rz(m, 1);
    V dx(n, 1), dy(p, 1), dz(m, 1), ds(m, 1);
    V dxa(n, 1), dya(p, 1), dza(m, 1), dsa(m, 1);
    double rt = 0.0;
    conicResiduals(rx, ry, rz, rt);
    // The floor of 1 makes the tests relative for large starting residuals and absolute for small
    // ones.
    const double resx0 = std::max(1.0, Norm(rx));
    const double resy0 = std::max(1.0, Norm(ry));
    const double resz0 = std::max(1.0, Norm(rz));
    if (this->maxIter < 1)
        return this->Finish(ERR_MAX_ITERATIONS);

    for (int it = 0;; ++it) {
        this->iter = it;
        conicResiduals(rx, ry, rz, rt);
        const double pcost = Dot(costVec, x) / tau;
        const double dcost = dualObjective() / tau;
        const double gap = Dot(s, z) / (tau * tau);
        const double pres = std::max(Norm(rz) / resz0, Norm(ry) / resy0) / tau;
        const double dres = Norm(rx) / resx0 / tau;
        PrintRow(out, it, {pcost, dcost, gap, pres, dres, kappa / tau, tau});

        auto converged = [&](double scale) {
            return pres / scale < tol.feasTol && dres / scale < tol.dualTol &&
                   (gap / scale < tol.absTol ||
                    (dcost != 0.0 && gap / std::fabs(dcost) / scale < tol.relTol));
        };
        if (converged(1.0)) {
            Unscale();
            return this->Finish(t_ErrVal());
        }
        // τ near 0 with κ still positive means there is no solution to divide out: a positive dual
        // cost then signals primal infeasibility, a negative primal cost dual infeasibility. If
        // neither sign fits, the loop goes on.
        if (tau < tol.absTol) {
            if (kappa > tol.absTol) {
                if (dcost > 0.0)
                    return this->Finish(ERR_PRIMAL_INFEASIBLE);
                if (pcost < 0.0)
                    return this->Finish(ERR_DUAL_INFEASIBLE);
            } else if (kappa < tol.absTol) {
                return this->Finish(ERR_STATUS_UNKNOWN);
            }
        }
        for (int r = 0; r < m; ++r) {
            const double ratio = s.data[r] / z.data[r];
            if (ratio < 0.0)
                return this->Finish(ERR_UNSPECIFIED);
            // This scaling turns s/z into d², the weight with which row r enters the KKT system: s
            // = 4 and z = 1 give d = 2.
            d.data[r] = std::sqrt(ratio);
        }
        // Without a factor no further step is possible, so the current iterate is judged again
        // with tolerances 100 times looser before giving up.
        if (this->factorKKT() != 0) {
            if (converged(100.0)) {
                Unscale();
                return this->Finish(ERR_NEARLY_OPTIMAL);
            }
            if (tau < 100.0 * tol.absTol && kappa > 100.0 * tol.absTol) {
                if (dcost > 0.0)
                    return this->Finish(ERR_NEAR_PRIMAL_INFEASIBLE);
                if (pcost < 0.0)
                    return this->Finish(ERR_NEAR_DUAL_INFEASIBLE);
            }
            return this->Finish(ERR_SINGULAR_KKT);
        }

        // Predictor.
        dxa.CopyValues(rx);
        dya.CopyValues(ry);
        dza.CopyValues(rz);
        // The predictor aims at s∘z = 0, so the complementarity term (s·z)/z reduces to s, and
        // κτ/τ to κ below.
        dza.SubtractElements(s);
        double dtaua = rt - kappa;
        embeddedSolve(dxa, dya, dza, dtaua, 2);
        for (int r = 0; r < m; ++r)
            dsa.data[r] = -(s.data[r] * dza.data[r] + s.data[r] * z.data[r]) / z.data[r];
        const double dkappaa = -(kappa * dtaua + kappa * tau) / tau;
        const double alphaa = EmbeddedStep(s, dsa, z, dza, tau, dtaua, kappa, dkappaa);
        // A long predictor step means little centring is needed: a step of 0.9 gives 0.1³ = 0.001,
        // a blocked step of 0 gives 1.
        const double sigma = (1.0 - alphaa) * (1.0 - alphaa) * (1.0 - alphaa);
        // m pairs (s, z) plus the pair (κ, τ) make m + 1 products to average.
        const double mu = (Dot(s, z) + kappa * tau) / (m + 1);

        // Corrector.
        V r(m, 1);
        // The product dsa·dza is the second-order term which the linearised predictor ignored.
        for (int i = 0; i < m; ++i)
            r.data[i] = s.data[i] * z.data[i] - sigma * mu + dsa.data[i] * dza.data[i];
        const double rkappa = dkappaa * dtaua + kappa * tau - sigma * mu;
        dx.CopyValues(rx);
        dx.Scale(1.0 - sigma);
        dy.CopyValues(ry);
        dy.Scale(1.0 - sigma);
        for (int i = 0; i < m; ++i)
            dz.data[i] = (1.0 - sigma) * rz.data[i] - r.data[i] / z.data[i];
        double dtau = (1.0 - sigma) * rt - rkappa / tau;
        // Mode 1 is valid because d, τ and κ have not changed since the mode 2 call.
        embeddedSolve(dx, dy, dz, dtau, 1);
        for (int i = 0; i < m; ++i)
            ds.data[i] = -(s.data[i] * dz.data[i] + r.data[i]) / z.data[i];
        const double dkappa = -(kappa * dtau + rkappa) / tau;
        // The factor 0.99 stops short of the boundary, since s/z and the divisions by τ need
        // positive values in the next pass.
        const double alpha = 0.99 * EmbeddedStep(s, ds, z, dz, tau, dtau, kappa, dkappa);

        SetSum(x, x, alpha, dx);
        SetSum(y, y, alpha, dy);
        SetSum(z, z, alpha, dz);
        SetSum(s, s, alpha, ds);
        // All six parts take the same step, so the linear residuals shrink together by the factor
        // 1 - α(1 - σ).
        tau += alpha * dtau;
        kappa += alpha * dkappa;
        if (it + 1 >= this->maxIter)
            return this->Finish(ERR_MAX_ITERATIONS);
    }
}

template class CConicSolver<MatrixCCS<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
