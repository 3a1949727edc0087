#pragma once
// KivOprSetUI: the folder "Settings" of every operation, which tells how the operation shows
// itself while it runs: "Echo" (its progress lines go to the output), "ModelSceneUpdate" (the
// model view is redrawn after each step), "DisplayPriority" (how prominently the user interface
// offers it) and "SelectOnLoad" (it is the operation selected after a model load).
//
// KivDisplayPriority: the enumeration of that prominence, with the global constants PriorityLow,
// PriorityNormal and PriorityHigh as states; a new value holds PriorityLow.

#include "KivStd/values/KivOprBase.h"
#include "Kivlang/KivEnum.h"

class KivSwitchVar;

class KivDisplayPriority : public KivEnumVar {
    KIV_RUNTIME_CLASS(KivDisplayPriority)
    KivDisplayPriority(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // PriorityLow, PriorityNormal and PriorityHigh of the global root; empty while the global root
    // does not hold all three.
    static const KivEnumStateTable& GetPriorityStates();
};

class KivOprSetUI : public KivOprSet {
    KIV_RUNTIME_CLASS(KivOprSetUI)
    // Echo On, ModelSceneUpdate On, DisplayPriority PriorityNormal, SelectOnLoad Off.
    KivOprSetUI(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    bool IsEchoOn() const;
    bool IsModelSceneUpdateOn() const;
    bool IsSelectOnLoadOn() const;
    KivDisplayPriority& GetDisplayPriority() const { return *m_displayPriority; }

private:
    KivSwitchVar* m_echo;
    KivSwitchVar* m_modelSceneUpdate;
    KivDisplayPriority* m_displayPriority;
    KivSwitchVar* m_selectOnLoad;
};
