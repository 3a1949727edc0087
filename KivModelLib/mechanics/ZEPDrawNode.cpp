/*
 * Shows nodes as spheres that follow the positions and rotations of model objects. ZEPDrawNode
 * creates its one sphere on first show, while ZEPDrawNodes is handed its spheres, each paired with
 * a frame. In both, poses are refreshed only by updates that rebuild geometry.
 */
#include "KivModelLib/mechanics/ZEPDrawNode.h"

#include "KivModelLib/mechanics/KivDrawNode.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"

namespace ZEP {

namespace {

Vec3d ToVec(const std::array<double, 3>& v) {
    return {v[0], v[1], v[2]};
}

} // namespace

ZEPDrawNode::ZEPDrawNode(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawNode* drawing,
                         const Vec3d& scale, const Vec3d& colour, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_scale(scale), m_colour(colour) {}

ZEPDrawNode::~ZEPDrawNode() = default;

// The size stays at 1.0, so proportions come from m_scale alone: a scale of (1, 1, 2) stretches
// the sphere to double along its z axis. No pose is set here; that is left to Update.
bool ZEPDrawNode::BuildGeometry(bool) {
    m_sphere = new ZEPPrimitiveSphere(GetContainer(), this, true);
    m_sphere->SetDetailRatio(0.6);
    m_sphere->SetSize(1.0);
    m_sphere->SetScale(m_scale);
    m_sphere->SetColor(m_colour, 1.0, CommonView);
    m_sphere->SetOpacity(1.0, CommonView, FilterAll);
    AddChild(m_sphere);
    SetShownOnce(true);
    return true;
}

bool ZEPDrawNode::OnFirstShow() {
    // Guards against a second sphere, since BuildGeometry adds a new child each time it runs.
    if (m_sphere == nullptr)
        BuildGeometry(true);
    return true;
}

void ZEPDrawNode::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // Before the first show there is no sphere yet, so only the base update runs.
    if (rebuildGeometry && m_sphere != nullptr) {
        if (const auto* drawing = dynamic_cast<const Kiv3DObject*>(GetDrawObject())) {
            m_sphere->SetPosition(ToVec(drawing->GetDrawPosition()));
            m_sphere->SetOrientation(drawing->GetDrawRotation());
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

ZEPDrawNodes::ZEPDrawNodes(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawNodes* drawing,
                           bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part) {}

ZEPDrawNodes::~ZEPDrawNodes() = default;

// Keeps both lists the same length, because Update pairs them by index and dereferences both
// entries; neither pointer may be null.
void ZEPDrawNodes::AddFrameSphere(KivRefFrame* frame, ZEPPrimitiveSphere* sphere) {
    m_frames.push_back(frame);
    m_spheres.push_back(sphere);
}

void ZEPDrawNodes::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        const auto* drawing = dynamic_cast<const Kiv3DObject*>(GetDrawObject());
        if (m_origin != nullptr && drawing != nullptr) {
            m_origin->SetPosition(ToVec(drawing->GetDrawPosition()));
            m_origin->SetOrientation(drawing->GetDrawRotation());
        }
        for (std::size_t i = 0; i < m_spheres.size(); ++i) {
            m_spheres[i]->SetPosition(ToVec(m_frames[i]->GetDrawPosition()));
            m_spheres[i]->SetOrientation(m_frames[i]->GetDrawRotation());
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
