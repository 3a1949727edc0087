#include "gui/app/LoadModelInGui.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WriteMarkupFile.h"
#include "gui/shell/MessageBoxes.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/KivStdApp.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivlangApp.h"

#include <string>

namespace {

void Warn(const char* text) {
    ShowMessageBox(text, {}, MessageBoxIcon::Warning);
}

void Broadcast(std::int64_t hint) {
    CKivanoApp* application = CKivanoApp::GetApp();
    if (auto* frame =
            application != nullptr ? dynamic_cast<CMainFrame*>(application->GetMainWindow()) : nullptr)
        frame->BroadcastUpdate(hint);
    else
        GetUpdateManager().NotifyAll(hint, nullptr);
}

} // namespace

void LoadModelInGui(const char* path, int keepDocuments, const char* argument) {
    CKivanoApp* application = CKivanoApp::GetApp();
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (application == nullptr || engine == nullptr)
        return;
    const std::string mainFile = application->GetMainFile();

    // 1. Another model while a plug-in of this one runs: the plug-in is to be closed first.
    if (path != nullptr && mainFile != path) {
        if (auto* language = dynamic_cast<KivStdApp*>(engine->GetApplication())) {
            for (KivGUIPlugin* plugin : language->GetGUIPlugins()) {
                if (plugin != nullptr && plugin->IsRunning()) {
                    Warn("Please exit open model plug-ins before loading a different model.");
                    plugin->Start(); // a running plug-in's window comes to the front
                    return;
                }
            }
        }
    }

    // 2. An operation runs: stop it first, when the user agrees and the engine allows it.
    if (!engine->MayLoad()) {
        if (!engine->MayReset()) {
            Warn("An operation is already running.");
            return;
        }
        if (ShowMessageBox(
                "An operation is already running.\n\nDo you want to stop the running operation first ?", {},
                MessageBoxIcon::Warning, MessageBoxButtons::YesNo) != MessageBoxAnswer::Yes)
            return;
        if (!engine->MayLoad()) {
            if (!engine->MayReset()) {
                Warn("Error: Reset was not possible at this time. Please try again.");
                return;
            }
            if (engine->ResetOperation() == 0)
                WaitForEngineIdle(true);
            if (!engine->MayLoad()) {
                Warn("Model Load could not be initiated at this time. Please try again.");
                return;
            }
        }
    }

    // 3. The open documents saved; a failed save stops the load.
    if (keepDocuments == 0)
        for (CScriptDocument* document : GetOpenScriptDocuments())
            if (!document->SaveIfModified())
                return;

    // 4. The main file and the head of the recent list. The path is copied first: a caller may
    // hand over the main file's own text, which setting the main file replaces.
    if (path != nullptr && *path != '\0') {
        const std::string file(path);
        application->SetMainFile(file);
        if (!GetRecentModelFilesPath().empty())
            WriteMarkupFile(file, "kv:edt", GetRecentModelFilesPath(), false);
    }

    // 5 to 7. The load between its two broadcasts; the worker reports the load itself.
    Broadcast(HintModelLoadAboutToBeRequested);
    engine->LoadModelFile(application->GetMainFile().c_str(), argument != nullptr ? argument : "");
    Broadcast(HintModelLoadRequested);
}
