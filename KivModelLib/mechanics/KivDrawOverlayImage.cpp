/*
 * Builds the scene object of a flat picture from settings held as member variables. The
 * constructor creates those members with their defaults, and BuildSceneComposite later reads them
 * once and passes them as plain values to the projection overlay. The origin takes a longer path:
 * the global constants form a shared state table, and the position of the chosen constant in that
 * table becomes the anchor number given to the overlay. The table depends on the current global
 * root, so it is compared with that root whenever it is asked for.
 */
#include "KivModelLib/mechanics/KivDrawOverlayImage.h"

#include "KivModelLib/mechanics/ZEPDrawOverlayImage.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPProjectionOverlayImage.h"

#include <string>

namespace {

// The order is part of the contract: a name's index here is the anchor number that reaches the
// overlay, so OriginCenter gives 4. kBottomLeft must move with its entry if the list is reordered.
constexpr const char* kOriginNames[] = {"OriginTopLeft", "OriginTopRight", "OriginBottomLeft",
                                        "OriginBottomRight", "OriginCenter"};
constexpr int kBottomLeft = 2;

KivVar* MakeNumber(KivFolder* owner, const char* name, double value) {
    auto* number = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::RuntimeVar);
    number->Data()[0] = value;
    return number;
}

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    flag->SetOn(on);
    return flag;
}

} // namespace

KivImageOrigin::KivImageOrigin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivEnumVar(owner, name, std::move(spec)) {
    InitStates(&GetStates());
}

const KivEnumStateTable& KivImageOrigin::GetStates() {
    // One table for the whole run (values keep a pointer to it), brought in line with the current
    // global root at every use.
    static KivEnumStateTable states;
    // The lookup goes into a local table first, so the shared one is written only when the result
    // differs from it.
    KivEnumStateTable now;
    if (KivFolder* root = KivTreeRoots::GetGlobalRoot()) {
        for (const char* name : kOriginNames)
            if (auto* state =
                    dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name))))
                now.push_back(state);
    }
    // A partial table would shift the indices: without OriginTopRight, OriginBottomLeft would land
    // at 1 instead of 2. Fewer than five constants therefore give an empty table.
    if (now.size() != std::size(kOriginNames))
        now.clear();
    if (states != now)
        states = now;
    return states;
}

// Compares state pointers, not names. The table holds no null entries, so an unset value matches
// nothing and falls through to 2, as does any value while the table is empty.
int KivImageOrigin::GetAnchorIndex() const {
    const KivEnumStateTable& states = GetStates();
    const KivEnumState* value = Data()[0];
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i] == value)
            return static_cast<int>(i);
    return kBottomLeft;
}

KivDrawOverlayImage::KivDrawOverlayImage(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)), m_positionX(MakeNumber(this, "PositionX", 0.0)),
      m_positionY(MakeNumber(this, "PositionY", 0.0)), m_imageWidth(MakeNumber(this, "ImageWidth", 1.0)),
      m_imageHeight(MakeNumber(this, "ImageHeight", 1.0)),
      m_pixelBasedSizing(MakeSwitch(this, "PixelBasedSizing", false)),
      m_pixelBasedPosition(MakeSwitch(this, "PixelBasedPosition", false)),
      m_automaticAspectRatio(MakeSwitch(this, "AutomaticAspectRatio", true)),
      m_imageFile(CreateMember<KivFileVar>(this, "ImageFile", InitDemand::Obligatory, EvalMoment::Const)),
      m_imageOrigin(
          CreateMember<KivImageOrigin>(this, "ImageOrigin", InitDemand::Optional, EvalMoment::Const)) {
    // With an incomplete root there is no constant to point at, so the value is left as created.
    // GetAnchorIndex still answers 2 then, which keeps the default anchor at the bottom left.
    const KivEnumStateTable& origins = KivImageOrigin::GetStates();
    if (origins.size() == std::size(kOriginNames))
        m_imageOrigin->Data()[0] = origins[kBottomLeft];
    GetOpacity().Data()[0] = 0.0;
}

int KivDrawOverlayImage::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

ZEP::ZEPObject* KivDrawOverlayImage::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                         ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawOverlayImage(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    // Paths are UTF-8 throughout: the name goes to the image reader as it is.
    const std::string path(m_imageFile->GetFileName().GetView());
    // The overlay is created with the new composite as its parent, then both added as a child and
    // registered through SetOverlay. The numbers are passed by their present value, so the
    // composite has to be built again to pick up a changed setting.
    auto* overlay = new ZEP::ZEPProjectionOverlayImage(
        container, sceneObject, true, m_positionX->Data()[0], m_positionY->Data()[0],
        m_imageOrigin->GetAnchorIndex(), m_imageWidth->Data()[0], m_imageHeight->Data()[0], path,
        m_pixelBasedSizing->IsOn(), m_pixelBasedPosition->IsOn(), m_automaticAspectRatio->IsOn());
    sceneObject->AddChild(overlay);
    sceneObject->SetOverlay(overlay);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
