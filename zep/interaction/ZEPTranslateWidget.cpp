/*
 * Turns the points of a drag into translation steps measured in the widget's moving frame.
 * GetLocalToWorld stores the frame that Press and Drag rely on, so it has to be asked for before
 * each of them. Drag adds its step to both sums, refreshes the indicator and notifies the
 * observers, which may call CorrectDragTranslation from inside that call to change the point Drag
 * answers.
 */
#include "zep/interaction/ZEPTranslateWidget.h"

#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPIndicator.h"
#include "zep/interaction/ZEPPlane.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Camera>
#include <osg/View>
#include <osgManipulator/Projector>

namespace ZEP {

ZEPTranslateWidget::ZEPTranslateWidget(ZEPContainer* container, ZEPCompositeObject* owner,
                                       const TranslateSettings& settings, double maxDrawSize,
                                       double minDrawSize)
    : ZEPWidget(container, owner) {
    for (std::size_t kind = 0; kind < 7; ++kind) {
        // A kind switched off keeps its null entry in m_handles, so GetHandle answers null for it.
        if (!settings[kind])
            continue;
        auto* handle = new ZEPTranslateIllustrator(container, this, maxDrawSize, minDrawSize,
                                                   static_cast<int>(kind), owner, false, true);
        if (owner != nullptr)
            owner->AddChild(handle);
        AddIllustrator(handle);
        handle->OnFirstShow();
        m_handles[kind] = handle;
    }
    m_translateIndicator =
        new ZEPTranslateIndicator(container, this, maxDrawSize, minDrawSize, owner, false, true);
    m_vectorIndicator = new ZEPVectorIndicator(container, this, maxDrawSize, minDrawSize, owner, false, true);
    for (ZEPIndicator* indicator :
         {static_cast<ZEPIndicator*>(m_translateIndicator), static_cast<ZEPIndicator*>(m_vectorIndicator)}) {
        if (owner != nullptr)
            owner->AddChild(indicator);
        indicator->OnFirstShow();
        indicator->SetVisible(false, CommonView, FilterAll);
    }
    if (container != nullptr)
        container->SetWidgetPassEnabled(true);
}

ZEPTranslateWidget::~ZEPTranslateWidget() = default;

osgManipulator::Projector* ZEPTranslateWidget::CreateProjector(osg::View* view, ZEPIllustrator* picked,
                                                               bool& usesWidgetFrame) {
    osgManipulator::Projector* projector = nullptr;
    if (picked != nullptr) {
        projector = picked->CreateProjector(view, usesWidgetFrame);
    } else if (GetOwner() != nullptr && view != nullptr && view->getCamera() != nullptr) {
        Vec3d eye;
        Vec3d centre;
        Vec3d up;
        // With look distance 1 the centre lies one unit ahead of the eye, and eye - centre points
        // back at the viewer. An eye at (0, 0, 10) looking down the z axis gives the normal (0, 0,
        // 1); with the owner at (1, 2, 3) the plane is z = 3.
        view->getCamera()->getViewMatrixAsLookAt(eye, centre, up, 1.0);
        Vec3d normal = eye - centre;
        if (normal.length() > 0.0)
            normal.normalize();
        projector = new osgManipulator::PlaneProjector(osg::Plane(normal, GetOwner()->GetPosition()));
        usesWidgetFrame = true;
    }
    // The widget holds the reference, so the answered pointer needs no release by the caller; a
    // null projector clears the one before.
    SetProjector(projector);
    return projector;
}

osg::Matrixd ZEPTranslateWidget::GetLocalToWorld() {
    m_currentFrame = ZEPWidget::GetLocalToWorld();
    return m_currentFrame;
}

Vec3d ZEPTranslateWidget::Drag(const Vec3d& givenPrevious, const Vec3d& current) {
    ZEPWidget::Drag(givenPrevious, current);
    // The previous point in the current point's frame: what the pointer moved, not the frame.
    const Vec3d previous = givenPrevious * m_pointFrame * osg::Matrixd::inverse(m_currentFrame);
    m_pointFrame = m_currentFrame;
    // Say the frame follows fully and stands at x = 2 after a step to 2. The pointer at world 5
    // then gives current 3, the old point 2 becomes 0, and the step is 3; without the conversion
    // it would be 1.
    m_lastIncrement = current - previous;
    m_dragTranslation += m_lastIncrement;
    m_translation += m_lastIncrement;
    // With the reference kept, the next step is measured from the same world point again.
    Vec3d answer = GetKeepReference() ? previous : current;
    if (ZEPContainer* container = GetContainer()) {
        container->SetSceneChanged(true);
        container->SetWidgetUpdateRunning(true);
    }
    m_translateIndicator->SetVector(m_dragTranslation.x(), m_dragTranslation.y(), m_dragTranslation.z());
    NotifyObservers();
    // Read after the observers ran, so a correction made in Notify acts on this answer; clearing
    // it makes it count once.
    answer += m_pendingCorrection;
    m_pendingCorrection = Vec3d(0.0, 0.0, 0.0);
    return answer;
}

void ZEPTranslateWidget::CorrectDragTranslation(const Vec3d& vector, bool alsoNextAnswer) {
    m_dragTranslation -= vector;
    if (alsoNextAnswer)
        m_pendingCorrection = -vector;
}

void ZEPTranslateWidget::Press(const Vec3d& point) {
    ZEPWidget::Press(point);
    // The first drag step converts from the frame of the press.
    m_pointFrame = m_currentFrame;
    m_dragTranslation = Vec3d(0.0, 0.0, 0.0);
    NotifyObservers();
}

void ZEPTranslateWidget::Release(const Vec3d& point) {
    ZEPWidget::Release(point);
    NotifyObservers();
}

void ZEPTranslateWidget::Reset() {
    ZEPWidget::Reset();
    m_translation = m_lastIncrement = m_dragTranslation = Vec3d(0.0, 0.0, 0.0);
}

void ZEPTranslateWidget::SetPosition(const Vec3d& position) {
    ZEPWidget::SetPosition(position);
    m_vectorIndicator->SetVector(position.x(), position.y(), position.z());
}

ZEPPlane* ZEPTranslateWidget::CreateConstraintPlane(int kind) {
    osg::ref_ptr<ZEPPlane> plane = new ZEPPlane;
    // The plane of an axis kind contains that axis: kind 0 has the normal y, so an owner at (1, 2,
    // 3) gives the plane y = 2, which runs along x.
    static const Vec3d normals[6] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    if (kind >= 0 && kind <= 5)
        plane->SetPlane(normals[kind], GetOwner() != nullptr ? GetOwner()->GetPosition() : Vec3d(0, 0, 0));
    // The widget owns its drag plane: the one before is released here.
    SetDragPlane(plane.get());
    return plane.get();
}

} // namespace ZEP
