/*
 * Draws a joint as a rod with an outer body near each end and a centre body between them. The
 * constructor creates the parts that the kind arguments select, and Update sizes and places them
 * from the two frames. The rod and outer bodies are fixed to frame 2, while the centre body
 * follows frame 1, so the relative motion of the frames shows as the centre moving along or
 * turning against the rod. ApplyDefaults has to run before any size is used.
 */
#include "zep/primitives/ZEPGeneralJoint.h"

#include "zep/primitives/ZEPPrimitiveBox.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPQuaternion.h"

#include <osg/MatrixTransform>

namespace ZEP {

namespace {

constexpr double HalfRoot2 = 0.707107;
// The quarter turn about y that lays a cylinder's own z axis along x.
constexpr EulerParameters QuarterTurnY{HalfRoot2, 0.0, HalfRoot2, 0.0};
constexpr EulerParameters Identity{1.0, 0.0, 0.0, 0.0};

// The turn that lays the glyph's x axis along axis 0, 1 or 2 of the second frame.
EulerParameters AxisRotation(int axisIndex) {
    // Index 1 takes x to y by a quarter turn about z. Index 2 takes x to -z, because the turn that
    // brings z to x brings x to -z.
    switch (axisIndex) {
    case 1:
        return {HalfRoot2, 0.0, 0.0, HalfRoot2};
    case 2:
        return QuarterTurnY;
    default:
        return Identity;
    }
}

// R^T v.
Vec3d RotateBack(const EulerParameters& q, const Vec3d& v) {
    // The sums run down the columns of the matrix, which applies its transpose. For a unit
    // quaternion that is the inverse rotation, from outer axes into the turned ones.
    const auto r = QuatToMatrix(q);
    return {r[0][0] * v[0] + r[1][0] * v[1] + r[2][0] * v[2],
            r[0][1] * v[0] + r[1][1] * v[1] + r[2][1] * v[2],
            r[0][2] * v[0] + r[1][2] * v[1] + r[2][2] * v[2]};
}

template <typename Primitive> Primitive* MakePart(ZEPContainer* container, ZEPGeneralJoint* glyph) {
    auto* primitive = new Primitive(container, glyph, true);
    return primitive;
}

template <typename Primitive>
void Place(Primitive* primitive, const Vec3d& position, const EulerParameters& orientation) {
    // A null part is skipped, so callers may pass one that was not created.
    if (primitive == nullptr)
        return;
    primitive->SetPosition(position);
    primitive->SetOrientation(orientation);
    primitive->MarkGeometryChanged(true);
}

} // namespace

// The parts are chosen once, here; a kind that matches no branch leaves its pointers null. Sizes
// given as 0 are filled in at the first rebuild. The frames are kept as plain pointers and read
// without a null test, so both have to be valid whenever the glyph updates; the joint may be null.
ZEPGeneralJoint::ZEPGeneralJoint(const ZEPGlyphJoint* joint, const ZEPGlyphFrame* frame1,
                                 const ZEPGlyphFrame* frame2, int axisIndex, int rodKind, int outer1Kind,
                                 int outer2Kind, int centreKind, double d, double l, double l1, double l2,
                                 double g1, double g2, ZEPContainer* container, ZEPCompositeObject* parent,
                                 bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_joint(joint), m_frame1(frame1),
      m_frame2(frame2), m_rodKind(rodKind), m_outer1Kind(outer1Kind), m_outer2Kind(outer2Kind),
      m_centreKind(centreKind), m_axisIndex(axisIndex), m_l1(l1), m_l2(l2), m_d(d), m_l(l), m_g1(g1),
      m_g2(g2) {
    if (rodKind == RodBox)
        AddChild(m_rodBox = MakePart<ZEPPrimitiveBox>(container, this));
    else if (rodKind == RodCylinder)
        AddChild(m_rodCylinder = MakePart<ZEPPrimitiveCylinder>(container, this));
    if (outer1Kind == OuterCylinder)
        AddChild(m_outer1Cylinder = MakePart<ZEPPrimitiveCylinder>(container, this));
    else if (outer1Kind == OuterBox)
        AddChild(m_outer1Box = MakePart<ZEPPrimitiveBox>(container, this));
    if (centreKind == CentreCylinder) {
        AddChild(m_centreCylinder = MakePart<ZEPPrimitiveCylinder>(container, this));
    } else if (centreKind == CentreBox) {
        AddChild(m_centreBox = MakePart<ZEPPrimitiveBox>(container, this));
    } else if (centreKind == CentreSpheres) {
        m_centreSphere1 = MakePart<ZEPPrimitiveSphere>(container, this);
        m_centreSphere2 = MakePart<ZEPPrimitiveSphere>(container, this);
        AddChild(m_centreSphere1);
        AddChild(m_centreSphere2);
    }
    if (outer2Kind == OuterCylinder)
        AddChild(m_outer2Cylinder = MakePart<ZEPPrimitiveCylinder>(container, this));
    else if (outer2Kind == OuterBox)
        AddChild(m_outer2Box = MakePart<ZEPPrimitiveBox>(container, this));
    // Update rewrites this matrix, and DYNAMIC tells OSG not to treat it as constant, for instance
    // when its optimizer flattens static transforms.
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
}

ZEPGeneralJoint::~ZEPGeneralJoint() = default;

EulerParameters ZEPGeneralJoint::GetDrawingOrientation() const {
    return QuatProduct(m_frame2->GetGlyphOrientation(), AxisRotation(m_axisIndex));
}

// Gives the origin of frame 1 seen from frame 2 in the glyph's axes, the same vector that Update
// uses to place the centre body. It also moves the glyph's stored position to frame 2.
Vec3d ZEPGeneralJoint::GetLocalOffset() {
    const Vec3d r2 = m_frame2->GetGlyphPosition();
    SetPosition(r2);
    return RotateBack(GetDrawingOrientation(), m_frame1->GetGlyphPosition() - r2);
}

// Zero means not given. The order matters, since each default builds on the values before it: with
// no joint and all zeros, d = 0.1, l = l1 = l2 = 0.2 and g1 = g2 = 0.004. The results are stored
// in the members, so a size that has become nonzero is not derived again.
void ZEPGeneralJoint::ApplyDefaults() {
    if (m_d == 0.0) {
        const std::optional<double> size =
            m_joint != nullptr ? m_joint->GetGlyphSizeEstimate() : std::nullopt;
        m_d = size.has_value() ? 0.16 * *size : 0.1;
    }
    if (m_l == 0.0)
        m_l = 2.0 * m_d;
    if (m_l1 == 0.0)
        m_l1 = m_l;
    if (m_l2 == 0.0)
        m_l2 = m_l1;
    if (m_g1 == 0.0)
        m_g1 = 0.02 * m_l;
    if (m_g2 == 0.0)
        m_g2 = m_g1;
}

void ZEPGeneralJoint::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        ApplyDefaults();
        const EulerParameters axis = AxisRotation(m_axisIndex);
        // The axis turn is applied first and frame 2's orientation after it, so the glyph's x axis
        // follows the chosen axis of frame 2.
        const EulerParameters q = QuatProduct(m_frame2->GetGlyphOrientation(), axis);
        const Vec3d r2 = m_frame2->GetGlyphPosition();
        SetPosition(r2);
        SetRotation(q);
        const Vec3d p = RotateBack(q, m_frame1->GetGlyphPosition() - r2);
        // Frame 1's orientation expressed in the glyph's axes. The axis turn is on both sides, so
        // it cancels when the two frames are aligned and the centre body then lies straight along
        // the rod.
        const EulerParameters centreTurn =
            QuatProduct(QuatConjugateProduct(q, m_frame1->GetGlyphOrientation()), axis);
        // The middle between the far ends of the outer bodies, which lie at -(l/2 + g1 + l1) and
        // l/2 + g2 + l2. With l1 = 0.2, l2 = 0.4 and equal gaps it is 0.1. The extra 0.05 d in the
        // length lets the rod stand out by 0.025 d at each end.
        const double s = (m_l2 - m_l1 - m_g1 + m_g2) * 0.5;
        const double rodLength = m_l1 + m_l2 + m_l + m_g1 + m_g2 + 0.05 * m_d;

        if (m_rodBox != nullptr) {
            m_rodBox->SetSize(Vec3d(rodLength, 0.3 * m_d, 0.3 * m_d));
            Place(m_rodBox, Vec3d(s, 0, 0), Identity);
        }
        if (m_rodCylinder != nullptr) {
            m_rodCylinder->SetRadius(0.15 * m_d);
            m_rodCylinder->SetHeight(rodLength);
            Place(m_rodCylinder, Vec3d(s, 0, 0), QuarterTurnY);
        }

        // Half the centre length, the gap and half its own length away from the origin: with the
        // defaults for d = 0.1 this is -0.204, and the body reaches from -0.304 to -0.104.
        const Vec3d outer1(-m_g1 - 0.5 * m_l1 - 0.5 * m_l, 0, 0);
        if (m_outer1Cylinder != nullptr) {
            m_outer1Cylinder->SetRadius(0.5 * m_d);
            m_outer1Cylinder->SetHeight(m_l1);
            Place(m_outer1Cylinder, outer1, QuarterTurnY);
        }
        if (m_outer1Box != nullptr) {
            m_outer1Box->SetSize(Vec3d(m_l1, m_d, m_d));
            Place(m_outer1Box, outer1, Identity);
        }

        if (m_centreCylinder != nullptr) {
            m_centreCylinder->SetRadius(0.5 * m_d);
            m_centreCylinder->SetHeight(m_l);
            // The quarter turn acts first and lays the cylinder along x; the centre's own turn
            // follows.
            Place(m_centreCylinder, p, QuatProduct(centreTurn, QuarterTurnY));
        }
        if (m_centreBox != nullptr) {
            m_centreBox->SetSize(Vec3d(m_l, m_d, m_d));
            Place(m_centreBox, p, centreTurn);
        }
        // Both spheres are created together, so testing the first is enough. They keep their
        // orientation, and the second is shifted by 0.0001 along z so that the two do not
        // coincide.
        if (m_centreSphere1 != nullptr) {
            m_centreSphere1->SetSize(0.5 * m_d);
            m_centreSphere2->SetSize(0.5 * m_d);
            Place(m_centreSphere1, p, m_centreSphere1->GetOrientation());
            Place(m_centreSphere2, p + Vec3d(0, 0, 0.0001), m_centreSphere2->GetOrientation());
        }

        // The mirror image of the first outer body, with its own gap g2 and length l2.
        const Vec3d outer2(0.5 * m_l + m_g2 + 0.5 * m_l2, 0, 0);
        if (m_outer2Cylinder != nullptr) {
            m_outer2Cylinder->SetRadius(0.5 * m_d);
            m_outer2Cylinder->SetHeight(m_l2);
            Place(m_outer2Cylinder, outer2, QuarterTurnY);
        }
        if (m_outer2Box != nullptr) {
            m_outer2Box->SetSize(Vec3d(m_l2, m_d, m_d));
            Place(m_outer2Box, outer2, Identity);
        }
        // The same rotation and position as stored above, with the scalar moved last for
        // osg::Quat; the rotation acts before the translation.
        GetTransform()->setMatrix(osg::Matrixd::rotate(osg::Quat(q[1], q[2], q[3], q[0])) *
                                  osg::Matrixd::translate(r2));
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
