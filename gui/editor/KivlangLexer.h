#pragma once
// The model-file editor's syntax colouring: a Scintilla lexer over the scanner table of the
// model language's surface (comments, blanks, identifiers, directives). Class names that a model
// may declare (creatable or abstract classes of the class registry) and directives are blue,
// comments green, everything else black. Styling starts at a line start, or at the opener of the
// block comment the restyled text lies in, so Scintilla's invalidation from the changed line on
// is all the editor needs after an edit. Desktop sources only (Qt, QScintilla).

#include <Qsci/qscilexercustom.h>

#include <string_view>

class KivlangLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    enum Style : int { Default = 0, BlockComment = 1, LineComment = 2, Directive = 3, ClassName = 4 };

    explicit KivlangLexer(QObject* parent = nullptr);

    const char* language() const override { return "Kivlang"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    // One token of a text from `begin`: its length in bytes and its style. The scanner reads a
    // line end past the text's end, so an identifier or a line comment that ends the text is
    // whole; bytes above 127 (UTF-8) read as an ordinary printable character.
    struct Token {
        int length;
        int style;
    };
    static Token ScanToken(std::string_view text, int begin);
    // Whether a class of that name is one a model may declare (shown blue).
    static bool IsClassName(std::string_view name);
};
