#pragma once
// ZEP::ZEP3DObject: the scene object of a 3-D object of the model (Kiv3DObject: segments,
// frames, joints and the other mechanical objects, and the drawings without a scene object of
// their own) — a composite linked to the object, holding the scene objects of its drawable
// members. It draws nothing itself; a main primitive, when one is given, is placed where the
// object is whenever the scene rebuilds geometry.

#include "zep/scene/ZEPComposite.h"

namespace ZEP {

class ZEPPrimitive;

class ZEP3DObject : public ZEPComposite {
public:
    using ZEPComposite::ZEPComposite;
    ~ZEP3DObject() override;
    // With rebuildGeometry and a main primitive, moves the primitive to the position of the
    // linked object (Kiv3DObject::GetDrawPosition); then the children's updates.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    // The main primitive: a child of this object, owned as every child. Null at first.
    void SetPrimitive(ZEPPrimitive* primitive) { m_primitive = primitive; }
    ZEPPrimitive* GetPrimitive() const { return m_primitive; }

private:
    ZEPPrimitive* m_primitive = nullptr;
};

// Moves the primitive to where the linked 3-D object is drawn; nothing without a primitive or a
// linked 3-D object. The 3-D objects and the rigid drawings share it.
void PlacePrimitiveAtLink(ZEPPrimitive* primitive, KivObject* linked);

} // namespace ZEP
