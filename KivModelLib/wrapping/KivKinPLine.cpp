/*
 * Measures the length of a polyline through a list of frames, with its first and second time
 * derivatives. Configuration collects the frames in list order and sizes one set of buffers per
 * segment. The position, velocity and acceleration updates must run in that order for a given
 * state, because each later one reads segment vectors, lengths or rates that the earlier ones
 * stored. A segment of zero length adds nothing to the derivatives and triggers a warning.
 */
#include "KivModelLib/wrapping/KivKinPLine.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <string>

namespace {

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

KivKinPLine::KivKinPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureReal(owner, name, std::move(spec)) {
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 2, 0, 0);
}

KivKinPLine::~KivKinPLine() = default;

// The segment lengths are summed, so the measure has one component however many frames are listed.
void KivKinPLine::EvaluateNDim() {
    GetNDimMember().Data()[0] = 1;
}

// Arming the warning again here lets a zero segment be reported once more after the stamps are
// cleared.
void KivKinPLine::ClearUpdateStamps() {
    KivKinMeasureReal::ClearUpdateStamps();
    m_zeroSegmentWarningArmed = true;
}

void KivKinPLine::ConfigureHook() {
    SetUpValues();
    KivObjectPtrArray& frames = GetRefFramesMember();
    const int count = static_cast<int>(frames.Data().GetCount());
    m_pointCount = count;
    if (count > 1) {
        m_segmentCount = count - 1;
        const auto points = static_cast<std::size_t>(count);
        // The list keeps repeats and order, since neighbouring entries define the segments; a
        // closed triangle needs its first frame listed again as the fourth.
        m_points.assign(points, nullptr);
        for (int i = 0; i < count; ++i) {
            KivRefFrame* frame = AsRefFrame(frames.GetObjectAt(i));
            if (frame == nullptr)
                throw KivErrorInObject_IncompleteCodedError(
                    this, "'RefFrames' holds an object that is not a frame.", AUsrIO::FatalError);
            m_points[static_cast<std::size_t>(i)] = frame;
            ConfigureDependency(*frame);
            // A frame listed again is a via point again but keeps its one Jacobian block.
            AddRefFrame(frame);
        }
        // Vectors are stored flat, with segment k at 3k to 3k + 2; four frames give three segments
        // and nine numbers per vector buffer.
        const auto segments = static_cast<std::size_t>(m_segmentCount);
        for (std::vector<double>* v : {&m_segVec, &m_segVecVel, &m_segVecAcc})
            v->assign(3 * segments, 0.0);
        for (std::vector<double>* v : {&m_segLen, &m_segLenVel, &m_segLenAcc})
            v->assign(segments, 0.0);
    } else {
        // Too few via points (already refused as a missing member): every update gives 0.
        m_segmentCount = 0;
        // With no points and no segments, the refresh and the summing loops do nothing, which
        // leaves the sums at 0.
        m_points.clear();
    }
    // The maps are built last, once all the frames have been added.
    BuildFrameMaps();
}

// One flag serves all segments and both derivatives, so only the first zero segment met is named.
// The number in the text counts from 1: segment 0 is reported as 1.
void KivKinPLine::WarnZeroSegment(int segment) {
    if (!m_zeroSegmentWarningArmed)
        return;
    m_zeroSegmentWarningArmed = false;
    const std::string text =
        "Two consecutive via points of the polyline are at the same position (segment " +
        std::to_string(segment + 1) +
        "), where the direction of the line is undefined.\nThe rates of change of that segment's "
        "length are reported as 0.";
    AWarningMechSystem_SingularPosition(this, text.c_str(), AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// The kind is 0 for positions, 1 for velocities and 2 for accelerations, and must match what the
// caller reads next.
void KivKinPLine::RefreshPoints(int kind) {
    for (KivRefFrame* frame : m_points)
        RefreshIfStale(*frame, kind);
}

void KivKinPLine::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    RefreshPoints(0);
    double length = 0.0;
    for (int j = 0; j < m_segmentCount; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const double* r0 = m_points[k]->GetPosition();
        const double* r1 = m_points[k + 1]->GetPosition();
        double* d = &m_segVec[3 * k];
        for (int i = 0; i < 3; ++i)
            d[i] = r1[i] - r0[i];
        m_segLen[k] = std::sqrt(Dot(d, d));
        length += m_segLen[k];
    }
    m_posValues[0] = length;
}

void KivKinPLine::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    RefreshPoints(1);
    double rate = 0.0;
    for (int j = 0; j < m_segmentCount; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const double* v0 = m_points[k]->GetVelocity();
        const double* v1 = m_points[k + 1]->GetVelocity();
        double* dd = &m_segVecVel[3 * k];
        for (int i = 0; i < 3; ++i)
            dd[i] = v1[i] - v0[i];
        // The length's rate is the relative velocity projected on the segment's direction: d = (3,
        // 4, 0) and dd = (1, 2, 0) give (3 + 8) / 5 = 2.2. The length was stored by UpdatePos.
        if (m_segLen[k] > 0.0) {
            m_segLenVel[k] = Dot(&m_segVec[3 * k], dd) / m_segLen[k];
        } else {
            // The zero must be written, or the sum would pick up the rate left from an earlier
            // update.
            m_segLenVel[k] = 0.0;
            WarnZeroSegment(j);
        }
        rate += m_segLenVel[k];
    }
    m_velValues[0] = rate;
}

void KivKinPLine::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    RefreshPoints(2);
    double acc = 0.0;
    for (int j = 0; j < m_segmentCount; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const double* a0 = m_points[k]->GetAcceleration();
        const double* a1 = m_points[k + 1]->GetAcceleration();
        double* ddd = &m_segVecAcc[3 * k];
        for (int i = 0; i < 3; ++i)
            ddd[i] = a1[i] - a0[i];
        // Differentiating L * L' = d . d' gives L'' = (d . d'' + d' . d' - L' * L') / L. With the
        // velocity example's numbers and no relative acceleration this is (0 + 5 - 4.84) / 5 =
        // 0.032, which comes purely from the segment turning.
        if (m_segLen[k] > 0.0) {
            const double* dd = &m_segVecVel[3 * k];
            m_segLenAcc[k] =
                (Dot(&m_segVec[3 * k], ddd) + Dot(dd, dd) - m_segLenVel[k] * m_segLenVel[k]) / m_segLen[k];
        } else {
            m_segLenAcc[k] = 0.0;
            WarnZeroSegment(j);
        }
        acc += m_segLenAcc[k];
    }
    m_accValues[0] = acc;
}
