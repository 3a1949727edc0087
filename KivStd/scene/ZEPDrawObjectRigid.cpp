/*
 * Places the drawing's main primitive at its linked object before the common drawing update, and
 * only when geometry is rebuilt.
 */
#include "KivStd/scene/ZEPDrawObjectRigid.h"

#include "KivStd/scene/ZEP3DObject.h"

namespace ZEP {

ZEPDrawObjectRigid::~ZEPDrawObjectRigid() = default;

void ZEPDrawObjectRigid::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry)
        PlacePrimitiveAtLink(GetPrimitive(), GetObject());
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
