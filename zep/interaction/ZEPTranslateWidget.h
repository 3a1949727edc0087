#pragma once
// ZEP::ZEPTranslateWidget: turns mouse drags on its arrows, plane corners and centre box into
// translations in the widget's own axes: it accumulates the translation of all drags and the one
// since the press, shows the latter on its indicator and notifies its observers after a press,
// every drag step and the release.
//
// The widget's frame may move during a drag (its language widget moves the target, and the
// handles with it): each step takes the previous point from the frame it was measured in into
// the frame of the current point (the frames GetLocalToWorld answered for them), so that a step
// is what the pointer moved, whenever the frame follows.

#include "zep/interaction/ZEPWidget.h"

#include <array>

namespace ZEP {

class ZEPTranslateIllustrator;
class ZEPTranslateIndicator;
class ZEPVectorIndicator;

// Which handles the widget offers: x axis, y axis, z axis, xy plane, xz plane, yz plane, free.
using TranslateSettings = std::array<bool, 7>;

class ZEPTranslateWidget : public ZEPWidget {
public:
    ZEPTranslateWidget(ZEPContainer* container, ZEPCompositeObject* owner, const TranslateSettings& settings,
                       double maxDrawSize, double minDrawSize);
    ~ZEPTranslateWidget() override;

    // The picked handle's projector; without one, a new plane projector through the owner facing
    // the camera of the view, in world coordinates (usesWidgetFrame).
    osgManipulator::Projector* CreateProjector(osg::View* view, ZEPIllustrator* picked,
                                               bool& usesWidgetFrame) override;
    Vec3d Drag(const Vec3d& previous, const Vec3d& current) override;
    void Press(const Vec3d& point) override;
    void Release(const Vec3d& point) override;
    // The accumulated values return to zero; a pending correction stays.
    void Reset() override;
    // Also kept as the frame of the point about to be pressed or dragged to.
    osg::Matrixd GetLocalToWorld() override;
    // Also shown by the vector indicator.
    void SetPosition(const Vec3d& position) override;

    // The drag plane of a handle kind: through the owner's position, normal to the line or in
    // the plane of the kind (kinds 0 to 5); the default plane for any other kind. The widget
    // keeps it, releasing the one before.
    virtual ZEPPlane* CreateConstraintPlane(int kind);
    virtual Vec3d GetTranslation() const { return m_translation; }
    virtual Vec3d GetLastIncrement() const { return m_lastIncrement; }
    virtual Vec3d GetDragTranslation() const { return m_dragTranslation; }
    // dragTranslation -= vector; with alsoNextAnswer, the next answer of Drag moves back by it
    // (an observer that moves the frame by what it applied within the step may leave the frame
    // as the widget measured it).
    virtual void CorrectDragTranslation(const Vec3d& vector, bool alsoNextAnswer);

    ZEPTranslateIllustrator* GetHandle(int kind) const { return m_handles[static_cast<std::size_t>(kind)]; }
    ZEPTranslateIndicator* GetTranslateIndicator() const { return m_translateIndicator; }
    ZEPVectorIndicator* GetVectorIndicator() const { return m_vectorIndicator; }

private:
    std::array<ZEPTranslateIllustrator*, 7> m_handles{};
    ZEPTranslateIndicator* m_translateIndicator = nullptr;
    ZEPVectorIndicator* m_vectorIndicator = nullptr;
    Vec3d m_translation{0.0, 0.0, 0.0};
    Vec3d m_lastIncrement{0.0, 0.0, 0.0};
    Vec3d m_dragTranslation{0.0, 0.0, 0.0};
    Vec3d m_pendingCorrection{0.0, 0.0, 0.0};
    // The frame of the point last pressed or answered, and the latest frame asked for.
    osg::Matrixd m_pointFrame;
    osg::Matrixd m_currentFrame;
};

} // namespace ZEP
