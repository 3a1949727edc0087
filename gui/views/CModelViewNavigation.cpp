// The model view's navigation and commands: the mouse modes and the modifier keys that switch
// them, the wheel, the fixed orientations, fitting the view to the model or to objects, the
// view-action history, the view actions that the trees apply, and the commands as actions.

#include "gui/views/CModelView.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/KivScene.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/LogSystem.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/PropertiesPane.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPPickHandler.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/ZEPContainer.h"
#include "zep/ZEPTypes.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QToolTip>

#include <osgViewer/Viewer>

#include <boost/core/demangle.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

// Turns mouse, wheel, key and command input into changes of the view's camera, and passes object
// and history actions to the scene container. Camera changes follow one pattern:
// LoadCameraIntoView, a change to m_view, StoreViewIntoCamera, and then a forced repaint, which
// ZoomToObjects and CenterOnObjects leave to their caller. The navigation mode has two slots, one
// for the toolbar and one for held keys, and m_modeIndex tells which is in force. Container
// changes are made under the container's lock, which is released before the repaint. OnCmdMsg,
// GetCommandState and the QActions in m_actions expose these operations as commands.
struct CommandText {
    unsigned int id;
    const char* text;
};

// The prompts and tooltips of the view's commands.
constexpr CommandText kCommandTexts[] = {
    {ModelViewCommand::Active, "The view is updated when enabled. Disabling freezes the view and frees up "
                               "resources.\nActive"},
    {ModelViewCommand::PropertyWindow, "Open the Property Window.\nProperty Window"},
    {ModelViewCommand::Move, "Move the view.\nMove (Hold Ctrl)"},
    {ModelViewCommand::Zoom, "Zoom the view in/out.\nZoom (Hold Shift)"},
    {ModelViewCommand::Rotate, "Rotate the view.\nRotate (Hold Ctrl+Shift)"},
    {ModelViewCommand::ZoomAll, "Zoom the view to fit model extents.\nZoom all"},
    {ModelViewCommand::XYPlane, "Switch the view into the XY plane.\nXY plane"},
    {ModelViewCommand::XZPlane, "Switch the view into the XZ plane.\nXZ plane"},
    {ModelViewCommand::YZPlane, "Switch the view into the YZ plane.\nYZ plane"},
    {ModelViewCommand::Rotate90, "Rotate the view 90 degrees counterclockwise.\nRotate 90 degrees"},
    {ModelViewCommand::Rotate180, "Rotate the view 180 degrees.\nRotate 180 degrees"},
    {ModelViewCommand::Reset, "Reset the Modelview to loadtime state.\nReset"},
    {ModelViewCommand::Undo, "Undo the last Modelview action.\nUndo"},
    {ModelViewCommand::Redo, "Redo the last undone action.\nRedo"},
    {ModelViewCommand::StandardView, "Switch between standard views.\nSet Standard View"},
    {ModelViewCommand::Copy, "Copy the selection and put it on the Clipboard.\nCopy"},
    {ModelViewCommand::MenuCopy, ""},
    {ModelViewCommand::ClearSelection, ""},
    {ModelViewCommand::RecreateScene, ""},
    {ModelViewCommand::RecordingIndicator, ""},
    {ModelViewCommand::Record, "Record a series of images, one per drawn frame.\nRecord..."},
    {ModelViewCommand::StopRecording, "Stop recording the series of images.\nStop Recording"},
    {ModelViewCommand::ExportImage, "Export the view as an image file.\nExport as..."},
};

// The function-local static is built on first use and is one for the whole program, so a query
// that is set here serves each CModelView.
std::function<ModifierKeys()>& ModifierQuery() {
    static std::function<ModifierKeys()> query;
    return query;
}

// The plain quaternion product a b, both (w, x, y, z), in double precision.
void Multiply(const double a[4], const double b[4], double out[4]) {
    // The product is not commutative: swapping a and b changes the sign of the cross terms, such
    // as a[2] * b[3] - a[3] * b[2] in the x component.
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}

// The view actions' failures go to the log: a user message with the line naming the place, any
// other failure as an unknown error of the context menus.
void LogViewActionFailure() {
    // Rethrows the exception being handled in order to sort it by type. It must therefore be
    // called from inside a catch block; with no exception in flight, the bare throw ends the
    // program.
    try {
        throw;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        std::printf("  %s\n", "Model View Interaction");
        std::fflush(stdout);
    } catch (...) {
        // The optional string must outlive the call below, which receives only a view of its
        // characters.
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
            text ? std::optional<std::string_view>(*text) : std::nullopt, "Context Menu interaction failed.",
            "Model View Interaction"));
    }
}

} // namespace

// The frame that holds the widget is preferred. If the widget is null or sits in another kind of
// window, the first CMainFrame among the application's top-level widgets is taken instead. Null
// comes back when there is no such frame, or when the pane is absent or of another type.
PropertiesPane* FindPropertiesPane(QWidget* from) {
    auto* frame = from != nullptr ? qobject_cast<CMainFrame*>(from->window()) : nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (frame == nullptr)
            frame = qobject_cast<CMainFrame*>(widget);
    return frame != nullptr ? dynamic_cast<PropertiesPane*>(frame->GetPane(PropertiesPane::PaneId)) : nullptr;
}

// An id that is not in the table gets a valid C string, not null.
const char* ModelViewCommandText(unsigned int id) {
    for (const CommandText& entry : kCommandTexts)
        if (entry.id == id)
            return entry.text;
    return "";
}

// --- Modifier keys and modes ----------------------------------------------------------------

void CModelView::SetModifierKeysQuery(std::function<ModifierKeys()> query) {
    // Replaces the source of the key state for the whole program. Passing an empty function brings
    // back the query through Qt.
    ModifierQuery() = std::move(query);
}

ModifierKeys CModelView::QueryModifierKeys() {
    if (ModifierQuery())
        return ModifierQuery()();
    // Asks the window system for the keys held now, not for those of the last event, so a key
    // pressed while another window had the focus counts too.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return {held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier)};
}

// Writes to the slot that is in force: the toolbar's mode while m_modeIndex is 0, otherwise the
// mode of the held keys.
void CModelView::SetNavigationMode(int mode) {
    (m_modeIndex == 0 ? m_toolbarMode : m_modifierMode) = mode;
    OnNavigationModeChanged();
}

void CModelView::OnNavigationModeChanged() {
    SetModeCursor();
}

void CModelView::SetModeCursor() {
    switch (GetNavigationMode()) {
    case NavigationMode::Move:
        setCursor(Qt::SizeAllCursor);
        break;
    case NavigationMode::Zoom:
        setCursor(Qt::SizeVerCursor);
        break;
    case NavigationMode::Rotate:
        setCursor(Qt::CrossCursor);
        break;
    default:
        // Without a mode the widget drops its own cursor and shows that of its parent again.
        unsetCursor();
        break;
    }
}

// Maps the held keys to a temporary mode: Shift gives Zoom, Ctrl gives Move, both give Rotate. The
// toolbar's mode is left untouched underneath, so it is in force again once the keys are released.
void CModelView::PollModifierKeys() {
    const ModifierKeys keys = QueryModifierKeys();
    // Shift is tested first and looks at Ctrl itself; the branch for Ctrl alone relies on Shift
    // being up.
    if (keys.shift) {
        m_modeIndex = 1;
        m_modifierMode = keys.control ? NavigationMode::Rotate : NavigationMode::Zoom;
    } else if (keys.control) {
        m_modeIndex = 1;
        m_modifierMode = NavigationMode::Move;
    } else if (m_modeIndex == 1) {
        // The keys have just been released: the temporary mode is cleared and the index returns to
        // the toolbar's slot. The next poll without keys takes the early return below and leaves
        // the cursor alone.
        m_modifierMode = NavigationMode::None;
        m_modeIndex = 0;
    } else {
        return;
    }
    OnNavigationModeChanged();
}

bool CModelView::ChartAllowsNavigation() const {
    // A chart view answers through its chart object; the model view always allows it.
    return true;
}

void CModelView::OnMove() {
    // While a modifier key sets the mode, the toolbar's choice is ignored. The same test guards
    // OnZoom, OnRotate, the fixed orientations and OnZoomAll.
    if (m_modeIndex > 0 || !ChartAllowsNavigation())
        return;
    m_toolbarMode = NavigationMode::Move;
    OnNavigationModeChanged();
}

void CModelView::OnZoom() {
    if (m_modeIndex > 0 || !ChartAllowsNavigation())
        return;
    m_toolbarMode = NavigationMode::Zoom;
    OnNavigationModeChanged();
}

void CModelView::OnRotate() {
    if (m_modeIndex > 0 || !ChartAllowsNavigation())
        return;
    m_toolbarMode = NavigationMode::Rotate;
    OnNavigationModeChanged();
}

// --- Mouse ----------------------------------------------------------------------------------

void CModelView::RepaintAndUpdate() {
    // The flag is set before the repaint, so that this very draw is the forced one.
    m_forceDraw = true;
    RepaintNow();
}

// Applies the viewer properties for this kind of interaction to m_view and remembers the kind.
// OnMouseMove later compares the remembered kind with None to find out that an interaction has
// ended.
void CModelView::SetInteractionKind(int kind) {
    m_properties->GetViewer().ApplyToView(m_view, kind);
    m_interactionKind = kind;
}

void CModelView::OnLButtonDown(int x, int y) {
    // The press point becomes the last point, so the first move is measured from the place of the
    // press.
    m_leftButton = true;
    m_lastX = x;
    m_lastY = y;
    setFocus(Qt::MouseFocusReason);
    SetModeCursor();
}

void CModelView::OnLButtonUp() {
    // The interaction kind is not reset here; the next mouse move without the button does that.
    m_leftButton = false;
    RepaintAndUpdate();
}

// Handles a drag while the left button is down, the end of an interaction on the first move
// without it, and the hiding of the tooltip in both cases. Dragging needs a visible, active view;
// the tooltip part runs without that condition.
void CModelView::OnMouseMove(int x, int y) {
    // A move that arrives while another is being handled is dropped. The last point does not
    // change for it, so the next move covers its distance too.
    if (m_inMouseMove)
        return;
    m_inMouseMove = true;
    // The application may be of another type; the drag flag is then simply not reported.
    auto* app = dynamic_cast<KivStdApp*>(GetApplication());
    if (isVisible() && m_active) {
        if (m_leftButton) {
            const bool allowed = ChartAllowsNavigation();
            const int mode = GetNavigationMode();
            // The shorter side of the viewport sets the limit for a jump. At 800 by 600 the limit
            // is 0.4 * 600 = 240 pixels, so in Rotate mode a step of 250 pixels is skipped. The
            // kept point means that later moves are still measured from before the jump.
            const double side =
                std::min(static_cast<int>(m_view.viewportWidth), static_cast<int>(m_view.viewportHeight));
            const double jump =
                std::hypot(static_cast<double>(x - m_lastX), static_cast<double>(y - m_lastY));
            bool moveLastPoint = true;
            if (mode == NavigationMode::Rotate && jump > 0.4 * side && m_navigationEnabled) {
                // The cursor jumped (it came back into the window): no turn, the point stays.
                moveLastPoint = false;
            } else if (!m_navigationEnabled) {
                // A scene widget is dragged: the camera stays, the overlays say so.
                LoadCameraIntoView(m_view);
                SetInteractionKind(InteractionKind::WidgetDrag);
                StoreViewIntoCamera(m_view);
                RepaintAndUpdate();
                moveLastPoint = false;
            } else if (allowed) {
                // The deltas run from the new point back to the old one: a move from x = 100 to x
                // = 110 gives dx = -10. Pan and Zoom receive them with this sign.
                const int dx = m_lastX - x;
                const int dy = m_lastY - y;
                m_lastDeltaX = dx;
                m_lastDeltaY = dy;
                bool changed = true;
                switch (mode) {
                case NavigationMode::Move:
                    LoadCameraIntoView(m_view);
                    m_view.Pan(static_cast<float>(dx), static_cast<float>(dy));
                    StoreViewIntoCamera(m_view);
                    SetInteractionKind(InteractionKind::Pan);
                    break;
                case NavigationMode::Zoom:
                    LoadCameraIntoView(m_view);
                    m_view.Zoom(static_cast<float>(dy));
                    StoreViewIntoCamera(m_view);
                    SetInteractionKind(InteractionKind::Zoom);
                    break;
                case NavigationMode::Rotate:
                    LoadCameraIntoView(m_view);
                    // Rotate needs both positions and not just their difference: the new point
                    // goes first, then the last one.
                    m_view.Rotate(static_cast<float>(x), static_cast<float>(y), static_cast<float>(m_lastX),
                                  static_cast<float>(m_lastY));
                    SetInteractionKind(InteractionKind::Rotate);
                    StoreViewIntoCamera(m_view);
                    break;
                default:
                    // Without a mode nothing is drawn and no drag is reported, but the last point
                    // still follows the cursor, so a mode that begins during the press does not
                    // start with a leap.
                    changed = false;
                    break;
                }
                if (changed) {
                    // The application learns of the drag before the repaint, so the flag is
                    // already set while this frame is drawn.
                    if (app != nullptr)
                        app->SetViewDragActive(true);
                    RepaintAndUpdate();
                }
            }
            if (moveLastPoint) {
                m_lastX = x;
                m_lastY = y;
            }
        } else if (m_interactionKind != InteractionKind::None) {
            // The first move without the button ends a drag, and likewise the Zoom kind that the
            // wheel leaves behind. The repaint then draws the view with the settings for None;
            // further moves skip this branch.
            SetInteractionKind(InteractionKind::None);
            if (app != nullptr)
                app->SetViewDragActive(false);
            RepaintAndUpdate();
        }
    }
    // The tip goes once the pointer leaves its place by more than 3 pixels.
    if (std::abs(m_cursorX - m_toolTipAnchorX) > 3 || std::abs(m_cursorY - m_toolTipAnchorY) > 3) {
        // The limit holds for each axis by itself: 3 pixels keep the tip, 4 on either axis hide
        // it. Every such move without the left button starts the timer anew, so a new tip waits
        // until the pointer rests.
        if (m_toolTipShown)
            QToolTip::hideText();
        m_toolTipShown = false;
        if (!m_leftButton && m_toolTipTimer != nullptr)
            m_toolTipTimer->start();
    }
    m_inMouseMove = false;
}

// Zooms whatever the navigation mode is, so the wheel also works when no mode is chosen.
void CModelView::OnMouseWheel(int delta) {
    if (!isVisible() || !m_active || !ChartAllowsNavigation())
        return;
    LoadCameraIntoView(m_view);
    // Only the low 16 bits count, as a signed number: 65416 is read as -120 and gives -60. The
    // half is rounded up towards positive values, so 3 gives 2 and -3 gives -1.
    const int notch = static_cast<int>(std::ceil(static_cast<std::int16_t>(delta) * 0.5));
    m_view.Zoom(static_cast<float>(notch));
    StoreViewIntoCamera(m_view);
    // The kind stays at Zoom after the wheel stops; the next move without the left button sets it
    // back to None.
    SetInteractionKind(InteractionKind::Zoom);
    RepaintAndUpdate();
}

// --- Fixed orientations ---------------------------------------------------------------------

void CModelView::ApplyOrientation(const float quaternion[4]) {
    LoadCameraIntoView(m_view);
    m_view.SetOrientation(quaternion);
    StoreViewIntoCamera(m_view);
    RepaintAndUpdate();
}

// Turns the view from where it stands, unlike ApplyOrientation, so repeated calls add up. Starting
// from the identity, Rotate90 gives about (0.707, 0, 0, -0.707), and a second call gives (0, 0, 0,
// -1), a half turn about z.
void CModelView::TurnOrientation(const float quaternion[4]) {
    LoadCameraIntoView(m_view);
    const double current[4] = {m_view.orientation[0], m_view.orientation[1], m_view.orientation[2],
                               m_view.orientation[3]};
    const double turn[4] = {quaternion[0], quaternion[1], quaternion[2], quaternion[3]};
    double product[4];
    // The turn is the right-hand factor; with the factors swapped it would be taken about
    // different axes as soon as the view is tilted.
    Multiply(current, turn, product);
    const float turned[4] = {static_cast<float>(product[0]), static_cast<float>(product[1]),
                             static_cast<float>(product[2]), static_cast<float>(product[3])};
    m_view.SetOrientation(turned);
    StoreViewIntoCamera(m_view);
    RepaintAndUpdate();
}

void CModelView::SetXYPlane() {
    if (m_modeIndex > 0 || !IsShowing())
        return;
    // The identity quaternion, with w = 1, stands for no rotation at all.
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ApplyOrientation(identity);
}

void CModelView::SetXZPlane() {
    if (m_modeIndex > 0 || !IsShowing())
        return;
    // A quaternion holds half the angle, so pi / 4 means 90 degrees, here about the x axis: about
    // (0.707, 0.707, 0, 0).
    const double half = M_PI / 4.0;
    const float quaternion[4] = {static_cast<float>(std::cos(half)), static_cast<float>(std::sin(half)), 0.0f,
                                 0.0f};
    ApplyOrientation(quaternion);
}

void CModelView::SetYZPlane() {
    if (m_modeIndex > 0 || !IsShowing())
        return;
    // 120 degrees about (1, 1, 1) / sqrt(3).
    const double half = M_PI / 3.0;
    // sin(60 degrees) / sqrt(3) = 0.866 / 1.732 = 0.5, and the cosine is 0.5 too, so the
    // quaternion is (0.5, 0.5, 0.5, 0.5).
    const auto axis = static_cast<float>(std::sin(half) / std::sqrt(3.0));
    const float quaternion[4] = {static_cast<float>(std::cos(half)), axis, axis, axis};
    ApplyOrientation(quaternion);
}

void CModelView::Rotate90() {
    if (m_modeIndex > 0 || !IsShowing())
        return;
    // Minus 90 degrees about z, the sign giving the direction of the turn.
    const double half = -M_PI / 4.0;
    const float quaternion[4] = {static_cast<float>(std::cos(half)), 0.0f, 0.0f,
                                 static_cast<float>(std::sin(half))};
    TurnOrientation(quaternion);
}

void CModelView::Rotate180() {
    if (m_modeIndex > 0 || !IsShowing())
        return;
    // Minus 180 degrees about y: w is practically 0 and y is -1.
    const double half = -M_PI / 2.0;
    const float quaternion[4] = {static_cast<float>(std::cos(half)), 0.0f, static_cast<float>(std::sin(half)),
                                 0.0f};
    TurnOrientation(quaternion);
}

// --- Fitting --------------------------------------------------------------------------------

void CModelView::OnZoomAll() {
    if (m_modeIndex > 0 || !IsShowing())
        return;
    ZoomAll();
    RepaintAndUpdate();
}

namespace {

// The box of the spheres' centres: low and high per coordinate.
void CentreBox(const std::vector<ZEP::BoundingSphere>& spheres, double low[3], double high[3]) {
    // The first sphere seeds both corners, so the list must not be empty; both callers return
    // before this point if it is. The radii play no part in the box.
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

// Fits the camera to the spheres of the given objects. If they yield no spheres the camera stays
// as it is. It does not repaint; ApplyViewAction does so when asked.
void CModelView::ZoomToObjects(const std::vector<KivObject*>& objects) {
    std::vector<ZEP::BoundingSphere> spheres;
    GetObjectSpheres(spheres, objects, true);
    if (spheres.empty())
        return;
    double low[3];
    double high[3];
    CentreBox(spheres, low, high);
    // The diagonal of the box of the centres. Each radius grows by 2 percent of it as a margin:
    // centres at (0, 0, 0) and (3, 4, 0) give 5, so each radius grows by 0.1. A single sphere
    // gives 0 and gets no margin.
    const double g =
        std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                  (high[2] - low[2]) * (high[2] - low[2]));
    // The view's ZoomAll takes flat arrays: three floats per centre and one radius per sphere, in
    // the same order.
    std::vector<float> centres;
    std::vector<float> radii;
    for (const ZEP::BoundingSphere& sphere : spheres) {
        for (int i = 0; i < 3; ++i)
            centres.push_back(static_cast<float>(sphere.centre[i]));
        radii.push_back(static_cast<float>(sphere.radius + 0.02 * g));
    }
    LoadCameraIntoView(m_view);
    m_view.ZoomAll(static_cast<int>(radii.size()), centres.data(), radii.data());
    StoreViewIntoCamera(m_view);
}

// Sets only the view's centre, to the middle of the box of the sphere centres, and leaves the
// other view values alone. Centres at x = 2 and x = 6 give x = 4. The repaint is again left to the
// caller.
void CModelView::CenterOnObjects(const std::vector<KivObject*>& objects) {
    std::vector<ZEP::BoundingSphere> spheres;
    GetObjectSpheres(spheres, objects, true);
    if (spheres.empty())
        return;
    double low[3];
    double high[3];
    CentreBox(spheres, low, high);
    LoadCameraIntoView(m_view);
    for (int i = 0; i < 3; ++i)
        m_view.centre[i] = static_cast<float>((low[i] + high[i]) * 0.5);
    StoreViewIntoCamera(m_view);
}

// --- View actions ---------------------------------------------------------------------------

bool CModelView::ApplyViewAction(const ModelViewActionRecord& record, bool repaint) {
    ZEP::ZEPContainer* container = ViewContainer();
    // This early return also skips the repaint, even when the caller asked for one.
    if (container == nullptr || !container->IsSceneBuilt())
        return false;
    bool done = true;
    try {
        // The lock covers the whole action, including the camera changes of CenterOnObjects and
        // ZoomToObjects. It ends with the try block, so neither the logging nor the repaint below
        // runs under it.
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
            // The record says whether hidden objects are included while the container receives the
            // opposite, hence the negation.
            container->ShowObjects(list, view, filter, !record.includeHidden);
            break;
        case ModelViewActionType::Hide:
        case ModelViewActionType::Hide2:
        case ModelViewActionType::Hide3:
            container->HideObjects(list, view, filter);
            break;
        case ModelViewActionType::CenterViewport:
            CenterOnObjects(list);
            break;
        case ModelViewActionType::ZoomViewport:
            ZoomToObjects(list);
            break;
        default:
            // Any type that is not listed above resets the objects, so a new action type needs its
            // own case.
            container->ResetObjects(list, view, filter);
            break;
        }
    } catch (...) {
        LogViewActionFailure();
        done = false;
    }
    // Runs after a failure too, since the action may have changed part of the scene before it
    // threw.
    if (repaint) {
        RepaintAndUpdate();
        update();
    }
    return done;
}

// --- History and selection ------------------------------------------------------------------

void CModelView::OnUndo() {
    // Without a container or a recorded action the history stays as it is, but the view is still
    // repainted. The lock lives only inside the if block.
    if (ZEP::ZEPContainer* container = ViewContainer();
        container != nullptr && container->CanUndoViewAction()) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->UndoViewAction();
    }
    RepaintAndUpdate();
}

void CModelView::OnRedo() {
    if (ZEP::ZEPContainer* container = ViewContainer();
        container != nullptr && container->CanRedoViewAction()) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->RedoViewAction();
    }
    RepaintAndUpdate();
}

void CModelView::OnReset() {
    // Resetting depends on the same condition as undoing: with no action to undo, only the repaint
    // happens.
    if (ZEP::ZEPContainer* container = ViewContainer();
        container != nullptr && container->CanUndoViewAction()) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->ResetView();
    }
    RepaintAndUpdate();
}

void CModelView::OnClearSelection() {
    // Needs just a container; unlike the history commands it asks for no recorded action.
    if (ZEP::ZEPContainer* container = ViewContainer()) {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->ClearSelection();
    }
    RepaintAndUpdate();
}

// --- Commands -------------------------------------------------------------------------------

bool CModelView::OnCmdMsg(unsigned int id) {
    try {
        switch (id) {
        case ModelViewCommand::Active:
            ToggleActive();
            return true;
        case ModelViewCommand::PropertyWindow:
            if (PropertiesPane* pane = FindPropertiesPane(this))
                pane->ShowPropertiesOf(parentWidget() != nullptr ? parentWidget() : this);
            return true;
        case ModelViewCommand::Move:
            OnMove();
            return true;
        case ModelViewCommand::Zoom:
            OnZoom();
            return true;
        case ModelViewCommand::Rotate:
            OnRotate();
            return true;
        case ModelViewCommand::ZoomAll:
            OnZoomAll();
            return true;
        case ModelViewCommand::XYPlane:
            SetXYPlane();
            return true;
        case ModelViewCommand::XZPlane:
            SetXZPlane();
            return true;
        case ModelViewCommand::YZPlane:
            SetYZPlane();
            return true;
        case ModelViewCommand::Rotate90:
            Rotate90();
            return true;
        case ModelViewCommand::Rotate180:
            Rotate180();
            return true;
        case ModelViewCommand::Reset:
            OnReset();
            return true;
        case ModelViewCommand::Undo:
            OnUndo();
            return true;
        case ModelViewCommand::Redo:
            OnRedo();
            return true;
        case ModelViewCommand::StandardView:
            // Standard views are chosen through the main frame's menu; the view names none.
            return true;
        case ModelViewCommand::ClearSelection:
            OnClearSelection();
            return true;
        case ModelViewCommand::RecreateScene:
            OnRecreateScene();
            return true;
        case ModelViewCommand::RecordingIndicator:
            return true;
        case ModelViewCommand::Copy:
        case ModelViewCommand::MenuCopy:
            CopyToClipboard(1.0);
            return true;
        case ModelViewCommand::Record:
            OnRecord();
            return true;
        case ModelViewCommand::StopRecording:
            // The command may arrive when no series is running; it then counts as handled without
            // effect.
            if (m_recording)
                StopImageSeries();
            return true;
        case ModelViewCommand::ExportImage:
            ExportImage();
            return true;
        default:
            break;
        }
        // Without a host there is no pick handler, so a non-null picks also means that m_host can
        // be used below.
        ZEP::ZEPPickHandler* picks = m_host ? m_host->GetPickHandler() : nullptr;
        // For ids in the menu range the pick handler's answer is final. Other ids reach its chart
        // commands only when the host has a chart.
        if (picks != nullptr && id >= ModelViewCommand::FirstMenuCommand &&
            id <= ModelViewCommand::LastMenuCommand)
            return picks->OnModelViewMenuCommand(id);
        if (picks != nullptr && m_host->GetChart() != nullptr && picks->OnChartMenuCommand(id))
            return true;
    } catch (const std::runtime_error& error) {
        // The type is looked up through the reference, so the log names the class that was
        // actually thrown, for example one derived from std::runtime_error.
        LogSystem::Instance().Log("UI",
                                  std::string("\nError in user callback (") +
                                      boost::core::demangle(typeid(error).name()) + ") : " + error.what(),
                                  LogCritical);
    }
    return false;
}

// Computed afresh on each call. For commands without a case the defaults of ModelViewCommandState
// stand.
ModelViewCommandState CModelView::GetCommandState(unsigned int id) {
    ModelViewCommandState state;
    ZEP::ZEPContainer* container = ViewContainer();
    switch (id) {
    case ModelViewCommand::Active:
        state.checked = m_active;
        break;
    case ModelViewCommand::Move:
    case ModelViewCommand::Zoom:
    case ModelViewCommand::Rotate:
        // Reading the keys here can change the mode and the cursor, so this query is not free of
        // side effects.
        PollModifierKeys();
        // Holds only while the ids Move, Zoom and Rotate run in the same order and at the same
        // steps as the NavigationMode values.
        state.checked = GetNavigationMode() == static_cast<int>(id - ModelViewCommand::Move);
        break;
    case ModelViewCommand::Reset:
    case ModelViewCommand::Undo:
        state.enabled = container != nullptr && container->CanUndoViewAction();
        break;
    case ModelViewCommand::Redo:
        state.enabled = container != nullptr && container->CanRedoViewAction();
        break;
    case ModelViewCommand::RecordingIndicator:
        state.checked = m_recording;
        state.enabled = m_recording;
        break;
    case ModelViewCommand::Record:
        state.enabled = !m_recording;
        break;
    case ModelViewCommand::StopRecording:
        state.enabled = m_recording;
        break;
    default:
        break;
    }
    return state;
}

// No value means that the id is not in the table, so the caller can tell it from a command that is
// merely disabled.
std::optional<PaneCommandState> CModelView::QueryCommandState(unsigned int id) {
    const auto* entry = std::find_if(std::begin(kCommandTexts), std::end(kCommandTexts),
                                     [id](const CommandText& text) { return text.id == id; });
    if (entry == std::end(kCommandTexts))
        return std::nullopt;
    return GetCommandState(id);
}

// Looks the action up in m_actions and creates it only when it is missing, so one id never has two
// actions. Null is returned for an id outside the table.
QAction* CModelView::GetCommandAction(unsigned int id) {
    for (const auto& [known, action] : m_actions)
        if (known == id)
            return action;
    const auto* entry = std::find_if(std::begin(kCommandTexts), std::end(kCommandTexts),
                                     [id](const CommandText& text) { return text.id == id; });
    if (entry == std::end(kCommandTexts))
        return nullptr;
    const std::string text = entry->text;
    // The newline separates the status tip from the label: Undo gets the tip "Undo the last
    // Modelview action." and the label "Undo". The tooltip repeats the label.
    const std::size_t split = text.find('\n');
    // Owned by the view through Qt's parent link; m_actions only refers to it.
    auto* action = new QAction(this);
    action->setStatusTip(QString::fromStdString(text.substr(0, split)));
    action->setText(
        QString::fromStdString(split == std::string::npos ? std::string() : text.substr(split + 1)));
    action->setToolTip(action->text());
    const bool checkable = id == ModelViewCommand::Active || id == ModelViewCommand::Move ||
                           id == ModelViewCommand::Zoom || id == ModelViewCommand::Rotate ||
                           id == ModelViewCommand::RecordingIndicator;
    action->setCheckable(checkable);
    if (id == ModelViewCommand::RecreateScene)
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12));
    // The update after the command corrects the mark that Qt has already flipped by itself, and
    // refreshes the other actions, as one command can change the state of several.
    connect(action, &QAction::triggered, this, [this, id] {
        OnCmdMsg(id);
        UpdateCommandActions();
    });
    m_actions.emplace_back(id, action);
    const ModelViewCommandState state = GetCommandState(id);
    action->setEnabled(state.enabled);
    action->setChecked(state.checked);
    return action;
}

// Reaches the actions created so far; call it after a change of mode, history or recording that
// did not come from one of them.
void CModelView::UpdateCommandActions() {
    for (const auto& [id, action] : m_actions) {
        const ModelViewCommandState state = GetCommandState(id);
        action->setEnabled(state.enabled);
        if (action->isCheckable())
            action->setChecked(state.checked);
    }
}

// --- Tooltips -------------------------------------------------------------------------------

std::string CModelView::ToolTipTextAt(int x, int y) {
    ZEP::ZEPContainer* container = ViewContainer();
    osgViewer::Viewer* viewer = m_host ? m_host->GetViewer() : nullptr;
    ZEP::ZEPPickHandler* picks = m_host ? m_host->GetPickHandler() : nullptr;
    if (viewer == nullptr || picks == nullptr || container == nullptr || !container->IsSceneBuilt() ||
        !m_active || width() <= 0 || height() <= 0)
        return {};
    // Maps the position to the range -1 to 1 with y pointing up. In a widget of 800 by 600 the
    // point (200, 150) gives u = -0.5 and v = 0.5, and the middle gives 0 for both.
    const double u = 2.0 * x / width() - 1.0;
    const double v = -(2.0 * y / height() - 1.0);
    std::string text;
    try {
        // The container stays locked during the pick and while the text is made. The lock is gone
        // before the handler below rebuilds the scene.
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        text = ZEP::ZEPPickHandler::ToolTipText(picks->Pick(u, v, viewer), u, v);
    } catch (...) {
        try {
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
        // A failed pick leads to a new scene, and this attempt shows no tip.
        RecreateSceneAfterFailure();
        return {};
    }
    // The tip's buffer holds 511 characters and the terminator.
    if (text.size() > 511)
        text.resize(511);
    return text;
}

void CModelView::ShowToolTip() {
    // The cursor is kept in device pixels while the widget works in logical ones: with a ratio of
    // 2, 300 becomes 150.
    const qreal ratio = devicePixelRatioF();
    const QPoint at(static_cast<int>(m_cursorX / ratio), static_cast<int>(m_cursorY / ratio));
    m_toolTipText = ToolTipTextAt(at.x(), at.y());
    // The anchor keeps the undivided values, because OnMouseMove compares it with m_cursorX and
    // m_cursorY. It is set even when there is no text.
    m_toolTipAnchorX = m_cursorX;
    m_toolTipAnchorY = m_cursorY;
    m_toolTipShown = !m_toolTipText.empty();
    if (m_toolTipShown)
        QToolTip::showText(mapToGlobal(at), QString::fromStdString(m_toolTipText), this);
    else
        QToolTip::hideText();
}

bool CModelView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The view's own timer shows its tips.
        event->accept();
        // Returning true ends the handling here, so Qt's own tooltip code does not see the event;
        // other events go to the base class.
        return true;
    }
    return QOpenGLWidget::event(event);
}
