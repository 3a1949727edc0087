#pragma once
// The font styles of a model: how a text is drawn.
//
// KivStyleFont: colour "RGB" (0, 0, 0), "FontName" "Times New Roman", "Height" and "Width" 50,
// "Bold" and "Italic" Off. A chart's message font is one.
//
// KivStyleFont3DView: a font of the 3-D model view, which adds whether the text turns to face
// the camera ("BillBoardView", On), whether its size is in model units ("ModelSized", On) with
// the factors "ModelScaleHeight" and "ModelScaleWidth" (1.0), a "Rotation" (0.0) and whether it
// is drawn over the scene ("Overlay", Off). The "TextFont" of formatted drawings and chart axes
// is one. All members are evaluated at Const.

#include "Kivlang/KivStyle.h"

class KivFloatVar;
class KivIntVar;
class KivRGB;
class KivStringVar;
class KivSwitchVar;

class KivStyleFont : public KivStyle {
    KIV_RUNTIME_CLASS(KivStyleFont)
    KivStyleFont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGB& GetRGB() const { return *m_rgb; }
    KivStringVar& GetFontName() const { return *m_fontName; }
    KivIntVar& GetHeight() const { return *m_height; }
    KivIntVar& GetWidth() const { return *m_width; }
    KivSwitchVar& GetBold() const { return *m_bold; }
    KivSwitchVar& GetItalic() const { return *m_italic; }

private:
    KivRGB* m_rgb;
    KivStringVar* m_fontName;
    KivIntVar* m_height;
    KivIntVar* m_width;
    KivSwitchVar* m_bold;
    KivSwitchVar* m_italic;
};

class KivStyleFont3DView : public KivStyleFont {
    KIV_RUNTIME_CLASS(KivStyleFont3DView)
    KivStyleFont3DView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Takes the data of every member but "Overlay" from the other font (when a chart axis is
    // copied).
    void CopyValues(const KivStyleFont3DView& other);

    KivSwitchVar& GetBillBoardView() const { return *m_billBoardView; }
    KivSwitchVar& GetModelSized() const { return *m_modelSized; }
    KivFloatVar& GetModelScaleHeight() const { return *m_modelScaleHeight; }
    KivFloatVar& GetModelScaleWidth() const { return *m_modelScaleWidth; }
    KivFloatVar& GetRotation() const { return *m_rotation; }
    KivSwitchVar& GetOverlay() const { return *m_overlay; }

private:
    KivSwitchVar* m_billBoardView;
    KivSwitchVar* m_modelSized;
    KivFloatVar* m_modelScaleHeight;
    KivFloatVar* m_modelScaleWidth;
    KivFloatVar* m_rotation;
    KivSwitchVar* m_overlay;
};
