#include "KivStd/KivStdApp.h"

#include "KivStd/KivOperation.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorkerControl.h"

KivFolder* KivStdApp::GetGlobalFolder() {
    return GetKivStdGlobalRoot();
}

int KivStdApp::OnOperationSelected(AWorkerControl* job) {
    KivOperation* operation = KivOperation::DynamicCast(job != nullptr ? job->GetObject() : nullptr);
    m_selected = operation;
    if (operation == nullptr)
        return 0;
    return KivOperation::SetSelectedOperation(operation);
}

int KivStdApp::RunSelectedOperation(AWorkerControl* job) {
    if (m_selected == nullptr)
        return 0;
    m_selected->Run();
    return 1;
}

int KivStdApp::CloseModel(AWorkerControl* job) {
    // The operations go with the model: neither selection may outlive them.
    m_selected = nullptr;
    KivOperation::SetSelectedOperation(nullptr);
    return KivlangApp::CloseModel(job);
}
