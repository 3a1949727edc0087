/*
 * Builds measures out of the components of other measures, their sub-measures. The base class
 * lists those components in KinMeasureArr, takes nDim from the length of that table, and lays out
 * offsets and gathered arrays for derived classes that calculate with them. KivKinMeasureOrg
 * passes components on unchanged, in the selection and order MeasureOrganizer gives. For small
 * component counts, ComponentTablesChanged prepares compact copy lines, which the update methods
 * prefer to the pointer tables.
 */
#include "KivModelLib/mechanics/KivKinMeasureOrg.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "core/LogTarget.h"

#include <cstdint>

// --- KivKinMeasureCombBase -----------------------------------------------------------------------

KivKinMeasureCombBase::KivKinMeasureCombBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasure(owner, name, std::move(spec)),
      m_subMeasurePick(KivPick<KivKinMeasure, KivPick_PickPolicy<KivKinMeasure>>::Create(this)) {
    // Sub-measures take the place of reference frames among the expected members. nDim waits for
    // KinMeasureArr because its value is the length of that table.
    GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    GetExpectedMembers().Expect(KivKinMeasure::GetRuntimeClass(), 0, 0, 0);
    GetNDimMember().AddValueDependency(&GetKinMeasureArrMember());
}

void KivKinMeasureCombBase::CollectDependencies() {
    KivKinMeasure::CollectDependencies();
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    // EvaluateKinMeasureArr leaves a given or driven table as it is, so the sub-measures'
    // dimensions are not needed for it. Otherwise they must be known first, because their sum is
    // the table's size.
    if (table.IsDefinedInModel() || IsKinMeasureArrDriven())
        return;
    const int n = m_subMeasurePick->GetSize();
    for (int i = 0; i < n; ++i)
        table.AddValueDependency(&m_subMeasurePick->GetAt(i)->GetNDimMember());
    KivIntArray& indices = GetKinMeasureIndexArrMember();
    indices.AddValueDependency(&table);
    // Each index belongs to a row of the table. Here the rows are generated together with their
    // indices, so indices given alone are refused.
    if (indices.IsDefinedInModel())
        FatalObjectError(&indices,
                         "'KinMeasureIndexArr' cannot be initialized without 'KinMeasureArr' also being set");
}

void KivKinMeasureCombBase::EvaluateKinMeasureArr() {
    KivObjectPtrArray& table = GetKinMeasureArrMember();
    if (table.IsDefinedInModel() || IsKinMeasureArrDriven()) {
        if (table.Data().GetCount() == 0)
            LogTargets::System.Critical.Log("KinMeasureArr is unexpectedly empty - contact Kivano Labs\n");
        return;
    }
    const int n = m_subMeasurePick->GetSize();
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += m_subMeasurePick->GetAt(i)->GetDim();
    m_nSubComponents = total;
    SetKinMeasureCount(total);
    int next = 0;
    // One row per component, in member order: sub-measures A with 2 components and B with 1 give
    // (A, 0), (A, 1), (B, 0).
    for (int i = 0; i < n; ++i) {
        KivKinMeasure* measure = m_subMeasurePick->GetAt(i);
        for (int c = 0; c < measure->GetDim(); ++c)
            SetKinMeasure(measure, c, next++);
    }
}

void KivKinMeasureCombBase::EvaluateNDim() {
    GetNDimMember().Data()[0] = GetKinMeasureArrMember().Data().GetCount();
}

KivMechUpdateTiming KivKinMeasureCombBase::GetUpdateTiming(int) const {
    return KivMechUpdateTiming::AfterDependencies;
}

int KivKinMeasureCombBase::GetSubMeasureCount() {
    return m_subMeasurePick->GetSize();
}

KivKinMeasure* KivKinMeasureCombBase::GetSubMeasure(int i) {
    return m_subMeasurePick->GetAt(i);
}

// Numbers the components through all sub-measures: dimensions 3, 1 and 2 give the offsets 0, 3 and
// 4 and a total of 6. Without `gathered` the three arrays are left empty, for a class that reads
// the components in place.
void KivKinMeasureCombBase::CollectSubMeasures(bool gathered) {
    const int n = m_subMeasurePick->GetSize();
    m_nSubComponents = 0;
    m_subMeasureOffsets.clear();
    for (int i = 0; i < n; ++i) {
        KivKinMeasure* measure = m_subMeasurePick->GetAt(i);
        ConfigureDependency(*measure);
        m_subMeasureOffsets.push_back(m_nSubComponents);
        m_nSubComponents += measure->GetDim();
    }
    const auto size = gathered ? static_cast<std::size_t>(m_nSubComponents) : 0;
    m_gatheredPos.assign(size, 0.0);
    m_gatheredVel.assign(size, 0.0);
    m_gatheredAcc.assign(size, 0.0);
}

void KivKinMeasureCombBase::BuildFrameMaps() {
    const int n = m_subMeasurePick->GetSize();
    for (int i = 0; i < n; ++i)
        AddRefFramesOf(*m_subMeasurePick->GetAt(i));
    KivKinMeasure::BuildFrameMaps();
}

// Finds how the motion of each frame enters this measure by probing UpdateVel, so a derived class
// needs no formula of its own. It relies on the velocity being linear in the sub-measures'
// velocities, apart from a constant part. If a sub-measure responds with 2 and the combination
// multiplies it by 3, a velocity of 10 becomes 16, and the difference of 6 is the response.
void KivKinMeasureCombBase::CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body) {
    // The search for an entry to merge with starts here, so entries already in the list are left
    // alone.
    const std::size_t first = out.size();
    const int dim = GetDim();
    double* const baseVel = WorkArray(Work::ForceBase);
    // The undisturbed velocity is copied out first, since every probe below overwrites
    // m_velValues.
    GetVel(baseVel);
    const int n = m_subMeasurePick->GetSize();
    for (int s = 0; s < n; ++s) {
        KivKinMeasure* sub = m_subMeasurePick->GetAt(s);
        const int subDim = sub->GetDim();
        // The sub-measure's own velocity values, fed with each response in turn.
        auto* w = const_cast<double*>(sub->GetVelValues());
        AForceAtPointList own;
        sub->CollectForceAtPointEntries(own, body);
        for (const std::unique_ptr<AForceAtPointMeasure>& entry : own) {
            auto record = std::make_unique<AForceAtPointMeasure>(dim, this, body, entry->frame);
            for (const bool angular : {false, true}) {
                const std::vector<double>& in = angular ? entry->angular : entry->linear;
                std::vector<double>& response = angular ? record->angular : record->linear;
                for (int j = 0; j < 3; ++j) {
                    // Component k and axis j are stored at k·3 + j. The probe is taken off again
                    // after each axis, so the next one starts from the sub-measure's own velocity.
                    for (int k = 0; k < subDim; ++k)
                        w[k] += in[static_cast<std::size_t>(k * 3 + j)];
                    UpdateVel();
                    for (int l = 0; l < dim; ++l)
                        response[static_cast<std::size_t>(l * 3 + j)] = m_velValues[l] - baseVel[l];
                    for (int k = 0; k < subDim; ++k)
                        w[k] -= in[static_cast<std::size_t>(k * 3 + j)];
                }
            }
            AForceAtPointMeasure* merged = nullptr;
            // Several sub-measures can act through the same frame, and their responses then add up
            // in one entry. Records without a frame are kept separate.
            for (std::size_t i = first; i < out.size() && record->frame != nullptr; ++i)
                if (out[i]->frame == record->frame)
                    merged = out[i].get();
            if (merged == nullptr) {
                out.push_back(std::move(record));
                continue;
            }
            for (std::size_t i = 0; i < merged->linear.size(); ++i) {
                merged->linear[i] += record->linear[i];
                merged->angular[i] += record->angular[i];
            }
        }
    }
    // Adding and subtracting a probe can leave a rounding error, so the velocities are computed
    // afresh, the sub-measures' first because this measure reads them.
    for (int s = 0; s < n; ++s)
        m_subMeasurePick->GetAt(s)->UpdateVel();
    UpdateVel();
}

// --- KivKinMeasureOrg ----------------------------------------------------------------------------

KivKinMeasureOrg::KivKinMeasureOrg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureCombBase(owner, name, std::move(spec)),
      m_measureOrganizer(
          CreateMember<KivIntArray>(this, "MeasureOrganizer", InitDemand::Optional, EvalMoment::Const)) {
    // The organiser decides which rows the table gets, so it has to be evaluated before the table.
    GetKinMeasureArrMember().AddValueDependency(m_measureOrganizer);
}

void KivKinMeasureOrg::EvaluateKinMeasureArr() {
    KivKinMeasureCombBase::EvaluateKinMeasureArr();
    if (GetKinMeasureArrMember().IsDefinedInModel() || IsKinMeasureArrDriven() ||
        !m_measureOrganizer->IsDefinedInModel())
        return;
    const int m = m_measureOrganizer->Data().GetCount();
    const int total = m_nSubComponents;
    for (int i = 0; i < m; ++i) {
        const int e = m_measureOrganizer->Data()[i];
        // This check also guarantees that the search below ends at an existing sub-measure.
        if (e < 0 || e >= total)
            FatalObjectError(this, "Wrong values in 'MeasureOrganizer");
    }
    const int subMeasures = GetSubMeasureCount();
    std::vector<std::pair<KivKinMeasure*, int>> rows;
    for (int i = 0; i < m; ++i) {
        // Turns a number counted through all components into a sub-measure and a component of it.
        // With dimensions 2 and 3, the number 3 is reduced to 1 and means component 1 of the
        // second sub-measure. Numbers may repeat or be left out, so the result can be longer or
        // shorter than the full list.
        int e = m_measureOrganizer->Data()[i];
        int s = 0;
        while (s < subMeasures && e >= GetSubMeasure(s)->GetDim()) {
            e -= GetSubMeasure(s)->GetDim();
            ++s;
        }
        rows.emplace_back(GetSubMeasure(s), e);
    }
    SetKinMeasureCount(m);
    for (int i = 0; i < m; ++i)
        SetKinMeasure(rows[static_cast<std::size_t>(i)].first, rows[static_cast<std::size_t>(i)].second, i);
}

void KivKinMeasureOrg::ConfigureHook() {
    // An organiser copies its components straight into its values (see UpdatePos).
    CollectSubMeasures(false);
    SetUpValues();
    BuildFrameMaps();
}

void KivKinMeasureOrg::ComponentTablesChanged(bool filled) {
    // Resetting the lines would lose the switches, so they are read before and put back after.
    const std::uint8_t switches = GetGatherLineSwitches();
    for (GatherLine& line : m_gather)
        line = GatherLine();
    SetGatherLineSwitches(switches);
    const std::uint64_t nComponents = GetComponentCount();
    // Returning here leaves the lines empty, and the updates fall back on the component tables,
    // which can hold more components.
    if (!filled || nComponents > kInlineComponents)
        return;
    double* const values[3] = {m_posValues, m_velValues, m_accValues};
    for (int kind = 0; kind < 3; ++kind) {
        if (values[kind] == nullptr)
            continue;
        GatherLine& line = m_gather[kind];
        line.values = values[kind];
        line.count = static_cast<std::int8_t>(nComponents);
        for (std::size_t c = 0; c < nComponents; ++c)
            line.sources[c] = kind == 0   ? m_componentPos[c]
                              : kind == 1 ? m_componentVel[c]
                                          : m_componentAcc[c];
    }
    // This compares the lines with one another, so all of them must be filled first.
    CarryFollowingKinds();
}

// Lets one line serve later kinds whose sources and values lie at fixed distances from its own. If
// two velocity sources each lie 6 places after their position sources, velocity is carried with
// shift 6; distances of 6 and 7 are rejected. Stopping at the first kind that does not fit keeps
// the carried kinds consecutive, and the tests on `carried` in UpdateVel and UpdateAcc depend on
// that.
void KivKinMeasureOrg::CarryFollowingKinds() {
    for (int kind = 0; kind < 2; ++kind) {
        GatherLine& line = m_gather[kind];
        for (int next = kind + 1; next < 3 && line.count >= 0; ++next) {
            const GatherLine& following = m_gather[next];
            std::int8_t offset = 0;
            if (following.count != line.count || !NumberDistance(following.values, line.values, offset))
                break;
            // Every component of the later kind the same distance from the line's own.
            std::int8_t shift = 0;
            bool shifted = true;
            for (int c = 0; c < line.count && shifted; ++c) {
                std::int8_t distance = 0;
                shifted = NumberDistance(following.sources[c], line.sources[c], distance) &&
                          (c == 0 || distance == shift);
                shift = distance;
            }
            if (!shifted)
                break;
            line.offsets[line.carried] = offset;
            line.shifts[line.carried] = shift;
            ++line.carried;
        }
    }
}

namespace {

// The components of a gathering line of `count` (at most six) copied in straight lines, without a
// loop's count: the numbers `shift` places from the line's sources (0: the sources themselves),
// then its values. Most organisers (a joint's coordinates, a driver of one of them) have a single
// component.
[[gnu::always_inline]] inline void CopyGathered(double* values, const double* const* sources, int count,
                                                std::ptrdiff_t shift = 0) {
    if (count == 1) [[likely]] {
        values[0] = sources[0][shift];
        return;
    }
    // The switch enters at the count and falls through to the lower components: a count of 3
    // copies components 2, 1 and 0. A count of 0 copies nothing.
    switch (count) {
    case 6:
        values[5] = sources[5][shift];
        [[fallthrough]];
    case 5:
        values[4] = sources[4][shift];
        [[fallthrough]];
    case 4:
        values[3] = sources[3][shift];
        [[fallthrough]];
    case 3:
        values[2] = sources[2][shift];
        [[fallthrough]];
    case 2:
        values[1] = sources[1][shift];
        [[fallthrough]];
    case 1:
        values[0] = sources[0][shift];
        [[fallthrough]];
    default:
        break;
    }
}

} // namespace

// The components of the j-th kind (1 or 2) that `line` carries after its own (GatherLine).
[[gnu::always_inline]] inline void KivKinMeasureOrg::CopyCarried(const GatherLine& line, int j) {
    CopyGathered(line.values + line.offsets[j - 1], line.sources, line.count, line.shifts[j - 1]);
}

// Each update copies its selected components through the kind's gathering line when the
// configuration filled it, else through the component tables.
void KivKinMeasureOrg::UpdatePos() {
    static_assert(kInlineComponents == 6, "CopyGathered copies a line's six components at most");
    KivKinMeasureCombBase::UpdatePos();
    if (const GatherLine& line = m_gather[0]; line.count >= 0) {
        CopyGathered(line.values, line.sources, line.count);
        return;
    }
    for (std::size_t i = 0; i < m_componentPos.size(); ++i)
        m_posValues[i] = *m_componentPos[i];
}

void KivKinMeasureOrg::UpdateVel() {
    KivKinMeasureCombBase::UpdateVel();
    if (const GatherLine& line = m_gather[0]; line.carried >= 1) {
        CopyCarried(line, 1);
        return;
    }
    if (const GatherLine& line = m_gather[1]; line.count >= 0) {
        CopyGathered(line.values, line.sources, line.count);
        return;
    }
    for (std::size_t i = 0; i < m_componentVel.size(); ++i)
        m_velValues[i] = *m_componentVel[i];
}

void KivKinMeasureOrg::UpdateAcc() {
    KivKinMeasureCombBase::UpdateAcc();
    // Carried kinds are counted from the line's own kind, so acceleration is the second one after
    // position but the first one after velocity.
    if (const GatherLine& line = m_gather[0]; line.carried >= 2) {
        CopyCarried(line, 2);
        return;
    }
    if (const GatherLine& line = m_gather[1]; line.carried >= 1) {
        CopyCarried(line, 1);
        return;
    }
    if (const GatherLine& line = m_gather[2]; line.count >= 0) {
        CopyGathered(line.values, line.sources, line.count);
        return;
    }
    for (std::size_t i = 0; i < m_componentAcc.size(); ++i)
        m_accValues[i] = *m_componentAcc[i];
}

bool KivKinMeasureOrg::DependsExplicitlyOnTime() {
    const int n = GetSubMeasureCount();
    for (int i = 0; i < n; ++i) {
        // Sub-measures are asked even if the organiser selects none of their components, so the
        // answer can be true without a selected component depending on time. A null sub-measure
        // also counts as dependent.
        KivKinMeasure* sub = GetSubMeasure(i);
        if (sub == nullptr || sub->DependsExplicitlyOnTime())
            return true;
    }
    return false;
}

bool KivKinMeasureOrg::CapabilityQuery1() {
    const int n = GetSubMeasureCount();
    for (int i = 0; i < n; ++i)
        if (!GetSubMeasure(i)->CapabilityQuery1())
            return false;
    return true;
}

bool KivKinMeasureCombBase::CapabilityQuery2() {
    const int n = GetSubMeasureCount();
    for (int i = 0; i < n; ++i)
        if (!GetSubMeasure(i)->CapabilityQuery2())
            return false;
    return true;
}

// A row is a single component of one sub-measure, so the value can be handed on under that
// component's own index. A row without a measure is ignored.
void KivKinMeasureOrg::SetApproxPos(double value, int index) {
    if (KivKinMeasure* measure = GetKinMeasure(index))
        measure->SetApproxPos(value, GetKinMeasureIndexArrMember().Data()[index]);
}
