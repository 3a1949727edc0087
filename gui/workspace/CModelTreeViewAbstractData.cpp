/*
 * Sets up the state an object tree keeps, with two scroll members in the folder and filters that
 * at first hide only by access level.
 */
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "Kivlang/KivInt.h"

CModelTreeViewAbstractData::CModelTreeViewAbstractData(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      HScrollPos(KivIntVar::CreateMember(this, "HScrollPos", InitDemand::Obligatory, EvalMoment::Const)),
      VScrollPos(KivIntVar::CreateMember(this, "VScrollPos", InitDemand::Obligatory, EvalMoment::Const)),
      shownAccessLevels(DefaultShownAccessLevels()) {}

std::unique_ptr<CModelTreeViewAbstractData> CModelTreeViewAbstractData::MakeOwn() {
    auto data = std::make_unique<CModelTreeViewAbstractData>(
        nullptr, ACollectedStr::Collect("CModelTreeViewAbstract"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    // The object is made directly and without an owner, so its runtime class is attached here; the
    // caller owns the result.
    data->SetRuntimeClass(GetRuntimeClass());
    return data;
}

const std::set<int>& CModelTreeViewAbstractData::DefaultShownAccessLevels() {
    // Built at the first call; each tree copies it, so changing a tree's filter leaves the default
    // alone.
    static const std::set<int> levels{0, 2};
    return levels;
}
