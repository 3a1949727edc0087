#pragma once
// KivOperationMacro: runs macro commands as one operation: a macro file ("FileName") and command
// lines ("MacroStr"), in this order. The worker runs them as a macro level of their own and
// returns when they are done.

#include "KivStd/operations/KivOperation.h"

class KivFileVar;
class KivStringArray;

class KivOperationMacro : public KivOperation {
    KIV_RUNTIME_CLASS(KivOperationMacro)
    KivOperationMacro(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivFileVar& GetFileName() const { return *m_fileName; }
    KivStringArray& GetMacroStr() const { return *m_macroStr; }

    // Opens a run titled with the operation's name, queues "runmacro" of the file (when the model
    // gives one) and each line of "MacroStr", lets the worker run them, removes the records the
    // commands left above the run's own, and closes the run. No steps.
    void Execute(AWorkerControl* record) override;

private:
    KivFileVar* m_fileName;
    KivStringArray* m_macroStr;
};
