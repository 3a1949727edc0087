#pragma once
// The model-file editor's editing aids over an editor view: indentation after Enter and after a
// typed brace, re-indenting a selection, shifting lines with Tab and Shift+Tab, commenting and
// uncommenting lines, and the highlight of the bracket pair at the caret. Comments are known by
// the colouring's styles, so braces in comments count for nothing. Indentation is two spaces
// per open brace. Positions are byte positions of the view's UTF-8 text; a byte above 127 is an
// ordinary visible character. Desktop sources only (Qt, QScintilla).

#include <QObject>

#include <string>

class CExpScriptView;

class EditingAids : public QObject {
    Q_OBJECT
public:
    // The indicator that marks the highlighted bracket pair, and its colour (219, 224, 204).
    static constexpr int BracketIndicator = 8;
    static constexpr unsigned BracketColour = 0xCCE0DBu; // Scintilla's 0xBBGGRR

    // Gives the view its aids (owned by the view): typed characters, Tab keys, idle passes.
    static EditingAids& Attach(CExpScriptView& view);
    // The aids of a view, or null for a plain view.
    static EditingAids* Of(CExpScriptView& view);

    // The column a new line after position p starts at: the indentation of the nearest line at
    // or above p that has a visible character, plus two for every brace opened and not closed
    // between that character and p (a closing brace that starts that line does not count).
    int GetIndentLevel(int p) const;
    // After the character at p was typed: Enter indents the new line, a brace that starts its
    // line moves to its level.
    void AutoIndent(int p);
    // Re-indents the lines from the line of start to end.
    void FormatLines(int start, int end);
    // "Format Indentation" over the selection.
    void FormatSelection();
    // Adds one space before each line from the line of start to end, or removes one leading
    // space or tab from each.
    void ShiftLines(int start, int end, bool add);
    // Comments the lines of the selection with "//", or removes one "//" from each.
    void CommentSelection(bool comment);
    // Highlights the bracket at p and its partner; false when p holds no bracket with a partner.
    bool MatchBracket(int p);
    // The caret's bracket, or the one just before the caret; a selection clears the highlight.
    void UpdateBracketHighlight(int selectionStart, int selectionEnd);
    void ClearBracketHighlight();
    // The highlighted pair, or -1 each.
    int HighlightStart() const { return m_first; }
    int HighlightEnd() const { return m_second; }

    // Whether the character at p lies in a comment.
    bool InComment(int p) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EditingAids(CExpScriptView& view);
    int CharAt(int p) const;
    int LineStartOf(int p) const;
    int Length() const;
    std::string Text(int start, int end) const;
    void Replace(int start, int end, const std::string& text);
    void StyleThrough(int p) const;
    void OnCharAdded(int character);
    void OnIdle();

    CExpScriptView& m_view;
    int m_first = -1;
    int m_second = -1;
    int m_lastSelectionStart = -1;
    int m_lastSelectionEnd = -1;
};
