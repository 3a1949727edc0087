/*
 * Samples a parametric surface on a regular grid and draws it as unindexed triangles.
 * TessellateParamSurface does the sampling and knows nothing of the scene; the primitive copies
 * its result into one osg::Geometry that it keeps for life. Update compares the surface's change
 * count with the one noted at the last sampling and tessellates again only when it has grown, then
 * sets the leaf's transform.
 */
#include "zep/primitives/ZEPPrimitiveParamGeometry.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>

namespace ZEP {

ParamSurfaceMesh TessellateParamSurface(ParamSurfaceSource& surface) {
    ParamSurfaceMesh mesh;
    if (!surface.IsSampleable())
        return mesh;
    constexpr int n = ParamGridSize;
    const std::array<double, 2> lower = surface.GetParamLowerBounds();
    const std::array<double, 2> upper = surface.GetParamUpperBounds();
    // Each grid point is evaluated once and then copied to the triangles that meet there: 900
    // samples serve 5046 corners.
    std::vector<Vec3d> points(n * n), normals(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Dividing by n - 1 puts the last sample on the upper bound: bounds 0 and 5.8 give
            // steps of 0.2, and i = 29 lands on 5.8.
            const double u = (upper[0] - lower[0]) / (n - 1) * i + lower[0];
            const double v = (upper[1] - lower[1]) / (n - 1) * j + lower[1];
            points[i * n + j] = surface.GetPoint(u, v);
            normals[i * n + j] = surface.GetNormal(u, v);
        }
    mesh.points.reserve(3 * ParamGridCorners);
    mesh.normals.reserve(3 * ParamGridCorners);
    const auto corner = [&](int i, int j) {
        for (int k = 0; k < 3; ++k) {
            mesh.points.push_back(static_cast<float>(points[i * n + j][k]));
            mesh.normals.push_back(static_cast<float>(normals[i * n + j][k]));
        }
    };
    // Cell (0, 0) takes samples 0, 30, 31 and then 0, 31, 1. Both triangles run round the cell in
    // the same sense, which keeps their front faces on one side.
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            corner(i, j);
            corner(i + 1, j);
            corner(i + 1, j + 1);
            corner(i, j);
            corner(i + 1, j + 1);
            corner(i, j + 1);
        }
    return mesh;
}

ZEPPrimitiveParamGeometry::ZEPPrimitiveParamGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                                                     ParamSurfaceSource* surface, const Vec3d& scale,
                                                     const Vec3d& colour, bool part)
    : ZEPPrimitive(container, parent, part), m_scale(scale), m_surface(surface) {
    m_geometry = new osg::Geometry;
    m_geometry->setDataVariance(osg::Object::DYNAMIC);
    m_geometry->setUseDisplayList(false);
    m_geometry->setUseVertexBufferObjects(true);
    // An empty draw call that Tessellate later gives its count. It has to be primitive set 0 and a
    // DrawArrays, because Tessellate casts it without a check; until a sampling succeeds it draws
    // nothing.
    m_geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 0));
    // The parent's scale may stretch the grid unevenly: normals are made unit again.
    m_geometry->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    Tessellate();
    SetDrawable(m_geometry.get());
    AddDrawable(m_geometry.get());
    SetFaceMode(GetFaceMode());
    SetColor(colour, 1.0, CommonView);
    SetPosition(Vec3d(0.0, 0.0, 0.0));
}

ZEPPrimitiveParamGeometry::~ZEPPrimitiveParamGeometry() = default;

// Returns without touching the mesh or the bookkeeping when the surface cannot be sampled, so
// earlier triangles stay and a later Update tries again.
void ZEPPrimitiveParamGeometry::Tessellate() {
    if (m_surface == nullptr || !m_surface->IsSampleable())
        return;
    const ParamSurfaceMesh mesh = TessellateParamSurface(*m_surface);
    const std::size_t corners = mesh.points.size() / 3;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array(static_cast<unsigned int>(corners));
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(static_cast<unsigned int>(corners));
    for (std::size_t c = 0; c < corners; ++c) {
        (*points)[c].set(mesh.points[3 * c], mesh.points[3 * c + 1], mesh.points[3 * c + 2]);
        (*normals)[c].set(mesh.normals[3 * c], mesh.normals[3 * c + 1], mesh.normals[3 * c + 2]);
    }
    // The same drawable takes the new arrays: its StateSet (material, faces, wireframe) stays.
    m_geometry->setVertexArray(points.get());
    m_geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    auto* triangles = static_cast<osg::DrawArrays*>(m_geometry->getPrimitiveSet(0));
    triangles->setCount(static_cast<GLsizei>(corners));
    // The draw call, the buffers on the graphics side and the cached bounds all still describe the
    // previous arrays, so each is marked out of date.
    triangles->dirty();
    m_geometry->dirtyGLObjects();
    m_geometry->dirtyBound();
    m_builtChangeCount = m_surface->GetChangeCount();
    m_geometryBuilt = true;
    ++m_tessellations;
}

void ZEPPrimitiveParamGeometry::Update(bool rebuildGeometry, bool, bool) {
    if (!rebuildGeometry)
        return;
    if (m_surface != nullptr && (!m_geometryBuilt || m_surface->GetChangeCount() > m_builtChangeCount))
        Tessellate();
    // osg::Quat takes the scalar part last, hence e[0] at the end. OSG multiplies row vectors from
    // the left, so the rotation acts before the translation. m_scale is left out of this matrix.
    const EulerParameters e = GetOrientation();
    GetTransform()->setMatrix(osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                              osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

} // namespace ZEP
