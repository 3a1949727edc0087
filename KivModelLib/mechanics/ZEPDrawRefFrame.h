#pragma once
// ZEP::ZEPDrawRefFrame: the scene object of a reference frame's drawing (KivDrawRefFrame): three
// axis arrows, each a cylinder shaft with a cone head and a letter ("x", "y", "z") beyond its tip,
// joined by a ball at the origin, in the drawing's colour. The axes are `size` long before the
// drawing's "ScaleXYZ", the shafts size x 0.015 thick.
//
// Frame drawings are the most numerous drawings of a model and most stay hidden, so the arrows
// are built only when the drawing is first shown (OnFirstShow); a hidden drawing is one
// composite without primitives. The object follows the frame's pose at every update that
// rebuilds geometry. A screen-scaled drawing (the frames of nodes of moving frames) also follows
// the camera in the viewport pass: it is drawn the larger the farther the eye stands from the
// centre, times the drawing's screen-scale factor, so that it keeps its size on the screen.

#include "KivStd/scene/ZEPDrawObject.h"

namespace ZEP {

class ZEPPrimitiveCone;
class ZEPPrimitiveCylinder;
class ZEPPrimitiveSphere;
class ZEPPrimitiveText;

class ZEPDrawRefFrame : public ZEPDrawObject {
public:
    ZEPDrawRefFrame(ZEPContainer* container, ZEPCompositeObject* parent, double size, double axisRadius,
                    const Vec3d& scale, const Vec3d& colour, KivDrawObject* drawObject, bool constructionFlag,
                    bool part);
    ~ZEPDrawRefFrame() override;

    // With rebuildGeometry, or in the viewport pass when screen-scaled: takes the drawing's pose
    // (and, screen-scaled, the camera's scale, also for the labels' size) into the transform;
    // then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The frame filter (7) reaches frame drawings too.
    bool MatchesFilter(int filter) const override;
    // The first show builds the arrows (BuildGeometry) with the visibility of the current view,
    // asks the container for a geometry rebuild and attaches them; false when they exist already.
    bool OnFirstShow() override;
    // Creates the ten primitives, sizes, colours and places them, and shows or hides them in the
    // common view.
    virtual void BuildGeometry(bool visible);

    bool IsGeometryBuilt() const { return m_ball != nullptr; }
    double GetSize() const { return m_size; }
    double GetAxisRadius() const { return m_axisRadius; }
    Vec3d GetScale() const { return m_scale; }
    Vec3d GetColour() const { return m_colour; }
    // The primitives of axis 0 (x), 1 (y) or 2 (z); null until built.
    ZEPPrimitiveCylinder* GetShaft(int axis) const { return m_shafts[axis]; }
    ZEPPrimitiveCone* GetHead(int axis) const { return m_heads[axis]; }
    ZEPPrimitiveText* GetLabel(int axis) const { return m_labels[axis]; }
    ZEPPrimitiveSphere* GetBall() const { return m_ball; }

private:
    ZEPPrimitiveText* m_labels[3] = {nullptr, nullptr, nullptr};
    ZEPPrimitiveCylinder* m_shafts[3] = {nullptr, nullptr, nullptr};
    ZEPPrimitiveCone* m_heads[3] = {nullptr, nullptr, nullptr};
    ZEPPrimitiveSphere* m_ball = nullptr;
    double m_axisRadius;
    double m_size;
    Vec3d m_scale;
    Vec3d m_colour;
};

} // namespace ZEP
