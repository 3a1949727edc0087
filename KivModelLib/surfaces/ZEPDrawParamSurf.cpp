/*
 * Keeps the transform of a parametric surface's scene object in step with its drawing. An Update
 * that rebuilds geometry reads scale, rotation and position once, then gives the same values to
 * the object's own setters and to the OSG matrix, so the two must be changed together. The base's
 * Update runs last and finds the new pose in place.
 */
#include "KivModelLib/surfaces/ZEPDrawParamSurf.h"

#include "KivModelLib/surfaces/KivDrawParamSurf.h"
#include "zep/primitives/ZEPPrimitiveParamGeometry.h"

#include <osg/MatrixTransform>

namespace ZEP {

ZEPDrawParamSurf::ZEPDrawParamSurf(ZEPContainer* container, ZEPCompositeObject* parent,
                                   KivDrawParamSurf* drawing, const Vec3d& scale, const Vec3d& colour,
                                   bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing),
      m_colour(colour) {
    SetScale(scale);
}

ZEPDrawParamSurf::~ZEPDrawParamSurf() = default;

void ZEPDrawParamSurf::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry && m_drawing != nullptr) {
        const std::array<double, 3> scale = m_drawing->GetScaleXYZValues();
        const std::array<double, 4> e = m_drawing->GetDrawRotation();
        const std::array<double, 3> r = m_drawing->GetDrawPosition();
        SetScale(Vec3d(scale[0], scale[1], scale[2]));
        SetRotation({e[0], e[1], e[2], e[3]});
        SetPosition(Vec3d(r[0], r[1], r[2]));
        // OSG multiplies row vectors, so the leftmost factor acts first: scale, then rotate, then
        // translate. The rotation arrives scalar first while osg::Quat takes the scalar last, so
        // {1, 0, 0, 0} becomes Quat(0, 0, 0, 1), the identity.
        GetTransform()->setMatrix(osg::Matrixd::scale(scale[0], scale[1], scale[2]) *
                                  osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                                  osg::Matrixd::translate(r[0], r[1], r[2]));
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
