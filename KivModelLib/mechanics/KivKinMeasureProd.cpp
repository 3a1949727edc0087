/*
 * Multiplies the first component of the gathered sub-measures by a curve of time, one curve row
 * per output, and forms velocity and acceleration by the product rule. EvaluateNDim fixes the
 * number of outputs, the DesignVar evaluation checks the matrix sizes and rebuilds the curve, and
 * ConfigureHook prepares the gathered vectors. Each update then gathers its own kind and evaluates
 * the curve's derivative of the matching order. The velocity reuses what the position update
 * stored, and the acceleration what both earlier kinds stored, so for one time the updates must
 * run in the order position, velocity, acceleration.
 */
#include "KivModelLib/mechanics/KivKinMeasureProd.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivStd/functions/KivInterPolType.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "RUzod/interp/ABezierInterpol.h"
#include "RUzod/interp/ABsplineInterpol.h"
#include "RUzod/interp/AConstInterpolFunction.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"
#include "core/Format.h"

#include <cstddef>

namespace {

// A dimension the array does not have counts as size 0, so data of too low a rank can go through
// the size checks below without asking GetSize for a missing dimension.
int SizeOf(const AData& data, int i) {
    return i < data.GetRank() ? data.GetSize(i) : 0;
}

// The values of Type that BuildInterpolation tells apart; whatever is not one of the last three
// ends in the constant curve.
enum InterPolState { ConstantValue = 0, PiecewiseLinear = 1, Bezier = 2, Bspline = 3 };

} // namespace

// T and Data are optional as members, yet BuildInterpolation refuses an empty T and a Data whose
// size does not fit T and the outputs.
KivKinMeasureProd::KivKinMeasureProd(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureCombBase(owner, name, std::move(spec)),
      m_outDim(KivIntVar::CreateMember(this, "OutDim", InitDemand::Optional, EvalMoment::Const)),
      m_coef(CreateMember<KivMatrix>(this, "Coef", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_const(CreateMember<KivVector>(this, "Const", InitDemand::Optional, EvalMoment::DesignVar)),
      m_type(CreateMember<KivInterPolType>(this, "Type", InitDemand::Obligatory, EvalMoment::Const)),
      m_bsplineOrder(KivIntVar::CreateMember(this, "BsplineOrder", InitDemand::Optional, EvalMoment::Const)),
      m_t(CreateMember<KivVector>(this, "T", InitDemand::Optional, EvalMoment::DesignVar)),
      m_data(CreateMember<KivMatrix>(this, "Data", InitDemand::Optional, EvalMoment::DesignVar)) {
    // This value stays in force when the model leaves OutDim out: EvaluateNDim then only warns and
    // reads it from here.
    m_outDim->Data()[0] = 1;
    GetNDimMember().AddValueDependency(m_outDim);
}

// Defined here because the header only forward-declares the interpolation class, and the
// unique_ptr needs the complete type to delete it.
KivKinMeasureProd::~KivKinMeasureProd() = default;

// Adds up the dimensions of the sub-measures: two of them with 2 and 3 components give 5, the
// number of columns Coef must have.
int KivKinMeasureProd::SubComponentCount() {
    int total = 0;
    for (int i = 0; i < GetSubMeasureCount(); ++i)
        total += GetSubMeasure(i)->GetDim();
    return total;
}

void KivKinMeasureProd::ReportDeprecatedMembers() {
    KivKinMeasureCombBase::ReportDeprecatedMembers();
    ASystemMessages::AError_DeprecatedClass(
        this, "Please use KivKinMeasureLinComb, which now offers the same functionality. "
              "KivKinMeasureProd was an experimental class introduced in Kivano v7.2 Beta.")
        .Report(__FILE__, __LINE__);
}

// Only an OutDim set by the model is checked for its range, as the implicit one is 1. A value
// below 1 is reported and thrown, so nDim is not written in that case.
void KivKinMeasureProd::EvaluateNDim() {
    if (!m_outDim->IsDefinedInModel()) {
        ASystemMessages::AError_ChangedUsage(
            m_outDim, "initialization of OutDim was previously (v.5.x) not needed in all cases, but its "
                      "value is now required.\nCurrently, it has an implicit value of '1' if not set, "
                      "but it is strongly recommended to specify it anyway. Obligatory initialization "
                      "requirement will come in future versions.")
            .Report(__FILE__, __LINE__);
    } else if (m_outDim->Data()[0] < 1) {
        const AErrorInObject_IntegerValueOutOfRange message(m_outDim, 1, true, false, 0, false, true);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    const int outDim = m_outDim->Data()[0];
    GetNDimMember().Data()[0] = outDim;
    // The updates loop over the size of m_f, and Interpolate hands out bare pointers into these
    // vectors, so each needs one element per output before the first update.
    for (std::vector<double>* values : {&m_f, &m_fDot, &m_fDDot})
        values->assign(static_cast<std::size_t>(outDim), 0.0);
}

void KivKinMeasureProd::ResetForMoment(EvalMoment moment) {
    KivKinMeasureCombBase::ResetForMoment(moment);
    if (moment == EvalMoment::Const && !m_bsplineOrder->IsDefinedInModel())
        m_bsplineOrder->Data()[0] = 4;
    // GetDim sizes the vector, so nDim must already have its value when the DesignVar moment is
    // reset.
    if (moment == EvalMoment::DesignVar && !m_const->IsDefinedInModel()) {
        m_const->Data().SetDimensions(std::vector<std::int32_t>{GetDim()});
        m_const->Data().ZeroRange(0, m_const->Data().GetCount());
    }
}

std::uint32_t KivKinMeasureProd::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureCombBase::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    const int dim = GetDim();
    const int n = SubComponentCount();
    // With 3 sub-components and OutDim 2, Coef must be 2 by 3.
    if (m_coef->IsDefinedInModel()) {
        if (SizeOf(m_coef->Data(), 1) != n)
            FatalObjectError(
                m_coef,
                FormatString("The number of columns in the coefficient matrix, 'Coef', must match the "
                             "number of components in the sub-measures (there are %d components in "
                             "%zu sub-measures)",
                             n, static_cast<std::size_t>(GetSubMeasureCount())));
        if (SizeOf(m_coef->Data(), 0) != dim)
            FatalObjectError(
                m_coef, FormatString("The number of rows in the coefficient matrix, 'Coef', must match the "
                                     "number of components in the new measure (there are %tu components in "
                                     "the output measure)",
                                     static_cast<std::ptrdiff_t>(dim)));
    }
    // A Const left out by the model needs no check, since ResetForMoment has sized it by the same
    // GetDim.
    if (m_const->IsDefinedInModel() && m_const->Data().GetCount() != dim)
        FatalObjectError(
            m_const,
            FormatString("The number of elements in the constant vector, 'Const', must match the number "
                         "of components in the new measure, i.e., the number of rows in 'Coef' (there "
                         "are %tu components in the output measure)",
                         static_cast<std::ptrdiff_t>(dim)));
    BuildInterpolation();
    return result;
}

// Refuses unfit sizes before anything is built: the interpolators get bare pointers with two
// counts, so they depend on T and Data matching. With 5 elements in T and OutDim 2, Data must be 2
// by 5.
void KivKinMeasureProd::BuildInterpolation() {
    const int points = m_t->Data().GetCount();
    if (points < 1)
        FatalObjectError(m_t, "An empty parameter array, T, is not allowed for an interpolation");
    if (SizeOf(m_data->Data(), 1) != points)
        FatalObjectError(
            m_data, "The matrix must contain the same number of columns as T has elements, i.e., data points "
                    "and time must match");
    const int dim = GetDim();
    if (SizeOf(m_data->Data(), 0) != dim)
        FatalObjectError(
            m_data, "The matrix must contain the same number of rows as there are coordinates to be driven");
    m_interpolation.reset();
    const double* t = m_t->Data().DoubleElements();
    const double* data = m_data->Data().DoubleElements();
    const int type = m_type->GetValue();
    // A single data point gives a constant curve whatever Type says, with a warning unless Type
    // asked for a constant. The early return passes over the checks below, which concern curves
    // through several points.
    if (points < 2) {
        if (type != ConstantValue)
            KivErrorInObject_IncompleteCodedError(
                this,
                "The time array T must have at least two elements for a proper "
                "interpolation. A constant function will be used instead",
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        m_interpolation = std::make_unique<RUzod::AConstInterpolFunction>(points, t, data, dim);
        return;
    }
    // The default order written by ResetForMoment does not count as defined in the model, so the
    // other types pass as long as the model itself leaves BsplineOrder out.
    if (m_bsplineOrder->IsDefinedInModel() && type != Bspline)
        FatalObjectError(this, "'BsplineOrder' can only be set for Type=Bspline.");
    switch (type) {
    case PiecewiseLinear:
        m_interpolation = std::make_unique<RUzod::APiecewiseLinearInterpol>(points, t, data, dim);
        break;
    case Bezier:
        m_interpolation = std::make_unique<RUzod::ABezierInterpol>(points, t, data, dim);
        break;
    case Bspline: {
        // The order must lie between 4 and the number of points: the default of 4 needs at least 4
        // points, and order 6 with 5 points is refused.
        const int order = m_bsplineOrder->Data()[0];
        if (order < 4)
            FatalObjectError(
                this, "The order of the B-spline interpolation must be at least 4 for a kinematic driver "
                      "(BsplineOrder>=4).");
        if (points < order)
            FatalObjectError(
                this, "The order of the B-spline interpolation cannot exceed the number of data points.");
        m_interpolation = std::make_unique<RUzod::ABsplineInterpol>(points, t, data, order, dim);
        break;
    }
    default:
        m_interpolation = std::make_unique<RUzod::AConstInterpolFunction>(points, t, data, dim);
        break;
    }
    // Errors found while building the curve are reported before the order of the parameter values
    // is tested.
    if (const char* error = m_interpolation->GetErrorText())
        FatalObjectError(this, error);
    if (!m_interpolation->CheckMonotonic())
        FatalObjectError(this, "Parameter values are not monotonically increasing.");
}

// CollectSubMeasures comes first because it sizes the gathered vectors; the target pointers are
// taken from them afterwards, since a later resize could leave those pointers dangling.
void KivKinMeasureProd::ConfigureHook() {
    CollectSubMeasures();
    SetUpValues();
    m_posTarget = m_gatheredPos.data();
    m_velTarget = m_gatheredVel.data();
    m_accTarget = m_gatheredAcc.data();
    m_jacobianTarget = &m_chainRuleMark;
    BuildFrameMaps();
}

// Lets each sub-measure write its components at its own offset in the vector, with `get` choosing
// position, velocity or acceleration. The loop also ends with the offsets, so a sub-measure
// without one is not asked.
void KivKinMeasureProd::Gather(std::vector<double>& gathered, void (KivKinMeasureBase::*get)(double*) const) {
    for (int i = 0; i < GetSubMeasureCount() && static_cast<std::size_t>(i) < m_subMeasureOffsets.size(); ++i)
        (GetSubMeasure(i)->*get)(gathered.data() + m_subMeasureOffsets[static_cast<std::size_t>(i)]);
}

// The order is that of the time derivative: 0 for the values, 1 and 2 for the first and second
// derivative. A missing curve and a time the curve does not accept end in the same error.
void KivKinMeasureProd::Interpolate(int order, std::vector<double>& target) {
    const double t = GetTimeMember().Data()[0];
    if (m_interpolation == nullptr || !m_interpolation->SetX(t))
        FatalObjectError(this, "Time, 't', has an invalid value for this interpolation");
    m_interpolation->Evaluate(target.data(), order);
}

void KivKinMeasureProd::UpdatePos() {
    KivKinMeasureCombBase::UpdatePos();
    Gather(m_gatheredPos, &KivKinMeasureBase::GetPos);
    Interpolate(0, m_f);
    // All components are gathered, but only the first enters the product; without sub-components
    // the factor is 0 and so are the outputs.
    const double p0 = m_gatheredPos.empty() ? 0.0 : m_gatheredPos[0];
    for (std::size_t j = 0; j < m_f.size(); ++j)
        m_posValues[j] = p0 * m_f[j];
}

// Product rule, (p·f)' = v·f + p·f'. With p0 = 2, v0 = 3, f = 5 and f' = 7 an output is 15 + 14 =
// 29. Both p0 and f are those stored by UpdatePos, not computed anew.
void KivKinMeasureProd::UpdateVel() {
    KivKinMeasureCombBase::UpdateVel();
    Gather(m_gatheredVel, &KivKinMeasureBase::GetVel);
    Interpolate(1, m_fDot);
    const double p0 = m_gatheredPos.empty() ? 0.0 : m_gatheredPos[0];
    const double v0 = m_gatheredVel.empty() ? 0.0 : m_gatheredVel[0];
    for (std::size_t j = 0; j < m_f.size(); ++j)
        m_velValues[j] = v0 * m_f[j] + p0 * m_fDot[j];
}

// Differentiates the product twice: a·f + p·f'' + 2·v·f'. Taking p0 = 2, v0 = 3, a0 = 1, f = 5, f'
// = 7 and f'' = 4 gives 5 + 8 + 42 = 55. Only a0 and f'' are fresh here; the rest comes from the
// two earlier updates.
void KivKinMeasureProd::UpdateAcc() {
    KivKinMeasureCombBase::UpdateAcc();
    Gather(m_gatheredAcc, &KivKinMeasureBase::GetAcc);
    Interpolate(2, m_fDDot);
    const double p0 = m_gatheredPos.empty() ? 0.0 : m_gatheredPos[0];
    const double v0 = m_gatheredVel.empty() ? 0.0 : m_gatheredVel[0];
    const double a0 = m_gatheredAcc.empty() ? 0.0 : m_gatheredAcc[0];
    for (std::size_t j = 0; j < m_f.size(); ++j)
        m_accValues[j] = a0 * m_f[j] + p0 * m_fDDot[j] + 2.0 * v0 * m_fDot[j];
}

// Neither argument is used: the call only reports a warning and passes nothing on to the
// sub-measures.
void KivKinMeasureProd::SetApproxPos(double, int) {
    AWarningMechSystem_ApproxPositionsNotSet(this, "this is not possible in KivKinMeasureLinComb")
        .Report(__FILE__, __LINE__);
}
