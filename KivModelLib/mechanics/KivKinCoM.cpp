/*
 * Computes the mass-weighted mean position, velocity and acceleration of a set of segments.
 * ConfigureHook collects the segments and registers them as dependencies and frames, and the
 * DesignVar moment sums their masses and stores the inverse. UpdatePos, UpdateVel and UpdateAcc
 * then share one pattern: refresh the segments, add up mass times the motion of each centre of
 * mass, and multiply by the stored inverse. Configuration and DesignVar must therefore come first;
 * until then the inverse is zero and so are the results.
 */
#include "KivModelLib/mechanics/KivKinCoM.h"

#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivString.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/Vec3.h"

#include <algorithm>

namespace {

using RUzod::Vec3::Cross;

} // namespace

KivKinCoM::KivKinCoM(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinLinear(owner, name, std::move(spec)),
      m_massTotal(CreateMember<KivVar>(this, "MassTotal", InitDemand::Denied, EvalMoment::TimeVar)),
      m_segNames(CreateMember<KivString>(this, "SegNames", InitDemand::Denied, EvalMoment::ConfigVar)) {
    // Frames are not expected; the segments anywhere below the measure are.
    GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    GetExpectedMembers().Expect(KivSeg::GetRuntimeClass(), 1, 0, -1);
}

KivKinCoM::~KivKinCoM() = default;

void KivKinCoM::EvaluateNDim() {
    GetNDimMember().Data()[0] = 3;
}

void KivKinCoM::ConfigureHook() {
    SetUpValues();
    // Emptied first so that configuring again does not count a segment twice.
    m_comSegments.clear();
    for (KivObject* object : CollectObjectsOfClass(this, KivSeg::GetRuntimeClass()))
        if (KivSeg* segment = KivSeg::DynamicCast(object))
            m_comSegments.push_back(segment);
    // Every segment has to be added before BuildFrameMaps runs, since the maps are built from the
    // frames registered here.
    for (KivSeg* segment : m_comSegments) {
        ConfigureDependency(*segment);
        AddRefFrame(segment);
    }
    BuildFrameMaps();
    const int n = static_cast<int>(m_comSegments.size());
    m_segNames->Data().SetVectorSize(n);
    // The names follow the order of m_comSegments, so index i means the same segment in both.
    for (int i = 0; i < n; ++i)
        m_segNames->SetStringAt(
            ACollectedStr::Collect(KivObject::GetCompleteName(m_comSegments[static_cast<std::size_t>(i)])),
            i);
}

std::uint32_t KivKinCoM::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinLinear::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar) {
        double total = 0.0;
        for (const KivSeg* segment : m_comSegments)
            total += segment->GetMass();
        // Written as a negation so that a NaN total is refused as well as zero or a negative one.
        // The throw comes before the assignments below, so the earlier total and inverse survive a
        // failure.
        if (!(total > 0.0)) {
            const KivErrorInObject_IncompleteCodedError message(
                this, "The total mass of all segments must be positive", AUsrIO::FatalError);
            message.Report(__FILE__, __LINE__);
            throw message;
        }
        // The updates read each segment's mass afresh but divide by this total, so the masses must
        // not change until DesignVar runs again.
        m_massTotalValue = total;
        m_inverseMass = 1.0 / total;
    }
    if (moment == EvalMoment::TimeVar)
        m_massTotal->Data()[0] = m_massTotalValue;
    return result;
}

void KivKinCoM::RefreshSegments(int kind) {
    for (KivSeg* segment : m_comSegments)
        RefreshIfStale(*segment, kind);
}

// Rotates sCoM by the segment's axes, stored row by row; out must have room for three values. A
// segment turned 90 degrees about z takes (0.5, 0, 0) to (0, 0.5, 0).
void KivKinCoM::OffsetOf(const KivSeg& segment, double* out) const {
    const double* sCoM = segment.GetSCoMData();
    if (sCoM == nullptr) {
        std::fill_n(out, 3, 0.0);
        return;
    }
    const double* a = segment.GetAxes();
    for (int i = 0; i < 3; ++i)
        out[i] = a[3 * i] * sCoM[0] + a[3 * i + 1] * sCoM[1] + a[3 * i + 2] * sCoM[2];
}

// Calls KivKinMeasureReal directly, passing over KivKinLinear, as the velocity and acceleration
// updates do. Masses 1 and 3 with centres at x = 0 and x = 4 sum to 12, and 12 times 1/4 puts the
// common centre at x = 3.
void KivKinCoM::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    RefreshSegments(0);
    double sum[3] = {0.0, 0.0, 0.0};
    for (const KivSeg* segment : m_comSegments) {
        const double m = segment->GetMass();
        double offset[3];
        OffsetOf(*segment, offset);
        const double* r = segment->GetPosition();
        for (int i = 0; i < 3; ++i)
            sum[i] += m * (r[i] + offset[i]);
    }
    for (int i = 0; i < 3; ++i)
        m_posValues[i] = sum[i] * m_inverseMass;
}

void KivKinCoM::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    RefreshSegments(1);
    double sum[3] = {0.0, 0.0, 0.0};
    for (const KivSeg* segment : m_comSegments) {
        const double m = segment->GetMass();
        double offset[3], omegaCross[3];
        OffsetOf(*segment, offset);
        // The offset is fixed in the segment, so it changes only through rotation: omega (0, 0, 2)
        // and offset (0.5, 0, 0) add the velocity (0, 1, 0).
        Cross(segment->GetOmega(), offset, omegaCross);
        const double* rDot = segment->GetVelocity();
        for (int i = 0; i < 3; ++i)
            sum[i] += m * (rDot[i] + omegaCross[i]);
    }
    for (int i = 0; i < 3; ++i)
        m_velValues[i] = sum[i] * m_inverseMass;
}

void KivKinCoM::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    RefreshSegments(2);
    double sum[3] = {0.0, 0.0, 0.0};
    for (const KivSeg* segment : m_comSegments) {
        const double m = segment->GetMass();
        double offset[3], omegaDotCross[3], omegaCross[3], centripetal[3];
        OffsetOf(*segment, offset);
        Cross(segment->GetOmegaDot(), offset, omegaDotCross);
        Cross(segment->GetOmega(), offset, omegaCross);
        // Takes the omegaCross just computed, so the order of these calls matters. With omega (0,
        // 0, 2) and offset (0.5, 0, 0), omegaCross is (0, 1, 0) and this term (-2, 0, 0), pointing
        // back to the axis.
        Cross(segment->GetOmega(), omegaCross, centripetal);
        const double* rDDot = segment->GetAcceleration();
        for (int i = 0; i < 3; ++i)
            sum[i] += m * (rDDot[i] + omegaDotCross[i] + centripetal[i]);
    }
    for (int i = 0; i < 3; ++i)
        m_accValues[i] = sum[i] * m_inverseMass;
}
