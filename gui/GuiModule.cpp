#include "gui/GuiModule.h"

#include "gui/ALibInitMFCEx.h"
#include "gui/guiClassTable.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

namespace {

void StartGui() {
    KivWorkspaceGlobalRoot::CreateInstance();
    KivanoAddShutdownStep("KivWorkspaceGlobalRoot", [] { KivWorkspaceGlobalRoot::DestroyInstance(); });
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
