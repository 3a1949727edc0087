#pragma once
// The desktop's command line: one file argument (a model, window-state or project file that
// start-up opens, or a macro file that it runs) and the options of the option table, which also
// serve as the command language of the HTML views' command links.
//
//   kivano model.kiv              opens the model file (a running instance takes it instead)
//   kivano run.kivmcr             runs the macro at start
//   kivano -ed /m/a.kiv:7         opens the file in the editor at line 7
//   kivano --factory-number 9     writes the factory tracking number into the user default
//
// The options are carried out by AppStart::HandleCommandLineOptions; this file only reads.

#include "core/CProgramArgParser.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file argument of a start, read argument by argument as the platform hands them over.
class KivanoCommandLineInfo {
public:
    // One argument; `flag` for an option word (its leading "-" removed), `last` for the last
    // argument of the line. Only a name ending in ".kiv", ".zavuv" or ".kivproj" (any letter case)
    // is a document; the first is kept, and it is opened only when such a name is also the last
    // argument. A name ending in ".kivmcr" is the start-up macro (the latest one).
    void ParseParam(std::string_view argument, bool flag, bool last);

    bool IsFileOpen() const { return m_fileOpen; }
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetMacroFile() const { return m_macroFile; }

private:
    std::string m_fileName;
    std::string m_macroFile;
    bool m_fileOpen = false;
};

// The option table of the desktop, in its order; `programName` is the executable's file name.
CProgramArgParser MakeKivanoOptionParser(const std::string& programName);

// What a start's arguments (argv[0] the program) give: the file argument (every word of the line
// goes through its rule, as the platform hands them over, option values included), the text of
// the options for the option parser, and the factory number of "--factory-number 8|9" (a start
// option outside the table), which `factoryNumberError` reports when its value is neither.
struct KivanoStartArguments {
    KivanoCommandLineInfo info;
    std::string optionText;
    std::optional<int> factoryNumber;
    std::string factoryNumberError;
};
KivanoStartArguments ReadKivanoStartArguments(const CProgramArgParser& parser, int argc,
                                              const char* const* argv);

// Whether the options' text holds the "ni" option (an unattended run).
bool HasNonInteractiveOption(const CProgramArgParser& parser, const std::string& optionText);

// The editor target of the "ed" option's value "path[:line]": "path(line)", the line 0 when no
// ":" comes before the last "/" or "\", when it is not a number or when it is negative.
std::string EditorTargetOf(std::string_view value);

// Whether the "mc" value is first tried as a file: it ends in ".kivmcr" (any letter case) or
// holds "/", ":" or "\".
bool LooksLikeMacroFile(std::string_view value);

// The extension of the name (the text after its last "."), or none.
std::optional<std::string> ExtensionOf(std::string_view name);
