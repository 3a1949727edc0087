/*
 * Builds and moves the drawings of segments: an ellipsoid at the centre of mass, the segment's
 * axes, and balls on the nodes joined to the origin by sticks. Three scene objects share the
 * helpers here and follow one pattern: OnFirstShow builds once, guarded by m_built, and
 * FinishFirstShow requests a geometry rebuild. Building settles sizes and colours, while an Update
 * with rebuildGeometry supplies the positions, so a build without that request would leave
 * ellipsoids and sticks unplaced. Ellipsoids and node balls receive positions taken directly from
 * the model rather than offsets from the segment.
 */
#include "KivModelLib/mechanics/ZEPDrawSeg.h"

#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivDrawSeg.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/ZEPDrawRefFrame.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPGeometry.h"

namespace ZEP {

namespace {

Vec3d ToVec(const std::array<double, 3>& v) {
    return {v[0], v[1], v[2]};
}

// One zero semi-axis is enough to make the product zero: (2, 3, 0) counts as degenerate, and the
// callers then build no ellipsoid.
bool Degenerate(const std::array<double, 3>& axes) {
    return axes[0] * axes[1] * axes[2] == 0.0;
}

// An ellipsoid child of radius 1 and the given scale.
ZEPPrimitiveSphere* MakeEllipsoid(ZEPCompositeObject& owner, const std::array<double, 3>& scale) {
    auto* sphere = new ZEPPrimitiveSphere(owner.GetContainer(), &owner, true);
    sphere->SetDetailRatio(0.6);
    sphere->SetSize(1.0);
    sphere->SetScale(ToVec(scale));
    owner.AddChild(sphere);
    return sphere;
}

// The container's view made current, a model update asked for, the new children attached.
void FinishFirstShow(ZEPCompositeObject& object) {
    // The new ellipsoids and sticks have no place yet; the rebuild asked for here leads to the
    // Update that gives them one.
    if (ZEPContainer* container = object.GetContainer()) {
        object.SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    object.AttachPendingChildren();
}

} // namespace

// --- Nodes and sticks ---------------------------------------------------------------------------

void ZEPNodeSticks::Build(ZEPCompositeObject& owner, KivFolder& frame, double sphereRadius,
                          double stickRadius) {
    // Members that are not nodes, and nodes without a position, are passed over. The three vectors
    // grow together, so one index means the same node, ball and stick in each. Update dereferences
    // the stored node pointers, so the nodes must live as long as updates run; it visits only the
    // nodes collected here.
    for (std::size_t i = 0; i < frame.GetMemberCount(); ++i) {
        auto* node = dynamic_cast<KivRefNode*>(frame.GetMember(i));
        if (node == nullptr || node->GetPosition() == nullptr)
            continue;
        auto* sphere = new ZEPPrimitiveSphere(owner.GetContainer(), &owner, true);
        sphere->SetDetailRatio(0.6);
        sphere->SetSize(sphereRadius);
        sphere->SetOrientation({1.0, 0.0, 0.0, 0.0});
        sphere->SetPosition(ToVec(node->GetDrawPosition()));
        auto* stick = new ZEPPrimitiveCylinder(owner.GetContainer(), &owner, true);
        // Only the radius is known for good. Height, middle and direction depend on the origin and
        // are set in Update.
        stick->SetRadius(stickRadius);
        owner.AddChild(sphere);
        owner.AddChild(stick);
        m_nodes.push_back(node);
        m_spheres.push_back(sphere);
        m_sticks.push_back(stick);
    }
}

void ZEPNodeSticks::Update(const Vec3d& origin) {
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        // A node whose position is no longer available leaves its ball and stick where they were
        // last put.
        const double* position = m_nodes[i]->GetPosition();
        if (position == nullptr)
            continue;
        const Vec3d p(position[0], position[1], position[2]);
        m_spheres[i]->SetPosition(p);
        ZEPPrimitiveCylinder* stick = m_sticks[i];
        // The stick is placed by its middle. From origin (0, 0, 0) to a node at (3, 0, 4) the
        // middle is (1.5, 0, 2), the height 5 and the direction (0.6, 0, 0.8).
        stick->SetPosition((origin + p) * 0.5);
        const double d = (p - origin).length();
        stick->SetHeight(d);
        // A node exactly at the origin has no direction, and the division would be by zero; the
        // stick then gets height 0 and keeps its previous orientation.
        if (d != 0.0)
            stick->SetOrientation(RotationBetweenVectors(Vec3d(0, 0, 1), (p - origin) / d));
        stick->MarkGeometryChanged(true);
    }
}

void PlaceSegmentEllipsoid(ZEPPrimitiveSphere& ellipsoid, const KivSeg& segment,
                           const std::array<double, 3>& r, const std::array<double, 4>& q) {
    // The parameters come scalar first, while osg::Quat wants the scalar last.
    const osg::Quat rotation(q[1], q[2], q[3], q[0]);
    const double* sCoM = segment.GetSCoMMember().Data().DoubleElements();
    // The centre of mass is given in the segment's coordinates, so it is turned before the
    // segment's position is added. With r = (1, 0, 0), sCoM = (0.5, 0, 0) and a quarter-turn about
    // z the centre is (1, 0.5, 0). Adding the raw vector would be right only for an unturned
    // segment.
    const Vec3d centre = ToVec(r) + rotation * Vec3d(sCoM[0], sCoM[1], sCoM[2]);
    ellipsoid.SetPosition(centre);
    ellipsoid.SetOrientation(q);
    if (const double* axes = segment.GetPrincipalAxes()) {
        // Column k of the principal axes (rows first) is axis k in the segment's coordinates; the
        // scene's matrices act on row vectors, so the shape matrix is its transpose.
        double matrix[4][4] = {};
        // Row i collects column i of the source: row 0 takes elements 0, 3 and 6. The unit vector
        // of x, as a row vector, is thereby mapped onto principal axis 0. Without principal axes
        // the extra matrix is not touched.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                matrix[i][j] = axes[3 * j + i];
        matrix[3][3] = 1.0;
        ellipsoid.SetExtraMatrix(matrix);
    }
}

// --- Segment ------------------------------------------------------------------------------------

ZEPDrawSeg::ZEPDrawSeg(ZEPContainer* container, ZEPCompositeObject* parent, KivSeg* seg, KivDrawSeg* drawSeg,
                       const std::array<double, 3>& semiAxes, const std::array<double, 3>& ellipsoidScale,
                       double axesSize, double lineFactor, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawSeg, constructionFlag, part), m_drawSeg(drawSeg), m_seg(seg),
      m_semiAxes(semiAxes), m_ellipsoidScale(ellipsoidScale), m_axesSize(axesSize), m_lineFactor(lineFactor) {
}

ZEPDrawSeg::~ZEPDrawSeg() = default;

// Accepts the segment filter in addition to whatever the base class accepts.
bool ZEPDrawSeg::MatchesFilter(int filter) const {
    return filter == FilterSegments || ZEPDrawObject::MatchesFilter(filter);
}

bool ZEPDrawSeg::BuildGeometry(bool visible) {
    // For degenerate semi-axes the pointer stays null, which Update tests before placing the
    // ellipsoid; axes and nodes are still built.
    if (!Degenerate(m_semiAxes))
        m_comEllipsoid = MakeEllipsoid(*this, m_ellipsoidScale);
    // The segment's axes: a frame drawing of size s.
    const ViewRecord& record = GetViewRecord(CommonView);
    // Without a drawing there is no ScaleXYZ to read, and the axes are drawn unscaled.
    Vec3d scale(1.0, 1.0, 1.0);
    if (m_drawSeg != nullptr) {
        const double* scaleXYZ = m_drawSeg->GetScaleXYZ().Data().DoubleElements();
        scale = Vec3d(scaleXYZ[0], scaleXYZ[1], scaleXYZ[2]);
    }
    m_axes = new ZEPDrawRefFrame(GetContainer(), this, m_axesSize, m_axesSize * m_lineFactor, scale,
                                 record.diffuse, m_drawSeg, GetConstructionFlag(), true);
    // ZEPDrawRefFrame::Update reads its pose from its object, so when there is no drawing the
    // segment itself has to take that role.
    m_axes->SetObject(m_drawSeg != nullptr ? static_cast<KivObject*>(m_drawSeg) : m_seg);
    AddChild(m_axes);
    // The NodesVisible switch is read here, at building, and not in Update. Sizes follow the shaft
    // radius of the axes: axes size 0.2 and line factor 0.015 give a radius of 0.003, balls of
    // 0.018 and sticks of 0.006.
    if (m_seg != nullptr && (m_drawSeg == nullptr || m_drawSeg->GetNodesVisible().IsOn()))
        m_nodeSticks.Build(*this, *m_seg, 6.0 * m_lineFactor * m_axesSize, 2.0 * m_lineFactor * m_axesSize);
    m_built = true;
    SetShownOnce(true);
    const ViewRecord& common = GetViewRecord(CommonView);
    // Colour, opacity and visibility are set on the segment object after its children are added;
    // the inertia drawing below sets them on its ellipsoid instead.
    SetColor(common.diffuse, 1.0, CommonView);
    SetOpacity(common.opacity, CommonView, FilterAll);
    SetVisible(visible, CommonView, FilterAll);
    if (ZEPContainer* container = GetContainer())
        SetCurrentView(container->GetCurrentView());
    return true;
}

bool ZEPDrawSeg::OnFirstShow() {
    if (!m_built) {
        // The initial visibility comes from the drawing's own switch, and a segment without a
        // drawing starts visible. The other two classes ask the record of the current view.
        BuildGeometry(m_drawSeg == nullptr || m_drawSeg->GetVisible().IsOn());
        FinishFirstShow(*this);
    }
    return true;
}

void ZEPDrawSeg::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry && m_seg != nullptr) {
        // During construction, or without a drawing, the segment supplies the pose; otherwise the
        // drawing does. The ellipsoid and the sticks' common end use the same position r, so they
        // stay together.
        const Kiv3DObject* placement = GetConstructionFlag() || m_drawSeg == nullptr
                                           ? static_cast<const Kiv3DObject*>(m_seg)
                                           : m_drawSeg;
        const std::array<double, 3> r = placement->GetDrawPosition();
        if (m_comEllipsoid != nullptr)
            PlaceSegmentEllipsoid(*m_comEllipsoid, *m_seg, r, placement->GetDrawRotation());
        m_nodeSticks.Update(ToVec(r));
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Inertia ------------------------------------------------------------------------------------

ZEPDrawSegInertia::ZEPDrawSegInertia(ZEPContainer* container, ZEPCompositeObject* parent, KivSeg* seg,
                                     KivDrawSegInertia* drawInertia, const std::array<double, 3>& semiAxes,
                                     const std::array<double, 3>& ellipsoidScale, bool constructionFlag,
                                     bool part)
    : ZEPDrawObject(container, parent, drawInertia, constructionFlag, part), m_drawInertia(drawInertia),
      m_seg(seg), m_semiAxes(semiAxes), m_ellipsoidScale(ellipsoidScale) {}

ZEPDrawSegInertia::~ZEPDrawSegInertia() = default;

bool ZEPDrawSegInertia::MatchesFilter(int filter) const {
    return filter == FilterSegments || ZEPDrawObject::MatchesFilter(filter);
}

bool ZEPDrawSegInertia::BuildGeometry(bool visible) {
    // Degenerate semi-axes leave this object without children. It is still marked as built, so
    // later shows do not try again.
    if (!Degenerate(m_semiAxes)) {
        m_ellipsoid = MakeEllipsoid(*this, m_ellipsoidScale);
        const ViewRecord& common = GetViewRecord(CommonView);
        m_ellipsoid->SetColor(common.diffuse, 1.0, CommonView);
        m_ellipsoid->SetOpacity(common.opacity, CommonView, FilterAll);
        m_ellipsoid->SetVisible(visible, CommonView, FilterAll);
    }
    m_built = true;
    return true;
}

bool ZEPDrawSegInertia::OnFirstShow() {
    if (!m_built) {
        BuildGeometry(GetViewRecord(SceneCurrentView()).visible);
        FinishFirstShow(*this);
    }
    return true;
}

void ZEPDrawSegInertia::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // The null test on the ellipsoid covers both an object not yet shown and one with degenerate
    // semi-axes.
    if (rebuildGeometry && m_ellipsoid != nullptr && m_seg != nullptr) {
        // The pose is chosen as in ZEPDrawSeg::Update: the segment's during construction or
        // without a drawing, otherwise the drawing's.
        const Kiv3DObject* placement = GetConstructionFlag() || m_drawInertia == nullptr
                                           ? static_cast<const Kiv3DObject*>(m_seg)
                                           : m_drawInertia;
        PlaceSegmentEllipsoid(*m_ellipsoid, *m_seg, placement->GetDrawPosition(),
                              placement->GetDrawRotation());
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Nodes of a frame ---------------------------------------------------------------------------

ZEPDrawRefFrameNodes::ZEPDrawRefFrameNodes(ZEPContainer* container, ZEPCompositeObject* parent,
                                           KivRefFrame* frame, KivDrawRefFrameNodes* drawNodes,
                                           double axesSize, double lineFactor, bool constructionFlag,
                                           bool part)
    : ZEPDrawObject(container, parent, drawNodes, constructionFlag, part), m_drawNodes(drawNodes),
      m_frame(frame), m_axesSize(axesSize), m_lineFactor(lineFactor) {}

ZEPDrawRefFrameNodes::~ZEPDrawRefFrameNodes() = default;

bool ZEPDrawRefFrameNodes::MatchesFilter(int filter) const {
    return filter == FilterSegments || ZEPDrawObject::MatchesFilter(filter);
}

bool ZEPDrawRefFrameNodes::BuildGeometry(bool visible) {
    if (m_frame != nullptr) {
        // The stick radius is 0.4 x line factor x axes size, and the balls are three times as
        // thick: 0.015 and 1 give sticks of 0.006 and balls of 0.018.
        const double k = m_lineFactor * 2.0 * m_axesSize * 0.2;
        m_nodeSticks.Build(*this, *m_frame, 3.0 * k, k);
        const ViewRecord& common = GetViewRecord(CommonView);
        // The helper Build sets sizes only, so balls and sticks take colour, opacity and
        // visibility from the common view's record here.
        for (ZEPPrimitive* primitive : m_nodeSticks.GetSpheres()) {
            primitive->SetColor(common.diffuse, 1.0, CommonView);
            primitive->SetOpacity(common.opacity, CommonView, FilterAll);
            primitive->SetVisible(visible, CommonView, FilterAll);
        }
        for (ZEPPrimitive* primitive : m_nodeSticks.GetSticks()) {
            primitive->SetColor(common.diffuse, 1.0, CommonView);
            primitive->SetOpacity(common.opacity, CommonView, FilterAll);
            primitive->SetVisible(visible, CommonView, FilterAll);
        }
    }
    // Set even without a frame, so that an empty drawing is not built again at each show.
    m_built = true;
    return true;
}

bool ZEPDrawRefFrameNodes::OnFirstShow() {
    if (!m_built) {
        BuildGeometry(GetViewRecord(SceneCurrentView()).visible);
        FinishFirstShow(*this);
    }
    return true;
}

void ZEPDrawRefFrameNodes::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // The sticks start at the frame's own position; unlike the segment's update, neither the
    // construction flag nor the drawing has a say here.
    if (rebuildGeometry && m_frame != nullptr)
        m_nodeSticks.Update(ToVec(m_frame->GetDrawPosition()));
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
