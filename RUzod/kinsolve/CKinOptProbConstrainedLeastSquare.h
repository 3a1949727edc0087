#pragma once
// The constrained least-squares problem of an over-determinate kinematic model: the positions
// minimise f = ½ Σ r_i² over the soft equations r while the hard equations c hold exactly. The
// over-determinate kinematic solver finds them through the optimality conditions
// F = [∇f + Aᵀλ ; c] = 0 and their Newton matrix K = [∇²f + Σ λ_i ∇²c_i , Aᵀ ; A , 0].

#include "RUzod/kinsolve/CKinOptProblem.h"

#include <array>
#include <vector>

namespace AMech {

// Every quantity read from the model or assembled from it is evaluated once and kept until the
// time or the positions change (ResetCache); a failed evaluation is asked again next time.
// Velocities, multipliers and their rates clear nothing: a caller moving to a new state sets the
// time or the positions first. The time derivatives of the optimality conditions assume a model
// whose velocity counts equal its position counts (nv = nq, ncv = nc).
class CKinOptProbConstrainedLeastSquare : public CKinOptProblem {
public:
    // Reads the counts from the model once; counts beyond the int range throw boost's
    // positive_overflow.
    explicit CKinOptProbConstrainedLeastSquare(CKinematicModel& model);
    ~CKinOptProbConstrainedLeastSquare() override;

    std::uint64_t GetNumCoordinates() const override { return nq; }
    std::uint64_t GetNumVelocityCoordinates() const override { return nv; }
    std::uint64_t GetNumSoftConstraints() const override { return nr; }
    std::uint64_t GetNumVelocitySoftConstraints() const override { return nrv; }
    std::uint64_t GetNumHardConstraints() const override { return nc; }
    std::uint64_t GetNumVelocityHardConstraints() const override { return ncv; }

    // ResetCache, then the time (also the model's).
    void SetTime(double t) override;
    // ResetCache, then the model's positions.
    void SetPositions(const double* q) override;
    // Kept for the time derivatives, and passed to the model.
    void SetVelocities(const double* v) override;
    void SetAccelerations(const double* a) override;
    void SetLambda(const double* lambda) override;
    void SetLambdaDot(const double* lambdaDot) override;
    void SetLambdaDDot(const double* lambdaDDot) override;
    void GetPositions(double* q) override;
    void GetVelocities(double* v) override;
    void GetAccelerations(double* a) override;
    void GetLambda(double* lambda) const override;
    void GetLambdaDot(double* lambdaDot) const override;
    void GetLambdaDDot(double* lambdaDDot) const override;

    t_ErrVal EvalObjective(double& f) override;
    t_ErrVal EvalObjectiveGradient(Tensor1& g) override;
    t_ErrVal EvalObjectiveHessian(Tensor2& h) override;
    t_ErrVal EvalLagrangian(double& l) override;
    t_ErrVal EvalLagrangianGradient(double* out) override;
    t_ErrVal EvalOptimalityConditions(double* out) override;
    t_ErrVal EvalVelocityRightHandSide(double* out) override;
    t_ErrVal EvalAccelerationRightHandSide(double* out) override;
    t_ErrVal EvalOptimalityJacobian(Tensor2& k) override;
    t_ErrVal EvalOptimalityJacobianDense(double* out) override;
    // Leaves the output as it is: the sparse velocity matrix is not provided.
    t_ErrVal EvalVelocityJacobian(Tensor2& k) override;
    // The same matrix as EvalOptimalityJacobianDense.
    t_ErrVal EvalVelocityJacobianDense(double* out) override;
    t_ErrVal EvalConstraintCurvature(Tensor2& s) override;
    t_ErrVal EvalObjectiveGradientTimeDerivative(Tensor1& gDot) override;
    t_ErrVal EvalObjectiveGradientSecondTimeDerivative(Tensor1& gDDot) override;
    t_ErrVal EvalObjectiveHessianTimeDerivative(Tensor2& hDot) override;
    t_ErrVal EvalObjectiveHessianVelocityDerivative(Tensor2& hv) override;

    // Forgets every kept quantity.
    virtual void ResetCache();

protected:
    // The weights of the soft equations and their first and second time derivatives, up to the
    // given order (0, 1 or 2). The plain problem weighs every equation 1 and answers null
    // pointers; the weighted problem reads them from the model.
    struct Weights {
        const double* w = nullptr;
        const double* wDot = nullptr;
        const double* wDDot = nullptr;
    };
    virtual t_ErrVal EnsureWeights(int order, Weights& out);

    // The cached quantities, by flag.
    enum Quantity {
        qR,
        qJ,
        qRHess,
        qC,
        qA,
        qB,
        qH,
        qS,
        qG,
        qF,
        qRDot,
        qRDDot,
        qCDot,
        qCDDot,
        qJDot,
        qJDDot,
        qADot,
        qADDot,
        qRHessDot,
        qBDot,
        qRThird,
        qCThird,
        qGDot,
        qGDDot,
        qHDot,
        qHv,
        qCount
    };
    // Runs produce unless the quantity is kept; keeps it when produce succeeds.
    template <class Produce> t_ErrVal Ensure(Quantity quantity, Produce&& produce);

    // Counts, fixed at construction.
    std::uint64_t nq, nv, nr, nrv, nc, ncv;
    int nqInt;

    // Kept quantities of the current time and positions.
    std::vector<double> r, c, rDot, rDDot, cDot, cDDot;
    double f = 0.0;
    Tensor2 softJac, hardJac;
    Tensor3 softHess, hardHess;
    Tensor2 objHess, curvature;
    Tensor1 objGrad;
    Tensor2 softJacDot, softJacDDot, hardJacDot, hardJacDDot;
    Tensor3 softHessDot, hardHessDot;
    Tensor4 softThird, hardThird;
    Tensor1 objGradDot, objGradDDot;
    Tensor2 objHessDot, objHessVel;
    std::array<bool, qCount> cached{};

    // State that callers set. The velocities have room for nq entries, those beyond nv stay 0.
    std::vector<double> lambda, lambdaDot, lambdaDDot, qDot;

private:
    t_ErrVal EnsureR();
    t_ErrVal EnsureJ();
    t_ErrVal EnsureRHess();
    t_ErrVal EnsureC();
    t_ErrVal EnsureA();
    t_ErrVal EnsureB();
    t_ErrVal EnsureH();
    t_ErrVal EnsureS();
    t_ErrVal EnsureG();
    t_ErrVal EnsureF();
    t_ErrVal EnsureRDot();
    t_ErrVal EnsureRDDot();
    t_ErrVal EnsureCDot();
    t_ErrVal EnsureCDDot();
    t_ErrVal EnsureJDot();
    t_ErrVal EnsureJDDot();
    t_ErrVal EnsureADot();
    t_ErrVal EnsureADDot();
    t_ErrVal EnsureRHessDot();
    t_ErrVal EnsureBDot();
    t_ErrVal EnsureRThird();
    t_ErrVal EnsureCThird();
    t_ErrVal EnsureGDot();
    t_ErrVal EnsureGDDot();
    t_ErrVal EnsureHDot();
    t_ErrVal EnsureHv();
};

} // namespace AMech
