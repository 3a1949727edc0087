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
    KivDrawForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetShowTotalForces() const { return *m_showTotalForces; }
    KivSwitchVar& GetShowComponentForces() const { return *m_showComponentForces; }
    KivVar& GetForceScale() const { return *m_forceScale; }
    KivVar& GetComponentScale() const { return *m_componentScale; }
    KivVar& GetMomentToForceScale() const { return *m_momentToForceScale; }
    KivVar& GetMaximumForceLength() const { return *m_maximumForceLength; }
    KivVar& GetMinimumForceLength() const { return *m_minimumForceLength; }
    KivRGB& GetReactionForceColor() const { return *m_reactionForceColor; }
    KivRGB& GetAppliedForceColor() const { return *m_appliedForceColor; }
    KivSwitchVar& GetScaleToView() const { return *m_scaleToView; }

    // The owning force; null in an owner of another class.
    KivForceBase* GetForce() const;
    int CountDrawables() const override;
    // Both corners at the force's first frame; a force without frames leaves the box as passed.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawForceBase of the force, shown (and so built) when Visible is On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivSwitchVar* m_showTotalForces;
    KivSwitchVar* m_showComponentForces;
    KivVar* m_forceScale;
    KivVar* m_componentScale;
    KivVar* m_momentToForceScale;
    KivVar* m_maximumForceLength;
    KivVar* m_minimumForceLength;
    KivRGB* m_reactionForceColor;
    KivRGB* m_appliedForceColor;
    KivSwitchVar* m_scaleToView;
};
