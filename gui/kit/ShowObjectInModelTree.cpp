/*
 * Turns an object or its complete name into a selection in the model tree, or into a message box
 * when that fails. Both routes use one process-wide set of hooks, which supplies the application
 * to search and the function that selects. A name is first resolved to an object and then takes
 * the same path as a direct request.
 */
#include "gui/kit/ShowObjectInModelTree.h"

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "gui/shell/MessageBoxes.h"

#include <utility>

namespace {

KivMainFolder* Model() {
    const ModelTreeHooks& hooks = GetModelTreeHooks();
    KivlangApp* app = hooks.application ? hooks.application() : nullptr;
    return app ? &app->GetMainFolder() : nullptr;
}

} // namespace

ModelTreeHooks& GetModelTreeHooks() {
    static ModelTreeHooks hooks;
    return hooks;
}

// The exchange puts the new hooks in and keeps the old ones here, so nested scopes must end in
// reverse order of their creation for the right set to come back.
ScopedModelTreeHooks::ScopedModelTreeHooks(ModelTreeHooks hooks)
    : m_previous(std::exchange(GetModelTreeHooks(), std::move(hooks))) {}

ScopedModelTreeHooks::~ScopedModelTreeHooks() {
    GetModelTreeHooks() = std::move(m_previous);
}

std::string ObjectNotFoundText(const std::string* name) {
    std::string text = name ? "Unable to find the object '" + *name + "' in the model."
                            : std::string("Unable to find the object in the model.");
    const KivMainFolder* model = Model();
    if (!model || model->GetLoadState() != KivMainFolder::Loaded)
        text += "\nMaybe it is because the model is not loaded properly.";
    return text;
}

void ReportObjectNotFound(std::string_view name) {
    const std::string text(name);
    ShowMessageBox(ObjectNotFoundText(&text));
}

void ReportObjectNotFound() {
    ShowMessageBox(ObjectNotFoundText(nullptr));
}

void ShowObjectInModelTree(KivObject* object) {
    if (object == nullptr) {
        ReportObjectNotFound();
        return;
    }
    const ModelTreeHooks& hooks = GetModelTreeHooks();
    if (!hooks.selectObject) {
        ShowMessageBox("Unable to show the object '" + KivObject::GetCompleteName(object) +
                       "': the model tree is not available.");
        return;
    }
    hooks.selectObject(*object);
}

void ShowObjectByName(std::string_view completeName) {
    KivMainFolder* model = Model();
    KivObject* object = nullptr;
    // A model that is not completely loaded is searched too. An empty name skips the search and is
    // reported as not found, with nothing between the quotes.
    if (model && model->GetLoadState() > KivMainFolder::NoModel && !completeName.empty())
        object = model->FindMember(completeName);
    if (object == nullptr) {
        ReportObjectNotFound(completeName);
        return;
    }
    ShowObjectInModelTree(object);
}
