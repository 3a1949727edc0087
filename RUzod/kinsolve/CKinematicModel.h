#pragma once
// The model that every kinematic solver and kinematic problem sees: coordinates, constraint
// equations with their values and derivatives, the split into hard and soft equations, and the
// hooks through which a running analysis reports its progress. Solvers never touch model
// objects; a mechanical study answers through an implementation of this interface.

#include "RUzod/linalg/CMechObject.h"
#include "core/t_ErrVal.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace RUzod {
class SparseRowLU;
}

namespace AMech {

template <int N, class T> class CSparseTensor;

// Layout conventions of every kinematic model:
// - nq position coordinates and nv velocity coordinates (equal unless the model says otherwise);
// - position-level constraint rows (GetNumConstraintRows) and velocity-level rows
//   (GetNumVelocityConstraintRows); row i of the velocity level is row i of the position level;
// - each row is hard (must hold exactly) or soft (satisfied as well as possible);
// - dense outputs are caller-owned double arrays, matrices stored row after row; sparse
//   outputs are tensors addressed (row, column, ...), which the caller passes cleared.
//
// Every evaluation (Eval...) answers success or the reason it failed. An evaluation a model
// does not provide answers "Function not available" (AMech::ERR_FUNCTION_NOT_AVAILABLE).
class CKinematicModel : public CMechObject {
public:
    using Tensor1 = CSparseTensor<1, double>;
    using Tensor2 = CSparseTensor<2, double>;
    using Tensor3 = CSparseTensor<3, double>;
    using Tensor4 = CSparseTensor<4, double>;

    CKinematicModel() = default;
    CKinematicModel(const CKinematicModel&) = delete;
    CKinematicModel& operator=(const CKinematicModel&) = delete;
    ~CKinematicModel() override;

    // --- Sizes -----------------------------------------------------------------------------
    virtual std::uint64_t GetNumCoordinates() const = 0;
    virtual std::size_t GetNumVelocityCoordinates() const;
    virtual std::size_t GetNumParameters() const = 0;
    virtual std::size_t GetNumConstraintRows() const;
    virtual std::size_t GetNumVelocityConstraintRows() const;
    // The frame whose objective carries the extra residuals (parameter identification); 0
    // unless a model says otherwise.
    virtual std::int64_t GetExtraResidualFrame() const;
    virtual std::size_t GetNumSoftConstraints() const;
    virtual std::size_t GetNumVelocitySoftConstraints() const;
    virtual std::size_t GetNumHardConstraints() const;
    virtual std::size_t GetNumVelocityHardConstraints() const;
    virtual std::size_t GetNumParameterConstraints() const;
    virtual std::size_t GetNumExtraResiduals() const;

    // --- State -----------------------------------------------------------------------------
    // Stores the time; models pass it on to whatever moves with time.
    virtual void SetTime(double time);
    virtual void SetPositions(const double* q) = 0;
    virtual void SetVelocities(const double* v) = 0;
    // Sets the solved velocities of an analysis whose acceleration analysis follows and starts
    // by setting zero accelerations: a model may bring its accelerations to zero along with the
    // velocities, so that the zero accelerations find the model there already. The velocities
    // alone here.
    virtual void SetVelocitiesBeforeZeroAccelerations(const double* v) { SetVelocities(v); }
    virtual void SetAccelerations(const double* a) = 0;
    // Sets every acceleration to +0.0, as SetAccelerations of `zeros` (that many +0.0, one per
    // velocity coordinate) does: here that call; a model that knows them zero without reading
    // them spares the reading.
    virtual void SetZeroAccelerations(const double* zeros) { SetAccelerations(zeros); }
    virtual void SetParameters(const double* p) = 0;
    virtual double GetTime() const;
    virtual void GetPositions(double* q) const = 0;
    // The time derivatives of the position coordinates.
    virtual void GetPositionsDot(double* qDot) const = 0;
    virtual void GetVelocities(double* v) const = 0;
    virtual void GetAccelerations(double* a) const = 0;
    // Brings whatever the model derives from its state up to date; no solver relies on it.
    virtual void Refresh() = 0;

    // --- Constraint values ----------------------------------------------------------------
    // All position-level rows.
    virtual t_ErrVal EvalConstraints(double* out);
    // All velocity-level rows at the velocities last set (with zero velocities: the rows'
    // explicit time derivatives).
    virtual t_ErrVal EvalVelocityConstraints(double* out);
    // The velocity-level rows at rest (every velocity zero: the rows' explicit time derivatives)
    // told without setting the velocities, when the model can: answers true with out filled, the
    // model's velocities as they were. False (here) when it cannot: a solver then sets zero
    // velocities and evaluates the rows.
    virtual bool EvalVelocityConstraintsAtRest(double* out);
    virtual t_ErrVal EvalAccelerationConstraints(double* out);
    virtual t_ErrVal EvalVelocityRHS(double* out);
    // Minus the acceleration-level values at the accelerations last set.
    virtual t_ErrVal EvalAccelerationRHS(double* out);
    virtual t_ErrVal EvalSoftVelocityConstraints(double* out);
    virtual t_ErrVal EvalHardVelocityConstraints(double* out);
    virtual t_ErrVal EvalSoftAccelerationRHS(double* out);
    virtual t_ErrVal EvalHardAccelerationRHS(double* out);
    // Rows that depend on forces (force-dependent kinematics) and the others.
    virtual std::size_t GetNumForceDepRows() const;
    // Null when the model keeps no such list.
    virtual const std::vector<int>* GetNonForceDepRows() const;

    // --- Dense Jacobians (row-major) ----------------------------------------------------------
    virtual t_ErrVal EvalConstraintJacobianDense(double* out);
    virtual t_ErrVal EvalVelocityConstraintJacobianDense(double* out);
    virtual t_ErrVal EvalSoftVelocityJacobianDense(double* out);
    virtual t_ErrVal EvalHardVelocityJacobianDense(double* out);

    // --- Sparse Jacobians of a fixed structure (compressed rows) ---------------------------------
    // Where the entries of the position (velocity) Jacobian over all rows can be non-zero, fixed
    // for the model's life: row i holds columns[rowStarts[i]] to columns[rowStarts[i + 1] − 1],
    // ascending. False (the default) when the model has no such structure: the solvers then
    // take the dense Jacobians.
    virtual bool GetConstraintJacobianStructure(std::vector<int>& rowStarts, std::vector<int>& columns) const;
    virtual bool GetVelocityConstraintJacobianStructure(std::vector<int>& rowStarts,
                                                        std::vector<int>& columns) const;
    // A sparse factorisation that holds that structure ordered already (the model's own), whose
    // ordering a solver copies instead of ordering the structure again; null (the default) when
    // the model keeps none.
    virtual const RUzod::SparseRowLU* GetOrderedConstraintJacobian(bool velocity) const;
    // A sparse factorisation of the model's own, holding the velocity Jacobian's structure ordered,
    // in which a solver factorises the velocity Jacobian instead of in one of its own: the model
    // then keeps the factors of the step's velocity Jacobian for what it solves after the
    // kinematic analysis (its reactions, with the transposed Jacobian). Null (the default) when
    // the model offers none; the model keeps it for as long as it lives.
    virtual RUzod::SparseRowLU* GetSharedVelocityFactorisation();
    // The same for the position Jacobian: a sparse factorisation of the model's own holding its
    // structure ordered, in which a solver factorises the position Jacobian instead of in a copy
    // of its own. A solver that takes it forgets the factors it holds first (ForgetFactors), so
    // that its analyses start as a solver of its own would. Null (the default) when the model
    // offers none; the model keeps it for as long as it lives.
    virtual RUzod::SparseRowLU* GetSharedPositionFactorisation();
    // The Jacobian's entries in the order of its structure.
    virtual t_ErrVal EvalConstraintJacobianValues(double* values);
    virtual t_ErrVal EvalVelocityConstraintJacobianValues(double* values);

    // --- Hard equations -----------------------------------------------------------------------
    virtual t_ErrVal EvalHardConstraints(double* out);
    virtual t_ErrVal EvalHardConstraintJacobian(Tensor2& out);
    virtual t_ErrVal EvalHardConstraintHessians(Tensor3& out);
    virtual t_ErrVal EvalHardConstraintThirdDerivatives(Tensor4& out);
    virtual t_ErrVal EvalHardConstraintTimeDerivative(double* out);
    virtual t_ErrVal EvalHardConstraintSecondTimeDerivative(double* out);
    virtual t_ErrVal EvalHardConstraintJacobianTimeDerivative(Tensor2& out);
    virtual t_ErrVal EvalHardConstraintJacobianSecondTimeDerivative(Tensor2& out);
    virtual t_ErrVal EvalHardConstraintHessiansTimeDerivative(Tensor3& out);
    virtual t_ErrVal EvalHardConstraintParameterJacobian(Tensor2& out);
    virtual t_ErrVal EvalHardConstraintParameterHessians(Tensor3& out);
    virtual t_ErrVal EvalHardConstraintMixedHessians(Tensor3& out);

    // --- Soft equations -----------------------------------------------------------------------
    virtual t_ErrVal EvalSoftConstraints(double* out);
    virtual t_ErrVal EvalSoftConstraintJacobian(Tensor2& out);
    virtual t_ErrVal EvalSoftConstraintHessians(Tensor3& out);
    virtual t_ErrVal EvalSoftConstraintThirdDerivatives(Tensor4& out);
    virtual t_ErrVal EvalSoftConstraintTimeDerivative(double* out);
    virtual t_ErrVal EvalSoftConstraintSecondTimeDerivative(double* out);
    virtual t_ErrVal EvalSoftConstraintJacobianTimeDerivative(Tensor2& out);
    virtual t_ErrVal EvalSoftConstraintJacobianSecondTimeDerivative(Tensor2& out);
    virtual t_ErrVal EvalSoftConstraintHessiansTimeDerivative(Tensor3& out);
    virtual t_ErrVal EvalSoftConstraintParameterJacobian(Tensor2& out);
    virtual t_ErrVal EvalSoftConstraintParameterHessians(Tensor3& out);
    virtual t_ErrVal EvalSoftConstraintMixedHessians(Tensor3& out);

    // --- Equations on the parameters alone ------------------------------------------------------
    virtual t_ErrVal EvalParameterConstraints(double* out);
    virtual t_ErrVal EvalParameterConstraintJacobian(Tensor2& out);
    virtual t_ErrVal EvalParameterConstraintHessians(Tensor3& out);
    virtual t_ErrVal EvalParameterConstraintThirdDerivatives(Tensor4& out);
    virtual t_ErrVal EvalSoftConstraintParameterThirdDerivatives(Tensor4& out);
    virtual t_ErrVal EvalHardConstraintParameterThirdDerivatives(Tensor4& out);

    // --- Weights of the soft equations --------------------------------------------------------
    virtual t_ErrVal EvalSoftConstraintWeights(double* out);
    virtual t_ErrVal EvalSoftConstraintWeightsTimeDerivative(double* out);
    virtual t_ErrVal EvalSoftConstraintWeightsSecondTimeDerivative(double* out);

    // --- Extra residuals of one frame (parameter identification) --------------------------------
    virtual t_ErrVal EvalExtraResiduals(double* out);
    virtual t_ErrVal EvalExtraResidualJacobian(Tensor2& out);
    virtual t_ErrVal EvalExtraResidualHessians(Tensor3& out);
    virtual t_ErrVal EvalExtraResidualParameterJacobian(Tensor2& out);
    virtual t_ErrVal EvalExtraResidualParameterHessians(Tensor3& out);
    virtual t_ErrVal EvalExtraResidualMixedHessians(Tensor3& out);
    virtual t_ErrVal EvalExtraResidualWeight(double& out);
    virtual t_ErrVal EvalExtraResidualThirdDerivatives(Tensor4& out);
    virtual t_ErrVal EvalExtraResidualTimeDerivative(double* out);
    virtual t_ErrVal EvalExtraResidualSecondTimeDerivative(double* out);
    virtual t_ErrVal EvalExtraResidualJacobianTimeDerivative(Tensor2& out);
    virtual t_ErrVal EvalExtraResidualHessiansTimeDerivative(Tensor3& out);

    // --- Progress of the running analysis -----------------------------------------------------
    // Without a running analysis these do nothing and succeed.
    virtual t_ErrVal BeginStep(std::size_t step);
    // recordOutputs 1 records the step's outputs; refreshView asks the views to redraw.
    virtual t_ErrVal EndStep(std::size_t step, int recordOutputs, int refreshView);
    // label null: the analysis's default label; nSteps 0 when unknown.
    virtual t_ErrVal BeginProgress(const char* label, std::size_t nSteps);
    virtual t_ErrVal EndProgress(const char* text);

protected:
    // Model state: the time of the analysis.
    double time = 0.0;
};

} // namespace AMech
