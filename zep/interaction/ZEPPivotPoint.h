#pragma once
// ZEP::ZEPPivotPoint: the small grey sphere that marks the point the model view's camera turns
// about. The view places it through the composite's position and scale; it never turns.

#include "zep/scene/ZEPCompositeObject.h"

namespace ZEP {

class ZEPPrimitiveSphere;

class ZEPPivotPoint : public ZEPCompositeObject {
public:
    ZEPPivotPoint(ZEPContainer* container, ZEPCompositeObject* parent, bool constructionFlag, bool part);

    // Makes the sphere, mirrors the current view, asks the container for a rebuild and attaches
    // the sphere's node.
    bool OnFirstShow() override;
    // At every call: scale and position (no rotation), then the children.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Makes the grey sphere (once) and marks the pivot point as shown once.
    bool CreateSphere(bool visible);

    ZEPPrimitiveSphere* GetSphere() const { return m_sphere; }

private:
    ZEPPrimitiveSphere* m_sphere = nullptr; // a child
};

} // namespace ZEP
