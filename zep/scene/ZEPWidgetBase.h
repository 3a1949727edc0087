#pragma once
// ZEP::ZEPWidgetBase: what a composite knows of the drag widgets it owns (the widgets themselves,
// their drags and observers, are ZEPWidget.h's): it keeps them, deletes them with itself, and
// finds the one whose handles the user gripped.

#include <vector>

namespace ZEP {

class ZEPCompositeObject;

class ZEPWidgetBase {
public:
    virtual ~ZEPWidgetBase() = default;
    // The scene objects that the user grips (ZEPCompositeObject::FindWidget looks in them).
    virtual std::vector<ZEPCompositeObject*> GetHandleObjects() const = 0;
};

} // namespace ZEP
