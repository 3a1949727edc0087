/*
 * Turns arrays of doubles, held by raw pointer, into one OpenSceneGraph mesh under the leaf's
 * transform. A subclass constructor calls AttachFirstMesh to build, attach and colour the first
 * mesh. Later, Update swaps in a new mesh while the container rebuilds geometry, and its own
 * argument separately decides whether matrix and bounds are refreshed. The arrays must still exist
 * at each build.
 */
#include "zep/primitives/ZEPPrimitiveArrayGeometry.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Quat>

namespace ZEP {

// Builds no mesh yet: BuildMesh is pure virtual, and the subclass part does not exist while this
// constructor runs.
ZEPPrimitiveArrayGeometry::ZEPPrimitiveArrayGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                                                     const std::vector<double>* points,
                                                     const std::vector<double>* normals, const Vec3d& scale,
                                                     const Vec3d& colour, bool part)
    : ZEPPrimitive(container, parent, part), m_scale(scale), m_colour(colour), m_points(points),
      m_normals(normals) {
    SetLineLike(true);
    // Points and lines have no faces to cull: one geode draws them once.
    SetFaceMode(GL_FRONT);
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
}

ZEPPrimitiveArrayGeometry::~ZEPPrimitiveArrayGeometry() = default;

osg::Geometry* ZEPPrimitiveArrayGeometry::GetGeometry() const {
    return m_geometry.get();
}

// Nine values give 3 and an empty array gives 0; ten leave a remainder of 1 and give no count.
std::optional<std::size_t> ZEPPrimitiveArrayGeometry::CountTriples(const std::vector<double>* values) {
    if (values == nullptr)
        return std::size_t{0};
    if (values->size() % 3 != 0)
        return std::nullopt;
    return values->size() / 3;
}

void ZEPPrimitiveArrayGeometry::AttachFirstMesh() {
    m_geometry = BuildMesh();
    if (m_geometry != nullptr) {
        m_geometry->setDataVariance(osg::Object::DYNAMIC);
        SetDrawable(m_geometry.get());
        AddDrawable(m_geometry.get());
        PrepareFreshMesh();
    }
    SetColor(m_colour, 1.0, CommonView);
    SetPosition({0.0, 0.0, 0.0});
}

void ZEPPrimitiveArrayGeometry::RebuildMesh() {
    // This reference keeps the StateSet alive once the old geometry is released.
    osg::ref_ptr<osg::StateSet> oldState;
    if (m_geometry != nullptr) {
        oldState = m_geometry->getStateSet();
        RemoveDrawable(m_geometry.get());
        SetDrawable(nullptr);
    }
    m_geometry = BuildMesh();
    if (m_geometry == nullptr)
        return;
    m_geometry->setDataVariance(osg::Object::DYNAMIC);
    if (oldState != nullptr)
        m_geometry->setStateSet(oldState.get());
    SetDrawable(m_geometry.get());
    AddDrawable(m_geometry.get());
    // Also reached when the previous build gave no mesh, as there is then no state to take over.
    if (oldState == nullptr) {
        PrepareFreshMesh();
        SetColor(m_colour, 1.0, CommonView);
        // The material is the leaf's own: the new mesh shows it whatever view is current.
        if (GetMaterialAttribute() != nullptr)
            ApplyMaterialAttribute(GetMaterialAttribute());
    }
}

void ZEPPrimitiveArrayGeometry::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    const ZEPContainer* container = GetContainer();
    if (container != nullptr && container->GetRebuildGeometry())
        RebuildMesh();
    if (!rebuildGeometry)
        return;
    const EulerParameters e = GetOrientation();
    // OpenSceneGraph multiplies row vectors, so the leftmost matrix acts first: with scale 2, no
    // rotation and position (10, 0, 0), point (1, 0, 0) lands at (12, 0, 0). osg::Quat takes the
    // scalar last, hence e[0] at the end.
    GetTransform()->setMatrix(osg::Matrixd::scale(m_scale) *
                              osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                              osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

void ZEPPrimitiveArrayGeometry::UpdateBoundingSpheres() {
    // Clearing comes before the early return so that a leaf that lost its mesh keeps no old
    // sphere.
    ClearBoundingSpheres();
    if (m_geometry == nullptr || !GetGeode()->getBound().valid())
        return;
    ZEPPrimitive::UpdateBoundingSpheres();
}

} // namespace ZEP
