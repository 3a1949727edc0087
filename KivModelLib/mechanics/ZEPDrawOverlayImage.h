#pragma once
// ZEP::ZEPDrawOverlayImage: the scene object of an overlay image drawing (KivDrawOverlayImage).
// It holds the picture laid over the view (ZEPProjectionOverlayImage), which follows the
// viewport by itself; the object keeps the drawing's visibility.

#include "KivStd/scene/ZEPDrawObject.h"

class KivDrawOverlayImage;

namespace ZEP {

class ZEPProjectionOverlayImage;

class ZEPDrawOverlayImage : public ZEPDrawObject {
public:
    ZEPDrawOverlayImage(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawOverlayImage* drawing,
                        bool constructionFlag, bool part);
    ~ZEPDrawOverlayImage() override;

    // The picture, a child.
    void SetOverlay(ZEPProjectionOverlayImage* overlay) { m_overlay = overlay; }
    ZEPProjectionOverlayImage* GetOverlay() const { return m_overlay; }
    KivDrawOverlayImage* GetDrawing() const { return m_drawing; }

private:
    KivDrawOverlayImage* m_drawing;
    ZEPProjectionOverlayImage* m_overlay = nullptr; // child
};

} // namespace ZEP
