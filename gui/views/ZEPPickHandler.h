#pragma once
// ZEP::ZEPPickHandler: the mouse handler of the 3-D views, registered with the view's viewer. It
// picks what lies under the mouse (a line through the pointer, then a box three pixels wide around
// it for thin lines), and turns the mouse into
//   - drags of the scene's drag widgets (left press on a handle, moves, release), during which
//     the view's camera stays put;
//   - clicks that select or deselect the drawing under the pointer, or clear the selection over
//     empty space (each change recorded in the view-action history);
//   - a double click that shows the drawing's object in the model tree;
//   - context menus (right click), built by its ZEPMenuFactory; their commands come back through
//     the view (OnModelViewMenuCommand, OnChartMenuCommand).
// Drawings count for picking by their "Pickable" switch and "PickableZOrdering" (highest first,
// then the nearest).
//
// The events reach it on the user-interface thread from the view; it takes the scene lock of the
// view's container while it reads or changes the scene. For the view's sources only: it is an
// OpenSceneGraph handler.

#include "zep/scene/ZEPTypes.h"

#include <osg/ref_ptr>
#include <osgGA/GUIEventHandler>
#include <osgManipulator/Dragger>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CModelView;
class KivDrawObject;
class KivObject;
class ViewerHost;
class QMenu;
namespace osgUtil {
class LineSegmentIntersector;
class PolytopeIntersector;
} // namespace osgUtil
namespace osgViewer {
class Viewer;
}

namespace ZEP {

class OSGLinkGeode;
class ZEPCompositeObject;
class ZEPContainer;
class ZEPIllustrator;
class ZEPMenuFactory;
class ZEPWidget;

// One hit of a pick.
struct PickHit {
    OSGLinkGeode* node = nullptr;
    Vec3d localPoint{0.0, 0.0, 0.0};
    unsigned int primitiveIndex = 0;
};

// The hit a pick settles on: the hit, the linked composite above its primitive, and the drawing
// object that composite mirrors.
struct PickCandidate {
    PickHit hit;
    ZEPCompositeObject* link = nullptr;
    KivDrawObject* drawObject = nullptr;
};

class ZEPPickHandler : public osgGA::GUIEventHandler {
public:
    explicit ZEPPickHandler(ViewerHost* host);
    ~ZEPPickHandler() override;

    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

    // The hits at the event's position, nearest first; the fallback box's hits when the line hits
    // nothing; none without a scene or when the pick fails.
    std::vector<PickHit> Pick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer);
    // The same at normalised window coordinates (-1 to 1, y upwards).
    std::vector<PickHit> Pick(double x, double y, osgViewer::Viewer* viewer);
    // The pickable drawing among the hits: the highest "PickableZOrdering", the nearest among
    // equals; drawings with "Pickable" Off and hits of no drawing are passed over.
    static std::optional<PickCandidate> ChooseCandidate(const std::vector<PickHit>& hits);
    // The tooltip's choice: as ChooseCandidate, but the first hit stands when no hit is pickable;
    // its text (the picked composite's name text for the point). Empty without hits.
    static std::string ToolTipText(const std::vector<PickHit>& hits, double x, double y);

    // The commands of the model view's context menu (33538 to 41537); false for others.
    bool OnModelViewMenuCommand(unsigned int id);
    // The commands of a chart view's context menu (45056 to 52056); false for others.
    bool OnChartMenuCommand(unsigned int id);
    // Shows the properties pane on the view with the property at the dotted path selected.
    void ShowPropertyPath(const std::string& path);
    // Opens the model file where the object is declared (GetDeclarationPlaces): one place in the
    // editor, several in the location dialog, none for an object the model text does not declare.
    static void LocateInModelFile(KivObject* object);
    // On becomes Off, anything else On; the owner re-evaluates the value's moment and every window
    // hears hint 0.
    static void ToggleSwitch(KivObject* value);

    ZEPMenuFactory& GetMenuFactory() const { return *m_factory; }
    ZEPWidget* GetActiveWidget() const { return m_activeWidget; }

private:
    ZEPContainer* Container() const;
    CModelView* View() const;
    void StartDrag(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer);
    void ContinueDrag(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer);
    bool Project(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer, Vec3d& point);
    void EndDrag();
    void LeftClick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer);
    void RightClick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer);
    void DoubleClick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer);
    void Redraw();

    ViewerHost* m_host;
    std::unique_ptr<ZEPMenuFactory> m_factory;
    float m_lastMoveX = 0.0f;
    float m_lastMoveY = 0.0f;
    osg::ref_ptr<osgUtil::LineSegmentIntersector> m_lineIntersector;
    osg::ref_ptr<osgUtil::PolytopeIntersector> m_polytopeIntersector;
    int m_pressMask = 0;
    ZEPWidget* m_activeWidget = nullptr;
    ZEPIllustrator* m_activeIllustrator = nullptr;
    bool m_usesWidgetFrame = false;
    Vec3d m_lastDragPoint{0.0, 0.0, 0.0};
    osgManipulator::PointerInfo m_pointer;
    class MenuHolder;
    std::unique_ptr<MenuHolder> m_menu;
};

// How a drag's language widget waits for the engine on the user-interface thread: in slices that
// keep handling events (the worker hands its notifications to this thread meanwhile); elsewhere
// it sleeps. Installed for the widgets at the desktop's start-up.
void InstallWidgetSelectionWait();
void UninstallWidgetSelectionWait();

} // namespace ZEP
