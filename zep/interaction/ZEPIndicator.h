#pragma once
// The feedback that a drag widget shows while it is dragged, children of the widget's owner that
// keep a constant size on the screen and appear in the interactive view only during a drag:
//   ZEPRotateIndicator    the angle turned so far: a filled sector and an arc 0.3 rad past it,
//                         in the plane of the dragged ring;
//   ZEPRefFrameIndicator  the orientation reached: a grey axis triad;
//   ZEPTranslateIndicator the displacement: a triad with the plane markers at the dragged
//                         position, a trail back to where the drag started and a highlighted box
//                         over the dragged handle;
//   ZEPVectorIndicator    the widget's position as a vector from its reference frame's origin.
// Indicators never count in bounds: they answer no bounding spheres.

#include "zep/primitives/ZEPRefFrame.h"
#include "zep/scene/ZEPCompositeObject.h"

namespace ZEP {

class ZEPCircleArcHandle;
class ZEPPLine2D;
class ZEPPrimitiveAngleHandle;
class ZEPPrimitiveBoxHandle;
class ZEPPrimitivePieSlice;
class ZEPWidget;

class ZEPIndicator : public ZEPCompositeObject {
public:
    ZEPIndicator(ZEPContainer* container, ZEPWidget* widget, double maxDrawSize, double minDrawSize,
                 ZEPCompositeObject* parent, bool constructionFlag, bool part);
    ~ZEPIndicator() override;
    // Through filter 1 in the current view the call also says whether the indicator wants to be
    // shown.
    void SetVisible(bool visible, int view, int filter) override;
    // Hides or shows the indicator in the interactive view as it wants to be; then the children.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    void AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                               double minLevel) override;
    std::vector<BoundingSphere> GetBoundingSpheres(bool visibleOnly, double minLevel) override;
    virtual bool BuildGeometry(bool visible) { return true; }

    ZEPWidget* GetWidget() const { return m_widget; }
    double GetDrawSize() const { return m_drawSize; }
    bool IsShown() const { return m_shown; }
    bool IsBuilt() const { return m_built; }

protected:
    // The first part of every indicator's update: shown in the interactive view while the widget
    // is dragged, hidden otherwise; the size follows the camera while the widget rests. True when
    // the widget pass or a rebuild asks the indicator to follow.
    bool CommonUpdate(bool rebuildGeometry);
    bool FirstShow();
    void SetBuilt() { m_built = true; }
    Vec3d GetIndicatorColour() const { return m_colour; }

private:
    ZEPWidget* m_widget;
    double m_maxDrawSize;
    double m_minDrawSize;
    double m_drawSize = 0.1;
    bool m_shown = false;
    Vec3d m_colour{1.0, 0.8, 0.2};
    bool m_built = false;
};

class ZEPRotateIndicator : public ZEPIndicator {
public:
    using ZEPIndicator::ZEPIndicator;
    ~ZEPRotateIndicator() override;
    // With a new rotation: the sector and the arc show its angle, signed about the picked ring's
    // axis, turned into the ring's plane.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override { return FirstShow(); }
    bool BuildGeometry(bool visible) override;
    void SetRotation(const EulerParameters& rotation) {
        m_rotation = rotation;
        m_rotationChanged = true;
    }
    void SetAxisRotation(const EulerParameters& rotation) {
        m_axisRotation = rotation;
        m_hasAxisRotation = true;
    }
    bool HasAxisRotation() const { return m_hasAxisRotation; }
    EulerParameters GetAxisRotation() const { return m_axisRotation; }
    EulerParameters GetRotation() const { return m_rotation; }
    ZEPPrimitivePieSlice* GetPieSlice() const { return m_pieSlice; }
    ZEPCircleArcHandle* GetArcHandle() const { return m_arcHandle; }
    // The signed angle shown last.
    double GetShownAngle() const { return m_shownAngle; }

private:
    EulerParameters m_rotation{1.0, 0.0, 0.0, 0.0};
    ZEPPrimitivePieSlice* m_pieSlice = nullptr;
    bool m_rotationChanged = false;
    ZEPCircleArcHandle* m_arcHandle = nullptr;
    bool m_hasAxisRotation = false;
    EulerParameters m_axisRotation{1.0, 0.0, 0.0, 0.0};
    double m_shownAngle = 0.0;
};

class ZEPRefFrameIndicator : public ZEPIndicator {
public:
    using ZEPIndicator::ZEPIndicator;
    ~ZEPRefFrameIndicator() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override { return FirstShow(); }
    bool BuildGeometry(bool visible) override;
    void SetRotation(const EulerParameters& rotation) {
        m_rotation = rotation;
        m_hasRotation = true;
    }
    bool HasRotation() const { return m_hasRotation; }
    EulerParameters GetRotation() const { return m_rotation; }
    ZEPRefFrame* GetFrame() const { return m_frame; }

private:
    ZEPRefFrame* m_frame = nullptr;
    bool m_hasRotation = false;
    EulerParameters m_rotation{1.0, 0.0, 0.0, 0.0};
};

class ZEPTranslateIndicator : public ZEPIndicator {
public:
    using ZEPIndicator::ZEPIndicator;
    ~ZEPTranslateIndicator() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override { return FirstShow(); }
    bool BuildGeometry(bool visible) override;
    // The translation since the press.
    void SetVector(double x, double y, double z) {
        m_offset = Vec3d(x, y, z);
        m_offsetChanged = true;
    }
    Vec3d GetOffset() const { return m_offset; }
    const AxisTriadParts& GetTriad() const { return m_triad; }
    ZEPPLine2D* GetTrail() const { return m_trail; }
    ZEPPrimitiveBoxHandle* GetBoxHandle() const { return m_boxHandle; }
    ZEPPrimitiveAngleHandle* GetPlaneHandle(int i) const {
        return m_planeHandles[static_cast<std::size_t>(i)];
    }

private:
    Vec3d m_offset{0.0, 0.0, 0.0};
    bool m_offsetChanged = false;
    AxisTriadParts m_triad;
    std::array<ZEPPrimitiveAngleHandle*, 3> m_planeHandles{};
    ZEPPLine2D* m_trail = nullptr;
    ZEPPrimitiveBoxHandle* m_boxHandle = nullptr;
    double m_shaftRadius = 0.008;
    double m_length = 1.0;
};

class ZEPVectorIndicator : public ZEPIndicator {
public:
    using ZEPIndicator::ZEPIndicator;
    ~ZEPVectorIndicator() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override { return FirstShow(); }
    bool BuildGeometry(bool visible) override;
    void SetVector(double x, double y, double z) {
        m_vector = Vec3d(x, y, z);
        m_vectorChanged = true;
    }
    Vec3d GetVector() const { return m_vector; }
    ZEPVector* GetGlyph() const { return m_glyph; }

private:
    bool m_vectorChanged = false;
    ZEPVector* m_glyph = nullptr;
    Vec3d m_vector{0.0, 0.0, 0.0};
};

} // namespace ZEP
