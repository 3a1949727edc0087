#pragma once
// KivChart: a chart of recorded study results. It is a rigid drawing: inside a 3-D model view it
// stands at and turns with the frame of its owner; the chart panes show, export and edit it.
// Members: "Series" (the series folder, Obligatory), "Style", "Legend" and the three axes
// "AbsAxis", "AbsAxis2" and "ValueAxis" (axis indices 0, 1, 2). Series declared beside "Series"
// are allowed but have no effect.
//
// Beside its members the chart keeps what its layout computes: whether it has data, which axes
// take part, the plotted and data ranges, the scale and the plotting box's sizes and offset.

#include "KivStd/KivDrawObjectRigid.h"

#include <array>
#include <string>

class KivChartAxis;
class KivChartLegendFolder;
class KivChartSeriesFolder;
class KivChartStyleFolder;

class KivChart : public KivDrawObjectRigid {
    KIV_RUNTIME_CLASS(KivChart)
    // Builds the members with the chart's defaults (see the source); these do not count as
    // defined in the model.
    KivChart(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivChart() override;

    KivChartSeriesFolder& GetSeries() const { return *m_series; }
    KivChartStyleFolder& GetStyle() const { return *m_style; }
    KivChartLegendFolder& GetLegend() const { return *m_legend; }
    // Axis 0 is "AbsAxis", 1 "AbsAxis2", 2 "ValueAxis".
    KivChartAxis& GetAxis(int axis) const { return *m_axes.at(static_cast<std::size_t>(axis)); }

    // Sets "Style.Sizes" and the box sizes.
    virtual void SetSizes(double x, double y, double z);
    // With a series in "Series": shows the axis titles and names them after the first series'
    // selection members ("Abscissa", "Abscissa2", "Value"). Without one nothing changes.
    virtual void SetDefaultAxisTitles();
    // The font name and heights of the title, the axis titles and the messages; each width is
    // the ceiling of 0.4 times its height.
    virtual void SetFonts(const std::string& fontName, int titleHeight, int axisTitleHeight,
                          int messageHeight);
    // Whether the axis (0..2) takes part in the plot; false outside 0..2.
    virtual bool IsAxisUsed(int axis) const;

    // "Style.AutoPosition", "Style.AutoSizes" and "Style.LinkCursors" become On or Off.
    void SetAutoPosition(bool on);
    void SetAutoSizes(bool on);
    void SetLinkCursors(bool on);

    // What the layout computed (all per axis index but the flag).
    bool HasData() const { return m_hasData; }
    double GetAxisMin(int axis) const { return m_axisMin.at(static_cast<std::size_t>(axis)); }
    double GetAxisMax(int axis) const { return m_axisMax.at(static_cast<std::size_t>(axis)); }
    double GetAxisRange(int axis) const { return m_axisRange.at(static_cast<std::size_t>(axis)); }
    double GetAxisScale(int axis) const { return m_axisScale.at(static_cast<std::size_t>(axis)); }
    double GetDataMin(int axis) const { return m_dataMin.at(static_cast<std::size_t>(axis)); }
    double GetDataMax(int axis) const { return m_dataMax.at(static_cast<std::size_t>(axis)); }
    const std::array<double, 3>& GetBoxSizes() const { return m_boxSizes; }
    const std::array<double, 3>& GetOriginOffset() const { return m_originOffset; }

protected:
    bool m_hasData = false;
    std::array<bool, 3> m_axisUsed{};
    std::array<double, 3> m_axisMin{};
    std::array<double, 3> m_axisMax{};
    std::array<double, 3> m_axisRange{};
    std::array<double, 3> m_axisScale{};
    std::array<double, 3> m_dataMin{};
    std::array<double, 3> m_dataMax{};
    std::array<double, 3> m_boxSizes{};
    std::array<double, 3> m_originOffset{};

private:
    KivChartSeriesFolder* m_series;
    KivChartStyleFolder* m_style;
    KivChartLegendFolder* m_legend;
    std::array<KivChartAxis*, 3> m_axes{};
};
