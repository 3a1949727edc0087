// kivanocon: runs Kivano without a window, from a macro file or the ">" prompt.
//
// Exit status: 0 done; 1 the request needs a part of Kivano that this build does not have yet;
// 2 the command line could not be used (unknown arguments, a value where none belongs).

#include "core/CProgramArgParser.h"
#include "core/CrashHandler.h"
#include "core/ProductVersionInfo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

enum ExitStatus { ExitDone = 0, ExitNotAvailable = 1, ExitUsage = 2 };

// The options of the console application. Those it shares with the desktop application have
// the desktop's names, value hints and help texts.
CProgramArgParser MakeOptionParser(const std::string& programName) {
    CProgramArgParser parser;
    parser.AddOption("h", "help", "Prints these options.", ProgramArgOption::Flag);
    parser.AddOption("v", "version", "Prints the version of Kivano.", ProgramArgOption::Flag);
    parser.AddOption("mc", "macro",
                     ("Executes a macro given as either a macro file, a string containing the macro or the "
                      "name of an KivStringVar object containing the macro. As program argument for " +
                      programName + " only the former makes sense.")
                         .c_str(),
                     ProgramArgOption::Text, "macro-file | macro-string | macro-string-object-name");
    parser.AddOption("ni", "noninteractive",
                     ("Specifies not to enter interactive mode after startup macro commands. Active only "
                      "together with \"macro\" argument and only as a program argument for " +
                      programName + ".")
                         .c_str(),
                     ProgramArgOption::Text);
    parser.AddOption("ms", "message", "Sends the specified message.", ProgramArgOption::Text, "????");
    parser.AddOption("op", "operation", "Executes the given operation (Run as default)",
                     ProgramArgOption::Text, "object-name");
    parser.AddOption("co", "classoperation", "Executes the given classoperation", ProgramArgOption::Text,
                     "????");
    return parser;
}

bool IsImplemented(const ProgramArgOption& option) {
    return option.shortName == "h" || option.shortName == "v";
}

// Prints the text in lines of at most 80 columns, each indented by eight blanks.
void PrintWrapped(const std::string& text) {
    constexpr std::size_t indent = 8, width = 80;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            std::printf("%*s%s\n", static_cast<int>(indent), "", line.c_str());
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty())
        std::printf("%*s%s\n", static_cast<int>(indent), "", line.c_str());
}

void PrintHelp(const CProgramArgParser& parser, const std::string& programName) {
    std::printf("Usage: %s [options]\n\n"
                "Options: a short name follows \"-\" or \"/\" and takes its value after a blank; a long\n"
                "name follows \"--\" and takes its value after \"=\". Values with blanks are written in\n"
                "double quotes.\n\n",
                programName.c_str());
    const auto& options = parser.GetOptions();
    const auto& descriptions = parser.GetDescriptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const ProgramArgOption& option = options[i];
        const bool takesValue = option.GetType() != ProgramArgOption::Flag;
        const std::string hint = option.valueText.empty() ? "value" : option.valueText;
        std::string line = "  -" + option.shortName;
        if (takesValue)
            line += " <" + hint + ">";
        line += ", --" + option.longName;
        if (takesValue)
            line += "=<" + hint + ">";
        std::printf("%s\n", line.c_str());
        PrintWrapped(descriptions[i]);
    }
    std::printf("\nExit status: 0 done, 1 not available yet in this version, 2 arguments not understood.\n");
}

void PrintVersion() {
    std::string text = GetVersionText(VersionFormatShort) + "\n" + GetVersionText(VersionFormatBuild) + "\n" +
                       GetLegalNoticeText() + "\n";
    // The build line pair is joined by CR LF; the console writes plain line feeds.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    std::fputs(text.c_str(), stdout);
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

int main(int argc, char** argv) {
    InstallCrashHandler();
    std::string programName = "kivanocon";
    if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0')
        programName = std::filesystem::path(argv[0]).filename().string();

    const CProgramArgParser parser = MakeOptionParser(programName);
    const std::string text = parser.ArgumentsToText(argc, argv);
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    parser.Parse(text.c_str(), nullptr, all, found, missing, leftover);

    if (const std::string unknown = Trimmed(leftover); !unknown.empty()) {
        std::fprintf(stderr, "%s: unknown arguments: %s\nRun %s --help for the options.\n",
                     programName.c_str(), unknown.c_str(), programName.c_str());
        return ExitUsage;
    }
    for (const ProgramArgOption& option : found) {
        if (IsImplemented(option) && !option.valid) {
            std::fprintf(stderr, "%s: the option --%s takes no value.\n", programName.c_str(),
                         option.longName.c_str());
            return ExitUsage;
        }
    }
    for (const ProgramArgOption& option : found) {
        if (!IsImplemented(option)) {
            std::fprintf(stderr, "%s: the option --%s is not available yet in this version of Kivano.\n",
                         programName.c_str(), option.longName.c_str());
            return ExitNotAvailable;
        }
    }
    if (found.empty()) {
        std::fprintf(stderr,
                     "%s: running models and macros is not available yet in this version of Kivano.\n"
                     "Run %s --help for the options.\n",
                     programName.c_str(), programName.c_str());
        return ExitNotAvailable;
    }
    // The all list holds each given option once, in the order of the table: help, then version.
    if (all[0].shortName == "h")
        PrintHelp(parser, programName);
    if (all[1].shortName == "v")
        PrintVersion();
    return ExitDone;
}
