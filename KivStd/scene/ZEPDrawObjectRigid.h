#pragma once
// ZEP::ZEPDrawObjectRigid: the scene object of a drawing that follows one rigid frame
// (KivDrawObjectRigid) and has no scene object of its own class. It keeps the common view in
// step with the drawing as every drawing's scene object does (ZEPDrawObject), and places its
// main primitive, when it has one, at the drawing's frame when the scene rebuilds geometry.

#include "KivStd/scene/ZEPDrawObject.h"

namespace ZEP {

class ZEPDrawObjectRigid : public ZEPDrawObject {
public:
    using ZEPDrawObject::ZEPDrawObject;
    ~ZEPDrawObjectRigid() override;
    // With rebuildGeometry and a main primitive, moves the primitive to the position of the
    // linked drawing (Kiv3DObject::GetDrawPosition); then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
};

} // namespace ZEP
