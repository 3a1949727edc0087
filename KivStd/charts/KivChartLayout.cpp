/*
 * Evaluates a chart's series and lays out its box from them. RefreshFrame takes position and
 * rotation from the owner and evaluates the series; UpdateLayout then decides which axes are in
 * use, passes the data range to them and reads the plotted range back to get box sizes and scales.
 * The range travels in m_dataMin and m_dataMax, which EvaluateSeries fills from the axes and
 * ComputeDataExtents replaces once data is recorded. GetBoundingBox and ClipSegmentToBox use the
 * box sizes that UpdateLayout leaves behind. CollectSeriesData turns the series into plain
 * records, for the extents here and for the exports.
 */
#include "KivStd/charts/KivChart.h"

#include "KivStd/charts/ChartClip.h"
#include "KivStd/charts/ChartData.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivSwitchVar.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Matches the callback kept in ChartSeriesData. The context must be the KivOutputFolder that
// DataOf stores beside it, as the cast is unchecked.
bool RowIsRecorded(const void* context, int row) {
    return static_cast<const KivOutputFolder*>(context)->IsStateDataComplete(row);
}

// The study's abscissa folder as reached through the abscissa output; null without one.
const KivAbscissaFolder* AbscissaFolderOf(KivOutputFloatLink* abscissa) {
    KivOutputFolder* folder = abscissa != nullptr ? abscissa->GetOutputFolder() : nullptr;
    return folder != nullptr ? &folder->GetAbscissaFolder() : nullptr;
}

// The evaluated record of a valid series as the chart's data computations read it.
ChartSeriesData DataOf(const KivChartSerie& serie) {
    ChartSeriesData data;
    data.title = std::string(serie.GetTitle().GetStringAt(0).GetView());
    data.rows = serie.GetRowCount();
    data.abscissaCount = serie.GetAbscissaCount();
    // Abscissa columns come first and carry their index; the curves follow with -1. With 2
    // abscissas the tags run 0, 1, -1, -1 and so on, and colour k belongs to column abscissaCount
    // + k.
    for (int j = 0; j < data.abscissaCount; ++j) {
        const KivChartColumn& column = serie.GetAbscissaColumn(j);
        data.columns.push_back({column.name, column.data, column.stride, j});
    }
    for (int k = 0; k < serie.GetCurveCount(); ++k) {
        const KivChartColumn& column = serie.GetCurve(k).column;
        data.columns.push_back({column.name, column.data, column.stride, -1});
        const double* rgb = serie.GetCurveLineRGB(k);
        data.colours.push_back({rgb[0], rgb[1], rgb[2]});
    }
    KivOutputFloatLink* primary = serie.GetPrimaryAbscissa();
    // The callback and its context are set together, and only where the primary abscissa leads to
    // an output folder.
    if (const KivOutputFolder* folder = primary != nullptr ? primary->GetOutputFolder() : nullptr) {
        data.isRecorded = RowIsRecorded;
        data.recordedContext = folder;
    }
    const KivAbscissaFolder* first = AbscissaFolderOf(primary);
    const KivAbscissaFolder* second = AbscissaFolderOf(serie.GetSecondaryAbscissa());
    data.studyAbscissaCount = first != nullptr ? first->GetAbscissaCount() : 0;
    if (first != nullptr) {
        const auto& index = first->GetIndexComponents();
        // The component is a zero-based index, so the row count is one more: 4 gives 5 rows, and
        // -1 gives none. A study without abscissas counts as a single row.
        data.gridRows = index.empty() ? 1 : index[0] + 1;
    }
    if (second != nullptr) {
        const auto& index = second->GetIndexComponents();
        // The columns come from the second component of the secondary abscissa's folder: an index
        // of {4, 2} means 5 rows by 3 columns.
        data.gridColumns = index.size() < 2 ? 1 : index[1] + 1;
    }
    return data;
}

// The display form of a selection: ".." and then its last two name components (the last only,
// for a selection of one), each after a dot: "Main.Study.Output.Seg.r[1]" gives "...Seg.r[1]".
std::string ShortenedTitle(std::string_view selection) {
    const ANamePath path(selection);
    const auto& components = path.GetComponents();
    std::string text = "..";
    // The size test also prevents an unsigned wrap: for a single component, size() - 2 would be a
    // huge start and the title would stay "..".
    for (std::size_t i = components.size() > 2 ? components.size() - 2 : 0; i < components.size(); ++i)
        text += "." + components[i];
    return text;
}

// The series has data: its study's output folder exists and has recorded at least one state.
bool HasRecordedData(const KivChartSerie& serie) {
    const KivAbscissaFolder* folder = AbscissaFolderOf(serie.GetPrimaryAbscissa());
    if (!serie.IsValid() || folder == nullptr)
        return false;
    const std::vector<std::int32_t>& index = folder->GetIndexComponents();
    // An empty index belongs to a study without abscissas, which is taken as recorded. A negative
    // first component means that no state has been recorded.
    return index.empty() || index.front() >= 0;
}

} // namespace

void KivChart::RefreshFrame() {
    // With an owner of another class the position and rotation sources stay as they are, and just
    // the series are evaluated.
    if (const Kiv3DObject* frame = Kiv3DObject::DynamicCast(GetOwner())) {
        SetPositionSource(frame->GetPosition());
        SetRotationSource(frame->GetAxes());
    }
    EvaluateSeries();
}

void KivChart::GetBoundingBox(std::array<double, 3>& lower, std::array<double, 3>& upper) const {
    const double* position = GetPosition();
    const double* rotation = GetAxes();
    // The box edges along the chart axes in global directions: column i of the rotation matrix
    // (row by row) times the box size.
    double edges[3][3];
    // Row i of edges is the box edge along chart axis i. Without a rotation the identity is used,
    // so the edges lie along the global axes.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            edges[i][k] = m_boxSizes[static_cast<std::size_t>(i)] *
                          (rotation != nullptr ? rotation[3 * k + i] : (i == k ? 1.0 : 0.0));
    std::array<double, 3> start{};
    for (int k = 0; k < 3; ++k) {
        start[static_cast<std::size_t>(k)] = position != nullptr ? position[k] : 0.0;
        // Starts 17.5 % of each edge before the chart's position. With the factor 1.25 below, an
        // unrotated box of size 1 at the origin spans -0.175 to 1.075.
        for (int i = 0; i < 3; ++i)
            start[static_cast<std::size_t>(k)] -= 0.175 * edges[i][k];
    }
    lower = start;
    upper = start;
    // Corner 0 is the start point, which already fills lower and upper. The bits of the number
    // choose the edges to add: corner 5 adds edges 0 and 2. Under a rotation a different corner
    // may be extreme in each direction, so all of them are compared.
    for (int corner = 1; corner < 8; ++corner) {
        for (int k = 0; k < 3; ++k) {
            double c = start[static_cast<std::size_t>(k)];
            for (int i = 0; i < 3; ++i)
                if ((corner >> i) & 1)
                    c += 1.25 * edges[i][k];
            lower[static_cast<std::size_t>(k)] = std::min(lower[static_cast<std::size_t>(k)], c);
            upper[static_cast<std::size_t>(k)] = std::max(upper[static_cast<std::size_t>(k)], c);
        }
    }
}

bool KivChart::ClipSegmentToBox(const std::array<double, 3>& p0, const std::array<double, 3>& p1,
                                std::array<double, 3>& q0, std::array<double, 3>& q1) const {
    // The leading :: selects the free function; without it the name would find this member, which
    // takes no box sizes.
    return ::ClipSegmentToBox(m_boxSizes, p0, p1, q0, q1);
}

void KivChart::EvaluateSeries() {
    // Cleared first, because the evaluation below can throw; the chart then counts as having no
    // data.
    m_hasData = false;
    for (std::size_t i = 0; i < 3; ++i) {
        KivChartAxis& axis = *m_axes[i];
        // An end given in the model stops following the data. The switches are turned Off here but
        // not On again.
        if (axis.GetMin().IsDefinedInModel())
            axis.GetAutoMin().SetOn(false);
        if (axis.GetMax().IsDefinedInModel())
            axis.GetAutoMax().SetOn(false);
        // The plotted range stands in for the data range until ComputeDataExtents finds recorded
        // data.
        m_dataMin[i] = axis.GetMin().Data()[0];
        m_dataMax[i] = axis.GetMax().Data()[0];
    }
    m_series->EvaluateSeries(m_style->GetLinkCursors().IsOn());
    m_hasData = m_series->HasRecordedData();
}

void KivChart::UpdateLayout() {
    // Asked afresh, so a first state recorded since EvaluateSeries is already taken into account.
    m_hasData = m_series->HasRecordedData();
    const std::int32_t style = m_style->GetStyle().GetValue();
    // A 3D chart is laid out flat too, as long as no valid series names a second abscissa. The
    // middle axis is then unused.
    const bool flat = style == KivChartStyle::CartesianChart2D ||
                      (style == KivChartStyle::CartesianChart3D && !m_series->AnyValidSerieHasAbscissa2());
    m_axisUsed = {true, !flat, true};
    if (m_hasData)
        ComputeDataExtents();

    const bool autoSizes = m_style->GetAutoSizes().IsOn();
    for (std::size_t i = 0; i < 3; ++i) {
        KivChartAxis& axis = *m_axes[i];
        if (m_axisUsed[i]) {
            axis.SetDataRange(m_dataMin[i], m_dataMax[i]);
            // Read back instead of reusing the data range, because the axis adds its margin and
            // keeps an end whose switch is Off.
            m_axisMin[i] = axis.GetMin().Data()[0];
            m_axisMax[i] = axis.GetMax().Data()[0];
        } else {
            // An unused axis runs from 0 to 1, so its range of 1 is a harmless divisor for the
            // scale below.
            m_axisMin[i] = 0.0;
            m_axisMax[i] = 1.0;
        }
        m_axisRange[i] = m_axisMax[i] - m_axisMin[i];
        // With "AutoSizes" On the box takes the size of the plotted range and the scale is 1.
        // Otherwise the range is fitted to the given size: size 1 over a range of 1.1 gives a
        // scale of about 0.909.
        if (autoSizes) {
            m_boxSizes[i] = m_axisRange[i];
            m_axisScale[i] = 1.0;
        } else {
            m_boxSizes[i] = m_style->GetSizes().Data()[static_cast<int>(i)];
            m_axisScale[i] = m_boxSizes[i] / m_axisRange[i];
        }
    }
    if (m_style->GetAutoPosition().IsOn())
        m_originOffset = m_axisMin;
    else
        m_originOffset = {0.0, 0.0, 0.0};

    UpdateDefaultAxisTitles();
}

void KivChart::UpdateDefaultAxisTitles() {
    const std::vector<KivChartSerie*> series = KivFolder::GetMembersOfClass<KivChartSerie>(m_series);
    if (series.empty())
        return;
    const KivStringVar* selections[3] = {nullptr, nullptr, nullptr};
    // A single series can name the axes by its own selections. With several the pointers stay null
    // and the axes get the member names.
    if (series.size() == 1) {
        selections[0] = &series.front()->GetAbscissa();
        selections[1] = &series.front()->GetAbscissa2();
        selections[2] = &series.front()->GetValue();
    }
    static const char* const memberNames[3] = {"Abscissa", "Abscissa2", "Value"};
    for (std::size_t i = 0; i < 3; ++i) {
        KivStringVar& title = m_axes[i]->GetTitle().GetText();
        if (selections[i] == nullptr) {
            title.SetStringAt(ACollectedStr::Collect(memberNames[i]), 0);
            continue;
        }
        if (title.IsDefinedInModel())
            continue;
        const std::string_view selection = selections[i]->GetStringAt(0).GetView();
        std::string text;
        // An empty selection, such as a series without a second abscissa, falls back to the member
        // name, so the title does not end up blank.
        if (selection.empty())
            text = memberNames[i];
        else if (m_axes[i]->GetShortenTitleOnOff().IsOn())
            text = ShortenedTitle(selection);
        else
            text = selection;
        title.SetStringAt(ACollectedStr::Collect(text), 0);
    }
}

void KivChart::ComputeDataExtents() {
    // Restricted to series with recorded data, since the others have no states to take a smallest
    // or largest value from.
    ComputeChartDataExtents(CollectSeriesData(true, false), m_dataMin, m_dataMax);
}

std::vector<ChartSeriesData> KivChart::CollectSeriesData(bool onlyWithData, bool withReferences) const {
    std::vector<ChartSeriesData> data;
    const auto take = [&](const KivChartSerie& serie) {
        // Validity is required in every case, because DataOf reads the evaluated columns; recorded
        // data is required on request.
        if (serie.IsValid() && (!onlyWithData || HasRecordedData(serie)))
            data.push_back(DataOf(serie));
    };
    // The two branches differ just in how the folder's members are gathered; both pass through the
    // same test and keep the order of the gathered list.
    if (withReferences) {
        for (const KivChartSerie* serie : KivFolder::GetMembersOfClass<KivChartSerie>(m_series))
            take(*serie);
    } else {
        for (KivObject* member : KivFolder::FilterMembers<KivChartSerie>(m_series))
            take(*static_cast<const KivChartSerie*>(member));
    }
    return data;
}
