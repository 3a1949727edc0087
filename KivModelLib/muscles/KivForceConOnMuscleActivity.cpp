/*
 * Turns limits on muscle activities into rows of coefficients and right-hand sides, in the form
 * sum <= rhs or sum = rhs. A subclass sets its row count first, then calls the shared CountUpdate,
 * which sizes and zeroes the storage for one coefficient per ForceArr entry. Bounds write their
 * coefficients right after that and refresh just the right-hand sides at VelVar; general
 * constraints rewrite both there from Coef and Const. Readers use the range-checked getters, while
 * subclasses write through the references.
 */
#include "KivModelLib/muscles/KivForceConOnMuscleActivity.h"

#include "KivModelLib/muscles/KivMuscle.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/Vector.h"

#include <algorithm>

namespace {

// The size of dimension i of a value's data; 0 when it has fewer dimensions.
int SizeOf(const AData& data, int i) {
    return i < data.GetRank() ? data.GetSize(i) : 0;
}

} // namespace

// --- KivForceConOnMuscleActivity -------------------------------------------------------------------

KivForceConOnMuscleActivity::KivForceConOnMuscleActivity(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivForceConstraint(owner, name, std::move(spec)),
      m_musclePick(KivPick<KivMuscle, KivPickOnce_PickPolicy<KivMuscle>>::Create(this)),
      m_activityRowRhs(std::make_unique<RUzod::LinAlg::Vector<double>>()) {
    // Muscles replace forces as the expected members, so the member list matches what
    // FillDefaultArrays picks up.
    GetExpectedMembers().Remove(KivForceBase::GetRuntimeClass());
    GetExpectedMembers().Expect(KivMuscle::GetRuntimeClass(), 1, 0, 0);
}

// Defined here, where Vector.h is included, because deleting m_activityRowRhs needs the complete
// vector type.
KivForceConOnMuscleActivity::~KivForceConOnMuscleActivity() = default;

int KivForceConOnMuscleActivity::GetPickedMuscleCount() {
    return m_musclePick->GetSize();
}

double KivForceConOnMuscleActivity::ActivityCoefficient(int row, int column) const {
    // The row is checked against the count and the storage separately, since SetActivityRowCount
    // changes the count before CountUpdate resizes the storage. A read between the two gives 0.0
    // instead of running past the end.
    if (row < 0 || row >= m_activityRowCount ||
        static_cast<std::size_t>(row) >= m_activityRowCoefficients.size())
        return 0.0;
    const RUzod::LinAlg::Vector<double>& coefficients =
        m_activityRowCoefficients[static_cast<std::size_t>(row)];
    return column >= 0 && column < coefficients.nRow ? coefficients[column] : 0.0;
}

double KivForceConOnMuscleActivity::ActivityRhs(int row) const {
    if (row < 0 || row >= m_activityRowCount || row >= m_activityRowRhs->nRow)
        return 0.0;
    return (*m_activityRowRhs)[row];
}

// For writing by subclasses, after CountUpdate has sized the rows. Unlike the reading getter, an
// index outside the storage throws std::out_of_range.
RUzod::LinAlg::Vector<double>& KivForceConOnMuscleActivity::ActivityCoefficients(int row) {
    return m_activityRowCoefficients.at(static_cast<std::size_t>(row));
}

RUzod::LinAlg::Vector<double>& KivForceConOnMuscleActivity::ActivityRhsVector() {
    return *m_activityRowRhs;
}

void KivForceConOnMuscleActivity::FillDefaultArrays() {
    if (GetForceArr().IsDefinedInModel())
        return;
    const int m = m_musclePick->GetSize();
    GetForceArr().Data().SetVectorSize(m);
    for (int i = 0; i < m; ++i)
        GetForceArr().Data()[i] = TObjectPtrData{m_musclePick->GetAt(i), nullptr};
    // Component indices given by the model are kept even when the muscles themselves are filled in
    // here.
    if (!GetForceIndexArr().IsDefinedInModel()) {
        GetForceIndexArr().Data().SetVectorSize(m);
        for (int i = 0; i < m; ++i)
            GetForceIndexArr().Data()[i] = 0;
    }
}

void KivForceConOnMuscleActivity::CountUpdate() {
    // Set before the base update runs, so that it works with zero force rows; the activity rows
    // live in their own storage.
    SetRowCount(0);
    KivForceConstraint::CountUpdate();
    // A negative count is taken as no rows; cast unclamped to size_t it would ask for a huge
    // allocation.
    const auto rows = static_cast<std::size_t>(std::max(m_activityRowCount, 0));
    m_activityRowCoefficients.resize(rows);
    m_activityRowRhs->SetSize(static_cast<int>(rows), 1, 0.0);
    // Rows that survive the resize still hold old coefficients and maybe an old length, so each is
    // sized again and zeroed.
    for (RUzod::LinAlg::Vector<double>& coefficients : m_activityRowCoefficients)
        coefficients.SetSize(GetEntryCount(), 1, 0.0);
}

// --- KivMuscleActivityBound ------------------------------------------------------------------------

KivMuscleActivityBound::KivMuscleActivityBound(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceConOnMuscleActivity(owner, name, std::move(spec)),
      m_lowerOnOff(
          CreateMember<KivSwitchVar>(this, "LowerBoundOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_lower(CreateMember<KivVar>(this, "LowerBound", InitDemand::Optional, EvalMoment::VelVar)),
      m_upperOnOff(
          CreateMember<KivSwitchVar>(this, "UpperBoundOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_upper(CreateMember<KivVar>(this, "UpperBound", InitDemand::Optional, EvalMoment::VelVar)) {
    // Both bounds start switched off, so without further input the object adds no rows; 0 and 1
    // are the limits used once a switch is on.
    m_lowerOnOff->SetOn(false);
    m_upperOnOff->SetOn(false);
    m_lower->Data()[0] = 0.0;
    m_upper->Data()[0] = 1.0;
    GetExpectedMembers().Expect(KivMuscle::GetRuntimeClass(), 1, 1, 0);
    // The switches decide how many rows exist, so the configuration has to follow them. The bound
    // values change just the right-hand sides, which are refreshed at VelVar without resizing.
    GetConfigCounter().AddValueDependency(m_lowerOnOff);
    GetConfigCounter().AddValueDependency(m_upperOnOff);
}

KivMuscleActivityBound::~KivMuscleActivityBound() = default;

int KivMuscleActivityBound::GetRowKind(int) const {
    return 1;
}

// The lower bound is negated to fit the <= form. With bounds 0.2 and 0.8 both on and three
// entries, row 0 is (-1, -1, -1) <= -0.2 and row 1 is (1, 1, 1) <= 0.8. With just the upper bound
// on, it moves up to row 0. The coefficients must be written after the base call, which zeroes
// them.
void KivMuscleActivityBound::CountUpdate() {
    SetActivityRowCount((m_lowerOnOff->IsOn() ? 1 : 0) + (m_upperOnOff->IsOn() ? 1 : 0));
    KivForceConOnMuscleActivity::CountUpdate();
    int row = 0;
    if (m_lowerOnOff->IsOn())
        ActivityCoefficients(row++).SetSize(GetEntryCount(), 1, -1.0);
    if (m_upperOnOff->IsOn())
        ActivityCoefficients(row).SetSize(GetEntryCount(), 1, 1.0);
    RefreshRhs();
}

// Walks the switches in the same order as CountUpdate, so each right-hand side lands beside its
// own coefficients; a change of order in one needs the same change in the other.
void KivMuscleActivityBound::RefreshRhs() {
    int row = 0;
    if (m_lowerOnOff->IsOn())
        ActivityRhsVector()[row++] = -m_lower->Data()[0];
    if (m_upperOnOff->IsOn())
        ActivityRhsVector()[row] = m_upper->Data()[0];
}

std::uint32_t KivMuscleActivityBound::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivForceConOnMuscleActivity::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::VelVar || GetRowCount() < 0)
        return answer;
    RefreshRhs();
    // The low bit is set whenever the right-hand sides were rewritten, even if the values came out
    // the same.
    return answer | 1u;
}

// --- KivMuscleActivityConstraint --------------------------------------------------------------------

KivMuscleActivityConstraint::KivMuscleActivityConstraint(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivForceConOnMuscleActivity(owner, name, std::move(spec)),
      m_cType(new KivForceConstraintType(
          this, ACollectedStr::Collect("CType"),
          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar)),
      m_nCon(CreateMember<KivIntVar>(this, "nCon", InitDemand::Optional, EvalMoment::Const)),
      m_coef(CreateMember<KivMatrix>(this, "Coef", InitDemand::Obligatory, EvalMoment::VelVar)),
      m_const(CreateMember<KivVector>(this, "Const", InitDemand::Obligatory, EvalMoment::VelVar)) {
    m_cType->SetRuntimeClass(KivForceConstraintType::GetRuntimeClass());
    m_nCon->Data()[0] = 1;
    // nCon fixes the number of rows and CType their kind and sign, all derived in CountUpdate, so
    // a change in either must reach the configuration.
    GetConfigCounter().AddValueDependency(m_cType);
    GetConfigCounter().AddValueDependency(m_nCon);
}

KivMuscleActivityConstraint::~KivMuscleActivityConstraint() = default;

// One kind holds for the whole constraint, so the row index is ignored.
int KivMuscleActivityConstraint::GetRowKind(int) const {
    return m_rowKind;
}

void KivMuscleActivityConstraint::CountUpdate() {
    const int nCon = m_nCon->Data()[0];
    if (nCon < 0)
        AErrorInObject_IntegerValueOutOfRange(m_nCon, 1, true, false, 0, false, true)
            .Report(__FILE__, __LINE__);
    SetActivityRowCount(nCon);
    KivForceConOnMuscleActivity::CountUpdate();
    const std::string_view type = m_cType->GetFirstStateName().GetView();
    // Any state name other than the two inequalities gives equations. NonNegative shares kind 1
    // with NonPositive and is told apart by the sign flip alone.
    m_rowKind = type == "NonPositive" || type == "NonNegative" ? 1 : 2;
    m_negateRows = type == "NonNegative";
}

std::uint32_t KivMuscleActivityConstraint::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivForceConOnMuscleActivity::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::VelVar || GetRowCount() < 0)
        return answer;
    // The configured count is used rather than nCon itself, because the row storage was sized from
    // it.
    const int nCon = GetActivityRowCount();
    // Without rows Coef and Const are not read: a model cannot write a matrix without rows.
    if (nCon == 0)
        return answer | 1u;
    // One coefficient per ForceArr entry: the rows are copied entry by entry, so the columns are
    // counted against the entries (which may outnumber the muscle members when the model gives
    // ForceArr).
    const int n = GetEntryCount();
    const AFloatData& coef = m_coef->Data();
    // Both dimensions are compared, not just the element count: for 2 rows and 3 entries a 3 by 2
    // matrix also has six numbers, but the flat index below would read them in the wrong order.
    const bool shaped = coef.GetRank() == 2 && SizeOf(coef, 0) == nCon && SizeOf(coef, 1) == n;
    if (!shaped)
        FatalObjectError(this, "Number of rows of Coef must match number of constraints (nCon) and number of "
                               "columns must match number of muscles.");
    if (m_const->Data().GetCount() != nCon)
        FatalObjectError(this, "Number of elements in Const must match number of constraints (nCon).");
    // Const moves to the right-hand side, and NonNegative is multiplied by -1. Coefficients (1,
    // -1) with Const 0.1 give (1, -1) and -0.1 for the other types, but (-1, 1) and 0.1 for
    // NonNegative. Coef is read row by row: with n = 3, row 1 and column 2 is element 5.
    for (int i = 0; i < nCon; ++i) {
        RUzod::LinAlg::Vector<double>& row = ActivityCoefficients(i);
        const double sign = m_negateRows ? -1.0 : 1.0;
        for (int j = 0; j < n; ++j)
            row[j] = sign * coef[i * n + j];
        ActivityRhsVector()[i] = m_negateRows ? m_const->Data()[i] : -m_const->Data()[i];
    }
    return answer | 1u;
}
