/*
 * Turns a sphere drawing's scale, offset and frame into one matrix on the object's transform, and
 * passes its RGB on as the object's colour. The matrix is rebuilt only when geometry is, and only
 * once a primitive exists; the colour is sent whenever there is a drawing. Both paths end in the
 * base class's update.
 */
#include "KivModelLib/mechanics/ZEPDrawSphere.h"

#include "KivModelLib/mechanics/KivDrawSphere.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/KivSwitchVar.h"

#include <osg/MatrixTransform>
#include <osg/Quat>

namespace ZEP {

ZEPDrawSphere::ZEPDrawSphere(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSphere* drawSphere,
                             bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawSphere, constructionFlag, part), m_drawSphere(drawSphere) {}

ZEPDrawSphere::~ZEPDrawSphere() = default;

void ZEPDrawSphere::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (m_drawSphere == nullptr) {
        ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
        return;
    }
    if (rebuildGeometry && GetPrimitive() != nullptr) {
        const std::array<double, 3> scale = m_drawSphere->GetScaleXYZ();
        const std::array<double, 3> position = m_drawSphere->GetPositionOffset();
        // OSG treats points as row vectors, so the leftmost factor acts first. With scale 2 and
        // offset (1, 0, 0) the sphere's point (1, 0, 0) lands at (3, 0, 0).
        osg::Matrixd matrix = osg::Matrixd::scale(scale[0], scale[1], scale[2]) *
                              osg::Matrixd::translate(position[0], position[1], position[2]);
        if (const KivRefFrame* frame = m_drawSphere->GetRefFrame()) {
            const std::array<double, 3> r = frame->GetDrawPosition();
            if (!m_drawSphere->GetGlobalCoord().IsOn()) {
                const std::array<double, 4> e = frame->GetDrawRotation();
                // The frame gives the scalar part first, osg::Quat takes it last.
                matrix = matrix * osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0]));
            }
            matrix = matrix * osg::Matrixd::translate(r[0], r[1], r[2]);
        }
        GetTransform()->setMatrix(matrix);
    }
    const std::array<double, 3> rgb = m_drawSphere->GetRGB();
    SetColor(Vec3d(rgb[0], rgb[1], rgb[2]), 1.0, CommonView);
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
