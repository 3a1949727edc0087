#pragma once
// The polynomial muscle-recruitment criterion for the interior-point solver:
// f(x) = Σᵢ |wᵢ·xᵢ|^e over sparse inequality rows.

#include "RUzod/optim/CNonlinearSolver.h"

namespace RUzod::Opt {

template <class U, class V> class CNonlinearSolver_Polynomial : public CNonlinearSolver<U, V> {
public:
    // e: the exponent; w (n × 1): the factors wᵢ.
    CNonlinearSolver_Polynomial(double e, const V& w, const U& G, const V& h, const V& A, const V& b);
    ~CNonlinearSolver_Polynomial() override;

    // The largest |wᵢ|^e: the objective's size at unit variables.
    double ObjectiveScale() const override;
    double objective() override;
    void gradient(V& r) override;
    // Adds the diagonal Hessian e(e-1)·wᵢ²·|wᵢxᵢ|^(e-2) (infinite at wᵢxᵢ = 0 for e < 2).
    void addHessian(U& H) override;
    void hessianTimes(const V& v, V& r) override;

    double power;
    V weights;

private:
    // e(e-1)·wᵢ²·|wᵢxᵢ|^(e-2) at the current x.
    double Curvature(int i) const;
};

extern template class CNonlinearSolver_Polynomial<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;

} // namespace RUzod::Opt
