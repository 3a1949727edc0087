#pragma once
// The scene objects of the segment family (shown and hidden together through the class filter
// of segments, 2):
//
//   ZEPDrawSeg            a segment's drawing (KivDrawSeg): the segment's axes (a frame drawing
//                         of the drawing's size), the inertia ellipsoid at the centre of mass and,
//                         when NodesVisible is On, a sphere at every node with a
//                         stick from the segment's origin to it (sphere radius 0.09 s, stick
//                         0.03 s, s the drawing's size); built at once
//   ZEPDrawSegInertia     the inertia ellipsoid alone (KivDrawSegInertia); built on first show
//   ZEPDrawRefFrameNodes  the nodes of any frame (KivDrawRefFrameNodes): spheres of radius
//                         0.018 s and sticks of 0.006 s; built on first show
//
// The ellipsoid has the semi-axes of the uniform solid ellipsoid with the segment's mass and
// principal moments, sits at r + R(q) sCoM and carries its own x, y and z onto the segment's
// principal axes. Nodes and the ellipsoid follow the model at every update that rebuilds
// geometry; which nodes are drawn, and whether there is an ellipsoid, is fixed at the build.

#include "KivStd/scene/ZEPDrawObject.h"

#include <array>
#include <vector>

class Kiv3DObject;
class KivDrawRefFrameNodes;
class KivDrawSeg;
class KivDrawSegInertia;
class KivRefFrame;
class KivRefNode;
class KivSeg;

namespace ZEP {

class ZEPDrawRefFrame;
class ZEPPrimitiveCylinder;
class ZEPPrimitiveSphere;

// The spheres at a frame's nodes and the sticks from the frame's origin to them.
class ZEPNodeSticks {
public:
    // A sphere and a stick per KivRefNode member of the frame that has a position, children of
    // `owner`.
    void Build(ZEPCompositeObject& owner, KivFolder& frame, double sphereRadius, double stickRadius);
    // Spheres at the nodes; sticks from `origin` to them (a node at the origin keeps its stick's
    // last turn, with height 0).
    void Update(const Vec3d& origin);
    const std::vector<KivRefNode*>& GetNodes() const { return m_nodes; }
    const std::vector<ZEPPrimitiveSphere*>& GetSpheres() const { return m_spheres; }
    const std::vector<ZEPPrimitiveCylinder*>& GetSticks() const { return m_sticks; }

private:
    std::vector<KivRefNode*> m_nodes;
    std::vector<ZEPPrimitiveSphere*> m_spheres; // children of the owner
    std::vector<ZEPPrimitiveCylinder*> m_sticks;
};

// Places an ellipsoid of a segment: at r + R(q) sCoM, turned by q, its axes on the principal axes.
void PlaceSegmentEllipsoid(ZEPPrimitiveSphere& ellipsoid, const KivSeg& segment,
                           const std::array<double, 3>& r, const std::array<double, 4>& q);

class ZEPDrawSeg : public ZEPDrawObject {
public:
    // The semi-axes (a, b, c), the last non-degenerate ones, the drawing's size s and its line
    // factor (0.015) as the drawing computed them.
    ZEPDrawSeg(ZEPContainer* container, ZEPCompositeObject* parent, KivSeg* seg, KivDrawSeg* drawSeg,
               const std::array<double, 3>& semiAxes, const std::array<double, 3>& ellipsoidScale,
               double axesSize, double lineFactor, bool constructionFlag, bool part);
    ~ZEPDrawSeg() override;

    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool MatchesFilter(int filter) const override;
    bool OnFirstShow() override;
    // The ellipsoid (unless a semi-axis is 0) and the node spheres and sticks; the colour, the
    // opacity and the visibility in every view.
    virtual bool BuildGeometry(bool visible);

    ZEPPrimitiveSphere* GetEllipsoid() const { return m_comEllipsoid; }
    ZEPDrawRefFrame* GetAxes() const { return m_axes; }
    const ZEPNodeSticks& GetNodeSticks() const { return m_nodeSticks; }

private:
    ZEPNodeSticks m_nodeSticks;
    ZEPPrimitiveSphere* m_comEllipsoid = nullptr; // child
    ZEPDrawRefFrame* m_axes = nullptr;            // child
    KivDrawSeg* m_drawSeg;
    KivSeg* m_seg;
    std::array<double, 3> m_semiAxes;
    std::array<double, 3> m_ellipsoidScale;
    double m_axesSize;
    double m_lineFactor;
    bool m_built = false;
};

class ZEPDrawSegInertia : public ZEPDrawObject {
public:
    ZEPDrawSegInertia(ZEPContainer* container, ZEPCompositeObject* parent, KivSeg* seg,
                      KivDrawSegInertia* drawInertia, const std::array<double, 3>& semiAxes,
                      const std::array<double, 3>& ellipsoidScale, bool constructionFlag, bool part);
    ~ZEPDrawSegInertia() override;

    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool MatchesFilter(int filter) const override;
    bool OnFirstShow() override;
    // The ellipsoid, unless a semi-axis is 0.
    virtual bool BuildGeometry(bool visible);

    ZEPPrimitiveSphere* GetEllipsoid() const { return m_ellipsoid; }
    bool IsBuilt() const { return m_built; }

private:
    ZEPPrimitiveSphere* m_ellipsoid = nullptr; // child
    KivDrawSegInertia* m_drawInertia;
    KivSeg* m_seg;
    std::array<double, 3> m_semiAxes;
    std::array<double, 3> m_ellipsoidScale;
    bool m_built = false;
};

class ZEPDrawRefFrameNodes : public ZEPDrawObject {
public:
    ZEPDrawRefFrameNodes(ZEPContainer* container, ZEPCompositeObject* parent, KivRefFrame* frame,
                         KivDrawRefFrameNodes* drawNodes, double axesSize, double lineFactor,
                         bool constructionFlag, bool part);
    ~ZEPDrawRefFrameNodes() override;

    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool MatchesFilter(int filter) const override;
    bool OnFirstShow() override;
    virtual bool BuildGeometry(bool visible);

    const ZEPNodeSticks& GetNodeSticks() const { return m_nodeSticks; }
    bool IsBuilt() const { return m_built; }

private:
    ZEPNodeSticks m_nodeSticks;
    KivDrawRefFrameNodes* m_drawNodes;
    KivRefFrame* m_frame;
    double m_axesSize;
    double m_lineFactor;
    bool m_built = false;
};

} // namespace ZEP
