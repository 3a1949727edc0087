#include "Kivlang/KivlangApp.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "core/LogTarget.h"

namespace {

KivlangApp*& AppSlot() {
    static KivlangApp* app = nullptr;
    return app;
}

const MemberSpec kMainSpec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};

} // namespace

KivlangApp::KivlangApp() : m_mainFolder(nullptr, ACollectedStr::Collect("Main"), kMainSpec) {
    AppSlot() = this;
    KivTreeRoots::SetModelRoot(&m_mainFolder);
}

KivlangApp::~KivlangApp() {
    if (AppSlot() == this)
        AppSlot() = nullptr;
    if (KivTreeRoots::GetModelRoot() == &m_mainFolder)
        KivTreeRoots::SetModelRoot(nullptr);
}

KivlangApp* KivlangApp::GetApp() {
    return AppSlot();
}

int KivlangApp::LoadModel(AWorkerControl*, const ACollectedStr&, const IADataList*) {
    KivErrorInObject_IncompleteCodedError(
        &m_mainFolder, "Loading a model is not available in this version of Kivano.", AUsrIO::FatalError)
        .Report(__FILE__, __LINE__);
    return 0;
}

int KivlangApp::CloseModel(AWorkerControl*) {
    if (m_mainFolder.IsEmpty())
        return 1;
    LogTargets::System.Info.Printf("\nClosing model...");
    LogTargets::System.Info.Printf("\nDeleting loaded model...");
    while (!m_mainFolder.IsEmpty())
        delete m_mainFolder.GetMembers().back();
    LogTargets::System.Info.Printf("\n...Model deleted.\n");
    return 1;
}

int KivlangApp::OnOperationSelected(AWorkerControl*) {
    return 0;
}

int KivlangApp::RunSelectedOperation(AWorkerControl*) {
    return 0;
}

bool KivlangApp::isPluginActive(std::string) {
    LogTargets::System.Error.Printf("KivlangApp::isPluginActive implementation called. Only the overwritten "
                                    "method is designed to be called.");
    return false;
}

int KivlangApp::RunSelfTest(std::string_view name, int& runCount, int& errorCount) {
    return ALibraryRegistry::Instance().RunSelfTest(name, runCount, errorCount);
}
