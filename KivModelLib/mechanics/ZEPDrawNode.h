#pragma once
// The scene objects of node drawings:
//
//   ZEPDrawNode   a KivDrawNode: an ellipsoid with the semi-axes of ScaleXYZ at the frame the
//                 drawing belongs to, turned with it; built at once
//   ZEPDrawNodes  a KivDrawNodes: that ellipsoid (the "origin") and a ball at every frame
//                 declared in the frame (radius the smallest of ScaleXYZ); the drawing builds the
//                 spheres itself, for the frames present then
//
// Positions and turns follow the model at every update that rebuilds geometry.

#include "KivStd/scene/ZEPDrawObject.h"

#include <vector>

class KivDrawNode;
class KivDrawNodes;
class KivRefFrame;

namespace ZEP {

class ZEPPrimitiveSphere;

class ZEPDrawNode : public ZEPDrawObject {
public:
    ZEPDrawNode(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawNode* drawing, const Vec3d& scale,
                const Vec3d& colour, bool constructionFlag, bool part);
    ~ZEPDrawNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    // The ellipsoid, opaque; the visible argument is not used.
    virtual bool BuildGeometry(bool visible);
    ZEPPrimitiveSphere* GetSphere() const { return m_sphere; }

private:
    ZEPPrimitiveSphere* m_sphere = nullptr; // child
    Vec3d m_scale;
    Vec3d m_colour;
};

class ZEPDrawNodes : public ZEPDrawObject {
public:
    ZEPDrawNodes(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawNodes* drawing,
                 bool constructionFlag, bool part);
    ~ZEPDrawNodes() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    // The drawing's ellipsoid, a child.
    void SetOrigin(ZEPPrimitiveSphere* origin) { m_origin = origin; }
    // A ball at the frame, a child.
    void AddFrameSphere(KivRefFrame* frame, ZEPPrimitiveSphere* sphere);
    ZEPPrimitiveSphere* GetOrigin() const { return m_origin; }
    const std::vector<ZEPPrimitiveSphere*>& GetSpheres() const { return m_spheres; }
    const std::vector<KivRefFrame*>& GetFrames() const { return m_frames; }

private:
    std::vector<KivRefFrame*> m_frames;
    std::vector<ZEPPrimitiveSphere*> m_spheres; // children
    ZEPPrimitiveSphere* m_origin = nullptr;     // child
};

} // namespace ZEP
