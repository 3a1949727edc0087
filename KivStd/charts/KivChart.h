#pragma once
// KivChart: a chart of recorded study results. It is a rigid drawing: inside a 3-D model view it
// stands at and turns with the frame of its owner; the chart panes show, export and edit it.
// Members: "Series" (the series folder, Obligatory), "Style", "Legend" and the three axes
// "AbsAxis", "AbsAxis2" and "ValueAxis" (axis indices 0, 1, 2). Series declared beside "Series"
// are allowed but have no effect.
//
// Beside its members the chart keeps what its layout computes: whether it has data, which axes
// take part, the plotted and data ranges, the scale and the plotting box's sizes and offset.

#include "KivStd/charts/ChartData.h"
#include "KivStd/scene/KivDrawObjectRigid.h"

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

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
    // Whether the chart is drawn in three dimensions: never for CartesianChart2D; for
    // CartesianChart3D when a valid series selects a secondary abscissa.
    virtual bool Uses3D() const;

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

    // --- Layout, data extents and drawing frame ---------------------------------------------------

    // Evaluates the series of "Series": an axis whose "Min" or "Max" the model defines keeps
    // that end (its switch turns Off), the data range starts at the axes' plotted ranges, and
    // the has-data flag tells whether some valid series has recorded rows.
    virtual void EvaluateSeries();
    // Recomputes the plotting box from the series last evaluated: the axes taking part, their
    // data and plotted ranges, the box sizes and scales, the origin offset and, from the series'
    // selections, the axis titles the model leaves undefined.
    virtual void UpdateLayout();
    // The data minimum and maximum of each axis over the rows of the current run of every series
    // with data (see ComputeChartDataExtents).
    virtual void ComputeDataExtents();
    // Writes the plotted data as a table: a line of series titles, a line of column kinds
    // ("AXIS0", "AXIS1", "OUTPUT"), a line of column names, then one line per row with every
    // value in scientific notation with 15 decimals, 22 characters wide in the "C" locale (blank
    // cells as wide), the separator between the columns. The user's locale, when asked for,
    // measures the blank cells. With `numbers` StreamDecimalSeparator the numbers take the
    // decimal separator of the stream's own locale (the clipboard's copy in the user's locale);
    // files keep the decimal point. Series that are not valid are left out.
    virtual void ExportDataText(std::ostream& out, std::string_view separator, bool useUserLocale,
                                ChartTextNumbers numbers = ChartTextNumbers::DecimalPoint) const;
    // Writes a Python script (numpy, matplotlib) that redraws the chart: the series' columns as
    // lists of every number to its last bit, the curves as 2-D lines, 3-D lines, or wireframes
    // over the grid of a two-parameter study, each in a colour of its own (its line colour unless
    // an earlier curve has it), labelled in a legend by its series' title, with the axes' ranges,
    // units and titles. Series that are not valid are left out, and so is a series without a
    // secondary abscissa among 3-D lines.
    virtual void ExportPythonScript(std::ostream& out) const;

    // "Export Python script": the chart laid out over the series' recorded rows (RefreshFrame,
    // UpdateLayout), then its plotting script (ExportPythonScript) written to the file of the
    // argument "-f" (asked for when it is missing); the file is replaced only when the script is
    // complete. A file that cannot be written fails the operation with what failed. This is how
    // a macro or a console run draws a chart without the chart panes.
    AClassOperations* GetClassOperations() override;
    void ExportPythonScriptOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

    // Follows the frame of the owner when that is a 3-D object (its position and rotation), then
    // evaluates the series.
    void RefreshFrame();
    // The axis-aligned box around the plotting box from -0.175 to 1.075 times the box size along
    // each chart axis, placed and turned with the chart's frame.
    void GetBoundingBox(std::array<double, 3>& lower, std::array<double, 3>& upper) const;
    // The drawing scene's passes: the frame refresh and the box above.
    void UpdateGeometry() override { RefreshFrame(); }
    void GetBoundingBox(std::array<double, 3>& lower, std::array<double, 3>& upper) override {
        std::as_const(*this).GetBoundingBox(lower, upper);
    }
    // A chart always draws: 1 (standing at its frame, or at the origin without one) plus the counts
    // of its member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // A ZEP::ZEPChart linked to the chart and stored as its scene object, hidden in the common view
    // when "Visible" is not On, with the scene objects of the member folders that draw something;
    // the caller adds it to `parent`. The scene lays the chart out at every update that brings a
    // new state (RefreshFrame, then UpdateLayout).
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // Cuts the segment p0-p1, in box coordinates, to the plotting box (see ClipSegmentToBox).
    bool ClipSegmentToBox(const std::array<double, 3>& p0, const std::array<double, 3>& p1,
                          std::array<double, 3>& q0, std::array<double, 3>& q1) const;
    // The evaluated records of the valid series (only those with recorded data, when asked),
    // in member order; referenced series too, when asked.
    std::vector<ChartSeriesData> CollectSeriesData(bool onlyWithData, bool withReferences) const;
    // Titles the axes after the series' selections where the model gives no title (see
    // UpdateLayout); with several series they become "Abscissa", "Abscissa2" and "Value".
    void UpdateDefaultAxisTitles();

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
