#pragma once
// The widget protocol. A widget lets the user drag something in a model view: the rotate or
// translate grips of a model's widget drawing, a chart cursor. It is no scene object: it belongs
// to a composite (its owner), which keeps it in its widget list and deletes it; its visible parts
// are its handles (illustrators) and feedback indicators, children of the owner.
//
// A widget reports its drags to its observers (the language widgets that own it) by calling
// ZEPObserver::Notify with itself, in the order the observers were added; an observer tells a
// press, a drag step and a release apart by GetState.
//
// Calling order of a drag (the model view's pick handler, on the user-interface thread, under the
// scene lock):
//   1. press: SetPickedIllustrator(handle); CreateProjector(view, handle, usesWidgetFrame); with a
//      projector, unless usesWidgetFrame, its local-to-world matrix becomes GetLocalToWorld();
//      project the pointer; on success Press(point) and remember the point (times
//      GetWorldToLocal() when usesWidgetFrame);
//   2. every move with the button down: the same steps; on success Drag(remembered, new) and
//      remember its answer;
//   3. release: Release(remembered), then SetPickedIllustrator(null).

#include "zep/scene/ZEPTypes.h"
#include "zep/scene/ZEPWidgetBase.h"

#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/ref_ptr>

#include <list>
#include <vector>

namespace osg {
class View;
}
namespace osgManipulator {
class Projector;
}

namespace ZEP {

class ZEPCompositeObject;
class ZEPContainer;
class ZEPIllustrator;
class ZEPPlane;
class ZEPSubject;

class ZEPObserver {
public:
    virtual ~ZEPObserver() = default;
    virtual void Notify(ZEPSubject* subject) = 0;
};

class ZEPSubject {
public:
    virtual ~ZEPSubject() = default;
    // Not owned: an observer outlives the subject (the scene is cleared before the model).
    void AddObserver(ZEPObserver* observer) { m_observers.push_back(observer); }
    const std::list<ZEPObserver*>& GetObservers() const { return m_observers; }

protected:
    // Notify on every observer, in the order they were added.
    void NotifyObservers();

private:
    std::list<ZEPObserver*> m_observers;
};

// Collects a node and every node above it (parents first reached first).
class FindNodePathToRootVisitor : public osg::NodeVisitor {
public:
    explicit FindNodePathToRootVisitor(std::vector<osg::Node*>& path);
    void apply(osg::Node& node) override;

private:
    std::vector<osg::Node*>* m_path;
};

class ZEPWidget : public ZEPSubject, public ZEPWidgetBase {
public:
    // Widget states.
    static constexpr int Idle = 0;
    static constexpr int Pressed = 1;
    static constexpr int Released = 2;
    static constexpr int Dragged = 3;

    ZEPWidget(ZEPContainer* container, ZEPCompositeObject* owner);
    ~ZEPWidget() override;
    ZEPWidget(const ZEPWidget&) = delete;
    ZEPWidget& operator=(const ZEPWidget&) = delete;

    virtual std::vector<ZEPIllustrator*> GetIllustrators() const { return m_illustrators; }
    // False, leaving the list as it is, for an illustrator in the list already.
    virtual bool AddIllustrator(ZEPIllustrator* illustrator);
    virtual ZEPPlane* GetDragPlane(osg::View* view, const Vec3d& a, const Vec3d& b);
    // The projector of a drag with the picked handle; null here. usesWidgetFrame says that the
    // projector works in world coordinates and its points are to be taken into the widget's frame.
    virtual osgManipulator::Projector* CreateProjector(osg::View* view, ZEPIllustrator* picked,
                                                       bool& usesWidgetFrame);
    // The widget owns its drag plane: a plane set before is released.
    virtual void SetDragPlane(ZEPPlane* plane);
    // The frame of the owner's group: the path from below the topmost node down to the group.
    virtual osg::Matrixd GetLocalToWorld();
    virtual osg::Matrixd GetWorldToLocal();
    // The base sets state 3 and answers (0, 0, 0).
    virtual Vec3d Drag(const Vec3d& previous, const Vec3d& current);
    virtual void Press(const Vec3d& point);
    virtual void Release(const Vec3d& point);
    ZEPCompositeObject* GetOwner() const override { return m_owner; }
    virtual void Reset();
    virtual void SetKeepReference(bool keep) { m_keepReference = keep; }
    virtual bool GetKeepReference() const { return m_keepReference; }
    virtual int GetState() const { return m_state; }
    bool IsDragging() const override { return m_dragging; }
    virtual void SetPickedIllustrator(ZEPIllustrator* illustrator) { m_pickedIllustrator = illustrator; }
    virtual ZEPIllustrator* GetPickedIllustrator() const { return m_pickedIllustrator; }
    virtual void SetPosition(const Vec3d& position) { m_position = position; }
    virtual Vec3d GetPosition() const { return m_position; }
    virtual void SetOrientation(const EulerParameters& orientation) { m_orientation = orientation; }
    virtual EulerParameters GetOrientation() const { return m_orientation; }

    // The scene objects that the user grips: the illustrators.
    std::vector<ZEPCompositeObject*> GetHandleObjects() const override;
    ZEPContainer* GetContainer() const { return m_container; }
    osgManipulator::Projector* GetProjector() const;
    ZEPPlane* GetCurrentDragPlane() const;

protected:
    void SetProjector(osgManipulator::Projector* projector);
    // The owner group's local-to-world (or world-to-local) matrix by the path above.
    osg::Matrixd ComputeFrame(bool localToWorld) const;

private:
    std::vector<ZEPIllustrator*> m_illustrators;
    ZEPIllustrator* m_pickedIllustrator = nullptr;
    ZEPCompositeObject* m_owner;
    osg::ref_ptr<ZEPPlane> m_dragPlane;
    ZEPContainer* m_container;
    osg::ref_ptr<osgManipulator::Projector> m_projector;
    bool m_dragging = false;
    bool m_keepReference = false;
    int m_state = Idle;
    Vec3d m_position{0.0, 0.0, 0.0};
    EulerParameters m_orientation{1.0, 0.0, 0.0, 0.0};
};

} // namespace ZEP
