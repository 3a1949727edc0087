#pragma once
// KivSwitchVar: an on/off setting of a model object (charts, styles, operations, solver options
// and many more have switch members), and a class a model can declare. It is an enumeration
// variable whose only states are the global constants Off and On of the global root; a new
// switch holds Off.

#include "Kivlang/KivEnum.h"

class KivSwitchVar : public KivEnumVar {
    KIV_RUNTIME_CLASS(KivSwitchVar)
    KivSwitchVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Off and On, the members of those names of the global root, in one table for the whole run.
    // Empty while the global root does not hold both.
    static const KivEnumStateTable& GetSwitchStates();

    // True when element 0 holds the global On (the value's data equals that of On).
    bool IsOn() const;
    // Element 0 becomes the global On or Off; nothing while the global root lacks them.
    void SetOn(bool on);
};
