/*
 * Builds three fixed grey axis lines once, in the constructor, and afterwards only hands out the
 * transform that holds them.
 */
#include "zep/interaction/ZEPGlobalRef.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>

namespace ZEP {

ZEPGlobalRef::ZEPGlobalRef(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    SetUnlitLines();
    SetLineLike(true);

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const osg::Vec3& axis : {osg::Vec3(1, 0, 0), osg::Vec3(0, 1, 0), osg::Vec3(0, 0, 1)}) {
        vertices->push_back(osg::Vec3(0, 0, 0));
        vertices->push_back(axis);
    }
    geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::DrawElementsUInt> lines = new osg::DrawElementsUInt(GL_LINES);
    for (unsigned index = 0; index < 6; ++index)
        lines->push_back(index);
    geometry->addPrimitiveSet(lines.get());
    SetDrawable(geometry.get());

    // The position stays at the origin, and the lines are in global units from the start.
    SetPosition(Vec3d(0.0, 0.0, 0.0));
    AddDrawable(geometry.get());
    SetColor(Vec3d(0.5, 0.5, 0.5), 1.0, CommonView);
}

ZEPGlobalRef::~ZEPGlobalRef() = default;

osg::Node* ZEPGlobalRef::BuildNode() {
    // Update is empty in this class, so the call matters only to a derived class that overrides
    // it; without a container it is skipped.
    if (const ZEPContainer* container = GetContainer())
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    return GetTransform();
}

} // namespace ZEP
