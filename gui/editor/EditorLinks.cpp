/*
 * Turns the text at the caret into an action: a directive opens its file, and a name leads to a
 * model object or a manual page. Small pattern helpers read the view's text through Scintilla
 * messages, and WordAtCaret feeds both the object search and the help. The search walks the model
 * tree from the main folder and hands the word, the document's path and the caret's line to the
 * scope records of the objects it meets. The model comes from application hooks and may be absent,
 * so its presence is tested before it is used.
 */
#include "gui/editor/EditorLinks.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "core/ACollectedStr.h"
#include "core/ARegularExpression.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/editor/SelectionDialogs.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"

#include <QDesktopServices>
#include <QUrl>

#include <boost/regex.hpp>

#include <filesystem>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// The double-click token: one character; a run of characters that are no brace, semicolon,
// comma, parenthesis, square bracket, word character or white space; a word; a number with
// optional sign, fraction and exponent.
const boost::regex& TokenPattern() {
    // The pattern has to cover a whole span, so the alternatives are tried until one does: "+=" is
    // a run, "x2" a word and "-1.5e+3" a number, while "ab+" fits none of them.
    static const boost::regex pattern(R"(.|[^{};,\(\)\[\]\w\s]+|\w+|-?\d*\.?\d*[eE]?[-+]?\d*)",
                                      boost::regex::perl);
    return pattern;
}

// The view's text read by the directive and word patterns: 0 outside the text.
char ReadViewChar(const ARegMatchState& state) {
    auto* view = static_cast<CExpScriptView*>(state.context);
    const auto length = view->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    if (state.position < 0 || state.position >= length)
        return 0;
    return static_cast<char>(
        view->SendScintilla(QsciScintilla::SCI_GETCHARAT, static_cast<unsigned long>(state.position)));
}

// Compiled patterns are kept by their text for the rest of the run. References into a std::map
// stay valid when later patterns are added, so the returned handle is not disturbed by them.
const ARegularExpression_Impl::Handle& Pattern(const char* text) {
    static std::map<std::string, ARegularExpression_Impl::Handle> patterns;
    auto& handle = patterns[text];
    if (!handle)
        ARegularExpression_Impl::Compile(handle, text);
    return handle;
}

// The position is read and written. Callers take it after a forward match as the offset just past
// the match, and after a backward one as the offset before the match's first character. The
// directive tests also count on a failed match leaving it where it was.
bool MatchAt(CExpScriptView& view, const char* pattern, int& position, bool forward) {
    return ARegularExpression_Impl::MatchSource(Pattern(pattern), &ReadViewChar, &view, position,
                                                forward ? 1 : 0) != 0;
}

std::string Span(CExpScriptView& view, int start, int end) {
    if (end <= start)
        return {};
    std::string text(static_cast<std::size_t>(end - start), '\0');
    // The pointer leads into Scintilla's own buffer and holds only until the text changes, so the
    // bytes are copied out at once.
    const auto* bytes = reinterpret_cast<const char*>(view.SendScintilla(
        QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    std::copy(bytes, bytes + (end - start), text.begin());
    return text;
}

// This is the start of the selection, so with text selected the commands work from its beginning,
// wherever the caret blinks.
int Caret(CExpScriptView& view) {
    return static_cast<int>(view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
}

int Length(CExpScriptView& view) {
    return static_cast<int>(view.SendScintilla(QsciScintilla::SCI_GETLENGTH));
}

// The language application of the editor's documents.
KivlangApp* Application() {
    const ScriptModelHooks& hooks = GetScriptModelHooks();
    return hooks.application ? hooks.application() : nullptr;
}

KivMainFolder* Model() {
    KivlangApp* app = Application();
    return app ? &app->GetMainFolder() : nullptr;
}

// True also means that Model is not null, which is what lets callers dereference it after this
// test.
bool TreeConstructed() {
    const KivMainFolder* model = Model();
    return model && model->GetLoadState() >= KivMainFolder::TreeConstructed;
}

// Goes depth first, asking an object's own two records before its members. The pointers gathered
// belong to the model and hold only as long as it keeps the objects.
void Collect(KivObject& object, std::vector<KivObject*>& found, const ACollectedStr& word,
             const std::string& path, int line) {
    for (const ANameScopeRecord* record : {object.GetDeclarationScope(), object.GetConstructionScope()}) {
        if (record == nullptr)
            continue;
        try {
            record->CollectObjectsAtLocation(found, &word, path.c_str(), line);
        } catch (const fs::filesystem_error&) {
            // A record of a text held in memory names no file on disk: nothing of it is here.
        }
    }
    if (!object.IsFolder())
        return;
    auto& folder = static_cast<KivFolder&>(object);
    for (std::size_t i = 0; i < folder.GetMemberCount(); ++i)
        if (KivObject* member = folder.GetMemberAt(i))
            Collect(*member, found, word, path, line);
}

void ShowObjects(const std::vector<KivObject*>& objects) {
    CObjectSelectionDlg dialog(objects);
    dialog.DoModal();
}

bool OpenReference(int kind, std::string name, std::string anchor) {
    EditorLinkHooks& hooks = GetEditorLinkHooks();
    if (hooks.openReferenceManual)
        return hooks.openReferenceManual(kind, std::move(name), std::move(anchor));
    return OpenReferenceManual(kind, std::move(name), std::move(anchor));
}

void ReportNotInManual(const std::string& word) {
    ShowMessageBox("Unable to find the object '" + word + "' in the Kivlang Reference Manual.", {},
                   MessageBoxIcon::Warning);
}

} // namespace

EditorLinkHooks& GetEditorLinkHooks() {
    static EditorLinkHooks hooks;
    return hooks;
}

// The exchange installs the new hooks and keeps the old ones for the destructor. Nested scopes
// have to end in reverse order, or the wrong hooks are left in place.
ScopedEditorLinkHooks::ScopedEditorLinkHooks(EditorLinkHooks hooks)
    : m_previous(std::exchange(GetEditorLinkHooks(), std::move(hooks))) {}

ScopedEditorLinkHooks::~ScopedEditorLinkHooks() {
    GetEditorLinkHooks() = std::move(m_previous);
}

bool IsEditorToken(std::string_view span) {
    return boost::regex_match(span.begin(), span.end(), TokenPattern());
}

// Each longer span has to be a token itself, as widening stops at the first that is not. In
// "ab+=3;" position 1 grows left to "ab" and stops before "ab+", giving {0, 2}; position 2 cannot
// take "b+", grows right to "+=" and gives {2, 4}.
std::pair<int, int> TokenSpanAt(CExpScriptView& view, int position) {
    const int length = Length(view);
    int e = std::clamp(position, 0, length);
    // At the end of the text the span starts empty, and the first step to the left takes in the
    // last character.
    int i = std::min(e + 1, length);
    while (e > 0 && IsEditorToken(Span(view, e - 1, i)))
        --e;
    while (i < length && IsEditorToken(Span(view, e, i + 1)))
        ++i;
    return {e, i};
}

void SelectTokenAt(CExpScriptView& view, int position) {
    // OpenIncludeAtCaret reads the caret from the view, so the caret is placed first. The token is
    // selected afterwards, in this view, even when a directive opened another file.
    view.SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(position));
    OpenIncludeAtCaret(view);
    const auto [start, end] = TokenSpanAt(view, position);
    view.SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(start), static_cast<long>(end));
}

void OpenIncludeAtCaret(CExpScriptView& view) {
    int p = Caret(view);
    // Goes left from the caret to the nearest # of the same line. The position then lies before
    // the #, and the increment below moves it onto the sign.
    if (!MatchAt(view, "[^#\n\r]*#", p, false))
        return;
    ++p;
    // The path form has a name between the keyword and the quote. Whichever form fits, the
    // position ends just after the opening quote, where the file name starts.
    if (!MatchAt(view, "#include[ \t\n\r]*\"", p, true) && !MatchAt(view, "#import[ \t\n\r]*\"", p, true) &&
        !MatchAt(view, "#path[ \t\n\r]*[_a-zA-Z][_0-9a-zA-Z]*[ \t\n\r]*\"", p, true))
        return;
    const int a = p;
    MatchAt(view, "[^\"\t\n\r]*", p, true);
    const std::string name = Span(view, a, p);
    if (!MatchAt(view, "\"", p, true))
        return;

    const fs::path folder = fs::path(view.GetDocument().GetFilePath()).parent_path();
    std::string path;
    KivMainFolder* model = Model();
    AKivlangParser* parser = model ? model->GetParser() : nullptr;
    if (parser != nullptr) {
        std::string expanded;
        // Result 0 takes the name relative to the document's folder, 1 takes the expanded text,
        // and any other leaves the path empty for the message below. For a document /m/sub/a.txt
        // the name ../lib/b.txt becomes /m/lib/b.txt. An absolute name replaces the folder, as
        // fs::path joins them.
        const int result = parser->ResolvePathText(name, expanded);
        if (result == 0)
            path = (folder / name).lexically_normal().string();
        else if (result == 1)
            path = fs::path(expanded).lexically_normal().string();
    } else {
        path = (folder / name).lexically_normal().string();
    }
    // A name with an opening angle bracket needs the parser to evaluate it, so without one it is
    // refused although a path was put together.
    if (path.empty() || (name.find('<') != std::string::npos && parser == nullptr)) {
        ShowMessageBox("Include path : '" + name +
                           "' cannot be evaluated; the model may need to be loaded.\n",
                       {}, MessageBoxIcon::Warning);
        return;
    }
    // Web pages go to the desktop's own program for them instead of the editor. The endings are
    // compared with their case.
    if (path.ends_with(".html") || path.ends_with(".htm")) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
        return;
    }
    OpenScriptFile(path);
}

std::string WordAtCaret(CExpScriptView& view) {
    // Starting on the character before the caret finds a word that ends there. With two spaces,
    // then foo, and the caret at 5, d goes from 4 back to 1 and the forward match runs from 2 to
    // 5. A run that begins with a digit, such as 12, gives an empty word.
    int d = std::max(0, Caret(view) - 1);
    MatchAt(view, "[_0-9a-zA-Z]*", d, false);
    int end = d + 1;
    if (!MatchAt(view, "[_a-zA-Z][_0-9a-zA-Z]*", end, true))
        return {};
    return Span(view, d + 1, end);
}

std::vector<KivObject*> FindObjectsAtCaret(CExpScriptView& view) {
    std::vector<KivObject*> found;
    const std::string word = WordAtCaret(view);
    const std::string path = view.GetDocument().GetFilePath();
    if (word.empty() || path.empty() || !TreeConstructed())
        return found;
    const int line = view.GetCaretLine();
    // Model can be dereferenced here because TreeConstructed was tested above.
    Collect(*Model(), found, ACollectedStr::Collect(word), path, line);
    return found;
}

void LocateInModelTree(CExpScriptView& view) {
    if (!TreeConstructed()) {
        ShowMessageBox("Model tree not yet constructed.\nThe model may need to be loaded.\n", {},
                       MessageBoxIcon::Information);
        return;
    }
    const std::vector<KivObject*> objects = FindObjectsAtCaret(view);
    if (objects.empty()) {
        ShowMessageBox("No object found at the cursor location.\nPlease place the cursor in an object.\n", {},
                       MessageBoxIcon::Information);
    } else if (objects.size() == 1) {
        ShowObjectInModelTree(objects.front());
    } else if (GetEditorLinkHooks().chooseObject) {
        GetEditorLinkHooks().chooseObject(objects);
    } else {
        ShowObjects(objects);
    }
}

bool LocateInModelTreeEnabled(CExpScriptView& view, bool current) {
    if (!TreeConstructed())
        return current;
    // The last answer, kept while the view and its file, the caret's line, the word and the load
    // stay the same: a model loaded again (the worker's count of loads begun) is searched afresh.
    struct Key {
        // The pointers in the key are compared and not followed.
        const CExpScriptView* view;
        std::string path;
        int line;
        std::string word;
        const KivMainFolder* model;
        int loadState;
        std::int64_t loads;
        bool operator==(const Key&) const = default;
    };
    // One entry serves all views, so two views asked in turn are searched again at each change.
    // The initial key holds null pointers and equals no real key, so the first call searches.
    static Key lastKey{};
    static bool lastAnswer = false;
    const Key key{.view = &view,
                  .path = view.GetDocument().GetFilePath(),
                  .line = view.GetCaretLine(),
                  .word = WordAtCaret(view),
                  .model = Model(),
                  .loadState = Model()->GetLoadState(),
                  .loads = GetWorkerNotifyCount()};
    if (!(key == lastKey)) {
        lastAnswer = !FindObjectsAtCaret(view).empty();
        lastKey = key;
    }
    return lastAnswer;
}

// Tries a class known to the registry, then a member of the global folder, then the object at the
// caret. The first hit ends the search, so a class name wins over a global or an object of the
// same name.
void ShowHelpAtCaret(CExpScriptView& view) {
    const std::string word = WordAtCaret(view);
    if (word.empty()) {
        ReportNotInManual(word);
        return;
    }
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    if (registry.FindCreatable(word) || registry.FindAbstract(word) || registry.FindHidden(word)) {
        OpenReference(ReferenceClass, word, {});
        return;
    }
    if (KivlangApp* app = Application()) {
        if (KivFolder* globals = app->GetGlobalFolder()) {
            for (std::size_t i = 0; i < globals->GetMemberCount(); ++i) {
                KivObject* member = globals->GetMemberAt(i);
                if (member && member->GetName().GetView() == word) {
                    OpenReference(member->IsFolder() ? ReferenceFunction : ReferenceGlobal, word, {});
                    return;
                }
            }
        }
    }
    const std::vector<KivObject*> objects = FindObjectsAtCaret(view);
    // None and several end alike in the message, since neither points to one page.
    if (objects.size() != 1) {
        ReportNotInManual(word);
        return;
    }
    KivObject* object = objects.front();
    ShowObjectInModelTree(object);
    // A folder opens the page of its own runtime class. Another object opens the page of the class
    // named in its declaration, with the object's name as the anchor.
    if (object->IsFolder()) {
        OpenReference(ReferenceClass, object->GetDynamicRuntimeClass()->GetClassName(), {});
        return;
    }
    const ANameScope* declaration = object->GetDeclarationNode();
    const AToken* classToken = declaration ? declaration->GetClassToken() : nullptr;
    if (classToken == nullptr) {
        ReportNotInManual(word);
        return;
    }
    OpenReference(ReferenceClass, std::string(classToken->GetText().GetView()),
                  std::string(object->GetName().GetView()));
}
