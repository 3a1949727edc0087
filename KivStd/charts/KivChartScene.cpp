/*
 * Builds the chart's scene object, gives it the chart's visibility and position, then has the
 * members' scenes built beneath it; the chart counts as one drawable more than its folder.
 */
#include "KivStd/charts/KivChart.h"

#include "KivStd/charts/ZEPChart.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

int KivChart::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

ZEP::ZEPObject* KivChart::BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                              bool part) {
    auto* sceneObject = new ZEP::ZEPChart(container, parent, this, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    const std::array<double, 3> position = GetDrawPosition();
    sceneObject->SetPosition(ZEP::Vec3d(position[0], position[1], position[2]));
    // Comes last, so the composite has its position before members join it.
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
