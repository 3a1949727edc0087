/*
 * Builds a wire sphere of radius 1 once and afterwards sizes, turns and moves it only through the
 * matrix of its transform. The constructor makes the vertices and colours; the setters for size,
 * scale and extra matrix merely store values, which take effect when Update composes them into the
 * matrix. BuildNode runs Update first, so a newly built node already stands in its place.
 */
#include "zep/interaction/ZEPTrackball.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <algorithm>
#include <cmath>

namespace ZEP {

namespace {

// Ten rings about the z axis and ten about the x axis, one for each polar angle from -pi in
// steps of pi / 5 (below pi), each of forty segments of pi / 20 (below 2 pi), in single precision
// throughout. The rings of phi and
// -phi coincide, and those at -pi and 0 shrink to a point: 1600 vertices, 800 segments.
osg::ref_ptr<osg::Geometry> WireSphere(const osg::Vec4& colour) {
    constexpr float pi = 3.1415927f;
    constexpr float phiStep = 0.62831855f;
    constexpr float thetaStep = 0.15707964f;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    float phi = -pi;
    // The integer counter ends the loop, so rounding in the summed angle cannot add or drop a
    // ring. At ring 2, phi is -3 pi / 5, s about -0.951 and k about -0.309: a circle of radius
    // 0.951 at z = -0.309.
    for (int ring = 0; ring < 10; ++ring, phi += phiStep) {
        const float s = std::sin(phi);
        const float k = std::cos(phi);
        float theta = 0.0f;
        for (int segment = 0; segment < 40; ++segment, theta += thetaStep) {
            vertices->push_back(osg::Vec3(std::cos(theta) * s, std::sin(theta) * s, k));
            vertices->push_back(
                osg::Vec3(std::cos(theta + thetaStep) * s, std::sin(theta + thetaStep) * s, k));
        }
        theta = 0.0f;
        for (int segment = 0; segment < 40; ++segment, theta += thetaStep) {
            vertices->push_back(osg::Vec3(k, std::cos(theta) * s, std::sin(theta) * s));
            vertices->push_back(
                osg::Vec3(k, std::cos(theta + thetaStep) * s, std::sin(theta + thetaStep) * s));
        }
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(static_cast<unsigned>(vertices->size()));
    std::fill(colours->begin(), colours->end(), colour);
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::DrawElementsUInt> lines = new osg::DrawElementsUInt(GL_LINES);
    // GL_LINES takes the indices in pairs, 0-1, 2-3 and so on; each segment stored both its end
    // points, so neighbours share no vertex.
    for (unsigned index = 0; index < vertices->size(); ++index)
        lines->push_back(index);
    geometry->addPrimitiveSet(lines.get());
    return geometry;
}

} // namespace

ZEPTrackball::ZEPTrackball(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part), m_size(0.0) {
    const ViewRecord& shown = GetCurrentRecord();
    m_geometry =
        WireSphere(osg::Vec4(static_cast<float>(shown.diffuse.x()), static_cast<float>(shown.diffuse.y()),
                             static_cast<float>(shown.diffuse.z()), static_cast<float>(shown.opacity)));
    SetDrawable(m_geometry.get());
    // The geometry has no normals to light it by.
    GetGeode()->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    if (GetBackGeode() != nullptr)
        GetBackGeode()->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    AddDrawable(m_geometry.get());
    SetOrientation({1.0, 0.0, 0.0, 0.0});
    m_scale = Vec3d(1.0, 1.0, 1.0);
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
    m_size = 1.0;
    SetCurrentView(container != nullptr ? container->GetCurrentView() : GetCurrentView());
}

ZEPTrackball::~ZEPTrackball() = default;

osg::Geometry* ZEPTrackball::GetGeometry() const {
    return m_geometry.get();
}

void ZEPTrackball::SetExtraMatrix(const double (*matrix)[4]) {
    if (matrix == nullptr)
        return;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m_extraMatrix(row, column) = matrix[row][column];
    m_hasExtraMatrix = true;
}

void ZEPTrackball::Update(bool, bool, bool) {
    osg::Matrixd matrix =
        osg::Matrixd::scale(m_size * m_scale.x(), m_size * m_scale.y(), m_size * m_scale.z());
    // The extra matrix starts all zero and would collapse the sphere, so it takes part only once
    // SetExtraMatrix has filled it.
    if (m_hasExtraMatrix)
        matrix = matrix * m_extraMatrix;
    const EulerParameters e = GetOrientation();
    // Points are row vectors, so the leftmost matrix acts first. With size 2, a quarter turn about
    // z and position (10, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), (0, 2, 0) and then (10, 2,
    // 0). The quaternion takes its scalar part, e[0], last.
    matrix = matrix * osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
             osg::Matrixd::translate(GetPosition());
    GetTransform()->setMatrix(matrix);
    ZEPPrimitive::UpdateBoundingSpheres();
}

osg::Node* ZEPTrackball::BuildNode() {
    if (const ZEPContainer* container = GetContainer())
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    else
        Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

osg::Node* ZEPTrackball::GetNode() {
    // A built node is handed out without an Update, so values set since the last one are not in
    // its matrix yet.
    return IsBuilt() ? GetTransform() : BuildNode();
}

} // namespace ZEP
