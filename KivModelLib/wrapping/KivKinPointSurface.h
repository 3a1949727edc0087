#pragma once
// KivKinPointSurface: how far the origins of reference frames lie from one analytic parametric
// surface, along the surface normal at the closest point (positive on the side the normal points
// to, negative inside). The frames are the measure's RefFrames; the surface is its one member of
// class KivParamSurfAnalytical (or a reference to one).
//
//   Base                a   1.0  DesignVar
//   Exponent            E   2.0  DesignVar
//   NormedMeasureOnOff      On   Const
//
// Not normed, the measure has one component per frame, its signed distance d_i. Normed, it has
// one component, the smooth minimum -ln(Σ E^(-a·d_i)) / ln E: a·d for one frame, approaching
// a·min d_i as a·ln E grows. Base must be positive and Exponent positive and not 1 (ln E is a
// divisor); other values are a range error at the design-variable moment.
//
// Each frame's closest point is searched from the previous one; the first search after a
// configuration lets the surface find a start itself. Velocities are linear in the frames'
// velocities (with the closest points and normals of the last position update), so the frame
// Jacobians probed by the measure base are exact: g_i (the global normal) for frame i, -g_i and
// -(r_i - r_s) × g_i for the surface's frame; normed, the rows weighted by e_i / S.

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include <vector>

class KivParamSurfAnalytical;
class KivSwitchVar;
class KivVar;

class KivKinPointSurface : public KivKinMeasureReal {
    KIV_RUNTIME_CLASS(KivKinPointSurface)
    KivKinPointSurface(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinPointSurface() override;

    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // 1 when normed, else the number of frames.
    void EvaluateNDim() override;
    // The frames, and the surface into "Surfaces" unless the model sets it.
    void CollectRefFrames() override;
    // At DesignVar: checks Base and Exponent.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // The p-norm of the distances, its rate and its second rate (for non-negative distances).
    virtual double PNorm(double p) const;
    virtual double PNormRate(double p) const;
    virtual double PNormAcc(double p) const;

    KivVar& GetBaseMember() const { return *m_base; }
    KivVar& GetExponentMember() const { return *m_exponent; }
    KivSwitchVar& GetNormedMember() const { return *m_normed; }
    KivParamSurfAnalytical* GetSurface() const { return m_surface; }
    int GetPointCount() const { return m_pointCount; }
    // Per frame: the signed distances, the closest points and normals (surface-frame
    // coordinates, 3 each) and the surface parameters (4 each, two used).
    const std::vector<double>& GetDistances() const { return m_dist; }
    const std::vector<double>& GetClosestPoints() const { return m_closestPos; }
    const std::vector<double>& GetClosestNormals() const { return m_closestNormal; }
    const std::vector<double>& GetClosestParams() const { return m_closestParams; }

protected:
    void ConfigureHook() override;

private:
    bool IsNormed() const;
    // Brings the frames and the surface's frame up to date for the kind when the pass has not.
    void RefreshFrames(int kind);
    // The weights e_i = exp(-k (d_i - shift)) and their sum S, k = a ln E; the shift is the
    // distance of the largest weight.
    void ComputeWeights();

    KivVar* m_base;
    KivVar* m_exponent;
    KivSwitchVar* m_normed;
    KivPick<KivParamSurfAnalytical, KivPick_PickPolicy<KivParamSurfAnalytical>>* m_surfacePick;

    // --- What the configuration derived ---------------------------------------------------------
    int m_pointCount = 0;
    int m_surfaceCount = 0;
    KivParamSurfAnalytical* m_surface = nullptr;
    KivRefFrame* m_surfaceFrame = nullptr;
    std::vector<KivRefFrame*> m_points;

    // --- What the last updates computed ---------------------------------------------------------
    std::vector<double> m_dist, m_distVel, m_distAcc;
    std::vector<double> m_relPos, m_relVel, m_omegaCross, m_localPos, m_localVel;
    std::vector<double> m_closestPos, m_closestNormal, m_closestParams;
    std::vector<int> m_searchDone;
    std::vector<double> m_weights;
    double m_expSum = 0.0;
    double m_expSumRate = 0.0;
    double m_shift = 0.0;
};
