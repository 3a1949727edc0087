// kivanocon: runs Kivano without a window, from a macro file or the ">" prompt.
//
//   kivanocon run.kivmcr                 runs the macro file unattended and ends
//   kivanocon model.kiv                  loads the model, then reads commands at the prompt
//   kivanocon --macro=run.kivmcr [-ni]   runs the macro, then the prompt (not with -ni)
//   kivanocon --operation=Main.Study     after the above, selects the operation and runs it
//   kivanocon -co 'Main.a "Dump"'        after the above, runs the class operation of the object
//   kivanocon --message="ERROR(PRS9)"    prints the message's text and explanation
//   kivanocon --classreference=folder    writes the XML class reference of every registered class
//                                        (tools/gen_classref_html.py makes the HTML pages of it)
//   kivanocon                            reads commands at the prompt until "exit" or the end
//                                        of the input
//
// Exit status: 0 done; 1 a macro command was refused, a load, an operation or a class operation
// failed (an operation that logged an error and went on has failed), a message is unknown or
// the class reference could not be written; 2 the command line could not be used (unknown
// arguments, a value where none belongs or a missing one).

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/ClassReferenceSet.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/ACommandParser.h"
#include "console/KivanoConsoleApp.h"
#include "core/AStdUsrMsg.h"
#include "core/AUsrMsg.h"
#include "core/CProgramArgParser.h"
#include "core/CrashHandler.h"
#include "core/LogSystem.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

enum ExitStatus { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// The options of the console application. Those it shares with the desktop application have
// the desktop's names, value hints and help texts, except "message" and "classoperation", which
// do more here: the console prints a message's explanation, and runs class operations.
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
    parser.AddOption("ms", "message",
                     "Prints the text and the explanation of the message, written as Kivano prints it.",
                     ProgramArgOption::Text, "message-id, e.g. ERROR(PRS9)");
    parser.AddOption("op", "operation", "Executes the given operation (Run as default)",
                     ProgramArgOption::Text, "object-name");
    parser.AddOption("co", "classoperation",
                     "Executes the given classoperation: the object's complete name, the operation's name in "
                     "double quotes, then its arguments, as the macro command classoperation takes them.",
                     ProgramArgOption::Text, "object-name \"operation-name\" [arguments]");
    parser.AddOption("cr", "classreference",
                     "Writes the class reference of every registered class into the folder as XML: one "
                     "document per class with its members and their documentation, and the list "
                     "classes.xml. The build target kivano_classref turns it into HTML pages.",
                     ProgramArgOption::Text, "folder");
    return parser;
}

bool IsFlag(const ProgramArgOption& option) {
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
    std::printf(
        "\nA file argument: a macro file (.kivmcr) runs unattended; a model file is loaded before the\n"
        "prompt.\n");
    std::printf("\nExit status: 0 done, 1 a command, load or operation failed, a message is unknown or\n"
                "the class reference could not be written, 2 arguments not understood.\n");
}

void PrintVersion() {
    std::string text = GetVersionText(VersionFormatShort) + "\n" + GetVersionText(VersionFormatBuild) + "\n" +
                       GetLegalNoticeText() + "\n";
    // The build line pair is joined by CR LF; the console writes plain line feeds.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    std::fputs(text.c_str(), stdout);
}

// Whether the argument names a defined option ("-mc", "/mc", "--macro", "--macro=x"); `shortWithoutValue`
// tells whether it is a short option whose value, if any, follows as the next argument.
bool IsOptionArgument(const CProgramArgParser& parser, const std::string& argument, bool& shortWithoutValue) {
    const bool isLong = argument.starts_with("--");
    const std::size_t assign = argument.find('=');
    const std::string name = argument.substr(0, assign);
    if (!(argument.starts_with('-') || argument.starts_with('/')) || argument.starts_with("---"))
        return false;
    const char* cursor = name.c_str() + std::min<std::size_t>(isLong ? 2 : 1, name.size());
    std::string matched;
    if (parser.MatchOption(cursor, isLong, matched) < 0 || *cursor != '\0')
        return false;
    shortWithoutValue = !isLong && assign == std::string::npos;
    return true;
}

// Splits the program arguments into the options with their values and the file arguments: an
// argument that does not start with "-" and does not follow a short option (whose value it is).
void SplitArguments(const CProgramArgParser& parser, int argc, char** argv, std::vector<const char*>& options,
                    std::vector<std::string>& files) {
    options.push_back(argv[0]);
    bool afterShortOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        bool shortWithoutValue = false;
        // A word with a leading "-" that names no option is no file either: the parser reports it.
        if (IsOptionArgument(parser, argument, shortWithoutValue) || afterShortOption ||
            argument.starts_with('-')) {
            options.push_back(argv[i]);
            afterShortOption = shortWithoutValue;
            continue;
        }
        afterShortOption = false;
        files.push_back(argument);
    }
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsMacroFile(const std::string& path) {
    return std::filesystem::path(path).extension() == ".kivmcr";
}

// The macro commands that the command line asks for, in order, and the messages to explain.
struct RunRequest {
    std::string commands;
    std::vector<std::string> messages;
    std::string classReferenceFolder;
    bool unattended = false;
};

// Prints the text and explanation of each message; false when one is not known.
bool PrintMessageExplanations(const std::vector<std::string>& messages, const std::string& programName) {
    bool known = true;
    for (const std::string& message : messages) {
        MessageType* type = nullptr;
        std::string text;
        if (!AUsrIO::GetMessageExplanationText(message, type, text) || text.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "%s: no Kivano message is known as '%s'; write it as Kivano prints it, for example "
                         "ERROR(PRS9).\n",
                         programName.c_str(), message.c_str());
            known = false;
            continue;
        }
        std::printf("%s%s", text.c_str(), text.ends_with('\n') ? "" : "\n");
    }
    return known;
}

// Writes the class reference into the folder and says how many classes it holds; false when a
// file could not be written or an object of a class could not be made.
bool WriteClassReference(const std::string& folder, const std::string& programName) {
    try {
        const ClassReferenceSetReport report = WriteClassReferenceSet(folder);
        std::printf("Class reference: %zu classes, %zu class documents written to %s\n", report.classes,
                    report.documents, folder.c_str());
        std::fflush(stdout);
        for (const std::string& problem : report.problems)
            std::fprintf(stderr, "%s: no class document for %s\n", programName.c_str(), problem.c_str());
        return report.problems.empty();
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), failure.what());
        return false;
    }
}

// Runs the commands (the prompt when there are none, unless messages or the class reference were
// asked for) and answers the exit status.
int RunConsole(const RunRequest& request, const std::string& programName) {
    // Messages reach the terminal as plain text, not in the output pane's markup.
    AUsrIO::SetRenderMode(ATex::Plain);
    const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                    KivGUIPluginModule()};
    KivanoStartup(modules);
    // No log sinks: records reach standard output by their level and are not kept back.
    LogSystem::Instance().Configure("");
    auto application = std::make_unique<KivanoConsoleApp>();
    // The folders the models see as KIVANO_PATH_* definitions; the process's temporary folder
    // is made in the temporary root. A folder that could not be found takes the engine's default.
    const ProgramFolders folders = GetProgramFolders();
    const auto given = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    application->SetFolders(given(folders.installFolder), given(folders.executablePath),
                            given(folders.commonAppData), given(folders.appData), given(folders.localAppData),
                            given(folders.userFiles), given(folders.temporaryRoot), folders.hostName.c_str(),
                            folders.userName.c_str());
    AWorker* worker = StartKivanoWorker(nullptr, std::move(application), false);
    const bool messagesKnown = PrintMessageExplanations(request.messages, programName);
    const bool referenceWritten = request.classReferenceFolder.empty() ||
                                  WriteClassReference(request.classReferenceFolder, programName);
    if (request.unattended)
        worker->SetNonInteractiveFlag();
    if (!request.commands.empty())
        worker->AddMacroCommands(request.commands.c_str(), 1);
    else if (request.messages.empty() && request.classReferenceFolder.empty())
        worker->GetCommandParser().RunCommandLoop();
    const int failures = worker->GetFailureCount();
    KivanoShutdown();
    std::fflush(stdout);
    return failures == 0 && messagesKnown && referenceWritten ? ExitDone : ExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    InstallCrashHandler();
    std::string programName = "kivanocon";
    if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0')
        programName = std::filesystem::path(argv[0]).filename().string();

    const CProgramArgParser parser = MakeOptionParser(programName);
    std::vector<const char*> optionArguments;
    std::vector<std::string> files;
    SplitArguments(parser, argc, argv, optionArguments, files);
    const std::string text =
        parser.ArgumentsToText(static_cast<int>(optionArguments.size()), optionArguments.data());
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    parser.Parse(text.c_str(), nullptr, all, found, missing, leftover);

    std::string unknown = Trimmed(leftover);
    if (files.size() > 1) {
        for (const std::string& file : files)
            unknown += (unknown.empty() ? "" : " ") + file;
    }
    if (!unknown.empty()) {
        std::fprintf(stderr, "%s: unknown arguments: %s\nRun %s --help for the options.\n",
                     programName.c_str(), unknown.c_str(), programName.c_str());
        return ExitUsage;
    }
    for (const ProgramArgOption& option : found) {
        if (IsFlag(option) && !option.valid) {
            std::fprintf(stderr, "%s: the option --%s takes no value.\n", programName.c_str(),
                         option.longName.c_str());
            return ExitUsage;
        }
    }
    // The all list holds each given option once, in the order of the table.
    const auto given = [&](const char* shortName) -> const ProgramArgOption* {
        for (const ProgramArgOption& option : all)
            if (option.shortName == shortName)
                return &option;
        return nullptr;
    };
    if (given("h") != nullptr || given("v") != nullptr) {
        if (given("h") != nullptr)
            PrintHelp(parser, programName);
        if (given("v") != nullptr)
            PrintVersion();
        return ExitDone;
    }

    RunRequest request;
    const ProgramArgOption* macro = given("mc");
    if (macro != nullptr && (!macro->valid || macro->valueText.empty())) {
        std::fprintf(stderr, "%s: the option --macro needs a macro file.\n", programName.c_str());
        return ExitUsage;
    }
    std::vector<std::string> macroFiles;
    if (macro != nullptr)
        macroFiles.push_back(macro->valueText);
    // Each file becomes a quoted name on a macro command line.
    for (const std::vector<std::string>* names : {&files, &macroFiles}) {
        for (const std::string& name : *names) {
            if (name.find_first_of("\"\r\n") != std::string::npos) {
                std::fprintf(stderr, "%s: a file name may not hold a double quote or a line break.\n",
                             programName.c_str());
                return ExitUsage;
            }
        }
    }
    for (const std::string& file : files) {
        if (IsMacroFile(file)) {
            macroFiles.push_back(file);
            request.unattended = true;
        } else {
            request.commands += "load \"" + file + "\"\n";
        }
    }
    for (const std::string& file : macroFiles)
        request.commands += "runmacro \"" + file + "\"\n";
    if (macro != nullptr && given("ni") != nullptr)
        request.unattended = true;
    // Operations, class operations and messages in the order given; each value becomes one line.
    for (const ProgramArgOption& option : found) {
        const char* needs = option.shortName == "op"   ? "the complete name of an operation"
                            : option.shortName == "co" ? "an object's name, an operation's name in double "
                                                         "quotes and its arguments"
                            : option.shortName == "ms" ? "a message written as Kivano prints it, for example "
                                                         "ERROR(PRS9)"
                            : option.shortName == "cr" ? "the folder to write the class reference into"
                                                       : nullptr;
        if (needs == nullptr)
            continue;
        if (!option.valid || Trimmed(option.valueText).empty() ||
            option.valueText.find_first_of("\r\n") != std::string::npos) {
            std::fprintf(stderr, "%s: the option --%s needs %s, on one line.\n", programName.c_str(),
                         option.longName.c_str(), needs);
            return ExitUsage;
        }
        if (option.shortName == "op")
            request.commands += "operation " + option.valueText + "\nrun\n";
        else if (option.shortName == "co")
            request.commands += "classoperation " + option.valueText + "\n";
        else if (option.shortName == "cr")
            request.classReferenceFolder = Trimmed(option.valueText);
        else
            request.messages.push_back(Trimmed(option.valueText));
    }
    return RunConsole(request, programName);
}
