#pragma once
// KivOperationSequence: runs its member operations one after the other, one step each, and for
// replaying stands for the last of them that holds recorded data. A sequence needs at least one
// operation among its direct members (references count as their targets).

#include "KivStd/operations/KivOperation.h"

template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;

class KivOperationSequence : public KivOperation {
    KIV_RUNTIME_CLASS(KivOperationSequence)
    KivOperationSequence(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The sub-operations: the direct members of class KivOperation, in member order.
    int GetSubOperationCount();
    KivOperation* GetSubOperation(int i);

    // "Operation Sequence:"; one step per sub-operation, which runs under the sequence's record.
    void Execute(AWorkerControl* record) override;
    // The last sub-operation (from the last to the first) that has step data, steps and its step
    // 0 recorded, resolved to its own active operation; null when none qualifies.
    KivOperation* GetActiveOperation() override;
    // Forwarded to the active operation: false and 0 without one.
    bool HasStepData() override;
    int GetStepCount() override;
    bool IsStepAvailable(int i) override;
    bool LoadStep(int i) override;

private:
    KivPick<KivOperation, KivPick_PickPolicy<KivOperation>>* m_operations;
};
