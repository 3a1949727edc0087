#pragma once
// The scene objects of hidden drawings, built when first needed. A drawing that is hidden when
// the scene is built, whose members are put off (it holds the defaults of its class) and whose
// member folders draw nothing can leave its scene object unbuilt: its parent keeps it in its
// place (ZEP::ZEPCompositeObject::PutOffChild) and builds it when a walk of the scene needs it,
// when the model shows it or makes its members, or when anyone asks the drawing for its scene
// object (KivFolder::GetSceneComposite: the model tree's show, hide and select, the pick, the
// exports of a drawing). Until then it stands as its scene object would: hidden in every view,
// drawing nothing, its view-history state that of a drawing the user has not touched.
//
// A drawing class that puts its scene off keeps a flag of its own (or a DrawingSceneWait, which
// holds one): its BuildSceneComposite asks PutOff first and builds nothing when that answers
// true, and starts a scene object it builds while the flag is set with StartAsBuiltWithTheScene
// and CatchUp; its GetSceneComposite builds the scene object first while the flag is set
// (BuildWaiting); its SetSceneComposite clears it.

#include "zep/scene/ZEPPutOffScene.h"

class KivDrawObject;
class KivFolder;

namespace ZEP {
class ZEPCompositeObject;
}

class DrawingScenePutOff final : public ZEP::ZEPPutOffScene {
public:
    // The answers for drawings whose scene objects match the class filter `filter` (besides 0),
    // one for each filter of the scene (ZEPTypes.h).
    static const DrawingScenePutOff& ForFilter(int filter);

    // Leaves the drawing's scene object to `parent` when the drawing may wait (see above) and the
    // parent takes it; true when it does.
    bool PutOff(KivDrawObject& drawing, ZEP::ZEPCompositeObject* parent, bool part) const;
    // Builds the drawing's scene object that waits under its owner's scene object.
    static void BuildWaiting(const KivDrawObject& drawing);
    // A scene object built for a drawing that waited starts as the scene's build would have made
    // it (hidden at the default opacity, as the view history remembers it) instead of taking the
    // drawing's settings, and then catches up with them as the updates since would have
    // (CatchUp, an update that rebuilds no geometry).
    static void StartAsBuiltWithTheScene(ZEP::ZEPCompositeObject& sceneObject);
    static void CatchUp(ZEP::ZEPCompositeObject& sceneObject);

    // The model shows the drawing or has made its members.
    bool NeedsScene(const KivFolder& folder) const override;
    bool MatchesFilter(int filter) const override;
    // The drawing's complete name, hidden in the common view at the default opacity, nothing of
    // the user's and nothing selected.
    void GetViewState(const KivFolder& folder, ZEP::ViewState& state) const override;

private:
    explicit DrawingScenePutOff(int filter) : m_filter(filter) {}

    int m_filter;
};
