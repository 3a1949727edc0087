#pragma once
// ZavuvGlobalFunctionsViewData: what the "Functions" pane keeps: its tree's scroll positions and the name
// paths of the items the user expanded, in the order of the expansions (each path begins with "Global").

#include "Kivlang/KivFolder.h"

#include <memory>

class KivIntVar;
class ZavuvCompositeNameVector;

class ZavuvGlobalFunctionsViewData : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvGlobalFunctionsViewData)
    // The folder with "HScrollPos", "VScrollPos" and "TreeExpansions", each Obligatory, Const, Normal.
    ZavuvGlobalFunctionsViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // The pane's own state: no owner, the class's name as its name, Obligatory, Const, Normal.
    static std::unique_ptr<ZavuvGlobalFunctionsViewData> MakeOwn();

    KivIntVar& GetHScrollPos() const { return *m_hScroll; }
    KivIntVar& GetVScrollPos() const { return *m_vScroll; }
    ZavuvCompositeNameVector& GetTreeExpansions() const { return *m_expansions; }

private:
    KivIntVar* m_hScroll;
    KivIntVar* m_vScroll;
    ZavuvCompositeNameVector* m_expansions;
};
