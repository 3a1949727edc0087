#pragma once
// The definitions a model load receives from its load arguments: "-def NAME=VALUE" (or
// "--define") makes the macro NAME with the model text VALUE, "-p NAME=PATH" (or "--path") the
// path definition NAME. The model parser reads them from a virtual file of #define and #path
// lines, "System and load argument definitions (Virtual File)", before the main file.
//
// Load arguments come from outside the model (the command line, macros, the remote service),
// so they can never add text of their own to that file: a name must be an identifier, a path is
// written as a string literal with its quotes, tabs and line breaks as character references,
// and a macro value must stay model text on its own line (no line break, no comment, no line
// join, no zero byte). A definition that breaks this is refused with a message located in the
// virtual file.

#include <string>
#include <string_view>
#include <vector>

class ProgramArgOption;

// Reads the options of a load-argument text into the definitions list, in order: a definition
// whose name is in the list already replaces that entry, any other is appended. Text that is no
// option is logged on KIVLANG as a warning and has no effect.
void ParseLoaderOptions(std::string_view text, std::vector<ProgramArgOption>& definitions);

// The text of the virtual definitions file: " #path NAME "PATH"\n" for a path definition whose
// name and path are not empty, " #define NAME VALUE\n" for a define whose name is not empty, in
// list order; other entries are left out. A refused definition reports AErrorScanner_Unexpected
// (a fatal error) at its line of the virtual file.
std::string BuildVirtualDefinitionsText(const std::vector<ProgramArgOption>& definitions);
