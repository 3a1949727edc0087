#pragma once
// KivModelViewObject: a 3-D object that belongs to the model view rather than to the mechanics:
// the base of drawing objects, cameras and scene settings.

#include "KivStd/scene/Kiv3DObject.h"

class KivModelViewObject : public Kiv3DObject {
    KIV_RUNTIME_CLASS(KivModelViewObject)
    using Kiv3DObject::Kiv3DObject;
};
