/*
 * Saves and restores the state text of one object in the settings storage. Both directions build
 * the same key and name, so a record is found again only while the pane's class name, its control
 * id and the object's name are what they were at the save. Without a settings storage a save does
 * nothing and a load answers false.
 */
#include "gui/views/PaneStateText.h"

#include "Kivlang/KivFolder.h"
#include "gui/WorkspaceParser/AKivWorkspaceParser.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/shell/WorkspaceState.h"
#include "gui/shell/ZRTSettingsStorage.h"

std::string PaneStateKey8(std::string_view className, int id) {
    return "class " + std::string(className) + std::to_string(id);
}

std::u16string PaneStateKey(std::string_view className, int id) {
    return Utf8ToWideString(PaneStateKey8(className, id));
}

void SaveStateText(std::string_view className, int id, const KivFolder& object) {
    ZRTSettingsStorageI* storage = SettingsStorage();
    if (storage == nullptr)
        return;
    storage->WriteStream(*PropertiesStoragePath, PaneStateKey(className, id),
                         Utf8ToWideString(object.GetName().GetView()), WriteWorkspaceState(object));
}

bool LoadStateText(std::string_view className, int id, KivFolder& object,
                   const std::function<void()>& beforeRead) {
    ZRTSettingsStorageI* storage = SettingsStorage();
    if (storage == nullptr)
        return false;
    const std::string name(object.GetName().GetView());
    const std::string text =
        storage->ReadStream(*PropertiesStoragePath, PaneStateKey(className, id), Utf8ToWideString(name));
    // An empty text counts as no record: it must not reach the parser, and `beforeRead` must not
    // run for it.
    if (text.empty())
        return false;
    // The record is read from memory: no file of the shared temporary folder is involved.
    const std::string place = PaneStateKey8(className, id) + "/" + name;
    // The place tells the parser which record the text came from, as in "class
    // CChartPane3002/COutputDocument2Gen".
    return RestoreWorkspaceStateChecked(object, text, place.c_str(), beforeRead);
}

void DetachParserLinks(KivFolder& object) {
    ClearWorkspaceLinks(object);
}
