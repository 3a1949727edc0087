#include "gui/GuiModule.h"

#include "gui/ALibInitMFCEx.h"
#include "gui/editor/ScriptEditor.h"
#include "gui/guiClassTable.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

namespace {

void StartGui() {
    KivWorkspaceGlobalRoot::CreateInstance();
    KivanoAddShutdownStep("KivWorkspaceGlobalRoot", [] { KivWorkspaceGlobalRoot::DestroyInstance(); });
    InstallScriptEditor();
    KivanoAddShutdownStep("ScriptEditor", [] { UninstallScriptEditor(); });
}

} // namespace

KivanoModule GuiModule() {
    return {"gui",
            &RegisterguiClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitMFCEx>(); },
            &StartGui,
            nullptr,
            nullptr};
}
