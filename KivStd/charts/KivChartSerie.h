#pragma once
// KivChartSerie: one data series of a chart. Its texts select recorded study outputs by name:
// "Value" the plotted values (one curve per selected element), "Abscissa" the primary abscissa
// (the study's first abscissa output when empty) and "Abscissa2" the secondary abscissa of 3-D
// charts. "Title" names the series (its own name unless given); "Lines", "PointMarkers" and
// "Surfaces" give each curve its style, one element or row per curve, and "Cursor" marks a data
// point. A series stands in a chart's "Series" folder.
//
// A selection is a name that the chart's scope finds ("Main.Study.Output.Rod.r"), optionally
// followed by indices in brackets ("...Rod.r[1]"). Evaluating the series turns the selections
// into columns of the recorded data: a pointer at row 0 and a stride, so that row r of a column
// is at pointer + r * stride. The columns stay valid until the study's next run resizes its
// outputs; every evaluation rebuilds them. An invalid selection is a fatal
// AErrorInChart_InvalidSerieSelection on the member that holds it.

#include "KivStd/charts/KivChartObject.h"

#include <cstdint>
#include <string>
#include <vector>

class KivOutputFloatLink;
class KivStyleDrawLines;
class KivStyleDrawPointMarkers;
class KivStyleDrawSurfaces;

// One column of recorded data: row r is at data[r * stride].
struct KivChartColumn {
    const double* data = nullptr;
    int stride = 0;
    std::string name;
    double At(int row) const { return data[static_cast<std::ptrdiff_t>(row) * stride]; }
};

// One curve of a series: the output it plots, its column and the element it plots of the output's
// variable.
struct KivChartCurve {
    KivOutputFloatLink* output = nullptr;
    KivChartColumn column;
    int component = 0;
};

// Draws the legend samples of chart series into the caller's drawing context. The desktop
// implements it with OpenGL for the pictures of its chart data grid, so that the series says
// what a sample shows without drawing through a graphics library itself. Coordinates are those of
// the caller's context; thickness is in pixels.
class KivChartLegendSampleDrawer {
public:
    virtual ~KivChartLegendSampleDrawer() = default;
    // A line from x0 to x1 at height y and the depth, in the colour (three numbers from 0 to 1),
    // of the curve's line style: full, or dashed for the hidden style.
    virtual void DrawLine(double x0, double x1, double y, double depth, const double* rgb, double thickness,
                          int lineStyle) = 0;
    // A point marker of the curve's marker style (box, sphere, star, cross or diagonal cross)
    // centred at (x, y) at the depth, in the colour.
    virtual void DrawMarker(double x, double y, double depth, const double* rgb, int markerStyle) = 0;
};

class KivChartSerie : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartSerie)
    KivChartSerie(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivChartSerie() override;

    KivChartSerieTitle& GetTitle() const { return *m_title; }
    KivStringVar& GetAbscissa() const { return *m_abscissa; }
    KivStringVar& GetAbscissa2() const { return *m_abscissa2; }
    KivStringVar& GetValue() const { return *m_value; }
    KivStyleDrawLines& GetLines() const { return *m_lines; }
    KivStyleDrawPointMarkers& GetPointMarkers() const { return *m_pointMarkers; }
    KivChartCursor& GetCursor() const { return *m_cursor; }
    KivStyleDrawSurfaces& GetSurfaces() const { return *m_surfaces; }

    // The series folder and the chart that own the series; null until the load binds them.
    KivChartSeriesFolder* GetOwnerFolder() const { return m_ownerFolder; }
    KivChart* GetOwnerChart() const { return m_ownerChart; }

    // Clears the evaluation record: not valid, no curves, no abscissae.
    virtual void ResetEvaluation();
    // Evaluates the selections into the record and completes the styles for the curves; the
    // first invalid selection is reported (fatal) and leaves the series invalid. An empty "Value"
    // leaves it invalid without a message.
    virtual void Evaluate();

    // Splits the selection text into the search name and its indices and collects the objects
    // that the name designates from the chart's scope; a malformed index is reported on
    // `member`.
    static void ParseSelection(const KivObject* member, KivChart* chart, const std::string& text,
                               std::vector<KivObject*>& objects, std::vector<std::int32_t>& indices);
    // "Abscissa" becomes the complete name of the first abscissa output of the first value
    // output's study; unchanged when the study has none.
    void SetDefaultAbscissa();

    // Binds the owning folder and chart; a series outside a chart is a fatal error. Then the
    // base class's update.
    void Update() override;
    // "KivChartSerie <name> =", the definition one level deeper, ";".
    void WriteModelText(std::ostream& out, int level, const ModelTextOptions& options) const override;

    // Draws the legend sample of value row (curve) `valueRow` through the drawer: the curve's line
    // from x to x + length at height y, in its colour, thickness and line style (nothing for the
    // style "none" or hidden lines), and its point marker at the middle when the series' markers
    // are visible and the curve has a marker style. Nothing for a row the last evaluation did not
    // give.
    void DrawLegendSample(KivChartLegendSampleDrawer& drawer, int valueRow, double x, double y, double depth,
                          double length) const;

    // --- The evaluation record ------------------------------------------------------------------

    bool IsValid() const { return m_valid; }
    int GetCurveCount() const { return static_cast<int>(m_curves.size()); }
    // The rows of the value outputs' storage, including rows the current run has not written.
    int GetRowCount() const { return m_rowCount; }
    // 1, or 2 with a secondary abscissa; 0 before a valid evaluation.
    int GetAbscissaCount() const { return m_abscissaCount; }
    KivOutputFloatLink* GetPrimaryAbscissa() const { return m_abscissaOutputs[0]; }
    KivOutputFloatLink* GetSecondaryAbscissa() const { return m_abscissaOutputs[1]; }
    // Abscissa column 0 (primary) or 1 (secondary).
    const KivChartColumn& GetAbscissaColumn(int i) const {
        return m_abscissaColumns.at(static_cast<std::size_t>(i));
    }
    const std::vector<KivOutputFloatLink*>& GetValueOutputs() const { return m_valueOutputs; }
    const std::vector<int>& GetCurvesPerOutput() const { return m_curvesPerOutput; }
    const KivChartCurve& GetCurve(int k) const { return m_curves.at(static_cast<std::size_t>(k)); }

    // The completed style of curve k (after a valid evaluation): its line and surface colours
    // (three numbers each), line thickness, line style, marker style, marker size and the number
    // of points its markers skip.
    const double* GetCurveLineRGB(int k) const;
    const double* GetCurveSurfaceRGB(int k) const;
    double GetCurveThickness(int k) const;
    std::int32_t GetCurveLineStyle(int k) const;
    std::int32_t GetCurveMarkerStyle(int k) const;
    double GetCurveMarkerSize(int k) const;
    std::int32_t GetCurveMarkerSkip(int k) const;

private:
    // Gives every curve a colour, thickness, line and marker style (see the source).
    void CompleteStyles(int curveCount);
    // The abscissa output of a selection (checks shared by both abscissae); null when the
    // selection is empty and may be.
    KivOutputFloatLink* SelectAbscissa(KivStringVar& member, bool primary,
                                       std::vector<std::int32_t>& indices);

    KivChartSerieTitle* m_title;
    KivStringVar* m_abscissa;
    KivStringVar* m_abscissa2;
    KivStringVar* m_value;
    KivStyleDrawLines* m_lines;
    KivStyleDrawPointMarkers* m_pointMarkers;
    KivChartCursor* m_cursor;
    KivStyleDrawSurfaces* m_surfaces;
    KivChartSeriesFolder* m_ownerFolder = nullptr;
    KivChart* m_ownerChart = nullptr;

    bool m_valid = false;
    int m_rowCount = 0;
    int m_abscissaCount = 0;
    KivOutputFloatLink* m_abscissaOutputs[2] = {nullptr, nullptr};
    std::vector<KivChartColumn> m_abscissaColumns;
    std::vector<KivOutputFloatLink*> m_valueOutputs;
    std::vector<int> m_curvesPerOutput;
    std::vector<KivChartCurve> m_curves;
};
