/*
 * Takes macro commands one line at a time, from the queued sources of a macro frame or from the
 * console, and turns them into requests to the worker. ExecuteMacroCommand puts the line into
 * scanner_, reads the first token and calls the method listed for that keyword, which fetches its
 * own parameters with NextMacroToken and takes what is left with RestOfMacroLine. m_token holds
 * the last token read, and path resolution and the current folder depend on it, so a command that
 * needs an earlier token copies it before reading on. Failures go through ReportMacroError, which
 * counts them and resets the worker. RunCommandLoop runs the worker's loop and starts it again
 * after an exception it may catch.
 */
#include "Kivlang/Parser/ACommandParser.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/AHeldWrites.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/AMacroSource.h"
#include "Kivlang/Parser/MacroFrame.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/ScannerMessages.h"
#include "Kivlang/WorkerReports.h"
#include "core/ALexTable.h"
#include "core/AUsrMsg.h"
#include "core/CProgramArgParser.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/PathHelpers.h"
#include "core/TextFileReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

ALexTable::Handle BuildScanner(const ALexPattern* patterns) {
    ALexTable::Handle handle;
    ALexTable::Create(handle, patterns);
    return handle;
}

// The scanner of a command line: blanks and comments are skipped; an identifier followed by "."
// and a letter reads as one dotted name.
constexpr ALexPattern kCommandPatterns[] = {
    {"[ \t]+", 0},
    {"//[^\n]*", 0},
    {"[\n\r]", MacroToken::LineEnd},
    {"[_a-zA-Z][_0-9a-zA-Z]*", MacroToken::Identifier},
    {"[_a-zA-Z][_0-9a-zA-Z]*([.][_a-zA-Z][_0-9a-zA-Z]*)+", MacroToken::Identifier},
    {"\"[^\"\t\n]*\"", MacroToken::String},
    {"[0-9]+", MacroToken::Integer},
    {".", MacroToken::Other},
    {nullptr, 0},
};

// The keywords: an identifier that is exactly one of them becomes that command.
constexpr ALexPattern kKeywordPatterns[] = {
    {"load", MacroToken::Load},
    {"operation", MacroToken::Operation},
    {"run", MacroToken::Run},
    {"runmacro", MacroToken::RunMacro},
    {"step", MacroToken::Step},
    {"reset", MacroToken::Reset},
    {"exit", MacroToken::Exit},
    {"print", MacroToken::Print},
    {"printdown", MacroToken::PrintDown},
    {"help", MacroToken::Help},
    {"classoperation", MacroToken::ClassOperation},
    {nullptr, 0},
};

// The table is built on the first call and kept in a function static, so the patterns are compiled
// once and the reference stays valid for later calls.
const ALexTable& CommandScanner() {
    static const ALexTable::Handle table = BuildScanner(kCommandPatterns);
    return *table;
}

const ALexTable& KeywordScanner() {
    static const ALexTable::Handle table = BuildScanner(kKeywordPatterns);
    return *table;
}

// Recognize moves the cursor, and the word is a keyword only if the cursor has reached its end.
// When "load" is recognised in "loader", the cursor stops at "e" and the word stays an identifier.
int KeywordCode(const std::string& identifier) {
    const char* cursor = identifier.c_str();
    const uint16_t code = KeywordScanner().Recognize(cursor);
    if (code == ALexTable::NoToken || *cursor != '\0')
        return MacroToken::Identifier;
    return code;
}

// The list of lines ends with a null pointer, which is the only thing that stops PrintLines.
struct HelpBlock {
    int code;
    const char* const* lines;
};

// Each line brings its own line end, since PrintLines adds none. The two literals of the path line
// have no comma between them and form one entry.
constexpr const char* kHelpLoad[] = {
    "load \"filename.kiv\"  [arguments]\n",
    "    Loads the model in the file 'filename.kiv'. The file\n",
    "    must be a Main file.\n",
    "    Arguments:\n",
    "       /def <identifier>=<value>, -def <identifier>=<value>, --define=<identifier>=<value>\n",
    "       /p <path-identifier>=<dir-path>, -p <path-identifier>=<dir-path>, "
    "--path=<path-identifier>=<dir-path>\n",
    nullptr};
constexpr const char* kHelpOperation[] = {"operation oprname\n",
                                          "    Selects the operation specified by the 'oprname'.\n",
                                          "    'oprname' must be the complete name.\n", nullptr};
constexpr const char* kHelpClassOperation[] = {
    "classoperation objectname [arguments]\n", "    Executes the class operation.\n",
    "    Arguments: Find details for the particular Class Operation for the particular KivObject.\n",
    nullptr};
constexpr const char* kHelpRun[] = {
    "run\n", "    Executes the selected operation. An operation must be selected.\n", nullptr};
constexpr const char* kHelpRunMacro[] = {
    "runmacro \"filename.kivmcr\"\n",
    "    Loads and executes commands in the macro file 'filename.kivmcr'.\n", nullptr};
constexpr const char* kHelpStep[] = {"step\n", "    Executes a single step of the selected operation.\n",
                                     "    An operation must be selected.\n", nullptr};
constexpr const char* kHelpPrint[] = {
    "print objname\n", "    Prints the value of the object named 'objname' to standard out.\n",
    "    The object name must be the proper complete name of the object.\n",
    "    For folder objects the names of all members are printed.\n", nullptr};
constexpr const char* kHelpPrintDown[] = {
    "printdown objname\n",
    "    Prints the values of the object named 'objname' and all its\n",
    "    members to standard out. The object name must be the proper \n",
    "    complete name of the object. For folder objects the function\n",
    "    is called recursively for all member folders down the object tree.\n",
    nullptr};
constexpr const char* kHelpReset[] = {
    "reset\n", "    Resets the selected operation. An operation must be selected.\n", nullptr};
constexpr const char* kHelpExit[] = {"exit\n", "  Exits the Kivano Console Application.\n", nullptr};
constexpr const char* kHelpHelp[] = {"help cmdname\n", "  Prints help on the command named 'cmdname'.\n",
                                     nullptr};

// The order here is the order in which the blocks are printed when all are wanted. A command
// without a row is refused by PrintMacroHelp.
constexpr HelpBlock kHelp[] = {
    {MacroToken::Load, kHelpLoad},
    {MacroToken::Operation, kHelpOperation},
    {MacroToken::ClassOperation, kHelpClassOperation},
    {MacroToken::Run, kHelpRun},
    {MacroToken::RunMacro, kHelpRunMacro},
    {MacroToken::Step, kHelpStep},
    {MacroToken::Print, kHelpPrint},
    {MacroToken::PrintDown, kHelpPrintDown},
    {MacroToken::Reset, kHelpReset},
    {MacroToken::Exit, kHelpExit},
    {MacroToken::Help, kHelpHelp},
};

// The load arguments with the folder of every path definition ("-p NAME=folder") that is
// relative joined to `base`: a model loaded from a macro file sees the folders that the macro
// names, relative to the macro's folder as every file name of a macro is (typed at the prompt:
// the working folder). A folder that begins with a path definition ("<NAME>") or holds a double
// quote is left as written.
std::string AnchorPathDefinitions(const std::string& arguments, const std::string& base) {
    // The definitions are registered as well as the paths, so that both are recognised as options;
    // only the paths are rewritten below.
    CProgramArgParser parser;
    parser.AddOption("def", "define", nullptr, ProgramArgOption::Text);
    parser.AddOption("p", "path", nullptr, ProgramArgOption::Text);
    std::vector<ProgramArgOption> all;
    std::vector<ProgramArgOption> found;
    std::vector<ProgramArgOption> missing;
    std::string leftover;
    parser.Parse(arguments.c_str(), nullptr, all, found, missing, leftover);
    std::string anchored;
    std::size_t at = 0;
    for (const ProgramArgOption& option : found) {
        // The search starts behind the previous option, so two options with the same text are
        // found one after the other. One that is not found is skipped, and its text stays in the
        // part copied later.
        const std::size_t begin = arguments.find(option.rawText, at);
        if (begin == std::string::npos)
            continue;
        const std::string& folder = option.assignedText;
        // The joined folder is written between double quotes, which a quote inside the folder
        // would end too early; such a folder therefore counts as not relative.
        const bool relative = !folder.empty() && folder.front() != '/' && folder.front() != '\\' &&
                              folder.front() != '<' && folder.find('"') == std::string::npos;
        if (option.shortName != "p" || !relative) {
            anchored += arguments.substr(at, begin + option.rawText.size() - at);
        } else {
            anchored += arguments.substr(at, begin - at);
            // With the base "/models", the option "-p LIB=parts" becomes -p LIB="/models/parts".
            anchored += " -p " + option.valueText + "=\"" + JoinPaths(base, folder) + "\"";
        }
        at = begin + option.rawText.size();
    }
    // Whatever follows the last option is kept as written; without options this is the whole text.
    return anchored + arguments.substr(at);
}

// The first control character of a command line outside its strings and its comment (tabs
// are blanks); null when there is none.
const char* FindControlCharacter(const std::string& line) {
    // The end comes from the size and not from a terminator, so a zero byte inside the line is
    // seen as a character. The cast to unsigned char keeps bytes above 0x7f, as in UTF-8 letters,
    // from looking like negative numbers below 0x20.
    const char* const end = line.data() + line.size();
    for (const char* p = line.data(); p != end; ++p) {
        if (*p == '"') {
            const char* close = std::find(p + 1, end, '"');
            if (close == end)
                return nullptr;
            p = close;
        } else if (*p == '/' && p + 1 != end && p[1] == '/') {
            return nullptr;
        } else if ((static_cast<unsigned char>(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') ||
                   *p == '\x7f') {
            return p;
        }
    }
    return nullptr;
}

void PrintLines(const char* const* lines) {
    for (; *lines != nullptr; ++lines)
        std::fputs(*lines, stdout);
}

} // namespace

ACommandParser::ACommandParser(AWorker& worker) : m_worker(worker) {}

ACommandParser::~ACommandParser() = default;

// Returns 1 once a line has been taken, even if it was blank or its command failed, and 0 when
// there was nothing to execute. Queued sources come before the console.
int ACommandParser::ExecuteMacroCommand(MacroFrame& frame, bool fromStepping) {
    std::string line;
    bool found = false;
    // A source without a line left makes the loop ask the frame again, so the loop relies on
    // CurrentSource moving past exhausted sources and giving null at the end.
    AMacroSource* source = frame.CurrentSource();
    while (source != nullptr && !(found = source->TakeLine(line)))
        source = frame.CurrentSource();

    // What the command needs of its source, copied: the command may drop the frame and its sources.
    std::string fileName;
    // These values stay as they are for a typed line: an empty file name is what later marks a
    // command as typed and not read from a macro file.
    std::int32_t firstLine = -1;
    std::int32_t lineInSource = 0;
    std::shared_ptr<MacroContext> context;
    if (found) {
        fileName = source->GetFileName();
        firstLine = source->GetFirstLine();
        lineInSource = source->GetTakenLine();
        context = source->GetSharedContext();
        TraceMacroCommand(*source, line);
    } else {
        // The order of the tests matters: stepping never prompts, a non-interactive run asks the
        // application to close instead of waiting for input, and without a console there is
        // nothing to read.
        if (fromStepping)
            return 0;
        if (m_nonInteractive != 0) {
            m_worker.RequestApplicationClose(1);
            return 0;
        }
        if (!m_console)
            return 0;
        ReadConsoleCommand(line);
        // Must come before the line is moved into the scanner below, which leaves `line` without
        // its text.
        m_consoleSource = std::make_unique<AMacroSource>(line, 0);
    }

    // A command may read outputs: the writes this thread held back reach the model first.
    AHeldWrites::WriteAllHeld();
    scanner_.Set(std::make_shared<const std::string>(std::move(line)), 0, firstLine,
                 ACollectedStr::Collect(fileName));
    // The member keeps the context alive while the command runs, because the command itself gets
    // only a raw pointer to it.
    m_commandContext = std::move(context);
    if (const char* control = FindControlCharacter(*scanner_.text)) {
        // A zero byte or another control character would cut the command short unseen. Reported
        // at the line of the macro file, or of the text typed.
        AUsrIO::AUsrMsg::WriteToLog(AErrorScanner_Unexpected(
            StringPrintf("character : %#x", static_cast<int>(*control)).c_str(),
            fileName.empty() ? nullptr : fileName.c_str(), fileName.empty() ? firstLine : lineInSource));
        // The message has been logged already, so the empty text makes this call print nothing and
        // only count the failure and reset the worker.
        ReportMacroError({}, nullptr);
        return 1;
    }

    // The command each keyword runs.
    using Command = void (ACommandParser::*)(MacroContext*);
    // A new command needs a row here, a pattern among the keywords and, to be explained by "help",
    // a block in kHelp.
    static constexpr std::pair<int, Command> commands[] = {
        {MacroToken::Load, &ACommandParser::CommandLoad},
        {MacroToken::Operation, &ACommandParser::CommandOperation},
        {MacroToken::Run, &ACommandParser::CommandRun},
        {MacroToken::RunMacro, &ACommandParser::CommandRunMacro},
        {MacroToken::Step, &ACommandParser::CommandStep},
        {MacroToken::Reset, &ACommandParser::CommandReset},
        {MacroToken::Exit, &ACommandParser::CommandExit},
        {MacroToken::Print, &ACommandParser::CommandPrint},
        {MacroToken::PrintDown, &ACommandParser::CommandPrintDown},
        {MacroToken::Help, &ACommandParser::CommandHelp},
        {MacroToken::ClassOperation, &ACommandParser::CommandClassOperation},
    };
    const int keyword = NextMacroToken();
    // A line with nothing but blanks or a comment is taken without an error.
    if (keyword == MacroToken::End)
        return 1;
    for (const auto& [token, command] : commands) {
        if (token == keyword) {
            (this->*command)(m_commandContext.get());
            return 1;
        }
    }
    ReportAtToken("command expected.\n");
    return 1;
}

// --- Commands ---------------------------------------------------------------------------------

void ACommandParser::CommandLoad(MacroContext* context) {
    if (context != nullptr) {
        // Copied so that the error can still name the command after ReportMacroError has reset the
        // worker.
        const AToken command = m_token;
        ReportMacroError({}, nullptr);
        AError_ModelLoadFromGUIMacro(&command).Report(__FILE__, __LINE__);
        return;
    }
    if (!m_worker.MayLoad()) {
        ReportAtToken("command unexpected.\n");
        return;
    }
    if (NextMacroToken() != MacroToken::String) {
        ReportAtToken("string parameter with file name expected.\n");
        return;
    }
    // RestOfMacroLine leaves m_token alone, so it still holds the file name when ResolveMacroPath
    // reads it on the next line. The rest is passed on as arguments, hence no warning.
    std::string arguments = RestOfMacroLine(false);
    const std::optional<std::string> path = ResolveMacroPath(nullptr);
    // The folder is empty for a typed command, and then the working folder takes its place. If
    // that cannot be read either, the arguments go to the worker as written.
    std::string base(CurrentCommandFolder().GetView());
    if (base.empty()) {
        std::error_code error;
        base = std::filesystem::current_path(error).string();
    }
    if (!base.empty())
        arguments = AnchorPathDefinitions(arguments, base);
    m_worker.Load(path ? path->c_str() : nullptr, arguments.c_str(), nullptr);
}

void ACommandParser::CommandOperation(MacroContext* context) {
    if (NextMacroToken() != MacroToken::Identifier) {
        ReportAtToken("identifier parameter with operation name expected.\n");
        return;
    }
    // A failed search has been reported by FindMacroObject, so the command just returns.
    KivObject* object = FindMacroObject(m_token.GetText().GetView());
    if (object == nullptr)
        return;
    // The worker decides whether the object can be selected. The rest of the line is looked at
    // only after it has agreed, so a refused command gives one message and no warning on top.
    if (m_worker.RequestSelectOperation(object, context) == 0) {
        ReportAtToken("Select Operation is not expected or object is not KivOperation.\n");
        return;
    }
    RestOfMacroLine(true);
}

void ACommandParser::CommandRun(MacroContext* context) {
    if (!m_worker.MayRun(context)) {
        ReportAtToken("command unexpected while operation is not selected.\n");
        return;
    }
    // Reading the rest first puts a warning about superfluous text before anything the run prints.
    RestOfMacroLine(true);
    m_worker.RequestRun(context);
}

void ACommandParser::CommandRunMacro(MacroContext* context) {
    if (NextMacroToken() != MacroToken::String) {
        ReportAtToken("runmacro : std::string parameter with file name expected.\n");
        return;
    }
    // Kept for the reports below: LoadMacroFile may clear the scanner, and the errors should name
    // the file as the macro wrote it.
    const AToken parameter = m_token;
    RestOfMacroLine(true);
    const std::optional<std::string> path = ResolveMacroPath(context);
    // Three outcomes: 1 for queued, 0 for a path that cannot be resolved or read, and -1 when the
    // frame accepts no further source.
    const int queued = path ? LoadMacroFile(*path, parameter.GetLine(), context) : 0;
    if (queued == 0)
        ReportMacroError(parameter.GetText().GetView(), "Cannot open macro file.\n");
    else if (queued < 0)
        ReportMacroError(parameter.GetText().GetView(),
                         StringPrintf("Cannot run macro file: the limit of %zu macro files running inside "
                                      "each other is reached (does a macro run itself?).\n",
                                      MacroFrame::MaxSources)
                             .c_str());
}

void ACommandParser::CommandStep(MacroContext* context) {
    if (!m_worker.MayStep(context)) {
        ReportAtToken("command unexpected while operation is not selected.\n");
        return;
    }
    // "step" alone means one step, "step 5" five.
    int count = 1;
    const int code = NextMacroToken();
    if (code == MacroToken::Integer) {
        // strtol sets errno only on failure, so an old value has to be cleared first. ERANGE
        // catches numbers too large for long; the comparison with INT_MAX catches those that fit a
        // 64-bit long but not an int, such as 3000000000. The scanner's integers have no sign, so
        // the count cannot be negative.
        errno = 0;
        const long value = std::strtol(m_token.GetText().GetString(), nullptr, 10);
        if (errno == ERANGE || value > INT_MAX) {
            ReportAtToken("integer parameter expected.\n");
            return;
        }
        count = static_cast<int>(value);
    } else if (code != MacroToken::End) {
        ReportAtToken("integer parameter expected.\n");
        return;
    }
    m_worker.RequestStep(count, context);
    RestOfMacroLine(true);
}

void ACommandParser::CommandReset(MacroContext* context) {
    if (!m_worker.MayReset()) {
        ReportAtToken("command unexpected.\n");
        return;
    }
    m_worker.RequestReset(context);
    RestOfMacroLine(true);
}

void ACommandParser::CommandExit(MacroContext*) {
    // Only a console run can be ended from a macro; elsewhere the command leaves a warning and
    // changes nothing, and it does not count as a failure.
    if (m_console) {
        m_worker.RequestExit(1);
        return;
    }
    LogStream(LogTargets::System.Warning) << "Warning : exit : has no effect for macro running from GUI.\n";
}

void ACommandParser::CommandPrint(MacroContext* context) {
    PrintObject(context, "Dump");
}

void ACommandParser::CommandPrintDown(MacroContext* context) {
    PrintObject(context, "Dump All");
}

// Printing is a class operation of the object, so this method only asks the worker for it by name.
// The names given by the two callers must match those of the operations exactly.
void ACommandParser::PrintObject(MacroContext* context, const char* operationName) {
    if (NextMacroToken() != MacroToken::Identifier) {
        ReportAtToken("identifier parameter with object name expected.\n");
        return;
    }
    KivObject* object = FindMacroObject(m_token.GetText().GetView());
    if (object == nullptr)
        return;
    if (m_worker.RequestClassOperation(object, operationName, nullptr, context) == 0) {
        ReportAtToken("command unexpected.\n");
        return;
    }
    RestOfMacroLine(true);
}

void ACommandParser::CommandHelp(MacroContext*) {
    // The keyword after "help" is read as a token like any other, so its code can be looked up
    // directly in the help table.
    if (PrintMacroHelp(NextMacroToken()) == 0) {
        ReportAtToken("parameter with command name expected.\n");
        return;
    }
    RestOfMacroLine(true);
}

void ACommandParser::CommandClassOperation(MacroContext* context) {
    if (NextMacroToken() != MacroToken::Identifier) {
        ReportAtToken("identifier parameter with object name expected.\n");
        return;
    }
    // The next token replaces m_token, while the last error of this command still has to name the
    // object.
    const AToken objectToken = m_token;
    KivObject* object = FindMacroObject(objectToken.GetText().GetView());
    if (object == nullptr)
        return;
    if (NextMacroToken() != MacroToken::String) {
        ReportAtToken("string parameter with class operation name expected.\n");
        // After the error, the names that would have been accepted are listed.
        ListClassOperations(object);
        return;
    }
    // A linked reference offers its target's operations first, then its own.
    const ACollectedStr& name = m_token.GetText();
    KivObject* owner = nullptr;
    const ClassOperationEntry* entry = nullptr;
    // The first match wins: once `entry` is set, the next candidate is not searched. If both the
    // target and the reference have the operation, the target runs it, and the request below goes
    // to that owner and not to the object named. A null target is passed over.
    for (KivObject* candidate : {object->GetLinkedTarget(), object}) {
        if (candidate != nullptr && entry == nullptr &&
            (entry = candidate->FindClassOperation(name)) != nullptr)
            owner = candidate;
    }
    if (entry == nullptr) {
        ReportAtToken("invalid class operation name.\n");
        ListClassOperations(object);
        return;
    }
    // `name` refers to the text inside m_token. It stays valid because RestOfMacroLine reads no
    // new token; a call of NextMacroToken here would change it.
    const std::string argumentText = RestOfMacroLine(false);
    std::string leftover;
    int rejected = 0;
    const IADataList arguments = KivObject::ParseOperationArguments(
        entry->GetArguments(), argumentText.c_str(), KivValue::DynamicCast(owner), &leftover, &rejected);
    // An argument that was rejected has been reported: the operation does not run without it,
    // and the run does not end as clean.
    if (rejected != 0) {
        // Only the count is raised. ReportMacroError is not used, since it would also reset the
        // worker.
        m_worker.CountFailure();
        return;
    }
    // Text that no argument claimed gives a warning, and the operation still runs.
    if (leftover.find_first_not_of(" \t") != std::string::npos)
        LogTargets::Kivlang.Warning.Log(
            StringPrintf("Warning : arguments has no effect :\n  %s\n", leftover.c_str()));
    if (m_worker.RequestClassOperation(owner, name.GetString(), &arguments, context) == 0)
        ReportMacroError(objectToken.GetText().GetView(), "command unexpected.\n");
}

// Writes straight to standard output and flushes it, so that the list is visible before the next
// prompt. An object without operations leaves just the heading, and entries without a name are
// left out.
void ACommandParser::ListClassOperations(KivObject* object) const {
    std::fputs("class operations for given object:\n", stdout);
    if (AClassOperations* operations = m_worker.GetClassOperations(object)) {
        for (int i = 0; i < operations->GetCount(); ++i) {
            if (const ACollectedStr* name = operations->GetAt(i)->name)
                std::printf("  %s\n", name->GetString());
        }
    }
    std::fflush(stdout);
}

// --- Scanning ---------------------------------------------------------------------------------

int ACommandParser::NextMacroToken() {
    const ALexTable& scanner = CommandScanner();
    for (;;) {
        // The cursor is not moved at the end, so further calls keep returning End. The token's
        // text is a line end, which ReportMacroError shows as "\n".
        if (!scanner_.HasText() || *scanner_.cursor == '\0') {
            m_token.Set(MacroToken::End, "\n", scanner_.file, scanner_.line);
            return MacroToken::End;
        }
        const char* cursor = scanner_.cursor;
        const char* start = nullptr;
        int length = 0;
        uint16_t code = scanner.NextToken(cursor, start, length);
        if (code == ALexTable::NoToken) {
            // A character no command uses, or a token begun and then broken off ("Main." before a
            // blank): the text read up to the character that broke it.
            code = MacroToken::Other;
            // For "Main." and a blank the scanner has read six characters; five are kept, and the
            // blank is scanned again. A single character keeps its length of 1, so the cursor
            // always advances and the loop cannot stand still.
            length = length > 1 ? length - 1 : 1;
            cursor = start + length;
        }
        // Stored before the test for code 0, which marks blanks and comments: otherwise the loop
        // would read the same blank for ever.
        scanner_.cursor = cursor;
        if (code == 0)
            continue;
        // The string pattern guarantees a quote at both ends, so cutting one character from each
        // is possible even for an empty string. Identifiers go through KeywordCode, which decides
        // between a command and a name.
        std::string text(start, static_cast<std::size_t>(length));
        if (code == MacroToken::String)
            text = text.substr(1, text.size() - 2);
        else if (code == MacroToken::Identifier)
            code = static_cast<uint16_t>(KeywordCode(text));
        m_token.Set(code, text, scanner_.file, scanner_.line);
        return code;
    }
}

std::string ACommandParser::RestOfMacroLine(bool warn) {
    // Takes everything from the cursor on and moves the cursor to the end, so that the next token
    // is End.
    std::string rest = scanner_.HasText() ? std::string(scanner_.cursor) : std::string();
    if (scanner_.HasText())
        scanner_.cursor += rest.size();
    // A comment ends the line, as everywhere in a macro.
    bool quoted = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Two slashes inside quotes do not start a comment: "a//b" // note keeps the quoted part
        // and loses the note.
        if (rest[i] == '"')
            quoted = !quoted;
        else if (!quoted && rest.compare(i, 2, "//") == 0) {
            rest.resize(i);
            break;
        }
    }
    if (warn) {
        for (const char c : rest) {
            // Blanks alone give no warning, and the first visible character is enough for one. The
            // cast is needed because isgraph is undefined for negative values.
            if (std::isgraph(static_cast<unsigned char>(c))) {
                std::printf("Warning : %s : has no effect.\n", rest.c_str());
                std::fflush(stdout);
                break;
            }
        }
    }
    return rest;
}

std::optional<std::string> ACommandParser::ResolveMacroPath(MacroContext* context) const {
    std::string name(m_token.GetText().GetView());
    // A token with a file name comes from a macro file, and its paths are relative to the folder
    // of that file: "b.kivmcr" in /m/a.kivmcr means /m/b.kivmcr. A token without one was typed.
    if (!m_token.GetFileName().IsEmpty()) {
        // "<NAME>rest" names a path definition of the loaded model.
        KivlangApp* application = m_worker.GetApplication();
        if (AKivlangParser* parser =
                application != nullptr ? application->GetMainFolder().GetParser() : nullptr) {
            std::string expanded;
            // Any other result than 1 leaves the name as written.
            if (parser->ResolvePathText(name, expanded) == 1)
                name = expanded;
        }
        return JoinPaths(GetParentPath(m_token.GetFileName().GetView()), name);
    }
    // Text without a file that runs in a macro context has no folder to start from, and the
    // working folder is not used in its place.
    if (context != nullptr)
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    return JoinPaths(here.string(), name);
}

KivObject* ACommandParser::FindMacroObject(std::string_view name) {
    KivObject* object = nullptr;
    // Without a main folder no search is made, and the name is reported as unresolved like an
    // unknown one.
    if (KivFolder* mainFolder = m_worker.GetMainFolder()) {
        std::deque<std::string> components;
        std::size_t begin = 0;
        // Splits at each dot: "Main.Op.x" gives three components, a name without a dot gives one.
        // The last component is added before the loop ends.
        for (std::size_t dot = name.find('.');; dot = name.find('.', begin)) {
            components.emplace_back(name.substr(begin, dot == std::string_view::npos ? dot : dot - begin));
            if (dot == std::string_view::npos)
                break;
            begin = dot + 1;
        }
        object = KivMainFolder::FindObjectByPath(mainFolder, components, false);
    }
    // The report is made here so that callers only have to test for null.
    if (object == nullptr)
        ReportMacroError(name, "Unresolved object.\n");
    return object;
}

// The common end of a failed command. An empty `text` prints nothing, for callers that have
// written their own message, but the failure is counted and the worker reset all the same; a
// non-interactive run also asks the application to close.
void ACommandParser::ReportMacroError(std::string_view text, const char* message) {
    if (!text.empty()) {
        // An error record: the console prints it as it is, and the desktop's Output pane shows it.
        const std::string shown = text == "\n" ? std::string("\\n") : std::string(text);
        // Standard output is flushed first, so that what a command printed earlier appears before
        // the error.
        std::fflush(stdout);
        LogTargets::System.Error.Log(message != nullptr ? "Error : " + shown + " : " + message
                                                        : "Error : " + shown);
    }
    m_worker.CountFailure();
    m_worker.ResetWorker(true, true, false);
    if (m_nonInteractive != 0)
        m_worker.RequestApplicationClose(1);
}

void ACommandParser::TraceMacroCommand(const AMacroSource& source, const std::string& line) const {
    // Sources with echo 0 run silently. With a context, the trace names its object, position and
    // count, as in "Macro command : Name(2:5)> run".
    if (source.GetEcho() == 0)
        return;
    LogStream trace(LogTargets::System.Info);
    trace << "\n#### Macro command ";
    if (const MacroContext* context = source.GetMacroContext()) {
        trace << ": "
              << (context->object != nullptr ? context->object->GetName().GetView() : std::string_view())
              << '(' << context->position << ':' << context->count << ')';
    }
    trace << "> " << line << '\n';
}

int ACommandParser::LoadMacroFile(const std::string& path, std::int32_t line, MacroContext* context) {
    std::error_code error;
    // The overload with an error code does not throw: a missing file, a folder or an unreadable
    // path all end as 0, which the caller reports as a file that cannot be opened.
    if (!std::filesystem::is_regular_file(path, error))
        return 0;
    std::optional<std::string> text = ReadTextFile(path);
    if (!text)
        return 0;
    *text += '\n';
    if (context != nullptr) {
        bool queued = true;
        // The frame is used only while the worker still holds it. If it is gone, nothing is pushed
        // and the result is 1, so no error is reported.
        if (m_worker.FrameIndexOf(context->frame) >= 0)
            queued = context->frame->PushSourceFront(
                std::make_unique<AMacroSource>(std::move(*text), path, line, m_commandContext, 1));
        // Drops what is left of the current command line; the scanner gets its next text from the
        // next ExecuteMacroCommand.
        scanner_.Clear();
        return queued ? 1 : -1;
    }
    // Pushed in front, the new file runs before the remaining lines of the macro that called it.
    // Without a context the top frame receives it.
    return m_worker.GetTopMacroFrame()->PushSourceFront(
               std::make_unique<AMacroSource>(std::move(*text), path, line, nullptr, 1))
               ? 1
               : -1;
}

// The prompt has no line end, so it must be flushed to be seen. When no line can be read, the
// method does not return but leaves with the exit exception.
void ACommandParser::ReadConsoleCommand(std::string& line) {
    std::fputs(">", stdout);
    std::fflush(stdout);
    if (!m_worker.ReadConsoleLine(line))
        throw IKivano::AWorker_AppExitException();
}

// --- Help and the folder of the current command -----------------------------------------------

int ACommandParser::PrintMacroHelp(int code) {
    // A line end after "help" stands for help on the command itself.
    if (code == MacroToken::LineEnd)
        code = MacroToken::Help;
    bool printed = false;
    for (const HelpBlock& block : kHelp) {
        // Code 0 matches every block and prints the whole help.
        if (code == 0 || code == block.code) {
            PrintLines(block.lines);
            printed = true;
        }
    }
    std::fflush(stdout);
    return printed ? 1 : 0;
}

// The folder of the file that the last token came from, and the empty text for a typed command,
// which CommandLoad takes as the sign to use the working folder.
ACollectedStr ACommandParser::CurrentCommandFolder() const {
    if (m_token.GetFileName().IsEmpty())
        return ACollectedStr::Empty();
    return ACollectedStr::Collect(GetParentPath(m_token.GetFileName().GetView()));
}

// Returns the worker's result when its loop ends normally. After an exception that may be caught,
// the failure is reported and the loop entered again, unless an exit has been requested meanwhile.
int ACommandParser::RunCommandLoop() {
    scanner_.Clear();
    for (;;) {
        try {
            return m_worker.RunLoopOnCallingThread();
        } catch (...) {
            // When the worker does not want everything caught, the exception goes on unchanged to
            // the caller.
            if (!m_worker.CatchAllWanted())
                throw;
            // The general report is written only if the exception carried no user message of its
            // own. The call after it prints a line and also counts the failure and resets the
            // worker before the next round.
            if (!WriteCaughtUserMessage())
                ReportUnknownException("Macro command");
            ReportMacroError("command line parser failure.\n", nullptr);
            if (m_worker.IsExitRequested())
                return 1;
        }
    }
}
