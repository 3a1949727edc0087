/*
 * Dumps tokens as lines of text: WriteTokenList follows the next links, WriteToken prints one
 * token with its comments, and both kinds of text go through EscapeTokenText so that a line break
 * inside them cannot split a line.
 */
#include "Kivlang/Parser/TokenListWriter.h"

#include "Kivlang/Parser/AToken.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"

#include <ostream>

std::string EscapeTokenText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Doubling the backslash keeps the output unambiguous: a real line break becomes \n, while a
    // backslash followed by the letter n becomes \\n.
    for (const char c : text) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

void WriteToken(const AToken& token, std::ostream& out) {
    out << token.GetIndex() << ' ' << token.GetKind() << ' ' << TokenCodeName(token.GetKind()) << " '"
        << EscapeTokenText(token.GetText().GetView()) << "' " << token.GetFileName().GetView() << '('
        << token.GetLine() << ")\n";
    for (const CommentNode* comment : token.GetComments())
        out << "    doc '" << EscapeTokenText(comment->text) << "' " << comment->file.GetView() << '('
            << comment->line << ") @" << comment->outputPos << '\n';
}

void WriteTokenList(const AToken* head, std::ostream& out) {
    // A null head writes nothing.
    for (const AToken* token = head; token != nullptr; token = token->GetNext())
        WriteToken(*token, out);
}
