// The position update of the shortest-path line: preparation, placement modes and the solution
// of solver versions 3 and 4.

#include "KivModelLib/KivKinSPLine.h"

#include "KivModelLib/KivMechStudyBase.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/ScopeTimer.h"

void KivKinSPLine::UpdatePos() {
    static ScopeTimerRecord record("KivKinSPLine::UpdatePos::1954");
    ScopeTimer timer(record);
    UpdatePosVersion3();
}

void KivKinSPLine::UpdatePosVersion3() {
    ++m_updateCount;
    KivKinMeasureReal::UpdatePos();
    RefreshPoints(0);
    // InitWrapPositions runs when the switch is on or gSPLineInitMode is not 0. With the switch
    // off, only mode 2 also sets m_posInitialised; other nonzero modes leave the flag as it was.
    if (m_initWrapPosForEachStepOnOff->IsOn()) {
        InitWrapPositions();
        m_posInitialised = true;
    } else if (gSPLineInitMode != 0) {
        InitWrapPositions();
        if (gSPLineInitMode == 2)
            m_posInitialised = true;
    }
    // Placement without a solution is tested before mode 1, so the switch wins over the straight
    // mesh. InitWrapPositions can therefore run twice in one update, and the flag is set in either
    // case.
    if (m_initWrapPosOnlyOnOff->IsOn() || gSPLineUpdateMode == 2) {
        InitWrapPositions();
        m_posInitialised = true;
        return;
    }
    if (gSPLineUpdateMode == 1) {
        PlaceMeshStraight();
        m_posInitialised = true;
        return;
    }
    FatalObjectError(this, "The shortest-path solution of KivKinSPLine is not available in this build.");
}
