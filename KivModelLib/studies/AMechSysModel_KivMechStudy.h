#pragma once
// The kinematic model that the solvers see over a mechanical study: the segments' coordinates as
// flat vectors, the study's kinematic constraints as rows of values and Jacobians, their split
// into hard and soft rows, and the hooks that report progress to the running operation.
//
// Layouts (segments in the study's order, each segment's block contiguous):
// - positions: r, then the four Euler parameters (7 per segment); velocities: ṙ, then the angular
//   velocity in the segment's own axes (6 per segment); accelerations likewise;
// - position rows: the constraints' rows in the study's order, then one Euler-parameter
//   normalisation row per segment; velocity and acceleration rows: the constraints' rows only.
//
// A constraint row is soft when its CType is Soft or ForceDep, hard when it is Hard; a
// normalisation row is always hard. A forced kind (0 hard, 1 soft) overrides the kind of every
// constraint row.
//
// The model keeps no coordinates of its own: every Set writes into the segments and brings the
// study up to date, every Get reads from them. The study must outlive the model; a study that is
// configured again needs a new model.

#include "RUzod/kinsolve/CMechSysModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AWorkerControl;
class KivDesMeasure;
class KivDesStudy;
class KivDesVar;
class KivKinMeasure;
class KivKinMeasureReal;
class KivMechStudyBase;
class KivOperation;

namespace AMechStudy {

class CKivMechStudyModel : public AMech::CMechSysModel {
public:
    // forcedKind −1 keeps the rows' own kinds; 0 or 1 makes every constraint row hard or soft.
    explicit CKivMechStudyModel(KivMechStudyBase& study, int forcedKind = -1);
    ~CKivMechStudyModel() override;

    // The running operation (null: none) and its control record; the hooks report to them.
    void SetOperation(KivOperation* operation) { m_operation = operation; }
    void SetControlRecord(AWorkerControl* record) { m_record = record; }
    KivMechStudyBase& GetStudy() const { return m_study; }
    // Per position row: 0 hard, 1 soft.
    const std::vector<int>& GetRowKinds() const { return m_rowKinds; }
    // Per position row: its place among the hard (soft) rows, −1 for a row of the other kind.
    const std::vector<int>& GetHardIndexMap() const { return m_hardIndex; }
    const std::vector<int>& GetSoftIndexMap() const { return m_softIndex; }

    // --- Sizes ---------------------------------------------------------------------------------
    std::uint64_t GetNumCoordinates() const override { return m_nq; }
    std::size_t GetNumVelocityCoordinates() const override { return m_nv; }
    std::size_t GetNumParameters() const override { return 0; }
    std::size_t GetNumConstraintRows() const override { return m_nRowsPos; }
    std::size_t GetNumVelocityConstraintRows() const override { return m_nRowsVel; }
    std::int64_t GetExtraResidualFrame() const override { return 0; }
    std::size_t GetNumSoftConstraints() const override { return m_nr; }
    std::size_t GetNumVelocitySoftConstraints() const override { return m_nrv; }
    std::size_t GetNumHardConstraints() const override { return m_nc; }
    std::size_t GetNumVelocityHardConstraints() const override { return m_ncv; }
    std::size_t GetNumParameterConstraints() const override { return 0; }
    std::size_t GetNumExtraResiduals() const override { return 0; }

    // --- State ---------------------------------------------------------------------------------
    // At the study's current time the constraints drop their approximate positions; at another
    // time they keep their current positions as approximate ones. Then the study takes the time.
    void SetTime(double time) override;
    void SetPositions(const double* q) override;
    void SetVelocities(const double* v) override;
    // The velocities and zero accelerations in one pass over the model where the study can
    // (KivMechStudyBase::SetVelCoordinatesBeforeZeroAcc).
    void SetVelocitiesBeforeZeroAccelerations(const double* v) override;
    void SetAccelerations(const double* a) override;
    void SetZeroAccelerations(const double* zeros) override;
    void SetParameters(const double*) override {}
    double GetTime() const override { return time; }
    void GetPositions(double* q) const override;
    void GetPositionsDot(double* qDot) const override;
    void GetVelocities(double* v) const override;
    void GetAccelerations(double* a) const override;
    void Refresh() override {}

    // --- Values ----------------------------------------------------------------------------------
    t_ErrVal EvalConstraints(double* out) override;
    t_ErrVal EvalVelocityConstraints(double* out) override;
    // KivMechStudyBase::GetConstraintVelAtRest.
    bool EvalVelocityConstraintsAtRest(double* out) override;
    t_ErrVal EvalAccelerationRHS(double* out) override;
    t_ErrVal EvalSoftVelocityConstraints(double* out) override;
    t_ErrVal EvalHardVelocityConstraints(double* out) override;
    t_ErrVal EvalSoftAccelerationRHS(double* out) override;
    t_ErrVal EvalHardAccelerationRHS(double* out) override;
    std::size_t GetNumForceDepRows() const override;
    const std::vector<int>* GetNonForceDepRows() const override;

    // --- Jacobians -------------------------------------------------------------------------------
    t_ErrVal EvalConstraintJacobianDense(double* out) override;
    t_ErrVal EvalVelocityConstraintJacobianDense(double* out) override;
    t_ErrVal EvalSoftVelocityJacobianDense(double* out) override;
    t_ErrVal EvalHardVelocityJacobianDense(double* out) override;
    // The study's structure, fixed when it was configured (KivKinJacobianAssembly).
    const RUzod::SparseRowLU* GetOrderedConstraintJacobian(bool velocity) const override;
    // The study's velocity factorisation, so that its reaction solve finds the step's factors.
    RUzod::SparseRowLU* GetSharedVelocityFactorisation() override;
    // The study's position factorisation: a long chain's solver keeps no copy of its structure.
    RUzod::SparseRowLU* GetSharedPositionFactorisation() override;
    bool GetConstraintJacobianStructure(std::vector<int>& rowStarts,
                                        std::vector<int>& columns) const override;
    bool GetVelocityConstraintJacobianStructure(std::vector<int>& rowStarts,
                                                std::vector<int>& columns) const override;
    t_ErrVal EvalConstraintJacobianValues(double* values) override;
    t_ErrVal EvalVelocityConstraintJacobianValues(double* values) override;
    t_ErrVal EvalHardConstraints(double* out) override;
    // Entries that are exactly 0.0 are left out (a NaN is kept); the tensor comes cleared.
    t_ErrVal EvalHardConstraintJacobian(Tensor2& out) override;
    // The model has no second derivatives: success, nothing added.
    t_ErrVal EvalHardConstraintHessians(Tensor3& out) override;
    t_ErrVal EvalSoftConstraints(double* out) override;
    t_ErrVal EvalSoftConstraintJacobian(Tensor2& out) override;
    t_ErrVal EvalSoftConstraintHessians(Tensor3& out) override;
    t_ErrVal EvalSoftConstraintWeights(double* out) override;

    // --- Progress of the running operation ----------------------------------------------------------
    t_ErrVal BeginStep(std::size_t step) override;
    t_ErrVal EndStep(std::size_t step, int recordOutputs, int refreshView) override;
    t_ErrVal BeginProgress(const char* label, std::size_t nSteps) override;
    t_ErrVal EndProgress(const char* text) override;

    // --- Dynamics ----------------------------------------------------------------------------------
    // Block diagonal: each segment's 6 × 6 mass block.
    t_ErrVal GetMassMatrix(double* out) override;
    // Inertia forces, weights and applied forces on the velocity coordinates.
    t_ErrVal EvalGeneralizedForces(double* out) override;
    std::size_t AssignReactionForces(const double* values) override;
    const std::vector<int>* GetStudyNonForceDepRows() const { return GetNonForceDepRows(); }

private:
    // Copies the entries of the rows of `kind` among the first `rows` rows of `full` (rows of
    // `width` entries) to `out`, keeping row order.
    void PickRows(const double* full, std::size_t rows, std::size_t width, int kind, double* out) const;
    // The position Jacobian rows of `kind` into the tensor, addressed by the index map.
    t_ErrVal SparseJacobian(Tensor2& out, int kind, std::size_t rows);

    KivMechStudyBase& m_study;
    KivOperation* m_operation = nullptr;
    AWorkerControl* m_record = nullptr;

    // Sizes, fixed at construction.
    std::size_t m_nSeg = 0;
    std::size_t m_nq = 0;
    std::size_t m_nv = 0;
    std::size_t m_nRowsPos = 0;
    std::size_t m_nRowsVel = 0;
    std::size_t m_nr = 0;
    std::size_t m_nrv = 0;
    std::size_t m_nc = 0;
    std::size_t m_ncv = 0;
    std::vector<int> m_rowKinds;
    std::vector<int> m_hardIndex;
    std::vector<int> m_softIndex;

    // Work arrays, sized at construction; the dense Jacobians (nRowsVel × nv, nRowsPos × nq)
    // when a solver first asks for their rows.
    std::vector<double> m_velJacobian;
    std::vector<double> m_posJacobian;
    std::vector<double> m_rowValues; // nRowsPos
    std::vector<double> m_weights;   // one per soft row of the study's own kinds
    // The constraints' measures and the measures they combine that keep approximate positions, each
    // once, whose approximate positions SetTime keeps or drops; listed when the model is made.
    std::vector<KivKinMeasure*> m_approxPosMeasures;
    // Those of them that may keep approximate positions (KivKinMeasureReal::MayKeepApproxPos): a new
    // time stores only theirs.
    std::vector<KivKinMeasureReal*> m_approxPosKeepers;
};

// The study model with the design variables of a design study as its parameters, for kinematic
// parameter identification: setting the parameters sets the design values (the positions stay),
// the design measures of type EqualToZero are the parameter constraints, and the parameter
// derivatives are forward differences of step 1e-6 with the positions held. A measure of another
// type than EqualToZero or ObjectiveFun is reported once at construction and ignored.
class CKivMechStudyModelParStudy : public CKivMechStudyModel {
public:
    // Throws boost::numeric::positive_overflow when the design variables do not fit an int count.
    CKivMechStudyModelParStudy(KivMechStudyBase& study, KivDesStudy& designStudy);
    ~CKivMechStudyModelParStudy() override;

    KivDesStudy& GetDesignStudy() const { return m_designStudy; }
    // The design measures of type EqualToZero, in list order.
    const std::vector<KivDesMeasure*>& GetEqualityMeasures() const { return m_equalities; }

    std::size_t GetNumParameters() const override { return m_parameters.size(); }
    std::int64_t GetExtraResidualFrame() const override { return -1; }
    std::size_t GetNumParameterConstraints() const override { return m_equalities.size(); }

    // Each design variable takes its value and the design values are evaluated; the positions are
    // written back and the study brought up to date at them.
    void SetParameters(const double* p) override;
    // The current design value of every design variable, in list order.
    void GetParameters(double* p) const;

    t_ErrVal EvalHardConstraintParameterJacobian(Tensor2& out) override;
    t_ErrVal EvalSoftConstraintParameterJacobian(Tensor2& out) override;
    t_ErrVal EvalHardConstraintParameterHessians(Tensor3&) override { return {}; }
    t_ErrVal EvalHardConstraintMixedHessians(Tensor3&) override { return {}; }
    t_ErrVal EvalSoftConstraintParameterHessians(Tensor3&) override { return {}; }
    t_ErrVal EvalSoftConstraintMixedHessians(Tensor3&) override { return {}; }
    // The values of the equality measures, evaluated at the current design.
    t_ErrVal EvalParameterConstraints(double* out) override;
    t_ErrVal EvalParameterConstraintJacobian(Tensor2& out) override;
    t_ErrVal EvalParameterConstraintHessians(Tensor3&) override { return {}; }

private:
    using Evaluation = t_ErrVal (CKivMechStudyModelParStudy::*)(double*);
    // (y(p0 + h·e_i) − y(p0)) / h into column i for each parameter (exact zeros left out); an
    // evaluation that fails ends the differences with its error, the parameters put back.
    t_ErrVal ForwardDifferences(Evaluation evaluation, std::size_t rows, Tensor2& out);
    // Puts the parameters back to p0 and brings the study up to date at the positions.
    void RestoreParameters(const std::vector<double>& p0);

    KivDesStudy& m_designStudy;
    std::vector<KivDesVar*> m_desVars;
    std::vector<KivDesMeasure*> m_equalities;
    std::vector<double> m_parameters;
    std::vector<double> m_savedPositions; // nq, reused by SetParameters
};

} // namespace AMechStudy
