#pragma once
// The view state of a grid view as a language folder: its vertical scroll position (and, for the
// two-way scrolling grids, the horizontal one), which the chart document keeps in the window
// state. What object a grid showed is not remembered by these classes: a grid rebuilt without an
// object stays empty until its owner shows one again.

#include "Kivlang/KivFolder.h"

#include <vector>

class KivIntVar;

class ZavuvGridViewData_1DScroll : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvGridViewData_1DScroll)
    ZavuvGridViewData_1DScroll(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    virtual int GetHScrollPos() const { return 0; }
    virtual void SetHScrollPos(int) {}
    // Sets the object to null and empties the path.
    virtual void RecallShownObject(KivObject*& object, std::vector<int>& path) const;
    virtual void RememberShownObject(KivObject*, const std::vector<int>&) {}

    KivIntVar* VScrollPos;
};

class ZavuvGridViewData_2DScroll : public ZavuvGridViewData_1DScroll {
    KIV_RUNTIME_CLASS(ZavuvGridViewData_2DScroll)
    ZavuvGridViewData_2DScroll(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    int GetHScrollPos() const override;
    void SetHScrollPos(int position) override;

    KivIntVar* HScrollPos;
};

// The view state of the chart's series grid, built like the one-way scrolling grid's.
class CChartSerieGridViewData : public ZavuvGridViewData_1DScroll {
    KIV_RUNTIME_CLASS(CChartSerieGridViewData)
    CChartSerieGridViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
