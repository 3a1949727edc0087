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
// is one. All members are evaluated at Const. The text font of a drawing makes its members when
// something first needs them (see KivFolder::MakeMembers): most drawings show no text.

#include "Kivlang/KivStyle.h"

class KivFloatVar;
class KivIntVar;
class KivRGB;
class KivStringVar;
class KivSwitchVar;

class KivStyleFont : public KivStyle {
    KIV_RUNTIME_CLASS(KivStyleFont)
    KivStyleFont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGB& GetRGB() const { return *Made(m_rgb); }
    KivStringVar& GetFontName() const { return *Made(m_fontName); }
    KivIntVar& GetHeight() const { return *Made(m_height); }
    KivIntVar& GetWidth() const { return *Made(m_width); }
    KivSwitchVar& GetBold() const { return *Made(m_bold); }
    KivSwitchVar& GetItalic() const { return *Made(m_italic); }

protected:
    // A font whose members are made when first needed.
    struct PutOff {};
    KivStyleFont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff);
    void MakeMembersPutOff() override { MakeFontMembers(); }

private:
    void MakeFontMembers();

    KivRGB* m_rgb = nullptr;
    KivStringVar* m_fontName = nullptr;
    KivIntVar* m_height = nullptr;
    KivIntVar* m_width = nullptr;
    KivSwitchVar* m_bold = nullptr;
    KivSwitchVar* m_italic = nullptr;
};

class KivStyleFont3DView : public KivStyleFont {
    KIV_RUNTIME_CLASS(KivStyleFont3DView)
    KivStyleFont3DView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // A font member of `owner` that makes its own members when something first needs them.
    static KivStyleFont3DView* CreatePutOffMember(KivFolder* owner, const char* name, InitDemand demand,
                                                  EvalMoment moment);

    // Takes the data of every member but "Overlay" from the other font (when a chart axis is
    // copied).
    void CopyValues(const KivStyleFont3DView& other);

    KivSwitchVar& GetBillBoardView() const { return *Made(m_billBoardView); }
    KivSwitchVar& GetModelSized() const { return *Made(m_modelSized); }
    KivFloatVar& GetModelScaleHeight() const { return *Made(m_modelScaleHeight); }
    KivFloatVar& GetModelScaleWidth() const { return *Made(m_modelScaleWidth); }
    KivFloatVar& GetRotation() const { return *Made(m_rotation); }
    KivSwitchVar& GetOverlay() const { return *Made(m_overlay); }

protected:
    KivStyleFont3DView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff);
    void MakeMembersPutOff() override {
        KivStyleFont::MakeMembersPutOff();
        Make3DViewMembers();
    }

private:
    void Make3DViewMembers();

    KivSwitchVar* m_billBoardView = nullptr;
    KivSwitchVar* m_modelSized = nullptr;
    KivFloatVar* m_modelScaleHeight = nullptr;
    KivFloatVar* m_modelScaleWidth = nullptr;
    KivFloatVar* m_rotation = nullptr;
    KivSwitchVar* m_overlay = nullptr;
};
