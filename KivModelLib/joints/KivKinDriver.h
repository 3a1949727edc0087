#pragma once
// Drivers built on parameter functions of time:
//
//   KivKinDriver        d(t) = the sum of its parameter-function members plus a motion of
//                       constant acceleration from DriverPos0, DriverVel0, DriverAcc0; the
//                       current values are shown in DriverPos, DriverVel, DriverAcc
//   KivKinMotion        a KivKinDriver whose rows are soft and whose reaction is off unless the
//                       model says otherwise
//   KivKinDriverMarker  drives the distance between its frame (one or two frames) and a
//                       trajectory to zero, softly and without reaction: its member Linear is a
//                       KivKinLinear2 on the marker's frames whose trajectory is the marker's
//                       parameter function
//
//   KivKinDriverMarker M = { KivRefFrame &F = Main.Seg.Node; KivParamFun &Path = Main.Path; };
//
// The marker's trajectory function gives three values (Linear's check); the rows it drives are
// those MeasureOrganizer selects from them, all three when it is not given.

#include "KivModelLib/joints/KivKinEqDriver.h"

#include <span>

class KivKinLinear2;
class KivParamFun;
class KivRefFrame;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;

class KivKinDriver : public KivKinEqDriver {
    KIV_RUNTIME_CLASS(KivKinDriver)
    KivKinDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinDriver() override;

    // At DesignVar, once configured: DriverPos0, DriverVel0, DriverAcc0 the model leaves open
    // become nDim zeros.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar: every parameter function gives one vector of nDim values, and each of
    // DriverPos0, DriverVel0, DriverAcc0 has nDim elements.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdateDriverPos() override;
    void UpdateDriverVel() override;
    void UpdateDriverAcc() override;

    int GetFunctionCount() const;
    KivVector& GetDriverPosMember() const { return *m_driverPosOut; }
    KivVector& GetDriverVelMember() const { return *m_driverVelOut; }
    KivVector& GetDriverAccMember() const { return *m_driverAccOut; }

protected:
    // The driver's configuration, then DriverPos, DriverVel, DriverAcc sized to nDim.
    void ConfigureHook() override;
    // Whether the parameter functions are drive functions of the rows (checked against nDim and
    // summed into the drive values); the marker uses its function as a trajectory instead.
    virtual bool DrivesWithFunctions() const { return true; }
    KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>& GetFunctionPick() const { return *m_functions; }

private:
    // The functions' derivatives of the given order summed with that of the constant-acceleration
    // motion into `target` and shown in `output`.
    void Update(std::span<double> target, KivVector& output, int order);

    // --- Model -----------------------------------------------------------------------------------
    KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>* m_functions;
    KivVector* m_pos0;
    KivVector* m_vel0;
    KivVector* m_acc0;
    // --- Outputs (the current drive values) ------------------------------------------------------
    KivVector* m_driverPosOut;
    KivVector* m_driverVelOut;
    KivVector* m_driverAccOut;
};

class KivKinMotion : public KivKinDriver {
    KIV_RUNTIME_CLASS(KivKinMotion)
    KivKinMotion(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinMotion() override;

protected:
    // Soft rows by default, then the driver's configuration.
    void ConfigureHook() override;
};

class KivKinDriverMarker : public KivKinDriver {
    KIV_RUNTIME_CLASS(KivKinDriverMarker)
    KivKinDriverMarker(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinDriverMarker() override;

    // The drive values are 0: the measure Linear already subtracts the trajectory.
    void UpdateDriverPos() override;
    void UpdateDriverVel() override;
    void UpdateDriverAcc() override;

    KivKinLinear2& GetLinear() const { return *m_linear; }

    // Its drawings show the marker, its target and the line between them (ZEPDrawKinDriverMarker).
    ZEP::ZEPCompositeObject* CreateDrawingSceneObject(ZEP::ZEPContainer* container,
                                                      ZEP::ZEPCompositeObject* parent,
                                                      KivDrawKinMeasure* drawing, bool part) override;

protected:
    // MeasureOrganizer {0, 1, 2} when not given; the frames and the trajectory function entered
    // into Linear; soft rows by default; then the driver's configuration.
    void ConfigureHook() override;
    bool DrivesWithFunctions() const override { return false; }

private:
    // Adds a reference to `target` as a member of Linear, unless Linear holds one already.
    void AddToLinear(KivObject* target, const KivRuntimeClass* requiredClass);

    // --- Model -----------------------------------------------------------------------------------
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_frames;
    KivKinLinear2* m_linear;
};
