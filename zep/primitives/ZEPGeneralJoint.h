#pragma once
// ZEP::ZEPGeneralJoint: one axis of a standard joint's glyph between two reference frames: an
// axle (the rod) along the joint axis, a centre part that moves and turns with the first frame,
// and two outer parts on either side of it, kept apart from the centre by two gaps. The glyph
// sits at the second frame's origin with its x axis along one of that frame's axes. Each part is
// a cylinder, a box, two spheres or nothing, chosen at construction; the six dimensions (D the
// basic size, L the centre's length, L1 and L2 the outer parts', G1 and G2 the gaps) may change at
// any time, and 0 stands for the default:
//
//   D  0.16 times the joint's size estimate (0.1 for a joint that has none)
//   L  2 D        L1  L        L2  L1        G1  0.02 L        G2  G1
//
// The scene layer reads the model through ZEPGlyphFrame and ZEPGlyphJoint, which the drawings
// implement on their frames and joints. The glyph is not interactive.

#include "zep/scene/ZEPCompositeObject.h"

#include <optional>

namespace ZEP {

class ZEPPrimitiveBox;
class ZEPPrimitiveCylinder;
class ZEPPrimitiveSphere;

// A reference frame as a glyph sees it: its global position and orientation now.
class ZEPGlyphFrame {
public:
    virtual ~ZEPGlyphFrame() = default;
    virtual Vec3d GetGlyphPosition() const = 0;
    virtual EulerParameters GetGlyphOrientation() const = 0;
};

// The joint a glyph draws: the size estimate of a mechanical object; none for other objects.
class ZEPGlyphJoint {
public:
    virtual ~ZEPGlyphJoint() = default;
    virtual std::optional<double> GetGlyphSizeEstimate() const = 0;
};

class ZEPGeneralJoint : public ZEPCompositeObject {
public:
    // Part kinds. Rod: 0 box, 1 cylinder; outer parts: 0 cylinder, 1 box; centre: 0 cylinder,
    // 1 box, 2 two spheres. Any other value draws nothing for that part.
    enum RodKind { RodBox = 0, RodCylinder = 1 };
    enum OuterKind { OuterCylinder = 0, OuterBox = 1 };
    enum CentreKind { CentreCylinder = 0, CentreBox = 1, CentreSpheres = 2 };

    // Creates the chosen parts as children, in the order rod, first outer part, centre, second
    // outer part. The axis index (0, 1 or 2) names the axis of frame2 that is the joint axis.
    ZEPGeneralJoint(const ZEPGlyphJoint* joint, const ZEPGlyphFrame* frame1, const ZEPGlyphFrame* frame2,
                    int axisIndex, int rodKind, int outer1Kind, int outer2Kind, int centreKind, double d,
                    double l, double l1, double l2, double g1, double g2, ZEPContainer* container,
                    ZEPCompositeObject* parent, bool constructionFlag, bool part);
    ~ZEPGeneralJoint() override;

    void SetD(double value) { m_d = value; }
    void SetL(double value) { m_l = value; }
    void SetL1(double value) { m_l1 = value; }
    void SetL2(double value) { m_l2 = value; }
    void SetG1(double value) { m_g1 = value; }
    void SetG2(double value) { m_g2 = value; }
    double GetD() const { return m_d; }
    double GetL() const { return m_l; }
    double GetL1() const { return m_l1; }
    double GetL2() const { return m_l2; }
    double GetG1() const { return m_g1; }
    double GetG2() const { return m_g2; }
    int GetAxisIndex() const { return m_axisIndex; }
    const ZEPGlyphFrame* GetFirstFrame() const { return m_frame1; }
    const ZEPGlyphFrame* GetSecondFrame() const { return m_frame2; }

    // Moves the glyph to frame2's origin and answers frame1's origin in the glyph's coordinates
    // (x: the slide along the joint axis).
    Vec3d GetLocalOffset();
    // The glyph's orientation: frame2's turned so that x lies along the joint axis.
    EulerParameters GetDrawingOrientation() const;
    // With RebuildGeometry: defaults for the dimensions that are 0, then the parts and the
    // glyph's transform; then the children.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    ZEPPrimitiveBox* GetRodBox() const { return m_rodBox; }
    ZEPPrimitiveBox* GetCentreBox() const { return m_centreBox; }
    ZEPPrimitiveBox* GetOuter1Box() const { return m_outer1Box; }
    ZEPPrimitiveBox* GetOuter2Box() const { return m_outer2Box; }
    ZEPPrimitiveCylinder* GetRodCylinder() const { return m_rodCylinder; }
    ZEPPrimitiveCylinder* GetCentreCylinder() const { return m_centreCylinder; }
    ZEPPrimitiveCylinder* GetOuter1Cylinder() const { return m_outer1Cylinder; }
    ZEPPrimitiveCylinder* GetOuter2Cylinder() const { return m_outer2Cylinder; }
    ZEPPrimitiveSphere* GetCentreSphere1() const { return m_centreSphere1; }
    ZEPPrimitiveSphere* GetCentreSphere2() const { return m_centreSphere2; }

private:
    void ApplyDefaults();

    const ZEPGlyphJoint* m_joint;
    const ZEPGlyphFrame* m_frame1;
    const ZEPGlyphFrame* m_frame2;
    int m_rodKind;
    int m_outer1Kind;
    int m_outer2Kind;
    int m_centreKind;
    int m_axisIndex;
    double m_l1;
    double m_l2;
    double m_d;
    double m_l;
    double m_g1;
    double m_g2;
    // Children of the composite; null unless their part has that kind.
    ZEPPrimitiveBox* m_rodBox = nullptr;
    ZEPPrimitiveBox* m_centreBox = nullptr;
    ZEPPrimitiveBox* m_outer1Box = nullptr;
    ZEPPrimitiveBox* m_outer2Box = nullptr;
    ZEPPrimitiveCylinder* m_rodCylinder = nullptr;
    ZEPPrimitiveCylinder* m_centreCylinder = nullptr;
    ZEPPrimitiveCylinder* m_outer1Cylinder = nullptr;
    ZEPPrimitiveCylinder* m_outer2Cylinder = nullptr;
    ZEPPrimitiveSphere* m_centreSphere1 = nullptr;
    ZEPPrimitiveSphere* m_centreSphere2 = nullptr;
};

} // namespace ZEP
