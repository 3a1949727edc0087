/*
 * Turns a drawing's current surface into OSG geometry and keeps it in step with the model. Build
 * chooses between the triangle mesh and the normal lines, records the surface version it used and
 * swaps the drawable. Vertices stay in unscaled surface coordinates, so a moved frame needs only a
 * new matrix, while a changed version needs a rebuild. Placement derives the pose for Update and
 * for both writers, which keeps drawing and export on one formula.
 */
#include "KivModelLib/surfaces/ZEPPrimitiveGeometry.h"

#include "KivModelLib/surfaces/KivDrawSurf.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "zep/output/ZEPExport.h"
#include "zep/scene/OSGLinkGeode.h"

#include <boost/numeric/conversion/cast.hpp>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Quat>

#include <algorithm>
#include <cmath>
#include <set>

namespace ZEP {

namespace {

osg::Vec3f Float3(const double* v) {
    return osg::Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

osg::Vec3d Double3(const double* v) {
    return osg::Vec3d(v[0], v[1], v[2]);
}

// The angle of triangle `t` at its corner `k`: between the unit edges to the next and the
// previous corner (an edge of length 0 is used as it is).
double CornerAngle(const double* vertices, const std::int32_t* corners, int k) {
    const osg::Vec3d v = Double3(&vertices[3 * corners[k]]);
    osg::Vec3d next = Double3(&vertices[3 * corners[(k + 1) % 3]]) - v;
    osg::Vec3d previous = Double3(&vertices[3 * corners[(k + 2) % 3]]) - v;
    if (next.length() > 0)
        next.normalize();
    if (previous.length() > 0)
        previous.normalize();
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
    // hence the clamp. For corners (0,0,0), (1,0,0), (0,1,0) the angle is 1.571 at the first and
    // 0.785 at the second. An edge of length 0 makes the product 0, so that corner counts as a
    // right angle.
    return std::acos(std::clamp(next * previous, -1.0, 1.0));
}

// The normal at corner k of triangle t: the angle-weighted face normals of the triangles about
// the corner's vertex reached across edges flatter than the crease angle.
osg::Vec3d CreasedNormal(RUzod::CKivSurfFile& surface, int t, int k, double angle) {
    const double* vertices = surface.GetVertices();
    const std::int32_t* triangles = surface.GetTriangles();
    const double* faceNormals = surface.GetTriangleNormals();
    const int v = triangles[3 * t + k];
    // Seeding the group with t makes the triangle's own normal count even when no neighbour is
    // smooth enough. As a set, it adds a triangle reached twice only once.
    std::set<int> group{t};
    surface.CollectSmoothTriangles(v, t, -1, angle, group);
    osg::Vec3d sum(0, 0, 0);
    for (const int x : group) {
        const std::int32_t* corners = &triangles[3 * static_cast<std::size_t>(x)];
        // Finds which corner of x is the shared vertex. The last case is not checked: it relies on
        // every triangle in the group containing v.
        const int at = corners[0] == v ? 0 : corners[1] == v ? 1 : 2;
        // Weighting by angle makes the result independent of how a flat face is cut: two triangles
        // of 45 degrees at the vertex weigh as much as one of 90.
        sum += Double3(&faceNormals[3 * static_cast<std::size_t>(x)]) * CornerAngle(vertices, corners, at);
    }
    const double length = sum.length();
    // Normals that cancel out leave a zero vector rather than a division by zero.
    if (length > 0)
        sum /= length;
    return sum;
}

} // namespace

osg::ref_ptr<osg::Geometry> BuildSurfaceMesh(RUzod::CKivSurfFile& surface, const Vec3d& scale,
                                             const SurfaceMeshOptions& options) {
    const int triangleCount = std::max(surface.GetNumTriangles(), 0);
    // The product is formed in 64 bits because three times an int count can exceed an int.
    // numeric_cast throws if the result does not fit, instead of wrapping to a small size.
    const auto cornerCount = boost::numeric_cast<unsigned int>(3 * static_cast<std::uint64_t>(triangleCount));
    // Only the sign of the scale matters here; the points are stored unscaled and Update's matrix
    // scales them. (-1, 1, 1) mirrors the mesh, whereas (-1, -1, 1) has product 1 and is merely a
    // half turn.
    const bool mirrored = scale.x() * scale.y() * scale.z() < 0;
    // True when the flag is set and the scale does not mirror, or when the flag is clear and it
    // does: two reversals cancel.
    const bool storedOrder = surface.GetOrientation() != mirrored;
    static constexpr int kStored[3] = {0, 1, 2};
    static constexpr int kReversed[3] = {2, 1, 0};
    const int* order = storedOrder ? kStored : kReversed;

    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    points->reserve(cornerCount);
    normals->reserve(cornerCount);
    const double* vertices = surface.GetVertices();
    const double* vertexNormals = surface.GetVertexNormals();
    const double* faceNormals = surface.GetTriangleNormals();
    const std::int32_t* triangles = surface.GetTriangles();
    for (int t = 0; t < triangleCount; ++t) {
        const std::int32_t* corners = &triangles[3 * static_cast<std::size_t>(t)];
        osg::Vec3f cornerNormals[3];
        for (int k = 0; k < 3; ++k) {
            if (options.smoothing && options.creasing) {
                const osg::Vec3d n = CreasedNormal(surface, t, k, options.creaseAngle);
                cornerNormals[k] = osg::Vec3f(n);
            } else if (options.smoothing) {
                // The vertex normal is brought to unit length here; one of length 0 stays zero,
                // since dividing by it would give NaN.
                osg::Vec3d n = Double3(&vertexNormals[3 * corners[k]]);
                const double length = n.length();
                cornerNormals[k] = length > 0 ? osg::Vec3f(n / length) : osg::Vec3f(0, 0, 0);
            } else {
                cornerNormals[k] = Float3(&faceNormals[3 * static_cast<std::size_t>(t)]);
            }
        }
        for (int i = 0; i < 3; ++i) {
            // Position and normal are taken with the same k, so reversing the order to 2, 1, 0
            // flips the winding while each corner keeps its own normal.
            const int k = order[i];
            points->push_back(Float3(&vertices[3 * corners[k]]));
            normals->push_back(cornerNormals[k]);
        }
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(points.get());
    // Corners are not shared between triangles, which is what lets one vertex show a different
    // normal in each triangle around it.
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    // The count is checked again because GLsizei is signed: 3,000,000,000 corners would fit the
    // unsigned count above but throw here.
    geometry->addPrimitiveSet(new osg::DrawArrays(
        GL_TRIANGLES, 0, boost::numeric_cast<GLsizei>(static_cast<std::uint64_t>(cornerCount))));
    return geometry;
}

osg::ref_ptr<osg::Geometry> BuildSurfaceNormalLines(RUzod::CKivSurfFile& surface) {
    const int n = std::max(surface.GetNumVertices(), 0);
    const auto count = boost::numeric_cast<unsigned int>(2 * static_cast<std::uint64_t>(n));
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    points->reserve(count);
    const double* vertices = surface.GetVertices();
    const double* normals = surface.GetVertexNormals();
    for (int i = 0; i < n; ++i)
        points->push_back(Float3(&vertices[3 * i]));
    for (int i = 0; i < n; ++i) {
        // The tenth is measured in surface units, before the primitive's scale is applied.
        const double tip[3] = {vertices[3 * i] + 0.1 * normals[3 * i],
                               vertices[3 * i + 1] + 0.1 * normals[3 * i + 1],
                               vertices[3 * i + 2] + 0.1 * normals[3 * i + 2]};
        points->push_back(Float3(tip));
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(points.get());
    for (unsigned int i = 0; i < static_cast<unsigned int>(n); ++i) {
        auto* line = new osg::DrawElementsUInt(GL_LINES);
        line->push_back(i);
        line->push_back(boost::numeric_cast<unsigned int>(static_cast<std::uint64_t>(n) + i));
        geometry->addPrimitiveSet(line);
    }
    return geometry;
}

ZEPPrimitiveGeometry::ZEPPrimitiveGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                                           KivDrawSurf* drawing, const Vec3d& scale, const Vec3d& colour,
                                           bool normalsMode, bool part)
    : ZEPPrimitive(container, parent, part), m_scale(scale), m_colour(colour), m_drawing(drawing),
      m_normalsMode(normalsMode) {
    if (m_normalsMode)
        SetLineLike(true);
    // Build reads the drawing, the scale and the mode, so the initialiser list must have set them
    // by now.
    Build();
    if (m_normalsMode)
        SetUnlitLines();
    SetColor(m_normalsMode ? Vec3d(1.0, 1.0, 1.0) : m_colour, 1.0, CommonView);
    // Update rewrites the matrix while the scene is live; DYNAMIC tells OSG not to treat the
    // transform as constant.
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
}

ZEPPrimitiveGeometry::~ZEPPrimitiveGeometry() = default;

osg::Geometry* ZEPPrimitiveGeometry::GetGeometry() const {
    return m_geometry.get();
}

SurfaceMeshOptions ZEPPrimitiveGeometry::GetMeshOptions() const {
    SurfaceMeshOptions options;
    // Without a drawing or a material the defaults hold: smooth normals, no creasing. A first
    // material of another type ends the same way, and later materials are not looked at.
    if (m_drawing == nullptr || m_drawing->GetMaterials().GetSize() == 0)
        return options;
    if (auto* crease = dynamic_cast<KivStyleDrawMaterialCrease*>(m_drawing->GetMaterials().GetAt(0))) {
        options.smoothing = crease->GetEnableSmoothing().IsOn();
        options.creasing = crease->GetEnableCreasing().IsOn();
        options.creaseAngle = crease->GetCreasingAngle().Data()[0];
    }
    return options;
}

void ZEPPrimitiveGeometry::Build() {
    RUzod::CKivSurfFile* surface = m_drawing != nullptr ? m_drawing->GetCurrentSurface() : nullptr;
    osg::ref_ptr<osg::Geometry> geometry;
    // With no surface an empty geometry stands in, so the primitive still has a drawable whose
    // state a later rebuild can take over.
    if (surface == nullptr)
        geometry = new osg::Geometry;
    else if (m_normalsMode)
        geometry = BuildSurfaceNormalLines(*surface);
    else
        geometry = BuildSurfaceMesh(*surface, m_scale, GetMeshOptions());
    geometry->setDataVariance(osg::Object::DYNAMIC);
    // Recorded even when there was no surface, so Update does not build again until the version
    // changes.
    m_builtVersion = m_drawing != nullptr ? m_drawing->GetSurfaceVersion() : 0;
    ++m_buildCount;

    // This reference keeps the old geometry alive after m_geometry is replaced, since its state
    // set is still needed and it must be removed from the scene below.
    osg::ref_ptr<osg::Geometry> old = m_geometry;
    m_geometry = geometry;
    if (old == nullptr) {
        SetDrawable(m_geometry.get());
        AddDrawable(m_geometry.get());
        return;
    }
    // The new geometry takes the old one's state: material, opacity, face and visibility.
    osg::ref_ptr<osg::StateSet> state = old->getOrCreateStateSet();
    RemoveDrawable(old.get());
    SetDrawable(m_geometry.get());
    m_geometry->setStateSet(state.get());
    AddDrawable(m_geometry.get());
}

// Composes the drawing's relative pose with the frame's. The relative offset is turned by the
// frame's rotation before the frame's position is added: offset (2, 0, 0), a quarter turn about z
// and position (1, 1, 0) give (0, 2, 0) + (1, 1, 0) = (1, 3, 0). The scale is left out, so callers
// must apply m_scale first.
void ZEPPrimitiveGeometry::Placement(EulerParameters& rotation, Vec3d& translation) const {
    const std::array<double, 4> rel =
        m_drawing != nullptr ? m_drawing->GetRelRotEulerParams() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
    const std::array<double, 3> relPos =
        m_drawing != nullptr ? m_drawing->GetRelPos() : std::array<double, 3>{0.0, 0.0, 0.0};
    const EulerParameters pose = GetOrientation();
    const osg::Quat qRel(rel[1], rel[2], rel[3], rel[0]);
    const osg::Quat qPose(pose[1], pose[2], pose[3], pose[0]);
    // OpenSceneGraph's products apply the left factor first.
    const osg::Quat q = qRel * qPose;
    // Back to scalar first, the order EulerParameters uses here, from osg::Quat's scalar last.
    rotation = {q.w(), q.x(), q.y(), q.z()};
    translation = qPose * Vec3d(relPos[0], relPos[1], relPos[2]) + GetPosition();
}

void ZEPPrimitiveGeometry::Update(bool rebuildGeometry, bool, bool) {
    if (!rebuildGeometry)
        return;
    // The version is compared for inequality, not order, so a drawing whose version went down also
    // triggers a rebuild.
    if (m_drawing != nullptr && m_drawing->GetSurfaceVersion() != m_builtVersion)
        Build();
    // The placement is worked out even when the mesh is unchanged, because the frame or the
    // relative pose can move without a new surface version.
    EulerParameters rotation;
    Vec3d translation;
    Placement(rotation, translation);
    const osg::Matrixd matrix =
        osg::Matrixd::scale(m_scale) *
        osg::Matrixd::rotate(osg::Quat(rotation[1], rotation[2], rotation[3], rotation[0])) *
        osg::Matrixd::translate(translation);
    GetTransform()->setMatrix(matrix);
    UpdateBoundingSpheres();
}

osg::Node* ZEPPrimitiveGeometry::BuildNode() {
    // Brings geometry and matrix up to date first, so the node is not handed out with a stale
    // placement.
    Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveGeometry::WriteVrml(std::ostream& out) {
    if (m_geometry == nullptr)
        return;
    EulerParameters rotation;
    Vec3d translation;
    Placement(rotation, translation);
    // The stored points are unscaled and unplaced, so the writer needs rotation, scale and
    // translation alongside the geometry.
    WriteGeometryAsVrml(out, *m_geometry, GetCurrentRecord().diffuse, GetCurrentRecord().opacity, nullptr,
                        rotation, m_scale, translation);
}

void ZEPPrimitiveGeometry::WriteX3d(std::ostream& out) {
    if (m_geometry == nullptr)
        return;
    EulerParameters rotation;
    Vec3d translation;
    // Computed afresh from the drawing and the pose rather than read back from the transform's
    // matrix, as in WriteVrml.
    Placement(rotation, translation);
    WriteGeometryAsX3d(out, *m_geometry, GetCurrentRecord().diffuse, nullptr, rotation, m_scale, translation);
}

} // namespace ZEP
