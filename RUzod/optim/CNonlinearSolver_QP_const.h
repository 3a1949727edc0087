#pragma once
// A quadratic objective whose matrix P stays the same for the solver's whole life, as the
// sheet-wrapping solvers use it: P is factorised once, and for problems without equality rows
// the Newton system can be reduced to an m × m system (modes 1 and 2 of the sparse instance).

#include "RUzod/optim/CNonlinearSolver_QP.h"
#include "RUzod/sparse/CHOLMODFactorObject.h"

#include <memory>

namespace RUzod::Opt {

// constMode 0: the KKT layer of CCvxSolver. Modes 1 and 2 (sparse instance, no equality rows):
// I + Gscaled·P⁻¹·Gscaledᵀ is factorised instead, with P⁻¹ applied through P's factor (mode 1) or
// as a dense inverse made once (mode 2). The dense instance always works as mode 0.
template <class U, class V>
class CNonlinearSolver_QP_const : public CNonlinearSolver_QP<U, V>,
                                  public CNonlinearSolver_QP_constErrorValues<kCvxKind<U>> {
public:
    using ConstErrors = CNonlinearSolver_QP_constErrorValues<kCvxKind<U>>;

    // Factorises P (and in mode 2 of the sparse instance forms P⁻¹; an indefinite but
    // invertible P is inverted by UMFPACK there). Throws "Unable to factorize KKT system!" when
    // P's inverse that the mode needs cannot be made.
    CNonlinearSolver_QP_const(const U& P, const V& q, const U& G, const V& h, const V& A, const V& b,
                              int mode);
    ~CNonlinearSolver_QP_const() override;

    int factorKKT() override;
    void solveKKT(V& bx, V& by, V& bz) override;

    // Replace the inequality rows, the equality rows or the linear term; each resets the solver
    // (the iterate starts again). A new shape of G or A changes the dimensions.
    void setInequalities(const U& G, const V& h);
    void setEqualities(const V& A, const V& b);
    void setLinearTerm(const V& q);

    // P's factor, made at construction (null when the mode needs none).
    std::unique_ptr<CHOLMOD::FactorObject> pFactor;
    // I + Gscaled·P⁻¹·Gscaledᵀ and then its Cholesky factor (modes 1 and 2).
    V reducedMatrix;
    // P⁻¹·Gscaledᵀ (modes 1 and 2).
    V B;
    // P⁻¹ (mode 2; also made in mode 1).
    V Pinv;
    int constMode;

private:
    bool Reduced() const;
};

extern template class CNonlinearSolver_QP_const<LinAlg::MatrixCCS<double>, LinAlg::MatrixFC<double>>;
extern template class CNonlinearSolver_QP_const<LinAlg::MatrixFC<double>, LinAlg::MatrixFC<double>>;

} // namespace RUzod::Opt
