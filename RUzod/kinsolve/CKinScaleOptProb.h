#pragma once
// Kinematic parameter identification: model parameters (segment lengths, marker positions) are
// chosen so that the weighted soft constraints hold as closely as possible in every frame of a
// motion, the hard constraints hold exactly in every frame and equality constraints on the
// parameters hold too. The problem states this as one system of first-order optimality (KKT)
// conditions over all frames:
//
//   minimise F = Σ_t ½ Σ_k w_k φ_k(q_t, p, τ_t)²  subject to Ψ(q_t, p, τ_t) = 0, g(p) = 0,
//   L = Σ_t (f_t + λ_t·Ψ_t) + μ·g.
//
// Layout of the unknowns and of the residual (length N = T·(nq + nc) + np + ne): frame t holds
// q_t at t·(nq + nc) + j and λ_t after it; the parameters follow at P = T·(nq + nc), then the
// multipliers μ of the parameter equations. Per-frame arrays are frame-major (q_t[j] at
// t·nq + j, λ_t[k] at t·nc + k).

#include "RUzod/kinsolve/CKinematicSolverBase.h"
#include "RUzod/sparse/CSparseTensor.h"
#include "core/t_ErrVal.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AMech {

class CKinematicModel;

// The frames and the study model of an identification task. Every operation after the
// destructor is abstract; arrays over all frames are frame-major.
class CKinScaleOptProb : public CKinematicSolverBase {
public:
    using Tensor1 = CSparseTensor<1, double>;
    using Tensor2 = CSparseTensor<2, double>;
    using Tensor3 = CSparseTensor<3, double>;

    // T frames from tStart to tEnd: the given T times, or evenly spaced with the last exactly
    // tEnd (a single frame lies at tStart). The model is not owned and not used on destruction.
    CKinScaleOptProb(CKinematicModel& model, int nFrames, double tStart, double tEnd,
                     const double* frameTimes = nullptr);
    ~CKinScaleOptProb() override;

    virtual std::uint64_t GetNumCoordinates() const = 0;
    virtual std::uint64_t GetNumParameters() const = 0;
    virtual int GetNumFrames() const = 0;
    virtual std::uint64_t GetNumSoftConstraints() const = 0;
    virtual std::uint64_t GetNumHardConstraints() const = 0;
    virtual std::uint64_t GetNumExtraConstraints() const = 0;
    virtual void SetCoordinates(const double* q) = 0;
    virtual void SetParameters(const double* p) = 0;
    virtual void SetMultipliers(const double* lambda) = 0;
    virtual void SetExtraMultipliers(const double* mu) = 0;
    virtual void GetCoordinates(double* q) const = 0;
    virtual void GetParameters(double* p) const = 0;
    virtual void GetMultipliers(double* lambda) const = 0;
    virtual void GetExtraMultipliers(double* mu) const = 0;
    virtual t_ErrVal EvalKKTResidual(double* r) = 0;
    virtual t_ErrVal ComputeNewtonStep(double* step) = 0;
    virtual t_ErrVal EvalFrameObjective(int t, double& f) = 0;
    virtual t_ErrVal EvalObjective(double& f, bool report) = 0;
    virtual t_ErrVal EvalLagrangian(double& l) = 0;
    virtual t_ErrVal EvalFrameObjectiveGradient(Tensor1& out, int t) = 0;
    virtual t_ErrVal EvalFrameObjectiveParameterGradient(Tensor1& out, int t) = 0;
    virtual t_ErrVal EvalFrameObjectiveHessian(Tensor2& out, int t) = 0;
    virtual t_ErrVal EvalFrameObjectiveMixedHessian(Tensor2& out, int t) = 0;
    virtual t_ErrVal EvalFrameObjectiveParameterHessian(Tensor2& out, int t) = 0;
    virtual t_ErrVal EvalFrameKKTResidual(double* out, int t) = 0;
    virtual t_ErrVal EvalFrameKKTMatrix(Tensor2& out, int t) = 0;
    virtual t_ErrVal EvalFrameKKTMatrixDense(double* out, int t) = 0;
    virtual t_ErrVal EvalFrameKKTParameterBlock(Tensor2& out, int t) = 0;
    virtual t_ErrVal EvalFrameKKTParameterBlockDense(double* out, int t) = 0;
    virtual t_ErrVal EvalSoftConstraintParameterJacobian(Tensor2& out, int t) = 0;
    virtual t_ErrVal EvalHardConstraintParameterJacobian(Tensor2& out, int t) = 0;
    virtual t_ErrVal UpdateParameterJacobians() = 0;

    // The time of frame t.
    double GetFrameTime(int t) const { return frameTimes[static_cast<std::size_t>(t)]; }
    // The study model the problem positions and queries.
    CKinematicModel& GetModel() const { return *model; }

protected:
    CKinematicModel* model;
    int nFrames;
    double tStart;
    double tEnd;
    std::vector<double> frameTimes;
    // Newton steps that met a rank-deficient reduced system, and how many are tolerated.
    int rankDeficientAttempts = 0;
    int rankDeficientLimit = 10;
};

// Sum over the frames of diagonally weighted least-squares objectives, without equations on the
// parameters. Only its extension with parameter equations is created; every frame operation
// works at the model's state (time, positions and parameters pushed by the caller).
class CKinScaleSumDiagWeightedLeastSquareOptProb : public CKinScaleOptProb {
public:
    // Reads the model's counts once; a count beyond the int range throws boost's
    // positive_overflow.
    CKinScaleSumDiagWeightedLeastSquareOptProb(CKinematicModel& model, int nFrames, double tStart,
                                               double tEnd, const double* frameTimes = nullptr);
    ~CKinScaleSumDiagWeightedLeastSquareOptProb() override;

    // With the switch set the parameter Jacobians of the soft and hard equations come from
    // forward differences (UpdateParameterJacobians) instead of the model.
    void SetFiniteDifferenceParameterJacobians(bool on) { finiteDifferences = on; }
    bool GetFiniteDifferenceParameterJacobians() const { return finiteDifferences; }
    // N, the length of the unknowns and of the residual.
    std::uint64_t GetNumUnknowns() const;

    std::uint64_t GetNumCoordinates() const override { return nq; }
    std::uint64_t GetNumParameters() const override { return np; }
    int GetNumFrames() const override { return nFrames; }
    std::uint64_t GetNumSoftConstraints() const override { return ns; }
    std::uint64_t GetNumHardConstraints() const override { return nc; }
    std::uint64_t GetNumExtraConstraints() const override { return 0; }
    void SetCoordinates(const double* q) override;
    // Stores the parameters; the model gets them with the next evaluation.
    void SetParameters(const double* p) override;
    void SetMultipliers(const double* lambda) override;
    void SetExtraMultipliers(const double*) override {}
    void GetCoordinates(double* q) const override;
    void GetParameters(double* p) const override;
    void GetMultipliers(double* lambda) const override;
    void GetExtraMultipliers(double*) const override {}
    // Pushes the parameters, refreshes the finite-difference Jacobians when they are in use and
    // positions the model at every frame, reporting a step per frame.
    t_ErrVal EvalKKTResidual(double* r) override;
    // With frames not provided here: "Function not available". Without frames nothing is
    // accumulated: the reduced matrix of the parameters is the zero matrix, whose short rank is
    // logged ("Failed to factorize the Ap matrix: ...", MATH, WARNING) and fails the step as
    // "Model is kinematically indeterminate"; with no parameters either the step is empty.
    t_ErrVal ComputeNewtonStep(double* step) override;
    t_ErrVal EvalFrameObjective(int t, double& f) override;
    // Positions the model at every frame (the parameters as last pushed); with report set each
    // frame is a step whose outputs are recorded.
    t_ErrVal EvalObjective(double& f, bool report) override;
    // Pushes the parameters and positions the model at every frame.
    t_ErrVal EvalLagrangian(double& l) override;
    t_ErrVal EvalFrameObjectiveGradient(Tensor1& out, int t) override;
    t_ErrVal EvalFrameObjectiveParameterGradient(Tensor1& out, int t) override;
    t_ErrVal EvalFrameObjectiveHessian(Tensor2& out, int t) override;
    t_ErrVal EvalFrameObjectiveMixedHessian(Tensor2& out, int t) override;
    t_ErrVal EvalFrameObjectiveParameterHessian(Tensor2& out, int t) override;
    t_ErrVal EvalFrameKKTResidual(double* out, int t) override;
    // K_t = [[H_qq + Σ λ_k ∇²_qq Ψ_k, Aᵀ], [A, 0]].
    t_ErrVal EvalFrameKKTMatrix(Tensor2& out, int t) override;
    // K_t row after row, (nq + nc)² values.
    t_ErrVal EvalFrameKKTMatrixDense(double* out, int t) override;
    // C_t = [[H_qp + Σ λ_k ∇²_qp Ψ_k], [B]].
    t_ErrVal EvalFrameKKTParameterBlock(Tensor2& out, int t) override;
    // C_t column after column, (nq + nc)·np values.
    t_ErrVal EvalFrameKKTParameterBlockDense(double* out, int t) override;
    t_ErrVal EvalSoftConstraintParameterJacobian(Tensor2& out, int t) override;
    t_ErrVal EvalHardConstraintParameterJacobian(Tensor2& out, int t) override;
    // Forward differences with step 1e-6 over all frames, the coordinates held at the iterate.
    t_ErrVal UpdateParameterJacobians() override;

protected:
    // SetTime(τ_t), then the stored coordinates of frame t.
    void PositionModel(int t);
    // Frames and parameter rows of the residual, shared with the extension.
    t_ErrVal EvalFramesKKTResidual(double* r);
    // The frame loop of the Lagrangian; readBack replaces the stored coordinates by the model's.
    t_ErrVal EvalFramesLagrangian(double& l, bool readBack);
    bool IsExtraResidualFrame(int t) const { return extraFrame >= 0 && extraFrame == t; }

    bool finiteDifferences = false;
    std::uint64_t nq, np, ns, nc, nx;
    std::int64_t extraFrame;
    // Current iterate.
    std::vector<double> q, lambda, p;
    // Work vectors.
    std::vector<double> phi, w, psi, e, frameBlock, pWork, phi0, psi0;
    // Finite-difference parameter Jacobians per frame.
    std::vector<Tensor2> softParJac, hardParJac;
    Tensor1 gradQ, gradP;
    Tensor2 J, A, D, B, Hpp, Hqp, Hqq, extraJac, extraParJac, C, local;
    Tensor3 softHess, hardHess, softParHess, hardParHess, softMixedHess, hardMixedHess, extraHess,
        extraParHess, extraMixedHess;
    // Newton-step workspace: the reduced system (row-major) and its LU permutations.
    std::vector<double> S;
    std::vector<std::uint64_t> rowPerm, colPerm;
};

// The identification problem with equality constraints g(p) = 0 on the parameters; the one
// that is created.
class CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints
    : public CKinScaleSumDiagWeightedLeastSquareOptProb {
public:
    CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints(CKinematicModel& model, int nFrames,
                                                               double tStart, double tEnd);
    ~CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints() override;

    std::uint64_t GetNumExtraConstraints() const override { return ne; }
    void SetExtraMultipliers(const double* mu) override;
    void GetExtraMultipliers(double* mu) const override;
    // Adds Gᵀμ to the parameter rows and g after them.
    t_ErrVal EvalKKTResidual(double* r) override;
    // The full Newton step of the KKT system at the stored iterate, without forming the global
    // matrix: each frame block K_t is factorised once and eliminated, the reduced dense system
    // in (Δp, Δμ) is solved by LU with complete pivoting, and the frames are back-substituted.
    // A rank-deficient reduced system is tolerated for up to ten consecutive steps (with a
    // warning each); the next one fails with "Model is kinematically indeterminate".
    t_ErrVal ComputeNewtonStep(double* step) override;
    // Reads the model's normalised coordinates back into the iterate and adds μ·g.
    t_ErrVal EvalLagrangian(double& l) override;
    // The sparse solver of the frame systems: 0 UMFPACK, 1 PARDISO, 2 the direct sparse solver.
    virtual void SetLinearSolver(int choice) { linearSolver = choice; }
    int GetLinearSolver() const { return linearSolver; }

protected:
    // Factorises K_t with the chosen solver and solves the frame systems.
    class FrameSolver;

    std::uint64_t ne;
    std::vector<double> mu, g;
    Tensor2 G;
    Tensor3 gHess;
    int linearSolver = 0;
    // Newton-step workspace besides the reduced system: the frame blocks, the triplets of one
    // block, K_t⁻¹C_t of every frame (column-major n × np per frame) and the right-hand side of the
    // reduced system.
    std::vector<Tensor2> frameKKT;
    std::vector<std::int64_t> tripletRows, tripletCols;
    std::vector<double> tripletValues, W, b;
};

} // namespace AMech
