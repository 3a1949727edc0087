/*
 * Keeps a grid's scroll positions as integer member variables of a language folder, each created
 * by the constructor and set to 0. The two-way class builds on the one-way class and replaces its
 * horizontal accessors, which otherwise report 0 and ignore what they are given.
 */
#include "gui/kit/ZavuvGridViewData.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"

ZavuvGridViewData_1DScroll::ZavuvGridViewData_1DScroll(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      VScrollPos(CreateMember<KivIntVar>(this, "VScrollPos", InitDemand::Obligatory, EvalMoment::Const)) {
    VScrollPos->Data()[0] = 0;
}

// Overwrites both outputs, so a caller is not left with an object or path from an earlier call.
void ZavuvGridViewData_1DScroll::RecallShownObject(KivObject*& object, std::vector<int>& path) const {
    object = nullptr;
    path.clear();
}

ZavuvGridViewData_2DScroll::ZavuvGridViewData_2DScroll(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : ZavuvGridViewData_1DScroll(owner, name, std::move(spec)),
      HScrollPos(CreateMember<KivIntVar>(this, "HScrollPos", InitDemand::Obligatory, EvalMoment::Const)) {
    HScrollPos->Data()[0] = 0;
}

int ZavuvGridViewData_2DScroll::GetHScrollPos() const {
    return HScrollPos->Data()[0];
}

void ZavuvGridViewData_2DScroll::SetHScrollPos(int position) {
    // The empty dimension list gives the variable its shape before element 0 is written.
    HScrollPos->Data().SetDimensions(std::vector<int32_t>{});
    HScrollPos->Data()[0] = position;
}

CChartSerieGridViewData::CChartSerieGridViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : ZavuvGridViewData_1DScroll(owner, name, std::move(spec)) {}
