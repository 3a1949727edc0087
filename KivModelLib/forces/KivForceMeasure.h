#pragma once
// Force measures: the forces of a model summed into one resultant for output, without taking
// part in the mechanics. All totals are computed in the output update from the per-frame
// resultants ("F" and "M" of "RefFrameOutput") of every listed force.
//
//   KivForceMeasure         the list of forces: force members (or references to forces) or the
//                           pointers of "IncludeForces", one way or the other
//   KivForceMomentMeasure   adds a reference frame (a frame member or "RefPoint") and reports in
//                           "F" and "M" the total force and the total moment about the frame's
//                           origin of the listed forces acting on that frame and on the nodes
//                           below it:
//
//     KivForceMomentMeasure Load = {
//       KivForce3D &A = Main.Push; KivForce3D &B = Main.Pull; RefPoint = &Main.Arm;
//     };
//
//   KivForceMomentMeasure2  the same totals for the forces acting on a set of segments (segment
//                           members or "IncludeSegments"), optionally with the segments' weight
//                           ("IncludeGravity") and inertia forces ("IncludeInertiaForces"), and
//                           optionally only on one side of the plane through the reference frame
//                           normal to its axis "CutSystemNormal" ("CutSystem"):
//
//     KivForceMomentMeasure2 Rod = {
//       IncludeSegments = {&Main.Rod}; RefPoint = &Main.Ground.Pivot;
//       KivReacForce &Hinge = Main.Hinge.Constraints.Reaction;
//       IncludeGravity = On; IncludeInertiaForces = On;
//     };

#include "KivModelLib/mechanics/KivMechObject.h"

#include <vector>

class KivForceBase;
class KivKinMeasureBase;
class KivObjectPtr;
class KivRefFrameAxis;
class KivSeg;
class KivSwitchVar;
class KivVec3;
template <typename T> class KivPickOnce_PickPolicy;

class KivForceMeasure : public KivMechObject {
    KIV_RUNTIME_CLASS(KivForceMeasure)
    KivForceMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceMeasure() override;

    KivObjectPtr& GetIncludeForces() const { return *m_includeForces; }
    // The forces summed, each once, as the configuration listed them.
    const std::vector<KivForceBase*>& GetForces() const { return m_forces; }

    // At ConfigVar the forces are counted: both ways or neither (when some are required), or a
    // number outside the allowed range, stop the load with the member-expectation error.
    void ResetForMoment(EvalMoment moment) override;

protected:
    // The force list: the forces of "IncludeForces" when the model defines it, else the force
    // members; each is configured first, and the output update depends on its frame resultants.
    void ConfigureHook() override;

    // The least number of forces (0: none required).
    void SetForceMinimum(int minimum) { m_forceMinimum = minimum; }

    // One count check: `pointer` (a pointer member) against `picked` objects of `expected` among
    // the members, with the allowed range [minimum, maximum] (maximum 0: no limit). The range
    // test is skipped when `rangeOnlyWithoutPointer` is set and the pointer is defined.
    void CheckMemberCount(const KivObjectPtr& pointer, const KivRuntimeClass* expected, int picked,
                          int minimum, int maximum, bool rangeOnlyWithoutPointer) const;

private:
    // --- What the measure is (members) --------------------------------------------------------------
    KivObjectPtr* m_includeForces;
    KivPick<KivForceBase, KivPick_PickPolicy<KivForceBase>>* m_forcePick;
    int m_forceMinimum = 1;

    // --- What the configuration listed ---------------------------------------------------------------
    std::vector<KivForceBase*> m_forces;
};

class KivForceMomentMeasure : public KivForceMeasure {
    KIV_RUNTIME_CLASS(KivForceMomentMeasure)
    KivForceMomentMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceMomentMeasure() override;

    KivObjectPtr& GetRefPoint() const { return *m_refPoint; }
    KivVec3& GetF() const { return *m_f; }
    KivVec3& GetM() const { return *m_m; }
    // The frame the moments are taken about; null until configured.
    KivRefFrame* GetReferenceFrame() const { return m_referenceFrame; }
    // The objects the inclusion operations took, in the order they took them.
    const std::vector<KivMechObject*>& GetIncludedObjects() const { return m_included; }

    // Also the reference frame's count check.
    void ResetForMoment(EvalMoment moment) override;
    // The totals about the reference frame, written into "F" and "M"; runs when "F" or "M" is
    // read in the output stage.
    void CountOutputUpdate() override;

    // --- Inclusion operations: each takes an object and answers whether it was included ---------
    // The measure's sub-measures first, then the frame chains of its frames and the surfaces
    // among them or in its "Surfaces", then the measure itself.
    virtual bool IncludeMeasureObjects(KivKinMeasureBase* measure);
    // The frames from `frame` up its parent links to the reference frame, when that is reached
    // through nodes only; true at once for the reference frame itself.
    virtual bool IncludeFrameChain(KivRefFrame* frame);
    // The frame chain of the frame a surface moves with, then the surface.
    virtual bool IncludeSurface(KivMechObject* surface);

protected:
    // After the force list: the reference frame, the first frame member or the frame of
    // "RefPoint" when the model defines it.
    void ConfigureHook() override;
    std::vector<KivMechObject*>& IncludedObjects() { return m_included; }

    // The least and greatest number of reference frames (greatest 0: no limit).
    void SetFrameRange(int minimum, int maximum) {
        m_frameMinimum = minimum;
        m_frameMaximum = maximum;
    }
    int GetFrameMemberCount();
    // Adds the force (f) and its moment about the reference frame (m at r plus lever arm) to the
    // sums.
    void AddWrench(const double f[3], const double m[3], const double r[3], double forceSum[3],
                   double momentSum[3]) const;
    // Writes the sums into "F" and "M".
    void StoreTotals(const double forceSum[3], const double momentSum[3]);

private:
    // --- What the measure is (members) --------------------------------------------------------------
    KivObjectPtr* m_refPoint;
    KivVec3* m_f;
    KivVec3* m_m;
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_framePick;
    int m_frameMinimum = 1;
    int m_frameMaximum = 1;

    // --- What the configuration and the inclusion operations derived --------------------------------
    KivRefFrame* m_referenceFrame = nullptr;
    std::vector<KivMechObject*> m_included;
    std::vector<KivMechObject*> m_work;
};

class KivForceMomentMeasure2 : public KivForceMomentMeasure {
    KIV_RUNTIME_CLASS(KivForceMomentMeasure2)
    KivForceMomentMeasure2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceMomentMeasure2() override;

    KivObjectPtr& GetIncludeSegments() const { return *m_includeSegments; }
    KivSwitchVar& GetIncludeGravity() const { return *m_includeGravity; }
    KivSwitchVar& GetIncludeInertiaForces() const { return *m_includeInertiaForces; }
    KivSwitchVar& GetCutSystem() const { return *m_cutSystem; }
    KivRefFrameAxis& GetCutSystemNormal() const { return *m_cutSystemNormal; }
    const std::vector<KivSeg*>& GetSegmentList() const { return m_segments; }

    // Also the segments' count check.
    void ResetForMoment(EvalMoment moment) override;
    // The totals over the segments: their weight and inertia forces when included, and the
    // listed forces on frames whose rigid body is one of them (on the counted side of the cut
    // plane when the system is cut). Gravity and inertia forces cannot be combined with a cut:
    // each such request is reported as an error at every output update and ignored.
    void CountOutputUpdate() override;
    // Nodes up to a listed segment.
    bool IncludeFrameChain(KivRefFrame* frame) override;

protected:
    // After the reference frame: the segment list from "IncludeSegments" when the model defines
    // it, else from the segment members.
    void ConfigureHook() override;

private:
    bool IsListed(const KivRefFrame* frame) const;

    // --- What the measure is (members) --------------------------------------------------------------
    KivObjectPtr* m_includeSegments;
    KivSwitchVar* m_includeGravity;
    KivSwitchVar* m_includeInertiaForces;
    KivSwitchVar* m_cutSystem;
    KivRefFrameAxis* m_cutSystemNormal;
    KivPick<KivSeg, KivPickOnce_PickPolicy<KivSeg>>* m_segmentPick;

    // --- What the configuration listed ---------------------------------------------------------------
    std::vector<KivSeg*> m_segments;
};
