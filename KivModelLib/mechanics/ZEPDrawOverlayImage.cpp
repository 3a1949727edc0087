/*
 * Hands the drawing to the base scene object and keeps a pointer to it; the picture itself arrives
 * later through SetOverlay.
 */
#include "KivModelLib/mechanics/ZEPDrawOverlayImage.h"

#include "KivModelLib/mechanics/KivDrawOverlayImage.h"

namespace ZEP {

ZEPDrawOverlayImage::ZEPDrawOverlayImage(ZEPContainer* container, ZEPCompositeObject* parent,
                                         KivDrawOverlayImage* drawing, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing) {}

ZEPDrawOverlayImage::~ZEPDrawOverlayImage() = default;

} // namespace ZEP
