/*
 * Builds a chart axis and its tick unit as folders whose members are created with defaults. Each
 * constructor creates its members with itself as their owner and keeps plain pointers, which the
 * getters hand out as references. The unit is itself a member of the axis, so its own defaults are
 * in place before the axis adjusts them.
 */
#include "KivStd/KivChartAxis.h"

#include "KivStd/KivStyleFont.h"
#include "KivStd/KivStyleNumeric2.h"
#include "KivStd/StyleSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

using stylesupport::NumberMember;
using stylesupport::StyleMember;
using stylesupport::SwitchMember;

// Fields are initialised in the order the header declares them, whatever the order written here.
// The two lists agree and should be kept so when a member is added.
KivChartAxisUnit::KivChartAxisUnit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_autoUnit(SwitchMember(this, "AutoUnit", true)), m_autoScale(SwitchMember(this, "AutoScale", true)),
      m_divisions(NumberMember<KivIntVar>(this, "Divisions", 10)), m_unit(StyleMember<KivVar>(this, "Unit")),
      m_tickInside(NumberMember<KivVar>(this, "TickInside", 0.0)),
      m_tickOutside(NumberMember<KivVar>(this, "TickOutside", 0.0)),
      m_gridLines(SwitchMember(this, "GridLines", false)),
      m_gridLineStyle(StyleMember<KivStyleDrawLine>(this, "GridLineStyle")),
      m_text(SwitchMember(this, "Text", true)), m_textFont(StyleMember<KivStyleFont3DView>(this, "TextFont")),
      m_textSpace(StyleMember<KivVar>(this, "TextSpace")),
      m_numberFormat(StyleMember<KivStyleNumeric2>(this, "NumberFormat")) {
    GetAcceptedOwners().Add(KivChartAxis::GetRuntimeClass(), true);
}

KivChartAxis::KivChartAxis(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_minData(StyleMember<KivVar>(this, "MinData")), m_maxData(StyleMember<KivVar>(this, "MaxData")),
      m_min(StyleMember<KivVar>(this, "Min")), m_max(StyleMember<KivVar>(this, "Max")),
      m_autoMin(SwitchMember(this, "AutoMin", true)), m_autoMax(SwitchMember(this, "AutoMax", true)),
      m_margin(NumberMember<KivVar>(this, "Margin", 0.05)),
      m_shortenTitleOnOff(SwitchMember(this, "ShortenTitleOnOff", true)),
      m_title(StyleMember<KivChartTextField>(this, "Title")),
      m_unit1(StyleMember<KivChartAxisUnit>(this, "Unit1")) {
    // Unit1 is the last field to be initialised, so it is complete here. Visible is already On
    // from the unit's constructor; Divisions goes from the unit's 10 to 5, for this axis' unit
    // alone.
    m_unit1->GetVisible().SetOn(true);
    m_unit1->GetDivisions().Data()[0] = 5;
    m_unit1->GetNumberFormat().GetScale().SetOn(true);
}
