/*
 * Builds the chart toolbar from constant tables and turns its clicks into commands for the chart
 * view, the pane or the selected series. Each action, drop-down entries included, is kept in a map
 * by command id, through which later code finds it to enable or check it. A click runs OnCommand,
 * which handles some ids itself and forwards the rest to the chart view; afterwards the check
 * marks are set again from the real state. One tool is current at a time, held in m_selectedTool,
 * and the camera buttons can be used only while the chart is three-dimensional.
 */
#include "gui/charts/CChartToolBarView.h"

#include "gui/charts/CChartPane.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/FixedTexts.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/ImageStrips.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/shell/UserCallbackGuard.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/ProductVersionInfo.h"

#include <QImage>
#include <QMenu>
#include <QResizeEvent>

#include <array>

namespace {

// Decides how the constructor builds an entry: Tool and CameraTool become checkable, Menu gets a
// drop-down, Separator has no action. The kind is not stored, so a new tool must also be added to
// IsTool, and a new camera entry to kCameraButtons.
enum class Kind { Button, Tool, Menu, CameraButton, CameraTool, Separator };

// The image is a zero-based column of the picture strip. The menu number links a Menu entry to its
// rows in kMenuItems and is 0 for the other kinds.
struct ButtonSpec {
    int id;
    int image;
    Kind kind;
    int menu;
};

// The buttons in their order, with the column of their picture in the strip.
constexpr ButtonSpec kButtons[] = {
    {CommandId::ModelViewActive, 0, Kind::Button, 0},
    {0, 0, Kind::Separator, 0},
    {CommandId::ModelViewPropertyWindow, 1, Kind::Button, 0},
    {CommandId::ChartDataView, 2, Kind::Button, 0},
    {CommandId::ChartCopyToClipboard, 3, Kind::Menu, 365},
    {0, 0, Kind::Separator, 0},
    {CommandId::ChartZoomBox, 4, Kind::Tool, 0},
    {CommandId::ChartMoveCurves, 5, Kind::Tool, 0},
    {CommandId::ChartZoomAlongAxis, 6, Kind::Tool, 0},
    {CommandId::ChartZoomReset, 7, Kind::Button, 0},
    {0, 0, Kind::Separator, 0},
    {CommandId::ChartGrid, 8, Kind::Menu, 362},
    {CommandId::ChartLegend, 9, Kind::Button, 0},
    {0, 0, Kind::Separator, 0},
    {CommandId::ChartResetSeries, 10, Kind::Button, 0},
    {CommandId::ChartNewSeries, 11, Kind::Button, 0},
    {CommandId::ChartSeriesProperties, 12, Kind::Menu, 366},
    {CommandId::ModelViewExportImage, 13, Kind::Button, 0},
    {0, 0, Kind::Separator, 0},
    {CommandId::ModelViewZoomAll, 14, Kind::CameraButton, 0},
    {CommandId::ModelViewXYPlane, 15, Kind::CameraButton, 0},
    {CommandId::ModelViewYZPlane, 16, Kind::CameraButton, 0},
    {CommandId::ModelViewXZPlane, 17, Kind::CameraButton, 0},
    {CommandId::ModelViewMove, 18, Kind::CameraTool, 0},
    {CommandId::ModelViewZoom, 19, Kind::CameraTool, 0},
    {CommandId::ModelViewRotate, 20, Kind::CameraTool, 0},
};

// An entry belongs to the button whose ButtonSpec has the same menu number; entries appear in the
// order of the table.
struct MenuItem {
    int menu;
    int id;
    const char* text;
};

// The drop-down menus of the menu buttons.
constexpr MenuItem kMenuItems[] = {
    {365, CommandId::ChartCopyAsBitmap, "As bitmap"},
    {365, CommandId::ChartCopyAsText, "As text"},
    {365, CommandId::ChartCopyAsHiResBitmap, "As hi-res bitmap"},
    {365, CommandId::ChartPythonChart, "To Python Matplotlib chart (beta)"},
    {362, CommandId::ChartAbscissa1Gridlines, "Abscissa 1 gridlines"},
    {362, CommandId::ChartAbscissa2Gridlines, "Abscissa 2 gridlines"},
    {362, CommandId::ChartValueGridlines, "Value gridlines"},
    {366, CommandId::ChartSerieColor, "Color"},
    {366, CommandId::ChartSerieThickness, "Thickness"},
    {366, CommandId::ChartSerieStyle, "Style"},
    {366, CommandId::ChartSerieVisibility, "Visibility"},
    {366, CommandId::ChartSeriePointMarkers, "Point Markers"},
};

// The text has two parts split by a newline: a longer description, then the short name that
// OnToolTipText shows.
struct Prompt {
    int id;
    const char* text;
};

constexpr Prompt kPrompts[] = {
    {CommandId::ModelViewActive,
     "The view is updated when enabled. Disabling freezes the view and frees up resources.\nActive"},
    {CommandId::ModelViewPropertyWindow, "Open the Property Window.\nProperty Window"},
    {CommandId::ChartDataView, "Toggle view of data table.\nData view"},
    {CommandId::ChartCopyToClipboard, "Clipboard Dropdown.\nCopy to clipboard"},
    {CommandId::ChartZoomBox, "Select area to view.\nZoom Box"},
    {CommandId::ChartMoveCurves, "Move the chart curves.\nMove chart curves"},
    {CommandId::ChartZoomAlongAxis, "Zoom along Axis.\nZoom"},
    {CommandId::ChartZoomReset, "Restore to initial Zoom.\nZoom Reset"},
    {CommandId::ChartGrid, "Grid Options.\nGrid"},
    {CommandId::ChartLegend, "Show/Hide the Legend Panel.\nLegend"},
    {CommandId::ChartResetSeries, "Reset the Series.\nReset"},
    {CommandId::ChartNewSeries, "Add a new Series.\nNew"},
    {CommandId::ChartSeriesProperties, "KivChart Series Properties Dropdown.\nSeries Properties"},
    {CommandId::ModelViewExportImage, "Export the view in a chosen format.\nExport as..."},
    {CommandId::ModelViewZoomAll, "Zoom the view to fit model extents.\nZoom all"},
    {CommandId::ModelViewXYPlane, "Switch the view into the XY plane.\nXY plane"},
    {CommandId::ModelViewYZPlane, "Switch the view into the YZ plane.\nYZ plane"},
    {CommandId::ModelViewXZPlane, "Switch the view into the XZ plane.\nXZ plane"},
    {CommandId::ModelViewMove, "Move the view.\nMove (Hold Ctrl)"},
    {CommandId::ModelViewZoom, "Zoom the view in/out.\nZoom (Hold Shift)"},
    {CommandId::ModelViewRotate, "Rotate the view.\nRotate (Hold Ctrl+Shift)"},
};

// The buttons that are enabled and disabled together as the chart changes between two and three
// dimensions.
constexpr std::array<int, 7> kCameraButtons = {CommandId::ModelViewZoomAll, CommandId::ModelViewXYPlane,
                                               CommandId::ModelViewYZPlane, CommandId::ModelViewXZPlane,
                                               CommandId::ModelViewMove,    CommandId::ModelViewZoom,
                                               CommandId::ModelViewRotate};

// The camera tools make sense only in a 3D chart, so DisableCameraButtons uses this test to see
// whether the current tool must be given up.
bool IsCameraTool(int id) {
    return id == CommandId::ModelViewMove || id == CommandId::ModelViewZoom ||
           id == CommandId::ModelViewRotate;
}

// The tools that exclude one another: UpdateCommandStates checks the one equal to m_selectedTool
// and unchecks the others.
bool IsTool(int id) {
    return IsCameraTool(id) || id == CommandId::ChartMoveCurves || id == CommandId::ChartZoomAlongAxis ||
           id == CommandId::ChartZoomBox;
}

// The program's assertion text for a failed condition.
std::string UnexpectedError(const char* condition, const char* function, int line) {
    // The file named is this one, while the condition, the function and the line come from the
    // caller.
    return std::string("Unexpected error:\n\n") + condition + "\n\n\nDetailed information:\n" +
           GetVersionText(VersionFormatBuild) + "\n" + __FILE__ + "\nLine:  " + std::to_string(line) +
           "\nFunction:  " + function;
}

} // namespace

CChartToolBarView::CChartToolBarView(CChartPane* pane, QWidget* parent)
    : QWidget(parent), m_pane(pane), m_toolBar(new ToolBar(QStringLiteral("Chart"), 8233, this)) {
    m_toolBar->SetKeepEnabledStates(true);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    const QImage strip = LoadImageStripById(ImageStripResource(GetDpiExtraPixels()));
    const std::vector<QImage> cells = CutImageStrip(strip, 0, false);
    for (const ButtonSpec& spec : kButtons) {
        if (spec.kind == Kind::Separator) {
            m_toolBar->addSeparator();
            continue;
        }
        // A strip with too few pictures gives an empty icon instead of a read past the end; the
        // button still works and keeps its tooltip.
        const QIcon icon = static_cast<std::size_t>(spec.image) < cells.size()
                               ? QIcon(QPixmap::fromImage(cells[static_cast<std::size_t>(spec.image)]))
                               : QIcon();
        QAction* action = nullptr;
        if (spec.kind == Kind::Menu) {
            auto* button = new MenuButton(spec.id, icon, QString(), m_toolBar);
            // Picks this button's entries out of the shared table by the menu number.
            for (const MenuItem& item : kMenuItems)
                if (item.menu == spec.menu) {
                    auto* entry = new QAction(QString::fromUtf8(item.text), button);
                    entry->setData(item.id);
                    const int id = item.id;
                    connect(entry, &QAction::triggered, this, [this, id] { OnCommand(id); });
                    // These two entries show an on/off state, which UpdateSerieChecks sets each
                    // time the menu is about to open.
                    if (id == SerieVisibility || id == SeriePointMarkers)
                        entry->setCheckable(true);
                    button->AddItem(entry);
                    // Drop-down entries share the map with the buttons, so an id must be unique
                    // across both tables or the later action replaces the earlier one.
                    m_actions[id] = entry;
                }
            QMenu* menu = button->CreatePopupMenu();
            // Only the series menu has entries with check marks to bring up to date.
            if (spec.menu == 366)
                connect(menu, &QMenu::aboutToShow, this, [this] { UpdateSerieChecks(); });
            action = button;
        } else {
            action = new QAction(icon, QString(), m_toolBar);
            action->setData(spec.id);
        }
        action->setToolTip(OnToolTipText(spec.id));
        // "Active" and "Data view" are not tools but show a state of their own, so they are
        // checkable too.
        action->setCheckable(spec.kind == Kind::Tool || spec.kind == Kind::CameraTool ||
                             spec.id == CommandId::ModelViewActive || spec.id == DataView);
        const int id = spec.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_toolBar->addAction(action);
        m_actions[id] = action;
    }
    // The last argument is the height of the loaded strip, or 24 when no strip could be loaded.
    m_toolBar->SetImageSize({24, 24}, true, GetScreenDpi(), strip.isNull() ? 24 : strip.height());
    m_toolBar->ApplyButtonSize();
    // Comes after the loop because it looks the actions up in m_actions. The pane makes the
    // toolbar before its chart view, so a tool change made here reaches no view.
    if (IsChartThreeDimensional())
        EnableCameraButtons();
    else
        DisableCameraButtons();
    UpdateCommandStates();
}

CChartToolBarView::~CChartToolBarView() = default;

QSize CChartToolBarView::GetToolBarSize() const {
    return m_toolBar->sizeHint();
}

void CChartToolBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The inner bar fills this widget, so the pane sizes the toolbar by sizing the widget.
    m_toolBar->setGeometry(0, 0, width(), height());
}

// Gives null for an id without an action; separators have none.
QAction* CChartToolBarView::GetAction(int id) const {
    const auto found = m_actions.find(id);
    return found != m_actions.end() ? found->second : nullptr;
}

// The returned view points into the constant table and stays valid; an id without a prompt gives
// an empty view.
std::string_view CChartToolBarView::CommandPrompt(int id) {
    for (const Prompt& prompt : kPrompts)
        if (prompt.id == id)
            return prompt.text;
    return {};
}

int CChartToolBarView::ImageStripResource(int extraPixels) {
    return ImageStripResourceId(5, extraPixels);
}

QString CChartToolBarView::OnToolTipText(int id) const {
    if (id == 0)
        return {};
    const std::string_view prompt = CommandPrompt(id);
    const std::size_t newline = prompt.find('\n');
    if (newline == std::string_view::npos)
        return {};
    // Takes what follows the newline, at most 79 bytes: "Show/Hide the Legend Panel.\nLegend"
    // gives "Legend". A newline at the very end would give an empty tip, not an exception, because
    // substr accepts a start equal to the length.
    const std::string_view tip = prompt.substr(newline + 1, 79);
    return QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size()));
}

// Without a pane or a chart the answer is false, which leaves the camera buttons disabled.
bool CChartToolBarView::IsChartThreeDimensional() const {
    ZavuvChart* chart = m_pane != nullptr ? m_pane->GetDocument().GetChart() : nullptr;
    return chart != nullptr && chart->Uses3D();
}

void CChartToolBarView::UpdateCameraButtons() {
    if (IsChartThreeDimensional())
        EnableCameraButtons();
    else
        DisableCameraButtons();
}

// An id without an action is passed over.
void CChartToolBarView::SetButtonEnabled(int id, bool enabled) {
    if (QAction* action = GetAction(id))
        action->setEnabled(enabled);
}

void CChartToolBarView::DisableCameraButtons() {
    // A current camera tool is replaced by the zoom box before its button goes grey; otherwise the
    // view would stay in a mode whose button can no longer be used. The view is told as well, so
    // that it and m_selectedTool agree.
    if (IsCameraTool(m_selectedTool)) {
        m_selectedTool = CommandId::ChartZoomBox;
        Forward(CommandId::ChartZoomBox);
    }
    for (const int id : kCameraButtons)
        SetButtonEnabled(id, false);
    UpdateCommandStates();
}

// Enabling leaves the current tool as it is; a camera tool given up earlier does not come back by
// itself.
void CChartToolBarView::EnableCameraButtons() {
    for (const int id : kCameraButtons)
        SetButtonEnabled(id, true);
    UpdateCommandStates();
}

// Drops the command while there is no pane or chart view, as during the pane's construction.
void CChartToolBarView::Forward(int id) {
    CExplorerChartView2Gen* view =
        m_pane != nullptr && m_pane->HasChartView() ? &m_pane->GetChartView() : nullptr;
    if (view == nullptr)
        return;
    view->OnCmdMsg(static_cast<unsigned int>(id));
    // The click may have moved the focus, so it goes back to the chart and the keyboard works
    // there.
    view->setFocus();
}

void CChartToolBarView::SelectTool(int id) {
    // The choice is recorded even when no view is there to receive it.
    m_selectedTool = id;
    Forward(id);
}

void CChartToolBarView::OnCommand(int id) {
    // The guard is given the exception type that RequireSerie throws, so a series command without
    // a selected series ends here instead of passing into Qt's event loop.
    UserCallbackGuardShowing<ExceptionDecl<1>>([this, id] {
        switch (id) {
        case CommandId::ModelViewActive:
            // Goes straight to the view and not through Forward, so this button does not move the
            // focus.
            if (m_pane != nullptr && m_pane->HasChartView())
                m_pane->GetChartView().OnCmdMsg(CommandId::ModelViewActive);
            break;
        case PropertyWindow:
            if (m_pane != nullptr && m_pane->showProperties)
                m_pane->showProperties(nullptr);
            break;
        case DataView: {
            COutputDocument2Gen& document = m_pane->GetDocument();
            // The document holds the state, so the new value is worked out from it and not from
            // the button's check mark, which Qt has already flipped by the time of the click.
            const bool on = !document.GetDataViewOn().IsOn();
            document.SetDataViewOn(on);
            if (m_pane->showDataView)
                m_pane->showDataView(on);
            break;
        }
        case CommandId::ChartStyle:
            Forward(CommandId::ChartLineStyle);
            break;
        case CopyToClipboard:
            // Clicking the button itself does the same as the first entry of its drop-down.
            Forward(CopyAsBitmap);
            break;
        case SeriesProperties:
            ShowSerieProperties("CChartToolBarView::OnKivChartPropSerie", 0);
            break;
        case SerieColor:
            ShowSerieProperties("CChartToolBarView::OnKivChartPropSerieColor", 1);
            break;
        case SerieThickness:
            ShowSerieProperties("CChartToolBarView::OnKivChartPropSerieThickness", 2);
            break;
        case SerieStyle:
            ShowSerieProperties("CChartToolBarView::OnKivChartPropSerieStyle", 3);
            break;
        case SerieVisibility:
            ToggleSerieSwitch("CChartToolBarView::OnKivChartPropSerieVisibility", false);
            break;
        case SeriePointMarkers:
            ToggleSerieSwitch("CChartToolBarView::OnKivChartPropSeriePointMarkers", true);
            break;
        case ExportAs:
            if (m_pane != nullptr && m_pane->HasChartView())
                m_pane->GetChartView().ExportChart();
            break;
        default:
            // ChartZoomBox, for example, becomes the current tool, while ChartZoomReset is sent
            // once and leaves the current tool alone.
            if (IsTool(id))
                SelectTool(id);
            else
                Forward(id);
        }
    });
    // Qt toggles a checkable action on every click, so clicking the current tool would leave it
    // unchecked; this puts the mark back.
    UpdateCommandStates();
}

// Returns the selected series or throws; the arguments serve only the text of the message. A
// caller that gets past this call also knows that m_pane is not null.
KivChartSerie& CChartToolBarView::RequireSerie(const char* condition, const char* function, int line) const {
    KivChartSerie* serie = m_pane != nullptr ? m_pane->GetDocument().GetSelectedSerie() : nullptr;
    if (serie == nullptr)
        throw ExceptionDecl<1>(UnexpectedError(condition, function, line));
    return *serie;
}

// Part 1 selects the line colour, 2 the thickness and 3 the style in the properties pane; any
// other value, such as the 0 of the main button, selects the series itself.
void CChartToolBarView::ShowSerieProperties(const char* function, int part) {
    KivChartSerie& serie = RequireSerie("!!t_kivchartserie", function, __LINE__);
    KivObject* selected = &serie;
    switch (part) {
    case 1:
        selected = &serie.GetLines().GetRGB();
        break;
    case 2:
        selected = &serie.GetLines().GetThickness();
        break;
    case 3:
        selected = &serie.GetLines().GetStyle();
        break;
    default:
        break;
    }
    if (m_pane->showProperties)
        m_pane->showProperties(selected);
}

void CChartToolBarView::ToggleSerieSwitch(const char* function, bool markers) {
    KivChartSerie& serie = RequireSerie("t_kivchartserie != 0", function, __LINE__);
    // Both switches are handled alike: the point markers' visibility when markers is true, the
    // line's otherwise.
    KivSwitchVar& visible = markers ? serie.GetPointMarkers().GetVisible() : serie.GetLines().GetVisible();
    visible.SetOn(!visible.IsOn());
    // The folder that owns the switch evaluates its members for the switch's own moment, so values
    // depending on it follow before the chart is updated. A switch without an owner skips this.
    if (KivFolder* owner = visible.GetOwner())
        owner->EvaluateMembersAtMoment(visible.GetMemberSpec().GetEvalMoment());
    if (m_pane->HasChartView())
        m_pane->GetChartView().OnUpdate(nullptr, 0, nullptr);
}

void CChartToolBarView::UpdateCommandStates() {
    for (const auto& [id, action] : m_actions)
        if (IsTool(id))
            action->setChecked(id == m_selectedTool);
    if (m_pane == nullptr)
        return;
    // The view's state can be read only once the view exists; until then the button keeps its
    // mark.
    if (QAction* active = GetAction(CommandId::ModelViewActive); active != nullptr && m_pane->HasChartView())
        active->setChecked(m_pane->GetChartView().IsViewActive());
    if (QAction* data = GetAction(DataView))
        data->setChecked(m_pane->GetDocument().GetDataViewOn().IsOn());
}

// Runs as the series menu is about to open. Without a selected series RequireSerie throws before
// either mark is touched, so both keep their last state.
void CChartToolBarView::UpdateSerieChecks() {
    UserCallbackGuardShowing<ExceptionDecl<1>>([this] {
        // The update handlers of the series' switches need a selected series.
        KivChartSerie& serie = RequireSerie(
            "t_kivchartserie != 0", "CChartToolBarView::OnUpdateKivChartPropSerieVisibility", __LINE__);
        // Both lookups succeed because the constructor adds the entries of this menu before it
        // connects the handler.
        GetAction(SerieVisibility)->setChecked(serie.GetLines().GetVisible().IsOn());
        GetAction(SeriePointMarkers)->setChecked(serie.GetPointMarkers().GetVisible().IsOn());
    });
}
