#pragma once
// KivDrawForce: the drawing of a force ("viewForce" of every force): arrows at the reference
// frames the force acts on, the total force and, when asked, its components. Its settings are
// those of the model view's force drawing plus "ScaleToView"; the scene reads each of the
// others only where the model defines it, the model view's setting applying otherwise. The
// defaults equal the model view's and do not count as defined in the model.
//
//   ShowTotalForces      switch  On      MaximumForceLength  0.25 (of the viewport width)
//   ShowComponentForces  switch  Off     MinimumForceLength  0.2 (of the maximum length)
//   ForceScale           0.001           ReactionForceColor  (0.8, 0.3, 0.3)
//   ComponentScale       0.2             AppliedForceColor   (0.3, 0.8, 0.3)
//   MomentToForceScale   0.1             ScaleToView         switch  On

#include "KivStd/scene/KivDrawObject.h"

class KivForceBase;
class KivRGB;

class KivDrawForce : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawForce)
    // Every force has one, seldom shown: the drawing makes its members when something first
    // needs them (see KivFolder::HasMembersPutOff).
    KivDrawForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetShowTotalForces() const { return *Made(m_showTotalForces); }
    KivSwitchVar& GetShowComponentForces() const { return *Made(m_showComponentForces); }
    KivVar& GetForceScale() const { return *Made(m_forceScale); }
    KivVar& GetComponentScale() const { return *Made(m_componentScale); }
    KivVar& GetMomentToForceScale() const { return *Made(m_momentToForceScale); }
    KivVar& GetMaximumForceLength() const { return *Made(m_maximumForceLength); }
    KivVar& GetMinimumForceLength() const { return *Made(m_minimumForceLength); }
    KivRGB& GetReactionForceColor() const { return *Made(m_reactionForceColor); }
    KivRGB& GetAppliedForceColor() const { return *Made(m_appliedForceColor); }
    KivSwitchVar& GetScaleToView() const { return *Made(m_scaleToView); }

    // The owning force; null in an owner of another class.
    KivForceBase* GetForce() const;
    int CountDrawables() const override;
    // Both corners at the force's first frame; a force without frames leaves the box as passed.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawForceBase of the force, shown (and so built) when Visible is On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

protected:
    void MakeDrawingMembers() override {
        KivDrawObject::MakeDrawingMembers();
        MakeForceMembers();
    }

private:
    void MakeForceMembers();

    KivSwitchVar* m_showTotalForces = nullptr;
    KivSwitchVar* m_showComponentForces = nullptr;
    KivVar* m_forceScale = nullptr;
    KivVar* m_componentScale = nullptr;
    KivVar* m_momentToForceScale = nullptr;
    KivVar* m_maximumForceLength = nullptr;
    KivVar* m_minimumForceLength = nullptr;
    KivRGB* m_reactionForceColor = nullptr;
    KivRGB* m_appliedForceColor = nullptr;
    KivSwitchVar* m_scaleToView = nullptr;
};
