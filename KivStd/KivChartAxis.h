#pragma once
// The axes of a chart: KivChartAxis keeps the data range ("MinData", "MaxData") that the chart
// writes from its data and the plotted range ("Min", "Max"), which follows the data with a
// "Margin" (0.05) unless "AutoMin" or "AutoMax" is Off; "Title" names the axis and "Unit1" sets
// its ticks. A new axis asks its unit for 5 divisions and scaled numbers.
//
// KivChartAxisUnit: "Visible", "AutoUnit", "AutoScale" (On), "Divisions" (10), "Unit", the tick
// sizes "TickInside" and "TickOutside" (0), "GridLines" (Off) with "GridLineStyle", the tick
// text ("Text" On, "TextFont", "TextSpace") and its "NumberFormat". It may only stand in an axis.
// All members are Optional, evaluated at Const.

#include "KivStd/KivChartObject.h"

class KivIntVar;
class KivStyleNumeric2;
class KivVar;

class KivChartAxisUnit : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartAxisUnit)
    KivChartAxisUnit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetVisible() const { return *m_visible; }
    KivSwitchVar& GetAutoUnit() const { return *m_autoUnit; }
    KivSwitchVar& GetAutoScale() const { return *m_autoScale; }
    KivIntVar& GetDivisions() const { return *m_divisions; }
    KivVar& GetUnit() const { return *m_unit; }
    KivVar& GetTickInside() const { return *m_tickInside; }
    KivVar& GetTickOutside() const { return *m_tickOutside; }
    KivSwitchVar& GetGridLines() const { return *m_gridLines; }
    KivStyleDrawLine& GetGridLineStyle() const { return *m_gridLineStyle; }
    KivSwitchVar& GetText() const { return *m_text; }
    KivStyleFont3DView& GetTextFont() const { return *m_textFont; }
    KivVar& GetTextSpace() const { return *m_textSpace; }
    KivStyleNumeric2& GetNumberFormat() const { return *m_numberFormat; }

private:
    KivSwitchVar* m_visible;
    KivSwitchVar* m_autoUnit;
    KivSwitchVar* m_autoScale;
    KivIntVar* m_divisions;
    KivVar* m_unit;
    KivVar* m_tickInside;
    KivVar* m_tickOutside;
    KivSwitchVar* m_gridLines;
    KivStyleDrawLine* m_gridLineStyle;
    KivSwitchVar* m_text;
    KivStyleFont3DView* m_textFont;
    KivVar* m_textSpace;
    KivStyleNumeric2* m_numberFormat;
};

class KivChartAxis : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartAxis)
    KivChartAxis(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetVisible() const { return *m_visible; }
    KivVar& GetMinData() const { return *m_minData; }
    KivVar& GetMaxData() const { return *m_maxData; }
    KivVar& GetMin() const { return *m_min; }
    KivVar& GetMax() const { return *m_max; }
    KivSwitchVar& GetAutoMin() const { return *m_autoMin; }
    KivSwitchVar& GetAutoMax() const { return *m_autoMax; }
    KivVar& GetMargin() const { return *m_margin; }
    KivSwitchVar& GetShortenTitleOnOff() const { return *m_shortenTitleOnOff; }
    KivChartTextField& GetTitle() const { return *m_title; }
    KivChartAxisUnit& GetUnit1() const { return *m_unit1; }

private:
    KivSwitchVar* m_visible;
    KivVar* m_minData;
    KivVar* m_maxData;
    KivVar* m_min;
    KivVar* m_max;
    KivSwitchVar* m_autoMin;
    KivSwitchVar* m_autoMax;
    KivVar* m_margin;
    KivSwitchVar* m_shortenTitleOnOff;
    KivChartTextField* m_title;
    KivChartAxisUnit* m_unit1;
};
