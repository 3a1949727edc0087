#include "gui/editor/ScriptEditor.h"

#include "gui/editor/EditingAids.h"
#include "gui/editor/KivlangLexer.h"
#include "gui/frame/CExpScriptView.h"

namespace {

void SetUpView(CExpScriptView& view) {
    view.setLexer(new KivlangLexer(&view));
    EditingAids::Attach(view);
}

} // namespace

void InstallScriptEditor() {
    CExpScriptView::SetViewSetup(&SetUpView);
}

void UninstallScriptEditor() {
    CExpScriptView::SetViewSetup({});
}
