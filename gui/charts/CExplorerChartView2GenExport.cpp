// The chart view's exports: the "Export Chart" dialog and its files, the data table on the
// clipboard, and the chart redrawn by Python's matplotlib.

#include "gui/charts/CExplorerChartView2Gen.h"

#include "gui/charts/ZavuvChart.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "core/FileReplacement.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kExportChartTitle = "Export Chart";
constexpr const char* kPythonMissing =
    "Unable to display Python Matplotlib chart correctly.\nPlease ensure that you have Python, Numpy and "
    "Matplotlib installed and added to the system path.";
constexpr const char* kPythonFailed =
    "An error occured while trying to generate or display the Python Matplotlib chart.\nPlease note that "
    "this feature requires Python, Numpy and Matplotlib to be installed and added to the system path.";

std::string Text(const KivStringVar& value) {
    return std::string(value.GetStringAt(0).GetView());
}

// The extension of the file name without its dot; empty without one.
std::string ExtensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// The extension of a name filter such as "png (*.png)": "png".
QString FilterExtension(const QString& filter) {
    const qsizetype star = filter.indexOf(QStringLiteral("*."));
    const qsizetype close = filter.indexOf(QLatin1Char(')'), star);
    return star < 0 || close < 0 ? QString() : filter.mid(star + 2, close - star - 2);
}

// Replaces the file with the text whole; a failure is told with the path and the reason, and the
// file stays as it was.
bool WriteWholeFile(const std::string& path, const std::string& text, const char* caption) {
    std::string reason;
    if (ReplaceFileContents(path, text, reason) == FileReplaceResult::Done)
        return true;
    ShowMessageBox("The file '" + path + "' could not be written (" + reason + ").\nNothing was exported.",
                   caption, MessageBoxIcon::Error);
    return false;
}

} // namespace

void CExplorerChartView2Gen::ExportChart() {
    QFileDialog dialog(this, QString::fromUtf8(kExportChartTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    dialog.setNameFilters({QStringLiteral("bmp (*.bmp)"), QStringLiteral("txt (*.txt)"),
                           QStringLiteral("jpeg (*.jpg)"), QStringLiteral("gif (*.gif)"),
                           QStringLiteral("png (*.png)"), QStringLiteral("tiff (*.tif)"),
                           QStringLiteral("py (*.py)"), QStringLiteral("csv (*.csv)")});
    dialog.selectFile(QStringLiteral("untitled"));
    // A name typed without an extension takes that of the chosen type, which then decides the
    // export (and the question before a file is overwritten names the file that is written).
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { dialog.setDefaultSuffix(FilterExtension(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string path = dialog.selectedFiles().front().toStdString();
    const std::string extension = ExtensionOf(path);
    // Exactly these three, letter case included: "chart.TXT" is an image name.
    if (extension == "py" || extension == "txt" || extension == "csv") {
        ExportChartFile(path, extension);
        return;
    }
    SnapshotToFile(path, extension);
}

bool CExplorerChartView2Gen::ExportChartFile(const std::string& path, const std::string& extension) {
    ZavuvChart* chart = GetChart();
    if (chart == nullptr)
        return false;
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const ZavuvChartTextExport& separators = chart->GetExport().GetTextExport();
    if (extension == "py")
        chart->ExportPythonScript(out);
    else if (extension == "txt")
        chart->ExportDataText(out, Text(separators.GetSepSignForTxtFile()), true);
    else if (extension == "csv")
        chart->ExportDataText(out, Text(separators.GetSepSignForCSV()), false);
    else
        return false;
    return WriteWholeFile(path, out.str(), kExportChartTitle);
}

void CExplorerChartView2Gen::CopyChartText() {
    ZavuvChart* chart = GetChart();
    if (chart == nullptr)
        return;
    std::ostringstream out;
    try {
        out.imbue(std::locale(""));
    } catch (const std::runtime_error&) {
        // A user locale the system does not know: the classic one.
    }
    chart->ExportDataText(out, Text(chart->GetExport().GetTextExport().GetSepSignForClipboard()), true,
                          ChartTextNumbers::StreamDecimalSeparator);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(out.str()));
}

std::string CExplorerChartView2Gen::GetPythonChartPath() const {
    KivlangApp* app = GetApplication();
    const std::string folder = app != nullptr ? app->GetLocalAppDataFolder() : std::string();
    return (std::filesystem::path(folder) / "PythonChart.py").string();
}

void CExplorerChartView2Gen::ShowPythonChart() {
    try {
        ZavuvChart* chart = GetChart();
        if (chart == nullptr)
            return;
        const std::string path = GetPythonChartPath();
        std::ostringstream out;
        out.imbue(std::locale::classic());
        chart->ExportPythonScript(out);
        // Python is not started on a script that was not written.
        if (!WriteWholeFile(path, out.str(), kExportChartTitle))
            return;
        if (!QProcess::startDetached(QStringLiteral("python3"), {QString::fromStdString(path)}))
            ShowMessageBox(kPythonMissing);
    } catch (const std::exception&) {
        ShowMessageBox(kPythonFailed);
    }
}
