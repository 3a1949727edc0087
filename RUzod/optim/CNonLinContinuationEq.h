#pragma once
// The homotopy H(x, lambda) = F(x) - lambda*r0 of the continuation solvers: at lambda = 1 the
// start point x0 (with r0 = F(x0)) solves it, at lambda = 0 a root of F does.

#include "RUzod/optim/CNonLinEqWithJac.h"

namespace RUzod::Opt {

// A problem over the unknowns of the wrapped system F at a fixed lambda; the continuation
// solvers' Newton correctors solve it. Unknowns are passed on to F; the x-Jacobian of H is
// F's (or, with useNumericJacobian, H's own finite-difference Jacobian).
class CNonLinContinuationEq : public CNonLinEqWithJac {
public:
    explicit CNonLinContinuationEq(CNonLinEqWithJac* wrapped);
    ~CNonLinContinuationEq() override;

    void SetUnknowns(const double* values) override;
    double* SetUnknown(std::size_t i, double value) override;
    // F's residual minus lambda*r0; answers F's evaluation result.
    bool EvalResidual() override;
    bool EvalJacobianAnalytic() override;
    LinAlg::Matrix<double>* GetJacobian(LinAlg::Matrix<double>*& out) override;
    virtual void SetLambda(double value) { lambda = value; }

    CNonLinEqWithJac* wrapped;
    LinAlg::MatrixFC<double> r0;
    double lambda = 1.0;
};

} // namespace RUzod::Opt
