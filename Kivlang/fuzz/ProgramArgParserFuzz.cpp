// A libFuzzer target for the argument reader of the command line, the model loader and the class
// operations of macros. The input up to its first zero byte is read as an argument text against a
// table with an option of every value type, once with and once without a program name; every
// output must be consistent with the table. The whole input, split at zero bytes, is also taken as
// the program arguments of a platform that hands them over already split: the text they become is
// read back, and a value given after "-f" must come back unchanged. A crash, a hang, a leak, a
// sanitizer report or a broken promise (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   program_arg_fuzz -max_total_time=60 -max_len=512 Kivlang/fuzz/corpus/program_arg

#include "core/CProgramArgParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const CProgramArgParser& Parser() {
    static const CProgramArgParser parser = [] {
        CProgramArgParser p;
        p.AddOption("f", "file", "A file", ProgramArgOption::Text, "file-name");
        p.AddOption("v", "value", "A model value", ProgramArgOption::ModelValue, "value-string");
        p.AddOption("n", "count", "An integer", ProgramArgOption::Integer, nullptr);
        p.AddOption("r", "real", "A real", ProgramArgOption::Real, "0.5");
        p.AddOption("b", "bool", nullptr, ProgramArgOption::Boolean, nullptr);
        p.AddOption("h", "help", "A flag", ProgramArgOption::Flag, nullptr);
        p.AddOption("def", "define", "A definition", ProgramArgOption::Text, nullptr);
        p.AddOption("x", nullptr, "Short only", ProgramArgOption::Text, nullptr);
        return p;
    }();
    return parser;
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

void ParseText(const char* text, bool withProgramName) {
    const CProgramArgParser& parser = Parser();
    std::string programName;
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    parser.Parse(text, withProgramName ? &programName : nullptr, all, found, missing, leftover);
    const std::size_t defined = parser.GetOptions().size();
    if (all.size() != defined)
        Broken("one record per definition");
    std::size_t given = 0;
    for (const ProgramArgOption& option : all)
        given += option.GetIndex() >= 0 ? 1 : 0;
    if (given + missing.size() != defined)
        Broken("every definition is either given or missing");
    for (const ProgramArgOption& option : found)
        if (option.GetIndex() < 0 || static_cast<std::size_t>(option.GetIndex()) >= defined)
            Broken("a found option names its definition");
}

// Whether the argument, given alone, is read as an option.
bool IsOption(const std::string& argument) {
    const char* argv[] = {"kivanocon", argument.c_str()};
    const std::string text = Parser().ArgumentsToText(2, argv);
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    Parser().Parse(text.c_str(), nullptr, all, found, missing, leftover);
    return !found.empty();
}

// The input split at zero bytes as program arguments (after a program name).
void RoundTrip(const std::string& input) {
    std::vector<std::string> pieces{"kivanocon"};
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\0', start);
        pieces.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& piece : pieces)
        argv.push_back(piece.c_str());
    const CProgramArgParser& parser = Parser();
    const std::string text = parser.ArgumentsToText(static_cast<int>(argv.size()), argv.data());
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    parser.Parse(text.c_str(), nullptr, all, found, missing, leftover);
    // "-f <value>": the value comes back as it was given, unless it is itself an option, is quoted
    // (a value loses its quotes by the value rules) or is empty (no value).
    if (pieces.size() == 3 && pieces[1] == "-f" && !pieces[2].empty() && pieces[2].front() != '"' &&
        !IsOption(pieces[2])) {
        if (found.size() != 1 || found[0].shortName != "f" || found[0].valueText != pieces[2])
            Broken("a value after -f comes back unchanged");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ParseText(input.c_str(), false);
    ParseText(input.c_str(), true);
    RoundTrip(input);
    return 0;
}
