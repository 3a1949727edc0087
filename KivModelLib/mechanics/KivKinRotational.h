#pragma once
// KivKinRotational: the orientation of a frame relative to the global axes (one frame), or of
// frame 1 relative to frame 0 in frame 0's axes (two frames), in one of five coordinate types:
//   RotAxesAngles   three angles about Axis1, Axis2, Axis3, each about the axis as turned by the
//                   rotations before it (z, y, x by default; z, x, z and the like also work)
//   RotVector       the rotation angle times the unit rotation axis
//   EulerParam      the four Euler parameters, scalar first
//   PlanarAngles    the angle about Axis1 and the two other vector parts of the Euler parameters
//   DirCosines      the direction cosines named by the rows of DirCosineAxes (all nine by default)
// Velocities and accelerations are the time derivatives of these, or with AngVelOnOff the
// relative angular velocity and acceleration (in global axes with AngVelGlobal).
//
// Angles stay on the branch nearest the approximate positions. Near singular orientations
// (gimbal lock, a zero rotation vector, an undefined planar angle) a warning is given once per
// analysis; at an exactly singular orientation the undefined rates are reported as 0.

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include "Kivlang/KivEnum.h"
#include <cstdint>

#include <vector>

class KivRefFrameAxis;
class KivSwitchVar;
class KivVar;

// RotAxesAngles (0), RotVector (1), EulerParam (2), PlanarAngles (3), DirCosines (4).
class KivKinRotationalType : public KivEnum {
    KIV_RUNTIME_CLASS(KivKinRotationalType)
    KivKinRotationalType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                         const std::int32_t* sizes = nullptr);
    static const KivEnumStateTable& GetEnumStates();
};

class KivKinRotational : public KivKinMeasureReal {
    KIV_RUNTIME_CLASS(KivKinRotational)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinRotational)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinRotational)
    KivKinRotational(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    enum Type { RotAxesAngles = 0, RotVector = 1, EulerParam = 2, PlanarAngles = 3, DirCosines = 4 };

    // At Const: DirCosineAxes defaults to the nine pairs.
    void ResetForMoment(EvalMoment moment) override;
    // At ConfigVar: the warning on AngVelGlobal without AngVelOnOff.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // The type and the frames, which every update reads first.
    const void* GetUpdateHint(int kind) const override { return kind < 3 ? m_frames : nullptr; }
    // After its dependencies, in every kind.
    KivMechUpdateTiming GetUpdateTiming(int kind) const override;
    // Also re-arms the singular-position warnings.
    void ClearUpdateStamps() override;
    void EvaluateNDim() override;

    int GetType() const;
    // The orientation moves with the frames alone.
    bool DependsExplicitlyOnTime() override { return false; }
    // The relative rotation matrix of the last position update, row by row.
    const double* GetRelativeAxes() const;

protected:
    void ConfigureHook() override;
    // The Jacobians from the velocity's derivatives: the velocity is linear in the frames' angular
    // velocities through the rotation's rates at the current orientation.
    // Final, as JacobiansNeedVelocity: the class's own computation of the Jacobians names them.
    bool ComputeVelocityJacobians(double* jacobians) final;
    // The state of the first frame, whose axes the Jacobians are made of.
    const void* GetJacobianHint() const override;
    // The rates read the orientation the position update left, except a rotation vector's, whose
    // rate matrix the velocity update prepares.
    bool JacobiansNeedVelocity() const final;
    // ComputeJacobians with this class's functions named.
    OwnJacobianComputation GetOwnJacobianComputation() const override;

private:
    // ComputeVelocityJacobians for every case but the one told at the configuration: apart, so
    // that a joint's call costs none of this one's registers.
    [[gnu::noinline]] bool ComputeOtherVelocityJacobians(double* jacobians);
    // Whether the position update keeps the relative axes (m_R), which only the rotation axes angles
    // and the direction cosines read; for the other types GetRelativeAxes finds them when asked.
    bool KeepsRelativeAxes() const { return m_typeValue == RotAxesAngles || m_typeValue == DirCosines; }
    void AxesAnglesPos();
    void RotVectorPos();
    // The planar angles' position and the relative angular velocity (and its rate, RelativeOmegaDot):
    // each called by one update only, inline there (in the source). The relative angular velocity
    // in global axes (omegaG) is the velocity update's own; the acceleration update reads what it
    // left of it. Both planar-angle routines take the Euler-parameter component c of the angle's
    // axis.
    void PlanarAnglesPos(double* pos, int c);
    void RelativeOmega(double* omegaG);
    // RelativeOmega between two frames, of their angular velocities and frame 0's axes.
    void RelativeOmegaOf(const double* omega0, const double* omega1, const double* axes0, double* omegaG);
    // The planar angles' acceleration from the relative angular acceleration alpha in frame 0's
    // axes and the relative angular velocity w the velocity update left. Inline in the source.
    void PlanarAcc(const double* alpha, const double* w, int c, double* acc) const;
    // Whether the places of the frames' state (below) stand: taken again when some storage moved
    // since they were taken (AFloatData::GetStorageMoveCount). Inline in this class's source.
    inline bool FramePlacesStand();
    // Takes the places anew, for planar angles between two frames in two slots whose state lies
    // alike, of a measure whose values lie in its own room; answers whether they stand. Apart: it
    // runs only after a configuration, a move of some storage or a clearing of the stamps.
    [[gnu::noinline]] bool TakeFramePlaces();
    // The rotation vector's map T and its factors at the current position.
    void PrepareRotVectorRates();
    // The velocity of the measure's coordinates (not the angular velocity) from the relative
    // angular velocity w in frame 0's axes (global with one frame), with the Euler parameters'
    // rate (eDot, 4) and the rotation matrix's rate (rDot, 9) on the way; false for a type without.
    bool RatesFromOmega(const double* w, double* vel, double* eDot, double* rDot) const;
    // The relative angular acceleration in global axes (alphaG) and in frame 0's (alphaL).
    void RelativeOmegaDot(double* alphaG, double* alphaL) const;
    void Warn(const char* text, int kind);
    // Replaces undefined rates by 0 and reports the singular orientation once per analysis; inline,
    // the report apart (WarnUndefinedRates), as the linear measure's.
    void CheckRates(double* values) { CheckRates(values, GetConfiguredDim()); }
    void CheckRates(double* values, int n) {
        if (ReplaceNonFinite(values, n) && m_undefinedRateWarningArmed)
            WarnUndefinedRates();
    }
    void WarnUndefinedRates();
    [[noreturn]] void Fatal(const std::string& text);

    // --- What the updates read first ----------------------------------------------------------
    // On the line of the approximate positions (the end of KivKinMeasureReal's), which a planar
    // angle's position update reads, and the next two (checked in the constructor).
    // The places of the frames' state for planar angles between two frames (a joint's orientation):
    // where a frame's angular velocity and acceleration lie from its axes (in numbers, alike for
    // both frames), then, on this line and the next two, the count of storage moves they were taken
    // at and where frame 0's and frame 1's axes lie (null: no places). The updates of the rates and
    // the Jacobians read the frames' state through these instead of through each frame's pointers
    // (a line of their own per frame).
    std::int8_t m_omegaPlace = 0, m_omegaDotPlace = 0;
    // With two frames in two slots (0 and 1): whether frame 0's slot is the first.
    bool m_frame0First = false;
    int m_typeValue = RotAxesAngles;
    std::uint64_t m_placesMoves = 0;
    KivRefFrame* m_frames[2] = {nullptr, nullptr};
    bool m_angularVelocity = false;
    bool m_global = false;
    // Planar angles between two frames in two slots, not the angular velocity: the case
    // ComputeVelocityJacobians writes with the pair of blocks whenever the Jacobians have 3 rows
    // and 2 frames (a joint's orientation).
    bool m_planarFramePair = false;
    // PlanarAngles: the Euler-parameter component of the angle's axis (Axis1 + 1).
    int m_planarComponent = 1;
    const double* m_axesPlace0 = nullptr;
    // What the last updates computed: the Euler parameters, then what the velocity update leaves
    // the acceleration update (the relative angular velocity in frame 0's axes, the planar angles'
    // Euler-parameter rate and, between two frames, frame 0's angular velocity × the relative one
    // in global axes).
    double m_e[4] = {1.0, 0.0, 0.0, 0.0};
    double m_omegaL[3] = {};
    double m_eDot[4] = {};
    double m_omega0CrossOmegaG[3] = {};
    const double* m_axesPlace1 = nullptr;
    int m_nFrames = 0;
    // The places of frames 0 and 1 in the frame list (-1: none).
    int m_frameSlots[2] = {-1, -1};

    // --- What the configuration derived for the other types ----------------------------------
    int m_i = 2, m_j = 1, m_k = 0;
    int m_sigma = 1;
    double m_beta = 0.0;
    std::vector<int> m_dirCosineIndices;

    // --- What the last updates computed for the other types ----------------------------------
    mutable double m_R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_Rdot[9] = {};
    // Rotation axes angles: the second axis n, the third a3, and the rows of the rate solve.
    double m_n[3] = {}, m_a3[3] = {}, m_nxa3[3] = {}, m_a3xui[3] = {}, m_uixn[3] = {}, m_D = 1.0;
    // Rotation vector: the angle and the map T from the vector's rate to the angular velocity.
    bool m_smallAngle = true;
    double m_theta = 0, m_f = 0, m_G = 0, m_sinTheta = 0, m_cosTheta = 1;
    double m_T[9] = {};
    int m_rowPerm[3] = {}, m_colPerm[3] = {};
    int m_rank = 3;
    bool m_warningArmed = true;
    bool m_undefinedRateWarningArmed = true;

    // --- What the measure is (members, read at the configuration) ----------------------------
    KivKinRotationalType* m_type;
    KivRefFrameAxis* m_axis1;
    KivRefFrameAxis* m_axis2;
    KivRefFrameAxis* m_axis3;
    KivRefFrameAxis* m_dirCosineAxes;
    KivVar* m_ref;
    KivSwitchVar* m_angVelOnOff;
    KivSwitchVar* m_angVelGlobal;
};
