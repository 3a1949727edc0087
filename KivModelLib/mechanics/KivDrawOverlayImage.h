#pragma once
// KivDrawOverlayImage: an image file shown flat over the model view, like a logo or a legend,
// placed in the view's own coordinates rather than in the model. Its anchor point and size are
// fractions of the view or pixels, counted from the view's bottom-left corner:
//
//   PositionX, PositionY   0, 0        where the anchor sits (RuntimeVar)
//   ImageWidth             1.0         the width (RuntimeVar)
//   ImageHeight            1.0         the height, unless AutomaticAspectRatio (RuntimeVar)
//   PixelBasedSizing       Off         width and height in pixels rather than fractions
//   PixelBasedPosition     Off         the position in pixels rather than fractions
//   AutomaticAspectRatio   On          the height follows from the width and the image's shape
//   ImageFile              (needed)    the picture (PNG or JPEG)
//   ImageOrigin            OriginBottomLeft   which point of the picture sits at the anchor
//
// "Opacity" starts at 0 and does not change the picture, which shows as its file has it. The
// settings are read when the scene is built; later changes show after the scene is built again.
//
// KivImageOrigin: the enumeration of the anchor points, with the global constants OriginTopLeft,
// OriginTopRight, OriginBottomLeft, OriginBottomRight and OriginCenter as states.

#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivEnum.h"

class KivFileVar;
class KivSwitchVar;
class KivVar;

class KivImageOrigin : public KivEnumVar {
    KIV_RUNTIME_CLASS(KivImageOrigin)
    KivImageOrigin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The five anchor constants of the global root, in the order above; empty while the global
    // root does not hold all five.
    static const KivEnumStateTable& GetStates();
    // The anchor number of the value: its place in GetStates (0 top left, 1 top right,
    // 2 bottom left, 3 bottom right, 4 centre); 2 for any other value.
    int GetAnchorIndex() const;
};

class KivDrawOverlayImage : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawOverlayImage)
    KivDrawOverlayImage(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar& GetPositionX() const { return *m_positionX; }
    KivVar& GetPositionY() const { return *m_positionY; }
    KivVar& GetImageWidth() const { return *m_imageWidth; }
    KivVar& GetImageHeight() const { return *m_imageHeight; }
    KivSwitchVar& GetPixelBasedSizing() const { return *m_pixelBasedSizing; }
    KivSwitchVar& GetPixelBasedPosition() const { return *m_pixelBasedPosition; }
    KivSwitchVar& GetAutomaticAspectRatio() const { return *m_automaticAspectRatio; }
    KivFileVar& GetImageFile() const { return *m_imageFile; }
    KivImageOrigin& GetImageOrigin() const { return *m_imageOrigin; }

    // The drawing has no place in the model but is drawn all the same: 1, plus the member
    // folders' counts.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }

    // A ZEP::ZEPDrawOverlayImage holding the overlay picture made from the settings, hidden when
    // "Visible" is Off, with the drawing's opacity and the scene objects of the member folders
    // that draw something; linked and stored as the drawing's scene object; the caller adds it
    // to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivVar* m_positionX;
    KivVar* m_positionY;
    KivVar* m_imageWidth;
    KivVar* m_imageHeight;
    KivSwitchVar* m_pixelBasedSizing;
    KivSwitchVar* m_pixelBasedPosition;
    KivSwitchVar* m_automaticAspectRatio;
    KivFileVar* m_imageFile;
    KivImageOrigin* m_imageOrigin;
};
