#pragma once
// ChartLegendRenderer: renders the legend pictures of a chart data grid, one row per value row
// of the chart's series, into one image: each row shows the curve's line in its colour, width
// and style with its point marker, drawn by the series itself (KivChartSerie::DrawLegendSample)
// through OpenGL 1.x under a lighting set-up of two white lights, on white. It draws in an
// offscreen surface with a compatibility-profile context into a frame buffer object and reads the
// picture back once per rendering; the context is kept for the next rendering. Where the platform
// gives no OpenGL context the renderer answers no image. User-interface thread only.

#include <memory>
#include <utility>
#include <vector>

class KivChartSerie;
class QImage;

class ChartLegendRenderer {
public:
    ChartLegendRenderer();
    ~ChartLegendRenderer();
    ChartLegendRenderer(const ChartLegendRenderer&) = delete;
    ChartLegendRenderer& operator=(const ChartLegendRenderer&) = delete;

    // The picture of the value rows, each (series, value row), `rowHeight` pixels high and
    // `width` wide, from the top; a null image when OpenGL is not available or a size is not
    // positive.
    QImage Render(const std::vector<std::pair<const KivChartSerie*, int>>& rows, int width, int rowHeight);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
