/*
 * Adds indentation, block shifting, commenting and bracket highlighting to a script view. The
 * object is a child of the view and is driven from three sides: the event filter takes the editing
 * keys, the character signal indents after typing, and the idle signal refreshes the bracket marks
 * when the selection has moved. Positions are byte offsets into the Scintilla document. Brace
 * counting and bracket matching leave out comments, which they recognise by the lexer's styles, so
 * text must be styled before it is judged. The block commands build the new text first and replace
 * the range in one undo step.
 */
#include "gui/editor/EditingAids.h"

#include "gui/editor/CExpScriptView.h"
#include "gui/editor/KivlangLexer.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

// A visible character: not a blank, not a control character; UTF-8 bytes count as visible.
bool IsPrintable(int c) {
    // Relies on CharAt masking to 0..255; a negative value for a UTF-8 byte would fail the
    // comparison.
    return c > ' ' && c != 127;
}

} // namespace

EditingAids::EditingAids(CExpScriptView& view) : QObject(&view), m_view(view) {
    // Of looks the object up by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("kivanoEditingAids"));
    view.installEventFilter(this);
    connect(&view, &QsciScintilla::SCN_CHARADDED, this, [this](int character) { OnCharAdded(character); });
    connect(&view, &CExpScriptView::editorIdle, this, [this] { OnIdle(); });
    view.SendScintilla(QsciScintilla::SCI_INDICSETSTYLE, BracketIndicator, QsciScintilla::INDIC_STRAIGHTBOX);
    view.SendScintilla(QsciScintilla::SCI_INDICSETFORE, BracketIndicator, static_cast<long>(BracketColour));
    view.SendScintilla(QsciScintilla::SCI_INDICSETALPHA, BracketIndicator, 255L);
    view.SendScintilla(QsciScintilla::SCI_INDICSETOUTLINEALPHA, BracketIndicator, 255L);
    view.SendScintilla(QsciScintilla::SCI_INDICSETUNDER, BracketIndicator, 1L);
}

// Keeps one object per view: a second one would filter the same keys and indent again. The view is
// the QObject parent and deletes it.
EditingAids& EditingAids::Attach(CExpScriptView& view) {
    if (EditingAids* aids = Of(view))
        return *aids;
    return *new EditingAids(view);
}

EditingAids* EditingAids::Of(CExpScriptView& view) {
    return view.findChild<EditingAids*>(QStringLiteral("kivanoEditingAids"), Qt::FindDirectChildrenOnly);
}

int EditingAids::Length() const {
    return static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETLENGTH));
}

// Gives 0 outside the document, which lets the scanning loops run past either end and stop without
// a bounds check of their own.
int EditingAids::CharAt(int p) const {
    if (p < 0 || p >= Length())
        return 0;
    return static_cast<int>(
        m_view.SendScintilla(QsciScintilla::SCI_GETCHARAT, static_cast<unsigned long>(p)) & 0xFF);
}

int EditingAids::LineStartOf(int p) const {
    const auto line =
        m_view.SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(p));
    return static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line));
}

std::string EditingAids::Text(int start, int end) const {
    if (end <= start)
        return {};
    std::string text(static_cast<std::size_t>(end - start), '\0');
    // Scintilla's pointer holds only until the next call that changes the document, so the bytes
    // are copied at once. The range must lie within the document.
    const auto* bytes = reinterpret_cast<const char*>(m_view.SendScintilla(
        QsciScintilla::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    std::copy(bytes, bytes + (end - start), text.begin());
    return text;
}

// Works on the target range rather than the selection, so callers set the selection themselves
// afterwards where they need one.
void EditingAids::Replace(int start, int end, const std::string& text) {
    m_view.SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, static_cast<unsigned long>(start), end);
    m_view.SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(text.size()),
                         text.c_str());
}

void EditingAids::StyleThrough(int p) const {
    // Only what is not styled yet: a colouring request restyles from where it starts.
    const int styled = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETENDSTYLED));
    // Styles the character at p too, hence the + 1: with 100 bytes styled and p = 149, the bytes
    // 100 to 149 are coloured.
    const int end = std::min(p + 1, Length());
    if (styled >= end)
        return;
    m_view.SendScintilla(QsciScintilla::SCI_COLOURISE, static_cast<unsigned long>(styled),
                         static_cast<long>(end));
}

bool EditingAids::InComment(int p) const {
    if (p < 0 || p >= Length())
        return false;
    StyleThrough(p);
    const auto style = m_view.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(p));
    return style == KivlangLexer::BlockComment || style == KivlangLexer::LineComment;
}

// Gives the indentation for a line that follows p. It walks back from p over blank lines to the
// nearest line with visible text, then adds 2 for each brace left open on that line to the line's
// own indentation. For "  if x {" that is 2 + 2 = 4. A tab counts as one column.
int EditingAids::GetIndentLevel(int p) const {
    if (p <= 0)
        return 0;
    StyleThrough(p);
    int depth = 0;
    int first = -1;
    int q = p;
    for (; q >= 0; --q) {
        const int c = CharAt(q);
        // A newline ends the walk only once visible text was seen, so p may itself be a newline
        // and blank lines are passed over.
        if (c == '\n' && first >= 0)
            break;
        const bool comment = InComment(q);
        if (!comment && c == '{')
            ++depth;
        else if (!comment && c == '}')
            --depth;
        // Going backwards, the last value stored is the leftmost visible character of the line.
        if (IsPrintable(c))
            first = q;
    }
    if (first < 0)
        return 2 * depth;
    // A leading closing brace has already pulled its own line back, so its -1 is taken out again:
    // after "  }" the level is 2, not 0.
    if (CharAt(first) == '}' && !InComment(first))
        ++depth;
    // Here q is the newline before the line, or -1 on the first line, so the bracket gives the
    // number of characters before the first visible one.
    return 2 * depth + (first - q - 1);
}

// Expects p to be the character just typed. A newline indents the line after it; a brace indents
// its own line, and other characters change nothing.
void EditingAids::AutoIndent(int p) {
    StyleThrough(p + 1);
    const int c = CharAt(p);
    const bool comment = InComment(p);
    if (c == '\n') {
        int level = GetIndentLevel(p);
        // Blanks already standing after the break are replaced, not added to, so splitting a line
        // in the middle of a gap does not indent it twice.
        int d = p + 1;
        while (IsBlank(CharAt(d)))
            ++d;
        // Enter between "  {" and "}" puts the closing brace at 4 - 2 = 2, level with its opening
        // line.
        if (CharAt(d) == '}' && !comment)
            level -= 2;
        const std::string blanks(static_cast<std::size_t>(std::max(level, 0)), ' ');
        Replace(p + 1, d, blanks);
        m_view.SendScintilla(QsciScintilla::SCI_GOTOPOS, static_cast<unsigned long>(p + 1 + blanks.size()));
        return;
    }
    if (comment || (c != '{' && c != '}'))
        return;
    // Only a brace that is first on its line is moved; with text before it the line keeps its
    // indentation.
    int q = p - 1;
    while (q >= 0 && IsBlank(CharAt(q)))
        --q;
    if (q >= 0 && CharAt(q) != '\n')
        return;
    const int s = q + 1;
    // The level comes from the lines before this one, as s - 1 is the preceding newline; on the
    // first line it is -1 and gives 0. After a plain line indented by 4, a closing brace goes to
    // 2.
    int level = GetIndentLevel(s - 1) - (c == '}' ? 2 : 0);
    Replace(s, p, std::string(static_cast<std::size_t>(std::max(level, 0)), ' '));
}

// Indents every line of the range afresh from its braces, starting at the beginning of the first
// line. Text after a line's first visible character is copied as it is, and the part of the last
// line beyond end is not touched.
void EditingAids::FormatLines(int start, int end) {
    const int s = LineStartOf(start);
    if (start != end && start != s)
        m_view.SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(s), end);
    StyleThrough(end);
    // The line before the range sets the starting level, so a block formatted inside a function
    // keeps its depth.
    const int base = s > 0 ? GetIndentLevel(s - 1) : 0;
    const std::string text = Text(s, end);
    std::string out;
    int depth = 0;
    bool atLineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const bool brace = ch == '{' || ch == '}';
        // The text is a copy and the document changes only after the loop, so s + i still names
        // the same character and its style.
        const bool comment = brace && InComment(s + static_cast<int>(i));
        if (!atLineStart) {
            out += ch;
        } else if (IsBlank(ch)) {
            continue;
        } else {
            // A closing brace at the start of a line is set one step further out, before it lowers
            // the depth below.
            const int level = base + 2 * depth - (ch == '}' && !comment ? 2 : 0);
            out.append(static_cast<std::size_t>(std::max(level, 0)), ' ');
            out += ch;
            // Makes up for a level cut off at 0. With base 0 and depth 0 a leading closing brace
            // gives -2; depth rises to 1 and the brace brings it back to 0, so the next line
            // starts from 0 rather than from -2.
            if (level < 0)
                depth += -level / 2;
            atLineStart = false;
        }
        if (brace && !comment)
            depth += ch == '{' ? 1 : -1;
        if (ch == '\n')
            atLineStart = true;
    }
    m_view.beginUndoAction();
    Replace(s, end, out);
    m_view.endUndoAction();
    m_view.SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(s),
                         s + static_cast<long>(out.size()));
}

void EditingAids::FormatSelection() {
    const int start = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const int end = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    FormatLines(start, end);
}

// Moves each line by one column: adds a blank in front, or drops one leading blank or tab where
// there is one. The new selection covers the whole result, so the key can be pressed again to move
// further.
void EditingAids::ShiftLines(int start, int end, bool add) {
    const int s = LineStartOf(start);
    const std::string text = Text(s, end);
    std::string out;
    bool atLineStart = true;
    for (const char ch : text) {
        if (atLineStart) {
            atLineStart = false;
            if (add) {
                out += ' ';
            } else if (IsBlank(ch)) {
                continue;
            }
        }
        out += ch;
        if (ch == '\n')
            atLineStart = true;
    }
    m_view.beginUndoAction();
    Replace(s, end, out);
    m_view.endUndoAction();
    m_view.SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(s),
                         s + static_cast<long>(out.size()));
}

// Works on whole lines, and with no selection on the caret's line. The selection is then moved by
// the number of characters added or removed, so it stays on the same text.
void EditingAids::CommentSelection(bool comment) {
    const int start = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const int end = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    const int a = LineStartOf(start);
    int i = end;
    // A selection that ends just behind a newline does not include the line the caret stands on;
    // otherwise the range is extended to the end of the last line.
    const bool endsAtLineStart = start != end && end > 0 && CharAt(end - 1) == '\n';
    if (!endsAtLineStart && CharAt(i) != '\n') {
        const auto line =
            m_view.SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
        i = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, line));
    }
    const std::string text = Text(a, i);
    std::string out;
    int startShift = 0;
    int endShift = 0;
    if (comment) {
        out = "//";
        endShift = 2;
        for (std::size_t k = 0; k < text.size(); ++k) {
            out += text[k];
            // No marker follows a final newline, as that next line is outside the range. For
            // "a\nb" selected from 0 to 3 the result is "//a\n//b" with the selection from 2 to 7.
            if (text[k] == '\n' && k + 1 < text.size()) {
                out += "//";
                endShift += 2;
            }
        }
        startShift = 2;
    } else {
        std::size_t lineBegin = 0;
        bool firstLine = true;
        // The bound includes text.size() so that the empty piece after a final newline is still
        // visited and ends the loop: "//a\n" becomes "a\n" with no extra line.
        while (lineBegin <= text.size()) {
            std::size_t lineEnd = text.find('\n', lineBegin);
            const bool last = lineEnd == std::string::npos;
            if (last)
                lineEnd = text.size();
            const std::string_view line(text.data() + lineBegin, lineEnd - lineBegin);
            std::size_t k = 0;
            while (k < line.size() && IsBlank(line[k]))
                ++k;
            const std::string_view rest = line.substr(k);
            bool remove = false;
            if (rest.starts_with("//")) {
                if (rest.size() >= 3 && rest[2] == '/')
                    remove = rest.size() >= 4 && (rest[3] == '/' || rest[3] == '*');
                else
                    remove = true;
            }
            out.append(line.substr(0, k));
            out.append(remove ? rest.substr(2) : rest);
            if (remove) {
                endShift -= 2;
                // The start moves back by 2 at most and not past its line start: one column into
                // the line it moves by 1, at the line start not at all.
                if (firstLine)
                    startShift = std::max(a - start, -2);
            }
            if (last)
                break;
            out += '\n';
            lineBegin = lineEnd + 1;
            firstLine = false;
        }
    }
    m_view.beginUndoAction();
    Replace(a, i, out);
    m_view.endUndoAction();
    m_view.SendScintilla(QsciScintilla::SCI_SETSEL,
                         static_cast<unsigned long>(std::max(0, start + startShift)),
                         static_cast<long>(std::max(0, end + endShift)));
}

// Marks the bracket at p and its partner and returns true, or removes the marks and returns false
// when p holds no bracket or the partner is not found. Only brackets of the same kind are counted,
// so mixed nesting is not checked.
bool EditingAids::MatchBracket(int p) {
    const int c = CharAt(p);
    int partner = 0;
    int step = 0;
    switch (c) {
    case '(':
        partner = ')';
        step = 1;
        break;
    case '[':
        partner = ']';
        step = 1;
        break;
    case '{':
        partner = '}';
        step = 1;
        break;
    case ')':
        partner = '(';
        step = -1;
        break;
    case ']':
        partner = '[';
        step = -1;
        break;
    case '}':
        partner = '{';
        step = -1;
        break;
    default:
        break;
    }
    int found = -1;
    if (step != 0) {
        // One request for the whole text replaces a small one per character in InComment. Going
        // backwards, the first InComment call already styles all that follows.
        if (step > 0)
            StyleThrough(Length());
        // Counts the bracket at p as open. In "(a(b))" from position 0 the depth goes to 2 at
        // position 2, to 1 at 4 and to 0 at 5, the partner.
        int depth = 1;
        for (int q = p + step; q >= 0; q += step) {
            const int d = CharAt(q);
            if (d == 0)
                break;
            if (InComment(q))
                continue;
            if (d == c)
                ++depth;
            else if (d == partner && --depth == 0) {
                found = q;
                break;
            }
        }
    }
    const int opening = step > 0 ? p : found;
    const int closing = step > 0 ? found : p;
    // An unchanged pair is not cleared first, which avoids needless redrawing.
    if (found < 0 || m_first != opening || m_second != closing)
        ClearBracketHighlight();
    if (found < 0)
        return false;
    m_first = opening;
    m_second = closing;
    m_view.SendScintilla(QsciScintilla::SCI_SETINDICATORCURRENT, BracketIndicator);
    m_view.SendScintilla(QsciScintilla::SCI_SETINDICATORVALUE, 1L);
    m_view.SendScintilla(QsciScintilla::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(m_first), 1L);
    m_view.SendScintilla(QsciScintilla::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(m_second), 1L);
    return true;
}

void EditingAids::ClearBracketHighlight() {
    m_view.SendScintilla(QsciScintilla::SCI_SETINDICATORCURRENT, BracketIndicator);
    // Clears the whole document, because Scintilla moves indicators along with edited text and the
    // stored positions may no longer fit.
    m_view.SendScintilla(QsciScintilla::SCI_INDICATORCLEARRANGE, 0UL, static_cast<long>(Length()));
    m_first = -1;
    m_second = -1;
}

void EditingAids::UpdateBracketHighlight(int selectionStart, int selectionEnd) {
    if (selectionStart != selectionEnd) {
        ClearBracketHighlight();
        return;
    }
    // The character after the caret goes first, then the one before it. With the caret behind
    // "f(x)" the second try, at position 3, finds the pair.
    if (!MatchBracket(selectionStart) && selectionStart > 0)
        MatchBracket(selectionStart - 1);
}

void EditingAids::OnCharAdded(int) {
    if (m_view.isReadOnly())
        return;
    const int caret = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS));
    // The new character ends just before the caret. For a multi-byte one this is its last UTF-8
    // byte, which cannot equal a brace or a newline.
    if (caret > 0)
        AutoIndent(caret - 1);
    // Read after the indentation, which can move the caret. Storing the values keeps the next idle
    // call from repeating the search.
    const int start = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const int end = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    UpdateBracketHighlight(start, end);
    m_lastSelectionStart = start;
    m_lastSelectionEnd = end;
}

void EditingAids::OnIdle() {
    const int start = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const int end = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    // A bracket search may run through the whole text, so idle calls without a moved selection end
    // here.
    if (start == m_lastSelectionStart && end == m_lastSelectionEnd)
        return;
    m_lastSelectionStart = start;
    m_lastSelectionEnd = end;
    UpdateBracketHighlight(start, end);
}

bool EditingAids::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_view || event->type() != QEvent::KeyPress || m_view.isReadOnly())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped so that it does not spoil the exact comparisons below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const int start = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const int end = static_cast<int>(m_view.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    // Control, Alt and Meta combinations are let through, which leaves Ctrl+Tab to others.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
        if (start == end)
            m_view.replaceSelectedText(QStringLiteral("  "));
        else
            ShiftLines(start, end, key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return true;
    }
    if (key->key() == Qt::Key_F8 && modifiers == Qt::AltModifier) {
        // Without a selection the key does nothing but is still used up, so the view does not see
        // it.
        if (start != end)
            FormatSelection();
        return true;
    }
    if (key->key() == Qt::Key_K &&
        (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        // Ctrl+K adds the markers and Ctrl+Shift+K takes them away.
        CommentSelection(modifiers == Qt::ControlModifier);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
