#pragma once
// ZavuvChart: the chart that a chart pane shows, a KivChart with the pane's settings beside the
// chart's own members:
//   View    how the chart window shows the chart (camera, background; ZavuvModelViewProperties)
//   Export  how the chart's tables are written (ZavuvChartExport)
// ZavuvChartExport holds "TextExport" (ZavuvChartTextExport), whose three texts separate the
// columns of the tables written to text files (";"), copied to the clipboard (a tab) and
// written as CSV (",").

#include "KivStd/charts/KivChart.h"
#include "Kivlang/KivFolder.h"

class KivStringVar;
class ZavuvChartExport;
class ZavuvChartTextExport;
class ZavuvModelViewProperties;

class ZavuvChartTextExport : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvChartTextExport)
    ZavuvChartTextExport(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivStringVar& GetSepSignForTxtFile() const { return *m_txtFile; }
    KivStringVar& GetSepSignForClipboard() const { return *m_clipboard; }
    KivStringVar& GetSepSignForCSV() const { return *m_csv; }

private:
    KivStringVar* m_txtFile;
    KivStringVar* m_clipboard;
    KivStringVar* m_csv;
};

class ZavuvChartExport : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvChartExport)
    ZavuvChartExport(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    ZavuvChartTextExport& GetTextExport() const { return *m_textExport; }

private:
    ZavuvChartTextExport* m_textExport;
};

class ZavuvChart : public KivChart {
    KIV_RUNTIME_CLASS(ZavuvChart)
    ZavuvChart(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    ZavuvModelViewProperties& GetView() const { return *m_view; }
    ZavuvChartExport& GetExport() const { return *m_export; }

private:
    ZavuvModelViewProperties* m_view;
    ZavuvChartExport* m_export;
};
