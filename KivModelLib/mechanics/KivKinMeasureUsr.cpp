/*
 * Presents chosen components of other measures as a measure of its own. The components come from a
 * table given by the model, or else from the member measures, or from the owner when there are no
 * members. The table is filled during evaluation, and ConfigureHook resolves it into pairs of
 * measure and index, which Follow copies from at each update. An object that shows its whole owner
 * in order shares the owner's value arrays instead. Since the owner may in turn refresh or
 * question this object, Follow and AskUsed share a re-entry flag that breaks the circle.
 */
#include "KivModelLib/mechanics/KivKinMeasureUsr.h"

#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"

#include <algorithm>
#include <stdexcept>

namespace {} // namespace

KivKinMeasureUsr::KivKinMeasureUsr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureBase(owner, name, std::move(spec)) {
    GetExpectedMembers().Expect(KivKinMeasure::GetRuntimeClass(), 0, 0, 0);
    // nDim is the number of rows in the table, so it can be evaluated only after the table.
    GetNDimMember().AddValueDependency(&GetKinMeasureArrMember());
}

// Chooses the source measures when neither the model nor a driving expression supplies the table;
// otherwise ConfigureHook finds them from the table itself. Member measures take precedence, and
// the owner is used only when there are none.
void KivKinMeasureUsr::CollectDependencies() {
    KivKinMeasureBase::CollectDependencies();
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    if (table.IsDefinedInModel() || IsKinMeasureArrDriven())
        return;
    const std::vector<KivKinMeasure*> members = KivFolder::GetMembersOfClass<KivKinMeasure>(this);
    m_usedMeasures.clear();
    m_ownerMeasure = nullptr;
    if (members.empty()) {
        KivKinMeasure* owner = KivKinMeasure::DynamicCast(GetOwner());
        if (owner == nullptr)
            FatalObjectError(
                this, "Either the owner or one or more of the members must be kinematic measures for proper "
                      "definition of this object.");
        m_ownerMeasure = owner;
        m_usedMeasures.push_back(owner);
        // EvaluateKinMeasureArr asks the owner for its dimension, so the owner's nDim must be
        // evaluated before the table.
        table.AddValueDependency(&owner->GetNDimMember());
    } else {
        for (KivKinMeasure* measure : members) {
            m_usedMeasures.push_back(measure);
            table.AddValueDependency(&measure->GetNDimMember());
        }
    }
    KivIntArray& indices = GetKinMeasureIndexArrMember();
    // The indices belong to the rows generated with the table, so indices set by the model without
    // a table would have no rows to refer to and are refused.
    indices.AddValueDependency(&table);
    if (indices.IsDefinedInModel())
        FatalObjectError(&indices,
                         "'KinMeasureIndexArr' cannot be initialized without 'KinMeasureArr' also being set");
}

// Writes one row per component, measure after measure. Members A with 2 components and B with 1
// give the rows (A, 0), (A, 1), (B, 0).
void KivKinMeasureUsr::EvaluateKinMeasureArr() {
    if (GetKinMeasureArrMember().IsDefinedInModel() || IsKinMeasureArrDriven())
        return;
    int total = 0;
    for (KivKinMeasure* measure : m_usedMeasures)
        total += measure->GetDim();
    SetKinMeasureCount(total);
    int next = 0;
    for (KivKinMeasure* measure : m_usedMeasures)
        for (int c = 0; c < measure->GetDim(); ++c)
            SetKinMeasure(measure, c, next++);
}

void KivKinMeasureUsr::EvaluateNDim() {
    GetNDimMember().Data()[0] = GetKinMeasureArrMember().Data().GetCount();
}

// Turns the table into the lists Follow reads, then decides whether the values are copied or
// shared with the owner. The lists are rebuilt from empty each time, so a repeated configuration
// does not add rows twice.
void KivKinMeasureUsr::ConfigureHook() {
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    const int n = table.Data().GetCount();
    m_componentMeasures.clear();
    m_componentIndices.clear();
    std::vector<KivKinMeasure*> distinct;
    const KivIntArray& indices = GetKinMeasureIndexArrMember();
    for (int i = 0; i < n; ++i) {
        KivKinMeasure* measure = KivKinMeasure::DynamicCast(table.GetObjectAt(i));
        m_componentMeasures.push_back(measure);
        m_componentIndices.push_back(i < indices.Data().GetCount() ? indices.Data()[i] : -1);
        // A measure used by several rows is kept once, at its first appearance, so it is
        // configured once and its frames are added once: rows A, A, B leave A, B.
        if (measure != nullptr && std::find(distinct.begin(), distinct.end(), measure) == distinct.end())
            distinct.push_back(measure);
    }
    // The owner keeps its special role only if it is the single measure in the table. Once this is
    // null, Follow no longer updates the owner and AskUsed asks every used measure instead.
    if (m_ownerMeasure == nullptr || distinct.size() != 1 || distinct[0] != m_ownerMeasure)
        m_ownerMeasure = nullptr;
    // For a table given by the model, this is where the used measures become known.
    m_usedMeasures = distinct;
    // The measures are configured before their frames, dimensions and value pointers are read
    // below.
    for (KivKinMeasure* measure : distinct)
        ConfigureDependency(*measure);
    SetUpValues();
    for (KivKinMeasure* measure : distinct)
        AddRefFramesOf(*measure);
    BuildFrameMaps();
    const auto dim = static_cast<std::size_t>(std::max(GetDim(), 0));
    // An object that follows every component of its owner in order shows the owner's own values:
    // they are current whenever the owner is, and nothing is copied.
    m_followsOwnerValues = m_ownerMeasure != nullptr && m_ownerMeasure->GetPosValues() != nullptr &&
                           static_cast<int>(dim) == m_ownerMeasure->GetConfiguredDim();
    // For an owner with 3 components the indices 0, 1, 2 allow sharing; 0, 2, 1 or only 0, 1 make
    // the object copy.
    for (std::size_t i = 0; i < m_componentMeasures.size() && m_followsOwnerValues; ++i)
        m_followsOwnerValues =
            m_componentMeasures[i] == m_ownerMeasure && m_componentIndices[i] == static_cast<int>(i);
    if (m_followsOwnerValues) {
        // Swapping with an empty vector gives the storage back, which clear would not do. The
        // pointers below then lead into the owner's arrays, so this object must not write through
        // them; Follow returns before its copy loop for that reason.
        std::vector<double>().swap(m_pos);
        std::vector<double>().swap(m_vel);
        std::vector<double>().swap(m_acc);
        m_posValues = const_cast<double*>(m_ownerMeasure->GetPosValues());
        m_velValues = const_cast<double*>(m_ownerMeasure->GetVelValues());
        m_accValues = const_cast<double*>(m_ownerMeasure->GetAccValues());
        return;
    }
    m_pos.assign(dim, 0.0);
    m_vel.assign(dim, 0.0);
    m_acc.assign(dim, 0.0);
    // Taken after the assignments, because those may move the vectors' storage.
    m_posValues = m_pos.data();
    m_velValues = m_vel.data();
    m_accValues = m_acc.data();
}

// Without an owner only the copy at the end is done. With one, the owner's update of the same kind
// runs first, unless this call was itself reached through that update.
void KivKinMeasureUsr::Follow(Kind kind) {
    // The owner is brought up to date first. When this object is being refreshed on the
    // owner's behalf, the owner's other dependencies are refreshed here and the owner computes
    // without refreshing again.
    if (m_ownerMeasure != nullptr && !m_reentryGuard) {
        // The owner can have this object among its dependencies, so its update may come back here.
        // The nested call then finds the flag set and does not start the owner again.
        m_reentryGuard = true;
        try {
            void (KivKinMeasureBase::*update)() = kind == Pos   ? &KivKinMeasureBase::UpdatePos
                                                  : kind == Vel ? &KivKinMeasureBase::UpdateVel
                                                                : &KivKinMeasureBase::UpdateAcc;
            KivKinMeasureBase* owner = m_ownerMeasure;
            if (m_followsOwnerValues && gMechUpdatePropagation && owner->IsRefreshingDependencies(kind)) {
                // The owner computes its values, which are this object's, as soon as its
                // dependencies are done.
            } else if (owner->IsRefreshingDependencies(kind)) {
                if (gMechUpdatePropagation) {
                    const std::size_t n = owner->GetDependencies().size();
                    // The list is fetched again on each pass because an update may change it. An
                    // entry added meanwhile is not visited, and a list that has become shorter
                    // ends in an exception instead of a read past its end.
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::vector<KivMechObject*>& dependencies = owner->GetDependencies();
                        if (i >= dependencies.size())
                            throw std::out_of_range("invalid vector<T> subscript");
                        KivMechObject* dependency = dependencies[i];
                        const std::int32_t stamp = kind == Pos   ? dependency->GetPosStamp()
                                                   : kind == Vel ? dependency->GetVelStamp()
                                                                 : dependency->GetAccStamp();
                        // A stamp equal to the current one means the dependency is already up to
                        // date for this kind; this object is left out because its own update is
                        // under way.
                        if (dependency == this || stamp == gMechUpdateStamp)
                            continue;
                        if (kind == Pos)
                            dependency->UpdatePos();
                        else if (kind == Vel)
                            dependency->UpdateVel();
                        else
                            dependency->UpdateAcc();
                    }
                }
                // Must stand before the owner's call; it lives until the end of this branch and so
                // covers that call alone.
                const KivMechForcedUpdate forced;
                (owner->*update)();
            } else {
                (owner->*update)();
            }
        } catch (...) {
            // Without this reset, one failed update would leave the flag set, and later calls
            // would skip the owner and show old values.
            m_reentryGuard = false;
            throw;
        }
        m_reentryGuard = false;
    }
    if (m_followsOwnerValues)
        return;
    double* target = kind == Pos ? m_posValues : kind == Vel ? m_velValues : m_accValues;
    // Row i takes one number from its measure: rows (A, 2) and (A, 0) with A holding 5, 6, 7 give
    // 7, 5.
    for (std::size_t i = 0; i < m_componentMeasures.size(); ++i) {
        const KivKinMeasure* measure = m_componentMeasures[i];
        const double* source = kind == Pos   ? measure->GetPosValues()
                               : kind == Vel ? measure->GetVelValues()
                                             : measure->GetAccValues();
        target[i] = source[m_componentIndices[i]];
    }
}

// Returns one bit per kind. With position, velocity and acceleration as kinds 0, 1 and 2, an owner
// refreshing positions and accelerations gives 1 + 4 = 5. The conditions mirror the first branch
// in Follow, so a change to one must be made in the other.
unsigned KivKinMeasureUsr::KindsServedByOwnerRefresh() const {
    // As Follow finds it: the owner's values are the object's, and the owner computes them once
    // its refresh is done.
    if (!m_followsOwnerValues || m_ownerMeasure == nullptr || !gMechUpdatePropagation)
        return 0u;
    unsigned kinds = 0u;
    for (const Kind kind : {Pos, Vel, Acc})
        if (m_ownerMeasure->IsRefreshingDependencies(kind))
            kinds |= 1u << kind;
    return kinds;
}

// Kinds up to 2 always compute after their dependencies, as the updates call Follow after the
// base. A higher kind is looked up by its bit: kind 3 tests the bit of value 8.
KivMechUpdateTiming KivKinMeasureUsr::GetUpdateTiming(int kind) const {
    if (kind <= 2)
        return KivMechUpdateTiming::AfterDependencies;
    // A force update that only refreshes the dependencies (a reaction's) computes nothing after them.
    return (GetStampOnlyKinds() & (1u << kind)) != 0 ? KivMechUpdateTiming::AfterDependencies
                                                      : KivMechUpdateTiming::Recursive;
}

void KivKinMeasureUsr::UpdatePos() {
    KivKinMeasureBase::UpdatePos();
    Follow(Pos);
}

void KivKinMeasureUsr::UpdateVel() {
    KivKinMeasureBase::UpdateVel();
    Follow(Vel);
}

void KivKinMeasureUsr::UpdateAcc() {
    KivKinMeasureBase::UpdateAcc();
    Follow(Acc);
}

// The forced-update object must exist before the call and lasts until the method returns, so it
// covers the base update and Follow alike.
void KivKinMeasureUsr::ComputePos() {
    const KivMechForcedUpdate forced;
    UpdatePos();
}

void KivKinMeasureUsr::ComputeVel() {
    const KivMechForcedUpdate forced;
    UpdateVel();
}

void KivKinMeasureUsr::ComputeAcc() {
    const KivMechForcedUpdate forced;
    UpdateAcc();
}

// The answer is yes only if every measure used says yes; with no measures it is yes too. An owner
// that is the sole source is asked alone.
bool KivKinMeasureUsr::AskUsed(bool (KivKinMeasureBase::*query)()) {
    if (m_ownerMeasure != nullptr) {
        // The owner's own answer may ask this object back. True is the neutral reply in such a
        // chain of conditions: it ends the circle and leaves the decision to the others.
        if (m_reentryGuard)
            return true;
        m_reentryGuard = true;
        const bool answer = (m_ownerMeasure->*query)();
        m_reentryGuard = false;
        return answer;
    }
    for (KivKinMeasure* measure : m_usedMeasures)
        if (!(measure->*query)())
            return false;
    return true;
}

bool KivKinMeasureUsr::CapabilityQuery1() {
    return AskUsed(&KivKinMeasureBase::CapabilityQuery1);
}

bool KivKinMeasureUsr::CapabilityQuery2() {
    return AskUsed(&KivKinMeasureBase::CapabilityQuery2);
}
