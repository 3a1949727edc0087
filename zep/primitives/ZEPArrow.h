#pragma once
// ZEP::ZEPArrow: an arrow from its origin along a unit direction: a solid shaft with no, one or
// two heads (style 0, 1, 2; a larger style draws nothing), an optional small tip cone in a second
// colour, and a thin screen line that can show another length than the solid arrow (the value
// length). Force drawings use it with one head for forces and two for moments.
//
// ZEP::ZEPRotation: up to three rotation angles as pie slices of radius R with the labels "x",
// "y" and "z"; a slice whose angle is below 0.001 in magnitude is hidden with its label. Only
// type 0 draws; other types build nothing. Rotational measures use it.
//
// Both build their children on first show and are not interactive.

#include "zep/scene/ZEPCompositeObject.h"

#include <vector>

namespace ZEP {

class ZEPPLine2D;
class ZEPPrimitiveCone;
class ZEPPrimitiveCylinder;
class ZEPPrimitivePieSlice;
class ZEPPrimitiveText;

class ZEPArrow : public ZEPCompositeObject {
public:
    ZEPArrow(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& bodyColour, int style,
             bool tipCone, bool constructionFlag, bool part);
    ~ZEPArrow() override;

    // With RebuildGeometry (or in the viewport pass for a viewport-dependent arrow): the geometry
    // and the arrow's transform; then the children.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Builds once, in the visibility of the current view; false when built already.
    bool OnFirstShow() override;
    virtual void Build(bool visible);
    virtual void UpdateGeometry();
    virtual void SetLength(double length) { m_length = length; }
    virtual void SetHeadWidth(double width) { m_headWidth = width; }
    virtual void SetValueLength(double length) { m_valueLength = length; }
    virtual void SetTipColor(const Vec3d& colour) { m_tipColour = colour; }
    // Gives the tip cone, if any, the tip colour in every view.
    virtual void ApplyTipColor();
    virtual void SetLineWidth(double width) { m_lineWidth = width; }
    // A unit vector; a zero one has no orientation.
    virtual void SetDirection(const Vec3d& direction) { m_direction = direction; }

    // Screen-size arrows update in the viewport pass too.
    void SetViewportDependent(bool dependent) { m_viewportDependent = dependent; }
    bool IsBuilt() const { return m_built; }
    double GetLength() const { return m_length; }
    double GetValueLength() const { return m_valueLength; }
    double GetHeadWidth() const { return m_headWidth; }
    Vec3d GetDirection() const { return m_direction; }
    Vec3d GetTipColor() const { return m_tipColour; }
    ZEPPrimitiveCylinder* GetShaft() const { return m_shaft; }
    ZEPPLine2D* GetLine() const { return m_line; }
    ZEPPrimitiveCone* GetHead() const { return m_head; }
    ZEPPrimitiveCone* GetSecondHead() const { return m_secondHead; }
    ZEPPrimitiveCone* GetTipCone() const { return m_tipCone; }

private:
    int m_style;
    Vec3d m_bodyColour;
    Vec3d m_tipColour{0.0, 0.0, 0.0};
    double m_length = 1.0;
    double m_valueLength = 1.0;
    double m_headWidth = 0.05;
    Vec3d m_direction{0.0, 0.0, 0.0};
    // Children, null until built.
    ZEPPrimitiveCylinder* m_shaft = nullptr;
    ZEPPLine2D* m_line = nullptr;
    ZEPPrimitiveCone* m_head = nullptr;
    ZEPPrimitiveCone* m_secondHead = nullptr;
    ZEPPrimitiveCone* m_tipCone = nullptr;
    bool m_hasTipCone;
    double m_lineWidth = 1.0;
    bool m_viewportDependent = false;
    bool m_built = false;
};

class ZEPRotation : public ZEPCompositeObject {
public:
    ZEPRotation(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour, int type,
                bool constructionFlag, bool part);
    ~ZEPRotation() override;

    // Remembers the flag given for the current view (filters 0 and 1) and asks for a rebuild pass.
    void SetVisible(bool visible, int view, int filter) override;
    // With RebuildGeometry: the slices' angles, then the offset transform followed by the
    // orientation and position; then the children.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    virtual void Build(bool visible);
    virtual void UpdateAngles();
    // The first three are used: the angles about x, y and z.
    virtual void SetAngles(const std::vector<double>& angles) { m_angles = angles; }
    void SetRadius(double radius) { m_radius = radius; }

    bool IsBuilt() const { return m_built; }
    ZEPPrimitivePieSlice* GetSlice(int index) const { return m_slices[index]; }
    ZEPPrimitiveText* GetLabel(int index) const { return m_labels[index]; }

private:
    int m_type;
    Vec3d m_colour;
    // Children, null until built: slice 1 shows the angle about z, 2 about y, 3 about x.
    ZEPPrimitivePieSlice* m_slices[3] = {nullptr, nullptr, nullptr};
    ZEPPrimitiveText* m_labels[3] = {nullptr, nullptr, nullptr};
    double m_radius = 1.0;
    std::vector<double> m_angles;
    bool m_visible = true;
    bool m_built = false;
};

} // namespace ZEP
