/*
 * Splits a model file's bytes into tokens and gives each token a style. The editor calls styleText
 * with a byte range, which goes from token to token through ScanToken; that reads kind and length
 * from the scanner table and asks the class registry about identifiers. The table knows only the
 * opener of a block comment, whose end is found by a plain text search. Positions and lengths are
 * bytes, not characters, as Scintilla counts them.
 */
#include "gui/editor/KivlangLexer.h"

#include "Kivlang/ALibraryRegistry.h"
#include "core/ALexTable.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

// Accept codes of the scanner table, kept apart from the Style numbers: a line comment is 1 here
// but style 2, so ScanToken translates between them.
enum TokenClass : uint16_t {
    BlockOpener = 0,
    LineCommentToken = 1,
    Blanks = 2,
    Identifier = 3,
    DirectiveToken = 4
};

// Scanner rows, in order. The line comment takes the line's end with it; a tab is no blank.
const ALexPattern Patterns[] = {
    {"/\\*", BlockOpener},
    {"//[^\n]*\n", LineCommentToken},
    {"[ \n\r]+", Blanks},
    {"[_a-zA-Z][_0-9a-zA-Z]*", Identifier},
    {"#define", DirectiveToken},
    {"#include", DirectiveToken},
    {"#import", DirectiveToken},
    {"#path", DirectiveToken},
    {"#undef", DirectiveToken},
    {"#ifdef", DirectiveToken},
    {"#ifndef", DirectiveToken},
    {"#ifpathexists", DirectiveToken},
    {"#ifnpathexists", DirectiveToken},
    {"#else", DirectiveToken},
    {"#endif", DirectiveToken},
    {"#class_template", DirectiveToken},
    {"#if", DirectiveToken},
    {"#var", DirectiveToken},
    {nullptr, 0},
};

const ALexTable& Table() {
    static const ALexTable::Handle table = [] {
        ALexTable::Handle handle;
        ALexTable::Create(handle, Patterns);
        return handle;
    }();
    return *table;
}

// The scanner table has no column above 127: a UTF-8 byte reads as a printable character that
// no token but a comment takes.
constexpr char NonAsciiStandIn = '`';

} // namespace

KivlangLexer::KivlangLexer(QObject* parent) : QsciLexerCustom(parent) {}

QString KivlangLexer::description(int style) const {
    switch (style) {
    case Default:
        return QStringLiteral("Default");
    case BlockComment:
        return QStringLiteral("Block comment");
    case LineComment:
        return QStringLiteral("Line comment");
    case Directive:
        return QStringLiteral("Directive");
    case ClassName:
        return QStringLiteral("Class name");
    default:
        return {};
    }
}

QColor KivlangLexer::defaultColor(int style) const {
    switch (style) {
    case BlockComment:
        return QColor(0, 126, 0);
    case LineComment:
        return QColor(0, 127, 0);
    case Directive:
    case ClassName:
        return QColor(0, 0, 255);
    default:
        return QColor(0, 0, 0);
    }
}

QFont KivlangLexer::defaultFont(int) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    font.setBold(false);
    return font;
}

// Asked for each identifier as it is styled, so a change of the registry shows only in text styled
// after it.
bool KivlangLexer::IsClassName(std::string_view name) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    return registry.FindCreatable(name) || registry.FindAbstract(name);
}

KivlangLexer::Token KivlangLexer::ScanToken(std::string_view text, int begin) {
    const ALexTable& table = Table();
    const int size = static_cast<int>(text.size());
    // Past the end the scanner reads a line end, then a character no token continues with.
    auto at = [&](int position) -> int {
        if (position < size) {
            const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(position)]);
            return c > 127 ? NonAsciiStandIn : c;
        }
        return position == size ? '\n' : 0;
    };
    uint16_t state = table.StartState();
    int position = begin;
    uint16_t cell = ALexTable::ErrorCell;
    // The bound takes in both made-up characters: for "//x" (size 3) the line end at 3 completes
    // the comment and the 0 at 4 ends it, so position stops at 4 and the clamp below gives length
    // 3.
    for (; position <= size + 1; ++position) {
        cell = table.Transition(state, at(position));
        // A cell below ErrorCell is the next state; one above it accepts a token, with the kind in
        // its low 15 bits, and the character just read is not part of that token.
        if (cell >= ALexTable::ErrorCell)
            break;
        state = cell;
    }
    const int consumed = std::min(position, size) - begin;
    // No token here, as for a tab or a lone "/": the bytes read, but at least one, go out as
    // Default, since a length of 0 would keep styleText's loop in place.
    if (cell == ALexTable::ErrorCell || cell < ALexTable::ErrorCell || consumed <= 0)
        return {std::max(1, consumed), Default};
    switch (cell & 0x7FFF) {
    case BlockOpener: {
        const std::size_t close = text.find("*/", static_cast<std::size_t>(begin) + 2);
        const int end = close == std::string_view::npos ? size : static_cast<int>(close) + 2;
        return {end - begin, BlockComment};
    }
    case LineCommentToken:
        return {consumed, LineComment};
    case Identifier:
        return {consumed,
                IsClassName(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(consumed)))
                    ? ClassName
                    : Default};
    case DirectiveToken:
        return {consumed, Directive};
    default:
        return {consumed, Default};
    }
}

void KivlangLexer::styleText(int start, int end) {
    QsciScintilla* view = editor();
    if (!view)
        return;
    const int size = static_cast<int>(view->SendScintilla(QsciScintilla::SCI_GETLENGTH));
    // Points into Scintilla's own buffer rather than a copy, so it must be fetched anew for each
    // pass.
    const auto* bytes =
        reinterpret_cast<const char*>(view->SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
    if (!bytes)
        return;
    const std::string_view text(bytes, static_cast<std::size_t>(size));
    // A restyle that starts inside a block comment starts again at its opener.
    while (start > 0 && view->SendScintilla(QsciScintilla::SCI_GETSTYLEAT,
                                            static_cast<unsigned long>(start - 1)) == BlockComment)
        --start;
    end = std::min(end, size);
    startStyling(start);
    // The last token may reach past end, as a long block comment does, and is styled whole.
    for (int position = start; position < end;) {
        const Token token = ScanToken(text, position);
        setStyling(token.length, token.style);
        position += token.length;
    }
}
