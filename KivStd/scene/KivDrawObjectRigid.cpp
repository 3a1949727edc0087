/*
 * Gives a drawing its rigid kind and its scene node: both constructors set kind 1 once the base is
 * built, and BuildSceneComposite makes, links and stores the node before the member folders build
 * theirs beneath it.
 */
#include "KivStd/scene/KivDrawObjectRigid.h"

#include "KivStd/scene/ZEPDrawObjectRigid.h"
#include "zep/interaction/ZEPSceneBuild.h"

KivDrawObjectRigid::KivDrawObjectRigid(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)) {
    SetDrawKind(1);
}

KivDrawObjectRigid::KivDrawObjectRigid(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                       PutOff putOff)
    : KivDrawObject(owner, name, std::move(spec), putOff) {
    // The kind is no member, so it is set at once even when the members wait.
    SetDrawKind(1);
}

ZEP::ZEPObject* KivDrawObjectRigid::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                        ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawObjectRigid(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
