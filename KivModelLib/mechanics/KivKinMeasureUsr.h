#pragma once
// KivKinMeasureUsr: the base of the objects that act along kinematic measures without being
// measures themselves (forces, muscles, ligaments). Such an object is given its measures as
// members (or references to measures) or, declared inside a measure without any, uses the
// measure that owns it. It follows the selected components one to one: its nDim, frames,
// segments and Jacobians are theirs, and its position, velocity and acceleration are copies of
// the components, held in arrays of its own (it has no Pos, Vel, Acc members); an object that
// follows every component of its owner measure in order shows the owner's values themselves.
//
// Updating an object that uses its owner measure updates the owner first; while the owner
// refreshes its dependencies (the object among them), the owner's own computation that follows
// serves both.

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include <vector>

class KivKinMeasureUsr : public KivKinMeasureBase {
    KIV_RUNTIME_CLASS(KivKinMeasureUsr)
    KivKinMeasureUsr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The measure checks of the load: the used measures found (the owner when there is none
    // among the members), dependency edges set, misuse of KinMeasureIndexArr refused.
    void CollectDependencies() override;
    // All components of all used measures, in order, unless the table is given or driven.
    void EvaluateKinMeasureArr() override;
    // The number of elements of KinMeasureArr.
    void EvaluateNDim() override;

    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // After its dependencies in position, velocity and acceleration, and in force where that update
    // only refreshes them (GetStampOnlyKinds); other forces compute theirs in their own ways.
    KivMechUpdateTiming GetUpdateTiming(int kind) const override;
    // The kinds (bit 1 << kind: position, velocity, acceleration) whose update, called now, would
    // do nothing of its own but refresh the dependencies and record the stamp: the object shows
    // its owner's values and the owner is refreshing its dependencies of the kind, so that the
    // owner's own computation right after serves the object too. (A position update would also
    // let go of Jacobians computed in the current position state, which still stand for the
    // frames' positions.) For the classes whose three updates are the ones above.
    unsigned KindsServedByOwnerRefresh() const;
    // Through the updates above, propagation off.
    void ComputePos() override;
    void ComputeVel() override;
    void ComputeAcc() override;
    bool CapabilityQuery1() override;
    bool CapabilityQuery2() override;
    int GetSubMeasureCount() override { return static_cast<int>(m_usedMeasures.size()); }
    KivKinMeasure* GetSubMeasure(int i) override { return m_usedMeasures[static_cast<std::size_t>(i)]; }

    virtual void CopyPos(double* out) const { GetPos(out); }
    virtual void CopyVel(double* out) const { GetVel(out); }
    virtual void CopyAcc(double* out) const { GetAcc(out); }

    // The owning measure when the object uses it, else null.
    KivKinMeasure* GetOwnerMeasure() const { return m_ownerMeasure; }

protected:
    void ConfigureHook() override;

private:
    enum Kind { Pos = 0, Vel = 1, Acc = 2 };
    void Follow(Kind kind);
    bool AskUsed(bool (KivKinMeasureBase::*query)());

    // --- What every update reads, within one cache line ------------------------------------------
    alignas(16) KivKinMeasure* m_ownerMeasure = nullptr;
    bool m_reentryGuard = false;
    // Whether the object follows all of its owner's components in order: its values are then
    // the owner's own (see ConfigureHook) and the arrays below stay empty.
    bool m_followsOwnerValues = false;

    // --- What the object uses -------------------------------------------------------------------
    std::vector<KivKinMeasure*> m_usedMeasures;
    std::vector<KivKinMeasure*> m_componentMeasures;
    std::vector<int> m_componentIndices;

    // --- What the updates copied ----------------------------------------------------------------
    std::vector<double> m_pos, m_vel, m_acc;
};
