#pragma once
// COutputDocument2Gen: the chart document of a chart pane. It is a language folder, so that the
// pane saves and restores it as model text, and it holds
//   Chart               the chart the pane shows (ZavuvChart), a new document's with Series0
//   DataViewOn          whether the pane shows its data grid
//   ChartViewData, OutputTreeData, AxisSelGridData, ChartGridData, ChartSerieGridData
//                       the window state of the pane's chart view, tree and grids
//   DataViewMaxHeight   the largest share of the pane the data grid takes (0.5)
//   SelectedSerieNum    the number in the name of the selected series ("Series<n>")
// The series of the chart's "Series" folder are named "Series0", "Series1", ... by their
// position; adding and removing series through the document keeps them so.

#include "Kivlang/KivFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CChartSerieGridViewData;
class CModelTreeViewAbstractData;
class KivChart;
class KivChartSerie;
class KivFloatVar;
class KivIntVar;
class KivlangApp;
class KivSwitchVar;
class ZavuvChart;
class ZavuvGridViewData_1DScroll;
class ZavuvGridViewData_2DScroll;
class ZavuvModelViewData;
class ZavuvSettingsKivChart_View;

class COutputDocument2Gen : public KivFolder {
public:
    // A new document: the members above, the chart's colours and axes from the desktop's
    // settings "Chart" of the application and one series, Series0, selected.
    explicit COutputDocument2Gen(KivlangApp* application = nullptr);

    ZavuvChart* GetChart() const { return m_chart; }
    KivSwitchVar& GetDataViewOn() const { return *m_dataViewOn; }
    ZavuvModelViewData& GetChartViewData() const { return *m_chartViewData; }
    KivFloatVar& GetDataViewMaxHeight() const { return *m_dataViewMaxHeight; }
    KivIntVar& GetSelectedSerieNumValue() const { return *m_selectedSerieNum; }

    // A new series at the end of the chart's "Series", named after its position; with
    // `autoColour` it takes the next automatic colour index; with a title, that title.
    KivChartSerie* AddSerie(bool autoColour, std::optional<std::string_view> title = std::nullopt);
    // Deletes the series and names the others after their new positions. The selection follows
    // the selected series: it moves down one when a series before it goes, and when the last
    // series goes while it is selected. Null does nothing.
    void RemoveSerie(KivChartSerie* serie);
    // Deletes every series of "Series"; other members stay.
    void RemoveAllSeries();
    // The series named by "SelectedSerieNum"; null when none bears that name.
    KivChartSerie* GetSelectedSerie() const;
    std::string GetSelectedSerieName() const;
    int GetSelectedSerieNum() const;
    // Above the largest 32-bit signed number: boost::numeric::positive_overflow, nothing stored.
    void SetSelectedSerieNum(std::uint64_t number);
    // Whether "DataViewOn" is On (also the answer), and "DataViewMaxHeight".
    bool GetDataViewState(bool& on, double& maxHeight) const;
    void SetDataViewOn(bool on);

    // The number of series added or left by the document's last add or remove.
    int GetSeriesCount() const { return m_seriesCount; }
    // The automatic colour index the next series takes.
    std::int64_t GetColourCounter() const { return m_colourCounter; }

    // Takes a model's chart as this document's: series are added (no automatic colour, no title)
    // until the document's chart has as many as the source's, the source's values are copied in
    // (CopyChartValues) and the chart is made visible. Null does nothing.
    void LoadChartDefinition(KivChart* source);

    // Copies the values of the source's tree into the destination's: values of like kinds take
    // the source's data (and count as assigned when the source is defined); the series of two
    // series folders pair by position, each taking its partner's name as title before its
    // values; other folders pair their members by name. Unlike kinds do nothing.
    static void CopyChartValues(KivObject* destination, KivObject* source);
    // The direct members of the folder that are series (references followed).
    static int CountChartSeries(const KivFolder* folder);
    static bool IsChartSerie(const KivObject* object);
    // printf with one integer; any length.
    static std::string StringPrintf(const char* format, int value);

private:
    void TakeSettings(ZavuvSettingsKivChart_View& settings);

    ZavuvChart* m_chart;
    KivSwitchVar* m_dataViewOn;
    ZavuvModelViewData* m_chartViewData;
    CModelTreeViewAbstractData* m_outputTreeData;
    ZavuvGridViewData_1DScroll* m_axisSelGridData;
    ZavuvGridViewData_2DScroll* m_chartGridData;
    CChartSerieGridViewData* m_chartSerieGridData;
    KivFloatVar* m_dataViewMaxHeight;
    KivIntVar* m_selectedSerieNum;
    int m_seriesCount = 0;
    std::int64_t m_colourCounter = 0;
};
