#pragma once
// What the model-file editor does with the text under the caret: a double click selects a whole
// token (a number with its exponent, an operator run, a word, one brace) and follows an include,
// import or path directive to its file; "Locate in Model Tree" shows the model object named
// under the caret; "Help" opens the reference page of the class, function, global or object
// named there. Desktop sources only (Qt, QScintilla).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CExpScriptView;
class KivObject;

// Whether a text is one token of the double-click selection as a whole.
bool IsEditorToken(std::string_view span);
// The token span around a position: from the position and the character after it, widened
// left and then right while the span stays one token.
std::pair<int, int> TokenSpanAt(CExpScriptView& view, int position);
// The double click at a position: follows a directive's file, then selects the token there.
void SelectTokenAt(CExpScriptView& view, int position);
// Opens the file named by the directive the caret stands in; nothing outside a directive or
// without its closing quote.
void OpenIncludeAtCaret(CExpScriptView& view);
// The identifier at the caret (the one the caret ends or stands in); empty when none.
std::string WordAtCaret(CExpScriptView& view);
// The model objects whose names are the word at the caret, declared on the caret's line of the
// view's file; none before the model tree is constructed.
std::vector<KivObject*> FindObjectsAtCaret(CExpScriptView& view);
// "Locate in Model Tree" (F12).
void LocateInModelTree(CExpScriptView& view);
// Whether "Locate in Model Tree" is enabled: unchanged (`current`) before the model tree is
// constructed, else whether something is found at the caret. Answers are kept per view, line,
// word and model load (a reload counts as a new load), so that the update pass does not search
// the model again and again.
bool LocateInModelTreeEnabled(CExpScriptView& view, bool current);
// "Help" (F1).
void ShowHelpAtCaret(CExpScriptView& view);

// What the links ask of other parts, replaceable by tests: the reference manual (kind as
// ReferenceKind; by default the shell's OpenReferenceManual) and the choice among several
// objects (by default the object selection dialog, run modally).
struct EditorLinkHooks {
    std::function<bool(int kind, std::string name, std::string anchor)> openReferenceManual;
    std::function<void(const std::vector<KivObject*>& objects)> chooseObject;
};
EditorLinkHooks& GetEditorLinkHooks();
class ScopedEditorLinkHooks {
public:
    explicit ScopedEditorLinkHooks(EditorLinkHooks hooks);
    ~ScopedEditorLinkHooks();
    ScopedEditorLinkHooks(const ScopedEditorLinkHooks&) = delete;
    ScopedEditorLinkHooks& operator=(const ScopedEditorLinkHooks&) = delete;

private:
    EditorLinkHooks m_previous;
};
