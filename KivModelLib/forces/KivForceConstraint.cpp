/*
 * Ties single force components into constraint rows. Entry i pairs the force in ForceArr with the
 * component number in ForceIndexArr, and a row holds one coefficient per entry. The base class
 * checks the entries and sizes the row storage, while a subclass decides how many rows there are
 * and what they contain. Its CountUpdate must therefore set the row count, then call the base,
 * then fill what the base has just zeroed. Values that follow the state are written again at
 * VelVar, and the Row accessors read the result.
 */
#include "KivModelLib/forces/KivForceConstraint.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/Vector.h"
#include "core/AUsrMsg.h"

#include <algorithm>

namespace {

// The elements a value of any shape holds.
int CountOf(const KivValue& value) {
    // A value without data counts as empty, so loops bounded by this count do not run.
    const AData* data = value.GetData();
    return data != nullptr ? data->GetCount() : 0;
}

} // namespace

// --- KivForceConstraintType -------------------------------------------------------------------------

KivForceConstraintType::KivForceConstraintType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                               const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetEnumStates());
}

// The table is a function-local static: all objects share it, and it outlives each of them.
const KivEnumStateTable& KivForceConstraintType::GetEnumStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"EqualToZero", "NonPositive", "NonNegative"});
}

// --- KivForceConstraint -----------------------------------------------------------------------------

KivForceConstraint::KivForceConstraint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechObject(owner, name, std::move(spec)),
      m_forceArr(CreateMember<KivObjectPtrArray>(this, "ForceArr", InitDemand::Optional, EvalMoment::Const)),
      m_forceIndexArr(
          CreateMember<KivIntArray>(this, "ForceIndexArr", InitDemand::Optional, EvalMoment::Const)),
      m_forcePick(KivPick<KivForceBase, KivPickOnce_PickPolicy<KivForceBase>>::Create(this)),
      m_rowRhs(std::make_unique<RUzod::LinAlg::Vector<double>>()) {
    m_forceArr->AllowClass(KivForceBase::GetRuntimeClass());
    // Both arrays start empty here; the constructors of the bound and the cone give them their
    // default lengths.
    m_forceArr->Data().SetVectorSize(0);
    m_forceIndexArr->Data().SetVectorSize(0);
    GetExpectedMembers().Expect(KivForceBase::GetRuntimeClass(), 1, 0, 0);
    // An index means something only for the force of the same entry, so the forces come first.
    m_forceIndexArr->AddValueDependency(m_forceArr);
    // Either array runs the defaults: ForceArr has no evaluation of its own when the model gives
    // it, and ForceIndexArr still takes its defaults then.
    m_forceArr->SetEvaluationFunction(this, &KivForceConstraint::FillDefaultArrays);
    m_forceIndexArr->SetEvaluationFunction(this, &KivForceConstraint::FillDefaultArrays);
    // CountUpdate works from both arrays, so the counter depends on them.
    GetConfigCounter().AddValueDependency(m_forceArr);
    GetConfigCounter().AddValueDependency(m_forceIndexArr);
}

// Defaulted here, where Vector is a complete type, because the unique_ptr in m_rowRhs needs that
// to delete it.
KivForceConstraint::~KivForceConstraint() = default;

// Resolves the reference of entry i and tests the runtime class before the cast. The result is
// null both for an entry without an object and for an object that is no force, so callers must
// test it.
KivForceBase* KivForceConstraint::GetForce(int i) const {
    KivObject* object = ReferencedObject(m_forceArr->GetObjectAt(i));
    const KivRuntimeClass* runtimeClass = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivForceBase::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivForceBase*>(object);
}

// The length of ForceArr is also the number of coefficients in each row.
int KivForceConstraint::GetEntryCount() const {
    return m_forceArr->Data().GetCount();
}

// Picked forces are not entries: a cone with one picked force has three default entries that all
// refer to it.
int KivForceConstraint::GetPickedForceCount() {
    return m_forcePick->GetSize();
}

KivForceBase* KivForceConstraint::GetPickedForce(int i) {
    return m_forcePick->GetAt(i);
}

// Gives the force's nDim, evaluating it first if that has not happened yet, since the constraint
// can be counted before the force has evaluated its own members.
int KivForceConstraint::ForceDim(KivForceBase& force) {
    KivIntVar& nDim = force.GetNDimMember();
    if (!nDim.IsEvaluated())
        nDim.Evaluate(EvalMoment::Const, true);
    return force.GetDim();
}

// The row number is ignored: all rows of one constraint share a kind. The bound answers 1 and the
// cone 3.
int KivForceConstraint::GetRowKind(int) const {
    return 0;
}

// Anything out of range reads as 0.0. The row is tested against the storage as well as m_rowCount,
// because a subclass sets the count before the base CountUpdate resizes the vectors, and in
// between the count can be the larger of the two.
double KivForceConstraint::RowCoefficient(int row, int column) const {
    if (row < 0 || row >= m_rowCount || static_cast<std::size_t>(row) >= m_rowCoefficients.size())
        return 0.0;
    const RUzod::LinAlg::Vector<double>& coefficients = m_rowCoefficients[static_cast<std::size_t>(row)];
    return column >= 0 && column < coefficients.nRow ? coefficients[column] : 0.0;
}

double KivForceConstraint::RowRhs(int row) const {
    if (row < 0 || row >= m_rowCount || row >= m_rowRhs->nRow)
        return 0.0;
    return (*m_rowRhs)[row];
}

// Null where the row does not exist. The pointer leads into a vector that CountUpdate resizes, so
// it must not be kept across a new count; the same holds for RowOffsets and RowAngles.
const RUzod::LinAlg::MatrixFR<double>* KivForceConstraint::RowAxes(int row) const {
    if (row < 0 || row >= m_rowCount || static_cast<std::size_t>(row) >= m_rowAxes.size())
        return nullptr;
    return &m_rowAxes[static_cast<std::size_t>(row)];
}

const RUzod::LinAlg::Vector<double>* KivForceConstraint::RowOffsets(int row) const {
    if (row < 0 || row >= m_rowCount || static_cast<std::size_t>(row) >= m_rowOffsets.size())
        return nullptr;
    return &m_rowOffsets[static_cast<std::size_t>(row)];
}

const RUzod::LinAlg::Vector<double>* KivForceConstraint::RowAngles(int row) const {
    if (row < 0 || row >= m_rowCount || static_cast<std::size_t>(row) >= m_rowAngles.size())
        return nullptr;
    return &m_rowAngles[static_cast<std::size_t>(row)];
}

// Unlike the reading accessors, the writing ones use at(), which throws for a row that has no
// storage. A negative row becomes a huge index in the cast and throws too. They are usable only
// after the base CountUpdate.
RUzod::LinAlg::Vector<double>& KivForceConstraint::RowCoefficients(int row) {
    return m_rowCoefficients.at(static_cast<std::size_t>(row));
}

RUzod::LinAlg::Vector<double>& KivForceConstraint::RowRhsVector() {
    return *m_rowRhs;
}

RUzod::LinAlg::MatrixFR<double>& KivForceConstraint::RowAxesAt(int row) {
    return m_rowAxes.at(static_cast<std::size_t>(row));
}

RUzod::LinAlg::Vector<double>& KivForceConstraint::RowOffsetsAt(int row) {
    return m_rowOffsets.at(static_cast<std::size_t>(row));
}

RUzod::LinAlg::Vector<double>& KivForceConstraint::RowAnglesAt(int row) {
    return m_rowAngles.at(static_cast<std::size_t>(row));
}

void KivForceConstraint::CollectDependencies() {
    KivMechObject::CollectDependencies();
    if (m_forceArr->IsDefinedInModel())
        return;
    // The default entries come from the picked forces, and their indices are later checked against
    // nDim, so ForceArr waits for the nDim of each.
    for (int i = 0; i < m_forcePick->GetSize(); ++i)
        m_forceArr->AddValueDependency(&m_forcePick->GetAt(i)->GetNDimMember());
    // Indices from the model would be paired with forces chosen by default, so they are refused
    // unless the model also gives the forces.
    if (m_forceIndexArr->IsDefinedInModel())
        KivErrorInObject_IncompleteCodedError(m_forceIndexArr,
                                              "'ForceIndexArr' cannot be initialized without 'ForceArr' also "
                                              "being set",
                                              AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
}

// Checks every entry, notes the forces referred to, then sizes the rows. m_rowCount must already
// be set by the subclass, and coefficients must be written after this call, which zeroes them.
void KivForceConstraint::CountUpdate() {
    KivMechObject::CountUpdate();
    const int n = GetEntryCount();
    const AIntData& indices = m_forceIndexArr->Data();
    // Every entry needs a force and a component; the rows are read entry by entry.
    if (indices.GetCount() != n)
        FatalObjectError(m_forceIndexArr,
                         "'ForceIndexArr' must have one element for each element of 'ForceArr'");
    for (int i = 0; i < n; ++i) {
        KivForceBase* force = GetForce(i);
        // The force is dereferenced right after this block, so a null entry must not get past it.
        if (force == nullptr) {
            // Without a ForceArr of the model's, a missing entry means a missing force member.
            if (!m_forceArr->IsDefinedInModel())
                GetExpectedMembers().Validate();
            FatalObjectError(m_forceArr, "Every element of 'ForceArr' must refer to a force object");
        }
        const int nDim = ForceDim(*force);
        // Indices count from 0: with nDim 3, index 2 passes and 3 is reported, first with the
        // general rule and then with the element and its range.
        if (indices[i] < 0 || indices[i] >= nDim) {
            KivErrorInObject_IncompleteCodedError(
                m_forceIndexArr,
                "All index values in 'ForceIndexArr' must be less than the associated force object's number "
                "of "
                "force components. Check 'ForceIndexArr[i]' versus 'nDim' in 'ForceArr[i]' .",
                AUsrIO::Error)
                .Report(__FILE__, __LINE__);
            ADataSubscriptText subscripts(indices);
            AErrorInObject_IntegerValueOutOfRange(m_forceIndexArr, subscripts, i, 0, true, false, nDim, false,
                                                  false)
                .Report(__FILE__, __LINE__);
        }
        // Entries may share a force, so it is added only if absent: three entries on one force
        // leave one reference.
        if (std::find(ReferencedObjects().begin(), ReferencedObjects().end(), force) ==
            ReferencedObjects().end())
            ReferencedObjects().push_back(force);
    }
    // A negative count means no rows; without the clamp, the cast would turn it into an enormous
    // size.
    const auto rows = static_cast<std::size_t>(std::max(m_rowCount, 0));
    m_rowCoefficients.resize(rows);
    // These three only get one slot per row here. The cone gives its slots their dimensions; a
    // bound leaves them as constructed.
    m_rowAxes.resize(rows);
    m_rowOffsets.resize(rows);
    m_rowAngles.resize(rows);
    m_rowRhs->SetSize(static_cast<int>(rows), 1, 0.0);
    for (RUzod::LinAlg::Vector<double>& coefficients : m_rowCoefficients)
        coefficients.SetSize(n, 1, 0.0);
}

void KivForceConstraint::ConfigureHook() {
    KivMechObject::ConfigureHook();
    // Entries that yield no force are skipped.
    for (int i = 0; i < GetEntryCount(); ++i)
        if (KivForceBase* force = GetForce(i))
            ConfigureDependency(*force);
}

// --- KivForceConSimpleBound ----------------------------------------------------------------------

KivForceConSimpleBound::KivForceConSimpleBound(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceConstraint(owner, name, std::move(spec)),
      m_findex(CreateMember<KivIntVar>(this, "Findex", InitDemand::Optional, EvalMoment::Const)),
      m_lowerOnOff(
          CreateMember<KivSwitchVar>(this, "LowerBoundOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_lower(CreateMember<KivVar>(this, "LowerBound", InitDemand::Optional, EvalMoment::VelVar)),
      m_upperOnOff(
          CreateMember<KivSwitchVar>(this, "UpperBoundOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_upper(CreateMember<KivVar>(this, "UpperBound", InitDemand::Optional, EvalMoment::VelVar)) {
    // With both switches off there are no rows, so the limits -1 and 1 matter only once a switch
    // is turned on without a limit being given.
    m_findex->Data()[0] = 0;
    m_lowerOnOff->SetOn(false);
    m_upperOnOff->SetOn(false);
    m_lower->Data()[0] = -1.0;
    m_upper->Data()[0] = 1.0;
    GetForceArr().Data().SetVectorSize(1);
    GetForceIndexArr().Data().SetVectorSize(1);
    GetForceIndexArr().Data()[0] = 0;
    GetExpectedMembers().Expect(KivForceBase::GetRuntimeClass(), 1, 1, 0);
    // Evaluating either array fills both, and the default index is read from Findex, so Findex
    // must be ready before ForceArr.
    GetForceArr().AddValueDependency(m_findex);
    // Only what fixes the counts and indices belongs here. The limits themselves are left out
    // because they change just the right-hand side, which is refreshed at VelVar.
    for (KivValue* value : {static_cast<KivValue*>(m_findex), static_cast<KivValue*>(m_lowerOnOff),
                            static_cast<KivValue*>(m_upperOnOff)})
        GetConfigCounter().AddValueDependency(value);
}

KivForceConSimpleBound::~KivForceConSimpleBound() = default;

int KivForceConSimpleBound::GetRowKind(int) const {
    return 1;
}

// Fills only the arrays the model leaves open. Without a picked force the entry is null, which the
// base CountUpdate reports.
void KivForceConSimpleBound::FillDefaultArrays() {
    if (!GetForceArr().IsDefinedInModel()) {
        GetForceArr().Data().SetVectorSize(1);
        GetForceArr().Data()[0] =
            TObjectPtrData{GetPickedForceCount() > 0 ? GetPickedForce(0) : nullptr, nullptr};
    }
    if (!GetForceIndexArr().IsDefinedInModel()) {
        GetForceIndexArr().Data().SetVectorSize(1);
        GetForceIndexArr().Data()[0] = m_findex->Data()[0];
    }
}

void KivForceConSimpleBound::CountUpdate() {
    const int findex = m_findex->Data()[0];
    // A null force is passed over here and left to the base CountUpdate to report.
    if (KivForceBase* force = GetForce(0)) {
        const int nDim = ForceDim(*force);
        if (findex < 0 || findex >= nDim)
            AErrorInObject_IntegerValueOutOfRange(m_findex, 0, true, false, nDim, false, false)
                .Report(__FILE__, __LINE__);
    }
    // Gives 0, 1 or 2 rows, and must precede the base call, which sizes the storage from it.
    SetRowCount((m_lowerOnOff->IsOn() ? 1 : 0) + (m_upperOnOff->IsOn() ? 1 : 0));
    KivForceConstraint::CountUpdate();
    int row = 0;
    // Rows are packed with the lower bound first, so the upper bound is row 1 when both are on and
    // row 0 when it is alone. Both read as coefficient times force at most the right-hand side,
    // hence the -1 here. With several entries in ForceArr, the equal coefficients make the row
    // bound their sum.
    if (m_lowerOnOff->IsOn())
        RowCoefficients(row++).SetSize(GetEntryCount(), 1, -1.0);
    if (m_upperOnOff->IsOn())
        RowCoefficients(row).SetSize(GetEntryCount(), 1, 1.0);
    RefreshRhs();
}

// Must walk the rows in the same order as CountUpdate. A lower limit of -2 is stored as 2: a force
// of -3 gives 3, which exceeds 2 and breaks the bound, while -1 gives 1 and keeps it.
void KivForceConSimpleBound::RefreshRhs() {
    int row = 0;
    if (m_lowerOnOff->IsOn())
        RowRhsVector()[row++] = -m_lower->Data()[0];
    if (m_upperOnOff->IsOn())
        RowRhsVector()[row] = m_upper->Data()[0];
}

// The base call comes first so that the limits, which are VelVar members, have their current
// values when they are copied. Bit 0 of the answer is set whenever the right-hand side has been
// rewritten.
std::uint32_t KivForceConSimpleBound::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivForceConstraint::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::VelVar || GetRowCount() < 0)
        return answer;
    RefreshRhs();
    return answer | 1u;
}

// --- KivForceConBasisCone -------------------------------------------------------------------------

KivForceConBasisCone::KivForceConBasisCone(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceConstraint(owner, name, std::move(spec)),
      m_findex(CreateMember<KivIntArray>(this, "Findex", InitDemand::Optional, EvalMoment::Const)),
      m_linAngleStep(CreateMember<KivVector>(this, "LinAngleStep", InitDemand::Optional, EvalMoment::Const)),
      m_amat(CreateMember<KivMat33>(this, "Amat", InitDemand::Optional, EvalMoment::VelVar)),
      m_bvec(CreateMember<KivVec3>(this, "bvec", InitDemand::Optional, EvalMoment::VelVar)) {
    m_findex->Data().SetVectorSize(3);
    // No angle steps by default, which leaves the row's angle vector empty.
    m_linAngleStep->Data().SetVectorSize(0);
    for (int j = 0; j < 3; ++j)
        m_findex->Data()[j] = j;
    GetForceArr().Data().SetVectorSize(3);
    GetForceIndexArr().Data().SetVectorSize(3);
    for (int j = 0; j < 3; ++j)
        GetForceIndexArr().Data()[j] = j;
    GetExpectedMembers().Expect(KivForceBase::GetRuntimeClass(), 1, 3, 0);
    // As for the bound, filling the default arrays reads Findex, so it has to be evaluated before
    // them.
    GetForceArr().AddValueDependency(m_findex);
    GetConfigCounter().AddValueDependency(m_findex);
    // The length of LinAngleStep sizes the angle vector. Amat and bvec have fixed shapes and
    // affect no count.
    GetConfigCounter().AddValueDependency(m_linAngleStep);
}

KivForceConBasisCone::~KivForceConBasisCone() = default;

int KivForceConBasisCone::GetRowKind(int) const {
    return 3;
}

// Deals the picked forces out in turn: one force serves all three entries, two forces give the
// order 0, 1, 0, and three give one entry each.
void KivForceConBasisCone::FillDefaultArrays() {
    const int picked = GetPickedForceCount();
    if (!GetForceArr().IsDefinedInModel()) {
        GetForceArr().Data().SetVectorSize(3);
        for (int j = 0; j < 3; ++j)
            GetForceArr().Data()[j] =
                TObjectPtrData{picked > 0 ? GetPickedForce(j % picked) : nullptr, nullptr};
    }
    if (!GetForceIndexArr().IsDefinedInModel()) {
        // Copies no more indices than Findex has. A shorter Findex thus yields a shorter array
        // here, and CountUpdate then stops on its length.
        const int n = std::min(m_findex->Data().GetCount(), 3);
        GetForceIndexArr().Data().SetVectorSize(n);
        for (int j = 0; j < n; ++j)
            GetForceIndexArr().Data()[j] = m_findex->Data()[j];
    }
}

void KivForceConBasisCone::CountUpdate() {
    // Both lengths are checked before the loop below reads three elements of each.
    if (m_findex->Data().GetCount() != 3)
        FatalObjectError(m_findex, "'Findex' must have 3 elements");
    if (GetEntryCount() != 3)
        FatalObjectError(&GetForceArr(), "'ForceArr' of a cone must have 3 elements");
    // Each element against the force whose component it names: entry j of ForceArr.
    for (int j = 0; j < 3; ++j) {
        KivForceBase* force = GetForce(j);
        if (force == nullptr)
            continue;
        const int nDim = ForceDim(*force);
        const int findex = m_findex->Data()[j];
        if (findex < 0 || findex >= nDim)
            AErrorInObject_IntegerValueOutOfRange(m_findex, 0, true, false, nDim, false, false)
                .Report(__FILE__, __LINE__);
    }
    // One row holds the whole cone, and it must be counted before the base call so that slot 0
    // exists for the RowAxesAt, RowOffsetsAt and RowAnglesAt calls that follow.
    SetRowCount(1);
    KivForceConstraint::CountUpdate();
    const int n = GetEntryCount();
    // Only shapes are set here, with n equal to 3 after the check above; the zeros stand until
    // VelVar. The row's coefficients and right-hand side stay 0, as the cone is described by axes,
    // offsets and angles instead.
    RowAxesAt(0).SetSize(n, n, 0.0);
    RowOffsetsAt(0).SetSize(n, 1, 0.0);
    RowAnglesAt(0).SetSize(m_linAngleStep->Data().GetCount(), 1, 0.0);
}

std::uint32_t KivForceConBasisCone::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivForceConstraint::EvaluateMembersAtMoment(moment);
    // At least one row is required, since the accessors for row 0 would throw without it.
    if (moment != EvalMoment::VelVar || GetRowCount() < 1)
        return answer;
    RUzod::LinAlg::MatrixFR<double>& axes = RowAxesAt(0);
    RUzod::LinAlg::Vector<double>& offsets = RowOffsetsAt(0);
    RUzod::LinAlg::Vector<double>& angles = RowAnglesAt(0);
    const int n = std::min(GetEntryCount(), 3);
    // Amat is read row by row with a stride of 3, so axes(1, 2) takes element 5.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            axes(i, j) = m_amat->Data()[i * 3 + j];
        offsets[i] = m_bvec->Data()[i];
    }
    // The angle vector keeps the length it got in CountUpdate, so the smaller count keeps both the
    // read and the write in range.
    const int count = std::min(angles.nRow, CountOf(*m_linAngleStep));
    for (int i = 0; i < count; ++i)
        angles[i] = m_linAngleStep->Data()[i];
    return answer | 1u;
}
