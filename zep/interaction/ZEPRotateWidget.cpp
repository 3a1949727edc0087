/*
 * Turns successive drag points into rotation steps and keeps both a running total and the part
 * made since the press. CreateProjector chooses how the pointer maps to space, and Drag then reads
 * the step from whichever projector was set. A press must come before the drag steps, since it
 * takes the snapshot and clears the drag part. The per-axis flag, fixed at construction, decides
 * whether the state lives in three signed angles or in quaternions. SetAxisAngles is separate: it
 * changes what the rings and indicators show, not the stored angles.
 */
#include "zep/interaction/ZEPRotateWidget.h"

#include "zep/interaction/OSGCircleProjector.h"
#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPIndicator.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFirstShow.h"

#include <osgManipulator/Projector>

namespace ZEP {

namespace {

osg::Quat AxisRotation(int code, double angle) {
    switch (code) {
    case 0:
        return osg::Quat(angle, Vec3d(1, 0, 0));
    case 1:
        return osg::Quat(angle, Vec3d(0, 1, 0));
    case 2:
        return osg::Quat(angle, Vec3d(0, 0, 1));
    default:
        return osg::Quat();
    }
}

template <typename Child> Child* AddToOwner(ZEPCompositeObject* owner, Child* child) {
    if (owner != nullptr)
        owner->AddChild(child);
    return child;
}

} // namespace

ZEPRotateWidget::ZEPRotateWidget(ZEPContainer* container, ZEPCompositeObject* owner,
                                 const RotateSettings& settings, double maxDrawSize, double minDrawSize)
    : ZEPWidget(container, owner), m_perAxis(settings.perAxis), m_axisCodes(settings.axisCodes) {
    // The handle is made a child of the owner and registered with the widget here, before the
    // caller gives it its first show.
    const auto addHandle = [&](int kind) {
        auto* handle = AddToOwner(owner, new ZEPRotateIllustrator(container, this, maxDrawSize, minDrawSize,
                                                                  kind, owner, false, true));
        AddIllustrator(handle);
        return handle;
    };
    for (std::size_t k = 0; k < 3; ++k) {
        if (!settings.axisEnabled[k])
            continue;
        if (m_perAxis) {
            const int code = m_axisCodes[k];
            // In per-axis mode the axis code picks the kind of ring, so two rings may share one
            // axis; codes other than 1 and 2 use kind 0. The axis number stays the slot plus one,
            // whatever the code.
            ZEPRotateIllustrator* handle = addHandle(code == 1 || code == 2 ? code : 0);
            handle->SetAxisNumber(static_cast<int>(k) + 1);
            handle->OnFirstShow();
            m_axisHandles[k] = handle;
        } else {
            m_axisHandles[k] = addHandle(static_cast<int>(k));
            m_axisHandles[k]->OnFirstShow();
        }
    }
    if (!m_perAxis && settings.freeEnabled) {
        m_freeHandle = addHandle(4);
        m_freeHandle->OnFirstShow();
    }
    m_rotateIndicator = AddToOwner(
        owner, new ZEPRotateIndicator(container, this, maxDrawSize, minDrawSize, owner, false, true));
    m_rotateIndicator->OnFirstShow();
    // Both indicators get their first show and are then hidden, so they exist from the start but
    // are not visible at rest.
    m_rotateIndicator->SetVisible(false, CommonView, FilterAll);
    m_frameIndicator = AddToOwner(
        owner, new ZEPRefFrameIndicator(container, this, maxDrawSize, minDrawSize, owner, false, true));
    m_frameIndicator->OnFirstShow();
    m_frameIndicator->SetVisible(false, CommonView, FilterAll);
    if (container != nullptr)
        container->SetWidgetPassEnabled(true);
}

ZEPRotateWidget::~ZEPRotateWidget() = default;

osgManipulator::Projector* ZEPRotateWidget::CreateProjector(osg::View* view, ZEPIllustrator* picked,
                                                            bool& usesWidgetFrame) {
    osgManipulator::Projector* projector = nullptr;
    if (picked != nullptr) {
        projector = picked->CreateProjector(view, usesWidgetFrame);
    } else if (GetOwner() != nullptr) {
        if (m_sphereProjector == nullptr) {
            // Made at the first drag without a picked handle and then reused; the ref_ptr keeps it
            // alive between drags. With neither a handle nor an owner the projector is set to null
            // and usesWidgetFrame is left as it came.
            m_sphereProjector = new osgManipulator::SpherePlaneProjector;
            m_sphereProjector->setFront(true);
        }
        projector = m_sphereProjector.get();
        usesWidgetFrame = true;
    }
    SetProjector(projector);
    return projector;
}

osg::Matrixd ZEPRotateWidget::GetLocalToWorld() {
    // Outside a drag each call refreshes the cache, so the frame used during a drag is the one
    // last asked for before it began. Recomputing it mid-drag could move the frame under the
    // pointer and mix points of different frames.
    if (!IsDragging())
        m_frameCache = ComputeFrame(true);
    return m_frameCache;
}

osg::Matrixd ZEPRotateWidget::GetWorldToLocal() {
    if (IsDragging())
        return osg::Matrixd::inverse(m_frameCache);
    const osg::Matrixd m = ComputeFrame(false);
    // The cache holds the local-to-world matrix whichever getter filled it, so the inverse is
    // stored here; the dragging branch above relies on that.
    m_frameCache = osg::Matrixd::inverse(m);
    return m;
}

void ZEPRotateWidget::MarkChanged() {
    if (ZEPContainer* container = GetContainer()) {
        container->SetSceneChanged(true);
        container->SetWidgetUpdateRunning(true);
    }
}

Vec3d ZEPRotateWidget::Drag(const Vec3d& previous, const Vec3d& current) {
    ZEPWidget::Drag(previous, current);
    osgManipulator::Projector* projector = GetProjector();
    auto* circle = dynamic_cast<OSGCircleProjector*>(projector);
    if (m_perAxis) {
        auto* ring = dynamic_cast<ZEPRotateIllustrator*>(GetPickedIllustrator());
        if (circle != nullptr && ring != nullptr && ring->GetAxisNumber() > 0) {
            const int n = ring->GetAxisNumber();
            m_activeAxis = n;
            double angle = 0.0;
            Vec3d axis;
            circle->GetRotation(previous, current, true, true).getRotate(angle, axis);
            // getRotate gives a non-negative angle and puts the direction into the axis. The dot
            // product restores the sign about the ring's axis: 0.1 about -z on a ring with axis +z
            // becomes -0.1.
            if (axis * ring->GetAxisVector() < 0.0)
                angle = -angle;
            if (AxisValues* values = Axis(n)) {
                // With a total of 0.5 at the press and steps of 0.1 and 0.2, increment ends at
                // 0.2, dragAngle at 0.3 and angle at 0.8, while angleAtPress stays 0.5.
                values->increment = angle;
                values->dragAngle += angle;
                values->angle += angle;
                MarkChanged();
                m_rotateIndicator->SetRotation(ToEuler(osg::Quat(values->dragAngle, ring->GetAxisVector())));
            }
        }
    } else {
        m_activeAxis = 0;
        bool stepped = false;
        osg::Quat increment;
        if (circle != nullptr) {
            increment = circle->GetRotation(previous, current, true, true);
            stepped = true;
        } else if (auto* sphere = dynamic_cast<osgManipulator::SpherePlaneProjector*>(projector)) {
            // The rotation between two points depends on whether each was projected on the sphere
            // or on the plane, so the flag of this step is kept to describe the previous point of
            // the next one.
            const bool onSphere = sphere->isProjectionOnSphere();
            increment = sphere->getRotation(previous, m_previousOnSphere, current, onSphere, 0.0f);
            m_previousOnSphere = onSphere;
            stepped = true;
        }
        if (stepped) {
            m_lastIncrement = increment;
            // The new step goes on the right because osg::Quat applies the left factor first;
            // swapping the factors would change the result for steps about different axes.
            m_dragRotation = m_dragRotation * increment;
            m_rotation = m_rotation * increment;
            MarkChanged();
        }
        m_rotateIndicator->SetRotation(ToEuler(m_dragRotation));
    }
    const Vec3d answer = GetKeepReference() ? previous : current;
    // Observers are told last, so they read the totals with this step included.
    NotifyObservers();
    return answer;
}

void ZEPRotateWidget::Press(const Vec3d& point) {
    ZEPWidget::Press(point);
    if (m_perAxis) {
        // All three axes are prepared, since the press does not look at which ring was picked. The
        // total angle carries on from earlier drags.
        for (AxisValues& values : m_axisValues) {
            values.angleAtPress = values.angle;
            values.dragAngle = 0.0;
        }
    } else {
        m_rotationAtPress = m_rotation;
        m_dragRotation = osg::Quat();
    }
    NotifyObservers();
}

void ZEPRotateWidget::Release(const Vec3d& point) {
    ZEPWidget::Release(point);
    NotifyObservers();
}

void ZEPRotateWidget::Reset() {
    ZEPWidget::Reset();
    // Only the state of the active mode is cleared; the other mode's values are not used by Drag.
    if (m_perAxis) {
        m_axisValues = {};
    } else {
        m_rotation = m_lastIncrement = m_rotationAtPress = m_dragRotation = osg::Quat();
    }
}

// Maps the axis numbers 1 to 3 to slots 0 to 2. Null for any other number is what lets the getters
// answer 0 and the setters do nothing.
ZEPRotateWidget::AxisValues* ZEPRotateWidget::Axis(int axis) {
    return axis >= 1 && axis <= 3 ? &m_axisValues[static_cast<std::size_t>(axis - 1)] : nullptr;
}

const ZEPRotateWidget::AxisValues* ZEPRotateWidget::Axis(int axis) const {
    return axis >= 1 && axis <= 3 ? &m_axisValues[static_cast<std::size_t>(axis - 1)] : nullptr;
}

double ZEPRotateWidget::GetAxisAngle(int axis) const {
    const AxisValues* values = Axis(axis);
    return values != nullptr ? values->angle : 0.0;
}

double ZEPRotateWidget::GetAxisIncrement(int axis) const {
    const AxisValues* values = Axis(axis);
    return values != nullptr ? values->increment : 0.0;
}

double ZEPRotateWidget::GetAxisAngleAtPress(int axis) const {
    const AxisValues* values = Axis(axis);
    return values != nullptr ? values->angleAtPress : 0.0;
}

double ZEPRotateWidget::GetAxisDragAngle(int axis) const {
    const AxisValues* values = Axis(axis);
    return values != nullptr ? values->dragAngle : 0.0;
}

EulerParameters ZEPRotateWidget::GetRotation() const {
    return ToEuler(m_rotation);
}

EulerParameters ZEPRotateWidget::GetLastIncrement() const {
    return ToEuler(m_lastIncrement);
}

EulerParameters ZEPRotateWidget::GetRotationAtPress() const {
    return ToEuler(m_rotationAtPress);
}

EulerParameters ZEPRotateWidget::GetDragRotation() const {
    return ToEuler(m_dragRotation);
}

void ZEPRotateWidget::ReduceAxisDragAngle(int axis, double amount) {
    // Only the drag part shrinks: with dragAngle 0.3 and amount 0.1 it becomes 0.2, while the
    // total and the angle at the press stay, so their difference no longer equals dragAngle.
    if (AxisValues* values = Axis(axis))
        values->dragAngle -= amount;
}

void ZEPRotateWidget::ResetDragRotation() {
    m_dragRotation = osg::Quat();
}

// This setter and the three after it write one stored value and leave the others alone; they
// neither mark the scene changed nor notify observers.
void ZEPRotateWidget::SetAxisAngle(int axis, double value) {
    if (AxisValues* values = Axis(axis))
        values->angle = value;
}

void ZEPRotateWidget::SetAxisIncrement(int axis, double value) {
    if (AxisValues* values = Axis(axis))
        values->increment = value;
}

void ZEPRotateWidget::SetAxisAngleAtPress(int axis, double value) {
    if (AxisValues* values = Axis(axis))
        values->angleAtPress = value;
}

void ZEPRotateWidget::SetAxisDragAngle(int axis, double value) {
    if (AxisValues* values = Axis(axis))
        values->dragAngle = value;
}

void ZEPRotateWidget::SetAxisAngles(double a, double b, double c) {
    if (!m_perAxis)
        return;
    const double angles[3] = {a, b, c};
    std::array<osg::Quat, 3> composed{};
    osg::Quat before;
    for (std::size_t k = 0; k < 3; ++k) {
        ZEPRotateIllustrator* handle = m_axisHandles[k];
        if (handle == nullptr) {
            before = osg::Quat();
            composed[k] = before;
            continue;
        }
        // The ring's own turn is the left factor, so it acts first and the earlier rings then
        // carry it along. With ring 1 turned 90 degrees about z and ring 2 about x, ring 2's axis
        // ends up along y.
        before = AxisRotation(m_axisCodes[k], angles[k]) * before;
        composed[k] = before;
        handle->SetAxisRotation(ToEuler(before));
        // Overwritten for each ring present, so the frame indicator ends with the composed
        // rotation of the last one.
        m_frameIndicator->SetRotation(ToEuler(before));
    }
    // Without an active per-axis ring the rotate indicator gets the identity; otherwise it gets
    // the same composed rotation as the ring being turned.
    const osg::Quat active = m_activeAxis >= 1 && m_activeAxis <= 3
                                 ? composed[static_cast<std::size_t>(m_activeAxis - 1)]
                                 : osg::Quat();
    m_rotateIndicator->SetAxisRotation(ToEuler(active));
}

} // namespace ZEP
