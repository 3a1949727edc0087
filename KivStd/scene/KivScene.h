#pragma once
// Scene settings: small model-view objects that say how a scene is shown rather than what it
// holds. A camera takes the background of its first KivScene member; a model view's window
// state holds one of each class ("Scene", "ForceDrawing", "Viewer") and edits them as model
// values. Every member is Optional, evaluated at ModelSceneVar, so it may follow the model.
//
//   KivScene              BackgroundColor (0.9, 0.9, 0.94)
//   KivSceneForceDrawing  ShowTotalForces On, ShowComponentForces Off, ForceScale 0.001,
//                         ComponentScale 0.2, MomentToForceScale 0.1, MaximumForceLength 0.25,
//                         MinimumForceLength 0.2, ReactionForceColor (0.8, 0.3, 0.3),
//                         AppliedForceColor (0.3, 0.8, 0.3); read directly by the model view
//   KivSceneViewer        OrthograficEyeDistAdd 1000, ShowRefFrame Off, ShowTrackBall On,
//                         ShowFocalPlane Off

#include "KivStd/scene/KivModelViewObject.h"
#include "KivStd/values/LanguageCast.h"

class KivRGB;
class KivSwitchVar;
class KivVar;
namespace ZEP {
struct ZEPView;
}

class KivSceneObject : public KivModelViewObject {
    KIV_RUNTIME_CLASS(KivSceneObject)
    using KivModelViewObject::KivModelViewObject;
};

class KivScene : public KivSceneObject {
    KIV_RUNTIME_CLASS(KivScene)
    static KivScene* DynamicCast(KivObject* object) { return LanguageCast<KivScene>(object); }
    KivScene(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGB& GetBackgroundColor() const { return *m_backgroundColor; }
    // The record's background colour becomes BackgroundColor.
    virtual void ApplyToView(ZEP::ZEPView& view) const;

private:
    KivRGB* m_backgroundColor;
};

class KivSceneForceDrawing : public KivSceneObject {
    KIV_RUNTIME_CLASS(KivSceneForceDrawing)
    KivSceneForceDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetShowTotalForces() const { return *m_showTotalForces; }
    KivSwitchVar& GetShowComponentForces() const { return *m_showComponentForces; }
    KivVar& GetForceScale() const { return *m_forceScale; }
    KivVar& GetComponentScale() const { return *m_componentScale; }
    KivVar& GetMomentToForceScale() const { return *m_momentToForceScale; }
    KivVar& GetMaximumForceLength() const { return *m_maximumForceLength; }
    KivVar& GetMinimumForceLength() const { return *m_minimumForceLength; }
    KivRGB& GetReactionForceColor() const { return *m_reactionForceColor; }
    KivRGB& GetAppliedForceColor() const { return *m_appliedForceColor; }
    // The force drawing travels through the scene's camera state, not the view record: nothing.
    virtual void ApplyToView(ZEP::ZEPView& view) const {}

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
};

class KivSceneViewer : public KivSceneObject {
    KIV_RUNTIME_CLASS(KivSceneViewer)
    KivSceneViewer(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetOrthograficEyeDistAdd() const { return *m_orthoEyeDistAdd; }
    KivSwitchVar& GetShowRefFrame() const { return *m_showRefFrame; }
    KivSwitchVar& GetShowTrackBall() const { return *m_showTrackBall; }
    KivSwitchVar& GetShowFocalPlane() const { return *m_showFocalPlane; }

    // Writes the viewer aids for the model view's mode (1 to 4): the reference-frame flag from
    // ShowRefFrame, the orthographic eye distance from OrthograficEyeDistAdd, and, with
    // ShowTrackBall On, the track-ball flags (mode 1: the second; mode 2: both; other modes:
    // neither). With ShowFocalPlane On the focal-plane flag becomes "mode is 2 or 3" and is
    // answered; otherwise the flag is left as it was and the answer is false.
    virtual bool ApplyToView(ZEP::ZEPView& view, int mode) const;

private:
    KivVar* m_orthoEyeDistAdd;
    KivSwitchVar* m_showRefFrame;
    KivSwitchVar* m_showTrackBall;
    KivSwitchVar* m_showFocalPlane;
};
