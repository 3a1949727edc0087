/*
 * Writes the data of a chart as separated text or as a Python script, and offers the script as an
 * operation of the class. Both exports gather the series through CollectSeriesData and hand them
 * to a writer function; the script also gets the ranges, tick spacings and titles of the axes.
 * Those axis values are read as they stand, so the operation refreshes the frame and the layout
 * before it writes, and holds the scene's lock meanwhile.
 */
#include "KivStd/charts/KivChart.h"

#include "KivStd/charts/ChartData.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/FileReplacement.h"
#include "core/LogStream.h"
#include "core/ProgramArgOption.h"
#include "zep/scene/ZEPContainer.h"

#include <locale>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

void KivChart::ExportDataText(std::ostream& out, std::string_view separator, bool useUserLocale,
                              ChartTextNumbers numbers) const {
    // The first false lets in valid series whose study has recorded nothing yet.
    WriteChartDataText(out, CollectSeriesData(false, false), separator, useUserLocale, numbers);
}

void KivChart::ExportPythonScript(std::ostream& out) const {
    ChartScriptAxes axes;
    for (std::size_t i = 0; i < 3; ++i) {
        axes.min[i] = m_axes[i]->GetMin().Data()[0];
        axes.max[i] = m_axes[i]->GetMax().Data()[0];
        axes.unit[i] = m_axes[i]->GetUnit1().GetUnit().Data()[0];
        const KivChartTextField& title = m_axes[i]->GetTitle();
        // The text count is tested before element 0 is read. A hidden or missing title leaves the
        // entry as it was constructed.
        if (title.GetVisible().IsOn() && title.GetText().Data().GetCount() > 0)
            axes.title[i] = std::string(title.GetText().GetStringAt(0).GetView());
    }
    // The series' default colours give the spare ones.
    const KivRGBs& defaults = m_series->GetRGBdef();
    // Three numbers make a colour; the integer division drops an incomplete last row, so 30
    // numbers give 10 colours and 32 give 10 as well.
    const int rows = defaults.Data().GetCount() / 3;
    for (int r = 0; r < rows; ++r)
        axes.spareColours.push_back(
            {defaults.Data()[r * 3], defaults.Data()[r * 3 + 1], defaults.Data()[r * 3 + 2]});
    WriteChartPythonScript(out, CollectSeriesData(false, true), axes);
}

AClassOperations* KivChart::GetClassOperations() {
    // Static, because the entries below keep its address and the returned table outlives this
    // call.
    static const CDoClassOperationFunction<KivChart> exportScript(&KivChart::ExportPythonScriptOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Export Python script", &exportScript,
            {ArgumentSpec("f", "file", "Path of the Python script", ProgramArgOption::Text, "script-file")}),
        {},
    };
    static AClassOperations table(KivDrawObjectRigid::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivChart::ExportPythonScriptOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    const std::string path =
        GetOperationSaveFilePath(GetCompleteName(this), "Saving the chart as a Python script...", arguments,
                                 0, context, "py", "Python files (*.py)|*.py|All Files (*.*)|*.*||");
    // Without a path there is nothing to write, and the chart is left without a new evaluation.
    if (path.empty())
        return;
    // The model scene, when there is one, lays the chart out too: under its lock.
    KivSceneHost* host = KivSceneHost::Get();
    ZEP::ZEPContainer* container = host != nullptr ? host->PeekSceneContainer() : nullptr;
    // Declared outside the condition so that the lock lasts until the function returns, over the
    // layout and the writing alike. Without a container it stays empty and nothing is locked.
    std::unique_lock<ZEP::ZEPContainer> sceneLock;
    if (container != nullptr)
        sceneLock = std::unique_lock<ZEP::ZEPContainer>(*container);
    // Must precede UpdateLayout, which works on the series and the starting ranges that this
    // evaluates.
    RefreshFrame();
    UpdateLayout();
    std::string reason;
    const FileReplaceResult result = ReplaceFileByWriting(
        path,
        [this](std::ostream& out) {
            // The classic locale writes a decimal point and no digit grouping, whatever the user's
            // locale is; a number such as 0,5 would read as two values in Python.
            out.imbue(std::locale::classic());
            ExportPythonScript(out);
        },
        reason);
    // Any result but Done becomes a fatal message that joins the kind of failure with the reason
    // filled in by the call.
    if (result != FileReplaceResult::Done)
        RaiseFatal(AErrorInFile(
            path.c_str(),
            ("The Python script could not be written. " + DescribeFileReplaceFailure(result, reason)).c_str(),
            std::nullopt, AUsrIO::FatalError));
    LogStream(LogTargets::System.Info) << "Python script saved successfully.\n";
}
