/*
 * Computes measures of the form y = b * p + c, where p strings together the sub-measures'
 * components and b and c may vary with time. The quadratic class reuses all of this and adds terms
 * linear in p to b, which makes y quadratic in p. Sizes are settled in EvaluateNDim, checked at
 * DesignVar, where the working vectors are also allocated, and the update methods then fill b, c
 * and their time derivatives. Updates must run in the order position, velocity, acceleration,
 * because the later ones read coefficients and gathered values left by the earlier ones.
 */
#include "KivModelLib/mechanics/KivKinMeasureLinComb.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivStd/functions/KivParamFun.h"
#include "KivStd/values/DeclareMember.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "core/Format.h"

#include <algorithm>
#include <cstddef>

namespace {

// The size of dimension i of a value's data; 0 when it has fewer dimensions.
int SizeOf(const AData& data, int i) {
    // Returning 0 lets the size checks report a missing dimension as a mismatch instead of
    // indexing past the rank.
    return i < data.GetRank() ? data.GetSize(i) : 0;
}

// Copies as many elements as both sides have; target elements beyond that keep their old values.
void CopyData(const AFloatData& data, std::vector<double>& target) {
    const std::size_t n = std::min(target.size(), static_cast<std::size_t>(data.GetCount()));
    for (std::size_t i = 0; i < n; ++i)
        target[i] = data[static_cast<int>(i)];
}

} // namespace

// --- KivKinMeasureLinComb ------------------------------------------------------------------------

KivKinMeasureLinComb::KivKinMeasureLinComb(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureCombBase(owner, name, std::move(spec)),
      m_outDim(KivIntVar::CreateMember(this, "OutDim", InitDemand::Obligatory, EvalMoment::Const)),
      m_coef(CreateMember<KivMatrix>(this, "Coef", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_const(CreateMember<KivVector>(this, "Const", InitDemand::Optional, EvalMoment::DesignVar)),
      m_coefTimeFunMember(DeclareMember<KivObjectPtrVar>(
          {this, "CoefTimeFun", InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal, false})),
      m_constTimeFunMember(DeclareMember<KivObjectPtrVar>(
          {this, "ConstTimeFun", InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal, false})) {
    // The starting value 1 is also the smallest that EvaluateNDim accepts.
    m_outDim->Data()[0] = 1;
    m_coefTimeFunMember->AllowClass(KivParamFun::GetRuntimeClass());
    m_constTimeFunMember->AllowClass(KivParamFun::GetRuntimeClass());
    // EvaluateNDim takes the dimension from OutDim but also resolves both time functions, so nDim
    // is made to depend on all three members.
    GetNDimMember().AddValueDependency(m_outDim);
    GetNDimMember().AddValueDependency(m_coefTimeFunMember);
    GetNDimMember().AddValueDependency(m_constTimeFunMember);
}

KivKinMeasureLinComb::~KivKinMeasureLinComb() = default;

// Gives the number of columns of b. Sub-measures of dimensions 3 and 1 give 4. It is summed anew
// on each call, so the sub-measures' dimensions must already be known.
int KivKinMeasureLinComb::SubComponentCount() {
    int total = 0;
    const int n = GetSubMeasureCount();
    for (int i = 0; i < n; ++i)
        total += GetSubMeasure(i)->GetDim();
    return total;
}

int KivKinMeasureLinComb::OutputCount() const {
    return GetDim();
}

void KivKinMeasureLinComb::EvaluateNDim() {
    const int outDim = m_outDim->Data()[0];
    // A measure needs at least one output, so a smaller value is reported and thrown before nDim
    // or a matrix size is derived from it.
    if (outDim < 1) {
        const AErrorInObject_IntegerValueOutOfRange message(m_outDim, 1, true, false, 0, false, true);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    // An entry that is unset or of another type becomes null here, and null is what the later code
    // takes to mean "no time dependence".
    m_coefTimeFun = dynamic_cast<KivParamFun*>(m_coefTimeFunMember->GetObjectAt(0));
    m_constTimeFun = dynamic_cast<KivParamFun*>(m_constTimeFunMember->GetObjectAt(0));
    GetNDimMember().Data()[0] = outDim;
    const int n = SubComponentCount();
    // A missing Coef becomes a zero matrix of the full size, so later code can read its shape and
    // elements without a special case. With a time function present, the function's values then
    // stand alone.
    if (!m_coef->IsDefinedInModel()) {
        m_coef->Data().SetDimensions(std::vector<std::int32_t>{outDim, n});
        m_coef->Data().ZeroRange(0, m_coef->Data().GetCount());
    }
    if (!m_const->IsDefinedInModel()) {
        m_const->Data().SetDimensions(std::vector<std::int32_t>{outDim});
        m_const->Data().ZeroRange(0, m_const->Data().GetCount());
    }
}

// The blame argument is the member that the error is reported against, which lets several matrices
// share this check. With two outputs and sub-measures of dimensions 3 and 1, a matrix must be 2 by
// 4.
void KivKinMeasureLinComb::CheckCoefSize(const KivObject& blame, int rows, int columns) {
    const int n = SubComponentCount();
    if (columns != n)
        FatalObjectError(
            &blame,
            FormatString("The number of columns in the coefficient matrices (named Coef*) must match the "
                         "number of components in the sub-measures (there are %d components in %zu "
                         "sub-measures)",
                         n, static_cast<std::size_t>(GetSubMeasureCount())));
    if (rows != OutputCount())
        FatalObjectError(
            &blame,
            FormatString("The number of rows in the coefficient matrices (named Coef*) must match the "
                         "number of components in the new measure (there are %tu components in the "
                         "output measure)",
                         static_cast<std::ptrdiff_t>(OutputCount())));
}

// Compares just the number of elements, so it serves both the Const member and the output of its
// time function.
void KivKinMeasureLinComb::CheckConstSize(const KivObject& blame, int count) {
    if (count != OutputCount())
        FatalObjectError(
            &blame,
            FormatString("The number of elements in the constant vector (named Const*) must match the "
                         "number of components in the new measure, i.e., the number of rows in 'Coef' "
                         "(there are %tu components in the output measure)",
                         static_cast<std::ptrdiff_t>(OutputCount())));
}

std::uint32_t KivKinMeasureLinComb::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureCombBase::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    // Members left out of the model were given matching sizes in EvaluateNDim, so these checks
    // concern user input alone.
    if (m_coef->IsDefinedInModel())
        CheckCoefSize(*m_coef, SizeOf(m_coef->Data(), 0), SizeOf(m_coef->Data(), 1));
    if (m_const->IsDefinedInModel())
        CheckConstSize(*m_const, m_const->Data().GetCount());
    if (m_coefTimeFun != nullptr) {
        if (!m_coefTimeFun->HasOutputShape())
            m_coefTimeFun->UpdateFunctionData();
        const int rows = SizeOf(m_coef->Data(), 0), columns = SizeOf(m_coef->Data(), 1);
        // The function's output is used as a flat list that lines up with Coef row by row, so the
        // total count is compared, not the shape. A 2 by 4 matrix needs 8 values.
        if (m_coefTimeFun->GetOutputCount() != m_coef->Data().GetCount())
            FatalObjectError(
                m_coefTimeFunMember,
                FormatString("The number of elements returned by the function 'CoefTimeFun' must match the "
                             "number of components in the 'Coef' matrix (%d by %d, or in total %d)",
                             rows, columns, m_coef->Data().GetCount()));
    }
    if (m_constTimeFun != nullptr) {
        if (!m_constTimeFun->HasOutputShape())
            m_constTimeFun->UpdateFunctionData();
        CheckConstSize(*m_constTimeFunMember, m_constTimeFun->GetOutputCount());
    }
    // The working vectors are sized after the checks, so a time function can write its whole
    // output straight into them. The updates never resize them.
    const auto coefCount = static_cast<std::size_t>(m_coef->Data().GetCount());
    const auto constCount = static_cast<std::size_t>(m_const->Data().GetCount());
    for (std::vector<double>* coefficients : {&m_b, &m_bDot, &m_bDDot})
        coefficients->assign(coefCount, 0.0);
    for (std::vector<double>* constants : {&m_c, &m_cDot, &m_cDDot})
        constants->assign(constCount, 0.0);
    return result;
}

void KivKinMeasureLinComb::ConfigureHook() {
    // Both calls come before the targets are taken, since the targets are raw pointers into the
    // gathered vectors and a later resize would leave them dangling.
    CollectSubMeasures();
    SetUpValues();
    // The gathered vectors receive the sub-measures' values, and the Jacobians follow by the
    // chain rule through the velocity routine.
    m_posTarget = m_gatheredPos.data();
    m_velTarget = m_gatheredVel.data();
    m_accTarget = m_gatheredAcc.data();
    m_jacobianTarget = &m_chainRuleMark;
    BuildFrameMaps();
}

// The getter is passed as a member pointer, so one loop serves positions, velocities and
// accelerations. Each sub-measure writes its components starting at its own offset in the gathered
// vector.
void KivKinMeasureLinComb::Gather(std::vector<double>& gathered,
                                  void (KivKinMeasureBase::*get)(double*) const) {
    const int n = GetSubMeasureCount();
    for (int i = 0; i < n && static_cast<std::size_t>(i) < m_subMeasureOffsets.size(); ++i)
        (GetSubMeasure(i)->*get)(gathered.data() + m_subMeasureOffsets[static_cast<std::size_t>(i)]);
}

double KivKinMeasureLinComb::Time() const {
    return GetTimeMember().Data()[0];
}

// Order 0 asks for the value, 1 and 2 for the first and second time derivatives. The target must
// already hold the function's full output, which the DesignVar pass ensures.
void KivKinMeasureLinComb::EvaluateTimeFun(KivParamFun& function, int order, std::vector<double>& target) {
    function.EvaluateDerivative(target.data(), Time(), order);
}

void KivKinMeasureLinComb::UpdateCoefPos() {
    if (m_coefTimeFun == nullptr) {
        CopyData(m_coef->Data(), m_b);
        return;
    }
    // The function overwrites m_b, so the constant matrix has to be added afterwards. With a Coef
    // element of 2 and a function value of 0.5, the coefficient becomes 2.5.
    EvaluateTimeFun(*m_coefTimeFun, 0, m_b);
    const AFloatData& coef = m_coef->Data();
    const std::size_t n = std::min(m_b.size(), static_cast<std::size_t>(coef.GetCount()));
    for (std::size_t i = 0; i < n; ++i)
        m_b[i] += coef[static_cast<int>(i)];
}

void KivKinMeasureLinComb::UpdateConstPos() {
    if (m_constTimeFun == nullptr) {
        CopyData(m_const->Data(), m_c);
        return;
    }
    // As for the coefficients, the function's value replaces m_c first and the constant vector is
    // added on top.
    EvaluateTimeFun(*m_constTimeFun, 0, m_c);
    const AFloatData& constants = m_const->Data();
    const std::size_t n = std::min(m_c.size(), static_cast<std::size_t>(constants.GetCount()));
    for (std::size_t i = 0; i < n; ++i)
        m_c[i] += constants[static_cast<int>(i)];
}

void KivKinMeasureLinComb::UpdateCoefVel() {
    // The constant Coef drops out of the derivative, leaving the time function as the sole source
    // here. The flag lets UpdateVel skip a zero term, yet the vector is still cleared because the
    // quadratic class adds onto it.
    m_bDotSet = m_coefTimeFun != nullptr;
    if (m_bDotSet)
        EvaluateTimeFun(*m_coefTimeFun, 1, m_bDot);
    else
        std::fill(m_bDot.begin(), m_bDot.end(), 0.0);
}

void KivKinMeasureLinComb::UpdateConstVel() {
    // Const itself has no rate of change, so without a time function the flag is false and
    // UpdateVel leaves the term out.
    m_cDotSet = m_constTimeFun != nullptr;
    if (m_cDotSet)
        EvaluateTimeFun(*m_constTimeFun, 1, m_cDot);
    else
        std::fill(m_cDot.begin(), m_cDot.end(), 0.0);
}

void KivKinMeasureLinComb::UpdateCoefAcc() {
    // Clearing matters even when the flag is false: UpdateAcc reads m_bDDot whenever either
    // coefficient flag is set.
    m_bDDotSet = m_coefTimeFun != nullptr;
    if (m_bDDotSet)
        EvaluateTimeFun(*m_coefTimeFun, 2, m_bDDot);
    else
        std::fill(m_bDDot.begin(), m_bDDot.end(), 0.0);
}

void KivKinMeasureLinComb::UpdateConstAcc() {
    m_cDDotSet = m_constTimeFun != nullptr;
    if (m_cDDotSet)
        EvaluateTimeFun(*m_constTimeFun, 2, m_cDDot);
    else
        std::fill(m_cDDot.begin(), m_cDDot.end(), 0.0);
}

void KivKinMeasureLinComb::UpdatePos() {
    KivKinMeasureCombBase::UpdatePos();
    // Gathering comes before the coefficient update because the quadratic class builds part of m_b
    // from the gathered positions.
    Gather(m_gatheredPos, &KivKinMeasureBase::GetPos);
    UpdateCoefPos();
    UpdateConstPos();
    const std::size_t n = m_gatheredPos.size();
    const int dim = OutputCount();
    for (int i = 0; i < dim; ++i) {
        // The matrix is stored row by row, so with n = 4 the row of output 1 starts at element 4.
        // For a row {2, 1}, positions {3, 4} and constant 5, the sum is 5 + 6 + 4 = 15.
        const double* row = m_b.data() + static_cast<std::size_t>(i) * n;
        double sum = m_c[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < n; ++j)
            sum += row[j] * m_gatheredPos[j];
        m_posValues[i] = sum;
    }
}

// Applies the product rule: y' = b * v + b' * p + c'. It relies on m_b and m_gatheredPos from the
// preceding UpdatePos. With b = 2, v = 3, b' = 0.5, p = 4 and c' = 1, the result is 6 + 2 + 1 = 9.
void KivKinMeasureLinComb::UpdateVel() {
    KivKinMeasureCombBase::UpdateVel();
    Gather(m_gatheredVel, &KivKinMeasureBase::GetVel);
    UpdateCoefVel();
    UpdateConstVel();
    const std::size_t n = m_gatheredVel.size();
    const int dim = OutputCount();
    for (int i = 0; i < dim; ++i) {
        const std::size_t rowStart = static_cast<std::size_t>(i) * n;
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += m_b[rowStart + j] * m_gatheredVel[j];
        if (m_bDotSet)
            for (std::size_t j = 0; j < n; ++j)
                sum += m_bDot[rowStart + j] * m_gatheredPos[j];
        if (m_cDotSet)
            sum += m_cDot[static_cast<std::size_t>(i)];
        m_velValues[i] = sum;
    }
}

// Differentiates once more: y'' = b * a + 2 * b' * v + b'' * p + c''. The factor 2 appears because
// b' * v arises from both products of the velocity formula. m_bDot and its flag must come from the
// UpdateVel of the same state.
void KivKinMeasureLinComb::UpdateAcc() {
    KivKinMeasureCombBase::UpdateAcc();
    Gather(m_gatheredAcc, &KivKinMeasureBase::GetAcc);
    UpdateCoefAcc();
    UpdateConstAcc();
    const std::size_t n = m_gatheredAcc.size();
    const int dim = OutputCount();
    for (int i = 0; i < dim; ++i) {
        const std::size_t rowStart = static_cast<std::size_t>(i) * n;
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += m_b[rowStart + j] * m_gatheredAcc[j];
        // One flag is enough to enter the loop, since a coefficient derivative whose flag is false
        // holds zeros and adds nothing.
        if (m_bDotSet || m_bDDotSet)
            for (std::size_t j = 0; j < n; ++j)
                sum +=
                    2.0 * m_bDot[rowStart + j] * m_gatheredVel[j] + m_bDDot[rowStart + j] * m_gatheredPos[j];
        if (m_cDDotSet)
            sum += m_cDDot[static_cast<std::size_t>(i)];
        m_accValues[i] = sum;
    }
}

// Both arguments are ignored. One output value generally cannot determine several sub-measure
// components, so this just warns.
void KivKinMeasureLinComb::SetApproxPos(double, int) {
    AWarningMechSystem_ApproxPositionsNotSet(this, "this is not possible in KivKinMeasureLinComb")
        .Report(__FILE__, __LINE__);
}

// --- KivKinMeasureQuadComb -----------------------------------------------------------------------

namespace {

constexpr const char* kBetaNote =
    "This member was only available during beta testing and though still functional, "
    "its it is recommended to use 'CoefQuadTensor'";

} // namespace

KivKinMeasureQuadComb::KivKinMeasureQuadComb(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureLinComb(owner, name, std::move(spec)),
      m_coefQuadTensor(
          new KivFloat(this, ACollectedStr::Collect("CoefQuadTensor"),
                       MemberSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal))),
      m_coefMeasureOrg(CreateMember<KivIntArray2>(this, "CoefMeasureOrg", InitDemand::Optional,
                                                  EvalMoment::DesignVar, AccessLevel::Deprecated)),
      m_coefMeasureScaleFactors(CreateMember<KivMatrix>(this, "CoefMeasureScaleFactors", InitDemand::Optional,
                                                        EvalMoment::DesignVar, AccessLevel::Deprecated)) {
    m_coefQuadTensor->SetRuntimeClass(KivFloat::GetRuntimeClass());
    // The linear part may be left out here, unlike in the linear class. The base EvaluateNDim then
    // supplies a zero matrix, and the quadratic terms alone form b.
    m_coef->GetMemberSpec().SetInitDemand(InitDemand::Optional);
    m_coefMeasureOrg->GetMemberSpec().SetAccess(AccessLevel::Deprecated, kBetaNote);
    m_coefMeasureScaleFactors->GetMemberSpec().SetAccess(AccessLevel::Deprecated, kBetaNote);
}

KivKinMeasureQuadComb::~KivKinMeasureQuadComb() = default;

void KivKinMeasureQuadComb::EvaluateNDim() {
    // The base call goes first because it validates OutDim and sets nDim, on which the sizes below
    // depend.
    KivKinMeasureLinComb::EvaluateNDim();
    const int dim = OutputCount();
    const int n = SubComponentCount();
    // One n by n matrix is kept per output. A zero tensor adds nothing, so the measure falls back
    // to the linear form.
    if (!m_coefQuadTensor->IsDefinedInModel()) {
        m_coefQuadTensor->Data().SetDimensions(std::vector<std::int32_t>{dim, n, n});
        m_coefQuadTensor->Data().ZeroRange(0, m_coefQuadTensor->Data().GetCount());
    }
    // The value -1 means "no component": AddQuadraticTerm skips negative indices.
    if (!m_coefMeasureOrg->IsDefinedInModel()) {
        m_coefMeasureOrg->Data().SetDimensions(std::vector<std::int32_t>{dim, n});
        for (int i = 0; i < m_coefMeasureOrg->Data().GetCount(); ++i)
            m_coefMeasureOrg->Data()[i] = -1;
    }
    // With factors of 1, an organizer given without scale factors adds its chosen components
    // unscaled.
    if (!m_coefMeasureScaleFactors->IsDefinedInModel()) {
        m_coefMeasureScaleFactors->Data().SetDimensions(std::vector<std::int32_t>{dim, n});
        for (int i = 0; i < m_coefMeasureScaleFactors->Data().GetCount(); ++i)
            m_coefMeasureScaleFactors->Data()[i] = 1.0;
    }
    // Scratch space for AddQuadraticTerm, laid out like b with one element per output and
    // component.
    m_w.assign(static_cast<std::size_t>(dim) * static_cast<std::size_t>(n), 0.0);
}

std::uint32_t KivKinMeasureQuadComb::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureLinComb::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    const int dim = OutputCount();
    const int n = SubComponentCount();
    const AFloatData& tensor = m_coefQuadTensor->Data();
    // The rank is tested before the sizes so that the second and third dimensions exist when they
    // are read. Two outputs and four sub-measure components call for a 2 by 4 by 4 tensor.
    if (tensor.GetRank() == 3) {
        if (tensor.GetSize(0) != dim)
            FatalObjectError(
                m_coefQuadTensor,
                FormatString("The number of matrices inside the coefficient tensor must match the number of "
                             "components in the new measure (there are %tu components in the output measure)",
                             static_cast<std::ptrdiff_t>(dim)));
        if (tensor.GetSize(1) != n || tensor.GetSize(2) != n)
            FatalObjectError(
                m_coefQuadTensor,
                FormatString(
                    "The matrices inside the coefficient tensor must be square and the dimension must "
                    "match the number of components in the sub-measures (there are %d components in "
                    "%zu sub-measures)",
                    n, static_cast<std::size_t>(GetSubMeasureCount())));
    } else {
        FatalObjectError(
            m_coefQuadTensor,
            FormatString(
                "The coefficient tensor must be a 3-dimensional tensor (in this case, the dimension must "
                "be %d by %zu by %zu )",
                dim, static_cast<std::size_t>(n), static_cast<std::size_t>(n)));
    }
    // These two are checked even when absent from the model; their defaults were built as dim by n
    // and pass.
    CheckCoefSize(*m_coefMeasureOrg, SizeOf(m_coefMeasureOrg->Data(), 0),
                  SizeOf(m_coefMeasureOrg->Data(), 1));
    CheckCoefSize(*m_coefMeasureScaleFactors, SizeOf(m_coefMeasureScaleFactors->Data(), 0),
                  SizeOf(m_coefMeasureScaleFactors->Data(), 1));
    // Just the upper bound is tested, because negative entries are valid and select nothing. With
    // n = 4 the largest accepted index is 3.
    if (m_coefMeasureOrg->IsDefinedInModel()) {
        const int count = std::min(m_coefMeasureOrg->Data().GetCount(), m_coef->Data().GetCount());
        for (int e = 0; e < count; ++e)
            if (m_coefMeasureOrg->Data()[e] >= n) {
                const AErrorInObject_IntegerValueOutOfRange message(m_coefMeasureOrg, -1, true, true, n - 1,
                                                                    false, false);
                message.Report(__FILE__, __LINE__);
                throw message;
            }
    }
    return result;
}

// Adds to the target a matrix that is linear in x. Because of that linearity, the same routine
// gives the part of b from positions, of b' from velocities and of b'' from accelerations.
void KivKinMeasureQuadComb::AddQuadraticTerm(std::vector<double>& target, const std::vector<double>& x) {
    const std::size_t n = x.size();
    const auto dim = static_cast<std::size_t>(OutputCount());
    const AFloatData& q = m_coefQuadTensor->Data();
    for (std::size_t i = 0; i < dim; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            // Finds row j of matrix i in the flat tensor. With n = 4, i = 1 and j = 2 it starts at
            // (4 + 2) * 4 = 24 and covers elements 24 to 27.
            const std::size_t rowStart = (i * n + j) * n;
            for (std::size_t k = 0; k < n; ++k)
                sum += q[static_cast<int>(rowStart + k)] * x[k];
            m_w[i * n + j] = sum;
        }
    // Every element of m_w was assigned above, so nothing is carried over from an earlier call.
    // The sum is added, not stored, to keep the linear part already in the target.
    for (std::size_t e = 0; e < target.size() && e < m_w.size(); ++e)
        target[e] += m_w[e];
    const AIntData& organizer = m_coefMeasureOrg->Data();
    const AFloatData& scale = m_coefMeasureScaleFactors->Data();
    const std::size_t count = std::min({target.size(), static_cast<std::size_t>(organizer.GetCount()),
                                        static_cast<std::size_t>(scale.GetCount())});
    // The organizer names one component of x for element e. With n = 4, e = 6 is row 1, column 2;
    // index 0, scale 0.5 and x[0] = 3 add 1.5 there, so output 1 gains the term 0.5 * p0 * p2.
    for (std::size_t e = 0; e < count; ++e) {
        const int g = organizer[static_cast<int>(e)];
        if (g >= 0 && static_cast<std::size_t>(g) < n)
            target[e] += x[static_cast<std::size_t>(g)] * scale[static_cast<int>(e)];
    }
}

void KivKinMeasureQuadComb::UpdateCoefPos() {
    // The base call overwrites m_b with the linear coefficients, so it must precede the quadratic
    // addition.
    KivKinMeasureLinComb::UpdateCoefPos();
    AddQuadraticTerm(m_b, m_gatheredPos);
}

// Since b contains Q * p, its rate contains Q * v. Together with b * v in UpdateVel this covers
// both factors of the product, so the tensor need not be symmetric.
void KivKinMeasureQuadComb::UpdateCoefVel() {
    KivKinMeasureLinComb::UpdateCoefVel();
    AddQuadraticTerm(m_bDot, m_gatheredVel);
    // Set after the base call, which would otherwise leave the flag false when there is no time
    // function, and UpdateVel would drop the b' * p term.
    m_bDotSet = true;
}

// For a single component with Q = 3, p = 2, v = 1 and a = 4, the coefficients are b = 6, b' = 3
// and b'' = 12. UpdateAcc then yields 6 * 4 + 2 * 3 * 1 + 12 * 2 = 54, the second derivative of 3
// * p * p.
void KivKinMeasureQuadComb::UpdateCoefAcc() {
    KivKinMeasureLinComb::UpdateCoefAcc();
    AddQuadraticTerm(m_bDDot, m_gatheredAcc);
    m_bDDotSet = true;
}

// Changes no positions, like the linear version, but the warning names the quadratic class.
void KivKinMeasureQuadComb::SetApproxPos(double, int) {
    AWarningMechSystem_ApproxPositionsNotSet(this, "This is not possible in KivKinMeasureQuadComb objects")
        .Report(__FILE__, __LINE__);
}
