#pragma once
// ZEP::ZEPPLine3D: the points of a polyline drawn as a lit tube (ZEPTube.h), with the per-point
// widths and colours; the muscle drawings build their own rings and hand them to
// BuildTubeGeometry. Opacity and selection rebuild the tube (its colours carry the opacity, its
// StateSet the selection material).

#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPTube.h"

namespace ZEP {

class ZEPPLine3D : public ZEPPLine2D {
public:
    ZEPPLine3D(ZEPContainer* container, ZEPCompositeObject* parent, int mode, bool part);

    void SetOpacity(double opacity, int view, int filter) override;
    void RefreshMaterial() override;
    void ApplySelected(bool selected) override;
    void RebuildGeometry() override;
    osg::ref_ptr<osg::Geometry> BuildGeometry() override;
    virtual osg::ref_ptr<osg::Geometry> BuildTubeGeometry(const std::vector<TubeRing>& rings);
    virtual void BuildTube(const std::vector<TubeRing>& rings, CGeometryBase& sink);

private:
    void UpdateWithContainerFlags();

    TubeBuilder m_builder;
};

} // namespace ZEP
