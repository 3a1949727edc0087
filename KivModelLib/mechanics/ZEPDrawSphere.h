#pragma once
// ZEP::ZEPDrawSphere: the scene object of a sphere drawing (KivDrawSphere): its sphere primitive
// (the drawing's main primitive, of radius 1) placed by the object's transform: scaled by
// ScaleXYZ, moved by Position and then, in a frame, turned and moved with the frame (moved only,
// with GlobalCoord On). The colour follows RGB at every update.

#include "KivStd/scene/ZEPDrawObject.h"

class KivDrawSphere;

namespace ZEP {

class ZEPDrawSphere : public ZEPDrawObject {
public:
    ZEPDrawSphere(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSphere* drawSphere,
                  bool constructionFlag, bool part);
    ~ZEPDrawSphere() override;

    // With RebuildGeometry and a sphere: the transform; then the colour and the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

private:
    KivDrawSphere* m_drawSphere;
};

} // namespace ZEP
