/*
 * Puts the answers of a go-to request to the user through one process-wide set of hooks. A single
 * location or object is acted on without a dialog, while a single text is still asked about.
 */
#include "gui/editor/SelectionPopups.h"

#include "gui/editor/CScriptTokenSelectionDlg.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ShowObjectInModelTree.h"

#include <QApplication>

#include <utility>

SelectionPopupHooks& GetSelectionPopupHooks() {
    static SelectionPopupHooks hooks;
    return hooks;
}

// Swaps the whole set: a hook left empty in the new one stays empty for the scope and does not
// fall back to the previous one. Nested scopes must end in reverse order.
ScopedSelectionPopupHooks::ScopedSelectionPopupHooks(SelectionPopupHooks hooks)
    : m_previous(std::exchange(GetSelectionPopupHooks(), std::move(hooks))) {}

ScopedSelectionPopupHooks::~ScopedSelectionPopupHooks() {
    GetSelectionPopupHooks() = std::move(m_previous);
}

void OpenSourceLocations(const std::vector<std::string>& locations) {
    if (locations.empty())
        return;
    if (locations.size() == 1) {
        OpenScriptFile(locations.front());
        return;
    }
    if (const auto& choose = GetSelectionPopupHooks().chooseLocation) {
        choose(locations);
        return;
    }
    CScriptTokenSelectionDlg dialog(locations, QApplication::activeWindow());
    dialog.exec();
}

void ShowObjectsInModelTree(const std::vector<KivObject*>& objects) {
    if (objects.empty())
        return;
    const auto& choose = GetSelectionPopupHooks().chooseObject;
    if (objects.size() == 1 || !choose) {
        ShowObjectInModelTree(objects.front());
        return;
    }
    choose(objects);
}

int ChooseAmongTexts(const std::vector<std::string>& texts) {
    const auto& choose = GetSelectionPopupHooks().chooseText;
    if (texts.empty() || !choose)
        return -1;
    const int index = choose(texts);
    // An index outside the list, such as 3 for three texts, counts as no choice.
    return index >= 0 && index < static_cast<int>(texts.size()) ? index : -1;
}
