#pragma once
// CModelTreeViewAbstractData: what an object tree remembers across rebuilds: its scroll positions
// ("HScrollPos", "VScrollPos"), the item the user selected last (its complete name and its dotted
// tree path), the open branches, and the view filters (the access levels shown, and the
// initialisation demands, evaluation moments and edit states hidden).

#include "Kivlang/KivFolder.h"

#include <set>
#include <string>

class KivIntVar;

class CModelTreeViewAbstractData : public KivFolder {
    KIV_RUNTIME_CLASS(CModelTreeViewAbstractData)
    CModelTreeViewAbstractData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // A tree's own state: no owner, the name "CModelTreeViewAbstract", Optional, Const, Normal.
    static std::unique_ptr<CModelTreeViewAbstractData> MakeOwn();

    KivIntVar& GetHScrollPos() const { return *HScrollPos; }
    KivIntVar& GetVScrollPos() const { return *VScrollPos; }

    // The access levels whose members are listed at the start: Normal and Detailed.
    static const std::set<int>& DefaultShownAccessLevels();

    KivIntVar* HScrollPos;
    KivIntVar* VScrollPos;
    std::string selectedCompleteName;
    std::string selectedPath;
    std::set<std::string> expandedPaths;
    std::set<int> shownAccessLevels;
    std::set<int> hiddenDemands;
    std::set<int> hiddenEvaluationMoments;
    std::set<int> hiddenEditStates;
};
