/*
 * Turns mouse events over the 3-D scene into widget drags, selection changes and context menus,
 * and carries out the numbers chosen from those menus. A pick collects hits, the choice among them
 * keeps one pickable drawing, and the event methods act on it. A press, its drags and its release
 * share the active widget, the last drag point and the press mask, so they depend on arriving in
 * that order. Menu numbers are decoded against the lists the menu factory kept from the last menu
 * it built. Scene work mostly runs under the container's lock, which is let go before calls into
 * the navigator or other panes.
 */
#include "gui/views/ZEPPickHandler.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/ZEPChart.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivDrawWidgetBase.h"
#include "Kivlang/DeclarationPlace.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/LogPrintf.h"
#include "gui/editor/SelectionPopups.h"
#include "gui/kit/PaneObjectTree.h"
#include "gui/kit/PropertiesPane.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/UpdateManager.h"
#include "gui/views/CModelView.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPMenuFactory.h"
#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPWidget.h"
#include "zep/primitives/ZEPPrimitive.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPLink.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <osg/Camera>
#include <osgManipulator/Projector>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgUtil/PolytopeIntersector>
#include <osgViewer/Viewer>

#include <cstdio>
#include <mutex>
#include <thread>

namespace ZEP {

namespace {

// A failure while the handler works: a user message goes to the log with the line naming the
// place, anything else as an unknown error of the pick handler.
void LogHandlerFailure(const char* text) {
    // The bare rethrow recovers the exception being handled, so this may only be called from
    // inside a catch block; with no active exception the program would terminate.
    try {
        throw;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        LogPrintf(message.GetLogTarget(), "  %s\n", text);
        std::fflush(stdout);
    } catch (...) {
        // The text is kept in a local string because the call below receives only a view into it.
        const std::optional<std::string> what = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
            what ? std::optional<std::string_view>(*what) : std::nullopt, "Model View Pickhandler", text));
    }
}

// The linked composite above a hit's primitive and the drawing it mirrors (null for plain
// folders).
struct HitLink {
    // Null when the hit has no node, its node has no primitive, or no link is found above the
    // primitive.
    ZEPCompositeObject* link = nullptr;
    KivDrawObject* drawObject = nullptr;
};

// Climbs from the hit's node to its primitive and on to the link above it. The drawing comes from
// the link itself or, for a chart part, from the chart that owns the part. Either field may stay
// null, so callers test both before use.
HitLink LinkOf(const PickHit& hit) {
    HitLink result;
    ZEPPrimitive* primitive = hit.node != nullptr ? hit.node->GetLinkedObject() : nullptr;
    if (primitive == nullptr)
        return result;
    result.link = primitive->FindLink();
    if (const auto* link = dynamic_cast<const ZEPLink*>(result.link))
        result.drawObject = link->GetDrawObject();
    // The parts of a chart (series, axes, legend, ...) are drawn by their chart, which answers
    // for them; the part stays the link, so that a menu knows what was picked.
    if (const auto* part = dynamic_cast<const ZEPChartComposite*>(result.link);
        part != nullptr && result.drawObject == nullptr)
        result.drawObject = part->GetChart();
    return result;
}

// Appends one hit for each intersection that has a linked geode in its path, keeping the
// intersector's own order. That order matters later, because the first of several equal candidates
// wins.
template <typename Intersector> void CollectHits(Intersector& intersector, std::vector<PickHit>& hits) {
    for (const auto& intersection : intersector.getIntersections()) {
        OSGLinkGeode* geode = nullptr;
        // The drawable ends the path; its geode stands before it.
        for (auto node = intersection.nodePath.rbegin();
             node != intersection.nodePath.rend() && geode == nullptr; ++node)
            geode = dynamic_cast<OSGLinkGeode*>(*node);
        // Geometry without a linked geode has no scene object to answer for it, so it yields no
        // hit.
        if (geode == nullptr)
            continue;
        PickHit hit;
        hit.node = geode;
        hit.localPoint = intersection.localIntersectionPoint;
        hit.primitiveIndex = intersection.primitiveIndex;
        hits.push_back(hit);
    }
}

} // namespace

// The open context menu, closed and deleted with the handler.
class ZEPPickHandler::MenuHolder {
public:
    QPointer<QMenu> menu;
    // The guarded pointer turns null when the menu has already deleted itself on closing, and
    // deleting null does nothing, so the menu is never deleted twice.
    ~MenuHolder() { delete menu.data(); }
};

ZEPPickHandler::ZEPPickHandler(ViewerHost* host)
    : m_host(host),
      m_factory(std::make_unique<ZEPMenuFactory>(host != nullptr ? host->GetApplication() : nullptr)),
      m_menu(std::make_unique<MenuHolder>()) {}

// Defined here rather than in the class because the owning pointer to MenuHolder needs the
// complete type, which exists only in this source.
ZEPPickHandler::~ZEPPickHandler() = default;

ZEPContainer* ZEPPickHandler::Container() const {
    return m_host != nullptr ? m_host->GetContainer() : nullptr;
}

CModelView* ZEPPickHandler::View() const {
    return m_host != nullptr ? dynamic_cast<CModelView*>(m_host->GetView()) : nullptr;
}

// --- Picking --------------------------------------------------------------------------------

std::vector<PickHit> ZEPPickHandler::Pick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer) {
    // Normalized coordinates run from -1 to 1 across the view, which is what the projection
    // intersector below expects.
    return Pick(event.getXnormalized(), event.getYnormalized(), viewer);
}

// Tries an exact line through the pointer first and falls back to a small box only when the line
// hits nothing, so a surface under the pointer is preferred to a thin line beside it. Without a
// container, a built scene or a viewer the result is empty.
std::vector<PickHit> ZEPPickHandler::Pick(double x, double y, osgViewer::Viewer* viewer) {
    std::vector<PickHit> hits;
    ZEPContainer* container = Container();
    if (container == nullptr || !container->IsSceneBuilt() || viewer == nullptr)
        return hits;
    try {
        osg::Camera* camera = viewer->getCamera();
        m_lineIntersector = new osgUtil::LineSegmentIntersector(osgUtil::Intersector::PROJECTION, x, y);
        osgUtil::IntersectionVisitor line(m_lineIntersector.get());
        camera->accept(line);
        CollectHits(*m_lineIntersector, hits);
        if (!hits.empty())
            return hits;
        // Thin lines: a box 3 pixels wide around the pointer.
        const osg::Viewport* viewport = camera->getViewport();
        if (viewport == nullptr)
            return hits;
        // Maps -1..1 to window pixels: with x = 0, a viewport 800 wide and an origin of 0 this
        // gives 400, and the box then spans 398.5 to 401.5.
        const double xw = static_cast<int>((x * 0.5 + 0.5) * viewport->width()) + viewport->x();
        const double yw = static_cast<int>((y * 0.5 + 0.5) * viewport->height()) + viewport->y();
        m_polytopeIntersector = new osgUtil::PolytopeIntersector(osgUtil::Intersector::WINDOW, xw - 1.5,
                                                                 yw - 1.5, xw + 1.5, yw + 1.5);
        osgUtil::IntersectionVisitor box(m_polytopeIntersector.get());
        camera->accept(box);
        CollectHits(*m_polytopeIntersector, hits);
    } catch (const std::exception&) {
        // Drops hits gathered before the failure, so callers see either a complete pick or an
        // empty one.
        hits.clear();
    }
    return hits;
}

// Picks the pickable drawing with the highest ordering setting. The comparison is strict, so the
// earlier hit wins a tie: settings 0, 2, 2 choose the second hit. A chosen candidate has a
// non-null link, drawing, node and primitive, and callers rely on that without testing again.
std::optional<PickCandidate> ZEPPickHandler::ChooseCandidate(const std::vector<PickHit>& hits) {
    std::optional<PickCandidate> chosen;
    int priority = 0;
    for (const PickHit& hit : hits) {
        const HitLink link = LinkOf(hit);
        if (link.link == nullptr || link.drawObject == nullptr || !link.drawObject->IsPickableSetOn())
            continue;
        const int order = link.drawObject->GetPickableZOrderingSetting();
        // The first pickable hit is taken whatever its setting, so negative settings can still be
        // chosen.
        if (!chosen || order > priority) {
            chosen = PickCandidate{hit, link.link, link.drawObject};
            priority = order;
        }
    }
    return chosen;
}

// Ranks hits by the same ordering rule as the click choice, but falls back to the first hit when
// none is pickable, so drawings that cannot be clicked still show a name. The text is empty when
// nothing is hit or the primitive has no parent.
std::string ZEPPickHandler::ToolTipText(const std::vector<PickHit>& hits, double x, double y) {
    if (hits.empty())
        return {};
    // The first hit unless a pickable drawing is hit.
    const PickHit* chosen = &hits.front();
    bool pickable = false;
    int priority = 0;
    for (const PickHit& hit : hits) {
        const HitLink link = LinkOf(hit);
        if (link.drawObject == nullptr || !link.drawObject->IsPickableSetOn())
            continue;
        const int order = link.drawObject->GetPickableZOrderingSetting();
        if (!pickable || order > priority) {
            chosen = &hit;
            priority = order;
            pickable = true;
        }
    }
    ZEPPrimitive* primitive = chosen->node != nullptr ? chosen->node->GetLinkedObject() : nullptr;
    ZEPCompositeObject* composite = primitive != nullptr ? primitive->GetParent() : nullptr;
    if (composite == nullptr)
        return {};
    return composite->GetLinkedName(primitive, x, y, chosen->localPoint,
                                    static_cast<int>(chosen->primitiveIndex));
}

// --- Events ---------------------------------------------------------------------------------

bool ZEPPickHandler::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) {
    // The viewer hands itself over as the action adapter; with any other adapter, or before the
    // scene is built, the event is left to other handlers.
    auto* viewer = dynamic_cast<osgViewer::Viewer*>(&action);
    ZEPContainer* container = Container();
    if (viewer == nullptr || container == nullptr || !container->IsSceneBuilt())
        return false;
    try {
        switch (event.getEventType()) {
        case osgGA::GUIEventAdapter::PUSH:
            // The mask is remembered because a release event no longer reports the button that was
            // let go. It is compared for equality, so a branch runs only when that button alone
            // was down.
            m_pressMask = static_cast<int>(event.getButtonMask());
            if (m_pressMask == osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON)
                StartDrag(event, viewer);
            return false;
        case osgGA::GUIEventAdapter::DRAG:
            if (m_pressMask == osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON && m_activeWidget != nullptr)
                ContinueDrag(event, viewer);
            return false;
        case osgGA::GUIEventAdapter::RELEASE:
            if (m_pressMask == osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON) {
                // The drag ends before the click is examined, so the widget is released and
                // navigation is back on when the selection changes.
                EndDrag();
                LeftClick(event, viewer);
                return true;
            }
            if (m_pressMask == osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON) {
                RightClick(event, viewer);
                return true;
            }
            return false;
        case osgGA::GUIEventAdapter::DOUBLECLICK:
            DoubleClick(event, viewer);
            return false;
        case osgGA::GUIEventAdapter::MOVE:
            // Only moves without a button update this position; drags arrive as a different event.
            // A press and release at the same spot therefore still match it: after a move to (200,
            // 150), a release at (200, 150) is a click and one at (201, 150) is not.
            m_lastMoveX = event.getX();
            m_lastMoveY = event.getY();
            return false;
        default:
            return false;
        }
    } catch (...) {
        // Catching everything here keeps a failed action from throwing into the viewer's event
        // loop.
        LogHandlerFailure("Model View Pickhandler");
        return false;
    }
}

// Projects the pointer onto the active widget's projector and returns false, leaving the point
// untouched, when there is no projector, no viewport or no projection. The active widget must be
// set. With the widget frame in use the caller converts the point to local coordinates itself;
// otherwise the projector is given the widget's matrix first.
bool ZEPPickHandler::Project(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer, Vec3d& point) {
    osgManipulator::Projector* projector =
        m_activeWidget->CreateProjector(viewer, m_activeIllustrator, m_usesWidgetFrame);
    if (projector == nullptr)
        return false;
    if (!m_usesWidgetFrame)
        projector->setLocalToWorld(m_activeWidget->GetLocalToWorld());
    osg::Camera* camera = viewer->getCamera();
    const osg::Viewport* viewport = camera->getViewport();
    if (viewport == nullptr)
        return false;
    // Clears what the previous event left behind before the camera and the new mouse position are
    // set.
    m_pointer.reset();
    m_pointer.setCamera(camera);
    m_pointer.setMousePosition(
        static_cast<float>(viewport->x() + (event.getXnormalized() * 0.5 + 0.5) * viewport->width()),
        static_cast<float>(viewport->y() + (event.getYnormalized() * 0.5 + 0.5) * viewport->height()));
    osg::Vec3d projected;
    if (!projector->project(m_pointer, projected))
        return false;
    point = projected;
    return true;
}

void ZEPPickHandler::StartDrag(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer) {
    ZEPContainer* container = Container();
    const std::lock_guard<ZEPContainer> lock(*container);
    const std::optional<PickCandidate> candidate = ChooseCandidate(Pick(event, viewer));
    if (!candidate)
        return;
    // Needs no null test, since a candidate is accepted only when its primitive led to a link.
    ZEPPrimitive* primitive = candidate->hit.node->GetLinkedObject();
    auto* widget = dynamic_cast<ZEPWidget*>(candidate->link->FindWidget(primitive->GetParent()));
    if (widget == nullptr)
        return;
    m_activeWidget = widget;
    m_activeIllustrator = dynamic_cast<ZEPIllustrator*>(primitive->FindIllustrator());
    widget->SetPickedIllustrator(m_activeIllustrator);
    // Navigation is switched off so that the camera does not follow the same mouse movement as the
    // widget; the release switches it on again.
    if (CModelView* view = View())
        view->GetNavigator().SetNavigationEnabled(false);
    Vec3d point;
    if (!Project(event, viewer, point))
        return;
    widget->Press(point);
    // Each later drag step starts from this point, so it is kept in the widget's local coordinates
    // whichever frame the projector uses.
    m_lastDragPoint = m_usesWidgetFrame ? point * widget->GetWorldToLocal() : point;
}

void ZEPPickHandler::ContinueDrag(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer) {
    ZEPContainer* container = Container();
    const std::lock_guard<ZEPContainer> lock(*container);
    Vec3d point;
    if (!Project(event, viewer, point))
        return;
    if (m_usesWidgetFrame)
        point = point * m_activeWidget->GetWorldToLocal();
    // The widget returns the point from which the next step is measured, so it need not equal the
    // projected pointer.
    m_lastDragPoint = m_activeWidget->Drag(m_lastDragPoint, point);
    container->SetSceneChanged(true);
    Redraw();
}

void ZEPPickHandler::EndDrag() {
    // Done before the widget test, so every plain left release also turns navigation on, even when
    // no drag took place.
    if (CModelView* view = View())
        view->GetNavigator().SetNavigationEnabled(true);
    if (m_activeWidget == nullptr)
        return;
    ZEPContainer* container = Container();
    {
        const std::lock_guard<ZEPContainer> lock(*container);
        m_activeWidget->Release(m_lastDragPoint);
        m_activeWidget->SetPickedIllustrator(nullptr);
        // Cleared under the lock and after the release call, which still needs the widget. The
        // drag branch tests this pointer, so no further step reaches the widget.
        m_activeWidget = nullptr;
        m_activeIllustrator = nullptr;
        container->SetSceneChanged(true);
    }
    Redraw();
}

void ZEPPickHandler::LeftClick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer) {
    // A release anywhere but where the pointer last moved without a button is no click; a chart
    // view keeps its selection.
    if (event.getX() != m_lastMoveX || event.getY() != m_lastMoveY || m_host->GetChart() != nullptr)
        return;
    ZEPContainer* container = Container();
    {
        const std::lock_guard<ZEPContainer> lock(*container);
        const std::optional<PickCandidate> candidate = ChooseCandidate(Pick(event, viewer));
        ZEPObject* sceneObject = candidate ? candidate->drawObject->GetSceneComposite() : nullptr;
        if (sceneObject != nullptr) {
            // A click toggles the picked object and leaves the rest of the selection to the
            // container, while a click on empty space clears all of it. In each case the view
            // state is pushed after the change.
            if (sceneObject->IsSelected())
                container->Deselect(sceneObject, InteractiveView);
            else
                container->SelectObject(sceneObject, InteractiveView, FilterAll);
            container->PushViewState();
            container->SetSceneChanged(true);
        } else {
            container->ClearSelection();
            container->PushViewState();
        }
    }
    Redraw();
}

void ZEPPickHandler::DoubleClick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer) {
    KivObject* object = nullptr;
    {
        // The lock covers only the pick and the lookup; the model tree is opened after it is
        // released.
        const std::lock_guard<ZEPContainer> lock(*Container());
        if (const std::optional<PickCandidate> candidate = ChooseCandidate(Pick(event, viewer)))
            if (const auto* link = dynamic_cast<const ZEPLink*>(candidate->drawObject->GetSceneComposite()))
                object = link->GetObject();
    }
    if (object != nullptr)
        ShowObjectInModelTree(object);
}

void ZEPPickHandler::RightClick(const osgGA::GUIEventAdapter& event, osgViewer::Viewer* viewer) {
    if (event.getX() != m_lastMoveX || event.getY() != m_lastMoveY)
        return;
    CModelView* view = View();
    if (view == nullptr)
        return;
    ZEPContainer* container = Container();
    // Removes a menu that is still open, so at most one exists. The factory forgets its lists when
    // it builds the next menu, and numbers from the old one would then point at the wrong objects.
    delete m_menu->menu.data();
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->menu = menu;
    {
        const std::lock_guard<ZEPContainer> lock(*container);
        const std::optional<PickCandidate> candidate = ChooseCandidate(Pick(event, viewer));
        ZEPObject* sceneObject = candidate ? candidate->drawObject->GetSceneComposite() : nullptr;
        ZEPObject* primitive = candidate ? candidate->hit.node->GetLinkedObject() : nullptr;
        const auto* composite = dynamic_cast<const ZEPCompositeObject*>(sceneObject);
        const bool inSelection = composite != nullptr && container->SelectionContains(composite);
        auto* chart = dynamic_cast<KivChart*>(m_host->GetChart());
        // A chart's menu names the picked part (a series line, an axis), not the whole chart.
        ZEPObject* picked = chart != nullptr && candidate ? candidate->link : sceneObject;
        m_factory->BuildContextMenu(menu, picked, container, chart, inSelection, primitive);
    }
    // Every numbered item reaches the view as its command.
    for (QAction* item : menu->findChildren<QAction*>()) {
        bool numbered = false;
        const unsigned int id = item->data().toUInt(&numbered);
        // The view is the connection's context object, so the connection ends with the view, and
        // the number is captured by value.
        if (numbered && id != 0)
            QObject::connect(item, &QAction::triggered, view, [view, id] { view->OnCmdMsg(id); });
    }
    // Event positions are in device pixels while Qt places widgets in logical ones: with a ratio
    // of 2, a click at 600 opens the menu at 300.
    const qreal ratio = view->devicePixelRatioF();
    menu->popup(view->mapToGlobal(
        QPoint(static_cast<int>(event.getX() / ratio), static_cast<int>(event.getY() / ratio))));
}

void ZEPPickHandler::Redraw() {
    if (CModelView* view = View())
        view->Redraw(true);
}

// --- Model-view menu commands ---------------------------------------------------------------

namespace {

// The menu's actions on the whole view, whatever the pointer was on: 10 undo, 11 redo, 16 reset
// and 17 the scene built afresh, its view history cleared; any other action does nothing.
void RunWholeViewAction(int action, ZEPContainer& container, std::unique_lock<ZEPContainer>& lock,
                        CModelView& view) {
    switch (action) {
    case 10:
        container.UndoViewAction();
        break;
    case 11:
        container.RedoViewAction();
        break;
    case 16:
        container.ResetView();
        break;
    case 17:
        // Rebuilding the scene runs without the container's lock. It is taken again afterwards for
        // clearing the history, and because the caller expects to get its lock back held.
        lock.unlock();
        view.RecreateScene();
        lock.lock();
        container.ClearViewHistory();
        break;
    default:
        break;
    }
}

} // namespace

// Returns false only for numbers outside the model-view range, so the caller can offer them
// elsewhere; a number in the range counts as handled even when there is nothing to act on.
bool ZEPPickHandler::OnModelViewMenuCommand(unsigned int id) {
    // Compared before the subtraction, so a smaller number cannot turn into a negative offset.
    if (id < static_cast<unsigned int>(ZEPMenuFactory::ModelViewBase))
        return false;
    const int n = static_cast<int>(id) - ZEPMenuFactory::ModelViewBase;
    if (n > 8000)
        return false;
    ZEPContainer* container = Container();
    CModelView* view = View();
    if (container == nullptr || view == nullptr)
        return true;
    // For 34363 the offset is 826, which gives object 2, scope 1 and action 6: hide everything
    // collected below the second collected object.
    const int object = n / 400;
    const int scope = (n % 400) / 20;
    const int action = n % 20;
    try {
        if (object == 0) {
            std::unique_lock<ZEPContainer> lock(*container);
            switch (action) {
            case 1:
                container->ClearSelection();
                container->PushViewState();
                break;
            case 2:
                container->ResetSelection();
                break;
            case 4:
            case 5:
                container->ShowSelection();
                container->PushViewState();
                break;
            case 6:
                // Hiding comes before clearing, because it works on the selection that the next
                // call empties.
                container->HideSelection();
                container->ClearSelection();
                container->PushViewState();
                break;
            case 8:
                container->SetSelectionTransparency(0.5);
                container->PushViewState();
                break;
            case 18:
            case 19: {
                // The list is copied under the lock and used after it is released, so the
                // navigator works on a fixed set of objects.
                const std::vector<KivObject*> selected = container->GetSelectedObjects();
                lock.unlock();
                if (action == 18)
                    view->GetNavigator().CenterOnObjects(selected);
                else
                    view->GetNavigator().ZoomToObjects(selected);
                break;
            }
            default:
                RunWholeViewAction(action, *container, lock, *view);
                break;
            }
        } else {
            // Numbers count objects from 1 because 0 means the selection, so object 1 is index 0.
            // An index past the end of the last menu's list gives null and ends the command.
            KivObject* target = m_factory->GetCollectedObject(static_cast<std::size_t>(object - 1));
            if (target == nullptr)
                return true;
            std::vector<KivObject*> list;
            // Scope 0 acts on the object itself, and scopes 1 to 7 on the drawables collected
            // below it. Scope 1 collects with the widest filter, while 2 to 7 pass their own
            // number as the filter.
            if (scope == 0)
                list.push_back(target);
            else if (scope <= 7)
                container->CollectDrawables(target, list, scope == 1 ? FilterAll : scope);
            const bool built = scope <= 7;
            const bool recursive = scope == 1;
            // Built lists act on their objects and everything below them.
            const int filter = built ? FilterAll : FilterParts;
            std::unique_lock<ZEPContainer> lock(*container);
            switch (action) {
            case 2:
                container->ResetObjects(list, InteractiveView, filter);
                container->PushViewState();
                container->SetSceneChanged(true);
                break;
            case 3:
                container->SelectObjects(list, InteractiveView, filter);
                container->PushViewState();
                break;
            case 4:
            case 5:
                // The last argument is true for all scopes but 1, the one that collects everything
                // below the object.
                container->ShowObjects(list, InteractiveView, filter, !recursive);
                container->PushViewState();
                container->SetSceneChanged(true);
                break;
            case 6:
            case 7:
                container->HideObjects(list, InteractiveView, filter);
                container->PushViewState();
                container->SetSceneChanged(true);
                break;
            case 8:
                container->SetTransparency(list, 0.5, InteractiveView, filter);
                container->PushViewState();
                break;
            case 12:
                lock.unlock();
                if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
                    engine->RunObjectClassOperation(target, "Object Description", 0, nullptr);
                break;
            case 13:
                lock.unlock();
                LocateInModelFile(target);
                break;
            case 14:
                lock.unlock();
                ShowObjectInModelTree(target);
                break;
            case 15:
                container->ExportX3d();
                break;
            case 18:
                lock.unlock();
                // Centring and zooming use the object itself, whatever the scope, not the list
                // built above.
                view->GetNavigator().CenterOnObjects({target});
                break;
            case 19:
                lock.unlock();
                view->GetNavigator().ZoomToObjects({target});
                break;
            default:
                // Undo, redo, reset and rebuild thus work the same from an object's block as from
                // the selection's.
                RunWholeViewAction(action, *container, lock, *view);
                break;
            }
        }
    } catch (...) {
        // The lock is local to the try block, so it has already been released when the failure is
        // logged.
        LogHandlerFailure("Context Menu handling error.");
    }
    Redraw();
    return true;
}

void ZEPPickHandler::LocateInModelFile(KivObject* object) {
    if (object != nullptr)
        OpenSourceLocations(LocationTextsOf(GetDeclarationPlaces(*object)));
}

// --- Chart menu commands --------------------------------------------------------------------

void ZEPPickHandler::ToggleSwitch(KivObject* value) {
    // Flips a switch and brings the model up to date. The order matters: the value is set, the
    // owner's members are evaluated at the value's own moment, and only then are the views told to
    // refresh. Null, or a value that is no switch, changes nothing and notifies nobody.
    auto* switchValue = dynamic_cast<KivValue*>(value);
    if (switchValue == nullptr || !SetSwitch(switchValue, !IsSwitchOn(switchValue)))
        return;
    if (KivFolder* owner = switchValue->GetOwner())
        owner->EvaluateMembersAtMoment(switchValue->GetEvaluationMoment());
    GetUpdateManager().NotifyAll(HintValuesChanged, nullptr);
}

bool ZEPPickHandler::OnChartMenuCommand(unsigned int id) {
    auto* chart = dynamic_cast<KivChart*>(m_host != nullptr ? m_host->GetChart() : nullptr);
    const int number = static_cast<int>(id);
    // The upper limit is 51957 + 99 = 52056, the last of the hundred registered items. Within the
    // range the command counts as handled even without a chart.
    if (number < ChartPropertyBase || number > ZEPMenuFactory::FirstRegisteredNumber + 99)
        return false;
    if (chart == nullptr)
        return true;
    try {
        if (number >= ChartToggleAbsGrid && number <= ChartToggleValueGrid) {
            const char* const paths[] = {"AbsAxis.Unit1.GridLines", "AbsAxis2.Unit1.GridLines",
                                         "ValueAxis.Unit1.GridLines"};
            // The path is found by offset from the first toggle number, so the three grid toggles
            // must stay consecutive and in the order of this table.
            ToggleSwitch(chart->FindByPath(paths[number - ChartToggleAbsGrid]));
        } else if (number == ChartToggleLegend) {
            ToggleSwitch(chart->FindByPath("Legend.Visible"));
        } else if (number >= ZEPMenuFactory::FirstRegisteredNumber) {
            // The record belongs to the last menu built; a number that was not registered for it
            // is ignored.
            if (const MenuItemRecord* item = m_factory->FindItem(number)) {
                if (item->kind == 1)
                    ShowPropertyPath(item->path);
                else if (item->kind == 2)
                    ToggleSwitch(item->data);
            }
        } else {
            // The decoder gets the series names in member order, so it must see the same series as
            // when the menu was numbered.
            std::vector<std::string> members;
            for (KivObject* serie : ChartSeriesOf(*chart))
                members.emplace_back(serie->GetName().GetView());
            if (const std::optional<std::string> path = DecodeChartPropertyNumber(number, members))
                ShowPropertyPath(*path);
        }
    } catch (...) {
        LogHandlerFailure("KivChart Context Menu handling error.");
    }
    return true;
}

void ZEPPickHandler::ShowPropertyPath(const std::string& path) {
    CModelView* view = View();
    PropertiesPane* pane = view != nullptr ? FindPropertiesPane(view) : nullptr;
    if (pane == nullptr)
        return;
    // The pane is first pointed at this view, so that the path is then looked up in the tree of
    // its properties. A view without a parent widget is shown itself.
    pane->ShowPropertiesOf(view->parentWidget() != nullptr ? view->parentWidget() : view);
    if (PaneObjectTree* tree = pane->GetPropertyTree())
        tree->SelectMemberPath(path);
}

// --- The widgets' wait ----------------------------------------------------------------------

void InstallWidgetSelectionWait() {
    KivDrawWidgetBase::SetSelectionPause([](std::chrono::milliseconds pause) {
        QCoreApplication* application = QCoreApplication::instance();
        // Away from the application's thread, or without an application, a plain sleep is enough,
        // as no user interface events wait on that thread.
        if (application == nullptr || QThread::currentThread() != application->thread()) {
            std::this_thread::sleep_for(pause);
            return;
        }
        // On the interface thread a local event loop runs until the timer ends it, so clicks and
        // repaints go on during the pause. Event handlers can therefore run before this call
        // returns, and callers must expect the scene or selection to have changed.
        QEventLoop slice;
        QTimer::singleShot(static_cast<int>(pause.count()), &slice, &QEventLoop::quit);
        slice.exec();
    });
}

void UninstallWidgetSelectionWait() {
    // Takes the installed pause function away again, so widgets no longer call into this code.
    KivDrawWidgetBase::SetSelectionPause(nullptr);
}

} // namespace ZEP
