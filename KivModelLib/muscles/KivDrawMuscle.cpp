#include "KivModelLib/muscles/KivDrawMuscle.h"

#include "KivModelLib/muscles/KivMuscle.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"

#include <cmath>

namespace {

// Whether this load has told that a member of a muscle drawing is deprecated; worker thread
// only. Every new muscle drawing clears it, and a model's objects are all made before its Const
// moment.
bool g_deprecationReported = false;

constexpr const char* kDrawOnOffDeprecated =
    "KivDrawMuscle::DrawOnOff is deprecated and will be removed in a future version; its value is being "
    "transferred to the 'Visible' attribute. Alternatively use this parameter for future compatibility.\n  "
    "This message will only be shown once; there may be more occurances.";
constexpr const char* kVisibleOverrides =
    "The 'Visible' setting overrides the value of 'DrawOnOff'. 'DrawOnOff' is deprecated and will be removed "
    "in a future version of Kivano.";
constexpr const char* kTransparencyDeprecated =
    "KivDrawMuscle::Transparency is deprecated and will be removed in a future version; its value is being "
    "transferred to the 'Opacity' attribute. Alternatively use this parameter for future compatibility.\n  "
    "This message will only be shown once; there may be more occurances.";
constexpr const char* kOpacityOverrides =
    "The 'Opacity' setting overrides the value of 'Transparency'. 'Transparency' is deprecated and will be "
    "removed in a future version of Kivano.";

KivVar* Setting(KivFolder* owner, const char* name, double value) {
    auto* made = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    made->Data()[0] = value;
    return made;
}

void SetColour(KivFloat& colour, double r, double g, double b) {
    colour.Data().SetDimensions(std::vector<std::int32_t>{3});
    colour.Data()[0] = r;
    colour.Data()[1] = g;
    colour.Data()[2] = b;
}

void SetMuscleColour(KivFloat& colour) {
    SetColour(colour, 0.5546875, 0.1015625, 0.1171875);
}

// The value truncated toward zero when it is one of 0 to `last`, else 0.
int Mode(const KivVar& value, int last) {
    const double truncated = std::trunc(value.Data()[0]);
    return truncated >= 0.0 && truncated <= last ? static_cast<int>(truncated) : 0;
}

} // namespace

KivDrawMuscle::KivDrawMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawPLine(owner, name, std::move(spec)), m_transparency(Setting(this, "Transparency", 1.0)),
      m_drawOnOff(Setting(this, "DrawOnOff", 1.0)), m_bulging(Setting(this, "Bulging", 0.0)),
      m_colorScale(Setting(this, "ColorScale", 0.0)),
      m_rgbColorScale(CreateMember<KivRGB>(this, "RGBColorScale", InitDemand::Optional, EvalMoment::Const)),
      m_maxStress(Setting(this, "MaxStress", 250000.0)),
      m_drawScaleOnOff(
          CreateMember<KivSwitchVar>(this, "DrawScaleOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_drawScale(CreateMember<KivStyleDrawMaterialScale>(this, "DrawScale", InitDemand::Optional,
                                                          EvalMoment::Const)) {
    SetColour(*m_rgbColorScale, 0.95703125, 0.78515625, 0.78515625);
    m_drawScaleOnOff->SetOn(false);
    // The tube's width follows the muscle, not a thickness of the model's.
    GetThicknessMember().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    GetThicknessMember().Data()[0] = 0.001;
    GetRGBMember().GetMemberSpec().SetInitDemand(InitDemand::Optional);
    SetMuscleColour(GetRGBMember());
    GetAcceptedOwners().Add(KivMuscle::GetRuntimeClass(), true);
    g_deprecationReported = false;
}

void KivDrawMuscle::ReportDeprecated(KivVar& member, const char* text) {
    if (g_deprecationReported)
        return;
    g_deprecationReported = true;
    ASystemMessages::AError_DeprecatedObject(&member, text, AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

bool KivDrawMuscle::MomentHook(EvalMoment moment) {
    const bool base = KivDrawPLine::MomentHook(moment);
    if (moment != EvalMoment::Const)
        return base;
    // The hooks run before the moment's values: the deprecated members are computed here first.
    if (m_drawOnOff->IsDefinedInModel()) {
        m_drawOnOff->Evaluate(EvalMoment::Const, true);
        ReportDeprecated(*m_drawOnOff, kDrawOnOffDeprecated);
        if (GetVisible().IsDefinedInModel())
            KivErrorInObject_IncompleteCodedError(m_drawOnOff, kVisibleOverrides, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        else
            GetVisible().SetOn(m_drawOnOff->Data()[0] != 0.0);
    }
    if (m_transparency->IsDefinedInModel()) {
        m_transparency->Evaluate(EvalMoment::Const, true);
        ReportDeprecated(*m_transparency, kTransparencyDeprecated);
        if (GetOpacity().IsDefinedInModel())
            KivErrorInObject_IncompleteCodedError(m_transparency, kOpacityOverrides, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        else
            GetOpacity().Data()[0] = m_transparency->Data()[0];
    }
    return true;
}

int KivDrawMuscle::GetColorMode() const {
    return Mode(*m_colorScale, 3);
}

int KivDrawMuscle::GetBulgingMode() const {
    return Mode(*m_bulging, 4);
}

KivDrawViaPointMuscle::KivDrawViaPointMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawPLine(owner, name, std::move(spec)) {
    GetThicknessMember().Data()[0] = 0.01;
    SetMuscleColour(GetRGBMember());
}
