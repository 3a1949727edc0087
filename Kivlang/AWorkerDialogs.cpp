// The worker's dialogs: with a user interface each dialog is a request record sent through the
// notification callback; without one the worker asks on the console (standard output and the
// console input). At the console the end of input counts as Cancel, so no question repeats
// forever, and testing whether an existing file may be overwritten leaves it as it was.

#include "Kivlang/AWorker.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/WorkerDialogRequests.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/PathHelpers.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace WorkerProtocol;

namespace {

// Length of a banner line without its newline. A title may fill 60 of these characters, which
// leaves 10 for the lead in front of it.
constexpr int kBannerWidth = 70;

// Reads one key. A terminal is switched to unbuffered, silent input for the read, so a single key
// answers; other input is read as it comes. EOF at the end of input.
int ReadKey(std::FILE* input) {
    const int descriptor = fileno(input);
    termios saved{};
    // The mode is changed only if the current one could be read, because it has to be put back
    // after the key.
    const bool terminal = isatty(descriptor) != 0 && tcgetattr(descriptor, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // The read waits without a time limit until one byte is there.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(descriptor, TCSANOW, &raw);
    }
    const int key = std::fgetc(input);
    // Without this the terminal would stay silent and unbuffered for the line input of the later
    // dialogs and for the shell after the program.
    if (terminal)
        tcsetattr(descriptor, TCSANOW, &saved);
    return key;
}

std::string CurrentFolder() {
    // The error code keeps a deleted or unreadable working folder from throwing; the caller gets
    // an empty string instead.
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : here.string();
}

bool Exists(const std::string& path) {
    // A path that cannot be examined counts as missing, because the call answers false on an error
    // instead of throwing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Whether the file may be written, tested without changing it.
bool IsWritable(const std::string& path) {
    // Without O_CREAT and O_TRUNC the call neither creates a missing file nor empties an existing
    // one, so a missing file counts as not writable. O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    close(file);
    return true;
}

// Tests by really opening the file, so the system's own access check decides and not a reading of
// the mode bits.
bool IsReadable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

// The answer number is the index: 1 is OK, 6 is Yes, 7 is No. Zero and numbers outside the table
// give an empty string, so the result can be printed without a test.
const char* AnswerWord(int answer) {
    static const char* const words[] = {"",        "OK\n",     "Cancel\n", "Abort\n",
                                        "Retry\n", "Ignore\n", "Yes\n",    "No\n"};
    return answer >= 0 && answer <= 7 ? words[answer] : "";
}

// The prompt of a message-box type, the keys of each answer (null: any key answers the first)
// and the answer taken at the end of input: the type's cancelling one.
struct KeyAnswer {
    // Each character of the string is a key that gives this answer.
    const char* keys;
    int answer;
};

// One message-box type; its number is the index in kMessageBoxKeys.
struct MessageBoxKeys {
    const char* prompt;
    // Unused places are zero, and an answer of 0 ends the list.
    KeyAnswer answers[3];
    int atEnd;
};

// The order is part of the interface: ShowMessageBox uses the type as index, and AskFileName
// relies on type 4 being Yes and No. The Abort keys are written as two literals because a
// hexadecimal escape takes in every hex digit that follows, so "\x1bAa" would be read as one
// character.
const MessageBoxKeys kMessageBoxKeys[] = {
    {"< OK (Any Key) > : ", {{nullptr, 1}}, 1},
    {"< OK (Enter) > < Cancel (Esc) > : ", {{"\r\n", 1}, {"\x1b", 2}}, 2},
    {"< Abort (Esc) > < Retry (Space) > < Ignore (Enter) > : ",
     {{"\x1b"
       "Aa",
       3},
      {" Rr", 4},
      {"\r\nIi", 5}},
     3},
    {"< Yes (y) > < No (n) > <Cancel (Esc) > : ", {{"yY", 6}, {"nN", 7}, {"\x1b", 2}}, 2},
    {"< Yes (y) > < No (n) > : ", {{"yY", 6}, {"nN", 7}}, 7},
    {"< Retry (Enter) > < Cancel (Esc) > : ", {{"\r\nRr", 4}, {"\x1b", 2}}, 2},
};

// The answer of a key; 0 when the key answers nothing.
int AnswerOf(const MessageBoxKeys& keys, int key) {
    for (const KeyAnswer& answer : keys.answers) {
        if (answer.answer == 0)
            break;
        // strchr also finds the closing zero of a string, so without the test for 0 a null byte in
        // the input would match the first answer.
        if (answer.keys == nullptr || (key != 0 && std::strchr(answer.keys, key) != nullptr))
            return answer.answer;
    }
    return 0;
}

} // namespace

// --- Console input and output --------------------------------------------------------------------

bool AWorker::ReadConsoleLine(std::string& line) {
    // Returns false only when the input ends before a single character was read. An empty line
    // gives true with an empty text, and a last line without a newline still counts, so callers
    // can tell an empty answer from the end of input.
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(m_consoleInput)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    // Lines that end in "\r\n" lose the carriage return too, otherwise it would become part of a
    // file name.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void AWorker::PrintBanner(const char* title) {
    std::string text = title != nullptr ? title : "";
    // Longer titles are cut so that the lead of 10 and the title together stay within the line.
    if (text.size() > kBannerWidth - 10)
        text.resize(kBannerWidth - 10);
    std::string line = "||";
    if (!text.empty()) {
        // Centres the title, but starts it no further left than column 10. "Message Dialog" has 14
        // characters: (70 - 14) / 2 = 28, so 26 equals signs follow the two bars. A title of 60
        // would give 5 and starts at 10, which fills the line exactly.
        const std::size_t column = std::max<std::size_t>((kBannerWidth - text.size()) / 2, 10);
        line.append(column - line.size(), '=');
        line += text;
    }
    if (line.size() < kBannerWidth)
        line.append(kBannerWidth - line.size(), '=');
    line += '\n';
    std::fputs(line.c_str(), stdout);
}

void AWorker::PrintTextBlock(const char* text) {
    if (text == nullptr)
        return;
    // Puts the margin in front of each line of the text: "a\nb" prints as two lines that both
    // start with the bars. A text that ends in a newline gets one more line with the margin alone.
    std::string block = "||  ";
    for (const char* c = text; *c != '\0'; ++c) {
        block += *c;
        if (*c == '\n')
            block += "||  ";
    }
    block += '\n';
    std::fputs(block.c_str(), stdout);
}

// --- The dialogs ---------------------------------------------------------------------------------

void AWorker::ShowTextWindow(const char* text, bool firstFlag, bool secondFlag, const char* title) {
    if (m_callback) {
        // The record lives in this call, so its address is good only until SendToGUI returns. The
        // two flags reach the user interface alone; the console shows the text without them.
        IKivano::TextWindowRequest request{IKivano::IAString_Impl(title), IKivano::IAString_Impl(text),
                                           static_cast<std::uint8_t>(firstFlag),
                                           static_cast<std::uint8_t>(secondFlag)};
        SendToGUI(WorkerNotification::TextWindow, &request);
        return;
    }
    PrintBanner(title);
    PrintTextBlock(text);
    PrintBanner("");
    std::fflush(stdout);
}

int AWorker::ShowMessageBox(const char* message, int type) {
    if (m_callback) {
        IKivano::MessageBoxRequest request;
        request.message.SetText(message);
        request.type = type;
        SendToGUI(WorkerNotification::MessageBox, &request);
        // The answer comes back in the same record, so it is read after the notification call has
        // returned.
        return request.answer;
    }
    PrintBanner("Message Dialog");
    PrintTextBlock(message);
    std::fputs("||  Press : ", stdout);
    // Zero means not answered yet. A type outside the table asks for no key and returns this 0.
    int answer = 0;
    if (type >= 0 && type < static_cast<int>(std::size(kMessageBoxKeys))) {
        const MessageBoxKeys& keys = kMessageBoxKeys[type];
        std::fputs(keys.prompt, stdout);
        std::fflush(stdout);
        while (answer == 0) {
            const int key = ReadKey(m_consoleInput);
            // A key that belongs to no answer gives 0 and the loop reads the next one. The end of
            // input takes the type's own closing answer, for example 7 (No) for type 4.
            answer = key == EOF ? keys.atEnd : AnswerOf(keys, key);
        }
    }
    // The key itself was not echoed, so the chosen word is printed in its place.
    std::fputs(AnswerWord(answer), stdout);
    PrintBanner("");
    std::fflush(stdout);
    return answer;
}

int AWorker::AskText(const char* title, const char* text, const char* label, const char* extraText,
                     std::string& value) {
    if (m_callback) {
        IKivano::TextInputRequest request{
            IKivano::IAString_Impl(title),         IKivano::IAString_Impl(text),
            IKivano::IAString_Impl(label),         IKivano::IAString_Impl(extraText),
            IKivano::IAString_Impl(value.c_str()), 0};
        SendToGUI(WorkerNotification::TextInput, &request);
        // The text is taken over whatever the answer is; a caller that wants to keep the old text
        // on Cancel has to look at the returned answer.
        value = request.value.GetText();
        return request.answer;
    }
    if (extraText != nullptr)
        std::printf("%s\n", extraText);
    const char* shownLabel = label != nullptr ? label : "";
    PrintBanner(title);
    PrintTextBlock(text);
    std::printf("||  %s %s\n", shownLabel, value.c_str());
    std::printf("||  %s", shownLabel);
    std::fflush(stdout);
    std::string line;
    const bool answered = ReadConsoleLine(line);
    // An empty line is an answer and empties the value. At the end of input the value stays as it
    // was.
    if (answered)
        value = line;
    PrintBanner("");
    std::fflush(stdout);
    // These are the numbers of OK and Cancel in the message boxes.
    return answered ? 1 : 2;
}

void AWorker::AskChoice(const char* title, const std::vector<std::string>& items, std::string& selectedText,
                        int& selectedIndex) {
    if (m_callback) {
        IKivano::ChoiceRequest request;
        request.title.SetText(title);
        request.itemCount = static_cast<std::int32_t>(items.size());
        // The record owns its own string objects for the items, built in list order, so an index
        // in the answer fits the caller's list.
        for (const std::string& item : items)
            request.items.push_back(std::make_unique<IKivano::IAString_Impl>(item.c_str()));
        request.selectedText.SetText(selectedText.c_str());
        request.selectedIndex = selectedIndex;
        SendToGUI(WorkerNotification::Choice, &request);
        selectedText = request.selectedText.GetText();
        selectedIndex = request.selectedIndex;
        return;
    }
    const auto count = static_cast<int>(items.size());
    selectedIndex = -1;
    PrintBanner("ComboBox Dialog");
    for (int i = 0; i < count; ++i)
        std::printf("%d: %s \n", i, items[static_cast<std::size_t>(i)].c_str());
    std::fflush(stdout);
    int index = -2; // not yet answered
    // With an empty list no index is valid, so only -1 or the end of input leads out of the loop.
    while (index < 0 || index >= count) {
        LogTargets::System.Info.Printf("||  Enter the index number(To Cancel enter -1): ");
        std::string line;
        if (!ReadConsoleLine(line)) {
            index = -1;
            break;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // make a good number look bad.
        errno = 0;
        const long read = std::strtol(line.c_str(), &end, 10);
        // Text without a number, such as "abc", leaves end at the start of the line and the
        // question is asked again; "2abc" counts as 2. The range is tested before the cast because
        // a long can hold values that an int would change.
        if (end != line.c_str() && errno == 0 && read >= INT_MIN && read <= INT_MAX)
            index = static_cast<int>(read);
        // Cancel needs its own exit, since -1 also satisfies the loop's condition for asking
        // again.
        if (index == -1)
            break;
    }
    selectedIndex = index;
    PrintBanner("");
    std::fflush(stdout);
}

void AWorker::AskFolder(const char* title, std::string& folder) {
    if (m_callback) {
        IKivano::FolderRequest request{IKivano::IAString_Impl(title), IKivano::IAString_Impl(folder.c_str())};
        SendToGUI(WorkerNotification::Folder, &request);
        folder = request.folder.GetText();
        return;
    }
    for (;;) {
        PrintBanner("Select Folder Path:");
        std::fflush(stdout);
        const std::string here = CurrentFolder();
        LogTargets::System.Info.Log(StringPrintf("||  Current path: %s\n", here.c_str()));
        LogTargets::System.Info.Printf("||  Folder Path : ");
        std::string line;
        // An empty line cancels like the end of input, and the caller's folder stays unchanged.
        if (!ReadConsoleLine(line) || line.empty())
            return;
        const std::string path = JoinPaths(here, line);
        if (!Exists(path)) {
            LogTargets::System.Error.Log(StringPrintf("Folder : %s : doesn't exist.\n", path.c_str()));
            continue;
        }
        folder = path;
        return;
    }
}

// On the console both results are empty when the user cancels, and both are set together
// otherwise. The default extension, the title, the flags and the filter go to the user interface
// only.
void AWorker::AskFileName(std::string& fileName, std::string& fullPath, bool open,
                          const char* defaultExtension, const char* title, int dialogFlags,
                          const char* filter) {
    if (m_callback) {
        IKivano::FileDialogRequest request;
        request.title.SetText(title);
        request.defaultExtension.SetText(defaultExtension);
        request.filter.SetText(filter);
        request.open = open ? 1 : 0;
        request.dialogFlags = dialogFlags;
        SendToGUI(WorkerNotification::FileDialog, &request);
        fileName = request.fileName.GetText();
        fullPath = request.fullPath.GetText();
        return;
    }
    // Cleared first, because an empty full path is what marks the cancelled dialog at the end.
    fileName.clear();
    fullPath.clear();
    const std::string here = CurrentFolder();
    PrintBanner(open ? "Open file dialog" : "Save file as dialog");
    std::printf("||  Current path: %s\n", here.c_str());
    for (;;) {
        std::fputs("||  File name : ", stdout);
        std::fflush(stdout);
        std::string line;
        if (!ReadConsoleLine(line) || line.empty())
            break;
        const std::string path = JoinPaths(here, line);
        // To open, the file has to exist and be readable; otherwise the reason is printed and the
        // name is asked again.
        if (open) {
            if (!Exists(path)) {
                std::printf("||  File : %s : was not found.\n", line.c_str());
            } else if (!IsReadable(path)) {
                std::printf("||  Cannot open file : %s : for reading.\n", path.c_str());
            } else {
                fileName = GetPathFileName(path);
                fullPath = path;
                break;
            }
            continue;
        }
        // A new name is accepted without creating the file, so a folder that does not exist or
        // refuses writing shows up only when the caller writes.
        if (!Exists(path)) {
            fileName = GetPathFileName(path);
            fullPath = path;
            break;
        }
        const std::string question =
            StringPrintf("File : %s : already exist.\nDo you want to overwrite it?", path.c_str());
        // Type 4 asks Yes or No, and 6 is Yes. At the end of input the box answers No, the loop
        // goes round, and the next line read finds the end as well and cancels.
        if (ShowMessageBox(question.c_str(), 4) != 6)
            continue;
        if (IsWritable(path)) {
            fileName = GetPathFileName(path);
            fullPath = path;
            break;
        }
        std::printf("||  Cannot open file : %s : for writing.\n", path.c_str());
    }
    if (fullPath.empty())
        std::fputs("||  Canceled.\n", stdout);
    else
        std::printf("||  File name acquired : \"%s\"\n", fullPath.c_str());
    PrintBanner("");
    std::fflush(stdout);
}

void AWorker::BeginProgress(const char* text, int first, int second, int third) {
    if (m_callback) {
        IKivano::ProgressRequest request{IKivano::IAString_Impl(text), {first, second, third}};
        SendToGUI(WorkerNotification::ProgressBegin, &request);
        return;
    }
    PrintBanner(text);
    // The carriage return without a newline lets the next percentage overwrite this one on the
    // same line. The flush is needed because no newline pushes the text out.
    std::fputs("\r0%", stdout);
    std::fflush(stdout);
}

void AWorker::SetProgress(int percent) {
    if (m_callback) {
        // The notification carries the step and step count of the head job, not the percentage.
        // During an exit nothing more is sent.
        if (!IsExitRequested())
            SendProgress(WorkerNotification::ProgressStep);
        return;
    }
    std::printf("\r%d%%", percent);
    std::fflush(stdout);
}

void AWorker::EndProgress() {
    if (m_callback) {
        if (!IsExitRequested())
            SendProgress(WorkerNotification::ProgressEnd);
        return;
    }
    std::fputs("\r100%", stdout);
    std::fflush(stdout);
}
