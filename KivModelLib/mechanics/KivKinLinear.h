#pragma once
// KivKinLinear: the translation between two reference frames, the vector d from frame 0's
// origin to frame 1's (with one frame, from the global origin to it), in one of four coordinate
// types:
//   CartesianCoord     d in global axes, or in the axes of the frame selected by Ref (0 or 1)
//   LineLineDistance   per row of LineLineDistanceAxes, the distance between an axis line of
//                      frame 0 and a segment of LineLineDistanceAxisLength on an axis of frame 1
//   SphericalCoord     (|d|, azimuth about AngularAxis, elevation)
//   CylindricalCoord   (distance from AngularAxis, azimuth about it, height along it)
// Angles stay on the branch nearest the approximate positions. Positions, velocities and
// accelerations are computed in that order within a step: each uses what the previous one left.
//
// Where a rate is undefined (spherical at d = 0, spherical and cylindrical angles on the angular
// axis, a zero line-to-line distance) it is reported as 0 with a singular-position warning once
// per analysis, so that no undefined number reaches the outputs.
//
// KivKinLinearType and KivRefFrameAxis are the enumeration types of Type and of axis members
// (x, y, z: a column index into a frame's Axes).

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/KivEnum.h"

#include <array>
#include <cstdint>
#include <vector>

class KivVar;

// CartesianCoord (5), LineLineDistance (6), SphericalCoord (7), CylindricalCoord (8).
class KivKinLinearType : public KivEnum {
    KIV_RUNTIME_CLASS(KivKinLinearType)
    KivKinLinearType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                     const std::int32_t* sizes = nullptr);
    // The four global constants in this order; empty while the global root lacks them.
    static const KivEnumStateTable& GetEnumStates();
};

// x (0), y (1), z (2).
class KivRefFrameAxis : public KivEnum {
    KIV_RUNTIME_CLASS(KivRefFrameAxis)
    KivRefFrameAxis(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                    const std::int32_t* sizes = nullptr);
    static const KivEnumStateTable& GetEnumStates();
};

// A new axis member of `owner` of the given shape (a scalar unless told), holding x.
KivRefFrameAxis* DeclareRefFrameAxis(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment,
                                     const std::int32_t* sizes = nullptr);

class KivKinLinear : public KivKinMeasureReal {
    KIV_RUNTIME_CLASS(KivKinLinear)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinLinear)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinLinear)
    KivKinLinear(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    enum Type { CartesianCoord = 5, LineLineDistance = 6, SphericalCoord = 7, CylindricalCoord = 8 };

    // At Const: LineLineDistanceAxes defaults to one row (x, x).
    void ResetForMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // What every update reads first: the places of the frames' state and d when they stand (a joint's
    // position), else the type and the frames.
    const void* GetUpdateHint(int kind) const override {
        return kind >= 3 ? nullptr : m_refAxes != nullptr ? static_cast<const void*>(m_d) : m_frames;
    }
    // After its dependencies, in every kind (so also the centre of mass built on it).
    KivMechUpdateTiming GetUpdateTiming(int kind) const override;
    // Also re-arms the singular-position warnings.
    void ClearUpdateStamps() override;
    // The number of axis pairs for LineLineDistance, else 3.
    void EvaluateNDim() override;

    int GetType() const;
    int GetFrameCount() const { return m_nFrames; }
    // Cartesian coordinates move with the frames alone. The other types answer true: their
    // Jacobians are probed about the frames' velocities as they stand, so a step reads their rates
    // at rest from the frames brought to rest.
    bool DependsExplicitlyOnTime() override { return m_typeValue != CartesianCoord; }

protected:
    void ConfigureHook() override;
    // Cartesian coordinates: the Jacobians from the velocity's derivatives (the velocity is
    // Aᵀ(ṙ1 − ṙ0 − ω × d) with A the axes of the Ref frame, or ṙ1 − ṙ0); the other types are probed.
    // Final, as JacobiansNeedVelocity: the class's own computation of the Jacobians names them.
    bool ComputeVelocityJacobians(double* jacobians) final;
    // The state of the reference frame, whose axes the Jacobians are made of.
    const void* GetJacobianHint() const override;
    // The derivatives of the Cartesian coordinates read the positions alone.
    bool JacobiansNeedVelocity() const final { return false; }
    // ComputeJacobians with this class's functions named.
    OwnJacobianComputation GetOwnJacobianComputation() const override;

private:
    struct Pair {
        int caseCode = 0;
        double e0[3], e1[3], de0[3], de1[3];
        double c = 0, p0 = 0, s2 = 0, sn = 0, w = 0, dsn = 0;
        double n[3], dn[3], nHat[3], dnHat[3];
        double q[3], dq[3], c2 = 0, dc2 = 0, v[3], dv[3];
    };

    void UpdatePairPos(Pair& pair, int i, const double* d);
    void UpdatePairVel(Pair& pair, int i, const double* d, const double* dd);
    void UpdatePairAcc(Pair& pair, int i, const double* d, const double* dd, const double* ddd);
    // Replaces undefined rates by 0 and reports the singular position once per analysis. Inline: the
    // report lies apart (WarnUndefinedRates), so that the velocity and acceleration updates take the
    // test of their values without a call.
    void CheckRates(double* values, int n) {
        if (ReplaceNonFinite(values, n) && m_undefinedRateWarningArmed)
            WarnUndefinedRates();
    }
    void WarnUndefinedRates();
    const double* FrameAxes(int frame) const;
    // The Cartesian Jacobians of two frames in blocks block0 and block1 (the only two), the Ref
    // frame's axes (row by row) being frame 0's or frame 1's; false when a number is not finite.
    // Inline in its callers (this class's source alone): a joint's refresh takes it with no call.
    [[gnu::always_inline]] inline bool WriteFramePairBlocks(const double* axes, double* block0,
                                                            double* block1, bool refIsFrame0) const;
    // ComputeVelocityJacobians for every case but the one told at the configuration: apart, so
    // that a joint's call costs none of this one's registers.
    [[gnu::noinline]] bool ComputeOtherVelocityJacobians(double* jacobians);
    const double* FrameOmega(int frame) const;
    const double* FrameOmegaDot(int frame) const;
    // Cartesian coordinates in the axes of a Ref frame (axes, angular velocity omega): the velocity
    // from ḋ, with the acceleration's terms at these velocities kept; the acceleration from d̈ (ddd)
    // and those terms. Inline in this class's source, where the updates with places and without
    // take them alike.
    inline void RefFrameVel(const double* axes, const double* omega, const double* dd, double* vel);
    inline void RefFrameAcc(const double* axes, const double* omegaDot, const double* ddd, double* acc) const;
    // Whether the places of the frames' state (below) stand: taken again when some storage moved
    // since they were taken (AFloatData::GetStorageMoveCount). Inline in this class's source.
    inline bool FramePlacesStand();
    // Takes the places anew, for Cartesian coordinates between two frames, the Ref frame one of them,
    // whose state lies alike, of a measure whose values lie in its own room; answers whether they
    // stand. Apart: it runs only after a configuration, a move of some storage or a clearing of the
    // stamps.
    [[gnu::noinline]] bool TakeFramePlaces();

    // --- What the measure is (members) ----------------------------------------------------------
    KivKinLinearType* m_type;
    KivVar* m_ref;
    KivRefFrameAxis* m_lineLineDistanceAxes;
    KivVar* m_lineLineDistanceAxisLength;
    KivRefFrameAxis* m_angularAxis;

    // --- What the configuration derived ---------------------------------------------------------
    int m_typeValue = CartesianCoord;
    int m_nFrames = 0;
    KivRefFrame* m_frames[2] = {nullptr, nullptr};
    KivRefFrame* m_refFrame = nullptr;
    int m_axisI = 0, m_axisJ = 1, m_axisK = 2;
    std::vector<std::array<int, 2>> m_pairAxes;
    // The places of frames 0 and 1 and of the Ref frame in the frame list (-1: none).
    int m_frameSlots[2] = {-1, -1};
    int m_refSlot = -1;

    // --- What the updates of a joint's position read --------------------------------------------
    // On one cache line (checked in the constructor), in the order the updates read them: d, which
    // the position update writes and the others read; for Cartesian coordinates between two frames,
    // the Ref frame one of them, whose state lies alike, where the frames' positions and the Ref
    // frame's axes lie (null: no places), the count of storage moves they were taken at, and where
    // a frame's velocity and acceleration lie from its position and its angular velocity and
    // acceleration from its axes (in numbers, alike for both frames). The updates read the frames'
    // state through these instead of through each frame's pointers (a line of their own per frame).
    // Then all else that the Jacobians' computation of a joint's position reads: the case that
    // ComputeVelocityJacobians writes with WriteFramePairBlocks whenever the Jacobians have 3 rows
    // and 2 frames (Cartesian coordinates between two frames in two slots, the Ref frame being one
    // of them), whether frame 0's slot is the first, and whether the Ref frame is frame 0.
    alignas(64) double m_d[3] = {};
    const double* m_framePos[2] = {nullptr, nullptr};
    const double* m_refAxes = nullptr;
    std::uint64_t m_placesMoves = 0;
    std::int8_t m_velPlace = 0, m_accPlace = 0, m_omegaPlace = 0, m_omegaDotPlace = 0;
    bool m_framePairBlocks = false;
    bool m_frame0First = false;
    bool m_refIsFrame0 = false;

    // --- What the velocity update leaves the acceleration update --------------------------------
    // On the next line. Cartesian coordinates in a Ref frame's axes: the terms of the acceleration
    // that the velocity update finds at its velocities, 2·ω × ḋ and ω × (ω × d) with ω the Ref
    // frame's angular velocity. ḋ, which the other types read (Cartesian coordinates leave it).
    alignas(64) double m_twoOmegaCrossDDot[3] = {};
    double m_omegaCrossOmegaCrossD[3] = {};
    double m_dDot[3] = {};

    // --- What the last updates of the other types computed --------------------------------------
    double m_halfLength = 5.0;
    std::vector<Pair> m_pairs;
    double m_rho = 0, m_rhoDot = 0;
    bool m_singularWarningArmed = true;
    bool m_undefinedRateWarningArmed = true;
};
