/*
 * Gives the interior-point solver a sum of weighted powers and its derivatives. Each term depends
 * on one variable only, so the Hessian is diagonal, and Curvature supplies its entries to both
 * hessianTimes and addHessian. The derivatives are computed from the current x at each call.
 */
#include "RUzod/optim/CNonlinearSolver_Polynomial.h"

#include <algorithm>
#include <cmath>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

template <class U, class V>
CNonlinearSolver_Polynomial<U, V>::CNonlinearSolver_Polynomial(double e, const V& w, const U& G, const V& h,
                                                               const V& A, const V& b)
    : CNonlinearSolver<U, V>(G, h, A, b), power(e), weights(w) {}

template <class U, class V> CNonlinearSolver_Polynomial<U, V>::~CNonlinearSolver_Polynomial() = default;

template <class U, class V> double CNonlinearSolver_Polynomial<U, V>::ObjectiveScale() const {
    double largest = 0.0;
    for (int i = 0; i < weights.n; ++i)
        largest = std::max(largest, std::pow(std::fabs(weights.data[i]), power));
    return largest;
}

template <class U, class V> double CNonlinearSolver_Polynomial<U, V>::objective() {
    double sum = 0.0;
    for (int i = 0; i < this->n; ++i)
        sum += std::pow(std::fabs(this->x.data[i] * weights.data[i]), power);
    return sum;
}

// Adds to r without clearing it. The slope carries the sign of the weight and the branch adds that
// of w·x: w = 2, x = -1, power 3 give a slope of 2²·3·2 = 24, and r receives -24.
template <class U, class V> void CNonlinearSolver_Polynomial<U, V>::gradient(V& r) {
    for (int i = 0; i < this->n; ++i) {
        const double wx = weights.data[i] * this->x.data[i];
        const double slope = std::pow(std::fabs(wx), power - 1.0) * power * weights.data[i];
        r.data[i] += wx >= 0.0 ? slope : -slope;
    }
}

// With w = 2, x = -1 and power 3 this is 2·2·3·4 = 48.
template <class U, class V> double CNonlinearSolver_Polynomial<U, V>::Curvature(int i) const {
    const double w = weights.data[i];
    return std::pow(std::fabs(w * this->x.data[i]), power - 2.0) * (power - 1.0) * power * w * w;
}

template <class U, class V> void CNonlinearSolver_Polynomial<U, V>::hessianTimes(const V& v, V& r) {
    for (int i = 0; i < this->n; ++i)
        r.data[i] += Curvature(i) * v.data[i];
}

template <class U, class V> void CNonlinearSolver_Polynomial<U, V>::addHessian(U& H) {
    const int n = this->n;
    // One entry per column, on the diagonal, so column i ends at i + 1.
    MatrixCCS<double> diagonal(n, n, n);
    for (int i = 0; i < n; ++i) {
        diagonal.colPtr[i + 1] = i + 1;
        diagonal.rowIdx[i] = i;
        diagonal.values[i] = Curvature(i);
    }
    diagonal.AddScaledTo(H, 1.0);
}

template class CNonlinearSolver_Polynomial<MatrixCCS<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
