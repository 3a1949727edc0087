#pragma once
// AStandardModelViewRegistry: the standard views a model and the system declare
// (KivStandardModelViewDefinition), as the tree the standard-views menu lists, and the one the
// user selected. The selection is kept by object and by complete name: it is carried out on the
// user interface's view (view 2) once the model's scene is built, and the name survives a reload
// of the same model, so that the new scene shows the same standard view. The application keeps
// one (KivStdApp::GetModelViewDefinitions).

#include <string>
#include <string_view>
#include <vector>

class KivFolder;
class KivStandardModelViewDefinition;

class AStandardModelViewRegistry {
public:
    // A definition and the definitions declared inside it (also inside plain folders of it).
    struct Entry {
        KivStandardModelViewDefinition* definition = nullptr;
        std::vector<Entry> children;
    };

    // While a model is loaded: the lists emptied, every object layer of the model handed to the
    // system's standard views it names (AddLayersToStandardViews), then the tree built from the
    // global root and then from the model, members in order; plain folders are looked through,
    // a definition opens a child list. Nothing while no model is loaded.
    void Rebuild();
    // The tree emptied and nothing selected; the selected name stays.
    void ClearLists();
    // ClearLists and no selected name: another model is opened.
    void Reset();
    // Finds the definition by its complete name ("Global.<path>" is looked up in the global root
    // without the prefix first; then the whole name in the global root, then in the model) and
    // keeps it (null when the name names no standard view) and the name. When the scene is built
    // and a definition was found, it is carried out on view 2: true; false otherwise.
    bool SelectByName(std::string_view name);
    // Keeps the definition and its complete name; carries it out on view 2 when the scene is
    // built: true; false otherwise.
    bool SelectDefinition(KivStandardModelViewDefinition* definition);

    const std::vector<Entry>& GetTree() const { return m_tree; }
    const std::string& GetSelectedName() const { return m_selectedName; }
    KivStandardModelViewDefinition* GetSelected() const { return m_selected; }

private:
    // The members of the folder into `list`, recursively (see Rebuild).
    static void AddDefinitions(KivFolder& folder, std::vector<Entry>& list);
    // Carries the definition out on view 2 when the scene is built; false otherwise.
    static bool ApplyToUserInterfaceView(KivStandardModelViewDefinition& definition);

    std::vector<Entry> m_tree;
    std::string m_selectedName;
    KivStandardModelViewDefinition* m_selected = nullptr;
};
