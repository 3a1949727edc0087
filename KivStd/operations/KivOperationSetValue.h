#pragma once
// KivOperationSetValue: assigns the values listed in "Source" to those listed in "Target",
// element by element (one source goes to every target). Each target keeps its data from before
// the assignment for a later Reset Value. A target of another element type or shape than its
// source ends the run; targets assigned before it keep their new values.

#include "KivStd/operations/KivOperation.h"

class KivObjectPtrArray;

class KivOperationSetValue : public KivOperation {
    KIV_RUNTIME_CLASS(KivOperationSetValue)
    KivOperationSetValue(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivObjectPtrArray& GetSource() const { return *m_source; }
    KivObjectPtrArray& GetTarget() const { return *m_target; }

    // "Set Value Operation"; one step in the step count, one step index per target.
    void Execute(AWorkerControl* record) override;

private:
    KivObjectPtrArray* m_source;
    KivObjectPtrArray* m_target;
};
