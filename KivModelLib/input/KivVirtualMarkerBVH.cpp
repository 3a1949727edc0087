/*
 * Sets up a marker whose position outputs are produced elsewhere, by the BVH input that owns its
 * folder. The constructor creates the members, closes them to model input, registers both position
 * outputs with the folder and ties the results to the data update of the input. No positions are
 * computed here.
 */
#include "KivModelLib/input/KivVirtualMarkerBVH.h"

#include "KivModelLib/input/KivInputBVH.h"
#include "KivModelLib/mechanics/KivRefFrame.h"

#include "KivStd/functions/KivFunInterpol.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"

#include <memory>

namespace {

// The per-frame shape of the marker outputs: three coordinates. One value for the process.
KivValue* Vec3Template() {
    // Built on first use without an owner and shared by every marker; the static keeps ownership,
    // so callers must not delete the returned pointer.
    static const std::unique_ptr<KivVec3> shape =
        std::make_unique<KivVec3>(nullptr, ACollectedStr::Collect("Vec3"),
                                  MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    return shape.get();
}

} // namespace

KivVirtualMarkerBVH::KivVirtualMarkerBVH(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprData(owner, name, std::move(spec)),
      m_refFramePtr(
          CreateMember<KivObjectPtrVar>(this, "RefFramePtr", InitDemand::Obligatory, EvalMoment::Const)),
      m_pos(CreateMember<KivOutputFloat>(this, "Pos", InitDemand::Denied, EvalMoment::DesignVar)),
      m_posFiltered(
          CreateMember<KivOutputFloat>(this, "PosFiltered", InitDemand::Denied, EvalMoment::DesignVar)),
      m_posInterpol(
          CreateMember<KivFunInterpol>(this, "PosInterpol", InitDemand::Denied, EvalMoment::Const)) {
    m_refFramePtr->AllowClass(KivRefFrame::GetRuntimeClass());
    // Lets the model state explicitly that the marker has no frame, so code that follows the
    // pointer must expect that case.
    m_refFramePtr->AllowClass(KivObjectPtrNone::GetRuntimeClass());
    // The interpolation is filled from the filtered positions, so its own members are closed to
    // the model too; empty member slots are skipped.
    for (std::size_t i = 0; i < m_posInterpol->GetMemberCount(); ++i)
        if (KivObject* member = m_posInterpol->GetMember(i))
            member->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    GetAcceptedOwners().Add(KivOutputFolder::GetRuntimeClass(), false);
    if (auto* folder = dynamic_cast<KivOutputFolder*>(owner)) {
        folder->RegisterOutput(m_pos, Vec3Template());
        folder->RegisterOutput(m_posFiltered, Vec3Template());
    }
    // The input is two levels up, as owner of the folder, so the owner must already be attached to
    // it at construction; otherwise no dependency is added. The casts give the three pointers the
    // one type the braced list needs.
    if (auto* input = dynamic_cast<KivInputBVH*>(owner != nullptr ? owner->GetOwner() : nullptr))
        for (KivValue* value : {static_cast<KivValue*>(m_pos), static_cast<KivValue*>(m_posFiltered),
                                static_cast<KivValue*>(&m_posInterpol->GetDataMember())})
            value->AddDependency(&input->GetUpdData());
}

KivVirtualMarkerBVH::~KivVirtualMarkerBVH() = default;
