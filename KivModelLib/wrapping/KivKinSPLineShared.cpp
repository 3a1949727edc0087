// The steps of the position update that every solver version of the shortest-path line takes:
// the placement modes that leave the solution out, the contact detection at the end of a pass and
// the carrying of mesh points with the surfaces they touch.

#include "KivModelLib/wrapping/KivKinSPLine.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The frame's coordinates of the global point p: Axesᵀ (p - r).
void ToFrame(const KivRefFrame* frame, const double* p, double* local) {
    // Without a frame the surface coordinates are the global ones.
    if (frame == nullptr) {
        std::copy(p, p + 3, local);
        return;
    }
    const double* r = frame->GetPosition();
    const double* axes = frame->GetAxes();
    const double d[3] = {p[0] - r[0], p[1] - r[1], p[2] - r[2]};
    // Axes is stored by rows, so stepping by three reads a column, which gives the transpose.
    for (int c = 0; c < 3; ++c)
        local[c] = axes[c] * d[0] + axes[3 + c] * d[1] + axes[6 + c] * d[2];
}

// The global point of frame coordinates: Axes local + r.
void FromFrame(const KivRefFrame* frame, const double* local, double* p) {
    if (frame == nullptr) {
        std::copy(local, local + 3, p);
        return;
    }
    // Inverts ToFrame, provided Axes is a rotation.
    AddMulMat3Vec(frame->GetPosition(), frame->GetAxes(), local, p);
}

} // namespace

// Reads the gaps of the current mesh and records which surfaces touch which points. It also ties
// points to surfaces in local coordinates, so that FollowMovingSurfaces can carry them at the next
// position update.
void KivKinSPLine::DetectContacts(SPLineSegment& segment, double length, int& penetrationCount, int s) {
    const auto surfaces = static_cast<std::size_t>(m_surfaceCount);
    const int m = m_meshCount[static_cast<std::size_t>(s)];
    // An entry of -1 means no point found, -2 that the surface is already some point's first
    // contact, and any other value is the nearest mesh point. Gaps of 5 times the length or more
    // are ignored: a length of 2 excludes a gap of 10.
    std::vector<int> closest(surfaces, -1);
    std::vector<double> closestGap(surfaces, 5.0 * length);
    penetrationCount = 0;
    for (int i = 0; i < m; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const double* p = &segment.pos[3 * ii];
        int count = 0;
        int contact = -1;
        for (std::size_t k = 0; k < surfaces; ++k) {
            // Cleared before the enabled test, so a disabled surface cannot keep an old contact.
            segment.inContact[k][ii] = false;
            if (!IsSurfaceEnabled(s, static_cast<int>(k)))
                continue;
            const double gap = segment.gap[k][ii];
            if (gap <= 0.0) {
                segment.inContact[k][ii] = true;
                ++count;
                // A point touching several surfaces is carried by the one with the lowest index,
                // as one set of local coordinates is stored per point.
                if (contact < 0) {
                    contact = static_cast<int>(k);
                    ToFrame(m_surfaceFrames[k], p, &segment.localPos[3 * ii]);
                    closest[k] = -2;
                }
            } else if (gap < closestGap[k] && closest[k] != -2) {
                closest[k] = i;
                closestGap[k] = gap;
            }
        }
        // The largest number at one point, not a sum: three points on one surface each and a
        // fourth on two give 2.
        penetrationCount = std::max(penetrationCount, count);
        std::copy(p, p + 3, &segment.posSaved[3 * ii]);
        segment.contactSurf[ii] = contact;
    }
    for (std::size_t k = 0; k < surfaces; ++k) {
        const int i = closest[k];
        if (!IsSurfaceEnabled(s, static_cast<int>(k)) || i < 0)
            continue;
        const auto ii = static_cast<std::size_t>(i);
        // A point already tied to a surface keeps it, so if two surfaces share a nearest point the
        // lower index wins.
        if (segment.contactSurf[ii] >= 0)
            continue;
        // The nearest point is carried with the surface although inContact stays false, so the
        // velocity update does not treat it as an anchor.
        segment.contactSurf[ii] = static_cast<int>(k);
        ToFrame(m_surfaceFrames[k], &segment.pos[3 * ii], &segment.localPos[3 * ii]);
    }
    segment.closestMesh = closest;
}

// Gives the solver a starting mesh that has moved along with the surfaces. A clear movement
// rebuilds the mesh through the carried points; a slight one extrapolates it by the stored
// velocities. A segment without carried points is never rebuilt.
void KivKinSPLine::FollowMovingSurfaces(bool keepSaved) {
    std::vector<double> carried;
    for (int d = 0; d < m_segmentCount; ++d) {
        const auto dd = static_cast<std::size_t>(d);
        const int m = m_meshCount[dd];
        if (m <= 0)
            continue;
        SPLineSegment& segment = m_segState[dd];
        // This is the relative speed of the two via points, so a common translation of both adds
        // nothing.
        const double speed = PointDistance(m_points[dd]->GetVelocity(), m_points[dd + 1]->GetVelocity());
        bool moved = false;
        bool surfaceMoves = false;
        carried.clear();
        for (int i = 0; i < m; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            const int k = segment.contactSurf[ii];
            if (k < 0)
                continue;
            const KivRefFrame* frame = m_surfaceFrames[static_cast<std::size_t>(k)];
            double p[3];
            FromFrame(frame, &segment.localPos[3 * ii], p);
            carried.insert(carried.end(), p, p + 3);
            // The search for movement can stop early, but collecting goes on, since resampling
            // needs all carried points.
            if (moved)
                continue;
            if (PointDistance(p, &segment.posSaved[3 * ii]) > 1e-6 || speed > 1e-6) {
                moved = true;
            } else if (frame != nullptr) {
                const double* v = frame->GetVelocity();
                if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 1e-8)
                    surfaceMoves = true;
            }
        }
        if (moved) {
            double length = 0.0;
            // The path from one via point through the carried points to the other is resampled to
            // m mesh points.
            ResamplePolyline(m_points[dd]->GetPosition(), m_points[dd + 1]->GetPosition(),
                             static_cast<int>(carried.size() / 3), carried.data(), m, segment.pos.data(),
                             length, 1);
            m_segLen[dd] = length;
            continue;
        }
        if (keepSaved)
            segment.pos = segment.posSaved;
        if (surfaceMoves)
            ExtrapolateMesh(d);
    }
}

// Advances the mesh by its velocities over the time since the last solve. A negative s takes all
// segments from their current positions; otherwise the one segment starts from its saved
// positions.
void KivKinSPLine::ExtrapolateMesh(int s) {
    const double t = GetTimeMember().Data()[0];
    // There is nothing to step over without elapsed time, and no usable velocity before a solve or
    // while the velocity update is pending.
    if (t == m_lastSolveTime || !m_lastSolveValid || m_velUpdatePending)
        return;
    const double dt = t - m_lastSolveTime;
    for (int d = 0; d < m_segmentCount; ++d) {
        if (s >= 0 && d != s)
            continue;
        SPLineSegment& segment = m_segState[static_cast<std::size_t>(d)];
        if (s >= 0)
            segment.pos = segment.posSaved;
        // With dt = 0.02 and a velocity component of 5, the coordinate shifts by 0.1.
        for (std::size_t j = 0; j < segment.pos.size(); ++j)
            segment.pos[j] += dt * segment.vel[j];
        CopySegmentToP(d);
    }
    m_lastSolveTime = t;
}

// Returns true if a placement mode has set the mesh, and the caller then skips the solution. Both
// modes mark the mesh as fresh, so a later solve does not carry old points over it.
bool KivKinSPLine::PlacedWithoutSolving() {
    // The check is repeated at each update until it first returns true, then switched off.
    if (m_checkViaPoints && CheckViaPointPenetration())
        m_checkViaPoints = false;
    if (m_initWrapPosOnlyOnOff->IsOn() || gSPLineUpdateMode == 2) {
        InitWrapPositions();
        m_posInitialised = true;
        return true;
    }
    if (gSPLineUpdateMode == 1) {
        PlaceMeshStraight();
        m_posInitialised = true;
        return true;
    }
    return false;
}
