/*
 * Lays out script text on a stream; the list writer builds on the indent and string writers, so
 * each element gets the same quoting.
 */
#include "gui/workspace/WorkspaceScriptText.h"

#include "Kivlang/Parser/AData.h"

#include <ostream>

void WriteWorkspaceIndent(std::ostream& out, int level) {
    for (int i = 0; i < level; ++i)
        out << "  ";
}

void WriteWorkspaceString(std::ostream& out, std::string_view text) {
    out << QuoteStringLiteral(text);
}

void WriteWorkspaceTextList(std::ostream& out, int indent, std::size_t count,
                            const std::function<std::string_view(std::size_t)>& textOf) {
    if (count == 0)
        return;
    out << "\n";
    WriteWorkspaceIndent(out, indent);
    out << "{";
    for (std::size_t i = 0; i < count; ++i) {
        // Written ahead of the element, so the last one gets no comma: two elements give a break,
        // "a", a comma and break, "b".
        out << (i == 0 ? "\n" : ",\n");
        WriteWorkspaceIndent(out, indent + 1);
        WriteWorkspaceString(out, textOf(i));
    }
    out << "\n";
    WriteWorkspaceIndent(out, indent);
    out << "}";
}
