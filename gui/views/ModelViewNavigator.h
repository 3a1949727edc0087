#pragma once
// The model view's navigation: what the mouse, the wheel and the modifier keys do to the view's
// camera, the fixed orientations (the standard views), fitting the camera to the model or to
// objects, the view actions that the trees and the context menus apply to the scene objects with
// their history, the mouse events passed on to the viewer's handlers (the pick handler, which
// opens the context menus; their commands come back to OnMenuCommand), and the tooltip naming the
// drawing under the pointer.
//
// The left button drives the toolbar's mode (move, zoom, rotate) unless Shift or Ctrl is held:
// Shift zooms, Ctrl moves, both rotate. Every camera move is written to the view's settings (the
// view point) and repaints the view at once, whatever its time budget says.
//
// A part of CModelView, which owns it and passes its mouse events and commands on to it;
// user-interface thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CModelView;
class KivObject;
class QMouseEvent;
class QTimer;
class QWheelEvent;
struct ModelViewActionRecord;
namespace ZEP {
class ZEPContainer;
}

namespace osgGA {
class EventQueue;
}

// The state of the two modifier keys that switch the navigation mode.
struct ModifierKeys {
    bool shift = false;
    bool control = false;
};

// The navigation modes of the mouse: 0 move, 1 zoom, 2 rotate; 4 none (the modifier mode after
// the keys are released).
namespace NavigationMode {
inline constexpr int Move = 0;
inline constexpr int Zoom = 1;
inline constexpr int Rotate = 2;
inline constexpr int None = 4;
} // namespace NavigationMode

// What the view tells its "Viewer" and overlays about the mouse: 0 none, 1 pan, 2 rotate, 3 zoom,
// 4 a scene widget is being dragged.
namespace InteractionKind {
inline constexpr int None = 0;
inline constexpr int Pan = 1;
inline constexpr int Rotate = 2;
inline constexpr int Zoom = 3;
inline constexpr int WidgetDrag = 4;
} // namespace InteractionKind

class ModelViewNavigator {
public:
    explicit ModelViewNavigator(CModelView& view);
    ~ModelViewNavigator();
    ModelViewNavigator(const ModelViewNavigator&) = delete;
    ModelViewNavigator& operator=(const ModelViewNavigator&) = delete;

    // --- Modes ------------------------------------------------------------------------------
    // The mode the mouse drives: the toolbar mode, or the modifier mode while Shift or Ctrl is
    // held (NavigationMode).
    int GetNavigationMode() const { return m_modeIndex == 0 ? m_toolbarMode : m_modifierMode; }
    // Writes the mode of the current index.
    void SetNavigationMode(int mode);
    // 0: the toolbar's mode rules; 1: a modifier key's.
    int GetModeIndex() const { return m_modeIndex; }
    // Off while the user drags a scene widget: mouse moves then leave the camera alone.
    void SetNavigationEnabled(bool enabled) { m_navigationEnabled = enabled; }
    bool IsNavigationEnabled() const { return m_navigationEnabled; }
    int GetInteractionKind() const { return m_interactionKind; }
    // True while a mouse move is handled (a frame drawn then keeps the model pass for later).
    bool IsInMouseMove() const { return m_inMouseMove; }
    void SetInMouseMove(bool inMouseMove) { m_inMouseMove = inMouseMove; }
    // Reads Shift and Ctrl: Shift zooms, Ctrl moves, both rotate; releasing both returns to the
    // toolbar mode.
    void PollModifierKeys();
    // The toolbar's modes; refused while a modifier key is held.
    void OnMove();
    void OnZoom();
    void OnRotate();
    // The modifier keys as the keyboard has them; a test sets its own function (null: the
    // keyboard's again).
    static void SetModifierKeysQuery(std::function<ModifierKeys()> query);
    static ModifierKeys QueryModifierKeys();

    // --- Standard views and fitting ---------------------------------------------------------
    // The fixed orientations (nothing while a modifier key is held or the view is not showing):
    // looking along -z with y up; 90 degrees about x; x to y, y to z and z to x; the picture
    // turned 90 degrees counterclockwise; the camera turned about its own vertical axis.
    void SetXYPlane();
    void SetXZPlane();
    void SetYZPlane();
    void Rotate90();
    void Rotate180();
    // Zoom all as a command: nothing while a modifier key is held or the view is not showing.
    void OnZoomAll();
    // The camera fitted to the scene as it is laid out now: to the spheres of the model's visible
    // drawings, each grown by 2 % of the scene box's diagonal; without any, to the box's eight
    // corners. Nothing without a scene.
    void FitCamera();
    // Fits the view to the spheres of the listed objects' visible drawings, each grown by 2 % of
    // the diagonal of their centres' box; nothing when they show nothing.
    void ZoomToObjects(const std::vector<KivObject*>& objects);
    // Moves the view's centre to the middle of the box of those spheres' centres; distance and
    // orientation stay.
    void CenterOnObjects(const std::vector<KivObject*>& objects);

    // --- View actions and the context menus -------------------------------------------------
    // Applies the record's action to the scene objects of its objects (ModelViewActionRecord),
    // under the scene lock; with `repaint` the view repaints. False when the view has no built
    // scene or the action failed (the failure is written to the log).
    bool ApplyViewAction(const ModelViewActionRecord& record, bool repaint);
    // The view-action history of the scene (Undo, Redo, Reset) and the selection.
    void OnUndo();
    void OnRedo();
    void OnReset();
    void OnClearSelection();
    // A command of the pick handler's context menus (ModelViewCommand::FirstMenuCommand to
    // LastMenuCommand, and a chart view's chart menu); false for other ids.
    bool OnMenuCommand(unsigned int id);

    // --- Mouse ------------------------------------------------------------------------------
    // The widget's mouse events: the left button navigates, the right button takes the focus
    // (its release repaints), and every button and move reaches the viewer's event handlers in
    // pixels with y growing downwards. The wheel zooms.
    void MousePress(const QMouseEvent& event);
    void MouseRelease(const QMouseEvent& event);
    void MouseMove(const QMouseEvent& event);
    void Wheel(const QWheelEvent& event);
    // Runs the viewer's event handlers (the pick handler) on the mouse events queued so far.
    void ProcessViewerEvents();

    // --- Tooltips ---------------------------------------------------------------------------
    // The name of the drawing under a point of the window (logical pixels): the pickable drawing
    // with the highest "PickableZOrdering", else the first hit; at most 511 characters. Empty
    // without a scene, without a viewer, while inactive or when nothing is hit.
    std::string ToolTipTextAt(int x, int y);
    // The tooltip's text and the point it showed at.
    const std::string& GetToolTipText() const { return m_toolTipText; }
    // Shows the tooltip for the current cursor point now (the tooltip timer's end).
    void ShowToolTip();
    // Whether the view shows its tip (it asked the tip to go when the pointer left it).
    bool IsToolTipShown() const { return m_toolTipShown; }

private:
    // Undo, Redo and Reset: the change under the container's lock when the container allows it,
    // then the view repainted.
    void ChangeViewHistory(bool (ZEP::ZEPContainer::*may)() const, void (ZEP::ZEPContainer::*change)());
    osgGA::EventQueue* EventQueue() const;
    // The navigation handlers, in device pixels of the window (y downwards).
    void OnLButtonDown(int x, int y);
    void OnLButtonUp();
    void OnMouseMove(int x, int y);
    void OnMouseWheel(int delta);
    void OnNavigationModeChanged();
    void SetInteractionKind(int kind);
    // Sets the orientation to `quaternion` (w, x, y, z) between loading and storing the camera.
    void ApplyOrientation(const float quaternion[4]);
    // Turns the current orientation by `quaternion` (the current one on the left).
    void TurnOrientation(const float quaternion[4]);
    bool ChartAllowsNavigation() const;
    void SetModeCursor();

    CModelView& m_view;
    int m_interactionKind = 0;
    bool m_navigationEnabled = true;
    bool m_inMouseMove = false;
    int m_modeIndex = 0;
    int m_toolbarMode = 2;
    int m_modifierMode = 2;
    bool m_leftButton = false;
    int m_lastX = 0;
    int m_lastY = 0;
    int m_lastDeltaX = 0;
    int m_lastDeltaY = 0;
    bool m_inViewerEvents = false;
    // Tooltips.
    std::string m_toolTipText;
    bool m_toolTipShown = false;
    int m_toolTipAnchorX = 0;
    int m_toolTipAnchorY = 0;
    int m_cursorX = 0;
    int m_cursorY = 0;
    std::unique_ptr<QTimer> m_toolTipTimer;
};
