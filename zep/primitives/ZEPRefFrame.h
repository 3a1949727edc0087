#pragma once
// The glyphs that the drag indicators show while a widget is dragged:
//   ZEPRefFrame  an axis triad of three arrows along local +x, +y and +z in one colour, of
//                length 1 by default: a tapered tail, a shaft and a head per axis;
//   ZEPVector    a line from the local origin to a vector's tip with an arrowhead whose apex is
//                at the tip; a zero vector hides the head.
// Both draw at opacity 0.5 and make their children the first time they are shown.

#include "zep/scene/ZEPCompositeObject.h"

#include <array>

namespace ZEP {

class ZEPPLine2D;
class ZEPPrimitiveCone;
class ZEPPrimitiveCylinder;

// The nine parts of an axis triad, per axis x, y, z.
struct AxisTriadParts {
    std::array<ZEPPrimitiveCylinder*, 3> shafts{};
    std::array<ZEPPrimitiveCone*, 3> heads{};
    std::array<ZEPPrimitiveCone*, 3> tails{};
};
// Makes the triad's parts as children of `owner`, sized for the shaft radius R and length L: a
// tail cone from the origin to 6R, a shaft to 6R + 0.832 L and a head whose apex is at
// 0.832 L + 21 R (1.0 for R = 0.008, L = 1); each shown in view 1 as `visible`.
AxisTriadParts BuildAxisTriad(ZEPCompositeObject& owner, double shaftRadius, double length, bool visible);

class ZEPRefFrame : public ZEPCompositeObject {
public:
    ZEPRefFrame(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour,
                bool constructionFlag, bool part);
    ~ZEPRefFrame() override;
    // With rebuildGeometry: the transform becomes rotate(rotation) * translate(position).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    virtual bool BuildGeometry(bool visible);

    const AxisTriadParts& GetParts() const { return m_parts; }
    double GetShaftRadius() const { return m_shaftRadius; }
    double GetLength() const { return m_length; }

private:
    AxisTriadParts m_parts;
    double m_shaftRadius = 0.008;
    double m_length = 1.0;
    Vec3d m_colour;
    bool m_built = false;
};

class ZEPVector : public ZEPCompositeObject {
public:
    // lineWidth is the line's width and the size unit of the head (radius 0.02, height 0.04 per
    // unit).
    ZEPVector(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour, int lineWidth,
              bool constructionFlag, bool part);
    ~ZEPVector() override;
    // With rebuildGeometry or a new vector: redraws a new vector, then sets the transform to
    // rotate(rotation) * translate(position).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    virtual bool BuildGeometry(bool visible);
    // Draws the line and head for the stored vector; nothing until built.
    virtual void RebuildVector();
    // Stored; drawn at the next update.
    virtual void SetVector(double x, double y, double z);

    Vec3d GetVector() const { return m_vector; }
    ZEPPLine2D* GetLine() const { return m_line; }
    ZEPPrimitiveCone* GetHead() const { return m_head; }

private:
    ZEPPLine2D* m_line = nullptr;
    ZEPPrimitiveCone* m_head = nullptr;
    int m_lineWidth;
    bool m_vectorChanged = false;
    Vec3d m_colour;
    Vec3d m_vector{0.0, 0.0, 0.0};
    bool m_built = false;
};

} // namespace ZEP
