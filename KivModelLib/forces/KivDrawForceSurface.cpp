/*
 * Holds the colours and connector line switches of a surface contact's drawing and builds its
 * scene object. Unlike a force drawing it puts nothing off: the constructor makes all members, and
 * BuildSceneComposite always returns an object, hidden if need be. The scene object receives both
 * the contact and this drawing.
 */
#include "KivModelLib/forces/KivDrawForceSurface.h"

#include "KivModelLib/forces/KivForceSurfaceContact.h"
#include "KivModelLib/forces/ZEPDrawForceSurface.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

namespace {

// Default colour as red, green and blue; the defaults used below lie between 0 and 1.
KivRGB* Colour(KivFolder* owner, const char* name, double r, double g, double b) {
    auto* made = CreateMember<KivRGB>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->Data()[0] = r;
    made->Data()[1] = g;
    made->Data()[2] = b;
    return made;
}

// Starts Off. The switch is a Const member, whereas the colours are ModelSceneVar.
KivSwitchVar* Switch(KivFolder* owner, const char* name) {
    auto* made = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    made->SetOn(false);
    return made;
}

} // namespace

// The initialisers run in the order the header declares the fields, so the members are created in
// that order too; keep both lists alike.
KivDrawForceSurface::KivDrawForceSurface(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)), m_surf1(Colour(this, "DrawSurf1RGB", 0, 0, 0)),
      m_surf2(Colour(this, "DrawSurf2RGB", 1, 1, 1)), m_masterSlave(Switch(this, "MasterSlaveConnectorLine")),
      m_slaveMaster(Switch(this, "SlaveMasterConnectorLine")),
      m_masterSlaveRGB(Colour(this, "MasterSlaveConnectorLineRGB", 0, 1, 0)),
      m_slaveMasterRGB(Colour(this, "SlaveMasterConnectorLineRGB", 1, 0, 1)) {
    GetAcceptedOwners().Add(KivForceSurfaceContact::GetRuntimeClass(), true);
}

KivDrawForceSurface::~KivDrawForceSurface() = default;

KivForceSurfaceContact* KivDrawForceSurface::GetContact() const {
    // The cast also gives null when there is no owner.
    return dynamic_cast<KivForceSurfaceContact*>(GetOwner());
}

int KivDrawForceSurface::CountDrawables() const {
    // One for this drawing's own composite, plus those of the members below it.
    return 1 + KivFolder::CountSceneObjects();
}

ZEP::ZEPObject* KivDrawForceSurface::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                         ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawForceSurface(container, parent, GetContact(), this, false, part);
    sceneObject->BuildGeometry(true);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    // Only the hidden case needs a call; the object exists either way.
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetObject(this);
    // Stored before the member scenes are built, so the drawing already knows its composite while
    // they are made.
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
