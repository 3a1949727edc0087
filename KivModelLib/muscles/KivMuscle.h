#pragma once
// Recruited forces and muscles: applied forces along one one-dimensional kinematic measure whose
// magnitude the muscle recruitment finds. The recruitment reads a recruited force through its
// strengths and force gradient and writes the solved force back with SetRecruitedForce.
//
//   KivGeneralMuscle M = {
//     KivKinMeasure &Angle = Main.Hinge;     // the path: exactly one one-dimensional measure
//     KivMuscleModel Model = { F0 = 10; };   // exactly one muscle model
//     ForceDirection = 1;                    // -1 (default): pulls along the measure
//   };
//
//   KivRecruitedForce  the abstract base: strengths, passive force and activity 0, and a
//                      recruited force that is dropped
//   KivMuscle          four stages per step: the length Lmt (PosVar) and its rate LmtDot
//                      (VelVar) from the measure, signed by the direction; the strength and the
//                      tendon force at zero activity from the model (ForceVar), which is "Fin";
//                      after the recruitment the tendon force Ft = Ft0 + Ft0Grad·Fm/Strength,
//                      the model's state, the energies and powers and the metabolic power
//                      (OutputVar)
//   KivGeneralMuscle   the path is the measure declared in it; the direction is the sign of
//                      ForceDirection (a value between -1 and 1 is refused)
//   KivMuscleViaPointBase  the muscles that build their path from the reference frames
//                      declared in them (at least two); they pull (direction -1) and own the
//                      drawing "viewMuscle", hidden unless the default visibility (AllOnOff or
//                      KivMuscleOnOff) shows it and the muscle holds no drawing of its own
//   KivMuscleViaPoint  the path is its own polyline "Line" through those frames in member
//                      order (a frame declared twice is a via point twice); KivViaPointMuscle
//                      is the same class:
//
//     KivViaPointMuscle M = {
//       KivRefFrame &Origin = Main.Ground.O; KivRefFrame &Insertion = Main.Arm.I;
//       KivMuscleModel Model = { F0 = 100; };
//     };
//
//   KivMuscleShortestPath  the path is its own shortest-path line "SPLine" through those frames
//                      (a frame declared twice is a via point twice) that wraps over the
//                      surfaces declared in the muscle (a surface declared twice is one
//                      obstacle); the line's settings stay the model's; KivShortestPathMuscle is
//                      the same class:
//
//     KivShortestPathMuscle M = {
//       KivRefFrame &Origin = Main.Upper.O; KivRefFrame &Insertion = Main.Fore.I;
//       KivSurface &Elbow = Main.Upper.Cyl;
//       SPLine.StringMesh = 40;
//       KivMuscleModel Model = { F0 = 100; };
//     };

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/muscles/KivMuscleModel.h"

class KivDrawMuscle;
class KivKinPLine;
class KivKinSPLine;
class KivMetabModelBase;
class KivObjectPtrVar;
class KivVar;

class KivRecruitedForce : public KivAppliedForce {
    KIV_RUNTIME_CLASS(KivRecruitedForce)
    KivRecruitedForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Only the dependencies: a recruited force evaluates no force of its own.
    void UpdateForce() override;

    virtual double GetReservedValue() { return 0.0; }
    virtual double GetStrength() { return GetNominalStrength(); }
    virtual double GetNominalStrength() { return 0.0; }
    virtual double GetPassiveForce() { return 0.0; }
    virtual double GetForceGradient() { return 0.0; }
    virtual double GetActivity() { return 0.0; }
    virtual void SetRecruitedForce(double force) { (void)force; }

    // -1: the force pulls along the measure (the length is the measure's position); +1: both
    // the length and the force are reversed.
    int GetDirection() const { return m_direction; }

protected:
    // The force's configuration, then a measure of more than one component stops the load.
    void ConfigureHook() override;
    void SetDirection(int direction) { m_direction = direction; }

private:
    int m_direction = -1;
};

class KivMuscle : public KivRecruitedForce, public KivModelledMuscle {
    KIV_RUNTIME_CLASS(KivMuscle)
    KivMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // --- The four stages -------------------------------------------------------------------------
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateForce() override;
    // The output stage: Ft, Fout, the model's state, activity, energies, powers, Pmet.
    void CountOutputUpdate() override;
    // The metabolic model from "MetabModel" (none when it points to anything else).
    void CountDesignUpdate() override;
    // -(LmtDot · Ft).
    double MechanicalPower() const override;
    // Fm becomes 0, the stamps and the history of the power rates are cleared.
    void ClearUpdateStamps() override;

    // --- The recruitment's view --------------------------------------------------------------------
    double GetStrength() override;
    double GetNominalStrength() override;
    double GetPassiveForce() override;
    double GetForceGradient() override;
    // Fm = force when force >= 0, else 0.
    void SetRecruitedForce(double force) override;

    // --- KivModelledMuscle -----------------------------------------------------------------------
    KivObject& GetMuscleObject() override { return *this; }
    KivMuscleModel& GetMuscleModel() override { return *m_model; }
    double GetActivity() override;
    double GetMusclePower() override;

    KivMuscleModel* GetModel() const { return m_model; }
    KivMetabModelBase* GetMetabModel() const { return m_metabModel; }
    // The metabolic model used while the muscle has none of its own (its study's); null for none.
    void SetDefaultMetabModel(KivMetabModelBase* model) { m_defaultMetabModel = model; }
    KivMetabModelBase* GetDefaultMetabModel() const { return m_defaultMetabModel; }
    KivObjectPtrVar& GetMetabModelMember() const { return *m_metabMember; }
    // The scalar output of the given name ("Lmt", "Ft", ...); null for another name.
    KivVar* GetScalar(const char* name) const;
    // The scalar "Pmet" (what GetScalar("Pmet") answers), which a study sums at every step.
    KivVar* GetMetabolicPowerScalar() const { return m_scalars[Pmet]; }

protected:
    // The recruited-force configuration, the muscle model (attached and configured first), the
    // data pointers.
    void ConfigureHook() override;

private:
    enum Slot {
        Lmt,
        Lm,
        Lt,
        LmtDot,
        LmDot,
        Activity,
        CorrectedActivity,
        Fm,
        Ft,
        Fp,
        Strength,
        Ft0,
        Ft0Grad,
        PennationAngle,
        EPOTt,
        EPOTp,
        EPOTmt,
        Pt,
        Pm,
        Pmt,
        Pmet,
        SlotCount
    };
    double& Value(Slot slot) const;
    // The output stage once the model is known; `value(slot)` gives the element of a scalar.
    template <class At> void UpdateOutputs(At value);

    KivObjectPtrVar* m_metabMember;
    KivVar* m_scalars[SlotCount] = {};
    // The element of each scalar, noted at configuration (a scalar keeps its one element), so
    // that a step reads and writes its values without going through the value objects.
    double* m_scalarElements[SlotCount] = {};
    // Where the scalars keep their elements from configuration on, side by side in slot order:
    // a step's output update and the row recorded from them meet a few adjacent lines of the
    // muscle instead of a line in every value object.
    double m_scalarRoom[SlotCount] = {};
    // Whether every scalar keeps its element in m_scalarRoom (noted at configuration).
    bool m_scalarsInRoom = false;
    KivMuscleModel* m_model = nullptr;
    KivMetabModelBase* m_metabModel = nullptr;
    KivMetabModelBase* m_defaultMetabModel = nullptr;
    KivMuscleMetabolicState m_metabState;
    // The previous output update, for Pt.
    double m_prevTime = 0.0;
    double m_prevEPOTmt = 0.0;
    double m_prevEPOTt = 0.0;
};

class KivGeneralMuscle : public KivMuscle {
    KIV_RUNTIME_CLASS(KivGeneralMuscle)
    KivGeneralMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetForceDirectionMember() const { return *m_forceDirection; }

protected:
    // The muscle's configuration, then the direction from "ForceDirection".
    void ConfigureHook() override;

private:
    KivVar* m_forceDirection;
};

class KivMuscleViaPointBase : public KivMuscle {
    KIV_RUNTIME_CLASS(KivMuscleViaPointBase)
    KivMuscleViaPointBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivDrawMuscle& GetViewMuscle() const { return *m_viewMuscle; }
    // The force's default drawings, then "viewMuscle".
    void AddDrawObjects(KivDrawObjectSet& drawObjects) override;

protected:
    // The muscle's configuration, then the default visibility of "viewMuscle" unless the model
    // sets its "Visible" (or its deprecated "DrawOnOff").
    void ConfigureHook() override;

private:
    KivDrawMuscle* m_viewMuscle;
};

class KivMuscleViaPoint : public KivMuscleViaPointBase {
    KIV_RUNTIME_CLASS(KivMuscleViaPoint)
    KivMuscleViaPoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // One component: the length of "Line".
    void EvaluateKinMeasureArr() override;

    KivKinPLine& GetLine() const { return *m_line; }

private:
    KivKinPLine* m_line;
};

class KivViaPointMuscle : public KivMuscleViaPoint {
    KIV_RUNTIME_CLASS(KivViaPointMuscle)
    using KivMuscleViaPoint::KivMuscleViaPoint;
};

class KivMuscleShortestPath : public KivMuscleViaPointBase {
    KIV_RUNTIME_CLASS(KivMuscleShortestPath)
    KivMuscleShortestPath(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // One component: the length of "SPLine".
    void EvaluateKinMeasureArr() override;

    KivKinSPLine& GetSPLine() const { return *m_spLine; }

private:
    KivKinSPLine* m_spLine;
};

class KivShortestPathMuscle : public KivMuscleShortestPath {
    KIV_RUNTIME_CLASS(KivShortestPathMuscle)
    using KivMuscleShortestPath::KivMuscleShortestPath;
};
