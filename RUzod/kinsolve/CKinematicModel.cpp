/*
 * Supplies the fallback behaviour of a kinematic model, so that a concrete model needs to provide
 * only what it supports. Size queries fall back on GetNumCoordinates or on zero, and evaluations
 * of values and derivatives return ERR_FUNCTION_NOT_AVAILABLE without touching their output
 * arguments. Optional structures and shared factorisations are reported as absent through false or
 * a null pointer, while the step and progress hooks return a value-initialised status. The current
 * time is the one piece of state handled here. Callers have to test the status, flag or pointer
 * before using a result.
 */
#include "RUzod/kinsolve/CKinematicModel.h"

#include "RUzod/ErrorValues.h"

namespace AMech {

CKinematicModel::~CKinematicModel() = default;

// Assumes one velocity per position coordinate. A model whose counts differ, say 7 positions and 6
// velocities, has to supply its own count; the velocity row and soft constraint defaults then
// follow it to 6.
std::size_t CKinematicModel::GetNumVelocityCoordinates() const {
    return GetNumCoordinates();
}

// Defaults to a square system, with as many constraint rows as coordinates. Buffers sized from
// this count are wrong for a model with more or fewer rows unless it supplies its own.
std::size_t CKinematicModel::GetNumConstraintRows() const {
    return GetNumCoordinates();
}

// Derived from the velocity count rather than from GetNumConstraintRows, so changing only the
// position row count leaves this value as it was.
std::size_t CKinematicModel::GetNumVelocityConstraintRows() const {
    return GetNumVelocityCoordinates();
}

std::int64_t CKinematicModel::GetExtraResidualFrame() const {
    return 0;
}

// Not derived from GetNumConstraintRows or from the hard count: with 6 coordinates, the soft and
// the hard default are 6 each. A model that divides its equations between the two kinds must
// supply both counts.
std::size_t CKinematicModel::GetNumSoftConstraints() const {
    return GetNumCoordinates();
}

std::size_t CKinematicModel::GetNumVelocitySoftConstraints() const {
    return GetNumVelocityCoordinates();
}

std::size_t CKinematicModel::GetNumHardConstraints() const {
    return GetNumCoordinates();
}

// The velocity-level hard rows default to the coordinate count, as the hard rows do.
std::size_t CKinematicModel::GetNumVelocityHardConstraints() const {
    return GetNumCoordinates();
}

// Zero matches the unavailable EvalParameterConstraints family below; a model that reports a
// nonzero count needs the matching evaluations too.
std::size_t CKinematicModel::GetNumParameterConstraints() const {
    return 0;
}

// With no extra residuals by default, a caller that checks this count first has no reason to reach
// the unavailable EvalExtraResidual functions.
std::size_t CKinematicModel::GetNumExtraResiduals() const {
    return 0;
}

// Only stores the value: nothing is evaluated or invalidated here, and t is not checked for range
// or order, so time may also go backwards.
void CKinematicModel::SetTime(double t) {
    time = t;
}

double CKinematicModel::GetTime() const {
    return time;
}

std::size_t CKinematicModel::GetNumForceDepRows() const {
    return 0;
}

// Null means that no row list exists, which differs from a pointer to an empty list; test it
// before dereferencing.
const std::vector<int>* CKinematicModel::GetNonForceDepRows() const {
    return nullptr;
}

// Evaluations a model does not provide.

t_ErrVal CKinematicModel::EvalConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// Signals absence by false instead of an error code. The buffer is not written, so its contents
// must not be read after false.
bool CKinematicModel::EvalVelocityConstraintsAtRest(double*) {
    return false;
}

t_ErrVal CKinematicModel::EvalVelocityConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalAccelerationConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalVelocityRHS(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalAccelerationRHS(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftVelocityConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardVelocityConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftAccelerationRHS(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardAccelerationRHS(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// The buffer keeps its previous contents on this error; a caller that ignores the status would go
// on with a stale or uninitialised matrix.
t_ErrVal CKinematicModel::EvalConstraintJacobianDense(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalVelocityConstraintJacobianDense(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// On false both index vectors keep whatever they held; they are not cleared, so an empty vector is
// no substitute for testing the result.
bool CKinematicModel::GetConstraintJacobianStructure(std::vector<int>&, std::vector<int>&) const {
    return false;
}

bool CKinematicModel::GetVelocityConstraintJacobianStructure(std::vector<int>&, std::vector<int>&) const {
    return false;
}

// The flag is ignored here, as the answer is null for either value.
const RUzod::SparseRowLU* CKinematicModel::GetOrderedConstraintJacobian(bool) const {
    return nullptr;
}

// Null tells the caller that there is no factorisation to share at velocity level; the
// position-level counterpart below answers separately, so each needs its own test.
RUzod::SparseRowLU* CKinematicModel::GetSharedVelocityFactorisation() {
    return nullptr;
}

RUzod::SparseRowLU* CKinematicModel::GetSharedPositionFactorisation() {
    return nullptr;
}

t_ErrVal CKinematicModel::EvalConstraintJacobianValues(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalVelocityConstraintJacobianValues(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftVelocityJacobianDense(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardVelocityJacobianDense(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// The tensor is neither resized nor zeroed before the error is returned, so this is not the same
// as reporting a zero Jacobian.
t_ErrVal CKinematicModel::EvalHardConstraintJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintThirdDerivatives(Tensor4&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// An explicit time dependence is not assumed to be zero: a model without one still has to supply a
// function that writes zeros if its caller needs this term.
t_ErrVal CKinematicModel::EvalHardConstraintTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintSecondTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintJacobianTimeDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintJacobianSecondTimeDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintHessiansTimeDerivative(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintParameterJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintParameterHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintMixedHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintThirdDerivatives(Tensor4&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintSecondTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintJacobianTimeDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintJacobianSecondTimeDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintHessiansTimeDerivative(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintParameterJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintParameterHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintMixedHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalParameterConstraints(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalParameterConstraintJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalParameterConstraintHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalParameterConstraintThirdDerivatives(Tensor4&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintParameterThirdDerivatives(Tensor4&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalHardConstraintParameterThirdDerivatives(Tensor4&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// There is no fallback to unit weights. The error leaves the array unfilled, and a caller wanting
// equal weighting must set it itself.
t_ErrVal CKinematicModel::EvalSoftConstraintWeights(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintWeightsTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalSoftConstraintWeightsSecondTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResiduals(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualParameterJacobian(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualParameterHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualMixedHessians(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// The reference is left unchanged, so a variable holding 1.0 before the call still holds 1.0 after
// the error.
t_ErrVal CKinematicModel::EvalExtraResidualWeight(double&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualThirdDerivatives(Tensor4&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualSecondTimeDerivative(double*) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualJacobianTimeDerivative(Tensor2&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

t_ErrVal CKinematicModel::EvalExtraResidualHessiansTimeDerivative(Tensor3&) {
    return ERR_FUNCTION_NOT_AVAILABLE;
}

// Unlike the evaluations above, the hooks from here on are optional notifications: the default
// ignores its arguments and returns a value-initialised status instead of
// ERR_FUNCTION_NOT_AVAILABLE, so a model without step handling is not reported as lacking a
// function.
t_ErrVal CKinematicModel::BeginStep(std::size_t) {
    return {};
}

t_ErrVal CKinematicModel::EndStep(std::size_t, int, int) {
    return {};
}

t_ErrVal CKinematicModel::BeginProgress(const char*, std::size_t) {
    return {};
}

t_ErrVal CKinematicModel::EndProgress(const char*) {
    return {};
}

} // namespace AMech
