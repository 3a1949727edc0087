/*
 * Lets a hidden drawing go without a scene object until something needs one. DrawingScenePutOff
 * holds the stateless part, one shared answer object per class filter, which decides whether a
 * drawing may wait and speaks for it while it does. DrawingSceneWait holds the flag of a single
 * drawing. PutOff hands the drawing to its parent and sets the flag, SceneOf has the parent build
 * the object on demand, and Start gives the built object its first state according to the flag.
 */
#include "KivStd/scene/DrawingScenePutOff.h"

#include "KivStd/scene/DrawingSceneWait.h"
#include "KivStd/scene/KivDrawObject.h"
#include "zep/scene/ZEPCompositeObject.h"

namespace {

// Whether a member folder of the drawing draws something or may still bring one that does.
bool HoldsDrawings(const KivDrawObject& drawing) {
    // A member put off in place has not been made yet, so whether it draws cannot be told; it
    // counts as a drawing one.
    if (drawing.HasMemberPutOffInPlace())
        return true;
    for (KivObject* member : drawing.GetMembersMade())
        if (member->IsFolder() && static_cast<const KivFolder*>(member)->DrawsAnything())
            return true;
    return false;
}

} // namespace

const DrawingScenePutOff& DrawingScenePutOff::ForFilter(int filter) {
    // The table is indexed by the filter value itself, so its entries must stay in the numeric
    // order of the filter constants, starting at 0. Being static, the entries outlive each parent
    // that keeps a reference to one.
    static const DrawingScenePutOff answers[] = {
        DrawingScenePutOff(ZEP::FilterAll),         DrawingScenePutOff(ZEP::FilterParts),
        DrawingScenePutOff(ZEP::FilterSegments),    DrawingScenePutOff(ZEP::FilterMuscles),
        DrawingScenePutOff(ZEP::FilterJoints),      DrawingScenePutOff(ZEP::FilterForces),
        DrawingScenePutOff(ZEP::FilterKinMeasures), DrawingScenePutOff(ZEP::FilterRefFrames)};
    // A filter outside the table's range gets the FilterAll entry instead of reading past the
    // array.
    return answers[filter >= ZEP::FilterAll && filter <= ZEP::FilterRefFrames ? filter : ZEP::FilterAll];
}

bool DrawingScenePutOff::PutOff(KivDrawObject& drawing, ZEP::ZEPCompositeObject* parent, bool part) const {
    if (parent == nullptr || !drawing.HasMembersPutOff() || drawing.IsVisibleSetOn() ||
        HoldsDrawings(drawing))
        return false;
    return parent->PutOffChild(drawing, part, *this);
}

void DrawingScenePutOff::BuildWaiting(const KivDrawObject& drawing) {
    KivFolder* owner = drawing.GetOwner();
    // Without an owner, or when the owner's scene object is missing or no composite, nothing is
    // built and the drawing goes on waiting.
    ZEP::ZEPObject* ownerScene = owner != nullptr ? owner->GetSceneComposite() : nullptr;
    if (ZEP::ZEPCompositeObject* parent = ownerScene != nullptr ? ownerScene->AsComposite() : nullptr)
        parent->BuildPutOffChild(const_cast<KivDrawObject&>(drawing));
}

void DrawingScenePutOff::StartAsBuiltWithTheScene(ZEP::ZEPCompositeObject& sceneObject) {
    sceneObject.SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject.SetOpacity(KivDrawObject::kDefaultOpacity, ZEP::CommonView, ZEP::FilterAll);
    // The interactive view's reset takes what the history remembers of the common view.
    sceneObject.ResetView(ZEP::InteractiveView, ZEP::FilterAll);
}

void DrawingScenePutOff::CatchUp(ZEP::ZEPCompositeObject& sceneObject) {
    sceneObject.Update(false, false, false);
}

// The cast is unchecked: only folders that are drawings may be passed. PutOff refuses on these
// same two conditions, so the answer is false when a wait begins and turns true once members are
// made or Visible is set to On.
bool DrawingScenePutOff::NeedsScene(const KivFolder& folder) const {
    const auto& drawing = static_cast<const KivDrawObject&>(folder);
    return !drawing.HasMembersPutOff() || drawing.IsVisibleSetOn();
}

// The entry for FilterJoints matches FilterAll and FilterJoints but not FilterForces; the entry
// for FilterAll matches FilterAll alone.
bool DrawingScenePutOff::MatchesFilter(int filter) const {
    return filter == ZEP::FilterAll || filter == m_filter;
}

void DrawingScenePutOff::GetViewState(const KivFolder& folder, ZEP::ViewState& state) const {
    // As a drawing's scene object built hidden with the defaults answers until the user or the
    // model changes it (ZEP::ZEPDrawObject::GetViewState).
    state = ZEP::ViewState{};
    state.name = KivObject::GetCompleteName(&folder);
    state.commonVisible = false;
    state.commonOpacity = KivDrawObject::kDefaultOpacity;
    state.capturedVisible = false;
    state.capturedOpacity = 1.0;
}

// --- DrawingSceneWait ------------------------------------------------------------------------

bool DrawingSceneWait::PutOff(KivDrawObject& drawing, int filter, ZEP::ZEPCompositeObject* parent,
                              bool part) {
    if (!DrawingScenePutOff::ForFilter(filter).PutOff(drawing, parent, part))
        return false;
    // The flag is set after this call, because a drawing's SetSceneComposite ends the wait and
    // would clear it again.
    drawing.SetSceneComposite(nullptr);
    m_waits = true;
    return true;
}

ZEP::ZEPObject* DrawingSceneWait::SceneOf(const KivDrawObject& drawing) const {
    if (m_waits)
        DrawingScenePutOff::BuildWaiting(drawing);
    // The qualified call reads the stored pointer directly. The drawing's own GetSceneComposite
    // answers through SceneOf, so calling that here would recurse.
    return drawing.KivFolder::GetSceneComposite();
}

bool DrawingSceneWait::Start(KivDrawObject& drawing, ZEP::ZEPCompositeObject& sceneObject) {
    // Read before SetSceneComposite, which clears the flag; read afterwards, a drawing that waited
    // would look like one that never did.
    const bool waited = m_waits;
    drawing.SetSceneComposite(&sceneObject);
    if (waited) {
        DrawingScenePutOff::StartAsBuiltWithTheScene(sceneObject);
        return true;
    }
    sceneObject.SetOpacity(drawing.GetOpacitySetting(), ZEP::CommonView, ZEP::FilterAll);
    if (drawing.IsVisibleSetOn())
        sceneObject.SetVisible(true, ZEP::CommonView, ZEP::FilterAll);
    return false;
}
