#pragma once
// KivVirtualMarkerBVH: a point of a BVH stick-figure model whose global position its BVH input
// records for every imported frame, as if a marker had been placed on the body. It lives in the
// "Markers" folder of a KivInputBVH and points at a reference frame of the model, typically a node
// added to one of its segments:
//
//   KivInputBVH Walk = { FileName = "walk.bvh";
//     Model = { Hips = { Seg = { KivRefNode Pelvis = { sRel = {0.1, 0, 0}; }; }; }; };
//     Markers = { KivVirtualMarkerBVH Pelvis = { RefFramePtr = &.Model.Hips.Seg.Pelvis; }; };
//   };
//
// Each data update of the input fills "Pos" (one row per frame), filters it into "PosFiltered"
// and gives "PosInterpol" the filtered positions as a function of time.

#include "KivStd/values/KivOprBase.h"

class KivFunInterpol;
class KivObjectPtrVar;
class KivOutputFloat;

class KivVirtualMarkerBVH : public KivOprData {
    KIV_RUNTIME_CLASS(KivVirtualMarkerBVH)
    KivVirtualMarkerBVH(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivVirtualMarkerBVH() override;

    KivObjectPtrVar& GetRefFramePtr() const { return *m_refFramePtr; }
    KivOutputFloat& GetPos() const { return *m_pos; }
    KivOutputFloat& GetPosFiltered() const { return *m_posFiltered; }
    KivFunInterpol& GetPosInterpol() const { return *m_posInterpol; }

private:
    KivObjectPtrVar* m_refFramePtr;
    KivOutputFloat* m_pos;
    KivOutputFloat* m_posFiltered;
    KivFunInterpol* m_posInterpol;
};
