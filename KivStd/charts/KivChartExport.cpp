#include "KivStd/charts/KivChart.h"

#include "KivStd/charts/ChartData.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

#include <vector>

void KivChart::ExportDataText(std::ostream& out, std::string_view separator, bool useUserLocale,
                              ChartTextNumbers numbers) const {
    WriteChartDataText(out, CollectSeriesData(false, false), separator, useUserLocale, numbers);
}

void KivChart::ExportPythonScript(std::ostream& out) const {
    ChartScriptAxes axes;
    for (std::size_t i = 0; i < 3; ++i) {
        axes.min[i] = m_axes[i]->GetMin().Data()[0];
        axes.max[i] = m_axes[i]->GetMax().Data()[0];
        axes.unit[i] = m_axes[i]->GetUnit1().GetUnit().Data()[0];
        const KivChartTextField& title = m_axes[i]->GetTitle();
        if (title.GetVisible().IsOn() && title.GetText().Data().GetCount() > 0)
            axes.title[i] = std::string(title.GetText().GetStringAt(0).GetView());
    }
    // The series' default colours give the spare ones.
    const KivRGBs& defaults = m_series->GetRGBdef();
    const int rows = defaults.Data().GetCount() / 3;
    for (int r = 0; r < rows; ++r)
        axes.spareColours.push_back(
            {defaults.Data()[r * 3], defaults.Data()[r * 3 + 1], defaults.Data()[r * 3 + 2]});
    WriteChartPythonScript(out, CollectSeriesData(false, true), axes);
}
