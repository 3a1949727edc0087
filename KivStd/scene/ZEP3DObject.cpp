/*
 * Moves a scene object's main primitive to the draw position of its linked model object; the
 * rotation is not touched.
 */
#include "KivStd/scene/ZEP3DObject.h"

#include "KivStd/scene/Kiv3DObject.h"
#include "zep/primitives/ZEPPrimitive.h"

namespace ZEP {

void PlacePrimitiveAtLink(ZEPPrimitive* primitive, KivObject* linked) {
    const Kiv3DObject* object = Kiv3DObject::DynamicCast(linked);
    if (primitive == nullptr || object == nullptr)
        return;
    const std::array<double, 3> position = object->GetDrawPosition();
    primitive->SetPosition(Vec3d(position[0], position[1], position[2]));
}

ZEP3DObject::~ZEP3DObject() = default;

void ZEP3DObject::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // The position is set before the base update, so the primitive, itself a child, is updated
    // where it now stands.
    if (rebuildGeometry)
        PlacePrimitiveAtLink(m_primitive, GetObject());
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
