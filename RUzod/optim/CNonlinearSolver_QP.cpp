/*
 * Gives the interior-point solver a quadratic objective. Value, gradient and Hessian products all
 * go through MultiplyP, which picks the sparse or dense kernel at compile time, while addHessian
 * adds the constant P itself.
 */
#include "RUzod/optim/CNonlinearSolver_QP.h"

#include "RUzod/linalg/DenseLinAlg.h"

#include <algorithm>
#include <cmath>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

template <class U, class V>
CNonlinearSolver_QP<U, V>::CNonlinearSolver_QP(const U& P, const V& q, const U& G, const V& h, const V& A,
                                               const V& b)
    : CNonlinearSolver<U, V>(G, h, A, b), P(P), q(q) {}

template <class U, class V> CNonlinearSolver_QP<U, V>::~CNonlinearSolver_QP() = default;

// A beta of 0 replaces r, as objective needs, and 1 adds to it, as gradient and hessianTimes need.
template <class U, class V> void CNonlinearSolver_QP<U, V>::MultiplyP(const V& v, V& r, double beta) const {
    if constexpr (std::is_same_v<U, MatrixCCS<double>>)
        P.MultiplyVectorSymmetric(v, r, 1.0, beta);
    else
        LinAlg::Symv(P, v, r, 1.0, beta, 'L');
}

template <class U, class V> double CNonlinearSolver_QP<U, V>::ObjectiveScale() const {
    double largest = 0.0;
    // Only stored elements are scanned; the zeros that a sparse P leaves out could not raise the
    // maximum.
    const int stored = P.Size();
    const double* values = nullptr;
    if constexpr (std::is_same_v<U, MatrixCCS<double>>)
        values = P.values;
    else
        values = P.data;
    for (int k = 0; k < stored; ++k)
        largest = std::max(largest, std::fabs(values[k]));
    for (int i = 0; i < q.n; ++i)
        largest = std::max(largest, std::fabs(q.data[i]));
    return largest;
}

// One product P·x in the shared work vector serves the whole sum, so nothing kept in work survives
// this call. With P = 2, q = 3 and x = 2, work is 4 and f = 6 + 4 = 10.
template <class U, class V> double CNonlinearSolver_QP<U, V>::objective() {
    V& work = this->work;
    MultiplyP(this->x, work, 0.0);
    double f = 0.0;
    for (int i = 0; i < this->n; ++i)
        f += q.data[i] * this->x.data[i] + 0.5 * work.data[i] * this->x.data[i];
    return f;
}

template <class U, class V> void CNonlinearSolver_QP<U, V>::gradient(V& r) {
    MultiplyP(this->x, r, 1.0);
    r.AddElements(q);
}

template <class U, class V> void CNonlinearSolver_QP<U, V>::hessianTimes(const V& v, V& r) {
    MultiplyP(v, r, 1.0);
}

template <class U, class V> void CNonlinearSolver_QP<U, V>::addHessian(U& H) {
    if constexpr (std::is_same_v<U, MatrixCCS<double>>)
        P.AddScaledTo(H, 1.0);
    else
        H.AddElements(P);
}

template class CNonlinearSolver_QP<MatrixCCS<double>, MatrixFC<double>>;
template class CNonlinearSolver_QP<MatrixFC<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
