#pragma once
// The choices that a go-to request with several answers puts to the user, for the windows of
// every room: the model views and the trees call these functions, and the editor, which owns the
// list dialogs, installs them at start-up. Each hook runs its dialog modally and is replaceable by
// tests. User-interface thread.
//
//   // "Locate in Kivlang" of an object declared at several places:
//   OpenSourceLocations({"/m/arm.kiv ( 12 )", "/m/arm.kiv ( 40 )"});

#include <functional>
#include <string>
#include <vector>

class KivObject;

struct SelectionPopupHooks {
    // Lets the user choose among two or more source locations ("<file> ( <line> )", as a token's
    // location text reads); each location chosen opens in the editor at once. By default the
    // location dialog CScriptTokenSelectionDlg.
    std::function<void(const std::vector<std::string>& locations)> chooseLocation{};
    // Lets the user choose among two or more model objects; each object chosen is shown in the
    // model tree at once. The editor installs its CObjectSelectionDlg; without it the first
    // object is shown.
    std::function<void(const std::vector<KivObject*>& objects)> chooseObject{};
    // Lets the user choose one of the texts: the chosen index after OK, -1 after Cancel. The
    // editor installs its CFileSelectionDlg; without it the answer is -1.
    std::function<int(const std::vector<std::string>& texts)> chooseText{};
};
SelectionPopupHooks& GetSelectionPopupHooks();

// Installs hooks for as long as the object lives; those installed before come back at its end.
class ScopedSelectionPopupHooks {
public:
    explicit ScopedSelectionPopupHooks(SelectionPopupHooks hooks);
    ~ScopedSelectionPopupHooks();
    ScopedSelectionPopupHooks(const ScopedSelectionPopupHooks&) = delete;
    ScopedSelectionPopupHooks& operator=(const ScopedSelectionPopupHooks&) = delete;

private:
    SelectionPopupHooks m_previous;
};

// None: nothing; one: opens it in the editor (OpenScriptFile); several: chooseLocation.
void OpenSourceLocations(const std::vector<std::string>& locations);
// None: nothing; one: shows it in the model tree (ShowObjectInModelTree); several: chooseObject.
void ShowObjectsInModelTree(const std::vector<KivObject*>& objects);
// The index of the text the user chose (chooseText), or -1: cancelled, no texts, or no dialog.
int ChooseAmongTexts(const std::vector<std::string>& texts);
