/*
 * Creates the scene-settings objects with their default values and copies current values from two
 * of them into a ZEPView record. Each constructor makes its members with the object itself as
 * owner and keeps plain pointers to them for the getters and ApplyToView. The members are read
 * afresh at each ApplyToView call and nothing is cached, so a changed setting reaches a view
 * record only when the caller applies it again.
 */
#include "KivStd/scene/KivScene.h"

#include "KivStd/scene/SceneMembers.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/scene/ZEPView.h"

namespace {

using namespace scene_members;

// Writes the components while the owner is still being constructed, so an Optional colour has a
// value even when the model assigns none.
KivRGB* SceneColour(KivFolder* owner, const char* name, double r, double g, double b) {
    auto* member = SceneMember<KivRGB>(owner, name);
    member->Data()[0] = r;
    member->Data()[1] = g;
    member->Data()[2] = b;
    return member;
}

} // namespace

KivScene::KivScene(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSceneObject(owner, name, std::move(spec)),
      m_backgroundColor(SceneColour(this, "BackgroundColor", 0.9, 0.9, 0.94)) {}

void KivScene::ApplyToView(ZEP::ZEPView& view) const {
    // Narrows each double component to float, so 0.94 arrives as the nearest float and need not
    // compare equal to the member.
    for (int i = 0; i < 3; ++i)
        view.backgroundColor[i] = static_cast<float>(m_backgroundColor->Data()[i]);
}

// The fields are initialised in the order the header declares them, whatever the order here, so
// keep both lists alike when adding one.
KivSceneForceDrawing::KivSceneForceDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSceneObject(owner, name, std::move(spec)),
      m_showTotalForces(SceneSwitch(this, "ShowTotalForces", true)),
      m_showComponentForces(SceneSwitch(this, "ShowComponentForces", false)),
      m_forceScale(SceneNumber(this, "ForceScale", 0.001)),
      m_componentScale(SceneNumber(this, "ComponentScale", 0.2)),
      m_momentToForceScale(SceneNumber(this, "MomentToForceScale", 0.1)),
      m_maximumForceLength(SceneNumber(this, "MaximumForceLength", 0.25)),
      m_minimumForceLength(SceneNumber(this, "MinimumForceLength", 0.2)),
      m_reactionForceColor(SceneColour(this, "ReactionForceColor", 0.8, 0.3, 0.3)),
      m_appliedForceColor(SceneColour(this, "AppliedForceColor", 0.3, 0.8, 0.3)) {}

KivSceneViewer::KivSceneViewer(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSceneObject(owner, name, std::move(spec)),
      m_orthoEyeDistAdd(SceneNumber(this, "OrthograficEyeDistAdd", 1000.0)),
      m_showRefFrame(SceneSwitch(this, "ShowRefFrame", false)),
      m_showTrackBall(SceneSwitch(this, "ShowTrackBall", true)),
      m_showFocalPlane(SceneSwitch(this, "ShowFocalPlane", false)) {}

bool KivSceneViewer::ApplyToView(ZEP::ZEPView& view, int mode) const {
    view.showRefFrame = m_showRefFrame->IsOn();
    view.orthoDepthOffset = static_cast<float>(m_orthoEyeDistAdd->Data()[0]);
    // Both flags are cleared first, since a record applied earlier with the track ball On would
    // otherwise keep them after the switch goes Off.
    view.trackBallRotating = false;
    view.trackBallShown = false;
    if (m_showTrackBall->IsOn()) {
        view.trackBallRotating = mode == 2;
        view.trackBallShown = mode == 1 || mode == 2;
    }
    // An answer of false thus has two sources: the switch is Off and the flag was not written, or
    // the mode is, say, 1 and the flag was set to false.
    if (!m_showFocalPlane->IsOn())
        return false;
    view.showFocalPlane = mode == 2 || mode == 3;
    return view.showFocalPlane;
}
