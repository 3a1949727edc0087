#pragma once
// Kinematic constraints: the selected components of the measures inside a constraint become
// equations "row = 0" for the kinematic solver. Each row is hard (solved exactly), soft (solved
// in weighted least squares with the weights of "WeightFun") or force-dependent (its offset is
// chosen by the force-dependent kinematics). Every constraint owns its reaction, "Reaction".
//
//   KivKinEq Hinge = { KivKinLinear &Lin = ...; CType = {Hard, Hard, Soft}; };
//
//   KivKinEqType  Hard, Soft or ForceDep per row (Soft and ForceDep share the number 8: solvers
//                 that class rows by number treat force-dependent rows as soft)
//   KivKinEq      the constraint

#include "KivModelLib/mechanics/KivKinMeasureOrg.h"
#include "Kivlang/KivEnum.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

class KivObjectPtrArray;
class KivReacForce;
class KivVector;

class KivKinEqType : public KivEnum {
    KIV_RUNTIME_CLASS(KivKinEqType)
    KivKinEqType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                 const std::int32_t* sizes = nullptr);

    // The states Hard, Soft and ForceDep of the global root, in that order; empty while there is
    // no root.
    static const KivEnumStateTable& GetEnumStates();
};

class KivKinEq : public KivKinMeasureOrg {
    KIV_RUNTIME_CLASS(KivKinEq)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinEq)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinEq)
    KivKinEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinEq() override;

    KivKinEqType& GetCType() const { return *m_cType; }
    KivObjectPtrArray& GetWeightFun() const { return *m_weightFun; }
    // The slot of the reaction put off in place.
    static constexpr unsigned kReactionSlot = kViewKinMeasureSlot + 1;
    // The reaction; made first when it was put off (see below).
    KivReacForce& GetReaction() const {
        MakeMemberInPlace(kReactionSlot);
        return *m_reaction;
    }
    // Makes the reaction when it was put off.
    void MakeMechanicalMembersPutOff() override { MakeMemberInPlace(kReactionSlot); }
    // The state that the reaction's "Type" takes where the model gives none (see
    // KivReacForce::SetDefaultTypeName); kept for a reaction made later.
    void SetReactionDefaultType(const char* stateName);
    KivVector& GetWeightPos() const { return *m_weightPos; }
    KivVector& GetWeightVel() const { return *m_weightVel; }
    KivVector& GetWeightAcc() const { return *m_weightAcc; }
    int GetRowCount() const { return m_rowCount; }

    // The members of the moment, then, at DesignVar, the output sizes of the weight functions.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The organised components, minus the offsets of the active force-dependent rows.
    void UpdatePos() override;
    // Also every force-dependent offset back to 0.
    void ClearUpdateStamps() override;
    // The time, then the weights and their derivatives at it.
    void SetTime(double t) override;
    // Whether the constraint has no weight functions (constants, fixed once loaded): its SetTime then
    // only stores the time.
    bool SetTimeOnlyStores() const override;

    // --- Rates at rest -------------------------------------------------------------------------------
    // Whether GetVelAtRest tells the rows' velocities at rest: whether the organised measures move
    // with their frames alone (not DependsExplicitlyOnTime). A class whose velocity update adds to
    // the measures' rates adds the same in GetVelAtRest. Asked once the constraint is configured.
    virtual bool TellsVelAtRest();
    // The rows' velocities with every frame the constraint reads at rest (their explicit time
    // derivatives: 0 here), as a velocity update at rest would leave them in Vel, written to out
    // without an update; only for a constraint that TellsVelAtRest, whose frames are at rest when
    // the model's segments are.
    virtual void GetVelAtRest(double* out) const;

    virtual void UpdateWeightPos();
    virtual void UpdateWeightVel();
    virtual void UpdateWeightAcc();

    // --- Force-dependent kinematics ------------------------------------------------------------------
    // The measured coordinate of row i before its offset was removed.
    double GetMeasuredPos(int i) const;
    // Whether the study solves force-dependent kinematics for this constraint: only then do the
    // ForceDep rows become active at the next position update. Setting what it already is writes
    // nothing.
    void SetForceDepKinematics(bool on) {
        if (GetForceDepKinematics() == on)
            return;
        SetSwitch(kForceDepKinematicsSwitch, on);
        s_forceDepSwitches.fetch_add(1, std::memory_order_relaxed);
    }
    bool GetForceDepKinematics() const { return (m_valueLineSwitches & kForceDepKinematicsSwitch) != 0; }
    // A count that moves on whenever some constraint's force-dependent switch changes or a constraint
    // is made: a study that set the switches of its constraints and finds the count where it left it
    // knows every switch still as it set it, and need not visit the constraints again.
    static std::uint64_t GetForceDepSwitchCount() {
        return s_forceDepSwitches.load(std::memory_order_relaxed);
    }
    bool IsForceDepActive(int i) const {
        return (m_forceDepMarks[static_cast<std::size_t>(i)] & kForceDepActiveMark) != 0;
    }
    // Whether some row is actively force-dependent: without, every row's rates are the measure's
    // less its drive's, and the per-row marks need not be read.
    bool HasActiveForceDepRows() const { return (m_valueLineSwitches & kAnyForceDepActiveSwitch) != 0; }
    // The offsets the force-dependent solver chooses, one per row.
    std::vector<double>& GetForceDepOffsets() { return m_forceDepOffset; }
    // Whether row i's type is the ForceDep constant (not merely a row numbered 8); after the
    // configuration, as the configuration found it.
    bool IsForceDepRow(int i) const;

protected:
    // The organiser's configuration, then the row types, the weights, the offsets and the
    // reaction's force-dependent rows.
    void ConfigureHook() override;
    // The type of the rows the model leaves open: none means Hard.
    void SetDefaultCType(KivEnumState* state) { m_defaultCType = state; }
    // Most loads never look at a constraint's reaction before a study collects it: it is made
    // when first needed, in its place among the members (see KivFolder::PutOffMemberInPlace),
    // and at once when a row of the model's CType is ForceDep, whose reaction the load checks.
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override;
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override;

private:
    static std::atomic<std::uint64_t> s_forceDepSwitches;

    // The force-dependent switches, on the values' line that the updates read anyway: whether the
    // study solves force-dependent kinematics for the constraint, and whether some row of
    // m_forceDepMarks is marked active.
    static constexpr std::uint8_t kForceDepKinematicsSwitch = 1;
    static constexpr std::uint8_t kAnyForceDepActiveSwitch = 2;
    // (A copy on the position's gathering line, for the position update: GetGatherLineSwitches.)
    void SetSwitch(std::uint8_t which, bool on) {
        m_valueLineSwitches =
            static_cast<std::uint8_t>(on ? m_valueLineSwitches | which : m_valueLineSwitches & ~which);
        SetGatherLineSwitches(m_valueLineSwitches);
    }

    void UpdateWeights(KivVector& target, int order);
    // Moves the elements of the weights (n numbers each) into the rest of the measure's own room,
    // after Pos, Vel and Acc, when they fit there: a row of outputs then reads a constraint of a
    // row or two on the lines of its values. The numbers move, not change.
    void KeepWeightsBesideValues(int n);
    void CheckWeightFunctions();
    // The reaction made now, or put off in its place (null then); in the constructor.
    KivReacForce* MakeOrPutOffReaction();
    // The reaction put off, made with what the constraint set meanwhile.
    KivReacForce* MakeReaction();
    // Whether a row of the model's CType is ForceDep.
    bool HasForceDepType() const;

    // --- Model -----------------------------------------------------------------------------------
    KivKinEqType* m_cType;
    KivObjectPtrArray* m_weightFun;
    // For a reaction put off (declared before it, being set while it is): its default type
    // (null: On), its place among the members and among the configuration folders.
    const char* m_reactionDefaultType = nullptr;
    std::uint16_t m_reactionPlace = 0;
    // Whether m_forceDepMarks holds the rows' types as the last configuration found them (beside
    // the place, in the room it leaves).
    bool m_forceDepRowsConfigured = false;
    std::uint32_t m_reactionRegistryPlace = UINT32_MAX;
    KivReacForce* m_reaction;
    KivEnumState* m_defaultCType = nullptr;

    // --- Per step --------------------------------------------------------------------------------
    KivVector* m_weightPos;
    KivVector* m_weightVel;
    KivVector* m_weightAcc;
    int m_rowCount = 0;
    // Per row: whether its type is ForceDep, as the last configuration found it, and whether the
    // row is actively force-dependent (its offset taken off its position); one list for both, so
    // that a constraint fills the heap block of 1,536 bytes and no more.
    static constexpr std::uint8_t kForceDepRowMark = 1;
    static constexpr std::uint8_t kForceDepActiveMark = 2;
    std::vector<std::uint8_t> m_forceDepMarks;
    std::vector<double> m_forceDepOffset;
};
