#pragma once
// Writes tokens as text, one line each, for the token dump tool, the tests and debugging:
//   <index> <code> <code name> '<text>' <file>(<line>)
// followed by one line per attached documentation comment:
//       doc '<comment text>' <file>(<line>) @<output position>
// Line breaks, tabs and backslashes in texts are written as \n, \t and \\.

#include <iosfwd>
#include <string>
#include <string_view>

class AToken;

// A text with line breaks, tabs and backslashes written as escapes.
std::string EscapeTokenText(std::string_view text);
// Writes one token line and its comment lines.
void WriteToken(const AToken& token, std::ostream& out);
// Writes the token and every token after it through their next tokens.
void WriteTokenList(const AToken* head, std::ostream& out);
