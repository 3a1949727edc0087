#pragma once
// Showing a model object to the user: its item selected in the main window's model tree, with
// the tree's pane brought to the front, or a message that the object is not in the model. Links
// to objects, the command line and the trees use them. The model tree installs how it selects
// an object; until one is installed, showing an object says that the model tree cannot show it.
// User-interface thread only; the engine holds no job meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class KivObject;
class KivlangApp;

struct ModelTreeHooks {
    // Selects the object's item in the model tree by its complete name and brings the tree's
    // pane to the front.
    std::function<void(KivObject& object)> selectObject{};
    // Hands the model tree window an update hint (400: the model stands at another state, its
    // values are to be shown afresh).
    std::function<void(std::int64_t hint)> update{};
    // The language application whose model the objects are looked up in: the tree's once one is
    // installed, the start's before.
    std::function<KivlangApp*()> application{};
};
// The installed hooks, for the process.
ModelTreeHooks& GetModelTreeHooks();

// Installs hooks for as long as the object lives; those installed before come back at its end.
class ScopedModelTreeHooks {
public:
    explicit ScopedModelTreeHooks(ModelTreeHooks hooks);
    ~ScopedModelTreeHooks();
    ScopedModelTreeHooks(const ScopedModelTreeHooks&) = delete;
    ScopedModelTreeHooks& operator=(const ScopedModelTreeHooks&) = delete;

private:
    ModelTreeHooks m_previous;
};

// Selects the object in the model tree; without an object it reports as ReportObjectNotFound()
// does.
void ShowObjectInModelTree(KivObject* object);
// Looks the object of a complete name ("Main.Arm.Seg") up in the loaded model and shows it, or
// reports that it was not found.
void ShowObjectByName(std::string_view completeName);
// A message box: "Unable to find the object 'name' in the model." (without a name: "Unable to
// find the object in the model."), followed by "\nMaybe it is because the model is not loaded
// properly." unless the model is loaded completely.
void ReportObjectNotFound(std::string_view name);
void ReportObjectNotFound();
// The text of that message box.
std::string ObjectNotFoundText(const std::string* name);
