#pragma once
// A convex quadratic objective for the interior-point solver: f(x) = ½·xᵀP·x + qᵀx. Min/max
// muscle recruitment with an auxiliary variable uses the sparse instance.

#include "RUzod/optim/CNonlinearSolver.h"

namespace RUzod::Opt {

template <class U, class V> class CNonlinearSolver_QP : public CNonlinearSolver<U, V> {
public:
    // P (n × n) symmetric: the products read its lower triangle only, while addHessian adds all
    // of its stored elements.
    CNonlinearSolver_QP(const U& P, const V& q, const U& G, const V& h, const V& A, const V& b);
    ~CNonlinearSolver_QP() override;

    // The largest |element| of P and q.
    double ObjectiveScale() const override;
    double objective() override;
    void gradient(V& r) override;
    void addHessian(U& H) override;
    void hessianTimes(const V& v, V& r) override;

    U P;
    V q;

private:
    // r := beta·r + P·v from P's lower triangle.
    void MultiplyP(const V& v, V& r, double beta) const;
};

extern template class CNonlinearSolver_QP<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;
extern template class CNonlinearSolver_QP<LinAlg::MatrixFC<double>, LinAlg::MatrixFC<double>>;

} // namespace RUzod::Opt
