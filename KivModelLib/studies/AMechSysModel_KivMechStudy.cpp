/*
 * Lets a solver drive a mechanical study through plain arrays of coordinates, constraint values,
 * Jacobians and forces, and reports steps back to an operation. The constructor fixes the row
 * counts and sorts each constraint row into hard or soft; methods that pick values or Jacobian
 * rows of one kind first evaluate the full set into shared buffers, so one model must not be
 * evaluated from two threads at once. The caller sets time and coordinates before it asks for
 * values. The parameter variant adds design variables and differentiates constraints by shifting
 * one variable at a time with the positions held.
 */
#include "KivModelLib/studies/AMechSysModel_KivMechStudy.h"

#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivDesStudy.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/operations/KivOperation.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/sparse/CSparseTensor.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <unordered_set>

namespace AMechStudy {

namespace {

constexpr int kHard = 0;
constexpr int kSoft = 1;

// A negative count becomes 0; cast directly, it would turn into a huge size for the buffers made
// from it.
std::size_t CountOf(std::int64_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Lists a measure and the measures it combines, to the depth of 16 combinations below it, each
// once (`listed` holds those met, so that a model of many constraints is listed in linear time): a
// constraint keeps no approximate positions itself, its angle measures do. Only measures of a class
// that keeps approximate positions (KivKinMeasureReal and its subclasses) are listed: for the
// others storing and dropping them does nothing, and a step need not reach them.
void CollectApproxPosMeasures(KivKinMeasure& measure, std::vector<KivKinMeasure*>& out,
                              std::unordered_set<const KivKinMeasure*>& listed, int depth = 0) {
    if (listed.insert(&measure).second) {
        const KivRuntimeClass* runtimeClass = measure.GetDynamicRuntimeClass();
        // This class test is what makes the static_cast to KivKinMeasureReal in the constructor
        // valid.
        if (runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivKinMeasureReal::GetRuntimeClass()))
            out.push_back(&measure);
    }
    if (depth > 16)
        return;
    const int n = measure.GetSubMeasureCount();
    for (int i = 0; i < n; ++i)
        if (KivKinMeasure* sub = measure.GetSubMeasure(i))
            CollectApproxPosMeasures(*sub, out, listed, depth + 1);
}

} // namespace

CKivMechStudyModel::CKivMechStudyModel(KivMechStudyBase& study, int forcedKind)
    : m_study(study), m_nSeg(study.GetSegments().size()), m_nq(CountOf(study.GetPosCoordinateCount())),
      m_nv(CountOf(study.GetVelCoordinateCount())), m_nRowsPos(CountOf(study.GetPosRowCount())),
      m_nRowsVel(CountOf(study.GetVelRowCount())), m_rowKinds(m_nRowsPos, kHard), m_hardIndex(m_nRowsPos, -1),
      m_softIndex(m_nRowsPos, -1), m_rowValues(m_nRowsPos, 0.0) {
    if (m_nRowsPos > 0)
        study.GetConstraintSoftFlags(m_rowKinds.data());
    // A forced kind covers the first m_nRowsVel rows only; position rows beyond them keep the kind
    // the study gave. A negative value forces nothing.
    if (forcedKind >= 0)
        std::fill(m_rowKinds.begin(), m_rowKinds.begin() + static_cast<std::ptrdiff_t>(m_nRowsVel),
                  forcedKind);
    // Each row gets a running number within its own kind and keeps -1 in the other index. The
    // first m_nRowsVel rows count for the velocity level too. Kinds 0, 1, 0, 1 with three velocity
    // rows give hard numbers 0, -1, 1, -1 and soft numbers -1, 0, -1, 1, so m_nc = 2, m_nr = 2,
    // m_ncv = 2 and m_nrv = 1.
    for (std::size_t i = 0; i < m_nRowsPos; ++i) {
        if (m_rowKinds[i] == kSoft) {
            m_softIndex[i] = static_cast<int>(m_nr++);
            if (i < m_nRowsVel)
                ++m_nrv;
        } else {
            m_hardIndex[i] = static_cast<int>(m_nc++);
            if (i < m_nRowsVel)
                ++m_ncv;
        }
    }
    m_weights.assign(m_nr, 0.0);
    std::unordered_set<const KivKinMeasure*> listed;
    for (KivKinEq* constraint : study.GetKinConstraints())
        CollectApproxPosMeasures(*constraint, m_approxPosMeasures, listed);
    // Whether a measure may keep approximate positions is asked once, here; SetTime stores through
    // this shorter list but clears through the full one.
    for (KivKinMeasure* measure : m_approxPosMeasures) {
        auto* real = static_cast<KivKinMeasureReal*>(measure);
        if (real->MayKeepApproxPos())
            m_approxPosKeepers.push_back(real);
    }
}

CKivMechStudyModel::~CKivMechStudyModel() = default;

// --- State ------------------------------------------------------------------------------------------

void CKivMechStudyModel::SetTime(double t) {
    // A new time keeps the approximate positions of the constraints' measures, the same time
    // drops them.
    if (t == m_study.GetTime().Data()[0]) {
        for (KivKinMeasure* measure : m_approxPosMeasures)
            measure->ClearApproxPos();
    } else {
        for (KivKinMeasureReal* measure : m_approxPosKeepers)
            measure->StoreApproxPos();
    }
    // The study's time is changed last, because the comparison above needs the old time and the
    // measures are told while the study still stands at it.
    time = t;
    m_study.SetTime(t);
}

void CKivMechStudyModel::SetPositions(const double* q) {
    m_study.SetPosCoordinates(q);
}

void CKivMechStudyModel::SetVelocities(const double* v) {
    m_study.SetVelCoordinates(v);
}

void CKivMechStudyModel::SetVelocitiesBeforeZeroAccelerations(const double* v) {
    m_study.SetVelCoordinatesBeforeZeroAcc(v);
}

void CKivMechStudyModel::SetAccelerations(const double* a) {
    m_study.SetAccCoordinates(a);
}

// The argument is ignored: the study sets the zeros itself, so values passed here have no effect.
void CKivMechStudyModel::SetZeroAccelerations(const double*) {
    m_study.SetZeroAccCoordinates();
}

void CKivMechStudyModel::GetPositions(double* q) const {
    m_study.GetPosCoordinates(q);
}

void CKivMechStudyModel::GetPositionsDot(double* qDot) const {
    m_study.GetPosCoordinateRates(qDot);
}

void CKivMechStudyModel::GetVelocities(double* v) const {
    m_study.GetVelCoordinates(v);
}

void CKivMechStudyModel::GetAccelerations(double* a) const {
    m_study.GetAccCoordinates(a);
}

// --- Values -------------------------------------------------------------------------------------------

void CKivMechStudyModel::PickRows(const double* full, std::size_t rows, std::size_t width, int kind,
                                  double* out) const {
    // Rows lie one after another, width values each. With kinds 0, 1, 0 and width 2, the hard rows
    // of 1 2 3 4 5 6 are 1 2 5 6. The output needs room for width values per row of the chosen
    // kind.
    for (std::size_t i = 0; i < rows; ++i)
        if (m_rowKinds[i] == kind) {
            std::copy_n(full + i * width, width, out);
            out += width;
        }
}

t_ErrVal CKivMechStudyModel::EvalConstraints(double* out) {
    m_study.GetConstraintPos(out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalVelocityConstraints(double* out) {
    m_study.GetConstraintVel(out);
    return {};
}

bool CKivMechStudyModel::EvalVelocityConstraintsAtRest(double* out) {
    return m_study.GetConstraintVelAtRest(out);
}

t_ErrVal CKivMechStudyModel::EvalAccelerationRHS(double* out) {
    m_study.GetConstraintAccRhs(out, m_nRowsVel);
    return {};
}

// m_rowValues is sized for the position rows and reused for velocity and acceleration values,
// which needs m_nRowsVel to be at most m_nRowsPos. Each evaluation that uses it overwrites what
// the previous one left there.
t_ErrVal CKivMechStudyModel::EvalSoftVelocityConstraints(double* out) {
    if (t_ErrVal error = EvalVelocityConstraints(m_rowValues.data()); !error.IsEmpty())
        return error;
    PickRows(m_rowValues.data(), m_nRowsVel, 1, kSoft, out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalHardVelocityConstraints(double* out) {
    if (t_ErrVal error = EvalVelocityConstraints(m_rowValues.data()); !error.IsEmpty())
        return error;
    PickRows(m_rowValues.data(), m_nRowsVel, 1, kHard, out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalSoftAccelerationRHS(double* out) {
    if (t_ErrVal error = EvalAccelerationRHS(m_rowValues.data()); !error.IsEmpty())
        return error;
    PickRows(m_rowValues.data(), m_nRowsVel, 1, kSoft, out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalHardAccelerationRHS(double* out) {
    if (t_ErrVal error = EvalAccelerationRHS(m_rowValues.data()); !error.IsEmpty())
        return error;
    PickRows(m_rowValues.data(), m_nRowsVel, 1, kHard, out);
    return {};
}

std::size_t CKivMechStudyModel::GetNumForceDepRows() const {
    return m_study.GetForceDepConstraintRows().size();
}

// Hands out a pointer to the study's list, not a copy, so the caller must neither free it nor use
// it after the study is gone.
const std::vector<int>* CKivMechStudyModel::GetNonForceDepRows() const {
    return &m_study.GetOtherConstraintRows();
}

t_ErrVal CKivMechStudyModel::EvalHardConstraints(double* out) {
    if (t_ErrVal error = EvalConstraints(m_rowValues.data()); !error.IsEmpty())
        return error;
    PickRows(m_rowValues.data(), m_nRowsPos, 1, kHard, out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalSoftConstraints(double* out) {
    if (t_ErrVal error = EvalConstraints(m_rowValues.data()); !error.IsEmpty())
        return error;
    PickRows(m_rowValues.data(), m_nRowsPos, 1, kSoft, out);
    return {};
}

// The WeightPos entry of every soft row, in row order (1 where a constraint gives none). The
// rows' kinds are the model's, so a forced kind weighs the rows it made soft as well.
t_ErrVal CKivMechStudyModel::EvalSoftConstraintWeights(double* out) {
    // Counts the rows of all constraints in the study's order, the numbering that m_rowKinds uses.
    // With constraints of 2 and 3 rows, entry 1 of the second is row 3. A hard row advances the
    // count but writes nothing, so the weights lie in `out` without gaps.
    std::size_t row = 0;
    for (KivKinEq* constraint : m_study.GetKinConstraints()) {
        const auto& weights = constraint->GetWeightPos().Data();
        for (int i = 0; i < constraint->GetDim(); ++i, ++row)
            if (m_rowKinds[row] == kSoft)
                *out++ = i < weights.GetCount() ? weights[i] : 1.0;
    }
    return {};
}

// --- Jacobians ------------------------------------------------------------------------------------------

t_ErrVal CKivMechStudyModel::EvalConstraintJacobianDense(double* out) {
    m_study.GetPosJacobian(out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalVelocityConstraintJacobianDense(double* out) {
    if (m_nRowsVel > 0)
        m_study.GetVelJacobian(out);
    return {};
}

const RUzod::SparseRowLU* CKivMechStudyModel::GetOrderedConstraintJacobian(bool velocity) const {
    return m_study.GetOrderedJacobian(velocity);
}

RUzod::SparseRowLU* CKivMechStudyModel::GetSharedVelocityFactorisation() {
    return m_study.GetSharedVelocityFactorisation();
}

RUzod::SparseRowLU* CKivMechStudyModel::GetSharedPositionFactorisation() {
    return m_study.GetSharedPositionFactorisation();
}

bool CKivMechStudyModel::GetConstraintJacobianStructure(std::vector<int>& rowStarts,
                                                        std::vector<int>& columns) const {
    const KivKinJacobianAssembly& jacobians = m_study.GetKinJacobians();
    // A different row count means the assembly does not describe this model's rows; both vectors
    // then stay as they were.
    if (jacobians.GetPosRowCount() != m_nRowsPos)
        return false;
    rowStarts = jacobians.GetPosRowStarts();
    columns = jacobians.GetPosColumns();
    return true;
}

bool CKivMechStudyModel::GetVelocityConstraintJacobianStructure(std::vector<int>& rowStarts,
                                                                std::vector<int>& columns) const {
    const KivKinJacobianAssembly& jacobians = m_study.GetKinJacobians();
    if (jacobians.GetVelRowCount() != m_nRowsVel)
        return false;
    rowStarts = jacobians.GetVelRowStarts();
    columns = jacobians.GetVelColumns();
    return true;
}

t_ErrVal CKivMechStudyModel::EvalConstraintJacobianValues(double* values) {
    m_study.GetPosJacobianValues(values);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalVelocityConstraintJacobianValues(double* values) {
    if (m_nRowsVel > 0)
        m_study.GetVelJacobianValues(values);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalSoftVelocityJacobianDense(double* out) {
    // Without a soft velocity row `out` is left alone and the full Jacobian is not evaluated.
    if (m_nrv == 0)
        return {};
    m_velJacobian.resize(m_nRowsVel * m_nv);
    if (t_ErrVal error = EvalVelocityConstraintJacobianDense(m_velJacobian.data()); !error.IsEmpty())
        return error;
    PickRows(m_velJacobian.data(), m_nRowsVel, m_nv, kSoft, out);
    return {};
}

t_ErrVal CKivMechStudyModel::EvalHardVelocityJacobianDense(double* out) {
    if (m_ncv == 0)
        return {};
    // The full matrix is laid out row by row with m_nv values each, the width PickRows is given.
    // The buffer is shared with the soft variant.
    m_velJacobian.resize(m_nRowsVel * m_nv);
    if (t_ErrVal error = EvalVelocityConstraintJacobianDense(m_velJacobian.data()); !error.IsEmpty())
        return error;
    PickRows(m_velJacobian.data(), m_nRowsVel, m_nv, kHard, out);
    return {};
}

// Evaluates the full dense position Jacobian, then appends the nonzero entries of the rows of one
// kind. The row number in `out` counts within the kind: with kinds 0, 1, 0, 1, position row 3
// becomes soft row 1. Nothing already in `out` is cleared, so the caller should pass an empty
// tensor.
t_ErrVal CKivMechStudyModel::SparseJacobian(Tensor2& out, int kind, std::size_t rows) {
    // No row of that kind: nothing to evaluate.
    if ((kind == kSoft ? m_nr : m_nc) == 0)
        return {};
    m_posJacobian.resize(m_nRowsPos * m_nq);
    if (t_ErrVal error = EvalConstraintJacobianDense(m_posJacobian.data()); !error.IsEmpty())
        return error;
    const std::vector<int>& index = kind == kSoft ? m_softIndex : m_hardIndex;
    for (std::size_t i = 0; i < rows; ++i) {
        if (m_rowKinds[i] != kind)
            continue;
        const double* row = m_posJacobian.data() + i * m_nq;
        for (std::size_t j = 0; j < m_nq; ++j)
            if (row[j] != 0.0) // a NaN is kept: the solver must see it
                out.Append({index[i], static_cast<int>(j)}, row[j]);
    }
    return {};
}

t_ErrVal CKivMechStudyModel::EvalHardConstraintJacobian(Tensor2& out) {
    return SparseJacobian(out, kHard, m_nRowsPos);
}

// The search stops m_nSeg rows before the end, so only soft rows before that point get entries.
t_ErrVal CKivMechStudyModel::EvalSoftConstraintJacobian(Tensor2& out) {
    return SparseJacobian(out, kSoft, m_nRowsPos - m_nSeg);
}

t_ErrVal CKivMechStudyModel::EvalHardConstraintHessians(Tensor3&) {
    return {};
}

t_ErrVal CKivMechStudyModel::EvalSoftConstraintHessians(Tensor3&) {
    return {};
}

// --- Progress -------------------------------------------------------------------------------------------

t_ErrVal CKivMechStudyModel::BeginStep(std::size_t) {
    if (m_operation != nullptr)
        m_operation->BeginStep(m_record, nullptr);
    return {};
}

// Without an operation nothing happens here, not even the recording. Outputs are recorded only for
// recordOutputs equal to 1, whereas any nonzero refreshView asks for a refresh.
t_ErrVal CKivMechStudyModel::EndStep(std::size_t step, int recordOutputs, int refreshView) {
    if (m_operation == nullptr)
        return {};
    // The solver has placed the model at the step: its position, velocity and acceleration
    // values, in this order, then the outputs.
    for (AExpressionHandler* handler :
         {&m_study.GetPosHandler(), &m_study.GetVelHandler(), &m_study.GetAccHandler()})
        m_study.EvaluateHandler(*handler);
    m_study.EvaluateOutputMoments();
    if (recordOutputs == 1) {
        m_study.SetStateIndex(0, static_cast<int>(step));
        m_study.RecordStep(true);
    }
    m_operation->EndStep(m_record, nullptr, refreshView != 0);
    return {};
}

t_ErrVal CKivMechStudyModel::BeginProgress(const char* label, std::size_t nSteps) {
    if (m_operation == nullptr)
        return {};
    m_operation->BeginExecution(m_record, label != nullptr ? label : "Kinematics");
    if (nSteps > 0 && m_record != nullptr)
        m_record->SetStepCount(static_cast<std::int32_t>(nSteps));
    return {};
}

t_ErrVal CKivMechStudyModel::EndProgress(const char* text) {
    if (m_operation != nullptr)
        m_operation->EndExecution(m_record, text);
    return {};
}

// --- Dynamics --------------------------------------------------------------------------------------------

t_ErrVal CKivMechStudyModel::GetMassMatrix(double* out) {
    // The matrix is m_nv by m_nv, row by row, with the segments' blocks on the diagonal and zeros
    // elsewhere. The block of segment s starts at row and column 6 * s: for m_nv = 12 and s = 1
    // that is entry 6 * 12 + 6 = 78. Each segment gets m_nv as the row stride, and m_nv must be at
    // least six times the number of segments.
    std::fill(out, out + m_nv * m_nv, 0.0);
    const std::vector<KivSeg*>& segments = m_study.GetSegments();
    for (std::size_t s = 0; s < segments.size(); ++s)
        segments[s]->GetMassMatrix(out + 6 * s * m_nv + 6 * s, static_cast<int>(m_nv));
    return {};
}

t_ErrVal CKivMechStudyModel::EvalGeneralizedForces(double* out) {
    // Forces may depend on position and velocity values, so both handlers run before the forces
    // are updated, and the loads are read only after that.
    m_study.EvaluateHandler(m_study.GetPosHandler());
    m_study.EvaluateHandler(m_study.GetVelHandler());
    m_study.UpdateForceAll();
    m_study.GetAppliedLoadsBySegment(out);
    // The result is the negative of the applied loads: a load of 5 is returned as -5.
    for (std::size_t j = 0; j < m_nv; ++j)
        out[j] = -out[j];
    return {};
}

std::size_t CKivMechStudyModel::AssignReactionForces(const double* values) {
    const int n = m_study.AssignForceValues(KivMechStudyBase::ReacOn, values);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// --- The parameter variant ---------------------------------------------------------------------------

namespace {

constexpr double kParameterStep = 1e-6;
constexpr std::int32_t kEqualToZero = 2;
constexpr std::int32_t kObjectiveFun = 1;

} // namespace

// Design variables and measures are listed once, here; later additions to the design study are not
// seen. The -1 forces no kind, so the rows keep the study's own.
CKivMechStudyModelParStudy::CKivMechStudyModelParStudy(KivMechStudyBase& study, KivDesStudy& designStudy)
    : CKivMechStudyModel(study, -1), m_designStudy(designStudy) {
    // Through std::size_t a negative count becomes huge, so numeric_cast throws for it just as for
    // a count too large for int.
    const int nDesVar = boost::numeric_cast<int>(static_cast<std::size_t>(designStudy.GetDesVarCount()));
    for (int i = 0; i < nDesVar; ++i)
        m_desVars.push_back(designStudy.GetDesVar(i));
    // The differences start from the current design until the first SetParameters.
    for (const KivDesVar* desVar : m_desVars)
        m_parameters.push_back(desVar->GetDesignValue());
    m_savedPositions.assign(GetNumCoordinates(), 0.0);
    // Only measures of role kEqualToZero become constraints. The objective is passed over
    // silently, and a measure of another role is reported with a warning and left out.
    for (int i = 0; i < designStudy.GetDesMeasureCount(); ++i) {
        KivDesMeasure* measure = designStudy.GetDesMeasure(i);
        const std::int32_t role = measure->GetRole();
        if (role == kEqualToZero)
            m_equalities.push_back(measure);
        else if (role != kObjectiveFun)
            KivErrorInObject_IncompleteCodedError(
                measure,
                "Design measures of this type are not used in this optimization problem and are ignored",
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
    }
}

CKivMechStudyModelParStudy::~CKivMechStudyModelParStudy() = default;

// Changes the design while time and positions stay the same. The order matters: positions are
// saved before the design values change, both studies are evaluated and the time is set again, and
// only then are the positions put back, since the steps before may have moved them. The array must
// hold one value per design variable.
void CKivMechStudyModelParStudy::SetParameters(const double* p) {
    GetPositions(m_savedPositions.data());
    for (std::size_t i = 0; i < m_desVars.size(); ++i) {
        m_desVars[i]->SetDesignValue(p[i]);
        m_parameters[i] = p[i];
    }
    m_designStudy.EvaluateDesignValues();
    // The time below is set on the study itself: the model's SetTime would see an equal time and
    // drop the approximate positions.
    GetStudy().EvaluateDesignValues();
    // What the drivers and other time values derive from the design follows at the same time.
    GetStudy().SetTime(GetStudy().GetTime().Data()[0]);
    SetPositions(m_savedPositions.data());
    GetStudy().UpdatePosAll();
    m_designStudy.EvaluateDesignValues();
}

void CKivMechStudyModelParStudy::GetParameters(double* p) const {
    // Read from the design variables, not from m_parameters, which holds what the constructor or
    // the last SetParameters put there.
    for (std::size_t i = 0; i < m_desVars.size(); ++i)
        p[i] = m_desVars[i]->GetDesignValue();
}

t_ErrVal CKivMechStudyModelParStudy::EvalParameterConstraints(double* out) {
    if (m_equalities.empty())
        return {};
    // The measures follow the design (and the positions) only when they are evaluated again.
    m_designStudy.GetMeasureHandler().Evaluate();
    for (std::size_t k = 0; k < m_equalities.size(); ++k)
        out[k] = m_equalities[k]->GetValue();
    return {};
}

void CKivMechStudyModelParStudy::RestoreParameters(const std::vector<double>& p0) {
    SetParameters(p0.data());
    GetStudy().UpdatePosAll();
}

// Differentiates an evaluation by each design variable with a one-sided difference: row j, column
// i gets (y[j] - y0[j]) / kParameterStep. If y0 is 0.5 and y is 0.500003, the entry is 3. The step
// is absolute, whatever the size of the parameter. The evaluation must write no more than `rows`
// values, as y0 and y have that length.
t_ErrVal CKivMechStudyModelParStudy::ForwardDifferences(Evaluation evaluation, std::size_t rows,
                                                        Tensor2& out) {
    // A copy is needed because SetParameters overwrites m_parameters with every shifted design.
    const std::vector<double> p0 = m_parameters;
    std::vector<double> p = p0;
    SetParameters(p0.data());
    std::vector<double> y0(rows), y(rows);
    // A failure here needs no restoring, as the design is still p0.
    if (t_ErrVal error = (this->*evaluation)(y0.data()); !error.IsEmpty())
        return error;
    for (std::size_t i = 0; i < p0.size(); ++i) {
        p = p0;
        p[i] += kParameterStep;
        SetParameters(p.data());
        // A failed evaluation would give differences of stale values: it ends the derivative.
        if (t_ErrVal error = (this->*evaluation)(y.data()); !error.IsEmpty()) {
            // Without this the study would stay at the shifted design after the error.
            RestoreParameters(p0);
            return error;
        }
        for (std::size_t j = 0; j < rows; ++j) {
            const double quotient = (y[j] - y0[j]) / kParameterStep;
            // Zeros are not stored, which keeps the tensor sparse; a NaN compares unequal to zero
            // and is kept.
            if (quotient != 0.0)
                out.SetValue({static_cast<int>(j), static_cast<int>(i)}, quotient);
        }
    }
    RestoreParameters(p0);
    return {};
}

// Row numbers count within the hard rows, as in EvalHardConstraintJacobian, so the two matrices
// match row by row. SetParameters holds the positions, so this is the derivative by the design
// alone.
t_ErrVal CKivMechStudyModelParStudy::EvalHardConstraintParameterJacobian(Tensor2& out) {
    return ForwardDifferences(&CKivMechStudyModelParStudy::EvalHardConstraints, GetNumHardConstraints(), out);
}

t_ErrVal CKivMechStudyModelParStudy::EvalSoftConstraintParameterJacobian(Tensor2& out) {
    return ForwardDifferences(&CKivMechStudyModelParStudy::EvalSoftConstraints, GetNumSoftConstraints(), out);
}

t_ErrVal CKivMechStudyModelParStudy::EvalParameterConstraintJacobian(Tensor2& out) {
    // Row k of the result belongs to m_equalities[k]; without such measures the design is not
    // shifted at all.
    if (m_equalities.empty())
        return {};
    return ForwardDifferences(&CKivMechStudyModelParStudy::EvalParameterConstraints, m_equalities.size(),
                              out);
}

} // namespace AMechStudy
