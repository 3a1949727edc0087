/*
 * Gives formatted rigid drawings the same placement step as the unformatted ones; colour and the
 * other settings follow in the base update.
 */
#include "KivStd/scene/ZEPDrawObjectRigidFormatted.h"

#include "KivStd/scene/ZEP3DObject.h"

namespace ZEP {

ZEPDrawObjectRigidFormatted::~ZEPDrawObjectRigidFormatted() = default;

void ZEPDrawObjectRigidFormatted::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry)
        PlacePrimitiveAtLink(GetPrimitive(), GetObject());
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
