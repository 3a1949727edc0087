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

enum class Kind { Button, Tool, Menu, CameraButton, CameraTool, Separator };

struct ButtonSpec {
    int id;
    int image;
    Kind kind;
    int menu;
};

// The buttons in their order, with the column of their picture in the strip.
constexpr ButtonSpec kButtons[] = {
    {32793, 0, Kind::Button, 0},        {0, 0, Kind::Separator, 0},
    {4709, 1, Kind::Button, 0},         {33033, 2, Kind::Button, 0},
    {32952, 3, Kind::Menu, 365},        {0, 0, Kind::Separator, 0},
    {32946, 4, Kind::Tool, 0},          {32938, 5, Kind::Tool, 0},
    {32939, 6, Kind::Tool, 0},          {32940, 7, Kind::Button, 0},
    {0, 0, Kind::Separator, 0},         {32948, 8, Kind::Menu, 362},
    {32947, 9, Kind::Button, 0},        {0, 0, Kind::Separator, 0},
    {32941, 10, Kind::Button, 0},       {32942, 11, Kind::Button, 0},
    {32965, 12, Kind::Menu, 366},       {32935, 13, Kind::Button, 0},
    {0, 0, Kind::Separator, 0},         {32810, 14, Kind::CameraButton, 0},
    {32806, 15, Kind::CameraButton, 0}, {32807, 16, Kind::CameraButton, 0},
    {32808, 17, Kind::CameraButton, 0}, {32800, 18, Kind::CameraTool, 0},
    {32801, 19, Kind::CameraTool, 0},   {32802, 20, Kind::CameraTool, 0},
};

struct MenuItem {
    int menu;
    int id;
    const char* text;
};

// The drop-down menus of the menu buttons.
constexpr MenuItem kMenuItems[] = {
    {365, 32953, "As bitmap"},
    {365, 32957, "As text"},
    {365, 32963, "As hi-res bitmap"},
    {365, 32964, "To Python Matplotlib chart (beta)"},
    {362, 32950, "Abscissa 1 gridlines"},
    {362, 32951, "Abscissa 2 gridlines"},
    {362, 32949, "Value gridlines"},
    {366, 33021, "Color"},
    {366, 33022, "Thickness"},
    {366, 33023, "Style"},
    {366, 33024, "Visibility"},
    {366, 33025, "Point Markers"},
};

struct Prompt {
    int id;
    const char* text;
};

constexpr Prompt kPrompts[] = {
    {32793, "The view is updated when enabled. Disabling freezes the view and frees up resources.\nActive"},
    {4709, "Open the Property Window.\nProperty Window"},
    {33033, "Toggle view of data table.\nData view"},
    {32952, "Clipboard Dropdown.\nCopy to clipboard"},
    {32946, "Select area to view.\nZoom Box"},
    {32938, "Move the chart curves.\nMove chart curves"},
    {32939, "Zoom along Axis.\nZoom"},
    {32940, "Restore to initial Zoom.\nZoom Reset"},
    {32948, "Grid Options.\nGrid"},
    {32947, "Show/Hide the Legend Panel.\nLegend"},
    {32941, "Reset the Series.\nReset"},
    {32942, "Add a new Series.\nNew"},
    {32965, "KivChart Series Properties Dropdown.\nSeries Properties"},
    {32935, "Export the view in a chosen format.\nExport as..."},
    {32810, "Zoom the view to fit model extents.\nZoom all"},
    {32806, "Switch the view into the XY plane.\nXY plane"},
    {32807, "Switch the view into the YZ plane.\nYZ plane"},
    {32808, "Switch the view into the XZ plane.\nXZ plane"},
    {32800, "Move the view.\nMove (Hold Ctrl)"},
    {32801, "Zoom the view in/out.\nZoom (Hold Shift)"},
    {32802, "Rotate the view.\nRotate (Hold Ctrl+Shift)"},
};

constexpr std::array<int, 7> kCameraButtons = {32810, 32806, 32807, 32808, 32800, 32801, 32802};

bool IsCameraTool(int id) {
    return id == 32800 || id == 32801 || id == 32802;
}

bool IsTool(int id) {
    return IsCameraTool(id) || id == 32938 || id == 32939 || id == 32946;
}

// The program's assertion text for a failed condition.
std::string UnexpectedError(const char* condition, const char* function, int line) {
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
        const QIcon icon = static_cast<std::size_t>(spec.image) < cells.size()
                               ? QIcon(QPixmap::fromImage(cells[static_cast<std::size_t>(spec.image)]))
                               : QIcon();
        QAction* action = nullptr;
        if (spec.kind == Kind::Menu) {
            auto* button = new MenuButton(spec.id, icon, QString(), m_toolBar);
            for (const MenuItem& item : kMenuItems)
                if (item.menu == spec.menu) {
                    auto* entry = new QAction(QString::fromUtf8(item.text), button);
                    entry->setData(item.id);
                    const int id = item.id;
                    connect(entry, &QAction::triggered, this, [this, id] { OnCommand(id); });
                    if (id == SerieVisibility || id == SeriePointMarkers)
                        entry->setCheckable(true);
                    button->AddItem(entry);
                    m_actions[id] = entry;
                }
            QMenu* menu = button->CreatePopupMenu();
            if (spec.menu == 366)
                connect(menu, &QMenu::aboutToShow, this, [this] { UpdateSerieChecks(); });
            action = button;
        } else {
            action = new QAction(icon, QString(), m_toolBar);
            action->setData(spec.id);
        }
        action->setToolTip(OnToolTipText(spec.id));
        action->setCheckable(spec.kind == Kind::Tool || spec.kind == Kind::CameraTool || spec.id == 32793 ||
                             spec.id == DataView);
        const int id = spec.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_toolBar->addAction(action);
        m_actions[id] = action;
    }
    m_toolBar->SetImageSize({24, 24}, true, GetScreenDpi(), strip.isNull() ? 24 : strip.height());
    m_toolBar->ApplyButtonSize();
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
    m_toolBar->setGeometry(0, 0, width(), height());
}

QAction* CChartToolBarView::GetAction(int id) const {
    const auto found = m_actions.find(id);
    return found != m_actions.end() ? found->second : nullptr;
}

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
    const std::string_view tip = prompt.substr(newline + 1, 79);
    return QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size()));
}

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

void CChartToolBarView::SetButtonEnabled(int id, bool enabled) {
    if (QAction* action = GetAction(id))
        action->setEnabled(enabled);
}

void CChartToolBarView::DisableCameraButtons() {
    if (IsCameraTool(m_selectedTool)) {
        m_selectedTool = 32946;
        Forward(32946);
    }
    for (const int id : kCameraButtons)
        SetButtonEnabled(id, false);
    UpdateCommandStates();
}

void CChartToolBarView::EnableCameraButtons() {
    for (const int id : kCameraButtons)
        SetButtonEnabled(id, true);
    UpdateCommandStates();
}

void CChartToolBarView::Forward(int id) {
    CExplorerChartView2Gen* view =
        m_pane != nullptr && m_pane->HasChartView() ? &m_pane->GetChartView() : nullptr;
    if (view == nullptr)
        return;
    view->OnCmdMsg(static_cast<unsigned int>(id));
    view->setFocus();
}

void CChartToolBarView::SelectTool(int id) {
    m_selectedTool = id;
    Forward(id);
}

void CChartToolBarView::OnCommand(int id) {
    UserCallbackGuardShowing<ExceptionDecl<1>>([this, id] {
        switch (id) {
        case 32793:
            if (m_pane != nullptr && m_pane->HasChartView())
                m_pane->GetChartView().OnCmdMsg(32793);
            break;
        case PropertyWindow:
            if (m_pane != nullptr && m_pane->showProperties)
                m_pane->showProperties(nullptr);
            break;
        case DataView: {
            COutputDocument2Gen& document = m_pane->GetDocument();
            const bool on = !document.GetDataViewOn().IsOn();
            document.SetDataViewOn(on);
            if (m_pane->showDataView)
                m_pane->showDataView(on);
            break;
        }
        case 32958:
            Forward(32959);
            break;
        case CopyToClipboard:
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
            if (IsTool(id))
                SelectTool(id);
            else
                Forward(id);
        }
    });
    UpdateCommandStates();
}

KivChartSerie& CChartToolBarView::RequireSerie(const char* condition, const char* function, int line) const {
    KivChartSerie* serie = m_pane != nullptr ? m_pane->GetDocument().GetSelectedSerie() : nullptr;
    if (serie == nullptr)
        throw ExceptionDecl<1>(UnexpectedError(condition, function, line));
    return *serie;
}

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
    KivSwitchVar& visible = markers ? serie.GetPointMarkers().GetVisible() : serie.GetLines().GetVisible();
    visible.SetOn(!visible.IsOn());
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
    if (QAction* active = GetAction(32793); active != nullptr && m_pane->HasChartView())
        active->setChecked(m_pane->GetChartView().IsViewActive());
    if (QAction* data = GetAction(DataView))
        data->setChecked(m_pane->GetDocument().GetDataViewOn().IsOn());
}

void CChartToolBarView::UpdateSerieChecks() {
    UserCallbackGuardShowing<ExceptionDecl<1>>([this] {
        // The update handlers of the series' switches need a selected series.
        KivChartSerie& serie = RequireSerie(
            "t_kivchartserie != 0", "CChartToolBarView::OnUpdateKivChartPropSerieVisibility", __LINE__);
        GetAction(SerieVisibility)->setChecked(serie.GetLines().GetVisible().IsOn());
        GetAction(SeriePointMarkers)->setChecked(serie.GetPointMarkers().GetVisible().IsOn());
    });
}
