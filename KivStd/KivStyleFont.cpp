/*
 * Creates the members of a font style and of its 3D-view extension and gives them their starting
 * values. The helpers at the top create a member as Optional and Const and, for switches and
 * numbers, write its first value at once, so the initializer lists read as a table of defaults.
 * The 3D style runs the base constructor first and so already owns the font members when it adds
 * its own. CopyValues later carries values between two styles that already exist.
 */
#include "KivStd/KivStyleFont.h"

#include "KivStd/KivRGBs.h"
#include "KivStd/StyleSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

namespace {

template <typename T> T* Member(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

KivSwitchVar* Switch(KivFolder* owner, const char* name, bool on) {
    auto* member = Member<KivSwitchVar>(owner, name);
    member->SetOn(on);
    return member;
}

KivFloatVar* Number(KivFolder* owner, const char* name, double value) {
    auto* member = Member<KivFloatVar>(owner, name);
    member->Data()[0] = value;
    return member;
}

KivIntVar* Integer(KivFolder* owner, const char* name, int value) {
    auto* member = Member<KivIntVar>(owner, name);
    member->Data()[0] = value;
    return member;
}

} // namespace

KivStyleFont::KivStyleFont(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyle(owner, name, std::move(spec)), m_rgb(Member<KivRGB>(this, "RGB")),
      m_fontName(Member<KivStringVar>(this, "FontName")), m_height(Integer(this, "Height", 50)),
      m_width(Integer(this, "Width", 50)), m_bold(Switch(this, "Bold", false)),
      m_italic(Switch(this, "Italic", false)) {
    // Unlike the sizes and the switches, the name comes from Member without a value, so its
    // default is set here.
    m_fontName->SetStringValue(ACollectedStr::Collect("Times New Roman"));
}

KivStyleFont3DView::KivStyleFont3DView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleFont(owner, name, std::move(spec)), m_billBoardView(Switch(this, "BillBoardView", true)),
      m_modelSized(Switch(this, "ModelSized", true)),
      m_modelScaleHeight(Number(this, "ModelScaleHeight", 1.0)),
      m_modelScaleWidth(Number(this, "ModelScaleWidth", 1.0)), m_rotation(Number(this, "Rotation", 0.0)),
      m_overlay(Switch(this, "Overlay", false)) {}

// Passes pairs to CopyMemberData, the target first in each; only data is assigned, so both styles
// keep their own member objects.
void KivStyleFont3DView::CopyValues(const KivStyleFont3DView& other) {
    stylecheck::CopyMemberData({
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
