// The editor's colouring: comments, directives and declarable class names by the scanner table,
// UTF-8 text as ordinary characters, restyling as the user types, the modified mark from the
// text's fingerprint and the caret's status panes.

#include "Kivlang/ALibraryRegistry.h"
#include "gui/editor/KivlangLexer.h"
#include "gui/tests/editor/EditorTestSupport.h"

#include <QTest>

namespace {

using editortest::EditorTest;
using Style = KivlangLexer::Style;

class KivlangColouringTest : public EditorTest {};

TEST_F(KivlangColouringTest, TokensTakeTheStylesOfTheirClass) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    ASSERT_TRUE(registry.FindCreatable("KivFolder"));
    ASSERT_TRUE(registry.FindAbstract("KivObject"));
    ASSERT_TRUE(registry.FindHidden("KivMonoFunction"));
    struct Case {
        std::string text;
        std::string at; // the style is read at the first character of this part of the text
        int style;
    };
    const Case cases[] = {
        {"#include \"a.kiv\"\n", "#include", Style::Directive},
        {"#include \"a.kiv\"\n", "\"a.kiv", Style::Default},
        {"KivFolder f = {};\n", "KivFolder", Style::ClassName},
        {"x = KivObject;\n", "KivObject", Style::ClassName},
        {"KivMonoFunction f = {};\n", "KivMonoFunction", Style::Default},
        {"Unknown u = {};\n", "Unknown", Style::Default},
        {"a; // x {\nb;\n", "{", Style::LineComment},
        {"a; // x {\nb;\n", "b;", Style::Default},
        {"/* { */ KivFolder\n", "{", Style::BlockComment},
        {"/* { */ KivFolder\n", "*/", Style::BlockComment},
        {"/* { */ KivFolder\n", "KivFolder", Style::ClassName},
        {"/*/ KivFolder\n", "KivFolder", Style::BlockComment}, // the opener's star closes nothing
        {"#default x\n", "#default", Style::Default},
        {"#ifdx\n", "#ifdx", Style::Default},
        {"#ifdx\n", "x", Style::Default},
        {"#ifx\n", "#ifx", Style::Directive},
        {"#ifx\n", "x", Style::Default},
        {"#ifdef KivFolder\n", "#ifdef", Style::Directive},
        {"a\tKivFolder\n", "\t", Style::Default},
        {"a\tKivFolder\n", "KivFolder", Style::ClassName},
        // UTF-8 letters are ordinary characters: the comment runs to its line's end, the next
        // line keeps its colours.
        {"// Gr\xC3\xB6\xC3\x9F"
         "e {\nKivFolder f;\n",
         "{", Style::LineComment},
        {"// Gr\xC3\xB6\xC3\x9F"
         "e {\nKivFolder f;\n",
         "\xC3\x9F", Style::LineComment},
        {"// Gr\xC3\xB6\xC3\x9F"
         "e {\nKivFolder f;\n",
         "KivFolder", Style::ClassName},
        {"x = \"\xC3\xA9\"; KivFolder\n", "KivFolder", Style::ClassName},
        // A line comment that ends the text without a line end is a comment, a class name there
        // is whole.
        {"a; // end", "end", Style::LineComment},
        {"x = KivFolder", "KivFolder", Style::ClassName},
    };
    for (const Case& c : cases) {
        CExpScriptView* view = Open(c.text);
        ASSERT_NE(view, nullptr);
        const std::size_t position = c.text.find(c.at);
        ASSERT_NE(position, std::string::npos) << c.at;
        EXPECT_EQ(StyleAt(*view, position), c.style) << c.text << " at '" << c.at << "'";
        CloseAllScriptDocuments();
    }
}

TEST_F(KivlangColouringTest, StylesHaveTheirColours) {
    KivlangLexer lexer;
    struct Case {
        int style;
        QColor colour;
    };
    const Case cases[] = {{Style::Default, QColor(0, 0, 0)},
                          {Style::BlockComment, QColor(0, 126, 0)},
                          {Style::LineComment, QColor(0, 127, 0)},
                          {Style::Directive, QColor(0, 0, 255)},
                          {Style::ClassName, QColor(0, 0, 255)}};
    for (const Case& c : cases)
        EXPECT_EQ(lexer.color(c.style), c.colour) << c.style;
    // The view draws with them.
    CExpScriptView* view = Open("KivFolder f;\n");
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        const auto fore =
            view->SendScintilla(QsciScintilla::SCI_STYLEGETFORE, static_cast<unsigned long>(c.style));
        EXPECT_EQ(QColor(static_cast<int>(fore & 0xFF), static_cast<int>((fore >> 8) & 0xFF),
                         static_cast<int>((fore >> 16) & 0xFF)),
                  c.colour)
            << c.style;
    }
}

TEST_F(KivlangColouringTest, TypingACommentOpenerRestylesToItsCloserAndBackspacesRestore) {
    const std::string text = "a = 1;\nKivFolder b;\n// c\n/* d */ KivFolder e;\nKivObject f;\n";
    CExpScriptView* view = Open(text);
    ASSERT_NE(view, nullptr);
    std::vector<int> before;
    for (std::size_t i = 0; i < text.size(); ++i)
        before.push_back(StyleAt(*view, i));
    view->setFocus();
    view->setCursorPosition(0, 0);
    QTest::keyClicks(view, "/*");
    Colourise(*view);
    ASSERT_EQ(view->GetAllText(), "/*" + text);
    const std::size_t closer = text.find("*/") + 2 + 2;
    for (std::size_t i = 0; i < closer; ++i)
        EXPECT_EQ(StyleAt(*view, i), Style::BlockComment) << i;
    EXPECT_EQ(StyleAt(*view, text.find("KivFolder e") + 2), Style::ClassName);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Backspace);
    Colourise(*view);
    ASSERT_EQ(view->GetAllText(), text);
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(StyleAt(*view, i), before[i]) << i;
    EXPECT_EQ(before[text.find("KivFolder b")], Style::ClassName);
    EXPECT_EQ(before[text.find("c\n")], Style::LineComment);
}

TEST_F(KivlangColouringTest, MovingTextRestylesBothPlaces) {
    // A move inside the editor is a cut and a paste in one undo step: the line the text left and
    // the place it went to are styled anew.
    const std::string text = "KivFolder a;\n/* x */\nb;\n";
    CExpScriptView* view = Open(text);
    ASSERT_NE(view, nullptr);
    view->beginUndoAction();
    view->setSelection(1, 0, 1, 2); // "/*"
    view->removeSelectedText();
    view->setCursorPosition(0, 0);
    view->insert("/*");
    view->endUndoAction();
    Colourise(*view);
    const std::string moved = view->GetAllText();
    ASSERT_EQ(moved, "/*KivFolder a;\n x */\nb;\n");
    EXPECT_EQ(StyleAt(*view, moved.find("KivFolder")), Style::BlockComment);
    EXPECT_EQ(StyleAt(*view, moved.find("x */")), Style::BlockComment);
    EXPECT_EQ(StyleAt(*view, moved.find("b;")), Style::Default);
    view->undo();
    Colourise(*view);
    EXPECT_EQ(StyleAt(*view, 0), Style::ClassName);
    EXPECT_EQ(StyleAt(*view, text.find("x */")), Style::BlockComment);
}

TEST_F(KivlangColouringTest, TheModifiedMarkFollowsTheTextsFingerprintAtIdle) {
    CExpScriptView* view = Open("a = 1;\n");
    ASSERT_NE(view, nullptr);
    CScriptDocument& document = view->GetDocument();
    EXPECT_EQ(TabText(&document), "main.kiv   ");
    view->setCursorPosition(0, 0);
    QTest::keyClicks(view, "x");
    view->OnEditorIdle();
    EXPECT_TRUE(document.IsModified());
    EXPECT_EQ(TabText(&document), "main.kiv*   ");
    view->undo();
    view->OnEditorIdle();
    EXPECT_FALSE(document.IsModified());
    EXPECT_EQ(TabText(&document), "main.kiv   ");
    // Typed and erased again by hand: the next idle pass sees the saved text.
    QTest::keyClicks(view, "y");
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(document.IsModified());
    view->OnEditorIdle();
    EXPECT_FALSE(document.IsModified());
    EXPECT_EQ(TabText(&document), "main.kiv   ");
    QTest::keyClicks(view, "z");
    EXPECT_EQ(TabText(&document), "main.kiv*   ");
}

TEST_F(KivlangColouringTest, StatusPanesCountCharactersOfTheCaretsLine) {
    std::string text;
    for (int line = 1; line <= 11; ++line)
        text += "// " + std::to_string(line) + "\n";
    text += "a\xC3\xA9"
            "bc = 1;\n";
    CExpScriptView* view = Open(text);
    ASSERT_NE(view, nullptr);
    // Four characters into line 12, one of them two bytes long.
    const auto lineStart = view->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 11UL);
    view->SendScintilla(QsciScintilla::SCI_GOTOPOS, static_cast<unsigned long>(lineStart + 5));
    EXPECT_EQ(view->GetLineStatusText(), "Ln 12");
    EXPECT_EQ(view->GetColumnStatusText(), "Col 5");
    view->SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
    EXPECT_EQ(view->GetLineStatusText(), "Ln 1");
    EXPECT_EQ(view->GetColumnStatusText(), "Col 1");
}

} // namespace
