#pragma once
// KivDrawSeg: the drawing a model declares inside a segment to show it: the segment's axes, its
// inertia ellipsoid scaled by InertiaScale, and its nodes (NodesVisible). The ellipsoid is that
// of a homogeneous solid ellipsoid with the segment's mass and principal moments; a flat one
// keeps each semi-axis at 5 % of the largest at least. Only a segment may own it. Its scene object
// (ZEP::ZEPDrawSeg) draws the ellipsoid and the nodes.

#include "KivModelLib/mechanics/KivDrawRefFrame.h"

#include <array>
#include <vector>

class KivSeg;
class KivSwitchVar;
class KivVar;

class KivDrawSeg : public KivDrawRefFrame {
    KIV_RUNTIME_CLASS(KivDrawSeg)
    KivDrawSeg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetNodesVisible() const { return *m_nodesVisible; }
    KivVar& GetInertiaScaleMember() const { return *m_inertiaScale; }

    // Binds the segment's mass data and nodes and computes the ellipsoid.
    void UpdateDrawing() override;
    // The semi-axes of the last update, and the last ones whose product was not zero.
    const std::array<double, 3>& GetRadii() const { return m_radii; }
    const std::array<double, 3>& GetLastRadii() const { return m_lastRadii; }
    // InertiaScale as the last update took it (single precision).
    double GetInertiaScale() const { return m_inertiaScaleValue; }
    // The nodes' sRel data, in the order of the segment's nodes, as the last update found them.
    const std::vector<const double*>& GetNodePositions() const { return m_nodePositions; }
    // The cube of half-size GetSize() around the drawing's position.
    std::array<double, 6> GetBoundingBox() const override;
    using KivDrawRefFrame::GetBoundingBox;
    // The segment's scene object, built at once; hidden in every view unless Visible is On. A
    // Face outside the 32-bit integers fails with the numeric conversion's overflow error.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivSeg* Segment() const;

    // --- What the drawing is ----------------------------------------------------------------------
    KivSwitchVar* m_nodesVisible;
    KivVar* m_inertiaScale;

    // --- What the last update found -------------------------------------------------------------------
    const double* m_principalAxes = nullptr;
    std::array<double, 3> m_radii{};
    const double* m_sCoM = nullptr;
    double m_inertiaScaleValue = 0.0;
    std::vector<const double*> m_nodePositions;
    const double* m_moments = nullptr;
    double m_mass = 0.0;
    std::array<double, 3> m_lastRadii{};
};
