// The editor's editing aids through the keyboard: indentation after Enter and a typed brace,
// "Format Indentation", commenting and uncommenting lines, Tab and Shift+Tab over lines, and the
// highlight of the bracket pair at the caret, read back from the indicator and the drawn view.

#include "gui/editor/EditingAids.h"
#include "gui/tests/editor/EditorTestSupport.h"

#include <QImage>
#include <QTest>

namespace {

using editortest::EditorTest;

// A text with its selection marked: "|" the caret, or "<" and ">" around a selection.
struct MarkedText {
    // The text without its marks, as it goes into the editor.
    std::string text;
    // Byte offsets into text, not character counts: a letter such as \xC3\xA9 takes two. The
    // editor's positions count the same way.
    int start = 0;
    int end = 0;
};

// Each mark takes the length of the text gathered so far as its offset, so marks are not counted
// themselves: "<a\nb>" gives "a\nb" with start 0 and end 3. Without a mark both offsets stay 0.
// The three mark characters cannot be part of a test text.
MarkedText Parse(const std::string& marked) {
    MarkedText result;
    for (const char c : marked) {
        if (c == '|') {
            result.start = result.end = static_cast<int>(result.text.size());
        } else if (c == '<') {
            result.start = static_cast<int>(result.text.size());
        } else if (c == '>') {
            result.end = static_cast<int>(result.text.size());
        } else {
            result.text += c;
        }
    }
    return result;
}

// The reverse of Parse, so that text and selection can be compared as one string. Equal offsets
// mean an empty selection and give the caret mark.
std::string Mark(const std::string& text, int start, int end) {
    std::string marked = text;
    if (start == end) {
        marked.insert(static_cast<std::size_t>(start), "|");
    } else {
        // The end mark goes in first, because inserting at start would shift everything behind it:
        // for "a\nb" with 0 and 3, ">" at 3 and then "<" at 0 gives "<a\nb>".
        marked.insert(static_cast<std::size_t>(end), ">");
        marked.insert(static_cast<std::size_t>(start), "<");
    }
    return marked;
}

class EditingAidsTest : public EditorTest {
protected:
    // Gives null if the document did not open, which callers check. The selection runs from start
    // to end with the caret at the end.
    CExpScriptView* OpenMarked(const std::string& marked) {
        const MarkedText m = Parse(marked);
        CExpScriptView* view = Open(m.text);
        if (view)
            view->SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(m.start),
                                static_cast<long>(m.end));
        return view;
    }
    // The editor reports the smaller position as the start whichever way the selection was made,
    // so the side the caret is on is not compared.
    static std::string Marked(CExpScriptView& view) {
        return Mark(view.GetAllText(),
                    static_cast<int>(view.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)),
                    static_cast<int>(view.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND)));
    }
};

TEST_F(EditingAidsTest, KeysIndentShiftAndCommentLines) {
    struct Case {
        const char* name;
        std::string before;
        // Shift+Tab is tried in both forms a key event can have, Key_Tab with Shift and
        // Key_Backtab.
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string after;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // One level is two blanks. For the tabs case of Format Indentation, "b = {" stands at level 1
    // and gets 2, "c;" at level 2 gets 4, the empty line also gets 4, and a line starting with "}"
    // drops a level first, so it gets 2. A selection ending at a line start leaves that line out:
    // in "<a\n>b\n" only "a" is commented.
    const Case cases[] = {
        {"Enter after an open brace", "  a = {|", Qt::Key_Return, none, "  a = {\n    |"},
        {"Enter before a closing brace", "  a = {|}", Qt::Key_Return, none, "  a = {\n  |}"},
        {"Enter after balanced braces", "  a = {};|\nb;", Qt::Key_Return, none, "  a = {};\n  |\nb;"},
        {"Enter after a line starting with }", "a = {\n    x;\n  }|", Qt::Key_Return, none,
         "a = {\n    x;\n  }\n  |"},
        {"Enter after a brace in a line comment", "  a; // {|", Qt::Key_Return, none, "  a; // {\n  |"},
        {"Enter after a brace in a block comment", "/* {|", Qt::Key_Return, none, "/* {\n|"},
        {"Enter after UTF-8 letters", "  \xC3\xA9 = {|", Qt::Key_Return, none, "  \xC3\xA9 = {\n    |"},
        {"Tab without a selection", "a|b", Qt::Key_Tab, none, "a  |b"},
        {"Tab over three lines", "<a\nb\nc>", Qt::Key_Tab, none, "< a\n b\n c>"},
        {"Shift+Tab over three lines", "< a\n\tb\nc>", Qt::Key_Tab, Qt::ShiftModifier, "<a\nb\nc>"},
        {"Shift+Tab from inside the first line", " a<b\n  c>", Qt::Key_Backtab, Qt::ShiftModifier,
         "<ab\n c>"},
        {"Format Indentation over tabs and mixed blanks", "<a = {\n\tb = {\n   c;\n\n\t}\n}\n>", Qt::Key_F8,
         Qt::AltModifier, "<a = {\n  b = {\n    c;\n    \n  }\n}\n>"},
        {"Format Indentation leaves braces of comments alone", "<a = {\n// }\n b;\n}>", Qt::Key_F8,
         Qt::AltModifier, "<a = {\n  // }\n  b;\n}>"},
        {"Format Indentation never goes left of column 0", "<}\n}\na;>", Qt::Key_F8, Qt::AltModifier,
         "<}\n}\na;>"},
        {"Format Indentation without a selection", "a = {\n|b;", Qt::Key_F8, Qt::AltModifier, "a = {\n|b;"},
        {"comment two lines", "<a\nb>", Qt::Key_K, Qt::ControlModifier, "//<a\n//b>"},
        {"comment an empty line", "|", Qt::Key_K, Qt::ControlModifier, "//|"},
        {"comment a selection ending at a line start", "<a\n>b\n", Qt::Key_K, Qt::ControlModifier,
         "//<a\n>b\n"},
        {"uncomment blanks and two slashes", "  //x|", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
         "  x|"},
        {"uncomment keeps three slashes", "///x|", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
         "///x|"},
        {"uncomment keeps one slash", "/x|", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "/x|"},
        {"uncomment four slashes", "////x|", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "//x|"},
        {"uncomment three slashes and a star", "///*|", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
         "/*|"},
        {"uncomment lines", "<//a\n  //b\nc>", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
         "<a\n  b\nc>"},
        {"uncomment after UTF-8 text", "<// \xC3\xA9\n//b>", Qt::Key_K,
         Qt::ControlModifier | Qt::ShiftModifier, "< \xC3\xA9\nb>"},
    };
    for (const Case& c : cases) {
        CExpScriptView* view = OpenMarked(c.before);
        ASSERT_NE(view, nullptr) << c.name;
        // Sent as a key press to the view, so the key bindings are tested along with the commands
        // behind them.
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_EQ(Marked(*view), c.after) << c.name;
        // Each case starts with no document left from the one before.
        CloseAllScriptDocuments();
    }
}

TEST_F(EditingAidsTest, TypedBracesMoveToTheirLevelOutsideComments) {
    struct Case {
        const char* name;
        std::string before;
        char typed;
        std::string after;
    };
    // A brace moves only if it is the first text on its line and outside a comment. In the first
    // case one brace is open, and the typed "}" closes it, so it goes from column 2 to 0. After
    // "x; " it stays where it was typed, and inside the block comment it stays at column 6.
    const Case cases[] = {
        {"a closing brace first on its line", "a = {\n  x;\n  |", '}', "a = {\n  x;\n}|"},
        {"a closing brace after text", "a = {\n  x; |", '}', "a = {\n  x; }|"},
        {"an opening brace first on its line", "a =\n      |", '{', "a =\n{|"},
        {"a brace in a block comment", "/* a = {\n      |", '}', "/* a = {\n      }|"},
        {"a brace after UTF-8 text", "a = {\n  \xC3\xA9;\n      |", '}', "a = {\n  \xC3\xA9;\n}|"},
    };
    for (const Case& c : cases) {
        CExpScriptView* view = OpenMarked(c.before);
        ASSERT_NE(view, nullptr) << c.name;
        // Typed through key events, because the move to the right level is a reaction to typing.
        QTest::keyClicks(view, QString(QChar(c.typed)));
        EXPECT_EQ(Marked(*view), c.after) << c.name;
        CloseAllScriptDocuments();
    }
}

TEST_F(EditingAidsTest, TheBracketPairAtTheCaretIsHighlighted) {
    struct Case {
        const char* name;
        std::string text; // "|" the caret
        // Byte positions, the smaller one first whichever bracket the caret touches. In
        // "f(a[1])|;" the caret is at 7, just behind the ")" at 6, whose partner is at 1.
        int first;        // -1: no highlight
        int second;
    };
    // The bracket may stand before or behind the caret. In "{ // }\n}" the "}" at 5 lies in a
    // comment and is skipped, so the partner is the one at 7. The two-byte letter puts the last
    // partner at 3 and not 2.
    const Case cases[] = {
        {"after a closing parenthesis", "f(a[1])|;", 1, 6},
        {"a bracket at position 0", "|{a}", 0, 2},
        {"before an opening brace", "a |{ b }", 2, 6},
        {"a partner in a comment is skipped", "|{ // }\n}", 0, 7},
        {"a partner only in a comment", "|( /* ) */", -1, -1},
        {"no bracket", "a| b", -1, -1},
        {"past UTF-8 text", "|(\xC3\xA9)", 0, 3},
    };
    for (const Case& c : cases) {
        CExpScriptView* view = OpenMarked(c.text);
        ASSERT_NE(view, nullptr) << c.name;
        // The pair is looked up when the editor is idle; the test calls that step itself instead
        // of waiting for it.
        view->OnEditorIdle();
        EditingAids* aids = EditingAids::Of(*view);
        ASSERT_NE(aids, nullptr);
        EXPECT_EQ(aids->HighlightStart(), c.first) << c.name;
        EXPECT_EQ(aids->HighlightEnd(), c.second) << c.name;
        const int length = static_cast<int>(view->SendScintilla(QsciScintilla::SCI_GETLENGTH));
        // Goes over each position, so a mark left on a wrong character is found too. With -1 for
        // both ends no position matches, and the whole text must be unmarked.
        for (int p = 0; p < length; ++p) {
            const bool marked = p == c.first || p == c.second;
            EXPECT_EQ(view->SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, EditingAids::BracketIndicator,
                                          static_cast<long>(p)),
                      marked ? 1 : 0)
                << c.name << " at " << p;
        }
        CloseAllScriptDocuments();
    }
}

TEST_F(EditingAidsTest, ASelectionClearsTheHighlightAndItIsDrawnInItsColour) {
    CExpScriptView* view = OpenMarked("x = (a);|");
    ASSERT_NE(view, nullptr);
    // In "x = (a);" position 7 is just behind the ")" at 6, whose partner is the "(" at 4.
    view->SendScintilla(QsciScintilla::SCI_GOTOPOS, 7UL);
    view->OnEditorIdle();
    EditingAids& aids = *EditingAids::Of(*view);
    ASSERT_EQ(aids.HighlightStart(), 4);

    // The cell of the opening parenthesis holds the highlight's colour in the drawn view.
    const QImage image = view->viewport()->grab().toImage();
    const int x = static_cast<int>(view->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, 4L));
    const int y = static_cast<int>(view->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, 4L));
    // The cell's width is the distance from the "(" at 4 to the next character at 5. The same
    // width is used for the cell of "=".
    const int width =
        static_cast<int>(view->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, 5L)) - x;
    const int height = static_cast<int>(view->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, 0UL));
    ASSERT_GT(width, 0);
    int highlighted = 0;
    int outside = 0;
    const QColor colour(219, 224, 204);
    for (int dy = 0; dy < height; ++dy) {
        // Each comparison adds 1 for a pixel of exactly this colour and 0 for another.
        for (int dx = 0; dx < width; ++dx)
            highlighted += image.pixelColor(x + dx, y + dy) == colour;
        // The cell of "=" is not highlighted.
        const int xEquals =
            static_cast<int>(view->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, 2L));
        for (int dx = 0; dx < width; ++dx)
            outside += image.pixelColor(xEquals + dx, y + dy) == colour;
    }
    // More than half rather than the whole cell, because the bracket's own strokes cover some of
    // the background.
    EXPECT_GT(highlighted, width * height / 2);
    EXPECT_EQ(outside, 0);

    // Selects "x =", positions 0 to 3. After the next idle step the start is back at -1 and the
    // indicator is gone from position 4.
    view->SendScintilla(QsciScintilla::SCI_SETSEL, 0UL, 3L);
    view->OnEditorIdle();
    EXPECT_EQ(aids.HighlightStart(), -1);
    EXPECT_EQ(view->SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, EditingAids::BracketIndicator, 4L), 0);
}

} // namespace
