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

#include "KivStd/scene/DrawingSceneWait.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivMembersBlock.h"

#include <memory>

class KivForceBase;
class KivRGB;

class KivDrawForce : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawForce)
    // Every force has one, seldom shown: the drawing makes its members when something first
    // needs them (see KivFolder::HasMembersPutOff).
    KivDrawForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetShowTotalForces() const { return *MadeMembers().showTotalForces; }
    KivSwitchVar& GetShowComponentForces() const { return *MadeMembers().showComponentForces; }
    KivVar& GetForceScale() const { return *MadeMembers().forceScale; }
    KivVar& GetComponentScale() const { return *MadeMembers().componentScale; }
    KivVar& GetMomentToForceScale() const { return *MadeMembers().momentToForceScale; }
    KivVar& GetMaximumForceLength() const { return *MadeMembers().maximumForceLength; }
    KivVar& GetMinimumForceLength() const { return *MadeMembers().minimumForceLength; }
    KivRGB& GetReactionForceColor() const { return *MadeMembers().reactionForceColor; }
    KivRGB& GetAppliedForceColor() const { return *MadeMembers().appliedForceColor; }
    KivSwitchVar& GetScaleToView() const { return *MadeMembers().scaleToView; }

    // A force drawing belongs to a force (KivForceBase or derived); every force drawing shares the
    // rule.
    const AAcceptedOwners* GetClassAcceptedOwners() const override;
    // The owning force; null in an owner of another class.
    KivForceBase* GetForce() const;
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // Both corners at the force's first frame; a force without frames leaves the box as passed.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawForceBase of the force, shown (and so built) when Visible is On. A hidden
    // drawing of defaults builds none: its parent builds it when needed (DrawingScenePutOff.h).
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // The scene object, built first when it waits.
    ZEP::ZEPObject* GetSceneComposite() const override { return m_sceneWait.SceneOf(*this); }
    void SetSceneComposite(ZEP::ZEPObject* sceneObject) override;
    // Whether the scene object waits to be built.
    bool IsScenePutOff() const { return m_sceneWait.Waits(); }

protected:
    void MakeDrawingMembers() override {
        KivDrawObject::MakeDrawingMembers();
        MakeForceMembers();
    }

private:
    void MakeForceMembers();

    // The members, in a block made with them (most drawings of a model keep them put off).
    struct Members {
        KivSwitchVar* showTotalForces = nullptr;
        KivSwitchVar* showComponentForces = nullptr;
        KivVar* forceScale = nullptr;
        KivVar* componentScale = nullptr;
        KivVar* momentToForceScale = nullptr;
        KivVar* maximumForceLength = nullptr;
        KivVar* minimumForceLength = nullptr;
        KivRGB* reactionForceColor = nullptr;
        KivRGB* appliedForceColor = nullptr;
        KivSwitchVar* scaleToView = nullptr;
    };
    // The members, made first when they were put off.
    const Members& MadeMembers() const { return m_members.Made(*this); }

    KivMembersBlock<Members> m_members;
    DrawingSceneWait m_sceneWait;
};
