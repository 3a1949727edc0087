#pragma once
// ZEP::ZEPStateObject: the leaf side of the scene tree, below the primitives (ZEPPrimitive): the
// container and parent links, the part flag and the bounding spheres that a leaf registers for
// framing the view.

#include "zep/scene/ZEPObject.h"

#include <vector>

namespace ZEP {

class ZEPStateObject : public ZEPObject {
public:
    ZEPStateObject(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
        : m_container(container), m_parent(parent), m_part(part) {}

    osg::Node* BuildNode() override { return nullptr; }
    osg::Node* GetNode() override;
    ZEPContainer* GetContainer() const override { return m_container; }
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override {}
    void MarkGeometryChanged(bool changed) override { m_geometryChanged = changed; }
    // The registered spheres of at least minLevel; with visibleOnly none while the leaf is
    // hidden in the view it shows.
    void AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                               double minLevel) override;
    std::vector<BoundingSphere> GetBoundingSpheres(bool visibleOnly, double minLevel) override;
    void SetBoundingSphereLevel(double level) override;
    void InvalidateBoundingSpheres() override {}
    void SetParent(ZEPCompositeObject* parent) override { m_parent = parent; }
    ZEPCompositeObject* GetParent() const override { return m_parent; }
    ZEPCompositeObject* FindLink() override;
    ZEPCompositeObject* FindIllustrator() override;
    std::string GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                              int elementIndex) override;
    bool Contains(const ZEPObject* object) override { return object == this; }
    void WriteVrml(std::ostream& out) override {}
    void WriteX3d(std::ostream& out) override {}
    bool IsPart() const override { return m_part; }
    void SetPart(bool part) override { m_part = part; }
    void SetMarked(bool marked) override { m_marked = marked; }
    bool MatchesFilter(int filter) const override { return filter == FilterAll || filter == FilterParts; }
    bool IsFrameObject() const override { return false; }

    void AddBoundingSphere(const BoundingSphere& sphere) { m_boundSpheres.push_back(sphere); }
    bool IsMarked() const { return m_marked; }
    bool IsGeometryChanged() const { return m_geometryChanged; }

protected:
    // Whether the leaf is visible in the view it shows now.
    virtual bool IsShown() = 0;
    void ClearBoundingSpheres() { m_boundSpheres.clear(); }
    bool IsBuilt() const { return m_built; }
    void SetBuilt() { m_built = true; }

private:
    ZEPContainer* m_container;
    std::vector<BoundingSphere> m_boundSpheres;
    ZEPCompositeObject* m_parent;
    bool m_part;
    bool m_built = false;
    bool m_marked = false;
    bool m_geometryChanged = false;
};

} // namespace ZEP
