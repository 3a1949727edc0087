#pragma once
// KivKinLinear2: the position of one reference frame relative to a point moving on a prescribed
// trajectory. The trajectory is the sum of the measure's parameter functions of time (each
// giving three values), placed and turned by the fixed frame RefTrajectory when one is given.
// The result is in global axes, or in the axes of the frame selected by Ref. A marker driver
// drives its three components to zero to make the frame follow the trajectory.
//
// Every trajectory function must give exactly three values: any other size is refused when the
// design is evaluated, and a function of another size is never evaluated into the trajectory.

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include <cstdint>

class KivFixedRefFrame;
class KivIntVar;
class KivObjectPtrVar;
class KivParamFun;
class KivVec3;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;

class KivKinLinear2 : public KivKinMeasureReal {
    KIV_RUNTIME_CLASS(KivKinLinear2)
    KivKinLinear2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinLinear2() override;

    // At DesignVar: every trajectory function gives three values.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // Stores t, then the trajectory's position, velocity and acceleration at t.
    void SetTime(double t) override;
    bool SetTimeOnlyStores() const override { return false; }
    // Always 3.
    void EvaluateNDim() override;
    // The measure's composite with its members' scene objects and, hidden in every view, a
    // default drawing of its own (ZEP::ZEPDrawKinLinear2 without a drawing object), built when a
    // show through the measures' class filter first reaches it.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // The trajectory members from the functions at the current time (order 0, 1, 2).
    virtual void UpdateTrajectoryPos();
    virtual void UpdateTrajectoryVel();
    virtual void UpdateTrajectoryAcc();

    int GetTrajectoryFunctionCount() const;
    KivVec3& GetTrajectoryPosMember() const { return *m_trajectoryPos; }
    KivVec3& GetTrajectoryVelMember() const { return *m_trajectoryVel; }
    KivVec3& GetTrajectoryAccMember() const { return *m_trajectoryAcc; }

protected:
    void ConfigureHook() override;

private:
    void UpdateTrajectory(int order, KivVec3& member);

    // --- What the measure is (members) ----------------------------------------------------------
    KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>* m_functions;
    KivIntVar* m_ref;
    KivVec3* m_trajectoryPos;
    KivVec3* m_trajectoryVel;
    KivVec3* m_trajectoryAcc;
    KivObjectPtrVar* m_refTrajectory;

    // --- What the configuration derived ---------------------------------------------------------
    int m_nFrames = 0;
    KivRefFrame* m_frames[2] = {nullptr, nullptr}; // frame 0 null: the global origin
    KivRefFrame* m_refFrame = nullptr;
    KivFixedRefFrame* m_trajectoryFrame = nullptr;

    // --- What the last updates computed ---------------------------------------------------------
    double m_d[3] = {}, m_dDot[3] = {}, m_omegaCrossD[3] = {};
};
