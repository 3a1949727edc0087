/*
 * Poses a surface's mesh and its optional normal lines at the frame of their drawing. Unlike a
 * scene object that carries the pose in its own transform, this one hands the pose to the two
 * primitives, which combine it with the drawing's relative offset themselves. ShowNormals creates
 * the second primitive and HideNormals drops it, with m_normals null while hidden.
 */
#include "KivModelLib/surfaces/ZEPDrawSurf.h"

#include "KivModelLib/surfaces/KivDrawSurf.h"
#include "KivModelLib/surfaces/ZEPPrimitiveGeometry.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <osg/Group>

#include <algorithm>

namespace ZEP {

ZEPDrawSurf::ZEPDrawSurf(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSurf* drawing,
                         const Vec3d& colour, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing),
      m_colour(colour) {}

ZEPDrawSurf::~ZEPDrawSurf() = default;

void ZEPDrawSurf::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry && m_drawing != nullptr) {
        // The frame's pose, read from the frame now.
        const Kiv3DObject* frame = m_drawing->GetDrawOwner();
        // A drawing without an owner frame is placed at the origin with the identity rotation,
        // written scalar first.
        const std::array<double, 3> position =
            frame != nullptr ? frame->GetDrawPosition() : std::array<double, 3>{0.0, 0.0, 0.0};
        const std::array<double, 4> rotation =
            frame != nullptr ? frame->GetDrawRotation() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
        // The poses must be set before the base's Update below, because the primitives read them
        // when they compute their matrices. Either pointer may be null: the mesh before it is set,
        // the lines while hidden.
        for (ZEPPrimitiveGeometry* primitive : {m_surface, m_normals}) {
            if (primitive == nullptr)
                continue;
            primitive->SetPosition(Vec3d(position[0], position[1], position[2]));
            primitive->SetOrientation(rotation);
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

void ZEPDrawSurf::ShowNormals() {
    if (m_normals != nullptr)
        return;
    // The lines are built at unit scale from the same drawing as the mesh; the first true selects
    // normals mode.
    m_normals =
        new ZEPPrimitiveGeometry(GetContainer(), this, m_drawing, Vec3d(1.0, 1.0, 1.0), m_colour, true, true);
    AddChild(m_normals);
    GetGroup()->addChild(m_normals->GetNode());
    ZEPDrawnOnlyCull::NoteGraphChanged();
    if (auto pending = std::find(m_pending.begin(), m_pending.end(), m_normals); pending != m_pending.end())
        m_pending.erase(pending);
}

void ZEPDrawSurf::HideNormals() {
    if (m_normals == nullptr)
        return;
    RemoveChild(m_normals);
    m_normals = nullptr;
}

} // namespace ZEP
