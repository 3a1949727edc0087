/*
 * Turns the mass and principal moments of the owning segment into the semi-axes of an equivalent
 * solid ellipsoid and hands them to a scene object. UpdateDrawing reads the segment, derives
 * m_radii and the drawing size, and notes where the node positions are stored. BuildSceneComposite
 * asks for a geometry update first, because the scene object receives the radii and the size
 * through its constructor. Apart from the mass and the scale, the segment's data is held by
 * pointer, so those pointers must not outlive the segment's arrays.
 */
#include "KivModelLib/mechanics/KivDrawSeg.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/ZEPDrawSeg.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cmath>

KivDrawSeg::KivDrawSeg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawRefFrame(owner, name, std::move(spec)),
      m_nodesVisible(
          CreateMember<KivSwitchVar>(this, "NodesVisible", InitDemand::Optional, EvalMoment::Const)),
      m_inertiaScale(CreateMember<KivVar>(this, "InertiaScale", InitDemand::Optional, EvalMoment::Const)) {
    m_nodesVisible->SetOn(true);
    m_inertiaScale->Data()[0] = 1.0;
    // Cleared first so that no owner class accepted by the base constructor stays in the list.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivSeg::GetRuntimeClass(), true);
    FixScale();
}

KivSeg* KivDrawSeg::Segment() const {
    return KivSeg::DynamicCast(GetOwner());
}

void KivDrawSeg::UpdateDrawing() {
    KivSeg* segment = Segment();
    // Without a segment, the values of the previous update all stay as they were.
    if (segment == nullptr)
        return;
    m_mass = segment->GetMass();
    m_sCoM = segment->GetSCoMMember().Data().DoubleElements();
    m_moments = segment->GetPrincipalMoments();
    m_principalAxes = segment->GetPrincipalAxes();
    // The round trip through float drops digits on purpose: 0.1 becomes about 0.1000000015, and
    // the radii use that rounded value.
    m_inertiaScaleValue = static_cast<double>(static_cast<float>(m_inertiaScale->Data()[0]));

    const int count = segment->GetNodeCount();
    m_nodePositions.clear();
    m_nodePositions.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_nodePositions.push_back(segment->GetNode(i)->GetSRel().Data().DoubleElements());

    const double k = m_inertiaScaleValue;
    double size = k;
    m_radii = {0.0, 0.0, 0.0};
    // A solid ellipsoid has lx = m/5 (b² + c²) and so on, hence a² = 2.5 (ly + lz - lx) / m. With
    // mass 5, moments (13, 10, 5) and k = 1 the radicands 2, 8 and 18 give the semi-axes 1, 2 and
    // 3. Without mass the radii stay zero and the size is k.
    if (m_mass > 0.0) {
        const double lx = m_moments[0], ly = m_moments[1], lz = m_moments[2];
        const auto semiAxis = [&](double radicand) {
            // Moments that no solid body can have make the radicand negative; zero replaces the
            // NaN that sqrt would return.
            return radicand > 0.0 ? k * std::sqrt(radicand * 2.5 / m_mass) : 0.0;
        };
        m_radii = {semiAxis(lz + ly - lx), semiAxis(lz + lx - ly), semiAxis(ly + lx - lz)};
        const double largest = std::max({m_radii[0], m_radii[1], m_radii[2]});
        // With semi-axes 3, 2 and 0 the last becomes 0.15. If all three are zero, the floor is
        // zero too and they stay so.
        for (double& r : m_radii)
            r = std::max(r, 0.05 * largest);
        size = 1.25 * largest;
    }
    SetSize(size);
    // A massless update leaves m_lastRadii at the last ellipsoid that had volume.
    if (m_radii[0] * m_radii[1] * m_radii[2] != 0.0)
        m_lastRadii = m_radii;
}

std::array<double, 6> KivDrawSeg::GetBoundingBox() const {
    const std::array<double, 3> at = GetDrawPosition();
    const double h = GetSize();
    return {at[0] - h, at[1] - h, at[2] - h, at[0] + h, at[1] + h, at[2] + h};
}

ZEP::ZEPObject* KivDrawSeg::BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                                bool part) {
    // Face is not drawn, but a value outside the integers is refused as the scene always has.
    static_cast<void>(boost::numeric_cast<std::int32_t>(std::trunc(GetFace().Data()[0])));
    // The ellipsoid of the segment's mass data as it is now, whether a geometry pass ran or not.
    UpdateGeometry();
    auto* sceneObject = new ZEP::ZEPDrawSeg(container, parent, Segment(), this, m_radii, m_lastRadii,
                                            GetSize(), 0.015, false, part);
    sceneObject->BuildGeometry(true);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
