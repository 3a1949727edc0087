#pragma once
// The steps that end the first show of the widget glyphs, handles, illustrators and indicators:
// take the container's current view, ask the container for a rebuild of the scene and attach the
// children just made.

#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Quat>

namespace ZEP {

inline void FinishFirstShow(ZEPCompositeObject& object) {
    ZEPContainer* container = object.GetContainer();
    if (container != nullptr) {
        object.SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    } else {
        object.SetCurrentView(object.GetCurrentView());
    }
    object.AttachPendingChildren();
}

// The osg quaternion of Euler parameters (scalar first).
inline osg::Quat ToQuat(const EulerParameters& e) {
    return osg::Quat(e[1], e[2], e[3], e[0]);
}

inline EulerParameters ToEuler(const osg::Quat& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

} // namespace ZEP
