/*
 * Turns the evaluated series of a chart into a table of recorded samples and keeps it current
 * while a calculation runs. ShowObject is the one way to rebuild: it evaluates the series, refills
 * the rows through AddMemberRow, lays the columns out and renders the legend pictures. Cells of
 * value rows and axis abscissae hold no numbers but a pointer to a SampleSource, from which
 * FormatSample reads, so a repaint is enough to show new samples. The sources must therefore live
 * as long as the rows that point to them. Legend indices have to count curves in the same order in
 * AddMemberRow and RenderLegendImage.
 */
#include "gui/charts/CChartDataGridView.h"

#include "gui/charts/CChartPane.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartLegendRenderer.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/ANumberFormat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AData.h"
#include "core/AUsrMsg.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>

const ANumberFormat* GridChartNumberStyle(KivlangApp* application);

namespace {

std::string FormatNumber(const ANumberFormat* format, double value) {
    return format != nullptr ? format->FormatNumber(value) : FormatNumberRoundTrip(value);
}

// Returns null together with a count of 0 when there is no output, no data or no element, so
// callers can test the pointer alone before they compare an index with the count.
const double* RecordedData(const KivOutputFloatLink* output, int& count) {
    const AData* data = output != nullptr ? output->GetData() : nullptr;
    count = data != nullptr ? data->GetCount() : 0;
    return count > 0 ? data->DoubleElements() : nullptr;
}

std::string RangeName(const std::string& name, int index, int count, int samples) {
    // With 10 samples a sole abscissa "t" becomes "t[0..9]"; as the second of two it becomes
    // "t[1][0..9]", the index telling them apart.
    if (count == 1)
        return name + "[0.." + std::to_string(samples - 1) + "]";
    return name + "[" + std::to_string(index) + "][0.." + std::to_string(samples - 1) + "]";
}

// The variable's sizes of an output (its list ends with -2).
std::vector<std::int32_t> VariableSizes(const KivOutputFloatLink& output) {
    std::vector<std::int32_t> sizes;
    const std::int32_t* list = output.GetVariableDimensions();
    for (int i = 0; list != nullptr && i < output.GetVariableRank(); ++i)
        sizes.push_back(list[i]);
    return sizes;
}

// Whether the folder's list of recorded state counts is empty or starts with 0 or more.
bool HasStateCounts(const KivOutputFolder& folder) {
    const KivInt& counts = folder.GetAbscissaFolder().GetStateCountData();
    return counts.Data().GetCount() == 0 || counts.Data()[0] >= 0;
}

} // namespace

CChartDataGridView::CChartDataGridView(CChartPane* pane, QWidget* parent)
    : ZavuvGridView(parent), m_pane(pane), m_renderer(std::make_unique<ChartLegendRenderer>()) {
    setObjectName(QStringLiteral("CChartDataGridView"));
    SetSelectionDisabled(true);
    m_noHorizontalScrolling = 0;
    TPositionDescriptor record;
    record.kind = 2;
    for (const char* title : {"N", "Title", "Legend", "Name"})
        AddColumn(title, record, 0);
    // The four text columns come before the numbered ones, which is why sample j is written to
    // column 4 + j throughout.
    MarkNumberedColumnsStart();
    SetValueColumn(4);
    if (m_pane != nullptr)
        m_pane->SetDataGridView(this);
    // The function is virtual, but during construction the call reaches this class's version, not
    // an override in a derived class.
    OnDataGridUpdate(nullptr, HintValuesChanged, nullptr);
}

CChartDataGridView::~CChartDataGridView() {
    if (m_pane != nullptr && m_pane->GetDataGridView() == this)
        m_pane->SetDataGridView(nullptr);
    // The rows go here while m_sources still exists. Members are destroyed after this body and the
    // base after them, so rows left to the base would for a time hold pointers to deleted sources.
    ClearRows();
}

const ANumberFormat* CChartDataGridView::GetNumberFormat() const {
    return GridChartNumberStyle(GetApplication());
}

int CChartDataGridView::GetSharedColumnWidth() {
    // A negative width means not measured yet. The sample number has a sign, sixteen digits and a
    // signed three-digit exponent, so it takes about as much room as a double needs in the
    // round-trip form.
    if (m_sampleWidth < 0) {
        const std::string text = FormatNumber(GetNumberFormat(), -8.888888888888889e-299) + " ";
        m_sampleWidth =
            std::max(MinSharedWidth, GetFontMetrics().horizontalAdvance(QString::fromStdString(text)));
    }
    return m_sampleWidth;
}

std::string CChartDataGridView::NormaliseName(std::string_view name) {
    return ANamePath(name).ToString();
}

std::string CChartDataGridView::ValueRowName(const std::string& valueName, int sampleCount,
                                             const std::vector<std::int32_t>& dimensions, int element) {
    std::string name = valueName + "[0.." + std::to_string(sampleCount - 1) + "]";
    std::int64_t count = 1;
    for (const std::int32_t size : dimensions)
        count *= size;
    // An output with one element per sample, which includes an empty list of dimensions, needs no
    // element index.
    if (count == 1)
        return name;
    std::int64_t product = 1;
    // A size below 1 counts as 1 here, so the product cannot become 0 and the divisions below stay
    // defined until the loop reaches that size and ends the text with "[?]".
    for (const std::int32_t size : dimensions)
        product *= std::max<std::int32_t>(size, 1);
    std::int64_t rest = element;
    // Splits the flat element number into one index per dimension, the last one running fastest.
    // For sizes 2 and 3 and element 4 the product starts at 6; the first step divides it to 3 and
    // gives index 1, rest 1; the second divides it to 1 and gives index 1. With 10 samples the
    // name is "v[0..9][1][1]".
    for (const std::int32_t size : dimensions) {
        if (size < 1)
            return name + "[?]";
        product /= size;
        name += "[" + std::to_string(rest / product) + "]";
        rest %= product;
    }
    return name;
}

CChartDataGridView::SampleSource*
CChartDataGridView::NewSource(KivOutputFloatLink* output, KivOutputFolder* folder, int offset, int stride) {
    // Cells keep the raw pointer returned here. Each source is allocated on its own, so its
    // address holds when the vector grows. A stride below 1 is raised to 1, so successive samples
    // never read the same element.
    m_sources.push_back(
        std::make_unique<SampleSource>(SampleSource{output, folder, offset, std::max(stride, 1)}));
    return m_sources.back().get();
}

// The argument is ignored: the chart always comes from the pane's document. Without a pane or
// chart the rows are filled from null.
void CChartDataGridView::ShowObject(KivObject*) {
    ZavuvChart* chart = m_pane != nullptr ? m_pane->GetDocument().GetChart() : nullptr;
    KivChartSeriesFolder* series = chart != nullptr ? &chart->GetSeries() : nullptr;
    if (chart != nullptr) {
        // The rows come from the series' evaluation; the chart view may not have evaluated the
        // latest selections yet. A series that cannot be evaluated adds no rows: the chart view
        // shows why. Nothing goes to the output, where a load of another model (whose outputs
        // the pane's series do not find) or a load that failed would bury the load's own messages
        // under the series'.
        try {
            chart->EvaluateSeries();
        } catch (const AUsrIO::AUsrMsg&) {
            // the failing series stays without valid data
        }
    }
    // Both counters are running totals that AddMemberRow raises series by series, so they have to
    // start from 0 before each fill.
    m_valueRowCount = 0;
    m_legendBase = 0;
    // The old rows go in FillRows before anything paints them again.
    m_sources.clear();
    FillRows(series, series, {});
    // The layout comes before the legend picture, whose width is the distance between the
    // positions of columns 2 and 3.
    RecalcColumnLayout();
    RenderLegendImage();
    if (m_pane != nullptr && m_pane->layOutRightSide)
        m_pane->layOutRightSide();
    // The pane may just have given this grid another size, so the columns are laid out once more
    // before the scroll ranges are set from them.
    RecalcColumnLayout();
    UpdateScrollSizes();
    viewport()->update();
}

void CChartDataGridView::AddAbscissaRow(const std::string& label, const std::string& title,
                                        const std::string& name, int index, int count, int samples,
                                        SampleSource* source, bool callback) {
    ZavuvFolderGridRow& row = AddFolderRow(nullptr, 1, -1);
    row.AddTextCell(0, label.c_str());
    row.AddTextCell(1, title.c_str());
    row.AddTextCell(2, "");
    row.AddTextCell(3, RangeName(name, index, count, samples).c_str());
    // Callback cells get only the sample index and the source; FormatSample makes their text when
    // asked. The other branch below writes the numbers as fixed text, which changes only when the
    // rows are rebuilt.
    if (callback) {
        for (int j = 0; j < samples; ++j)
            row.AddCallbackCell(4 + j, 1, static_cast<std::uint64_t>(j), source,
                                &CChartDataGridView::FormatSample);
        return;
    }
    int available = 0;
    const double* data = RecordedData(source->output, available);
    const ANumberFormat* format = GetNumberFormat();
    for (int j = 0; j < samples; ++j) {
        // The product is formed in 64 bits, as sample times stride can exceed an int for long
        // recordings. A sample past the recorded elements shows "x".
        const std::int64_t at = static_cast<std::int64_t>(j) * source->stride + source->offset;
        const std::string text = data != nullptr && at < available ? FormatNumber(format, data[at]) : "x";
        row.AddTextCell(4 + j, text.c_str(), {}, 1);
    }
}

void CChartDataGridView::AddMemberRow(KivObject* member) {
    if (member == nullptr || !COutputDocument2Gen::IsChartSerie(member))
        return;
    auto* serie = static_cast<KivChartSerie*>(member);
    const int legendBase = m_legendBase;
    // The base moves on before the checks below, so a series that gets no rows still takes up its
    // legend slots. RenderLegendImage counts the curves of all series too, and an early return
    // ahead of this line would shift the pictures of every later series. With curve counts 2, 3
    // and 1 the bases are 0, 2 and 5.
    m_legendBase += serie->GetCurveCount();
    if (!serie->IsValid() || serie->GetValueOutputs().empty())
        return;
    // The folder of the first value output stands for the whole series: its state counts decide
    // whether there are rows, and its completeness decides for every source made below.
    KivOutputFolder* folder = serie->GetValueOutputs().front()->GetOutputFolder();
    if (folder == nullptr || !HasStateCounts(*folder))
        return;
    const int n = serie->GetRowCount();
    AddNumberedColumns(n);
    const std::string_view fullName = serie->GetName().GetView();
    // Drops the first five characters of the name, so "Series0" is labelled "s0". A name of five
    // characters or fewer gives an empty label instead of an exception from substr.
    const std::string label(fullName.size() > 5 ? fullName.substr(5) : std::string_view());
    const std::string title(serie->GetTitle().GetStringAt(0).GetView());
    const int valueObjects = static_cast<int>(serie->GetValueOutputs().size());
    const KivAbscissaFolder& abscissae = folder->GetAbscissaFolder();
    // These two run on across all value outputs of the series and are not reset per output,
    // because curves are numbered through the whole series.
    int curve = 0;
    int valueRow = 0;
    for (int o = 0; o < valueObjects; ++o) {
        KivOutputFloatLink* output = serie->GetValueOutputs()[static_cast<std::size_t>(o)];
        const std::string v = NormaliseName(KivObject::GetCompleteName(output));
        // The study's own abscissae, as recorded.
        const int dataAbscissae = abscissae.GetAbscissaCount();
        for (int i = 0; i < dataAbscissae; ++i) {
            // An abscissa may be null here; its source then has stride 1 and no data, and the row
            // shows "x".
            KivOutputFloat* abscissa = abscissae.GetAbscissaAt(i);
            SampleSource* source =
                NewSource(abscissa, folder, 0, abscissa != nullptr ? abscissa->GetVariableElementCount() : 1);
            AddAbscissaRow(label, "Data Abscissa", NormaliseName(KivObject::GetCompleteName(abscissa)), i,
                           dataAbscissae, n, source, false);
        }
        // The abscissae the series plots along its axes.
        for (int i = 0; i < serie->GetAbscissaCount(); ++i) {
            KivOutputFloatLink* abscissa =
                i == 0 ? serie->GetPrimaryAbscissa() : serie->GetSecondaryAbscissa();
            const KivChartColumn& column = serie->GetAbscissaColumn(i);
            int available = 0;
            const double* data = RecordedData(abscissa, available);
            // The column points into the output's own array, so the pointer difference is the
            // index of its first element: a column starting at the third double gives offset 2.
            // This holds only while both pointers belong to the same array. If either is null the
            // offset is 0.
            const int offset =
                data != nullptr && column.data != nullptr ? static_cast<int>(column.data - data) : 0;
            SampleSource* source = NewSource(abscissa, folder, offset, column.stride);
            AddAbscissaRow(label, "Axis Abscissa", NormaliseName(column.name), i, serie->GetAbscissaCount(),
                           n, source, true);
        }
        // The value rows of the output.
        const int rows = serie->GetCurvesPerOutput()[static_cast<std::size_t>(o)];
        const std::vector<std::int32_t> dimensions = VariableSizes(*output);
        for (int r = 0; r < rows; ++r, ++curve, ++valueRow) {
            const KivChartCurve& c = serie->GetCurve(curve);
            std::string shownTitle = title;
            // A single curve from a single output keeps the plain title. With three curves titled
            // "T" the rows read "T[0]", "T[1]" and "T[2]".
            if (serie->GetCurveCount() != 1 || valueObjects != 1)
                shownTitle += "[" + std::to_string(valueRow) + "]";
            // The component is the curve's element within one sample, and the stride is the number
            // of elements per sample. With component 4 and 6 elements, sample 3 is element 3 × 6 +
            // 4 = 22.
            SampleSource* source = NewSource(output, folder, c.component, output->GetVariableElementCount());
            // The last argument is the row's tag, which the legend cell's painter receives and
            // passes on as the index of its picture.
            ZavuvFolderGridRow& row = AddFolderRow(serie, 0, legendBase + curve);
            row.AddTextCell(0, label.c_str());
            row.AddTextCell(1, shownTitle.c_str());
            row.AddTextCell(2, "",
                            [this](QPainter& painter, const QRect& rectangle, std::uint64_t, int, KivObject*,
                                   ZavuvGridView&, int tag) { DrawLegendCell(painter, rectangle, tag); });
            row.AddTextCell(3, ValueRowName(v, n, dimensions, c.component).c_str());
            for (int j = 0; j < n; ++j)
                row.AddCallbackCell(4 + j, 1, static_cast<std::uint64_t>(j), source,
                                    &CChartDataGridView::FormatSample);
            ++m_valueRowCount;
        }
    }
}

void CChartDataGridView::FormatSample(std::string& text, ZavuvGridCell& cell, ZavuvGridView& grid) {
    const auto* source = static_cast<const SampleSource*>(cell.userPointer);
    KivlangApp* application = grid.GetApplication();
    const int sample = static_cast<int>(cell.userValue);
    // The folder is asked about the sample before any number is read, so a state still being
    // calculated shows "x" even if its elements already exist in the array.
    if (source == nullptr || source->folder == nullptr || application == nullptr ||
        !application->IsModelLoaded() || !source->folder->IsStateDataComplete(sample)) {
        text = "x";
        return;
    }
    int available = 0;
    const double* data = RecordedData(source->output, available);
    const std::int64_t at = static_cast<std::int64_t>(sample) * source->stride + source->offset;
    // The offset comes from a pointer difference and could be negative, so both ends of the array
    // are checked.
    if (data == nullptr || at < 0 || at >= available) {
        text = "x";
        return;
    }
    // The cast relies on this callback being given only to cells that this class adds to its own
    // grid.
    text = FormatNumber(static_cast<CChartDataGridView&>(grid).GetNumberFormat(), data[at]);
}

void CChartDataGridView::DrawLegendCell(QPainter& painter, const QRect& rectangle, int legendIndex) const {
    if (m_legendImage.isNull() || legendIndex < 0)
        return;
    // The image is one strip with a row height per curve. At a row height of 20, legend index 5 is
    // cut out from y = 100.
    const QRect slice(0, legendIndex * GetRowHeight(), rectangle.width(), rectangle.height());
    painter.drawImage(rectangle.topLeft(), m_legendImage, slice);
}

void CChartDataGridView::RenderLegendImage() {
    ZavuvChart* chart = m_pane != nullptr ? m_pane->GetDocument().GetChart() : nullptr;
    if (chart == nullptr)
        return;
    std::vector<std::pair<const KivChartSerie*, int>> rows;
    // Every series is listed, valid or not, to match the slots that AddMemberRow reserves.
    for (KivChartSerie* serie : KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries()))
        for (int k = 0; k < serie->GetCurveCount(); ++k)
            rows.emplace_back(serie, k);
    if (rows.empty())
        return;
    const auto& layout = GetColumnLayout();
    const int width = layout.size() > 3 ? layout[3].position - layout[2].position : 0;
    // Lets the old picture go before the new one is rendered, so the two need not be in memory
    // together.
    m_legendImage = QImage();
    m_legendImage = m_renderer->Render(rows, width, GetRowHeight());
    ++m_legendRenders;
}

void CChartDataGridView::Refresh() {
    ShowObject(nullptr);
    viewport()->update();
}

void CChartDataGridView::CopyCell() {
    ZavuvChart* chart = m_pane != nullptr ? m_pane->GetDocument().GetChart() : nullptr;
    if (chart == nullptr)
        return;
    std::ostringstream table;
    try {
        // The empty name asks for the locale set in the user's environment; the constructor throws
        // when the system has no such locale.
        table.imbue(std::locale(""));
    } catch (const std::runtime_error&) {
        // A user locale the system does not know: the table keeps the classic one.
    }
    const std::string separator(
        chart->GetExport().GetTextExport().GetSepSignForClipboard().GetStringAt(0).GetView());
    chart->ExportDataText(table, separator, true, ChartTextNumbers::StreamDecimalSeparator);
    CopyTextToClipboard(table.str());
}

bool CChartDataGridView::OnCmdMsg(unsigned int id) {
    // Copy stops at the grid: the table is copied with Ctrl+C only.
    return id == CopyCommand;
}

void CChartDataGridView::OnDataGridUpdate(const void* sender, std::int64_t hint, void* object) {
    if (hint == HintSettingsChanged || hint == 210) {
        ShowObject(nullptr);
        viewport()->update();
    } else if (hint == HintWorkerNotify) {
        const std::uint32_t type = GetWorkerNotifyType(hint, object);
        // The order decides when several bits are set: an operation's end wins over a state
        // change, and both win over a beginning, so one notification rebuilds at most once.
        if ((type & WorkerNotification::OperationEnd) != 0) {
            ShowObject(nullptr);
        } else if ((type & WorkerNotification::JobState) != 0 &&
                   WorkerNotification::HasAny(type, WorkerNotification::StepEnd::ValuesChanged)) {
            // A repaint is enough here because the callback cells read their numbers anew. The
            // "Data Abscissa" rows hold fixed text and keep it until the next rebuild.
            if (m_valueRowCount > 0)
                viewport()->update();
        } else if ((type & WorkerNotification::OperationBegin) != 0) {
            ShowObject(nullptr);
        }
    }
    OnUpdate(sender, hint, object);
    // The sources may go only after the base call above, since until then the cells still point to
    // them.
    if (hint == HintModelLoadAboutToBeRequested)
        m_sources.clear(); // the base has let the rows go with the model
}

void CChartDataGridView::mouseMoveEvent(QMouseEvent* event) {
    ZavuvGridView::mouseMoveEvent(event);
    if (!IsResizing())
        return;
    const QPoint point = event->position().toPoint();
    int found = -1;
    // Borders are looked for only in the title row, and the pointer may be 2 pixels off to either
    // side.
    if (point.y() <= GetRowHeight())
        for (int i = 1; i < GetColumnCount(); ++i)
            if (std::abs(point.x() - BorderX(i)) <= 2) {
                found = i;
                break;
            }
    // Borders beyond column 3 do not change the legend column's width, so the picture stays. When
    // no border is found the value is -1 and the picture is rendered again as well.
    if (found > 3)
        return;
    RenderLegendImage();
    viewport()->update();
}
