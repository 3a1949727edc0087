#include "gui/GuiModule.h"

#include "gui/ALibInitMFCEx.h"
#include "gui/browser/ComponentTreeRebuild.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/ZavuvGridViewData_1DScroll_SelMem.h"
#include "gui/charts/PlotValueMenus.h"
#include "gui/editor/ScriptEditor.h"
#include "gui/guiClassTable.h"
#include "gui/views/ZEPPickHandler.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

namespace {

// The desktop's classes: the class table's, then the one that its own unit registers.
void RegisterDesktopClasses() {
    RegisterguiClasses();
    RegisterZavuvGridViewData_1DScroll_SelMem();
}

void StartGui() {
    KivWorkspaceGlobalRoot::CreateInstance();
    KivanoAddShutdownStep("KivWorkspaceGlobalRoot", [] { KivWorkspaceGlobalRoot::DestroyInstance(); });
    StartGuiServices();
}

} // namespace

void StartGuiServices() {
    // The classes are registered: the model browser's class tables name their descriptors now.
    FillKeyClassTables();
    KivanoAddShutdownStep("ComponentFolderCache", [] { ComponentFolderCache::Instance().Reset(); });
    InstallScriptEditor();
    // The trees' plot buttons plot into the chart panes.
    SetPlotButtonMaker(&MakeMultiPlotButton);
    KivanoAddShutdownStep("PlotButtonMaker", [] { SetPlotButtonMaker(nullptr); });
    ZEP::InstallWidgetSelectionWait();
    KivanoAddShutdownStep("WidgetSelectionWait", [] { ZEP::UninstallWidgetSelectionWait(); });
    KivanoAddShutdownStep("ScriptEditor", [] { UninstallScriptEditor(); });
}

KivanoModule GuiModule() {
    return {"gui",
            &RegisterDesktopClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitMFCEx>(); },
            &StartGui,
            nullptr,
            nullptr};
}
