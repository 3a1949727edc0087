/*
 * Lets general equation solvers work on a model's position constraints. The unknowns are written
 * straight through to the model, so the residual and Jacobian belong to the positions set last.
 * The system may be rectangular, with one equation per constraint row and one unknown per
 * coordinate.
 */
#include "RUzod/kinsolve/CNonLinEqKinModel.h"

#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/linalg/MatrixFC.h"

namespace AMech {

CNonLinEqKinModel::CNonLinEqKinModel(CKinematicModel& kinematicModel)
    : CNonLinEqWithJac(kinematicModel.GetNumConstraintRows(), kinematicModel.GetNumCoordinates(), false),
      model(kinematicModel) {}

CNonLinEqKinModel::~CNonLinEqKinModel() = default;

void CNonLinEqKinModel::SetUnknowns(const double* values) {
    CNonLinEqWithJac::SetUnknowns(values);
    model.SetPositions(x.data());
}

// Although one entry changes, the whole vector goes to the model, which takes positions only as a
// complete set.
double* CNonLinEqKinModel::SetUnknown(std::size_t i, double value) {
    double* unknowns = CNonLinEqWithJac::SetUnknown(i, value);
    model.SetPositions(x.data());
    return unknowns;
}

bool CNonLinEqKinModel::EvalResidual() {
    return model.EvalConstraints(residual.Data()).IsEmpty();
}

bool CNonLinEqKinModel::EvalJacobianAnalytic() {
    // The dense matrices are made when an equation solver first asks for the Jacobian: a
    // kinematic solver that factorises the model's Jacobians itself never needs them.
    if (jacobian == nullptr) {
        // Sized once from the counts read at construction; later calls reuse both buffers, so
        // jacDense stays valid.
        jacobian = std::make_unique<RUzod::LinAlg::MatrixFC<double>>(nEquations, nUnknowns, 0.0);
        rowMajor.assign(nEquations * nUnknowns, 0.0);
        jacDense = jacobian.get();
    }
    // On failure jacDense is not reset: it still points at the matrix with its previous entries.
    if (!model.EvalConstraintJacobianDense(rowMajor.data()).IsEmpty())
        return false;
    // The block is given by its first and last indices, so an empty system would pass −1 as a last
    // index.
    if (nEquations > 0 && nUnknowns > 0)
        jacobian->SetBlockRowWise(rowMajor.data(), 0, static_cast<int>(nEquations) - 1, 0,
                                  static_cast<int>(nUnknowns) - 1);
    return true;
}

} // namespace AMech
