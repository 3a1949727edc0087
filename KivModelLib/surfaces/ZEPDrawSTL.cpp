/*
 * Places an STL drawing in the scene and adds or removes its facet-normal lines on demand. Update
 * puts the whole pose into this object's transform, so whatever hangs below it moves along without
 * a pose of its own. ShowNormals and HideNormals use m_normals as their shown flag: null means
 * hidden.
 */
#include "KivModelLib/surfaces/ZEPDrawSTL.h"

#include "KivModelLib/surfaces/KivDrawSTL.h"
#include "KivModelLib/surfaces/ZEPPrimitiveSTLGeometry.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/Quat>

#include <algorithm>
#include <fstream>

namespace ZEP {

ZEPDrawSTL::ZEPDrawSTL(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSTL* drawing,
                       const std::string& path, const Vec3d& scale, const Vec3d& colour,
                       bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing), m_path(path),
      m_scale(scale), m_colour(colour) {}

ZEPDrawSTL::~ZEPDrawSTL() = default;

void ZEPDrawSTL::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // Until SetStlPrimitive has supplied the mesh, the transform is left as it was.
    if (rebuildGeometry && m_stl != nullptr && m_drawing != nullptr) {
        const Kiv3DObject* frame = m_drawing->GetDrawOwner();
        const std::array<double, 3> p =
            frame != nullptr ? frame->GetDrawPosition() : std::array<double, 3>{0.0, 0.0, 0.0};
        const std::array<double, 4> q =
            frame != nullptr ? frame->GetDrawRotation() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
        const std::array<double, 3> relPos = m_drawing->GetRelPos();
        const std::array<double, 4> rel = m_drawing->GetRelRotEulerParams();
        SetPosition(Vec3d(p[0], p[1], p[2]));
        SetRotation(q);
        SetOffsetPosition(Vec3d(relPos[0], relPos[1], relPos[2]));
        SetOffsetRotation(rel);
        // The leftmost factor acts first: offset rotation, offset, frame rotation, frame position.
        // With an offset of (1, 0, 0), a frame turned 90 degrees about z and standing at (0, 0,
        // 5), the drawing's origin goes to (1, 0, 0), then (0, 1, 0), then (0, 1, 5).
        GetTransform()->setMatrix(osg::Matrixd::rotate(osg::Quat(rel[1], rel[2], rel[3], rel[0])) *
                                  osg::Matrixd::translate(relPos[0], relPos[1], relPos[2]) *
                                  osg::Matrixd::rotate(osg::Quat(q[1], q[2], q[3], q[0])) *
                                  osg::Matrixd::translate(p[0], p[1], p[2]));
    }
    // The normal lines sit below the object's transform, which carries the pose already: they
    // keep the identity.
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

void ZEPDrawSTL::ShowNormals() {
    if (m_normals != nullptr)
        return;
    // The stream only tests that the file opens and closes again at once. On failure m_normals
    // stays null, so a later call tries again.
    if (!std::ifstream(m_path).is_open())
        return;
    m_normals = new ZEPPrimitiveSTLGeometry(GetContainer(), this, m_path, m_scale, m_colour, true, true);
    AddChild(m_normals);
    GetGroup()->addChild(m_normals->GetNode());
    ZEPDrawnOnlyCull::NoteGraphChanged();
    if (auto pending = std::find(m_pending.begin(), m_pending.end(), m_normals); pending != m_pending.end())
        m_pending.erase(pending);
}

void ZEPDrawSTL::HideNormals() {
    if (m_normals == nullptr)
        return;
    RemoveChild(m_normals);
    // Cleared so that the next ShowNormals builds new lines instead of returning early.
    m_normals = nullptr;
}

} // namespace ZEP
