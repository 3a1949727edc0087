#pragma once
// KivSystemFolder: the folder kind of the objects that take part in the system's configuration:
// the model root "Main", the global root "Global", styles, messages, documentation objects,
// chart parts, projects and their tasks, model-view definitions and the folders of the "System"
// values. It adds a settings hook that each kind may fill (the "System" values folders hand their
// values to the numerical libraries, for example) and two walks that run it over the system
// folders below: one when the application starts, one while a model loads. The main folder also
// asks its system subfolders which project is active, which modified-values file it names and
// which files it contributes to "Send to".
//
// A model cannot declare a plain system folder; its subclasses are the classes a model uses.

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivPick.h"

#include <optional>
#include <string>
#include <vector>

struct SendToFile;

class KivSystemFolder : public KivFolder {
    KIV_RUNTIME_CLASS(KivSystemFolder)

    // The picker of the folder's system subfolders: each system folder below once, references
    // replaced by their targets.
    using SubfolderPicker = KivPick<KivSystemFolder, KivPickOnce_PickPolicy<KivSystemFolder>>;

    KivSystemFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Whether this is the active project; no in the base.
    virtual bool IsActive() const { return false; }
    // The modified-values file that the folder names; none in the base.
    virtual std::optional<std::string> GetValuesFileName() const { return std::nullopt; }
    // Adds the files that the folder contributes to "Send to" and answers whether it added any;
    // none in the base.
    virtual bool CollectSendToFiles(std::vector<SendToFile>& files) { return false; }
    // The folder's settings hook, then this walk on each system subfolder in member order: the
    // hook runs on the folder and on every system folder below it, depth first.
    virtual void ApplySettingsRecursive();
    // The settings hook and then this walk on each system subfolder in member order; the
    // folder's own hook does not run. The model load runs it on the global and the model root.
    virtual void ConfigureSystemFolder();
    // The per-folder settings hook; nothing in the base.
    virtual void ApplySettings() {}

    SubfolderPicker& GetSystemSubfolders() { return *m_subfolders; }

private:
    SubfolderPicker* m_subfolders; // owned by the folder's picker list
};
