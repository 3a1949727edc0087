#pragma once
// ZavuvModelViewData: what a model view remembers about the last model it showed, the
// "ModelViewData" member of the view's window-state folder. "LastValidModel" is On when the last
// model had something to draw; it starts Off at every start of the program, so the first model
// after a start is framed anew. It is not saved with the window layout.

#include "Kivlang/KivFolder.h"

class KivSwitchVar;

class ZavuvModelViewData : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvModelViewData)
    ZavuvModelViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetLastValidModel() const { return *m_lastValidModel; }

private:
    KivSwitchVar* m_lastValidModel;
};
