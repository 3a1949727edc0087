#pragma once
// The optimisation problem that an over-determinate kinematic model poses at one time step: the
// positions minimise a measure of the soft equations' violation while the hard equations hold.
// The over-determinate kinematic solver reads its optimality conditions, their Newton matrix and
// their time derivatives from it.

#include "RUzod/linalg/CMechObject.h"
#include "RUzod/sparse/CSparseTensor.h"
#include "core/t_ErrVal.h"

#include <cstdint>

namespace AMech {

class CKinematicModel;

// Every evaluation writes into a caller-owned output and returns an error value: success, or the
// reason. The base class holds the time and the model and answers "Function not available" for
// every evaluation; a problem class provides what it can.
class CKinOptProblem : public CMechObject {
public:
    using Tensor1 = CSparseTensor<1, double>;
    using Tensor2 = CSparseTensor<2, double>;
    using Tensor3 = CSparseTensor<3, double>;
    using Tensor4 = CSparseTensor<4, double>;

    // The model must outlive the problem.
    explicit CKinOptProblem(CKinematicModel& model);
    CKinOptProblem(const CKinOptProblem&) = delete;
    CKinOptProblem& operator=(const CKinOptProblem&) = delete;
    ~CKinOptProblem() override;

    // Counts of coordinates and of the soft and hard equations, at position and velocity level.
    virtual std::uint64_t GetNumCoordinates() const = 0;
    virtual std::uint64_t GetNumVelocityCoordinates() const { return GetNumCoordinates(); }
    virtual std::uint64_t GetNumSoftConstraints() const { return GetNumCoordinates(); }
    virtual std::uint64_t GetNumVelocitySoftConstraints() const { return GetNumCoordinates(); }
    virtual std::uint64_t GetNumHardConstraints() const { return GetNumCoordinates(); }
    virtual std::uint64_t GetNumVelocityHardConstraints() const { return GetNumCoordinates(); }

    // State of the step: time, positions (nq), velocities and accelerations (nv), multipliers of
    // the hard equations (nc) and their first and second time derivatives.
    virtual void SetTime(double t) { time = t; }
    virtual void SetPositions(const double* q) = 0;
    virtual void SetVelocities(const double* v) = 0;
    virtual void SetAccelerations(const double* a) = 0;
    virtual void SetLambda(const double* lambda) = 0;
    virtual void SetLambdaDot(const double* lambdaDot) = 0;
    virtual void SetLambdaDDot(const double* lambdaDDot) = 0;
    virtual double GetTime() const { return time; }
    virtual void GetPositions(double* q) = 0;
    virtual void GetVelocities(double* v) = 0;
    virtual void GetAccelerations(double* a) = 0;
    virtual void GetLambda(double* lambda) const = 0;
    virtual void GetLambdaDot(double* lambdaDot) const = 0;
    virtual void GetLambdaDDot(double* lambdaDDot) const = 0;

    // The objective f, its gradient and Hessian; the Lagrangian f + λ·c and its gradient (nq
    // values); the optimality conditions F = [∇f + Aᵀλ ; c] (nq + nc values).
    virtual t_ErrVal EvalObjective(double& f);
    virtual t_ErrVal EvalObjectiveGradient(Tensor1& g);
    virtual t_ErrVal EvalObjectiveHessian(Tensor2& h);
    virtual t_ErrVal EvalLagrangian(double& l);
    virtual t_ErrVal EvalLagrangianGradient(double* out);
    virtual t_ErrVal EvalOptimalityConditions(double* out);
    // Right-hand sides of the time-differentiated optimality conditions (nq + nc values each).
    virtual t_ErrVal EvalVelocityRightHandSide(double* out);
    virtual t_ErrVal EvalAccelerationRightHandSide(double* out);
    // The Newton matrix K of the optimality conditions, sparse or dense ((nq + nc)² values, row
    // by row), and the matrix of the velocity-level system.
    virtual t_ErrVal EvalOptimalityJacobian(Tensor2& k);
    virtual t_ErrVal EvalOptimalityJacobianDense(double* out);
    virtual t_ErrVal EvalVelocityJacobian(Tensor2& k);
    virtual t_ErrVal EvalVelocityJacobianDense(double* out);
    // Σ λ_i ∇²c_i.
    virtual t_ErrVal EvalConstraintCurvature(Tensor2& s);
    // Time derivatives of the objective's gradient and Hessian, and the Hessian's derivative along
    // the velocities.
    virtual t_ErrVal EvalObjectiveGradientTimeDerivative(Tensor1& gDot);
    virtual t_ErrVal EvalObjectiveGradientSecondTimeDerivative(Tensor1& gDDot);
    virtual t_ErrVal EvalObjectiveHessianTimeDerivative(Tensor2& hDot);
    virtual t_ErrVal EvalObjectiveHessianVelocityDerivative(Tensor2& hv);

    CKinematicModel& GetModel() const { return model; }

protected:
    double time = 0.0;
    CKinematicModel& model;
};

} // namespace AMech
