#pragma once
// ZEP::ZEPRotateWidget: turns mouse drags on its rings into rotations. Without per-axis angles it
// accumulates one rotation (the product of the drag steps, osg::Quat order: the earlier step
// first); with per-axis angles each ring i (1 to 3) accumulates its own angle about its axis,
// signed about the ring's axis. The widget's frame stays as it was at the press until the
// release. It shows the rotation on its indicators and notifies its observers after a press,
// every drag step and the release.

#include "zep/interaction/ZEPWidget.h"

#include <array>

namespace osgManipulator {
class SpherePlaneProjector;
}

namespace ZEP {

class ZEPRefFrameIndicator;
class ZEPRotateIllustrator;
class ZEPRotateIndicator;

struct RotateSettings {
    std::array<bool, 3> axisEnabled{true, true, true};
    bool freeEnabled = false;
    bool perAxis = false;
    // 0 about x, 1 about y, 2 about z, any other value no axis.
    std::array<int, 3> axisCodes{3, 3, 3};
};

class ZEPRotateWidget : public ZEPWidget {
public:
    // Makes the rings (and the free handle) and the two indicators as children of the owner.
    ZEPRotateWidget(ZEPContainer* container, ZEPCompositeObject* owner, const RotateSettings& settings,
                    double maxDrawSize, double minDrawSize);
    ~ZEPRotateWidget() override;

    // The picked ring's circle projector; without a picked handle the widget's sphere projector
    // in world coordinates (usesWidgetFrame).
    osgManipulator::Projector* CreateProjector(osg::View* view, ZEPIllustrator* picked,
                                               bool& usesWidgetFrame) override;
    // Recomputed while the widget rests, kept from the press to the release.
    osg::Matrixd GetLocalToWorld() override;
    osg::Matrixd GetWorldToLocal() override;
    Vec3d Drag(const Vec3d& previous, const Vec3d& current) override;
    void Press(const Vec3d& point) override;
    void Release(const Vec3d& point) override;
    void Reset() override;

    // Per axis 1 to 3 (0 for another axis; setters do nothing for it).
    virtual double GetAxisAngle(int axis) const;
    virtual EulerParameters GetRotation() const;
    virtual double GetAxisIncrement(int axis) const;
    virtual EulerParameters GetLastIncrement() const;
    virtual double GetAxisAngleAtPress(int axis) const;
    virtual EulerParameters GetRotationAtPress() const;
    virtual double GetAxisDragAngle(int axis) const;
    virtual EulerParameters GetDragRotation() const;
    virtual void ReduceAxisDragAngle(int axis, double amount);
    virtual void ResetDragRotation();
    virtual void SetAxisAngle(int axis, double value);
    virtual void SetAxisIncrement(int axis, double value);
    virtual void SetAxisAngleAtPress(int axis, double value);
    virtual void SetAxisDragAngle(int axis, double value);
    // 1 to 3 while a per-axis ring is dragged, else 0.
    virtual int GetActiveAxis() const { return m_activeAxis; }
    // Shows the angles on the rings: ring 1 turned by its angle about its axis, ring 2 about its
    // axis in the frame turned by ring 1, ring 3 in the frame turned by both (a ring that is off
    // contributes nothing). Nothing without per-axis angles.
    virtual void SetAxisAngles(double a, double b, double c);

    bool IsPerAxis() const { return m_perAxis; }
    ZEPRotateIllustrator* GetAxisHandle(int i) const { return m_axisHandles[static_cast<std::size_t>(i)]; }
    ZEPRotateIllustrator* GetFreeHandle() const { return m_freeHandle; }
    ZEPRotateIndicator* GetRotateIndicator() const { return m_rotateIndicator; }
    ZEPRefFrameIndicator* GetFrameIndicator() const { return m_frameIndicator; }

private:
    struct AxisValues {
        double angle = 0.0;
        double increment = 0.0;
        double angleAtPress = 0.0;
        double dragAngle = 0.0;
    };
    AxisValues* Axis(int axis);
    const AxisValues* Axis(int axis) const;
    void MarkChanged();

    std::array<ZEPRotateIllustrator*, 3> m_axisHandles{};
    ZEPRotateIllustrator* m_freeHandle = nullptr;
    ZEPRotateIndicator* m_rotateIndicator = nullptr;
    ZEPRefFrameIndicator* m_frameIndicator = nullptr;
    osg::ref_ptr<osgManipulator::SpherePlaneProjector> m_sphereProjector;
    bool m_previousOnSphere = true;
    osg::Matrixd m_frameCache;
    osg::Quat m_rotation;
    osg::Quat m_lastIncrement;
    osg::Quat m_rotationAtPress;
    osg::Quat m_dragRotation;
    bool m_perAxis;
    std::array<int, 3> m_axisCodes;
    std::array<AxisValues, 3> m_axisValues{};
    int m_activeAxis = 0;
};

} // namespace ZEP
