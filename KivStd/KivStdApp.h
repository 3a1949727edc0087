#pragma once
// KivStdApp: the application object of the standard class library, the base of the console and
// desktop applications. Its global folder is the standard global root "Global"; it keeps the
// operation the user selected and runs it when the user or a macro asks.

#include "Kivlang/KivlangApp.h"

class KivOperation;

class KivStdApp : public KivlangApp {
public:
    KivStdApp() = default;

    // The standard global root made at start-up.
    KivFolder* GetGlobalFolder() override;
    // The job's object (a linked reference: its target) becomes the selected operation when it is
    // a KivOperation (1); otherwise the selection is cleared (0).
    int OnOperationSelected(AWorkerControl* job) override;
    // Runs the selected operation (KivOperation::Run): 1; 0 when none is selected.
    int RunSelectedOperation(AWorkerControl* job) override;
    // Forgets the selected operation, also as the process-wide selection, then closes the model.
    int CloseModel(AWorkerControl* job) override;

    KivOperation* GetSelectedOperation() const { return m_selected; }

private:
    KivOperation* m_selected = nullptr;
};
