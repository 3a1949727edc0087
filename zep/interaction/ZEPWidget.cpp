/*
 * Keeps the state widgets have in common and computes the frame their drags are measured in.
 * Press, Drag and Release here only record state, so an override has to call them before it
 * notifies the observers, which read GetState. The drag plane and the projector are held by
 * counted references, the owner and the handles by plain pointers.
 */
#include "zep/interaction/ZEPWidget.h"

#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPPlane.h"
#include "zep/scene/ZEPCompositeObject.h"

#include <osg/Group>
#include <osg/Transform>
#include <osgManipulator/Projector>

#include <algorithm>

namespace ZEP {

void ZEPSubject::NotifyObservers() {
    // An observer added twice is notified twice.
    for (ZEPObserver* observer : m_observers)
        observer->Notify(this);
}

FindNodePathToRootVisitor::FindNodePathToRootVisitor(std::vector<osg::Node*>& path)
    : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_PARENTS), m_path(&path) {}

void FindNodePathToRootVisitor::apply(osg::Node& node) {
    // Pushed before going up, so the start node comes first and the topmost last. A node with two
    // parents would append both branches one after the other, so the list is a single path only
    // along single parents.
    m_path->push_back(&node);
    traverse(node);
}

ZEPWidget::ZEPWidget(ZEPContainer* container, ZEPCompositeObject* owner)
    : m_owner(owner), m_container(container) {}

ZEPWidget::~ZEPWidget() = default;

bool ZEPWidget::AddIllustrator(ZEPIllustrator* illustrator) {
    if (std::find(m_illustrators.begin(), m_illustrators.end(), illustrator) != m_illustrators.end())
        return false;
    m_illustrators.push_back(illustrator);
    return true;
}

ZEPPlane* ZEPWidget::GetDragPlane(osg::View*, const Vec3d&, const Vec3d&) {
    return m_dragPlane.get();
}

osgManipulator::Projector* ZEPWidget::CreateProjector(osg::View*, ZEPIllustrator*, bool&) {
    return nullptr;
}

void ZEPWidget::SetDragPlane(ZEPPlane* plane) {
    m_dragPlane = plane;
}

ZEPPlane* ZEPWidget::GetCurrentDragPlane() const {
    return m_dragPlane.get();
}

osgManipulator::Projector* ZEPWidget::GetProjector() const {
    return m_projector.get();
}

void ZEPWidget::SetProjector(osgManipulator::Projector* projector) {
    m_projector = projector;
}

osg::Matrixd ZEPWidget::ComputeFrame(bool localToWorld) const {
    std::vector<osg::Node*> nodes;
    osg::Group* group = m_owner != nullptr ? m_owner->GetGroup() : nullptr;
    if (group == nullptr)
        return osg::Matrixd::identity();
    FindNodePathToRootVisitor visitor(nodes);
    group->accept(visitor);
    // Without the topmost node, from below it down to the group.
    if (!nodes.empty())
        nodes.pop_back();
    // For a group G below T below the root R the visitor collects G, T, R; dropping R and
    // reversing leaves T, G, the downward order a node path needs.
    std::reverse(nodes.begin(), nodes.end());
    const osg::NodePath path(nodes.begin(), nodes.end());
    // The flag true keeps the view matrix of an absolute camera out of the frame.
    return localToWorld ? osg::computeLocalToWorld(path, true) : osg::computeWorldToLocal(path, true);
}

osg::Matrixd ZEPWidget::GetLocalToWorld() {
    return ComputeFrame(true);
}

osg::Matrixd ZEPWidget::GetWorldToLocal() {
    return ComputeFrame(false);
}

Vec3d ZEPWidget::Drag(const Vec3d&, const Vec3d&) {
    m_state = Dragged;
    return Vec3d(0.0, 0.0, 0.0);
}

void ZEPWidget::Press(const Vec3d&) {
    m_state = Pressed;
    m_dragging = true;
}

void ZEPWidget::Release(const Vec3d&) {
    m_state = Released;
    m_dragging = false;
}

void ZEPWidget::Reset() {
    // The state is left alone: after a reset GetState still answers the last event.
    m_dragging = false;
}

std::vector<ZEPCompositeObject*> ZEPWidget::GetHandleObjects() const {
    return {m_illustrators.begin(), m_illustrators.end()};
}

} // namespace ZEP
