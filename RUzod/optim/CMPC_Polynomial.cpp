/*
 * Minimises the sum of |aᵢ·xᵢ - bᵢ| to the power P under simple bounds and equations. Each term
 * depends on one variable and each bound row touches one, so the Newton matrix is diagonal once
 * the inequality rows are eliminated. factorKKT stores its square root in diagL and the factor of
 * the equations' Schur complement in schur; solveKKT reads both and therefore has to follow it.
 */
#include "RUzod/optim/CMPC_Polynomial.h"

#include "RUzod/linalg/DenseLinAlg.h"

#include <algorithm>
#include <cmath>

namespace RUzod::Opt {

CMPC_Polynomial::CMPC_Polynomial(double P, const V& b, const V& a, const V& A, const V& d, const V& lowerVal,
                                 const std::vector<int>& lowerIdx, const V& upperVal,
                                 const std::vector<int>& upperIdx)
    : CMPC(static_cast<int>(upperIdx.size() + lowerIdx.size()), A.nCol, A.nRow), exponent(P), coef(a),
      offset(b), eqMatrix(A), eqRhs(d), bounds(lowerVal, lowerIdx, upperVal, upperIdx, 0),
      diagL(A.nCol, 1, 0.0), schur(A.nRow, A.nRow, 0.0), scaledA(A.nRow, A.nCol, 0.0), work(A.nCol, 1, 0.0) {}

CMPC_Polynomial::~CMPC_Polynomial() = default;

// Coefficients 2 and -3 with exponent 3 give max(8, 27) = 27; without coefficients the result is
// 0.
double CMPC_Polynomial::ObjectiveScale() const {
    double largest = 0.0;
    for (int i = 0; i < coef.n; ++i)
        largest = std::max(largest, std::pow(std::fabs(coef.data[i]), exponent));
    return largest;
}

double CMPC_Polynomial::objective() {
    double f = 0.0;
    for (int i = 0; i < n; ++i)
        f += std::pow(std::fabs(coef.data[i] * x.data[i] - offset.data[i]), exponent);
    return f;
}

void CMPC_Polynomial::residuals(V& rx, V& ry, V& rz) {
    for (int i = 0; i < n; ++i) {
        const double v = coef.data[i] * x.data[i] - offset.data[i];
        // The power is taken of |v| and the sign restored below. With P = 3, a = 2, x = 1 and b =
        // 5, v is -3, slope is 3·2·9 = 54 and rx becomes -54.
        const double slope = exponent * coef.data[i] * std::pow(std::fabs(v), exponent - 1.0);
        rx.data[i] = v < 0.0 ? -slope : slope;
    }
    bounds.AddToGradient(z, rx);
    LinAlg::Gemv(eqMatrix, y, rx, 'T', 1.0, 1.0);
    ry.CopyValues(eqRhs);
    LinAlg::Gemv(eqMatrix, x, ry, 'N', 1.0, -1.0);
    bounds.Residuals(x, s, rz);
}

int CMPC_Polynomial::factorKKT() {
    V diagonal(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        const double v = coef.data[i] * x.data[i] - offset.data[i];
        // For the same numbers 3·2·4·3 = 72. At v = 0 with P above 2 this is zero, and just the
        // curvature of a bound can keep the pivot positive.
        diagonal.data[i] = exponent * (exponent - 1.0) * coef.data[i] * coef.data[i] *
                           std::pow(std::fabs(v), exponent - 2.0);
    }
    bounds.AddCurvature(scaling, diagonal);
    for (int i = 0; i < n; ++i) {
        if (!(diagonal.data[i] > 0.0))
            return -1;
        diagL.data[i] = std::sqrt(diagonal.data[i]);
        for (int r = 0; r < p; ++r)
            scaledA(r, i) = eqMatrix(r, i) / diagL.data[i];
    }
    LinAlg::Syrk(scaledA, schur, 'N', 1.0, 0.0, 'L');
    return LinAlg::Cholesky(schur, 'L') == 0 ? 0 : -1;
}

void CMPC_Polynomial::solveKKT(V& bx, V& by, V& bz) {
    V t(bz);
    t.MultiplyElements(scaling);
    bounds.AddTransposed(scaling, t, bx);
    // diagL is a square root, so dividing by its square applies the inverse of the whole diagonal.
    for (int i = 0; i < n; ++i)
        work.data[i] = bx.data[i] / (diagL.data[i] * diagL.data[i]);
    LinAlg::Gemv(eqMatrix, work, by, 'N', -1.0, 1.0);
    LinAlg::CholeskySolve(schur, by, 'L');
    LinAlg::Gemv(eqMatrix, by, bx, 'T', -1.0, -1.0);
    for (int i = 0; i < n; ++i)
        bx.data[i] /= diagL.data[i] * diagL.data[i];
    bounds.AddProducts(scaling, bx, t);
    bz.CopyValues(t);
}

} // namespace RUzod::Opt
