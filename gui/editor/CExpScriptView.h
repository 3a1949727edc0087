#pragma once
// The editor's text view of a model file: the whole text, the first visible line, going to a
// line, and the saved-state marker that tells whether the text matches the file. Desktop
// sources only (Qt, QScintilla).

#include <Qsci/qsciscintilla.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CScriptDocument;
class QTimer;

class CExpScriptView : public QsciScintilla {
    Q_OBJECT
public:
    // The update hints a document sends to its views: go to the line of a path with a line
    // suffix and show the view; the text was loaded or saved.
    static constexpr int HintGoToLine = 102;
    static constexpr int HintLoadedOrSaved = 109;

    explicit CExpScriptView(CScriptDocument& document, QWidget* parent = nullptr);
    ~CExpScriptView() override;

    // What the editor adds to every new view (colouring, editing aids, commands), installed once
    // by the editor at start-up; a view made before that stays plain.
    using ViewSetup = std::function<void(CExpScriptView& view)>;
    static void SetViewSetup(ViewSetup setup);

    CScriptDocument& GetDocument() const { return m_document; }

    // The whole text, as UTF-8 bytes.
    std::string GetAllText() const;
    void SetAllText(std::string_view text);
    // The first line shown (0 the first line of the text).
    int GetFirstVisibleLine() const;
    void SetFirstVisibleLine(int line);
    // Puts the caret at the start of the line (1 the first line) and shows that line as the
    // third visible line.
    void SelectLine(int line);
    // A message box when a line is longer than 3000 characters (the editor may then wrap it and
    // report positions inexactly); true when it was shown.
    bool WarnOfLongLines();
    static constexpr int LongLine = 3000;
    // The line the caret is on (1 the first line).
    int GetCaretLine() const;
    // The text matches the file now (saved-state marker set) or no longer does (the document
    // then counts as modified).
    void SetSavePoint();
    void ResetSavePoint();
    // Whether the text differs from the file: edited since the save point, or declared so. An
    // edit counts at once; the next idle pass compares the text's fingerprint with the one of the
    // saved text, so an edit undone or typed back no longer counts.
    bool IsTextModified() const { return m_declaredModified || (isModified() && m_textDiffers); }

    // The idle pass of the view (the main window runs it for every open view at its idle pass): the modified
    // mark from the fingerprint, then editorIdle() for the editor's own idle work. False: no more idle work
    // wanted.
    bool OnEditorIdle();
    // The status line's caret panes: "Ln 12" (1 the first line) and "Col 5", counted in
    // characters from the line's start (1 the first column).
    std::string GetLineStatusText() const;
    std::string GetColumnStatusText() const;

    // A document's hint: 102 with a path and its line suffix, 109 after a load or a save.
    void OnUpdate(int hint, std::string_view text);

    // The caret blinks while the user works in the view, and stands still (shown) once this long
    // has passed without a key, a click, a turn of the wheel or the focus coming back: an editor
    // left alone wakes the program no more.
    static constexpr int kCaretBlinkMilliseconds = 10000;
    bool IsCaretBlinking() const { return m_caretBlinking; }

signals:
    void editorIdle();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The user's hand in the view: the caret blinks again, for kCaretBlinkMilliseconds more.
    void KeepCaretBlinking();
    void StopCaretBlinking();
    void SetTextDiffers(bool differs);
    std::uint64_t HashOfText() const;

    CScriptDocument& m_document;
    bool m_declaredModified = false;
    // The fingerprint of the text as last loaded or saved, and whether the text differs from it
    // (as far as the last change or idle pass knows).
    std::uint64_t m_savedHash = 0;
    bool m_textDiffers = true;
    // The blinking caret's period as the editor set it, and the end of its blinking.
    int m_caretPeriod = 0;
    bool m_caretBlinking = true;
    QTimer* m_caretBlinkEnd = nullptr;
};
