/*
 * Draws an axis triad in one colour and a free vector with a head at its tip. The first show of
 * either glyph calls BuildGeometry, which makes the child primitives once behind a built flag;
 * from then on Update writes rotation and position into the glyph's transform, so the children
 * stay in local coordinates. A new vector waits behind a flag between SetVector and Update, which
 * then has RebuildVector lay out line and head again.
 */
#include "zep/primitives/ZEPRefFrame.h"

#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/scene/ZEPFirstShow.h"
#include "zep/scene/ZEPGeometry.h"

#include <osg/MatrixTransform>

namespace ZEP {

namespace {

Vec3d Axis(int i) {
    Vec3d axis(0.0, 0.0, 0.0);
    axis[i] = 1.0;
    return axis;
}

// Shafts and heads: local +z turned to +x, +y, +z; tails: +z turned to -x, -y, -z.
constexpr EulerParameters alongAxis[3] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}};
// Written w, x, y, z and not all of unit length: {1, 1, 0, 0} is a quarter turn about x, which
// takes +z to -y.
constexpr EulerParameters backAlongAxis[3] = {{0, -1, 0, 1}, {1, 1, 0, 0}, {0, 1, 0, 0}};

// OSG multiplies row vectors from the left, so the left factor acts first: the glyph turns about
// its own origin and is then moved. The other order would swing the position round as well.
osg::Matrixd RotateThenTranslate(const EulerParameters& rotation, const Vec3d& position) {
    return osg::Matrixd::rotate(ToQuat(rotation)) * osg::Matrixd::translate(position);
}

} // namespace

AxisTriadParts BuildAxisTriad(ZEPCompositeObject& owner, double r, double l, bool visible) {
    AxisTriadParts parts;
    ZEPContainer* container = owner.GetContainer();
    for (auto& shaft : parts.shafts)
        shaft = new ZEPPrimitiveCylinder(container, &owner, true);
    for (auto& head : parts.heads)
        head = new ZEPPrimitiveCone(container, &owner, true);
    for (auto& tail : parts.tails)
        tail = new ZEPPrimitiveCone(container, &owner, true);
    for (ZEPPrimitive* part :
         {static_cast<ZEPPrimitive*>(parts.shafts[0]), static_cast<ZEPPrimitive*>(parts.shafts[1]),
          static_cast<ZEPPrimitive*>(parts.shafts[2]), static_cast<ZEPPrimitive*>(parts.heads[0]),
          static_cast<ZEPPrimitive*>(parts.heads[1]), static_cast<ZEPPrimitive*>(parts.heads[2]),
          static_cast<ZEPPrimitive*>(parts.tails[0]), static_cast<ZEPPrimitive*>(parts.tails[1]),
          static_cast<ZEPPrimitive*>(parts.tails[2])})
        owner.AddChild(part);
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ZEPPrimitiveCylinder* shaft = parts.shafts[k];
        ZEPPrimitiveCone* head = parts.heads[k];
        ZEPPrimitiveCone* tail = parts.tails[k];
        // Cones are placed by their centroid, a quarter of the height from the base. With r =
        // 0.008 the tail is 0.048 high and centred at 0.036; pointing backwards, its apex falls at
        // 0 and its base at 0.048, where the shaft starts.
        tail->SetRadius(r);
        tail->SetHeight(6.0 * r);
        shaft->SetRadius(r);
        shaft->SetHeight(0.832 * l);
        head->SetRadius(5.0 * r);
        head->SetHeight(15.0 * r);
        shaft->SetOrientation(alongAxis[k]);
        head->SetOrientation(alongAxis[k]);
        tail->SetOrientation(backAlongAxis[k]);
        tail->SetPosition(Axis(i) * (4.5 * r));
        shaft->SetPosition(Axis(i) * (0.416 * l + 6.0 * r));
        // For r = 0.008 and l = 1 the centre is at 0.91 and the height is 0.12, so the base meets
        // the shaft's end at 0.88 and the apex reaches 1.0.
        head->SetPosition(Axis(i) * (0.832 * l + 9.75 * r));
        for (ZEPPrimitive* part : {static_cast<ZEPPrimitive*>(shaft), static_cast<ZEPPrimitive*>(head),
                                   static_cast<ZEPPrimitive*>(tail)})
            part->SetVisible(visible, CommonView, FilterAll);
    }
    return parts;
}

// --- Reference frame -------------------------------------------------------------------------

ZEPRefFrame::ZEPRefFrame(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour,
                         bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_colour(colour) {
    SetFrameObject(true);
}

ZEPRefFrame::~ZEPRefFrame() = default;

bool ZEPRefFrame::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    FinishFirstShow(*this);
    return true;
}

bool ZEPRefFrame::BuildGeometry(bool visible) {
    // A second run would add nine more parts to the frame.
    if (m_built)
        return true;
    m_parts = BuildAxisTriad(*this, m_shaftRadius, m_length, visible);
    SetColor(m_colour, 1.0, CommonView);
    SetOpacity(0.5, CommonView, FilterAll);
    m_built = true;
    SetShownOnce(true);
    return true;
}

void ZEPRefFrame::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry)
        GetTransform()->setMatrix(RotateThenTranslate(GetRotation(), GetPosition()));
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Vector ----------------------------------------------------------------------------------

ZEPVector::ZEPVector(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour, int lineWidth,
                     bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_lineWidth(lineWidth),
      m_colour(colour) {
    SetFrameObject(true);
}

ZEPVector::~ZEPVector() = default;

bool ZEPVector::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    FinishFirstShow(*this);
    return true;
}

bool ZEPVector::BuildGeometry(bool visible) {
    if (m_built)
        return true;
    ZEPContainer* container = GetContainer();
    m_line = new ZEPPLine2D(container, this, 0, true);
    m_line->SetVisible(visible, CommonView, FilterAll);
    AddChild(m_line);
    m_head = new ZEPPrimitiveCone(container, this, true);
    m_head->SetVisible(visible, CommonView, FilterAll);
    AddChild(m_head);
    // RebuildVector places the head from the same 0.04 per unit of width, so a change here must be
    // made there too.
    m_head->SetRadius(0.02 * m_lineWidth);
    m_head->SetHeight(0.04 * m_lineWidth);
    SetColor(m_colour, 1.0, CommonView);
    SetOpacity(0.5, CommonView, FilterAll);
    m_built = true;
    SetShownOnce(true);
    // Needs m_built set, or it returns at once. It draws a vector that was stored before the first
    // show.
    RebuildVector();
    return true;
}

void ZEPVector::SetVector(double x, double y, double z) {
    m_vector = Vec3d(x, y, z);
    m_vectorChanged = true;
}

void ZEPVector::RebuildVector() {
    if (!m_built)
        return;
    const double w = m_lineWidth;
    m_line->ClearPoints();
    m_line->AppendPoint(Vec3d(0, 0, 0), w, m_colour);
    m_line->AppendPoint(m_vector, w, m_colour);
    m_line->MarkGeometryChanged(true);
    Vec3d n = m_vector;
    // n becomes the unit direction. For the vector (0, 0, 2) at width 1 the head is 0.04 high and
    // sits at 1.97, so its apex, 0.03 further on, touches 2.
    if (NormalizeVector(n)) {
        // Takes the visibility back from the glyph's own records, as an earlier zero vector may
        // have hidden the head.
        m_head->CopyVisibility(GetViewRecords());
        // The cone's apex lies 0.75 of its height beyond its centroid: exactly at the tip.
        m_head->SetPosition(m_vector - n * (0.75 * 0.04 * w));
        m_head->SetOrientation(RotationBetweenVectors(m_head->GetAxis(), n));
        m_head->MarkGeometryChanged(true);
    } else {
        m_head->SetVisibleInAllViews(false);
    }
}

void ZEPVector::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry || m_vectorChanged) {
        if (m_vectorChanged) {
            RebuildVector();
            // Cleared even while nothing is built; BuildGeometry draws the stored vector itself,
            // so it is not lost.
            m_vectorChanged = false;
        }
        GetTransform()->setMatrix(RotateThenTranslate(GetRotation(), GetPosition()));
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
