/*
 * Holds the process-wide notification record and tool key, turns the worker's filter text into Qt
 * name filters, and answers dialog requests without showing a window. The record and the key are
 * function-local statics handed out by reference, so every caller reads and changes the same
 * object. The answering function picks the request's type from the code and writes the answer into
 * the caller's record.
 */
#include "gui/kit/WorkerNotify.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/WorkerDialogRequests.h"

namespace {

// Strips spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

CWorkerNotifyArguments& WorkerNotifyArgumentsInstance() {
    static CWorkerNotifyArguments instance;
    return instance;
}

std::string& RememberedToolKey() {
    static std::string key;
    return key;
}

std::vector<std::string> FileFilterToQt(const std::string& filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With <=, an empty part after a final bar is kept: "All|*.*||" splits into "All", "*.*", ""
    // and "".
    while (start <= filter.size()) {
        const std::size_t bar = filter.find('|', start);
        const std::size_t end = bar == std::string::npos ? filter.size() : bar;
        parts.push_back(filter.substr(start, end - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<std::string> filters;
    // Parts are taken in pairs of name and patterns; a last name without a partner is ignored.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string name = Trimmed(parts[i]);
        std::string patterns;
        std::size_t from = 0;
        const std::string& list = parts[i + 1];
        while (from <= list.size()) {
            const std::size_t semicolon = list.find(';', from);
            const std::size_t to = semicolon == std::string::npos ? list.size() : semicolon;
            const std::string pattern = Trimmed(list.substr(from, to - from));
            if (!pattern.empty())
                patterns += (patterns.empty() ? "" : " ") + pattern;
            if (semicolon == std::string::npos)
                break;
            from = semicolon + 1;
        }
        if (name.empty() && patterns.empty())
            break; // the "||" that ends the list
        if (patterns.empty())
            continue;
        // An entry without a name shows its patterns instead: "|*.txt" gives "*.txt (*.txt)".
        filters.push_back((name.empty() ? patterns : name) + " (" + patterns + ")");
    }
    return filters;
}

bool AnswerWithoutUserInterface(std::uint32_t code, void* record) {
    // Without a record there is nowhere to put an answer, so only the kind of code is reported.
    if (record == nullptr)
        return WorkerNotification::DialogRequestOf(code) != 0;
    switch (WorkerNotification::DialogRequestOf(code)) {
    case WorkerNotification::TextWindow:
    case WorkerNotification::ProgressBegin:
    case WorkerNotification::ProgressStep:
    case WorkerNotification::ProgressEnd:
        return true;
    case WorkerNotification::MessageBox: {
        // The cancelling answer of each style, as at the end of console input; a style the
        // console does not know is answered 0 there, and so here.
        static constexpr int kAtEnd[] = {1, 2, 3, 2, 7, 2};
        // The code alone decides the cast, so the record must be of the type that belongs to it.
        auto& request = *static_cast<IKivano::MessageBoxRequest*>(record);
        // The style is the index: 4 (Yes/No) gives 7, while -1 or 6 gives 0 without reading
        // outside the table.
        request.answer = request.type >= 0 && request.type <= 5 ? kAtEnd[request.type] : 0;
        return true;
    }
    case WorkerNotification::TextInput:
        static_cast<IKivano::TextInputRequest*>(record)->answer = 2;
        return true;
    case WorkerNotification::FileDialog: {
        auto& request = *static_cast<IKivano::FileDialogRequest*>(record);
        request.fileName.SetText("");
        request.fullPath.SetText("");
        return true;
    }
    case WorkerNotification::Choice:
        static_cast<IKivano::ChoiceRequest*>(record)->selectedIndex = -1;
        return true;
    case WorkerNotification::Folder:
        static_cast<IKivano::FolderRequest*>(record)->folder.SetText("");
        return true;
    default:
        return false;
    }
}
