#pragma once
// ZEP::ZEPWidgetBase: what the scene knows of a drag widget (the widgets themselves, their drags
// and observers, are ZEPWidget.h's). A composite keeps the widgets it owns, deletes them with
// itself and finds the one whose handles the user gripped; a handle (ZEPIllustrator.h) follows
// its widget's owner and tells a drag.

#include <vector>

namespace ZEP {

class ZEPCompositeObject;

class ZEPWidgetBase {
public:
    virtual ~ZEPWidgetBase() = default;
    // The scene objects that the user grips (ZEPCompositeObject::FindWidget looks in them).
    virtual std::vector<ZEPCompositeObject*> GetHandleObjects() const = 0;
    // The composite that owns the widget.
    virtual ZEPCompositeObject* GetOwner() const = 0;
    // Whether a drag is under way.
    virtual bool IsDragging() const = 0;
};

} // namespace ZEP
