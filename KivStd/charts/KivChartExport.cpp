#include "KivStd/charts/KivChart.h"

#include "KivStd/charts/ChartData.h"
#include "KivStd/charts/KivChartAxis.h"
#include "Kivlang/KivFloat.h"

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
    }
    WriteChartPythonScript(out, CollectSeriesData(false, true), axes);
}
