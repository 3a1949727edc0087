#pragma once
// KivForceSurfaceContact: the contact force between two triangle-mesh surfaces (KivSurfSTL), a
// master and a slave, each fixed to its own frame. Every force stage it measures how deep the
// master's vertices lie inside the slave (and, unless single-sided, the slave's inside the
// master, averaging the two passes), integrates a pressure over the touching triangles and
// applies the resultant force and moment to the two frames with opposite signs. The pressure is
// PressureModule times the depth, or the model's parametric function of the depth when the
// contact holds one.
//
//     KivForceSurfaceContact Contact = {
//       KivSurface &Master = Main.Femur.Surf;  KivSurface &Slave = Main.Tibia.Surf;
//       PressureModule = 1e9;
//     };
//
// Outputs (global components): Fmaster and Fslave = −Fmaster, Mmaster and Mslave about the
// frames' origins, Mcop (the part of Mmaster along the force), COP, ContactArea and
// MaxPenetration (the largest penetration depth).

#include "KivModelLib/forces/KivForce.h"

#include <memory>
#include <vector>

class AParFun;
class KivDrawForceSurface;
class KivFloatVar;
class KivIntVar;
class KivParamFun;
class KivSurface;
class KivSwitchVar;
class KivVar;
class KivVec3;
namespace AMech {
class ASurfSurfKinVertexDist;
class Surface;
} // namespace AMech

class KivForceSurfaceContact : public KivAppliedForce {
    KIV_RUNTIME_CLASS(KivForceSurfaceContact)
    KivForceSurfaceContact(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivForceSurfaceContact() override;

    // At VelVar the forces, moments and COP become zero.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar the depth band is checked and the contact objects are dropped: the next
    // computation rebuilds them with the new values.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The contact computation, the dependencies' force stage, then Fin = (Fmaster, Mmaster,
    // Fslave, Mslave).
    void UpdateForce() override;
    // The measures of the master frame (Linear0, Orientation0) and of the slave frame (Linear1,
    // Orientation1) take the frames of the first two surfaces.
    void CollectRefFrames() override;
    // Always the twelve coordinates of the four own measures.
    void EvaluateKinMeasureArr() override;

    // Fills the output members from the contact of the surfaces in their current poses.
    virtual void ComputeContact();

    // --- What the contact drawing reads (null without the pass's contact object) -----------------
    const std::vector<double>* MasterContactPoints() const;
    const std::vector<double>* MasterContactNormals() const;
    const std::vector<double>* MasterContactPressures() const;
    const std::vector<double>* SlaveContactPoints() const;
    const std::vector<double>* SlaveContactNormals() const;
    const std::vector<double>* SlaveContactPressures() const;
    const std::vector<double>* MasterContactDirections() const;
    const std::vector<double>* MasterContactDistances() const;
    const std::vector<double>* SlaveContactDirections() const;
    const std::vector<double>* SlaveContactDistances() const;
    // The larger bounding radius of the two surfaces times PressureModule; 0 before the first
    // contact computation.
    double PressureScale() const;
    KivSurface* MasterSurface() const;
    KivSurface* SlaveSurface() const;
    KivSwitchVar& SingleSidedSwitch() const { return *m_singleSided; }

    KivDrawForceSurface& GetViewForceSurface() const { return *m_view; }
    KivVec3& GetFmaster() const { return *m_fMaster; }
    KivVec3& GetFslave() const { return *m_fSlave; }
    KivVec3& GetMmaster() const { return *m_mMaster; }
    KivVec3& GetMslave() const { return *m_mSlave; }
    KivVec3& GetMcop() const { return *m_mCop; }
    KivVec3& GetCOP() const { return *m_cop; }
    KivVar& GetContactArea() const { return *m_contactArea; }
    KivVar& GetMaxPenetration() const { return *m_maxPenetration; }
    KivVar& GetPressureModule() const { return *m_pressureModule; }
    // The contact objects of the two passes; null until the first computation (the reverse one
    // also when single-sided).
    AMech::ASurfSurfKinVertexDist* GetForwardContact() const { return m_forward.get(); }
    AMech::ASurfSurfKinVertexDist* GetReverseContact() const { return m_reverse.get(); }

protected:
    // The surface, depth and measure checks, then the force's configuration.
    void ConfigureHook() override;

private:
    void DropContacts();

    // --- What the contact is (members) -----------------------------------------------------------
    KivDrawForceSurface* m_view;
    KivKinMeasure* m_measures[4]; // Linear0, Orientation0, Linear1, Orientation1
    KivVec3* m_fMaster;
    KivVec3* m_fSlave;
    KivVec3* m_mMaster;
    KivVec3* m_mSlave;
    KivVec3* m_mCop;
    KivVec3* m_cop;
    KivVar* m_contactArea;
    KivVar* m_maxPenetration;
    KivIntVar* m_refinementMaster;
    KivIntVar* m_refinementSlave;
    KivVar* m_pressureModule;
    KivVar* m_minDepth;
    KivVar* m_maxDepth;
    KivSwitchVar* m_singleSided;
    KivSwitchVar* m_forceViewOnOff;
    KivFloatVar* m_thresholdMaster;
    KivFloatVar* m_thresholdSlave;
    KivPick<KivSurface, KivPick_PickPolicy<KivSurface>>* m_surfacePick;
    KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>* m_functionPick;
    KivPick<KivKinMeasure, KivPick_PickPolicy<KivKinMeasure>>* m_measurePick;

    // --- What the configuration derived ------------------------------------------------------------
    int m_surfaceCount = 0;
    KivSurface* m_master = nullptr;
    KivSurface* m_slave = nullptr;
    AParFun* m_pressure = nullptr;

    // --- The contact state, rebuilt after a design change ---------------------------------------------
    AMech::Surface* m_masterGeometry = nullptr;
    AMech::Surface* m_slaveGeometry = nullptr;
    std::unique_ptr<AMech::ASurfSurfKinVertexDist> m_forward;
    std::unique_ptr<AMech::ASurfSurfKinVertexDist> m_reverse;
    double m_module = 0;
};
