/*
 * Holds the look and placement values of a sphere and builds its scene object, a composite with
 * one primitive sphere as its child. The constructor takes the frame from the owner and sets the
 * defaults, and the getters hand out copies of the current values. BuildSceneComposite itself
 * applies just the colour, the visibility and the opacity; it passes neither scale nor position to
 * the primitive.
 */
#include "KivModelLib/mechanics/KivDrawSphere.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawSphere.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"

namespace {

// Copies the first three elements, so the value must hold at least three. Later changes to the
// member do not reach the returned array.
std::array<double, 3> Triple(const KivFloat& value) {
    return {value.Data()[0], value.Data()[1], value.Data()[2]};
}

} // namespace

KivDrawSphere::KivDrawSphere(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)), m_refFrame(AsRefFrame(owner)),
      m_rgb(CreateMember<KivRGB>(this, "RGB", InitDemand::Optional, EvalMoment::ModelSceneVar)),
      m_scaleXYZ(CreateMember<KivVec3>(this, "ScaleXYZ", InitDemand::Optional, EvalMoment::Const)),
      m_position(CreateMember<KivVec3>(this, "Position", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_globalCoord(
          CreateMember<KivSwitchVar>(this, "GlobalCoord", InitDemand::Optional, EvalMoment::Const)) {
    SetDrawKind(2);
    m_rgb->Data()[0] = 0.8;
    m_rgb->Data()[1] = 0.2;
    m_rgb->Data()[2] = 0.2;
    for (int i = 0; i < 3; ++i)
        m_scaleXYZ->Data()[i] = 1.0;
    m_globalCoord->SetOn(false);
}

std::array<double, 3> KivDrawSphere::GetRGB() const {
    return Triple(*m_rgb);
}

std::array<double, 3> KivDrawSphere::GetScaleXYZ() const {
    return Triple(*m_scaleXYZ);
}

std::array<double, 3> KivDrawSphere::GetPositionOffset() const {
    return Triple(*m_position);
}

// One for the sphere, plus what the folder counts among its members. The call names KivFolder, so
// a count made by KivDrawObject would not enter.
int KivDrawSphere::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

ZEP::ZEPObject* KivDrawSphere::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawSphere(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    auto* sphere = new ZEP::ZEPPrimitiveSphere(container, sceneObject, true);
    sphere->SetDetailRatio(0.6);
    const std::array<double, 3> rgb = GetRGB();
    // The colour is set fully opaque here; the model's opacity is applied to the whole composite
    // further down.
    sphere->SetColor(ZEP::Vec3d(rgb[0], rgb[1], rgb[2]), 1.0, ZEP::CommonView);
    sceneObject->AddChild(sphere);
    // The sphere is registered twice: as a child of the composite, and as the primitive the
    // composite can address directly.
    sceneObject->SetPrimitive(sphere);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    // Scenes of the members are built under this composite, so it must exist by now.
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
