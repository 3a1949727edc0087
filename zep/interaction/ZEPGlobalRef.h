#pragma once
// ZEP::ZEPGlobalRef: the global reference of a model view: three grey lines of length 1 from
// the origin of the global frame along x, y and z, whatever the model's size.

#include "zep/primitives/ZEPPrimitive.h"

namespace ZEP {

class ZEPGlobalRef : public ZEPPrimitive {
public:
    ZEPGlobalRef(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPGlobalRef() override;

    // Answers the transform (the identity, always).
    osg::Node* BuildNode() override;
    // The lines never change.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override {}
};

} // namespace ZEP
