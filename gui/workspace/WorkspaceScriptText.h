#pragma once
// Pieces of the window-state script that the desktop's value classes write: indentation, and a
// text element as a string literal. A literal writes the double quote, control characters (line
// breaks, tabs) and a literal "&#" as numeric character references, which the window-state
// parser decodes, so that any text reads back as written.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string_view>

// Two blanks per level.
void WriteWorkspaceIndent(std::ostream& out, int level);
// The text in double quotes, as a string literal.
void WriteWorkspaceString(std::ostream& out, std::string_view text);
// The list layout of the string and class lists: nothing for no elements; otherwise a line
// break, "{" at `indent`, each element's literal on a line of its own one level deeper (a comma
// ending every line but the last) and "}" at `indent`.
void WriteWorkspaceTextList(std::ostream& out, int indent, std::size_t count,
                            const std::function<std::string_view(std::size_t)>& textOf);
