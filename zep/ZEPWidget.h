#pragma once
// ZEP::ZEPWidget: a drag widget of the scene (a composite owns its widgets). A pick finds the
// widget whose handles contain the picked object; this is the part of the widget protocol that
// the composites use.

#include <vector>

namespace ZEP {

class ZEPCompositeObject;

class ZEPWidget {
public:
    virtual ~ZEPWidget() = default;
    // The scene objects that the user grips to drag the widget.
    virtual std::vector<ZEPCompositeObject*> GetHandleObjects() const = 0;
};

} // namespace ZEP
