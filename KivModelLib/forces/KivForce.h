#pragma once
// Forces of the modelling language. A force is a generalised force along the components of the
// kinematic measures it uses (it is a measure user): "Fin" is what it applies in the force stage
// of a step, "Fout" what it reports in the output stage, both of nDim elements. From "Fout" it
// derives the resultant force and moment on every frame of its Jacobians ("F" and "M" of
// "RefFrameOutput", one row of 3 per frame: Jᵀ·Fout) and its mechanical power (Fout · Vel).
//
//   KivForceBase      the base of every force; its drawing "viewForce" is hidden unless the
//                     default visibility (AllOnOff or KivForceOnOff) shows it and the force holds
//                     no drawing of its own
//   KivAppliedForce   a force whose output is its input: "Fout" is a copy of "Fin"
//   KivForce          "F", one element per component, applied as given:
//
//     KivForce Push = { KivKinLinear &Lin = Main.Lin; F = {0.0, -9.81, 0.0}; };

#include "KivModelLib/mechanics/KivKinMeasureUsr.h"

#include <cstdint>
#include <span>

class KivDrawForce;
class KivFloat;
class KivVector;

class KivForceBase : public KivKinMeasureUsr {
    KIV_RUNTIME_CLASS(KivForceBase)
    KivForceBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceBase() override;

    KivDrawForce& GetViewForce() const { return *m_viewForce; }
    KivVector& GetFin() const { return *m_fin; }
    KivVector& GetFout() const { return *m_fout; }
    KivFloat& GetFrameForces() const { return *m_frameF; }
    KivFloat& GetFrameMoments() const { return *m_frameM; }

    // Fills "F" and "M" of "RefFrameOutput" from "Fout" and the frame Jacobians: for frame j,
    // the sums over the components l of Fout[l] times the linear (F) and angular (M) parts of
    // row l of frame j, with the Jacobians of the current state computed first. The evaluation
    // of "F" (and, through it, of "M").
    void FrameForces();
    // The power of the reported force: Fout · Vel of the components.
    virtual double MechanicalPower() const;
    double GetPmech() const override { return MechanicalPower(); }
    // All elements of "Fout", read where the step's computations find them (the power of a driver
    // sums its reaction's).
    std::span<const double> GetFoutElements() const;
    // Where this class's MechanicalPower finds its terms: the power is the sum from +0.0 of
    // fout[i] · vel[i] over the n components, in that order. They stay while no real-number
    // array moves (AFloatData::GetStorageMoveCount) and the force is not configured again. False
    // where the power looks its places up as it goes.
    bool GetPowerFactors(const double*& fout, const double*& vel, int& n) const;

    // At ForceVar "Fin" becomes 0 unless the model defines it, at OutputVar "Fout" becomes 0.
    void ResetForMoment(EvalMoment moment) override;
    // The point forces on `body` (a segment the force acts on): each measure's records, the terms
    // of its coordinate k scaled by the force along that coordinate, owned by the force. The
    // force along a coordinate is the sum of the elements of "Fout" whose entry of KinMeasureArr
    // selects it: a coordinate the force does not select gets 0, one selected twice the sum of
    // both elements.
    void CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body) override;

protected:
    // The measure user's configuration, then the default visibility and the sizes of "Fin",
    // "Fout", "F" and "M".
    void ConfigureHook() override;
    // Also forgets the step plan, which notes what the tables tell.
    void ComponentTablesChanged(bool filled) override;

private:
    // The number of components a step works with: nDim as configured when no later moment can
    // change it (a constant), else the value of nDim looked up at each use.
    int StepDim() const { return IsDimConstant() ? GetConfiguredDim() : GetDim(); }

    // --- What FrameForces and MechanicalPower read at every step ---------------------------------
    // The places and counts the two computations look up through "Fout", "F", "M", the Jacobians
    // and the velocities, noted at the first call after a configuration. They stay what they are
    // while no real-number array has moved or changed its number of elements since
    // (AFloatData::GetStorageMoveCount is `moves`) and the force is not configured again (which
    // forgets them), so that a step reads them from this one line instead of from the lines of
    // five other objects. Noted only where the plain computation would read them alike: nDim a
    // constant, a row of the Jacobians for every component of every frame and a velocity for
    // every component, and the counts below kMaxPlanCount; elsewhere `dim` is -1 and the
    // computations look everything up as they go. `jacobianStamp` is the measure's
    // GetJacobianStandingStamp: a storage that stays keeps what it tells. `rowsZero` is
    // HasRowsZeroAtEveryState, which the frame maps fix: the plan is forgotten when they change
    // (ComponentTablesChanged).
    static constexpr std::uint64_t kNoPlan = ~std::uint64_t{0};
    static constexpr int kMaxPlanCount = 0x7fff;
    struct alignas(64) StepPlan {
        std::uint64_t moves = kNoPlan;
        const double* fout = nullptr;
        const double* jacobians = nullptr;
        const double* vel = nullptr;
        double* frameF = nullptr;
        double* frameM = nullptr;
        const std::uint64_t* jacobianStamp = nullptr;
        std::int16_t dim = -1;            // StepDim(), -1 without a plan
        std::int16_t nf = 0;              // the elements of "Fout" used: min(dim, foutCount)
        std::int16_t frames = 0;          // the rows of "F" and "M"
        std::uint16_t foutCount : 15 = 0; // the elements of "Fout"
        std::uint16_t rowsZero : 1 = 0;   // some Jacobian row is zero at every state
    };
    static_assert(sizeof(StepPlan) == 64, "the step's places and counts fill one cache line");
    // The plan noted for the current storage, noted anew when the storage moved since (or it was
    // never noted); null where the force has none.
    const StepPlan* CurrentStepPlan() const;
    [[gnu::noinline, gnu::cold]] const StepPlan* NoteStepPlan() const;
    // FrameForces where the plan's Jacobians may not stand: the measures' Jacobians and then this
    // force's, each unless it stands, then the sums by the plan for the storage (or looked up).
    [[gnu::noinline]] void FrameForcesRefreshing();
    // The sums of FrameForces by a plan whose Jacobians stand; those over the rows that can be
    // other than zero apart.
    void SumFramesOfPlan(const StepPlan& plan);
    [[gnu::noinline]] void SumFramesOfPlanOverRows(const StepPlan& plan);
    // FrameForces, MechanicalPower and GetFoutElements without a plan: each place and count
    // looked up.
    [[gnu::noinline]] void FrameForcesLookingUp();
    [[gnu::noinline]] double MechanicalPowerLookingUp() const;
    [[gnu::noinline]] std::span<const double> FoutElementsLookingUp() const;

    mutable StepPlan m_stepPlan;

    KivDrawForce* m_viewForce;
    KivVector* m_fin;
    KivVector* m_fout;
    KivFloat* m_frameF;
    KivFloat* m_frameM;
};

class KivAppliedForce : public KivForceBase {
    KIV_RUNTIME_CLASS(KivAppliedForce)
    KivAppliedForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Counts, then copies "Fin" into "Fout"; runs when "Fout" is evaluated.
    void CountOutputUpdate() override;
};

class KivForce : public KivAppliedForce {
    KIV_RUNTIME_CLASS(KivForce)
    KivForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVector& GetF() const { return *m_f; }

    // "Fin" becomes a copy of "F".
    void UpdateForce() override;
    // Also, at VelVar, "F" becomes nDim zeros unless the model defines it.
    void ResetForMoment(EvalMoment moment) override;
    // At VelVar a model's "F" must have nDim elements.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivVector* m_f;
};

class KivKinLinear;
class KivKinRotational;
class KivKinMeasure;
class KivRefFrame;
class KivVec3;
template <class T> class KivPick_PickPolicy;
template <class T, class Policy> class KivPick;

// The common part of KivForce3D and KivMoment3D: a 3-D vector on one frame, given in global
// components or in the components of the frame's axes (exactly one of the two), along the three
// coordinates of an own measure on that frame (Linear for a force, Orientation for a moment).
//
// The point of application is the force's KivRefFrame: a frame declared in the force or a
// reference to one (`KivRefFrame &At = Main.Seg;`), each frame picked once. Only the first
// picked frame's axes turn local components into global ones. The force takes no kinematic
// measures of its own: a measure among its members stops the load.
class KivVectorForce3D : public KivAppliedForce {
public:
    enum class Kind { Force, Moment };
    KivVectorForce3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, Kind kind);

    KivKinMeasure& GetOwnMeasure() const { return *m_ownMeasure; }
    // F or M: the vector in global components.
    KivVec3& GetGlobal() const { return *m_global; }
    // Flocal or Mlocal: the vector in the components of the frame's axes.
    KivVec3& GetLocal() const { return *m_local; }
    bool UsesLocalComponents() const { return m_useLocal; }

    // Dependencies first, then "Fin" from the global components or from the local ones turned
    // into global axes by the first frame's Axes.
    void UpdateForce() override;
    // Also, at VelVar, the global and the local vector become 0 unless the model defines them.
    void ResetForMoment(EvalMoment moment) override;
    // At VelVar exactly one of the two vectors must be defined in the model.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // Always the own measure's three coordinates.
    void EvaluateKinMeasureArr() override;

protected:
    // The frame and measure checks, then the force's configuration.
    void ConfigureHook() override;

private:
    // --- What the force is (members) ------------------------------------------------------------
    Kind m_kind;
    KivKinMeasure* m_ownMeasure;
    KivVec3* m_global;
    KivVec3* m_local;
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_framePick;
    KivPick<KivKinMeasure, KivPick_PickPolicy<KivKinMeasure>>* m_measurePick;

    // --- What the configuration and the last check derived --------------------------------------
    int m_nFrames = 0;
    bool m_useLocal = false;
    KivRefFrame* m_firstFrame = nullptr;
};

// A force on one frame:
//
//     KivForce3D Load = { KivRefFrame &At = Main.Seg.Tip; Flocal = {10.0, 0.0, 0.0}; };
class KivForce3D : public KivVectorForce3D {
    KIV_RUNTIME_CLASS(KivForce3D)
    KivForce3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    KivKinLinear& GetLinear() const;
};

// A moment on one frame, along the rotation vector of the frame (global angular velocity):
//
//     KivMoment3D Torque = { KivRefFrame &At = Main.Seg; M = {0.0, 0.0, 5.0}; };
class KivMoment3D : public KivVectorForce3D {
    KIV_RUNTIME_CLASS(KivMoment3D)
    KivMoment3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    KivKinRotational& GetOrientation() const;
};
