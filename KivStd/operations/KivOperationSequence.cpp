/*
 * Runs its member operations in order, one step each, and passes replay requests on to a single
 * member that has recorded data. That member is searched for anew on each request, so the answer
 * follows the data as members run again.
 */
#include "KivStd/operations/KivOperationSequence.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivPick.h"

KivOperationSequence::KivOperationSequence(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)), m_operations(KivPick<KivOperation>::Create(this)) {
    GetExpectedMembers().Expect(KivOperation::GetRuntimeClass(), 1, 0, 0);
}

int KivOperationSequence::GetSubOperationCount() {
    return m_operations->GetSize();
}

KivOperation* KivOperationSequence::GetSubOperation(int i) {
    return m_operations->GetAt(i);
}

void KivOperationSequence::Execute(AWorkerControl* record) {
    const int n = GetSubOperationCount();
    BeginExecution(record, "Operation Sequence:");
    if (record != nullptr)
        record->SetStepCount(n);
    for (int i = 0; i < n; ++i) {
        BeginStep(record, nullptr);
        // The member gets a copy of the pointer, so the record its BeginExecution puts there does
        // not disturb this run's record, which EndStep needs.
        GetSubOperation(i)->Execute(record);
        EndStep(record, nullptr, true);
    }
    EndExecution(record, nullptr);
}

KivOperation* KivOperationSequence::GetActiveOperation() {
    // Counts down, for three members 2, 1, 0, so the last member with data wins.
    for (int i = GetSubOperationCount(); i-- > 0;) {
        KivOperation* operation = GetSubOperation(i);
        // A nested sequence answers these through its own active member, so the call below then
        // finds one.
        if (operation->HasStepData() && operation->GetStepCount() > 0 && operation->IsStepAvailable(0))
            return operation->GetActiveOperation();
    }
    // Unlike the base class, a sequence does not stand for itself; callers must expect null.
    return nullptr;
}

bool KivOperationSequence::HasStepData() {
    return GetActiveOperation() != nullptr;
}

int KivOperationSequence::GetStepCount() {
    KivOperation* active = GetActiveOperation();
    return active != nullptr ? active->GetStepCount() : 0;
}

bool KivOperationSequence::IsStepAvailable(int i) {
    KivOperation* active = GetActiveOperation();
    return active != nullptr && active->IsStepAvailable(i);
}

bool KivOperationSequence::LoadStep(int i) {
    KivOperation* active = GetActiveOperation();
    return active != nullptr && active->LoadStep(i);
}
