/*
 * Supplies the fallback behaviour of an optimisation problem: each evaluation refuses with
 * ERR_FUNCTION_NOT_AVAILABLE and leaves its output untouched. Because the methods are virtual but
 * not pure, a problem class overrides just the evaluations it supports, and a solver that asks for
 * another one gets an error value to act on. No evaluation here reads the time or calls the model.
 */
#include "RUzod/kinsolve/CKinOptProblem.h"

#include "RUzod/ErrorValues.h"

namespace AMech {

// Keeps the reference and asks the model nothing, so the model may still be unfinished at this
// point.
CKinOptProblem::CKinOptProblem(CKinematicModel& modelIn) : model(modelIn) {}

CKinOptProblem::~CKinOptProblem() = default;

// The argument is never written: after this answer f still holds its former value, which must not
// be taken for a result.
t_ErrVal CKinOptProblem::EvalObjective(double&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalObjectiveGradient(Tensor1&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalObjectiveHessian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalLagrangian(double&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalLagrangianGradient(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalOptimalityConditions(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalVelocityRightHandSide(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalAccelerationRightHandSide(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalOptimalityJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalOptimalityJacobianDense(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalVelocityJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalVelocityJacobianDense(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalConstraintCurvature(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalObjectiveGradientTimeDerivative(Tensor1&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalObjectiveGradientSecondTimeDerivative(Tensor1&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalObjectiveHessianTimeDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}
t_ErrVal CKinOptProblem::EvalObjectiveHessianVelocityDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

} // namespace AMech
