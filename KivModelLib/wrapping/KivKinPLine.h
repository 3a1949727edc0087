#pragma once
// KivKinPLine: the length of the polyline through the origins of the measure's reference frames,
// the via points, in the order of RefFrames. One component: the total length, with its rate and
// second rate. The frame Jacobians come from probing the velocity update, which is linear in the
// frames' velocities: via point i gets u(i-1) - u(i), u(j) the unit vector of segment j.
//
// A frame may be listed more than once: it is a via point at every occurrence and has one
// Jacobian block. Two consecutive via points at one position make a segment of length 0 whose
// direction is undefined: its rate and second rate count as 0 (its direction as the zero
// vector), and an important warning says so once per analysis.
//
// The shortest-path line and sheet derive from this class and reuse its via-point references,
// counts and per-segment work arrays.

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include <vector>

class KivKinPLine : public KivKinMeasureReal {
    KIV_RUNTIME_CLASS(KivKinPLine)
    KivKinPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinPLine() override;

    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // Always 1.
    void EvaluateNDim() override;
    // Also re-arms the warning on segments of length 0.
    void ClearUpdateStamps() override;

    int GetPointCount() const { return m_pointCount; }
    int GetSegmentCount() const { return m_segmentCount; }
    const double* GetSegmentLengths() const { return m_segLen.data(); }

protected:
    void ConfigureHook() override;

    // Brings the via points of the kind (0 pos, 1 vel, 2 acc) up to date when the current pass
    // has not yet: the frames need not be members of the line (an owner may supply them).
    void RefreshPoints(int kind);
    // Reports, once per analysis, that a segment has length 0.
    void WarnZeroSegment(int segment);

    // --- What the configuration derived ---------------------------------------------------------
    int m_pointCount = 0;
    int m_segmentCount = 0;
    // The via points in order (a frame listed twice is here twice).
    std::vector<KivRefFrame*> m_points;

    // --- What the last updates computed (3 numbers per segment for the vectors) -----------------
    std::vector<double> m_segVec, m_segVecVel, m_segVecAcc;
    std::vector<double> m_segLen, m_segLenVel, m_segLenAcc;

private:
    bool m_zeroSegmentWarningArmed = true;
};
