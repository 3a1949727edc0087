/*
 * Holds what scene leaves have in common: the built mark, the spheres for framing, and the
 * questions a leaf cannot answer itself. Link, illustrator and linked name are sought by passing
 * the call up through the parent, so a leaf without a parent answers null or an empty name.
 */
#include "zep/scene/ZEPStateObject.h"

#include "zep/scene/ZEPCompositeObject.h"

namespace ZEP {

osg::Node* ZEPStateObject::GetNode() {
    // Set before BuildNode runs, so an override that asks IsBuilt already gets true.
    m_built = true;
    return BuildNode();
}

// Adds behind what the vector already holds; a hidden leaf adds nothing when visibleOnly is set.
void ZEPStateObject::AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                                           double minLevel) {
    if (visibleOnly && !IsShown())
        return;
    for (const BoundingSphere& sphere : m_boundSpheres)
        if (sphere.level >= minLevel)
            spheres.push_back(sphere);
}

std::vector<BoundingSphere> ZEPStateObject::GetBoundingSpheres(bool visibleOnly, double minLevel) {
    if (!visibleOnly && minLevel <= 0.0)
        return m_boundSpheres;
    std::vector<BoundingSphere> spheres;
    AppendBoundingSpheres(spheres, visibleOnly, minLevel);
    return spheres;
}

void ZEPStateObject::SetBoundingSphereLevel(double level) {
    for (BoundingSphere& sphere : m_boundSpheres)
        sphere.level = level;
}

ZEPCompositeObject* ZEPStateObject::FindLink() {
    return m_parent != nullptr ? m_parent->FindLink() : nullptr;
}

ZEPCompositeObject* ZEPStateObject::FindIllustrator() {
    return m_parent != nullptr ? m_parent->FindIllustrator() : nullptr;
}

std::string ZEPStateObject::GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                                          int elementIndex) {
    ZEPCompositeObject* link = FindLink();
    return link != nullptr ? link->GetLinkedName(picked, x, y, hitPoint, elementIndex) : std::string();
}

} // namespace ZEP
