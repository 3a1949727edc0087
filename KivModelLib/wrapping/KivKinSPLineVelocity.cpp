// The velocity update of the shortest-path line. Versions 3 and 4 take the rate of the solved
// length by the envelope argument: the length is stationary in the mesh points, so its rate is
// that of a string whose contact points are material points of their surfaces. The mesh points
// in contact are anchors moving with their surfaces (an anchor on two surfaces slides along both
// and keeps its distance to the previous anchor); between two anchors the string is straight and
// its rate is the relative velocity along the chord. Version 2 solves the differentiated
// optimality conditions of its last quadratic program instead (KivKinSPLineVersion2.cpp).
//
// The frame Jacobians probe this update with unit frame velocities: the first update after a
// position solution builds the anchors, later ones reuse them and stay linear in the velocities.

#include "KivModelLib/wrapping/KivKinSPLine.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "Kivlang/KivFloat.h"
#include "RUzod/linalg/Vec3.h"
#include "core/ScopeTimer.h"

#include <algorithm>

using RUzod::Vec3::Dot;

void KivKinSPLine::UpdateVel() {
    static ScopeTimerRecord record("KivKinSPLine::UpdateVel::3145");
    ScopeTimer timer(record);
    if (GetSolverVersion() > 2)
        UpdateVelVersion3();
    else
        UpdateVelVersion2();
}

void KivKinSPLine::UpdateAcc() {
    static ScopeTimerRecord record("KivKinSPLine::UpdateAcc::4075");
    ScopeTimer timer(record);
    KivKinMeasureReal::UpdateAcc();
    m_accValues[0] = 0.0;
}

bool KivKinSPLine::CapabilityQuery2() {
    return false;
}

void KivKinSPLine::UpdateVelVersion3() {
    KivKinMeasureReal::UpdateVel();
    RefreshPoints(1);
    m_velValues[0] = 0.0;
    if (gSPLineUpdateMode != 0)
        return;
    static ScopeTimerRecord segmentRecord("KivKinSPLine::UpdateVelVersion3::3181");
    double total = 0.0;
    for (int s = 0; s < m_segmentCount; ++s) {
        ScopeTimer timer(segmentRecord);
        const bool rebuild = m_velUpdatePending || m_contactGroups[static_cast<std::size_t>(s)].empty();
        if (rebuild)
            BuildContactGroups(s);
        const double rate = SegmentRateVersion3(s);
        m_segLenVel[static_cast<std::size_t>(s)] = rate;
        total += rate;
    }
    m_velValues[0] = total;
    // The mesh points stay marked as freshly placed until a position solution used them: placed
    // initial wrap positions must not give way to carried old ones.
    m_velUpdatePending = false;
}

void KivKinSPLine::BuildContactGroups(int s) {
    const auto seg = static_cast<std::size_t>(s);
    SPLineSegment& segment = m_segState[seg];
    std::vector<SPLineContactGroup>& groups = m_contactGroups[seg];
    groups.clear();
    const int m = m_meshCount[seg];
    const double stiffness = m_contactStiffness->Data()[0];
    const double radius = m_stringRadius->Data()[0];
    const double* previous = m_points[seg]->GetPosition();
    int previousIndex = -1;
    // The sub-segments after the previous anchor up to and including `last`.
    const auto stretch = [&](int last) {
        double length = 0.0;
        for (int i = previousIndex + 1; i <= last; ++i)
            length += segment.subSegLen[static_cast<std::size_t>(i)];
        return length;
    };
    for (int k = 0; k < m; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        SPLineContactGroup group;
        for (int j = 0; j < GetSurfaceCount(); ++j)
            if (IsSurfaceEnabled(s, j) && segment.inContact[static_cast<std::size_t>(j)][kk])
                group.surfaces.push_back(j);
        if (group.surfaces.empty())
            continue;
        const double* x = &segment.pos[3 * kk];
        for (const int j : group.surfaces) {
            const auto jj = static_cast<std::size_t>(j);
            double K[9];
            segment.gap[jj][kk] = SurfaceContact(
                GetSurface(j), x, &segment.surfParam[jj][4 * kk], K, &segment.surfNormal[jj][3 * kk],
                &segment.surfContactVec[jj][3 * kk], stiffness, radius, false);
            // The contact point relative to the surface frame, in global axes.
            const double* axes = GetSurface(j).GetFrameAxes();
            const double* local = &segment.surfContactVec[jj][3 * kk];
            double global[3];
            MulMat3Vec(axes, local, global);
            group.contactVec.insert(group.contactVec.end(), global, global + 3);
        }
        group.mesh = k;
        for (int c = 0; c < 3; ++c)
            group.chord[c] = x[c] - previous[c];
        group.stretchLength = stretch(k);
        if (group.surfaces.size() >= 2) {
            const double* nA = &segment.surfNormal[static_cast<std::size_t>(group.surfaces[0])][3 * kk];
            const double* nB = &segment.surfNormal[static_cast<std::size_t>(group.surfaces[1])][3 * kk];
            double* inv = group.inverse;
            std::copy(nA, nA + 3, inv);
            std::copy(nB, nB + 3, inv + 3);
            std::copy(group.chord, group.chord + 3, inv + 6);
            // Two parallel normals leave the anchor on the first surface alone.
            if (!Invert3(inv))
                group.surfaces.resize(1);
        }
        groups.push_back(std::move(group));
        previous = x;
        previousIndex = k;
    }
    SPLineContactGroup last;
    last.mesh = m;
    const double* end = m_points[seg + 1]->GetPosition();
    for (int c = 0; c < 3; ++c)
        last.chord[c] = end[c] - previous[c];
    last.stretchLength = stretch(m);
    groups.push_back(std::move(last));
}

double KivKinSPLine::SegmentRateVersion3(int s) {
    const auto seg = static_cast<std::size_t>(s);
    SPLineSegment& segment = m_segState[seg];
    std::vector<SPLineContactGroup>& groups = m_contactGroups[seg];
    const double* previousVel = m_points[seg]->GetVelocity();
    int previousIndex = -1;
    double rate = 0.0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SPLineContactGroup& group = groups[g];
        if (g + 1 == groups.size()) {
            std::copy_n(m_points[seg + 1]->GetVelocity(), 3, group.vel);
        } else {
            // The velocity of each touching surface's material point at the anchor.
            double c[2][3] = {};
            const std::size_t used = std::min<std::size_t>(group.surfaces.size(), 2);
            for (std::size_t j = 0; j < used; ++j) {
                const KivSurface& surface = GetSurface(group.surfaces[j]);
                const double* rDot = surface.GetFrameVel();
                const double* w = surface.GetFrameOmega();
                RUzod::Vec3::Cross(w, &group.contactVec[3 * j], c[j]);
                for (int i = 0; i < 3; ++i)
                    c[j][i] += rDot[i];
            }
            if (used == 1) {
                std::copy_n(c[0], 3, group.vel);
            } else {
                const auto kk = static_cast<std::size_t>(3 * group.mesh);
                const double* nA = &segment.surfNormal[static_cast<std::size_t>(group.surfaces[0])][kk];
                const double* nB = &segment.surfNormal[static_cast<std::size_t>(group.surfaces[1])][kk];
                const double b[3] = {Dot(c[0], nA), Dot(c[1], nB), Dot(previousVel, group.chord)};
                for (int i = 0; i < 3; ++i)
                    group.vel[i] = Dot(&group.inverse[3 * i], b);
            }
        }
        const double d[3] = {group.vel[0] - previousVel[0], group.vel[1] - previousVel[1],
                             group.vel[2] - previousVel[2]};
        const double stretchRate =
            group.stretchLength > 0.0 ? Dot(d, group.chord) / group.stretchLength : 0.0;
        // Stored at the stretch's last sub-segment; the ones before it carry no rate of their own.
        for (int i = previousIndex + 1; i < group.mesh; ++i)
            segment.subSegLenVel[static_cast<std::size_t>(i)] = 0.0;
        segment.subSegLenVel[static_cast<std::size_t>(group.mesh)] = stretchRate;
        rate += stretchRate;
        previousVel = group.vel;
        previousIndex = group.mesh;
    }
    return rate;
}
