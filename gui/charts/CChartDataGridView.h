#pragma once
// CChartDataGridView: the data grid below the chart of a chart pane. It shows the numbers behind
// the chart, read-only: for every series a block of rows (the study's data abscissae, the
// series' axis abscissae and one row per curve, each value row with a picture of its line in the
// "Legend" column) and one column per recorded sample. Samples the current run has not recorded
// yet, and all of them while the model is not loaded completely, show "x". Ctrl+C copies the
// chart's whole table in the user's locale (decimal separator and "SepSignForClipboard").
// User-interface thread only.

#include "gui/browser/ZavuvGridView.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandRouting.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ANumberFormat;
class CChartPane;
class ChartLegendRenderer;
class KivChartSerie;
class KivOutputFloatLink;
class KivOutputFolder;

class CChartDataGridView : public ZavuvGridView, public CommandTarget {
    Q_OBJECT
public:
    static constexpr unsigned int CopyCommand = CommandId::EditCopy;

    // Registers itself as the pane's data grid and fills itself (hint 0).
    explicit CChartDataGridView(CChartPane* pane, QWidget* parent = nullptr);
    ~CChartDataGridView() override;

    CChartPane* GetPane() const { return m_pane; }
    // Evaluates the chart's series and fills the rows from its "Series" folder, lays the columns
    // out, renders the legend image, lets the pane lay its right side out again, lays the columns
    // out again and redraws.
    void ShowObject(KivObject* object) override;
    // The rows of one series (nothing for another member or a series without data).
    void AddMemberRow(KivObject* member) override;
    // Copies the chart's whole table to the clipboard in the user's locale.
    void CopyCell() override;
    // The sample columns' width: a long negative number in the number format and a blank, at
    // least 40 pixels; measured once.
    int GetSharedColumnWidth() override;

    // The update bus: 202 and 210 rebuild; a worker notification rebuilds at an operation's end
    // or begin and redraws at a state change; then the base.
    virtual void OnDataGridUpdate(const void* sender, std::int64_t hint, void* object);
    // The number format of the GUI settings for every number the grid shows (null: the shortest
    // exact form).
    virtual const ANumberFormat* GetNumberFormat() const;

    void Refresh();
    // Renders the pictures of every value row of the chart into the legend image at the "Legend"
    // column's width; a chart without value rows keeps the image it has.
    void RenderLegendImage();
    // Copy (57634) stops here and does nothing; false for other ids.
    bool OnCmdMsg(unsigned int id) override;

    const QImage& GetLegendImage() const { return m_legendImage; }
    int GetLegendRenderCount() const { return m_legendRenders; }
    // The number of value rows of all series at the last rebuild.
    int GetValueRowCount() const { return m_valueRowCount; }

    // A dotted name rebuilt from its components.
    static std::string NormaliseName(std::string_view name);
    // The name text of a value row: "<v>[0..<n-1>]", then for an output of several elements per
    // sample the element's index in the variable's array, one "[k]" per dimension ("[?]" ends the
    // text at a dimension below 1).
    static std::string ValueRowName(const std::string& valueName, int sampleCount,
                                    const std::vector<std::int32_t>& dimensions, int element);

    // Where a sample cell reads its number: element `offset` + sample × `stride` of the output's
    // recorded data, complete when the output folder says so.
    struct SampleSource {
        KivOutputFloatLink* output = nullptr;
        KivOutputFolder* folder = nullptr;
        int offset = 0;
        int stride = 1;
    };

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    static void FormatSample(std::string& text, ZavuvGridCell& cell, ZavuvGridView& grid);
    void DrawLegendCell(QPainter& painter, const QRect& rectangle, int legendIndex) const;
    void AddAbscissaRow(const std::string& label, const std::string& title, const std::string& name,
                        int index, int count, int samples, SampleSource* source, bool callback);
    SampleSource* NewSource(KivOutputFloatLink* output, KivOutputFolder* folder, int offset, int stride);

    CChartPane* m_pane;
    QImage m_legendImage;
    int m_sampleWidth = -1;
    int m_valueRowCount = 0;
    int m_legendRenders = 0;
    // The legend index of the first value row of the series being added.
    int m_legendBase = 0;
    std::vector<std::unique_ptr<SampleSource>> m_sources;
    std::unique_ptr<ChartLegendRenderer> m_renderer;
};
