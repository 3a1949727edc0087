/*
 * Keeps the scroll positions and opened branches of the functions pane as members of a folder,
 * created once in the constructor and reached afterwards through the pointers kept there.
 */
#include "gui/browser/ZavuvGlobalFunctionsViewData.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"

ZavuvGlobalFunctionsViewData::ZavuvGlobalFunctionsViewData(KivFolder* owner, const ACollectedStr& name,
                                                           MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_hScroll(KivIntVar::CreateMember(this, "HScrollPos", InitDemand::Obligatory, EvalMoment::Const)),
      m_vScroll(KivIntVar::CreateMember(this, "VScrollPos", InitDemand::Obligatory, EvalMoment::Const)),
      m_expansions(CreateMember<ZavuvCompositeNameVector>(this, "TreeExpansions", InitDemand::Obligatory,
                                                          EvalMoment::Const)) {}

// Without an owner folder the caller holds the only owning pointer, so the data lasts as long as
// that pointer does.
std::unique_ptr<ZavuvGlobalFunctionsViewData> ZavuvGlobalFunctionsViewData::MakeOwn() {
    auto data = std::make_unique<ZavuvGlobalFunctionsViewData>(
        nullptr, ACollectedStr::Collect("ZavuvGlobalFunctionsViewData"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    data->SetRuntimeClass(GetRuntimeClass());
    return data;
}
