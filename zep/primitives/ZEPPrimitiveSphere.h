#pragma once
// ZEP::ZEPPrimitiveSphere: a sphere of a given size at the primitive's position, turned by its
// orientation; an extra scale per axis or an extra matrix (between scale and rotation) makes it
// an ellipsoid, as the inertia drawings of segments need.

#include "zep/primitives/ZEPPrimitive.h"

#include <osg/Matrixd>

#include <memory>

namespace ZEP {

class ZEPPrimitiveSphere : public ZEPPrimitive {
public:
    ZEPPrimitiveSphere(ZEPContainer* container, ZEPCompositeObject* parent, bool part);

    // The radius in model units.
    void SetSize(double size) { m_size = size; }
    double GetSize() const { return m_size; }
    void SetScale(const Vec3d& scale) { m_scale = scale; }
    // A 4 x 4 matrix, rows first; null changes nothing.
    void SetExtraMatrix(const double (*matrix)[4]);
    bool HasExtraMatrix() const { return m_hasExtraMatrix; }
    // How finely the sphere is tessellated (the scene library's detail ratio).
    void SetDetailRatio(double ratio);

    osg::Node* BuildNode() override;
    // With RebuildGeometry: scale (size times the extra scale), the extra matrix, the rotation
    // and the position, in this order.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // One sphere at the position: size times the largest extra scale.
    void UpdateBoundingSpheres() override;

private:
    double m_size = 1.0;
    Vec3d m_scale{1.0, 1.0, 1.0};
    bool m_hasExtraMatrix = false;
    osg::Matrixd m_extraMatrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The marker of one bounding sphere (ZEPContainer's BoundingSphereMarkerFactory): a coarsely
// tessellated sphere (detail ratio 0.4) with the records given, at the sphere's centre, its
// radius the sphere's but at least 0.01.
std::unique_ptr<ZEPObject> MakeBoundingSphereMarker(ZEPContainer* container, ZEPCompositeObject& parent,
                                                    const BoundingSphere& sphere,
                                                    const ViewRecordMap& records);

} // namespace ZEP
