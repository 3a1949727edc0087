/*
 * Draws the points of the base polyline as a lit tube: the lists become rings, and the tube
 * builder turns the rings into geometry. Opacity and selection are built into that geometry, so
 * changing either marks it as changed and runs Update to replace it.
 */
#include "zep/primitives/ZEPPLine3D.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/Material>

namespace ZEP {

ZEPPLine3D::ZEPPLine3D(ZEPContainer* container, ZEPCompositeObject* parent, int mode, bool part)
    : ZEPPLine2D(container, parent, mode, part) {
    // The base constructor has just turned lighting off for a flat line, so this has to come after
    // it.
    SetGeodeMode(GL_LIGHTING, true);
}

// The mark set by the callers makes Update rebuild even when each flag passed is false.
void ZEPPLine3D::UpdateWithContainerFlags() {
    const ZEPContainer* container = GetContainer();
    if (container != nullptr)
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    else
        Update(false, false, false);
}

void ZEPPLine3D::SetOpacity(double opacity, int view, int filter) {
    // The record must hold the new opacity before the rebuild reads it for the ring colours.
    ZEPPrimitive::SetOpacity(opacity, view, filter);
    MarkGeometryChanged(true);
    UpdateWithContainerFlags();
}

void ZEPPLine3D::ApplySelected(bool selected) {
    // Only the record is written here; BuildTubeGeometry puts the selection material on the new
    // geometry when the record says selected.
    AppliedRecord().selected = selected;
    MarkGeometryChanged(true);
    UpdateWithContainerFlags();
}

void ZEPPLine3D::RefreshMaterial() {
    if (GetCurrentRecord().selected && GetDrawable() != nullptr && GetContainer() != nullptr)
        GetDrawable()->getOrCreateStateSet()->setAttribute(GetContainer()->GetSelectionMaterial(),
                                                           osg::StateAttribute::ON);
}

void ZEPPLine3D::RebuildGeometry() {
    if (osg::Drawable* old = GetDrawable())
        RemoveDrawable(old);
    osg::ref_ptr<osg::Geometry> geometry = BuildGeometry();
    SetDrawable(geometry.get());
    if (geometry == nullptr)
        return;
    AddDrawable(geometry.get());
    geometry->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    SetFaceMode(GetFaceMode());
    ApplyBlending();
}

osg::ref_ptr<osg::Geometry> ZEPPLine3D::BuildGeometry() {
    if (GetMode() != 0)
        return nullptr;
    const std::vector<TubeRing> rings =
        TubeRingsOf(Points(), Widths(), Colours(), GetCurrentRecord().opacity);
    // One ring encloses no length, so fewer than two leave the line without a drawable.
    if (rings.size() < 2)
        return nullptr;
    return BuildTubeGeometry(rings);
}

osg::ref_ptr<osg::Geometry> ZEPPLine3D::BuildTubeGeometry(const std::vector<TubeRing>& rings) {
    osg::ref_ptr<osg::Geometry> geometry = m_builder.BuildTubeGeometry(rings);
    if (GetCurrentRecord().selected && GetContainer() != nullptr)
        geometry->getOrCreateStateSet()->setAttribute(GetContainer()->GetSelectionMaterial(),
                                                      osg::StateAttribute::ON);
    SetSubclassNode(geometry.get());
    // The qualified call skips overrides and takes the spheres from the stored points, not from
    // the rings passed in.
    ZEPPLine2D::UpdateBoundingSpheres();
    return geometry;
}

void ZEPPLine3D::BuildTube(const std::vector<TubeRing>& rings, CGeometryBase& sink) {
    m_builder.BuildTube(rings, sink);
}

} // namespace ZEP
