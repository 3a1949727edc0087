/*
 * Sets up a muscle drawing's members, carries its deprecated settings over to the new ones, builds
 * its scene tube and prepares its VRML export. The constructor writes the defaults, MomentHook
 * settles visibility and opacity at Const, and BuildSceneComposite reads the result. For the
 * export, UpdateDrawingData works out a colour from the owner muscle's current scalars and keeps
 * it in m_exportColour, which WriteVrml then writes with the path points collected by the base
 * class.
 */
#include "KivModelLib/muscles/KivDrawMuscle.h"

#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/ZEPDrawMuscle.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveMuscle.h"

#include <cmath>
#include <ostream>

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

// Makes a scalar member that a model may leave out; the value written here then stands as its
// default.
KivVar* Setting(KivFolder* owner, const char* name, double value) {
    auto* made = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    made->Data()[0] = value;
    return made;
}

// The shape is set first, since the writes to elements 1 and 2 need room for three values.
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
    // With last = 3, 2.9 gives 2, while 4.0 and -1.0 give 0. A NaN fails both comparisons and
    // gives 0 too, so the cast to int only sees values in range.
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
    // The owner is still tested by a cast wherever the muscle is needed, so a null result is
    // handled there and not assumed away.
    GetAcceptedOwners().Add(KivMuscle::GetRuntimeClass(), true);
    // Re-arms the message for the next Const moment. This works because the drawings are
    // constructed before any of them reaches MomentHook.
    g_deprecationReported = false;
}

void KivDrawMuscle::ReportDeprecated(KivVar& member, const char* text) {
    if (g_deprecationReported)
        return;
    // The mark is set before the report, so it holds even if Report leaves by an exception. Both
    // deprecated members share it: when a model defines both, only the text for DrawOnOff appears,
    // as that member is handled first.
    g_deprecationReported = true;
    ASystemMessages::AError_DeprecatedObject(&member, text, AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

bool KivDrawMuscle::MomentHook(EvalMoment moment) {
    // The base hook runs at every moment and its answer is passed on, except at Const, where this
    // method answers true whatever the base said.
    const bool base = KivDrawPLine::MomentHook(moment);
    if (moment != EvalMoment::Const)
        return base;
    // The hooks run before the moment's values: the deprecated members are computed here first.
    if (m_drawOnOff->IsDefinedInModel()) {
        // Without this the data would still hold the constructor's default and not the model's
        // value, and the default would be copied to Visible.
        m_drawOnOff->Evaluate(EvalMoment::Const, true);
        ReportDeprecated(*m_drawOnOff, kDrawOnOffDeprecated);
        // A value the model gives to Visible is left untouched. Otherwise any DrawOnOff other than
        // 0 switches Visible on, so 0.5 shows the muscle. The override warning does not go through
        // the once-only mark.
        if (GetVisible().IsDefinedInModel())
            KivErrorInObject_IncompleteCodedError(m_drawOnOff, kVisibleOverrides, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        else
            GetVisible().SetOn(m_drawOnOff->Data()[0] != 0.0);
    }
    if (m_transparency->IsDefinedInModel()) {
        // Same order as for DrawOnOff: evaluate, report, then copy unless the model sets Opacity
        // itself.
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

ZEP::ZEPObject* KivDrawMuscle::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawMuscle(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    const auto* muscle = dynamic_cast<const KivMuscle*>(GetOwner());
    const KivVar* lt = muscle != nullptr ? muscle->GetScalar("Lt") : nullptr;
    // Lt is split evenly over the tube's two length arguments: 0.3 gives 0.15 and 0.15. With no
    // muscle as owner, or no Lt scalar, both are 0.
    const double half = lt != nullptr ? 0.5 * lt->Data()[0] : 0.0;
    const double* rgb = GetRGBMember().Data().DoubleElements();
    const double* scale = m_rgbColorScale->Data().DoubleElements();
    auto* tube = new ZEP::ZEPPrimitiveMuscle(container, sceneObject, 0, ZEP::Vec3d(rgb[0], rgb[1], rgb[2]),
                                             ZEP::Vec3d(scale[0], scale[1], scale[2]),
                                             ZEP::Vec3d(0.70703125, 0.40234375, 0.40234375), GetColorMode(),
                                             GetBulgingMode(), half, half, sceneObject, true);
    sceneObject->AddChild(tube);
    sceneObject->SetPrimitive(tube);
    // DrawOnOff decides only when the model defines it and does not define Visible. Once
    // MomentHook has copied the value, both branches give the same answer.
    const bool hidden = GetVisible().IsDefinedInModel() || !m_drawOnOff->IsDefinedInModel()
                            ? !GetVisible().IsOn()
                            : m_drawOnOff->Data()[0] == 0.0;
    if (hidden)
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    // Follows the same precedence as the visibility: Transparency counts only when it is the one
    // setting the model defines.
    const bool ownOpacity = GetOpacity().IsDefinedInModel() || !m_transparency->IsDefinedInModel();
    sceneObject->SetOpacity(ownOpacity ? GetOpacity().Data()[0] : m_transparency->Data()[0], ZEP::CommonView,
                            ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}

void KivDrawMuscle::UpdateDrawingData() {
    auto* muscle = dynamic_cast<KivMuscle*>(GetOwner());
    const std::vector<const double*>& points = GetPoints();
    // Each early return in this method before the colour is computed leaves m_exportColour as it
    // was, which is black until a first pass succeeds. The truncation lets 1.9 count as 1, while
    // 0.9 and 2.0 do not.
    if (std::trunc(m_drawOnOff->Data()[0]) != 1.0 || muscle == nullptr || muscle->GetModel() == nullptr ||
        points.size() < 2)
        return;
    float total = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i) {
        float squared = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = static_cast<float>(points[i][k]) - static_cast<float>(points[i - 1][k]);
            squared += d * d;
        }
        const float length = std::sqrt(squared);
        if (i > 1 && (!std::isfinite(length) || std::fabs(length) > 100.0f))
            return;
        total += length;
    }
    // The sum serves this test alone: a path whose points all coincide gets no new colour.
    if (total == 0.0f)
        return;
    // A scalar the muscle lacks reads as 0, so colour mode 1 without an Activity gives f = 1.
    const auto value = [muscle](const char* name) {
        const KivVar* scalar = muscle->GetScalar(name);
        return scalar != nullptr ? scalar->Data()[0] : 0.0;
    };
    const double f0 = muscle->GetModel()->GetF0();
    // With f0 = 0 the ratio is 0 and no division takes place; mode 2 then gives f = 1 and mode 3
    // gives f = 0.
    const auto ratio = [f0](double x) { return f0 != 0.0 ? x / f0 : 0.0; };
    double f = 0.0;
    // The modes run in opposite directions: more activity or strength moves the colour towards
    // RGB, more tendon force towards RGBColorScale. Other modes keep f = 0, which is RGB itself.
    switch (GetColorMode()) {
    case 1:
        f = 1.0 - value("Activity");
        break;
    case 2:
        f = 1.0 - ratio(value("Strength"));
        break;
    case 3:
        f = ratio(value("Ft"));
        break;
    default:
        break;
    }
    const double* rgb = GetRGBMember().Data().DoubleElements();
    const double* scale = m_rgbColorScale->Data().DoubleElements();
    // Linear blend, without clamping f. With the default colours and activity 0.25 in mode 1, f is
    // 0.75 and red becomes 0.5546875 + 0.75 * 0.40234375, about 0.856.
    for (int k = 0; k < 3; ++k)
        m_exportColour[static_cast<std::size_t>(k)] = static_cast<float>(rgb[k] + f * (scale[k] - rgb[k]));
    if (GetBulgingMode() == 4 && muscle->GetModel()->GetLf0() == 0.0) {
        KivErrorInObject_IncompleteCodedError(
            this, "Muscle bulging is disabled due to zero muscle fiber length", AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        // Writing 0 into the member stops the warning from coming back at the next call while that
        // value stands. It also changes the mode that the activity test below reads.
        m_bulging->Data()[0] = 0.0;
    }
    // Comes after the blend because it replaces the whole colour, whatever the colour mode.
    if (value("Activity") > 1.0 && GetBulgingMode() != 4)
        m_exportColour = {0.9765625f, 0.0f, 0.91796875f};
}

// Writes the points and colour as the last geometry and drawing-data passes left them; nothing is
// recomputed here.
void KivDrawMuscle::WriteVrml(std::ostream& out) {
    const std::vector<const double*>& points = GetPoints();
    out << "Transform {\n"
        << "children [\n"
        << "Shape {\n"
        << "geometry IndexedLineSet {\n"
        << "coord Coordinate {point [\n";
    for (const double* point : points)
        out << point[0] << ' ' << point[1] << ' ' << point[2] << ",\n";
    out << "] }\n"
        << "color Color{ color [" << m_exportColour[0] << ' ' << m_exportColour[1] << ' ' << m_exportColour[2]
        << "] }\n"
        << "coordIndex [";
    // One polyline through the points in their stored order. Three points give coordIndex 0 1 2
    // and colorIndex 0 0 0, each zero naming the single colour listed above.
    for (std::size_t i = 0; i < points.size(); ++i)
        out << i << ' ';
    out << "]\n"
        << "colorIndex [";
    for (std::size_t i = 0; i < points.size(); ++i)
        out << "0 ";
    out << "]\n"
        << "}\n"
        << "} # end of Shape\n"
        << "]} # end of Transform\n";
}

// Overwrites the base class's default values only, so a model can still set both members.
KivDrawViaPointMuscle::KivDrawViaPointMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawPLine(owner, name, std::move(spec)) {
    GetThicknessMember().Data()[0] = 0.01;
    SetMuscleColour(GetRGBMember());
}
