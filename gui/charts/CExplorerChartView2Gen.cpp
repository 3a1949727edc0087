/*
 * Shows one chart in a model view and edits its axes with the mouse. Commands, mouse drags and bus
 * updates change values in the chart document, which the view fetches through its pane whenever it
 * needs it, and then lead to Rebuild, directly or through RefreshChart, which also watches for the
 * chart changing between two and three dimensions. A left drag with a chart tool runs from press
 * through move to release, sharing the last position, the box corners and the held flag. A failed
 * build leaves a flag and a text behind, which later rebuilds clear or retry and a double click
 * explains.
 */
#include "gui/charts/CExplorerChartView2Gen.h"

#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/scene/ADrawScene.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPScreen.h"

#include <QMouseEvent>

#include <osg/Camera>
#include <osg/Plane>
#include <osgManipulator/Projector>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

// The desktop's data resources hold the cursors.
static void InitCursorResources() {
    // The static initialiser runs once, so repeated calls cost nothing. Q_INIT_RESOURCE may not be
    // used inside a namespace, which is why this function stands outside the unnamed one below.
    static const bool done = [] {
        Q_INIT_RESOURCE(GuiData);
        return true;
    }();
    (void)done;
}

namespace {

// Whether objects of a C++ type are colour values, asked once per type met: a chart holds
// hundreds of values of a few types, and a failing dynamic_cast searches the whole hierarchy.
class ColourTypes {
public:
    // Returns the object as a colour value, or null when it is none. The first object of a type
    // pays for the dynamic_cast; later ones of exactly the same type take the remembered answer,
    // and a static_cast is then enough because that type has already passed the test. Negative
    // answers are remembered too, since those are the costly ones.
    KivRGBs* AsColours(KivObject& object) {
        const std::type_info& type = typeid(object);
        for (const auto& [known, colours] : m_types)
            if (*known == type)
                return colours ? static_cast<KivRGBs*>(&object) : nullptr;
        auto* colours = dynamic_cast<KivRGBs*>(&object);
        m_types.emplace_back(&type, colours != nullptr);
        return colours;
    }

private:
    // The type_info objects live as long as the program, so their addresses can be kept. They are
    // compared by value, as one type may have more than one such object.
    std::vector<std::pair<const std::type_info*, bool>> m_types;
};

// The pane's chart is no model's: its values are set without the model's updates, so the build
// checks its colour values first, each with its own message (a wrongly shaped "RGBdef" stops with
// the colour value's message rather than its series folder's). References are not followed.
void CheckChartColours(KivObject& object, ColourTypes& types) {
    // Every folder carries the folder flag from its construction; a colour value is no folder.
    if (!object.IsFolder()) {
        if (KivRGBs* colours = types.AsColours(object))
            colours->CheckColours();
        return;
    }
    for (KivObject* member : static_cast<KivFolder&>(object).GetMembers())
        if (member != nullptr && !member->IsReference())
            CheckChartColours(*member, types);
}

// Starts the walk with an empty type table that the whole recursion shares; the table ends with
// this one check.
void CheckChartColours(KivObject& object) {
    ColourTypes types;
    CheckChartColours(object, types);
}

// The cursors of the chart tools, drawn at 32 x 32 with their hot spots at 96 dots per inch.
QCursor ChartCursor(const char* path, Qt::CursorShape fallback) {
    // The resources must be registered before the path can be looked up. When no cursor can be
    // loaded, the standard Qt shape takes its place.
    InitCursorResources();
    const QCursor* cursor = LoadDpiScaledCursor(path, 15, 15);
    return cursor != nullptr ? *cursor : QCursor(fallback);
}

// Whether the switch holds the global On.
bool IsOn(const KivEnum& value) {
    // Index 1 of the global state table is On and index 0 is Off. A table without exactly two
    // states, or a value that does not hold exactly one element, counts as not on.
    const KivEnumStateTable& states = KivSwitchVar::GetSwitchStates();
    return states.size() == 2 && value.Data().GetCount() == 1 && value.Data()[0] == states[1];
}

// Writes the state straight into the value's data and triggers no evaluation or redraw; callers do
// both afterwards. It leaves a value of another shape untouched.
void SetSwitch(KivEnum& value, bool on) {
    const KivEnumStateTable& states = KivSwitchVar::GetSwitchStates();
    if (states.size() == 2 && value.Data().GetCount() == 1)
        value.Data()[0] = states[on ? 1 : 0];
}

// The value must hold at least one element, as there is no check here.
double First(const KivFloat& value) {
    return value.Data()[0];
}

} // namespace

// The order matters: the draw scene and the chart's camera are set before the viewer host is
// created, and the host must exist before the surface format, because it supplies the sample
// count. The mouse action comes last, since choosing its cursor reads the mouse mode.
CExplorerChartView2Gen::CExplorerChartView2Gen(CChartPane* pane, QWidget* parent)
    : CModelView(parent, ModelViewServices{pane != nullptr ? pane->GetApplication() : nullptr, {}, {}}),
      m_pane(pane), m_moveCursor(ChartCursor(":/gui/cursors/10015.xpm", Qt::SizeAllCursor)),
      m_zoomCursor(ChartCursor(":/gui/cursors/10016.xpm", Qt::CrossCursor)),
      m_drawScene(std::make_unique<ADrawScene>()) {
    ZEP::SetDpiExtraPixels(::GetDpiExtraPixels());
    SetDrawScene(m_drawScene.get());
    if (ZavuvChart* chart = GetChart()) {
        SetModelViewProperties(&chart->GetView());
        chart->GetView().LoadCameraIntoView(GetView());
    }
    CreateViewerHost();
    QSurfaceFormat surface = format();
    surface.setSamples(GetViewerHost()->GetSamples());
    setFormat(surface);
    // Starting as three-dimensional makes the first RefreshChart of a flat chart turn it to the
    // front view.
    m_wasThreeDimensional = true;
    m_inMouseMove = false;
    m_mouseMode = ZoomBox;
    SetMouseAction(ChartToolAction);
}

// The base class was given a plain pointer to the draw scene, which this class owns and which is
// destroyed before the base. The view is therefore cleared and detached and the pointer set to
// null first.
CExplorerChartView2Gen::~CExplorerChartView2Gen() {
    ClearView();
    DetachDrawingScene();
    SetDrawScene(nullptr);
    SetViewerHost(nullptr);
}

// The chart is fetched anew on each call rather than stored, so callers follow the document. They
// must handle null, which a view without a pane returns.
ZavuvChart* CExplorerChartView2Gen::GetChart() const {
    return m_pane != nullptr ? m_pane->GetDocument().GetChart() : nullptr;
}

// With a chart, the camera and view settings are the chart's own, so they stay with the document;
// otherwise the base class's settings serve.
ZavuvModelViewProperties* CExplorerChartView2Gen::GetModelViewProperties() const {
    ZavuvChart* chart = GetChart();
    return chart != nullptr ? &chart->GetView() : CModelView::GetModelViewProperties();
}

// --- The model view's operations for the chart ----------------------------------------------

void CExplorerChartView2Gen::ResetOrientation() {
    // From the front: the abscissa to the right, the values upwards, the second abscissa into
    // the screen (a quarter turn about x).
    const float front[4] = {0.70710678f, 0.70710678f, 0.0f, 0.0f};
    // Loading the stored camera first means that only the orientation changes before it is stored
    // back. The quaternion has its scalar part first: 0.7071 is both cosine and sine of 45
    // degrees, half of the 90 degree turn.
    LoadCameraIntoView(GetView());
    GetView().SetOrientation(front);
    StoreViewIntoCamera(GetView());
    RequestZoomAll();
    ForceNextFrame();
    RepaintNow();
}

// Builds the drawing objects after checking the colours. It does nothing while the main folder is
// loading or when there is no chart, and neither case counts as a build error. Exceptions end up
// as an overlay message: a user message keeps its own text, while another standard exception gets
// a line of context around it.
void CExplorerChartView2Gen::InitDrawingObjects() {
    KivlangApp* app = GetApplication();
    if (app != nullptr && app->GetMainFolder().IsLoading())
        return;
    ZavuvChart* chart = GetChart();
    if (chart == nullptr)
        return;
    try {
        CheckChartColours(*chart);
        CreateDrawingObjects(chart);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        ShowBuildError(message.ToString());
    } catch (const std::exception& error) {
        ShowBuildError(std::string("Chart View initialization: ") + error.what() +
                       "\n  KivChart View failed to initialize KivChart drawing objects.\n");
    }
}

void CExplorerChartView2Gen::ShowBuildError(const std::string& text) {
    // The flag tells Rebuild and OnUpdate to try again; the text is kept for the double click,
    // which looks up its explanation.
    m_buildError = true;
    m_errorText = text;
    ShowOverlayMessage(m_errorText);
}

// Builds everything anew within the same viewer host. The error flag is cleared before
// InitDrawingObjects, because that call may set it again, and the old scene is detached and
// emptied before new objects are made.
void CExplorerChartView2Gen::RecreateScene() {
    ClearView();
    m_buildError = false;
    DetachDrawingScene();
    ViewerHost* host = GetViewerHost();
    if (ZEP::ZEPContainer* container = host != nullptr ? host->GetContainer() : nullptr)
        container->ClearScene();
    RequestReattach();
    InitDrawingObjects();
    if (host != nullptr)
        host->CreateViewScene();
    StoreViewIntoCamera(GetView());
    ForceNextFrame();
    ZoomAll();
    RepaintNow();
}

void CExplorerChartView2Gen::CreateViewerHost() {
    auto host = std::make_unique<ViewerHost>(this, GetChart(), GetApplication());
    host->CreateViewScene();
    if (ZEP::ZEPContainer* container = host->GetContainer())
        container->SetCurrentView(2);
    // Ownership passes to the base view here, so the container is set up beforehand, while the
    // local pointer still holds the host.
    SetViewerHost(std::move(host));
}

void CExplorerChartView2Gen::ToggleActive() {
    SetActive(!IsActive());
    if (IsActive())
        RepaintNow();
}

// --- Update bus -------------------------------------------------------------------------------

void CExplorerChartView2Gen::OnUpdate(const void* sender, std::int64_t hint, void* object) {
    // Changed settings may alter the number of dimensions, so they go through RefreshChart, which
    // checks for that, and not just through Rebuild.
    if (hint == HintSettingsChanged) {
        RefreshChart(object);
        return;
    }
    if (hint == 210) {
        Rebuild(object);
        return;
    }
    if (hint == HintWorkerNotify) {
        const std::uint32_t type = GetWorkerNotifyType(hint, object);
        ZavuvChart* chart = GetChart();
        // Changed values reported by a job have nothing to redraw in a chart without curves, so
        // that message ends here and does not reach the base class.
        if ((type & WorkerNotification::JobState) != 0 &&
            WorkerNotification::HasAny(type, WorkerNotification::StepEnd::ValuesChanged) &&
            chart != nullptr && chart->GetSeries().GetTotalCurveCount() == 0)
            return;
        CModelView::OnUpdate(sender, hint, object);
        // A chart that could not be built (its series' outputs held no values yet after a load)
        // is built again while an operation begins, steps or ends: the values it records bring
        // the curves back in place of the message.
        if (m_buildError && (type & WorkerNotification::OperationPhases) != 0)
            Rebuild(nullptr);
        return;
    }
    CModelView::OnUpdate(sender, hint, object);
}

// Hands the base class a values-changed update directly, bypassing this class's OnUpdate. The flag
// is reset before the attempt so that a new failure can be told from the old one.
void CExplorerChartView2Gen::Rebuild(void* object) {
    if (m_buildError) {
        // A failed build is tried again from a clean view.
        ClearView();
        m_buildError = false;
    }
    CModelView::OnUpdate(this, HintValuesChanged, object);
}

// Compares the present dimensions with those of the last call. Only the change from three to two
// turns the camera to the front and reselects the chart tools, since a camera tool would turn the
// flat chart away again. A missing chart counts as two-dimensional.
void CExplorerChartView2Gen::RefreshChart(void* object) {
    ZavuvChart* chart = GetChart();
    const bool threeDimensional = chart != nullptr && chart->Uses3D();
    if (!threeDimensional && m_wasThreeDimensional) {
        // A chart that loses its second abscissa is shown straight from the front again.
        ResetOrientation();
        RepaintNow();
        ZoomAll();
        SetMouseAction(ChartToolAction);
    }
    if (m_pane != nullptr)
        m_pane->GetToolBar().UpdateCameraButtons();
    // Stored after the comparison above; setting it earlier would hide the change.
    m_wasThreeDimensional = threeDimensional;
    Rebuild(object);
}

// Flips the switch, then lets the owning folder evaluate the members that belong to the switch's
// moment, so that dependent values follow. Pass false for update when several switches change
// together, and true for the last, to rebuild the chart once.
void CExplorerChartView2Gen::ToggleSwitch(KivSwitchVar& value, bool update) {
    SetSwitch(value, !IsOn(value));
    if (KivFolder* owner = value.GetOwner())
        owner->EvaluateMembersAtMoment(value.GetMemberSpec().GetEvalMoment());
    if (update)
        Rebuild(nullptr);
}

// --- Commands ---------------------------------------------------------------------------------

bool CExplorerChartView2Gen::OnCmdMsg(unsigned int id) {
    // Each case only picks a handler, and all of them run through the same guard at the end. A
    // handled command returns true even if its handler finds no chart to work on; unknown ids go
    // to the base class.
    std::function<void()> handler;
    switch (id) {
    case ActiveCommand:
        handler = [this] { ToggleActive(); };
        break;
    case MoveChartCurves:
        handler = [this] { SetMouseMode(MoveCurves); };
        break;
    case ZoomAlongAxis:
        handler = [this] { SetMouseMode(ZoomAxes); };
        break;
    case ZoomBoxCommand:
        handler = [this] { SetMouseMode(ZoomBox); };
        break;
    case LegendCommand:
        handler = [this] {
            ZavuvChart* chart = GetChart();
            if (chart == nullptr)
                return;
            // The visibility is a plain KivEnum, which ToggleSwitch does not accept, so its steps
            // are repeated here.
            KivEnum& visible = chart->GetLegend().GetVisible();
            SetSwitch(visible, !IsOn(visible));
            if (KivFolder* owner = visible.GetOwner())
                owner->EvaluateMembersAtMoment(visible.GetMemberSpec().GetEvalMoment());
            Rebuild(nullptr);
        };
        break;
    case ValueGridlines:
    case Abscissa1Gridlines:
    case Abscissa2Gridlines:
        handler = [this, id] {
            // Axis 0 is the first abscissa, 1 the second and 2 the value axis, as in the rest of
            // the view.
            const int axis = id == Abscissa1Gridlines ? 0 : id == Abscissa2Gridlines ? 1 : 2;
            if (ZavuvChart* chart = GetChart())
                ToggleSwitch(chart->GetAxis(axis).GetUnit1().GetGridLines(), true);
        };
        break;
    case GridCommand:
        handler = [this] { ToggleGrid(); };
        break;
    case LineStyleCommand:
        handler = [] { LogSystem::Instance().Log("UI", "KivChart Style Line pressed\n", LogInfo); };
        break;
    case FilledStyleCommand:
        handler = [] { LogSystem::Instance().Log("UI", "KivChart Style Filled pressed\n", LogInfo); };
        break;
    case BarStyleCommand:
        handler = [] { LogSystem::Instance().Log("UI", "KivChart Style Bars pressed\n", LogInfo); };
        break;
    case ZoomResetCommand:
        handler = [this] { ZoomReset(); };
        break;
    case ResetSeriesCommand:
        handler = [this] { ResetSeries(); };
        break;
    case NewSeriesCommand:
        handler = [this] { NewSeries(); };
        break;
    case CopyAsTextCommand:
        handler = [this] { CopyChartText(); };
        break;
    case CopyAsBitmapCommand:
        handler = [this] { CopyToClipboard(1.0); };
        break;
    case CopyAsHiResBitmapCommand:
        handler = [this] { CopyToClipboard(4.0); };
        break;
    case PythonChartCommand:
        handler = [this] { ShowPythonChart(); };
        break;
    default:
        return CModelView::OnCmdMsg(id);
    }
    UserCallbackGuard(handler);
    return true;
}

void CExplorerChartView2Gen::SetMouseMode(int mode) {
    // SetMouseAction already updates the cursor, but still with the old mode, so the cursor is set
    // again once the new mode is stored.
    SetMouseAction(ChartToolAction);
    m_mouseMode = mode;
    UpdateCursor();
    RepaintNow();
}

void CExplorerChartView2Gen::SetMouseAction(int action) {
    SetNavigationMode(action);
    UpdateCursor();
}

void CExplorerChartView2Gen::UpdateCursor() {
    if (GetMouseAction() != ChartToolAction)
        return; // the camera mode's cursor
    // Both zoom tools share one cursor; only moving curves has its own.
    setCursor(m_mouseMode == MoveCurves ? m_moveCursor : m_zoomCursor);
}

void CExplorerChartView2Gen::ToggleGrid() {
    ZavuvChart* chart = GetChart();
    if (chart == nullptr)
        return;
    KivSwitchVar* lines[3] = {&chart->GetAxis(0).GetUnit1().GetGridLines(),
                              &chart->GetAxis(1).GetUnit1().GetGridLines(),
                              &chart->GetAxis(2).GetUnit1().GetGridLines()};
    // If any gridlines are on, those are switched off; otherwise all three are switched on. The
    // index of the last one on tells which toggle must rebuild. With axes 0 and 2 on, lastOn is 2:
    // axis 0 goes off quietly, axis 1 is skipped, and axis 2 goes off with the rebuild.
    int lastOn = -1;
    for (int i = 0; i < 3; ++i)
        if (lines[i]->Data()[0] != nullptr && lines[i]->IsOn())
            lastOn = i;
    if (lastOn >= 0) {
        for (int i = 0; i <= lastOn; ++i)
            if (lines[i]->IsOn())
                ToggleSwitch(*lines[i], i == lastOn);
        return;
    }
    for (int i = 0; i < 3; ++i)
        ToggleSwitch(*lines[i], i == 2);
}

void CExplorerChartView2Gen::ZoomReset() {
    ForceNextFrame();
    if (ZEP::ZEPContainer* container = GetViewContainer())
        container->SetStateChanged(true);
    if (ZavuvChart* chart = GetChart())
        for (int axis = 0; axis < 3; ++axis) {
            // Gives the ranges back to the automatic limits, which ChartMouseMove switches off on
            // every drag.
            chart->GetAxis(axis).GetAutoMin().SetOn(true);
            chart->GetAxis(axis).GetAutoMax().SetOn(true);
        }
    RepaintNow();
    RefreshChart(nullptr);
}

void CExplorerChartView2Gen::ResetSeries() {
    // Empties the three selections of the selected series. Without a selected series nothing is
    // cleared, yet the chart and the grids are still refreshed.
    if (KivChartSerie* serie = m_pane != nullptr ? m_pane->GetDocument().GetSelectedSerie() : nullptr) {
        KivStringVar* selections[3] = {&serie->GetAbscissa(), &serie->GetAbscissa2(), &serie->GetValue()};
        for (KivStringVar* selection : selections) {
            selection->SetStringValue(ACollectedStr::Collect(""));
            selection->SetAssignmentState(1);
        }
    }
    RefreshChart(nullptr);
    if (m_pane != nullptr && m_pane->refreshGrids)
        m_pane->refreshGrids();
}

void CExplorerChartView2Gen::NewSeries() {
    if (m_pane == nullptr)
        return;
    // The series grid carries out the command; the view only passes it on and then moves the focus
    // to the pane's area.
    if (CommandTarget* grid = m_pane->GetSerieGrid())
        grid->OnCmdMsg(NewSeriesCommand);
    if (QWidget* area = m_pane->GetArea())
        area->setFocus();
}

// --- Size and mouse ---------------------------------------------------------------------------

void CExplorerChartView2Gen::resizeGL(int width, int height) {
    ForceNextFrame();
    if (ZEP::ZEPContainer* container = GetViewContainer())
        container->SetStateChanged(true);
    CModelView::resizeGL(width, height);
    FitChartSizesToWindow(width, height);
    // The chart takes the window's new proportions when the next frame lays it out; the camera
    // is fitted to it there, so that frame shows the whole chart.
    RequestZoomAll();
}

void CExplorerChartView2Gen::showEvent(QShowEvent* event) {
    CModelView::showEvent(event);
    // A view brought to the front draws the chart as it is now, fitted to the window.
    ForceNextFrame();
    RequestZoomAll();
}

bool CExplorerChartView2Gen::CanFitCamera() const {
    ZavuvChart* chart = GetChart();
    return chart != nullptr && ZEP::IsModelLoaded(*chart);
}

void CExplorerChartView2Gen::FitChartSizesToWindow(int width, int height) {
    ZavuvChart* chart = GetChart();
    // The width follows the window while height and depth stay 1: 1200 x 800 pixels give 1.5, 1,
    // 1. A height of zero would divide by zero, so the old sizes are kept.
    if (chart != nullptr && height > 0)
        chart->SetSizes(static_cast<double>(width) / height, 1.0, 1.0);
}

void CExplorerChartView2Gen::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || GetMouseAction() != ChartToolAction) {
        CModelView::mousePressEvent(event);
        return;
    }
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    if (m_mouseMode == ZoomBox && !m_zoomDragging) {
        // The corner is kept in pixels for EndZoomBox, while the drawn box takes fractions of the
        // window measured from the bottom. In an 800 x 600 window, pixel (200, 150) becomes (0.25,
        // 0.75).
        m_zoomDragging = true;
        m_zoomStart[0] = x;
        m_zoomStart[1] = y;
        const int w = width();
        const int h = height();
        if (ZEP::ZEPContainer* container = GetViewContainer(); container != nullptr && w > 0 && h > 0) {
            const std::lock_guard<ZEP::ZEPContainer> lock(*container);
            if (ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(*container))
                aids->StartZoomBox(static_cast<double>(x) / w, static_cast<double>(h - y) / h);
        }
    }
    UpdateCursor();
    // From here on the move and release handlers treat the drag as the chart's, and movement is
    // measured from this position.
    m_leftHeld = true;
    m_lastX = x;
    m_lastY = y;
}

void CExplorerChartView2Gen::mouseMoveEvent(QMouseEvent* event) {
    if (!m_leftHeld || GetMouseAction() != ChartToolAction) {
        CModelView::mouseMoveEvent(event);
        return;
    }
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    // Repainting during a move can bring in another one. That event is dropped without storing its
    // position, so the next move covers its distance as well.
    if (m_inMouseMove)
        return;
    m_inMouseMove = true;
    SetInMouseMove(true);
    try {
        ChartMouseMove(x, y);
    } catch (const std::exception& error) {
        LogSystem::Instance().Log("UI", std::string(error.what()) + "\n  KivChart mouse move\n", LogError);
    }
    // Stored only after the move is handled, because ChartMouseMove measures from the previous
    // position.
    m_lastX = x;
    m_lastY = y;
    SetInMouseMove(false);
    m_inMouseMove = false;
}

// Turns one mouse step into new axis ranges or a larger zoom box, depending on the mouse mode. The
// spans are read for all axes before any limit is changed, so each shift is based on the range
// that was on screen.
void CExplorerChartView2Gen::ChartMouseMove(int x, int y) {
    ZavuvChart* chart = GetChart();
    if (chart == nullptr)
        return;
    const float dx = static_cast<float>(m_lastX - x);
    const float dy = static_cast<float>(m_lastY - y);
    double span[3];
    for (int axis = 0; axis < 3; ++axis) {
        KivChartAxis& a = chart->GetAxis(axis);
        span[axis] = First(a.GetMax()) - First(a.GetMin());
    }
    // From now on the axes keep the ranges that the user gives them.
    for (int axis = 0; axis < 3; ++axis) {
        chart->GetAxis(axis).GetAutoMin().SetOn(false);
        chart->GetAxis(axis).GetAutoMax().SetOn(false);
    }
    float v[3] = {0.0f, 0.0f, 0.0f};
    GetView().ScreenToWorld(dx, dy, v);
    ZEP::ZEPContainer* container = GetViewContainer();
    if (m_mouseMode == MoveCurves || m_mouseMode == ZoomAxes) {
        ForceNextFrame();
        if (container != nullptr)
            container->SetStateChanged(true);
        const std::array<double, 3>& box = chart->GetBoxSizes();
        for (int axis = 0; axis < 3; ++axis) {
            if (box[axis] == 0.0)
                continue;
            // Scales the world distance to axis units. With a span of 10, a box size of 2 and v of
            // 0.5, d is -2.5. Moving turns the range 0 to 10 into -2.5 to 7.5 and keeps its width;
            // zooming moves the limits in opposite directions and gives 2.5 to 7.5. Axes without
            // extent in the box were skipped above to avoid dividing by zero.
            const double d = -(v[axis] * span[axis] / box[axis]);
            KivChartAxis& a = chart->GetAxis(axis);
            a.GetMin().Data()[0] = First(a.GetMin()) + (m_mouseMode == MoveCurves ? d : -d);
            a.GetMax().Data()[0] = First(a.GetMax()) + d;
        }
        if (!IsBusy())
            RepaintNow();
    } else if (m_mouseMode == ZoomBox && m_zoomDragging) {
        const int w = width();
        const int h = height();
        if (container != nullptr && w > 0 && h > 0) {
            container->SetStateChanged(true);
            const std::lock_guard<ZEP::ZEPContainer> lock(*container);
            if (ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(*container))
                aids->DragZoomBox(static_cast<double>(x) / w, static_cast<double>(h - y) / h);
        }
        RepaintNow();
    }
    UpdateAutoUnits();
    RefreshChart(nullptr);
}

void CExplorerChartView2Gen::UpdateAutoUnits() {
    if (ZavuvChart* chart = GetChart())
        for (int axis = 0; axis < 3; ++axis)
            chart->GetAxis(axis).GetUnit1().UpdateAutoUnit();
}

void CExplorerChartView2Gen::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_leftHeld) {
        CModelView::mouseReleaseEvent(event);
        return;
    }
    try {
        // Called on every left release that ends a chart drag; EndZoomBox itself returns at once
        // unless a zoom box is being drawn.
        EndZoomBox(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
    } catch (const std::exception& error) {
        LogSystem::Instance().Log("UI", std::string(error.what()) + "\n  KivChart zoom box\n", LogError);
    }
    m_leftHeld = false;
    RefreshChart(nullptr);
}

// Projects both corners of the box from the window onto a plane in the scene and converts the two
// points back to axis values, which become the new ranges. If a corner cannot be projected, the
// ranges stay as they are.
void CExplorerChartView2Gen::EndZoomBox(int x, int y) {
    if (!IsGLReady() || GetMouseAction() != ChartToolAction || m_mouseMode != ZoomBox || !m_zoomDragging)
        return;
    ZavuvChart* chart = GetChart();
    ViewerHost* host = GetViewerHost();
    ZEP::ZEPContainer* container = GetViewContainer();
    ForceNextFrame();
    if (container != nullptr)
        container->SetStateChanged(true);
    m_zoomDragging = false;
    m_zoomEnd[0] = x;
    m_zoomEnd[1] = y;
    const int w = width();
    const int h = height();
    if (container != nullptr && w > 0 && h > 0) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        if (ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(*container))
            aids->EndZoomBox(static_cast<double>(x) / w, static_cast<double>(h - y) / h);
    }
    osg::Camera* camera = host != nullptr ? host->GetMainCamera() : nullptr;
    if (chart == nullptr || camera == nullptr)
        return;
    const bool threeDimensional = chart->Uses3D();
    // The box transform of the last layout: scene = (value - axis minimum) * scale + origin.
    const std::array<double, 3> scale = {chart->GetAxisScale(0), chart->GetAxisScale(1),
                                         chart->GetAxisScale(2)};
    const std::array<double, 3> low = {chart->GetAxisMin(0), chart->GetAxisMin(1), chart->GetAxisMin(2)};
    const std::array<double, 3>& origin = chart->GetOriginOffset();
    // The middle of the plotted box, in the scene.
    osg::Vec3d middle;
    for (std::size_t i = 0; i < 3; ++i) {
        KivChartAxis& a = chart->GetAxis(static_cast<int>(i));
        // A flat chart has no extent along the second abscissa, so the axis minimum is used there,
        // which lands exactly on the origin offset.
        const double value =
            i == 1 && !threeDimensional ? low[i] : 0.5 * (First(a.GetMin()) + First(a.GetMax()));
        middle[static_cast<unsigned>(i)] = (value - low[i]) * scale[i] + origin[i];
    }
    osg::Vec3d eye;
    osg::Vec3d centre;
    osg::Vec3d up;
    camera->getViewMatrixAsLookAt(eye, centre, up, 1.0);
    osg::Vec3d normal = eye - centre;
    if (normal.length() > 0.0)
        normal.normalize();
    // The plane faces the camera and passes through the middle of the plotted box, so each
    // corner's line of sight meets it at the depth of the chart.
    osg::ref_ptr<osgManipulator::PlaneProjector> projector =
        new osgManipulator::PlaneProjector(osg::Plane(normal, middle));
    const auto project = [&](const int point[2], osg::Vec3d& out) {
        osgManipulator::PointerInfo pointer;
        pointer.reset();
        pointer.setCamera(camera);
        // Qt counts pixels from the top and the projector from the bottom, hence the flipped y.
        pointer.setMousePosition(point[0], h - point[1]);
        return projector->project(pointer, out);
    };
    osg::Vec3d p1;
    osg::Vec3d p2;
    if (!project(m_zoomStart, p1) || !project(m_zoomEnd, p2))
        return;
    const int order[3] = {0, 2, 1};
    for (const int axis : order) {
        if (axis == 1 && !threeDimensional)
            continue;
        const auto i = static_cast<std::size_t>(axis);
        if (scale[i] == 0.0)
            continue;
        // Reverses the box transform. With scale 0.1, origin 0 and axis minimum 20, the scene
        // coordinate 0.3 gives 0.3 / 0.1 + 20 = 23. The division is why a scale of zero was
        // skipped.
        const double a = (p1[static_cast<unsigned>(axis)] - origin[i]) / scale[i] + low[i];
        const double b = (p2[static_cast<unsigned>(axis)] - origin[i]) / scale[i] + low[i];
        // The box may be drawn in any direction, so the smaller value becomes the minimum. On an
        // axis from 0 to 100, a box 0.6 wide passes the test below (120 > 100) and one 0.4 wide
        // does not (80). A click without a drag has width 0 and so changes nothing.
        const double lo = std::min(a, b);
        const double hi = std::max(a, b);
        KivChartAxis& target = chart->GetAxis(axis);
        // A box that would zoom an axis in by a factor of 200 or more leaves that axis.
        if ((hi - lo) * 200.0 > First(target.GetMax()) - First(target.GetMin())) {
            target.GetMin().Data()[0] = lo;
            target.GetMax().Data()[0] = hi;
        }
    }
    UpdateAutoUnits();
}

void CExplorerChartView2Gen::mouseDoubleClickEvent(QMouseEvent* event) {
    CModelView::mouseDoubleClickEvent(event);
    // Only a chart that failed to build has a message to explain.
    if (!m_buildError || m_errorText.empty())
        return;
    MessageType* type = nullptr;
    std::string explanation;
    if (!AUsrIO::GetMessageExplanationText(m_errorText, type, explanation) || explanation.empty())
        return;
    // A responder, when set, receives the explanation in place of the modal dialog.
    if (m_explanationResponder) {
        m_explanationResponder(explanation);
        return;
    }
    CTextBrowserDlg dialog(explanation, 0, 1, nullptr, this);
    dialog.exec();
}
