#pragma once
// KivOperationDummy: an operation that only opens and closes a run; a placeholder in sequences
// and a way to check the run protocol of a model.

#include "KivStd/operations/KivOperation.h"

class KivOperationDummy : public KivOperation {
    KIV_RUNTIME_CLASS(KivOperationDummy)
    using KivOperation::KivOperation;

    // "Dummy operation:" opens the run; no steps.
    void Execute(AWorkerControl* record) override;
};
