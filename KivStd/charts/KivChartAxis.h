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
//
// The unit chooses a "nice" tick spacing (1, 2, 2.5 or 5 times a power of ten) from the requested
// number of divisions of the axis's plotted range, and switches the tick labels to scaled numbers
// when the range reaches magnitudes below 1e-5 or above 1e6.

#include "KivStd/charts/KivChartObject.h"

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

    // With "AutoScale" On, "NumberFormat.Scale" becomes On exactly when an end of the owning
    // axis's plotted range has a decimal logarithm of its magnitude below -5 or above 6; with
    // "AutoUnit" On, "Unit" becomes the nice spacing for "Divisions" divisions of that range. A
    // unit outside an axis works on the range -1 to 1.
    void UpdateAutoUnit();
    // Takes the value of every member of the other unit; the grid-line style, the text font and
    // the number format through their own copies.
    void CopyFrom(const KivChartAxisUnit& other);
    // Fewer than 1 "Divisions" is a fatal error (the spacing would not be finite); then the
    // style's update.
    void Update() override;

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

    // Takes the data range from the smallest and largest data value a and b and derives the
    // plotted range: a range too narrow to show (equal ends, or ends closer than 1e-5 of their
    // magnitude) is widened to whole mantissa steps around the value, then "Min" and "Max" (each
    // only while its switch is On) become a and b moved out by "Margin" times the data range.
    // The unit follows the plotted range, and "ScaleVal" of its number format becomes the power
    // of ten of the larger data magnitude (1 for none).
    void SetDataRange(double a, double b);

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
