#pragma once
// ZEP::ZEPDrawCamera: the scene object of a camera's drawing (KivDrawCamera): the camera glyph
// (ZEPPrimitiveCamera, its only primitive) at the pose of the camera, scaled by the drawing's
// "ScaleXYZ". Like every drawing's scene object it keeps the common view in step with the
// drawing's visibility, opacity and colour.

#include "KivStd/scene/ZEPDrawObject.h"

class KivDrawCamera;

namespace ZEP {

class ZEPPrimitiveCamera;

class ZEPDrawCamera : public ZEPDrawObject {
public:
    // The drawing's scale comes from `drawObject` when it is a KivDrawCamera.
    ZEPDrawCamera(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawObject* drawObject,
                  bool constructionFlag, bool part);
    ~ZEPDrawCamera() override;

    // The glyph: a child of this object (owned as every child), also its main primitive.
    void SetGlyph(ZEPPrimitiveCamera* glyph);
    ZEPPrimitiveCamera* GetGlyph() const { return m_glyph; }

    // With RebuildGeometry and a glyph: gives the glyph the drawing's "ScaleXYZ" ((0.1, 0.1, 0.1)
    // without a camera drawing) and the drawing's orientation and position; then the drawing's
    // update, which places the glyph.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

private:
    ZEPPrimitiveCamera* m_glyph = nullptr;
    KivDrawCamera* m_drawCamera;
};

} // namespace ZEP
