/*
 * Builds a chart's member tree with its default look and offers the setters and queries that work
 * on it. The constructor creates the series, style, legend and axis members first, because the
 * defaults that follow are written into them. Sizes are held twice, in the style member and in
 * m_boxSizes, and SetSizes writes both. IsAxisUsed reads flags that start out false, while Uses3D
 * works out its answer from the style and the series at each call.
 */
#include "KivStd/charts/KivChart.h"

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <cmath>

namespace {

constexpr double kAxisGrey = 0.25;

void SetGrey(KivRGB& rgb) {
    for (int i = 0; i < 3; ++i)
        rgb.Data()[i] = kAxisGrey;
}

// The font's name, height and the width that goes with the height.
void SetFont(KivStyleFont3DView& font, const std::string& name, int height) {
    font.GetFontName().SetStringAt(ACollectedStr::Collect(name), 0);
    font.GetHeight().Data()[0] = height;
    // Rounding up keeps the width at 1 or more for any positive height; height 12 gives 4.8, hence
    // 5.
    font.GetWidth().Data()[0] = static_cast<std::int32_t>(std::ceil(0.4 * height));
}

} // namespace

KivChart::KivChart(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigid(owner, name, std::move(spec)),
      m_series(CreateMember<KivChartSeriesFolder>(this, "Series", InitDemand::Obligatory, EvalMoment::Const)),
      m_style(CreateMember<KivChartStyleFolder>(this, "Style", InitDemand::Optional, EvalMoment::Const)),
      m_legend(CreateMember<KivChartLegendFolder>(this, "Legend", InitDemand::Optional, EvalMoment::Const)) {
    // The order fixes the axis indices used throughout: 0 and 1 are the abscissas, 2 the values.
    const char* axisNames[3] = {"AbsAxis", "AbsAxis2", "ValueAxis"};
    for (std::size_t axis = 0; axis < 3; ++axis)
        m_axes[axis] =
            CreateMember<KivChartAxis>(this, axisNames[axis], InitDemand::Optional, EvalMoment::Const);
    GetExpectedMembers().Expect(KivChartSerie::GetRuntimeClass(), 0, 0, 0);

    SetGrey(m_style->GetAxes().GetRGB());
    for (KivChartAxis* axis : m_axes) {
        SetGrey(axis->GetUnit1().GetGridLineStyle().GetRGB());
        // Gives each axis a non-empty range of 0 to 1 before any series has been evaluated.
        axis->SetDataRange(0.0, 1.0);
        axis->GetUnit1().GetNumberFormat().GetDigits().Data()[0] = 1;
    }
    m_axes[2]->GetTitle().GetFont().GetRotation().Data()[0] = 90.0;
    // A virtual call inside a constructor runs this class's version, so an override in a derived
    // class does not take part here. It needs m_style, which the initializer list has already
    // created.
    SetSizes(1.0, 1.0, 1.0);
}

KivChart::~KivChart() = default;

void KivChart::SetSizes(double x, double y, double z) {
    m_boxSizes = {x, y, z};
    for (int i = 0; i < 3; ++i)
        m_style->GetSizes().Data()[i] = m_boxSizes[static_cast<std::size_t>(i)];
}

void KivChart::SetDefaultAxisTitles() {
    const KivMemberRange series = KivFolder::FilterMembers<KivChartSerie>(m_series);
    // The first series is dereferenced below, so an empty folder has to leave here, with the
    // titles unchanged.
    if (series.begin() == series.end())
        return;
    const auto* first = static_cast<const KivChartSerie*>(*series.begin());
    const KivStringVar* selections[3] = {&first->GetAbscissa(), &first->GetAbscissa2(), &first->GetValue()};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        m_axes[axis]->GetTitle().GetVisible().SetOn(true);
        // The title takes the name of the selection member itself, not the output that the member
        // selects.
        m_axes[axis]->GetTitle().GetText().SetStringAt(selections[axis]->GetName(), 0);
    }
}

void KivChart::SetFonts(const std::string& fontName, int titleHeight, int axisTitleHeight,
                        int messageHeight) {
    SetFont(m_style->GetTitle().GetFont(), fontName, titleHeight);
    SetFont(m_style->GetMessageFont(), fontName, messageHeight);
    // All three axis titles share one height; the legend's fonts are not touched.
    for (KivChartAxis* axis : m_axes)
        SetFont(axis->GetTitle().GetFont(), fontName, axisTitleHeight);
}

bool KivChart::IsAxisUsed(int axis) const {
    // The range test comes first, so a negative axis returns false before the cast could turn it
    // into a huge index.
    return axis >= 0 && axis < 3 && m_axisUsed[static_cast<std::size_t>(axis)];
}

bool KivChart::Uses3D() const {
    switch (m_style->GetStyle().GetValue()) {
    case KivChartStyle::CartesianChart2D:
        return false;
    case KivChartStyle::CartesianChart3D:
        // The answer follows the series: the same style is flat until a valid series has a
        // secondary abscissa, so it can change when the series do.
        return m_series->AnyValidSerieHasAbscissa2();
    // Every style other than the two Cartesian ones counts as three-dimensional, whatever its
    // series select.
    default:
        return true;
    }
}

void KivChart::SetAutoPosition(bool on) {
    m_style->GetAutoPosition().SetOn(on);
}

void KivChart::SetAutoSizes(bool on) {
    m_style->GetAutoSizes().SetOn(on);
}

void KivChart::SetLinkCursors(bool on) {
    m_style->GetLinkCursors().SetOn(on);
}
