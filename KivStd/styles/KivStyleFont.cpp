/*
 * Makes the members of the font styles, either at once in the constructors or, for a font built
 * with the PutOff tag, when something first needs them. Each class keeps its member creation in
 * one method shared by both ways, so the names and defaults are the same whichever is taken. The
 * 3-D members come after those of the plain font in both cases.
 */
#include "KivStd/styles/KivStyleFont.h"

#include "KivStd/styles/StyleSupport.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

using stylesupport::NumberMember;
using stylesupport::StyleMember;
using stylesupport::SwitchMember;

KivStyleFont::KivStyleFont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyle(owner, name, std::move(spec)) {
    MakeFontMembers();
}

KivStyleFont::KivStyleFont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff)
    : KivStyle(owner, name, std::move(spec)) {
    // When putting off is declined the members are made here, so the font does not stay without
    // them.
    if (!PutOffMembers())
        MakeFontMembers();
}

void KivStyleFont::MakeFontMembers() {
    m_rgb = StyleMember<KivRGB>(this, "RGB");
    m_fontName = StyleMember<KivStringVar>(this, "FontName");
    m_height = NumberMember<KivIntVar>(this, "Height", 50);
    m_width = NumberMember<KivIntVar>(this, "Width", 50);
    m_bold = SwitchMember(this, "Bold", false);
    m_italic = SwitchMember(this, "Italic", false);
    m_fontName->SetStringValue(ACollectedStr::Collect("Times New Roman"));
}

KivStyleFont3DView::KivStyleFont3DView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleFont(owner, name, std::move(spec)) {
    Make3DViewMembers();
}

KivStyleFont3DView::KivStyleFont3DView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                       PutOff putOff)
    : KivStyleFont(owner, name, std::move(spec), putOff) {
    // The base constructor has already settled whether to put off; this one only reads the
    // outcome, so both levels act alike. Each constructor makes just its own level's members.
    if (!HasMembersPutOff())
        Make3DViewMembers();
}

KivStyleFont3DView* KivStyleFont3DView::CreatePutOffMember(KivFolder* owner, const char* name,
                                                           InitDemand demand, EvalMoment moment) {
    // The constructor that takes PutOff is protected, so code outside the class gets such a font
    // through this method.
    auto* font = new KivStyleFont3DView(owner, ACollectedStr::Collect(name),
                                        MemberSpec(demand, moment, AccessLevel::Normal), PutOff{});
    font->SetRuntimeClass(KivStyleFont3DView::GetRuntimeClass());
    return font;
}

void KivStyleFont3DView::Make3DViewMembers() {
    m_billBoardView = SwitchMember(this, "BillBoardView", true);
    m_modelSized = SwitchMember(this, "ModelSized", true);
    m_modelScaleHeight = NumberMember<KivFloatVar>(this, "ModelScaleHeight", 1.0);
    m_modelScaleWidth = NumberMember<KivFloatVar>(this, "ModelScaleWidth", 1.0);
    m_rotation = NumberMember<KivFloatVar>(this, "Rotation", 0.0);
    m_overlay = SwitchMember(this, "Overlay", false);
}

void KivStyleFont3DView::CopyValues(const KivStyleFont3DView& other) {
    // Both fonts need their members before the list is built: the 3-D members are passed as plain
    // fields, which are still null in a font that has put them off.
    MakeMembers();
    other.MakeMembers();
    // Each pair names the target first and the source second. A member added to the font is not
    // copied until it has a pair here.
    stylesupport::CopyMemberData({
        {m_billBoardView, other.m_billBoardView},
        {m_modelSized, other.m_modelSized},
        {m_modelScaleHeight, other.m_modelScaleHeight},
        {m_modelScaleWidth, other.m_modelScaleWidth},
        {m_rotation, other.m_rotation},
        {&GetRGB(), &other.GetRGB()},
        {&GetFontName(), &other.GetFontName()},
        {&GetHeight(), &other.GetHeight()},
        {&GetWidth(), &other.GetWidth()},
        {&GetBold(), &other.GetBold()},
        {&GetItalic(), &other.GetItalic()},
    });
}
