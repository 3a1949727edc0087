#pragma once
// The window-state record of a pane that keeps one language object from one run of the desktop
// to the next (the model-view panes their view's properties, the chart panes their chart
// document). The record lives in the settings storage under the properties path: the key is
// "class " + the pane's class name + its control id ("class CChartPane3002"), the name is the
// object's name ("COutputDocument2Gen"), the value the object's window-state text (numbers with
// 7 significant digits). Panes of one class differ only by their control ids.
//
// Loading reads the text from memory through the window-state parser; a damaged record is
// reported in the log and leaves the object as it was.

#include <functional>
#include <string>
#include <string_view>

class KivFolder;

// The key of a pane's record: "class " + class name + id, as UTF-16 (and as UTF-8).
std::u16string PaneStateKey(std::string_view className, int id);
std::string PaneStateKey8(std::string_view className, int id);
// Writes the object's window-state text as the pane's record in the settings storage.
void SaveStateText(std::string_view className, int id, const KivFolder& object);
// Reads the pane's record back into the object. Without a record nothing happens and
// `beforeRead` does not run; a record that does not scan or parse is logged and changes nothing;
// otherwise `beforeRead` runs, then the object takes the record's values. True when it did.
bool LoadStateText(std::string_view className, int id, KivFolder& object,
                   const std::function<void()>& beforeRead = {});
// Clears the links that a parse leaves in the object's tree: each object's declaration scope and
// each value's defining expression (the expressions are not deleted here).
void DetachParserLinks(KivFolder& object);

// The same for a pane class that names itself (`Pane::ClassName`) and answers its id (GetId).
template <class Pane> void SaveStateText(const Pane& pane, const KivFolder& object) {
    SaveStateText(Pane::ClassName, pane.GetId(), object);
}
template <class Pane>
bool LoadStateText(const Pane& pane, KivFolder& object, const std::function<void()>& beforeRead = {}) {
    return LoadStateText(Pane::ClassName, pane.GetId(), object, beforeRead);
}
