#pragma once
// KivKinCoM: the centre of mass of the segments in the measure's member tree, in global
// coordinates: Pos = (1/M) Σ m_s c_s with c_s = r_s + A_s sCoM_s, M = Σ m_s, and its rates.
// Segments are found at any depth, references followed, each segment counted once however often
// it is reached. MassTotal gives M, SegNames the complete names of the segments used.

#include "KivModelLib/mechanics/KivKinLinear.h"

#include <cstdint>
#include <vector>

class KivSeg;
class KivString;
class KivVar;

class KivKinCoM : public KivKinLinear {
    KIV_RUNTIME_CLASS(KivKinCoM)
    KivKinCoM(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinCoM() override;

    // At DesignVar: the total mass, which must be positive. At TimeVar: MassTotal := M.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // Always 3.
    void EvaluateNDim() override;

    const std::vector<KivSeg*>& GetCoMSegments() const { return m_comSegments; }
    double GetTotalMass() const { return m_massTotalValue; }

protected:
    void ConfigureHook() override;

private:
    // The segments whose update stamp of the kind (0 pos, 1 vel, 2 acc) is behind, brought up to
    // date: the segments below the measure's direct members are not among its dependencies.
    void RefreshSegments(int kind);
    // A sCoM_s in global axes for segment s (zero without sCoM).
    void OffsetOf(const KivSeg& segment, double* out) const;

    // --- What the measure is (members) ----------------------------------------------------------
    KivVar* m_massTotal;
    KivString* m_segNames;

    // --- What the configuration and the design derived ------------------------------------------
    std::vector<KivSeg*> m_comSegments;
    double m_massTotalValue = 0.0;
    double m_inverseMass = 0.0;
};
