#pragma once
// ZEP::ZEPDrawObjectRigidFormatted: the scene object of a formatted rigid drawing
// (KivDrawObjectRigidFormatted) that has no scene object of its own class. Its colour is the
// drawing's "RGB" (ZEPDrawObject); like the rigid drawings' it places its main primitive, when
// it has one, at the drawing's frame when the scene rebuilds geometry.

#include "KivStd/scene/ZEPDrawObject.h"

namespace ZEP {

class ZEPDrawObjectRigidFormatted : public ZEPDrawObject {
public:
    using ZEPDrawObject::ZEPDrawObject;
    ~ZEPDrawObjectRigidFormatted() override;
    // As ZEPDrawObjectRigid::Update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
};

} // namespace ZEP
