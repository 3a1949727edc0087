#include "gui/editor/FindInFiles.h"

#include "core/LogTarget.h"
#include "core/TextFileReader.h"

#include <array>
#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHistoryKept = 50;
constexpr char kWordJoiner[] = "\xE2\x81\xA0";

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool MatchesAt(std::string_view content, std::size_t at, const FindInFilesOptions& options) {
    const std::string& text = options.text;
    if (content.size() - at < text.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char a = content[at + i];
        const char b = text[i];
        if (a != b && (options.matchCase || FoldAscii(a) != FoldAscii(b)))
            return false;
    }
    if (!options.wholeWord)
        return true;
    if (at > 0) {
        const char before = content[at - 1];
        if (IsLetter(before) || before == '_')
            return false;
    }
    const std::size_t end = at + text.size();
    if (end < content.size()) {
        const char after = content[end];
        if (IsLetter(after) || IsDigit(after) || after == '_')
            return false;
    }
    return true;
}

// Text that no "<" of it can turn into markup: a word joiner follows each.
void AppendPlain(std::string& out, std::string_view text) {
    for (char c : text) {
        out += c;
        if (c == '<')
            out += kWordJoiner;
    }
}

void LogUi(const std::string& text) {
    LogTargets::UI.Info.Log(text);
}

} // namespace

int SearchFileText(std::string_view content, const FindInFilesOptions& options,
                   const std::atomic<bool>* running, const std::function<void(int, std::string_view)>& hit) {
    if (options.text.empty())
        return 0;
    // The bytes a match can start with, and the line feed: the scan passes over the others
    // without looking further, and over the rest of a line that matched already.
    std::array<bool, 256> starts{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        starts[static_cast<std::size_t>(c)] =
            byte == '\n' ||
            (options.matchCase ? byte == options.text[0] : FoldAscii(byte) == FoldAscii(options.text[0]));
    }
    const auto stopped = [running] {
        return running != nullptr && !running->load(std::memory_order_relaxed);
    };
    int matches = 0;
    int line = 1;
    std::size_t lineStart = 0;
    bool lineMatches = false;
    for (std::size_t at = 0; at <= content.size(); ++at) {
        while (at < content.size() &&
               (lineMatches ? content[at] != '\n' : !starts[static_cast<unsigned char>(content[at])])) {
            ++at;
            if ((at & 0xFFF) == 0 && stopped())
                return matches;
        }
        if (stopped())
            return matches;
        // The end of the content ends the last line as a line feed would.
        if (at == content.size() || content[at] == '\n') {
            if (lineMatches) {
                ++matches;
                if (hit)
                    hit(line, content.substr(lineStart, at - lineStart));
            }
            if (at == content.size() && at == lineStart && line > 1)
                break;
            ++line;
            lineStart = at + 1;
            lineMatches = false;
            continue;
        }
        if (!lineMatches && MatchesAt(content, at, options))
            lineMatches = true;
    }
    return matches;
}

std::string FindHitLogLine(const std::string& path, int line, std::string_view text) {
    std::string out;
    out.reserve(path.size() + text.size() + 32);
    const std::string place = path + "(" + std::to_string(line) + ")";
    if (path.find_first_of("<>") == std::string::npos) {
        out += "<kv:edt>" + place + "</kv:edt> : ";
    } else {
        for (char c : place) {
            out += c;
            if (c == '<')
                out += kWordJoiner;
        }
        out += " : ";
    }
    AppendPlain(out, text);
    out += '\n';
    return out;
}

std::string FindHeaderLogLine(std::string_view text, FindLookIn lookIn) {
    std::string out = "Find \"";
    AppendPlain(out, text);
    out += lookIn == FindInOpenFiles ? "\" in open files: \n" : "\" in loaded files:\n";
    return out;
}

void UpdateFindHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty())
        return;
    for (auto it = history.begin(); it != history.end(); ++it) {
        if (*it == text) {
            history.erase(it);
            break;
        }
    }
    if (history.size() > kHistoryKept)
        history.resize(kHistoryKept);
    history.insert(history.begin(), text);
}

FindInFilesSearch& FindInFilesSearch::Instance() {
    static FindInFilesSearch search;
    return search;
}

FindInFilesSearch::~FindInFilesSearch() {
    Stop();
    Wait();
}

void FindInFilesSearch::Wait() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool FindInFilesSearch::Start(const FindInFilesOptions& options, FindLookIn lookIn,
                              std::vector<std::string> files) {
    if (m_searching || options.text.empty())
        return false;
    Wait();
    m_searching = true;
    m_running = true;
    m_thread = std::thread([this, options, lookIn, files = std::move(files)]() mutable {
        // Below the user interface's priority, so that the window stays responsive.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
        RunFileSearch(options, lookIn, files, m_running);
        m_running = false;
        m_searching = false;
    });
    return true;
}

FindInFilesCounts
RunFileSearch(const FindInFilesOptions& options, FindLookIn lookIn, const std::vector<std::string>& files,
              std::atomic<bool>& running,
              const std::function<void(const FindInFilesCounts&, int fileLines)>& progress) {
    FindInFilesCounts counts;
    LogUi(FindHeaderLogLine(options.text, lookIn));
    for (const std::string& path : files) {
        if (!running)
            break;
        int count = 0;
        if (const std::optional<std::string> content = ReadTextFileMapped(path)) {
            SearchFileText(*content, options, &running, [&](int line, std::string_view text) {
                LogUi(FindHitLogLine(path, line, text));
                ++count;
                if (progress)
                    progress(counts, count);
            });
        }
        ++counts.searched;
        counts.lines += count;
        counts.matchingFiles += count > 0 ? 1 : 0;
    }
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "Total found: %i    Matching files: %i   Total files searched: %i\n", counts.lines,
                  counts.matchingFiles, counts.searched);
    LogUi(summary);
    if (!running)
        LogUi("Find was stopped in progress.\n");
    return counts;
}
