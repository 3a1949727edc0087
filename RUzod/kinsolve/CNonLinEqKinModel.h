#pragma once
// A kinematic model's position-level constraint equations as a nonlinear equation system, so
// that the general nonlinear-equation solvers can solve a model's positions.

#include "RUzod/optim/CNonLinEqWithJac.h"

#include <memory>
#include <vector>

namespace AMech {

class CKinematicModel;

// The model's m position-level constraint rows in its nq position coordinates. Setting the
// unknowns writes them to the model as positions; the residual is the model's constraint
// values and the Jacobian its dense position Jacobian, stored in the column-major order the
// equation solvers read; the dense matrices exist from the first Jacobian evaluation on (jacDense
// is null before it).
class CNonLinEqKinModel : public RUzod::Opt::CNonLinEqWithJac {
public:
    // The model must outlive the equation system.
    explicit CNonLinEqKinModel(CKinematicModel& model);
    ~CNonLinEqKinModel() override;

    void SetUnknowns(const double* values) override;
    double* SetUnknown(std::size_t i, double value) override;
    bool EvalResidual() override;
    bool EvalJacobianAnalytic() override;

private:
    CKinematicModel& model;
    std::unique_ptr<RUzod::LinAlg::MatrixFC<double>> jacobian;
    // The model's Jacobian as the model writes it, row after row.
    std::vector<double> rowMajor;
};

} // namespace AMech
