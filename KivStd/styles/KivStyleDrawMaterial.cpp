/*
 * Builds the members of the drawing materials and, for the colour scale, supplies default arrays,
 * checks that their sizes agree and mixes colours from them. At the Const moment MomentHook writes
 * defaults into the arrays the model leaves undefined; EvaluateMembersAtMoment then has the base
 * class evaluate the members and compares the sizes. GetRGB reads the arrays as they stand and
 * evaluates nothing itself, so it depends on both steps having run.
 */
#include "KivStd/styles/KivStyleDrawMaterial.h"

#include "KivStd/styles/StyleSupport.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <cmath>

namespace {

using stylesupport::NumberMember;
using stylesupport::StyleMember;
using stylesupport::SwitchMember;

// A colour given by the system.
KivRGB* Colour(KivFolder* owner, const char* name, double red, double green, double blue) {
    auto* member = StyleMember<KivRGB>(owner, name, EvalMoment::RuntimeVar);
    member->Data()[0] = red;
    member->Data()[1] = green;
    member->Data()[2] = blue;
    member->SetAssignmentState(1);
    return member;
}

// Gives the value the numbers in the shape, as the system's value, unless the model defines it.
void DefaultUnlessDefined(KivFloat& value, std::vector<std::int32_t> shape,
                          const std::vector<double>& numbers) {
    // A value from the model is kept whole, whatever its size; a size that does not fit the other
    // arrays is caught later by EvaluateMembersAtMoment.
    if (value.IsDefinedInModel())
        return;
    AFloatData& data = value.Data();
    // The dimensions must be set before the loop, which takes its length from them. The caller has
    // to pass at least as many numbers as the shape has elements: {7, 3} needs 21.
    data.SetDimensions(shape);
    for (int i = 0; i < data.GetCount(); ++i)
        data[i] = numbers[static_cast<std::size_t>(i)];
    value.SetAssignmentState(1);
}

// The number of entries along the first dimension: 1 for a single value, 0 without elements.
int FirstSize(const KivFloat& value) {
    const AFloatData& data = value.Data();
    if (data.GetCount() == 0)
        return 0;
    // An RGBArray of shape {7, 3} gives 7 here, the number of colours, where GetCount would give
    // 21. A value of rank 0 has no first dimension to ask for.
    return data.GetDimensions()->GetRank() == 0 ? 1 : data.GetDimensions()->GetSize(0);
}

constexpr std::uint32_t kDoneAtConst = 1;

} // namespace

// --- KivStyleDrawMaterialCrease ------------------------------------------------------------------

KivStyleDrawMaterialCrease::KivStyleDrawMaterialCrease(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivStyleDrawMaterial(owner, name, std::move(spec)),
      m_enableCreasing(SwitchMember(this, "EnableCreasing", false, EvalMoment::DesignVar)),
      m_creasingAngle(NumberMember<KivFloatVar>(this, "CreasingAngle", 0.524, EvalMoment::DesignVar)),
      m_enableWireframe(SwitchMember(this, "EnableWireframe", false, EvalMoment::DesignVar)),
      m_enableSmoothing(SwitchMember(this, "EnableSmoothing", true, EvalMoment::DesignVar)) {}

// --- KivStyleDrawMaterial1 -----------------------------------------------------------------------

KivStyleDrawMaterial1::KivStyleDrawMaterial1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleDrawMaterialCrease(owner, name, std::move(spec)), m_rgb(Colour(this, "RGB", 0.6, 0.6, 0.6)),
      m_diffuseRGB(Colour(this, "DiffuseRGB", 0.6, 0.6, 0.6)),
      m_specularRGB(Colour(this, "SpecularRGB", 1.0, 1.0, 1.0)),
      m_emissionRGB(Colour(this, "EmissionRGB", 0.0, 0.0, 0.0)),
      m_shininess(NumberMember<KivFloatVar>(this, "Shininess", 0.7, EvalMoment::RuntimeVar)),
      m_opacity(NumberMember<KivFloatVar>(this, "Opacity", 1.0, EvalMoment::RuntimeVar)) {}

bool KivStyleDrawMaterial1::MomentHook(EvalMoment moment) {
    return moment == EvalMoment::Const;
}

std::uint32_t KivStyleDrawMaterial1::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivStyleDrawMaterialCrease::EvaluateMembersAtMoment(moment);
    // The base class runs at every moment for its effect on the members; at Const its answer is
    // replaced.
    return moment == EvalMoment::Const ? kDoneAtConst : answer;
}

// --- KivStyleDrawMaterialScale -------------------------------------------------------------------

KivStyleDrawMaterialScale::KivStyleDrawMaterialScale(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivStyleDrawMaterialCrease(owner, name, std::move(spec)),
      m_param(StyleMember<KivVar>(this, "Param", EvalMoment::RuntimeVar)),
      m_paramArray(StyleMember<KivVector>(this, "ParamArray", EvalMoment::Const)),
      m_rgbArray(StyleMember<KivRGBs>(this, "RGBArray", EvalMoment::Const)),
      m_opacityArray(StyleMember<KivVector>(this, "OpacityArray", EvalMoment::Const)) {}

bool KivStyleDrawMaterialScale::MomentHook(EvalMoment moment) {
    if (moment != EvalMoment::Const)
        return false;
    // Each array is defaulted on its own. A model that gives only a ParamArray of 3 values still
    // gets 7 colours, and the size check then refuses the scale.
    DefaultUnlessDefined(*m_paramArray, {7}, {0.0, 0.167, 0.333, 0.5, 0.667, 0.833, 1.0});
    DefaultUnlessDefined(*m_rgbArray, {7, 3}, {0.0, 0.0, 0.6, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0,
                                               0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.6, 0.0, 0.0});
    DefaultUnlessDefined(*m_opacityArray, {7}, std::vector<double>(7, 1.0));
    return true;
}

std::uint32_t KivStyleDrawMaterialScale::EvaluateMembersAtMoment(EvalMoment moment) {
    // The members are evaluated first, so that the sizes compared below are those of the final
    // values.
    const std::uint32_t answer = KivStyleDrawMaterialCrease::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return answer;
    const int parameters = FirstSize(*m_paramArray);
    if (FirstSize(*m_rgbArray) != parameters)
        stylesupport::Refuse(
            m_rgbArray,
            "RGBArray must hold the same number of RGB colors as there are parameter values in ParamArray.",
            709);
    if (FirstSize(*m_opacityArray) != parameters)
        stylesupport::Refuse(
            m_opacityArray,
            "OpacityArray must hold the same number of opacity values as there are parameter "
            "values in ParamArray.",
            712);
    return kDoneAtConst;
}

void KivStyleDrawMaterialScale::GetRGB(double x, double* rgb) const {
    const AFloatData& p = m_paramArray->Data();
    const AFloatData& q = m_rgbArray->Data();
    const int n = p.GetCount();
    // Colours lie row by row, colour i at 3 * i, so n parameters need 3 * n entries.
    if (n == 0 || q.GetCount() < 3 * n)
        return;
    int i = 0;
    // Finds the first parameter not below x, which relies on ascending order. The negated
    // comparison also holds when x is not a number, so the search then runs to the end.
    while (i < n && !(p[i] >= x))
        ++i;
    if (i == n)
        i = n - 1; // above the last parameter, or not a number
    // A parameter that is not a number gets the last colour rather than a colour of NaNs.
    const int c = std::isnan(x) || i == 0 ? i : i - 1;
    // Entries c and i enclose x. With the default scale x = 0.25 gives c = 1, i = 2 and f = 0.083
    // / 0.166 = 0.5, halfway between blue and cyan: (0, 0.5, 1). Above the last parameter f
    // exceeds 1: x = 1.167 gives f = 2 and a red of 1 - 2 * 0.4 = 0.2.
    const double span = p[i] - p[c];
    // The span is zero when c equals i, or when x lies above two equal last parameters. The
    // division is then skipped and the colour of entry c is used.
    const double f = span > 0.0 ? (x - p[c]) / span : 0.0;
    for (int k = 0; k < 3; ++k)
        rgb[k] = q[3 * c + k] + f * (q[3 * i + k] - q[3 * c + k]);
}
