/*
 * Turns mouse, wheel, toolbar and menu input on a model view into camera changes, scene actions
 * and tooltips. Camera changes follow one pattern: the camera is loaded into the view record, the
 * record is panned, zoomed, turned or fitted, and it is stored back before the view repaints.
 * Mouse buttons and moves go two ways: to the navigation code here, and through the OpenSceneGraph
 * event queue to the viewer's own handlers. The navigation mode has two slots, a toolbar one and a
 * modifier key one, and m_modeIndex tells which is in force. Scene actions and picking hold the
 * container's lock while they work; pointer positions are kept in device pixels.
 */
#include "gui/views/ModelViewNavigator.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/KivScene.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "gui/views/CModelView.h"
#include "gui/views/ModelViewAction.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPPickHandler.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPTypes.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <osgGA/EventQueue>
#include <osgGA/GUIEventHandler>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

namespace {

// The function-local static is built on first use and shared by all navigators. It starts empty,
// which QueryModifierKeys takes as the sign to ask Qt.
std::function<ModifierKeys()>& ModifierQuery() {
    static std::function<ModifierKeys()> query;
    return query;
}

// The plain quaternion product a b, both (w, x, y, z), in double precision.
void Multiply(const double a[4], const double b[4], double out[4]) {
    // The order of the factors matters: swapping a and b changes the sign of the cross product
    // terms. With a = (1, 0, 0, 0) the result is b itself.
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}

// The view actions' failures go to the log: a user message with the line naming the place, any
// other failure as an unknown error of the context menus.
void LogViewActionFailure() {
    // The bare throw raises the exception in flight again so that its type can be sorted out here.
    // This works only when called from inside a catch block; elsewhere it ends the program.
    try {
        throw;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        std::printf("  %s\n", "Model View Interaction");
        std::fflush(stdout);
    } catch (...) {
        // An exception without a readable text gives an empty optional, which is passed on as
        // such, so the failure is logged either way.
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
            text ? std::optional<std::string_view>(*text) : std::nullopt, "Context Menu interaction failed.",
            "Model View Interaction"));
    }
}

// OpenSceneGraph's button numbers: 1 left, 2 middle, 3 right.
unsigned int OsgButton(Qt::MouseButton button) {
    // Buttons outside these three map to 0, so a side button is still queued but carries no
    // OpenSceneGraph button number.
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

} // namespace

ModelViewNavigator::ModelViewNavigator(CModelView& view)
    : m_view(view), m_toolTipTimer(std::make_unique<QTimer>()) {
    // Single shot with 500 ms: one tip per rest of the pointer. OnMouseMove starts the timer
    // again, which pushes a pending tip back by the full interval.
    m_toolTipTimer->setSingleShot(true);
    m_toolTipTimer->setInterval(500);
    // The view is the connection's context object, so the lambda is no longer called once the view
    // is gone. The timer belongs to this navigator and ends with it, which keeps the captured this
    // valid.
    QObject::connect(m_toolTipTimer.get(), &QTimer::timeout, &m_view, [this] { ShowToolTip(); });
}

// Defined where QTimer is a complete type, which deleting it through the unique_ptr needs.
ModelViewNavigator::~ModelViewNavigator() = default;

// --- Modifier keys and modes ----------------------------------------------------------------

void ModelViewNavigator::SetModifierKeysQuery(std::function<ModifierKeys()> query) {
    // Replaces the key query for the whole process, not for one view. An empty function brings
    // back the query through Qt.
    ModifierQuery() = std::move(query);
}

ModifierKeys ModelViewNavigator::QueryModifierKeys() {
    if (ModifierQuery())
        return ModifierQuery()();
    // Asks for the keys held at this moment, not those of the last event handled, so polling works
    // even when no key event reached the view.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return {held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier)};
}

// Writes to the slot in force: with m_modeIndex at 0 the toolbar mode changes, otherwise the
// modifier mode, and the toolbar's choice is kept.
void ModelViewNavigator::SetNavigationMode(int mode) {
    (m_modeIndex == 0 ? m_toolbarMode : m_modifierMode) = mode;
    OnNavigationModeChanged();
}

void ModelViewNavigator::OnNavigationModeChanged() {
    SetModeCursor();
}

void ModelViewNavigator::SetModeCursor() {
    switch (GetNavigationMode()) {
    case NavigationMode::Move:
        m_view.setCursor(Qt::SizeAllCursor);
        break;
    case NavigationMode::Zoom:
        m_view.setCursor(Qt::SizeVerCursor);
        break;
    case NavigationMode::Rotate:
        m_view.setCursor(Qt::CrossCursor);
        break;
    // Without a navigation mode the view drops its own cursor and shows the inherited one again.
    default:
        m_view.unsetCursor();
        break;
    }
}

// Shift is tested first so that Shift with Control gives Rotate, Shift alone Zoom and Control
// alone Move. The keys write only the modifier slot, so releasing them brings the toolbar mode
// back unchanged.
void ModelViewNavigator::PollModifierKeys() {
    const ModifierKeys keys = QueryModifierKeys();
    if (keys.shift) {
        m_modeIndex = 1;
        m_modifierMode = keys.control ? NavigationMode::Rotate : NavigationMode::Zoom;
    } else if (keys.control) {
        m_modeIndex = 1;
        m_modifierMode = NavigationMode::Move;
    } else if (m_modeIndex == 1) {
        // The keys were held at the last poll and are now up: the modifier slot is cleared and the
        // toolbar slot takes over.
        m_modifierMode = NavigationMode::None;
        m_modeIndex = 0;
    } else {
        // No keys now and none before: returning here keeps an idle poll from setting the cursor
        // again.
        return;
    }
    OnNavigationModeChanged();
}

bool ModelViewNavigator::ChartAllowsNavigation() const {
    // A chart view answers through its chart object; the model view always allows it.
    return true;
}

void ModelViewNavigator::OnMove() {
    // A toolbar choice is ignored while a modifier key mode is in force; the same test guards
    // OnZoom and OnRotate.
    if (m_modeIndex > 0 || !ChartAllowsNavigation())
        return;
    m_toolbarMode = NavigationMode::Move;
    OnNavigationModeChanged();
}

void ModelViewNavigator::OnZoom() {
    if (m_modeIndex > 0 || !ChartAllowsNavigation())
        return;
    m_toolbarMode = NavigationMode::Zoom;
    OnNavigationModeChanged();
}

void ModelViewNavigator::OnRotate() {
    if (m_modeIndex > 0 || !ChartAllowsNavigation())
        return;
    m_toolbarMode = NavigationMode::Rotate;
    OnNavigationModeChanged();
}

// --- Mouse ----------------------------------------------------------------------------------

void ModelViewNavigator::SetInteractionKind(int kind) {
    m_view.Properties().GetViewer().ApplyToView(m_view.GetView(), kind);
    // Remembered so that OnMouseMove can tell whether an ended interaction still has to be cleared
    // from the view.
    m_interactionKind = kind;
}

void ModelViewNavigator::OnLButtonDown(int x, int y) {
    // The press point becomes the last point, so the first move of the drag is measured from here
    // and not from where an earlier drag ended.
    m_leftButton = true;
    m_lastX = x;
    m_lastY = y;
    m_view.setFocus(Qt::MouseFocusReason);
    SetModeCursor();
}

void ModelViewNavigator::OnLButtonUp() {
    // The interaction kind is left as it is; the next OnMouseMove without the button sets it back
    // to None.
    m_leftButton = false;
    m_view.RepaintAndUpdate();
}

void ModelViewNavigator::OnMouseMove(int x, int y) {
    // A move that arrives while one is still being handled is dropped, because the nested call
    // would change the last point and the view record under the outer one.
    if (m_inMouseMove)
        return;
    m_inMouseMove = true;
    auto* app = dynamic_cast<KivStdApp*>(m_view.GetApplication());
    ZEP::ZEPView& record = m_view.GetView();
    if (m_view.IsShowing()) {
        if (m_leftButton) {
            const bool allowed = ChartAllowsNavigation();
            const int mode = GetNavigationMode();
            // The shorter viewport side sets the scale for the jump test: in a viewport of 800 by
            // 600, a rotation step longer than 240 pixels is not applied.
            const double side =
                std::min(static_cast<int>(record.viewportWidth), static_cast<int>(record.viewportHeight));
            const double jump =
                std::hypot(static_cast<double>(x - m_lastX), static_cast<double>(y - m_lastY));
            // The last point follows the pointer even when no mode is active. A mode chosen in the
            // middle of a drag therefore starts from the current position instead of leaping.
            bool moveLastPoint = true;
            if (mode == NavigationMode::Rotate && jump > 0.4 * side && m_navigationEnabled) {
                // The cursor jumped (it came back into the window): no turn, the point stays.
                moveLastPoint = false;
            } else if (!m_navigationEnabled) {
                // A scene widget is dragged: the camera stays, the overlays say so.
                m_view.LoadCameraIntoView(record);
                SetInteractionKind(InteractionKind::WidgetDrag);
                m_view.StoreViewIntoCamera(record);
                m_view.RepaintAndUpdate();
                moveLastPoint = false;
            } else if (allowed) {
                // The differences run from the new point back to the old one: moving right from x
                // = 100 to 110 gives dx = -10. Pan and Zoom receive this sign.
                const int dx = m_lastX - x;
                const int dy = m_lastY - y;
                m_lastDeltaX = dx;
                m_lastDeltaY = dy;
                bool changed = true;
                switch (mode) {
                case NavigationMode::Move:
                    // The camera is loaded first in each mode because the record may be out of
                    // date; changing it without loading would throw away camera changes made
                    // elsewhere.
                    m_view.LoadCameraIntoView(record);
                    record.Pan(static_cast<float>(dx), static_cast<float>(dy));
                    m_view.StoreViewIntoCamera(record);
                    SetInteractionKind(InteractionKind::Pan);
                    break;
                case NavigationMode::Zoom:
                    m_view.LoadCameraIntoView(record);
                    record.Zoom(static_cast<float>(dy));
                    m_view.StoreViewIntoCamera(record);
                    SetInteractionKind(InteractionKind::Zoom);
                    break;
                case NavigationMode::Rotate:
                    m_view.LoadCameraIntoView(record);
                    // Rotate takes the two points themselves, new then old, and not their
                    // difference, since the turn depends on where in the viewport the drag takes
                    // place.
                    record.Rotate(static_cast<float>(x), static_cast<float>(y), static_cast<float>(m_lastX),
                                  static_cast<float>(m_lastY));
                    SetInteractionKind(InteractionKind::Rotate);
                    m_view.StoreViewIntoCamera(record);
                    break;
                default:
                    // With no mode in force the camera was not touched, so the drag flag and the
                    // repaint are skipped.
                    changed = false;
                    break;
                }
                if (changed) {
                    if (app != nullptr)
                        app->SetViewDragActive(true);
                    m_view.RepaintAndUpdate();
                }
            }
            if (moveLastPoint) {
                m_lastX = x;
                m_lastY = y;
            }
        } else if (m_interactionKind != InteractionKind::None) {
            // First move after a drag or a wheel zoom with the button up: the view leaves its
            // interaction state and is drawn once more. Later moves find None and skip this.
            SetInteractionKind(InteractionKind::None);
            if (app != nullptr)
                app->SetViewDragActive(false);
            m_view.RepaintAndUpdate();
        }
    }
    // The tip goes once the pointer leaves its place by more than 3 pixels.
    if (std::abs(m_cursorX - m_toolTipAnchorX) > 3 || std::abs(m_cursorY - m_toolTipAnchorY) > 3) {
        if (m_toolTipShown)
            QToolTip::hideText();
        m_toolTipShown = false;
        // During a drag no new tip is timed. Otherwise each move beyond the limit starts the wait
        // anew; with the anchor at x = 100, 103 leaves things alone and 104 restarts it.
        if (!m_leftButton)
            m_toolTipTimer->start();
    }
    m_inMouseMove = false;
}

void ModelViewNavigator::OnMouseWheel(int delta) {
    if (!m_view.IsShowing() || !ChartAllowsNavigation())
        return;
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    // Half the wheel delta, rounded towards positive infinity: 120 gives 60, -120 gives -60, 15
    // gives 8 and -15 gives -7.
    const int notch = static_cast<int>(std::ceil(static_cast<std::int16_t>(delta) * 0.5));
    record.Zoom(static_cast<float>(notch));
    m_view.StoreViewIntoCamera(record);
    // No button release ends a wheel zoom, so this kind stays until the next mouse move without
    // the left button clears it.
    SetInteractionKind(InteractionKind::Zoom);
    m_view.RepaintAndUpdate();
}

osgGA::EventQueue* ModelViewNavigator::EventQueue() const {
    // Host and window may both be missing; callers take a null queue as a reason to skip the
    // viewer's handlers while navigation itself goes on.
    ViewerHost* host = m_view.GetViewerHost();
    osgViewer::GraphicsWindowEmbedded* window = host != nullptr ? host->GetGraphicsWindow() : nullptr;
    if (window == nullptr)
        return nullptr;
    const ZEP::ZEPView& record = m_view.GetView();
    osgGA::EventQueue* queue = window->getEventQueue();
    // Qt counts y from the top, so the queue has to be told; otherwise handlers would see
    // positions mirrored vertically. It is set on each call together with the range, which follows
    // the current viewport size.
    queue->getCurrentEventState()->setMouseYOrientation(osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
    // Positions are window pixels: the viewport's size is their range.
    queue->getCurrentEventState()->setInputRange(0.0f, 0.0f, record.viewportWidth, record.viewportHeight);
    return queue;
}

void ModelViewNavigator::ProcessViewerEvents() {
    ViewerHost* host = m_view.GetViewerHost();
    osgViewer::Viewer* viewer = host != nullptr ? host->GetViewer() : nullptr;
    // Events that arrive while the handlers run (a drag's wait handles events) stay queued for
    // the next pass.
    if (viewer == nullptr || m_inViewerEvents)
        return;
    // The flag is set before any handler runs and is cleared after the try block, so a
    // std::exception from a handler does not leave the queue blocked.
    m_inViewerEvents = true;
    try {
        // Every queued event, whatever its time: the viewer's own traversal keeps events newer
        // than its last frame for the next one.
        osgGA::EventQueue::Events events;
        if (osgGA::EventQueue* queue = EventQueue())
            queue->takeEvents(events);
        // A copy of the list, whose references keep the handlers alive, so a handler may add or
        // remove handlers without upsetting the loop.
        const osgViewer::View::EventHandlers handlers = viewer->getEventHandlers();
        for (const osg::ref_ptr<osgGA::Event>& event : events) {
            osgGA::GUIEventAdapter* adapter = event->asGUIEventAdapter();
            if (adapter == nullptr)
                continue;
            // The loop does not stop at the first handler that accepts the event: the others get
            // it too and can see the handled mark.
            for (const osg::ref_ptr<osgGA::EventHandler>& handler : handlers)
                if (auto* gui = dynamic_cast<osgGA::GUIEventHandler*>(handler.get()))
                    if (gui->handle(*adapter, *viewer))
                        adapter->setHandled(true);
        }
    } catch (const std::exception& error) {
        // The failure ends this pass: events already taken from the queue but not yet handled are
        // lost.
        CModelView::ReportFailure("Model View Pickhandler", "Event handling caused an error", error.what());
    }
    m_inViewerEvents = false;
}

void ModelViewNavigator::MousePress(const QMouseEvent& event) {
    // Qt gives logical positions and the navigator works in device pixels: 100.4 at a ratio of 1.5
    // becomes 150 here, while the queue gets 150.6.
    const qreal ratio = m_view.devicePixelRatioF();
    const int x = static_cast<int>(event.position().x() * ratio);
    const int y = static_cast<int>(event.position().y() * ratio);
    // The navigator records the press before the viewer's handlers run, so its last point is
    // already set if they handle further events.
    if (event.button() == Qt::LeftButton)
        OnLButtonDown(x, y);
    else if (event.button() == Qt::RightButton)
        m_view.setFocus(Qt::MouseFocusReason);
    if (osgGA::EventQueue* queue = EventQueue()) {
        queue->mouseButtonPress(event.position().x() * ratio, event.position().y() * ratio,
                                OsgButton(event.button()));
        ProcessViewerEvents();
    }
}

void ModelViewNavigator::MouseRelease(const QMouseEvent& event) {
    const qreal ratio = m_view.devicePixelRatioF();
    // The reverse order of a press: the handlers run while m_leftButton is still set, and the
    // repaint comes after their changes.
    if (osgGA::EventQueue* queue = EventQueue()) {
        queue->mouseButtonRelease(event.position().x() * ratio, event.position().y() * ratio,
                                  OsgButton(event.button()));
        ProcessViewerEvents();
    }
    if (event.button() == Qt::LeftButton)
        OnLButtonUp();
    else if (event.button() == Qt::RightButton)
        m_view.RepaintAndUpdate();
}

void ModelViewNavigator::MouseMove(const QMouseEvent& event) {
    const qreal ratio = m_view.devicePixelRatioF();
    const int x = static_cast<int>(event.position().x() * ratio);
    const int y = static_cast<int>(event.position().y() * ratio);
    // Stored before OnMouseMove, which compares them with the tooltip anchor; ShowToolTip reads
    // them later when the timer fires.
    m_cursorX = x;
    m_cursorY = y;
    OnMouseMove(x, y);
    if (osgGA::EventQueue* queue = EventQueue()) {
        queue->mouseMotion(event.position().x() * ratio, event.position().y() * ratio);
        ProcessViewerEvents();
    }
}

void ModelViewNavigator::Wheel(const QWheelEvent& event) {
    // Only the vertical angle counts, and the wheel is not passed on to the viewer's event queue.
    OnMouseWheel(event.angleDelta().y());
}

// --- Fixed orientations ---------------------------------------------------------------------

void ModelViewNavigator::ApplyOrientation(const float quaternion[4]) {
    // Replaces the orientation outright, whereas TurnOrientation builds on the current one. The
    // quaternion is (w, x, y, z).
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    record.SetOrientation(quaternion);
    m_view.StoreViewIntoCamera(record);
    m_view.RepaintAndUpdate();
}

void ModelViewNavigator::TurnOrientation(const float quaternion[4]) {
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    // Read after the camera was loaded, so the turn starts from what is on screen.
    const double current[4] = {record.orientation[0], record.orientation[1], record.orientation[2],
                               record.orientation[3]};
    const double turn[4] = {quaternion[0], quaternion[1], quaternion[2], quaternion[3]};
    double product[4];
    // The turn is the right-hand factor, and with the factors swapped it would be made about other
    // axes. The product is formed in double and narrowed once at the end.
    Multiply(current, turn, product);
    const float turned[4] = {static_cast<float>(product[0]), static_cast<float>(product[1]),
                             static_cast<float>(product[2]), static_cast<float>(product[3])};
    record.SetOrientation(turned);
    m_view.StoreViewIntoCamera(record);
    m_view.RepaintAndUpdate();
}

void ModelViewNavigator::SetXYPlane() {
    if (m_modeIndex > 0 || !m_view.IsShowing())
        return;
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ApplyOrientation(identity);
}

void ModelViewNavigator::SetXZPlane() {
    if (m_modeIndex > 0 || !m_view.IsShowing())
        return;
    // A quaternion holds half the angle: 90 degrees about x gives cos 45 = sin 45 = 0.7071, so
    // (0.7071, 0.7071, 0, 0).
    const double half = M_PI / 4.0;
    const float quaternion[4] = {static_cast<float>(std::cos(half)), static_cast<float>(std::sin(half)), 0.0f,
                                 0.0f};
    ApplyOrientation(quaternion);
}

void ModelViewNavigator::SetYZPlane() {
    if (m_modeIndex > 0 || !m_view.IsShowing())
        return;
    // 120 degrees about (1, 1, 1) / sqrt(3).
    const double half = M_PI / 3.0;
    // The sine is spread evenly over the unit axis: 0.8660 / 1.7321 = 0.5, and cos 60 is 0.5 too,
    // so all four components are 0.5.
    const auto axis = static_cast<float>(std::sin(half) / std::sqrt(3.0));
    const float quaternion[4] = {static_cast<float>(std::cos(half)), axis, axis, axis};
    ApplyOrientation(quaternion);
}

void ModelViewNavigator::Rotate90() {
    if (m_modeIndex > 0 || !m_view.IsShowing())
        return;
    // Minus 90 degrees about z, so (0.7071, 0, 0, -0.7071). Four calls add up to a full circle and
    // the starting orientation.
    const double half = -M_PI / 4.0;
    const float quaternion[4] = {static_cast<float>(std::cos(half)), 0.0f, 0.0f,
                                 static_cast<float>(std::sin(half))};
    TurnOrientation(quaternion);
}

void ModelViewNavigator::Rotate180() {
    if (m_modeIndex > 0 || !m_view.IsShowing())
        return;
    // Minus 180 degrees about y: the cosine is practically 0 and the sine -1, so the turn is (0,
    // 0, -1, 0) and a second call undoes the first.
    const double half = -M_PI / 2.0;
    const float quaternion[4] = {static_cast<float>(std::cos(half)), 0.0f, static_cast<float>(std::sin(half)),
                                 0.0f};
    TurnOrientation(quaternion);
}

// --- Fitting --------------------------------------------------------------------------------

void ModelViewNavigator::OnZoomAll() {
    if (m_modeIndex > 0 || !m_view.IsShowing())
        return;
    m_view.ZoomAll();
    m_view.RepaintAndUpdate();
}

void ModelViewNavigator::FitCamera() {
    double low[3];
    double high[3];
    // Fits the camera to the whole scene but leaves the repaint to the caller.
    m_view.GetSceneBounds(low, high);
    if (low[0] <= -1e10)
        return; // no scene to fit
    double squared = 0.0;
    for (int i = 0; i < 3; ++i)
        squared += (high[i] - low[i]) * (high[i] - low[i]);
    // The diagonal of the scene's box, the measure for the margins below, so that they grow with
    // the model.
    const double g = std::sqrt(squared);
    std::vector<ZEP::BoundingSphere> spheres;
    m_view.GetSceneSpheres(spheres, true);
    std::vector<float> centres;
    std::vector<float> radii;
    for (const ZEP::BoundingSphere& sphere : spheres) {
        for (int i = 0; i < 3; ++i)
            centres.push_back(static_cast<float>(sphere.centre[i]));
        // Each sphere gets 2 percent of the diagonal as margin: with a diagonal of 100, a radius
        // of 5 becomes 7.
        radii.push_back(static_cast<float>(sphere.radius + 0.02 * g));
    }
    if (radii.empty()) {
        // The box's corners stand in for the drawings.
        const double radius = (m_view.IsModelView() ? 0.1 : 0.01) * g;
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of the corner number choose low or high per axis: corner 5, binary
            // 101, is high x, low y, high z.
            centres.push_back(static_cast<float>((corner & 1) != 0 ? high[0] : low[0]));
            centres.push_back(static_cast<float>((corner & 2) != 0 ? high[1] : low[1]));
            centres.push_back(static_cast<float>((corner & 4) != 0 ? high[2] : low[2]));
            radii.push_back(static_cast<float>(radius));
        }
    }
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    // Centres are packed as three floats per sphere, in the same order as the radii; the count is
    // that of the spheres, not of the floats.
    record.ZoomAll(static_cast<int>(radii.size()), centres.data(), radii.data());
    m_view.StoreViewIntoCamera(record);
}

namespace {

// The box of the spheres' centres: low and high per coordinate.
void CentreBox(const std::vector<ZEP::BoundingSphere>& spheres, double low[3], double high[3]) {
    // Starting from the first sphere needs a list that is not empty; both callers return before
    // this when there are no spheres.
    for (int i = 0; i < 3; ++i) {
        low[i] = spheres.front().centre[i];
        high[i] = spheres.front().centre[i];
    }
    for (const ZEP::BoundingSphere& sphere : spheres)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], static_cast<double>(sphere.centre[i]));
            high[i] = std::max(high[i], static_cast<double>(sphere.centre[i]));
        }
}

} // namespace

void ModelViewNavigator::ZoomToObjects(const std::vector<KivObject*>& objects) {
    std::vector<ZEP::BoundingSphere> spheres;
    m_view.GetObjectSpheres(spheres, objects, true);
    // Objects without spheres leave the camera where it is.
    if (spheres.empty())
        return;
    double low[3];
    double high[3];
    CentreBox(spheres, low, high);
    // The diagonal spans the centres only, not the radii. For a single object it is 0, so that
    // object is fitted without the 2 percent margin.
    const double g =
        std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                  (high[2] - low[2]) * (high[2] - low[2]));
    std::vector<float> centres;
    std::vector<float> radii;
    for (const ZEP::BoundingSphere& sphere : spheres) {
        for (int i = 0; i < 3; ++i)
            centres.push_back(static_cast<float>(sphere.centre[i]));
        radii.push_back(static_cast<float>(sphere.radius + 0.02 * g));
    }
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    record.ZoomAll(static_cast<int>(radii.size()), centres.data(), radii.data());
    m_view.StoreViewIntoCamera(record);
}

void ModelViewNavigator::CenterOnObjects(const std::vector<KivObject*>& objects) {
    std::vector<ZEP::BoundingSphere> spheres;
    m_view.GetObjectSpheres(spheres, objects, true);
    if (spheres.empty())
        return;
    double low[3];
    double high[3];
    CentreBox(spheres, low, high);
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    // Only the centre moves, to the middle of the box: low 2 and high 6 give 4. Orientation and
    // zoom are not changed here.
    for (int i = 0; i < 3; ++i)
        record.centre[i] = static_cast<float>((low[i] + high[i]) * 0.5);
    m_view.StoreViewIntoCamera(record);
}

// --- View actions ---------------------------------------------------------------------------

bool ModelViewNavigator::ApplyViewAction(const ModelViewActionRecord& record, bool repaint) {
    // Without a built scene nothing is done and nothing is repainted, even if a repaint was asked
    // for.
    ZEP::ZEPContainer* container = m_view.ViewContainer();
    if (container == nullptr || !container->IsSceneBuilt())
        return false;
    bool done = true;
    try {
        // Held for the whole action and released when the try block is left, so logging and
        // repainting below run without it.
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        const std::vector<KivObject*>& list = record.objects;
        const int view = record.viewIndex;
        const int filter = record.filter;
        switch (record.type) {
        case ModelViewActionType::Select:
            container->SelectObjects(list, view, filter);
            break;
        case ModelViewActionType::Deselect:
            container->DeselectObjects(list, view);
            break;
        case ModelViewActionType::Transparent:
            container->SetTransparency(list, 0.5, view, filter);
            break;
        case ModelViewActionType::Show:
        case ModelViewActionType::Show2:
        case ModelViewActionType::Show3:
            // The last argument is the record's flag turned round: includeHidden set passes false.
            container->ShowObjects(list, view, filter, !record.includeHidden);
            break;
        case ModelViewActionType::Hide:
        case ModelViewActionType::Hide2:
        case ModelViewActionType::Hide3:
            container->HideObjects(list, view, filter);
            break;
        case ModelViewActionType::CenterViewport:
            // This action and the zoom move the camera of this view; the record's view index and
            // filter play no part in them.
            CenterOnObjects(list);
            break;
        case ModelViewActionType::ZoomViewport:
            ZoomToObjects(list);
            break;
        default:
            // Any type not listed above resets the objects.
            container->ResetObjects(list, view, filter);
            break;
        }
    } catch (...) {
        LogViewActionFailure();
        done = false;
    }
    // Also done after a failure, since the action may have changed part of the scene. Passing
    // false leaves the drawing to the caller.
    if (repaint) {
        m_view.RepaintAndUpdate();
        m_view.update();
    }
    return done;
}

// --- History and selection ------------------------------------------------------------------

void ModelViewNavigator::OnUndo() {
    ChangeViewHistory(&ZEP::ZEPContainer::CanUndoViewAction, &ZEP::ZEPContainer::UndoViewAction);
}

void ModelViewNavigator::OnRedo() {
    ChangeViewHistory(&ZEP::ZEPContainer::CanRedoViewAction, &ZEP::ZEPContainer::RedoViewAction);
}

void ModelViewNavigator::OnReset() {
    // A reset uses the undo test: with nothing to undo there is nothing to reset.
    ChangeViewHistory(&ZEP::ZEPContainer::CanUndoViewAction, &ZEP::ZEPContainer::ResetView);
}

void ModelViewNavigator::ChangeViewHistory(bool (ZEP::ZEPContainer::*may)() const,
                                           void (ZEP::ZEPContainer::*change)()) {
    // The member pointers let undo, redo and reset share the null check, the test and the lock.
    // The view repaints whether or not anything changed.
    if (ZEP::ZEPContainer* container = m_view.ViewContainer(); container != nullptr && (container->*may)()) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        (container->*change)();
    }
    m_view.RepaintAndUpdate();
}

void ModelViewNavigator::OnClearSelection() {
    if (ZEP::ZEPContainer* container = m_view.ViewContainer()) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->ClearSelection();
    }
    m_view.RepaintAndUpdate();
}

// --- The context menus ----------------------------------------------------------------------

bool ModelViewNavigator::OnMenuCommand(unsigned int id) {
    ViewerHost* host = m_view.GetViewerHost();
    ZEP::ZEPPickHandler* picks = host != nullptr ? host->GetPickHandler() : nullptr;
    // An id in this range goes to the model view menu and its answer is final; the chart menu is
    // tried only for ids outside it.
    if (picks != nullptr && id >= ModelViewCommand::FirstMenuCommand &&
        id <= ModelViewCommand::LastMenuCommand)
        return picks->OnModelViewMenuCommand(id);
    // The host needs no null check of its own: picks can be set only if there is a host. Without a
    // chart the command counts as not handled.
    return picks != nullptr && host->GetChart() != nullptr && picks->OnChartMenuCommand(id);
}

// --- Tooltips -------------------------------------------------------------------------------

std::string ModelViewNavigator::ToolTipTextAt(int x, int y) {
    ZEP::ZEPContainer* container = m_view.ViewContainer();
    ViewerHost* host = m_view.GetViewerHost();
    osgViewer::Viewer* viewer = host != nullptr ? host->GetViewer() : nullptr;
    ZEP::ZEPPickHandler* picks = host != nullptr ? host->GetPickHandler() : nullptr;
    // The size test also protects the divisions below from a width or height of 0.
    if (viewer == nullptr || picks == nullptr || container == nullptr || !container->IsSceneBuilt() ||
        !m_view.IsActive() || m_view.width() <= 0 || m_view.height() <= 0)
        return {};
    // Widget pixels become coordinates from -1 to 1, with y turned upwards: in a widget of 200 by
    // 100, the point (150, 25) gives u = 0.5 and v = 0.5.
    const double u = 2.0 * x / m_view.width() - 1.0;
    const double v = -(2.0 * y / m_view.height() - 1.0);
    std::string text;
    try {
        // One lock covers both the pick and the making of the text, so the scene cannot change
        // between them through code that takes the same lock.
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        text = ZEP::ZEPPickHandler::ToolTipText(picks->Pick(u, v, viewer), u, v);
    } catch (...) {
        try {
            // Raised again to tell a user message, which is logged as it is, from other failures,
            // which are wrapped as an unknown error.
            throw;
        } catch (const AUsrIO::AStdUsrMsg& message) {
            AUsrIO::AUsrMsg::WriteToLog(message);
            std::printf("  %s\n", "Model View Tooltip");
            std::fflush(stdout);
        } catch (...) {
            const std::optional<std::string> what = GetCurrentExceptionMessage();
            AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
                what ? std::optional<std::string_view>(*what) : std::nullopt,
                "Tooltip generation caused an error", "Model View Tooltip"));
        }
        // Either kind of failure has the scene built anew. The lock was released when the try
        // block was left, and the empty text makes ShowToolTip hide the tip.
        m_view.RecreateSceneAfterFailure();
        return {};
    }
    // The tip's buffer holds 511 characters and the terminator.
    if (text.size() > 511)
        text.resize(511);
    return text;
}

void ModelViewNavigator::ShowToolTip() {
    const qreal ratio = m_view.devicePixelRatioF();
    // Back from device to logical pixels, which the widget functions expect: 300 at a ratio of 1.5
    // is 200.
    const QPoint at(static_cast<int>(m_cursorX / ratio), static_cast<int>(m_cursorY / ratio));
    m_toolTipText = ToolTipTextAt(at.x(), at.y());
    // The anchor stays in device pixels, like the cursor it is compared with. It is set even when
    // there is no text, so small movements over an empty spot do not start the timer again.
    m_toolTipAnchorX = m_cursorX;
    m_toolTipAnchorY = m_cursorY;
    m_toolTipShown = !m_toolTipText.empty();
    if (m_toolTipShown)
        QToolTip::showText(m_view.mapToGlobal(at), QString::fromStdString(m_toolTipText), &m_view);
    else
        QToolTip::hideText();
}
