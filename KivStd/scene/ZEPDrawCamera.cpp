/*
 * Keeps a camera glyph at the scale and pose of its drawing, refreshed only when geometry is
 * rebuilt. The scale comes from the drawing given to the constructor, the pose from the linked
 * object.
 */
#include "KivStd/scene/ZEPDrawCamera.h"

#include "KivStd/scene/KivCamera.h"
#include "Kivlang/KivFloat.h"
#include "zep/primitives/ZEPPrimitiveCamera.h"

namespace ZEP {

ZEPDrawCamera::ZEPDrawCamera(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawObject* drawObject,
                             bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawObject, constructionFlag, part),
      m_drawCamera(LanguageCast<KivDrawCamera>(drawObject)) {}

ZEPDrawCamera::~ZEPDrawCamera() = default;

void ZEPDrawCamera::SetGlyph(ZEPPrimitiveCamera* glyph) {
    // Kept beside the base's pointer because scale and orientation are set through the camera
    // type; both must name the same glyph.
    m_glyph = glyph;
    SetPrimitive(glyph);
}

void ZEPDrawCamera::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry && m_glyph != nullptr) {
        Vec3d scale(0.1, 0.1, 0.1);
        if (m_drawCamera != nullptr) {
            const KivVec3& values = m_drawCamera->GetScaleXYZ();
            scale.set(values.Data()[0], values.Data()[1], values.Data()[2]);
        }
        m_glyph->SetScale(scale);
        // Without a linked 3-D object the glyph still gets its scale but keeps its earlier pose.
        if (const auto* drawing = Kiv3DObject::DynamicCast(GetObject())) {
            const std::array<double, 4> rotation = drawing->GetDrawRotation();
            const std::array<double, 3> position = drawing->GetDrawPosition();
            m_glyph->SetOrientation({rotation[0], rotation[1], rotation[2], rotation[3]});
            m_glyph->SetPosition(Vec3d(position[0], position[1], position[2]));
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
