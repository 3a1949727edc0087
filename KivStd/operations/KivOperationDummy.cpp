/*
 * Opens a run and closes it at once, without steps.
 */
#include "KivStd/operations/KivOperationDummy.h"

void KivOperationDummy::Execute(AWorkerControl* record) {
    BeginExecution(record, "Dummy operation:");
    EndExecution(record, nullptr);
}
