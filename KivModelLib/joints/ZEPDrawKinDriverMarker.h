#pragma once
// ZEP::ZEPDrawKinDriverMarker: the scene object of a marker driver's measure drawing: a sphere at
// the marker (the first frame of the driver's Linear measure, RGB1), a sphere at the marker's
// target from the trajectory (TrajectoryPos, RGB3) and a line between them (RGB1) while they are
// at least 1e-4 apart, besides the label of every measure drawing ("KDM").

#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"

class KivKinDriverMarker;

namespace ZEP {

class ZEPDrawKinDriverMarker : public ZEPDrawKinMeasureBase {
public:
    ZEPDrawKinDriverMarker(ZEPContainer* container, ZEPCompositeObject* parent, KivKinDriverMarker* driver,
                           KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part);
    ~ZEPDrawKinDriverMarker() override;
    void BuildGeometry(bool visible) override;
    // The spheres at the marker and its target, and the line between them.
    void UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    ZEPPLine2D* GetLine() const { return m_line; }
    ZEPPrimitiveSphere* GetMarkerSphere() const { return m_markerSphere; }
    ZEPPrimitiveSphere* GetTargetSphere() const { return m_targetSphere; }

private:
    KivKinDriverMarker* m_driver;
    ZEPPLine2D* m_line = nullptr;
    ZEPPrimitiveSphere* m_markerSphere = nullptr;
    ZEPPrimitiveSphere* m_targetSphere = nullptr;
};

} // namespace ZEP
