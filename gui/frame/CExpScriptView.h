#pragma once
// The editor's text view of a model file: the whole text, the first visible line, going to a
// line, and the saved-state marker that tells whether the text matches the file. Desktop
// sources only (Qt, QScintilla).

#include <Qsci/qsciscintilla.h>

#include <string>
#include <string_view>

class CScriptDocument;

class CExpScriptView : public QsciScintilla {
    Q_OBJECT
public:
    // The update hints a document sends to its views: go to the line of a path with a line
    // suffix and show the view; the text was loaded or saved.
    static constexpr int HintGoToLine = 102;
    static constexpr int HintLoadedOrSaved = 109;

    explicit CExpScriptView(CScriptDocument& document, QWidget* parent = nullptr);

    CScriptDocument& GetDocument() const { return m_document; }

    // The whole text, as UTF-8 bytes.
    std::string GetAllText() const;
    void SetAllText(std::string_view text);
    // The first line shown (0 the first line of the text).
    int GetFirstVisibleLine() const;
    void SetFirstVisibleLine(int line);
    // Puts the caret at the start of the line (1 the first line) and scrolls it into view.
    void GoToLine(int line);
    // The line the caret is on (1 the first line).
    int GetCaretLine() const;
    // The text matches the file now (saved-state marker set) or no longer does (the document
    // then counts as modified).
    void SetSavePoint();
    void ResetSavePoint();
    // Whether the text differs from the file: edited since the save point, or declared so.
    bool IsTextModified() const { return m_declaredModified || isModified(); }

    // A document's hint: 102 with a path and its line suffix, 109 after a load or a save.
    void OnUpdate(int hint, std::string_view text);

private:
    CScriptDocument& m_document;
    bool m_declaredModified = false;
};
