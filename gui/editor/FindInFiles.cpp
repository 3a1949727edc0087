/*
 * Searches a list of files for a text on a worker thread and writes the matching lines to the user
 * interface's log. FindInFilesSearch owns the thread and gives it its own copies of the options
 * and the file list; RunFileSearch reads the files in turn and logs hits as SearchFileText reports
 * them. SearchFileText finds positions with a TextSearcher and turns them into line numbers. The
 * running flag carries a stop request, looked at between files and between search steps, while
 * m_searching bars a second start until the work is done.
 */
#include "gui/editor/FindInFiles.h"

#include "core/LogTarget.h"
#include "core/TextFileReader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHistoryKept = 50;
constexpr char kWordJoiner[] = "\xE2\x81\xA0";

// Folds ASCII letters only. The UTF-8 bytes of accented letters stay as they are, so their two
// cases differ even when case is ignored.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The offset must not lie beyond the content, because the subtraction below is unsigned and would
// wrap.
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
    // A match that ends with the content has nothing after it and passes. As a whole word, foo is
    // refused in foobar and foo_1 but found in foo.bar.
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

namespace {

// A Boyer-Moore-Horspool search for the text, over bytes folded to lower case unless case
// matters: the skip after each window is that of its last byte.
class TextSearcher {
public:
    explicit TextSearcher(const FindInFilesOptions& options) : m_options(options) {
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            m_fold[static_cast<std::size_t>(c)] =
                static_cast<unsigned char>(options.matchCase ? byte : FoldAscii(byte));
        }
        const std::string& text = options.text;
        m_pattern.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            m_pattern[i] = m_fold[static_cast<unsigned char>(text[i])];
        // The skip is the distance from a byte's last place before the final one to the end of the
        // text, or the full length when it has none. For "abcab" that gives a 1, b 3, c 2 and
        // other bytes 5. The final byte is left out, since its distance of 0 would keep the search
        // standing still.
        m_skip.fill(text.size());
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            m_skip[m_pattern[i]] = text.size() - 1 - i;
    }

    // The first position from `from` where a match (whole word when asked) starts and ends
    // before `end`; npos when none.
    std::size_t Find(std::string_view content, std::size_t from, std::size_t end) const {
        // When case matters the fold table maps each byte to itself, so the second form of the
        // loop leaves the lookup out.
        return m_options.matchCase ? FindFolded<false>(content, from, end) : FindFolded<true>(content, from, end);
    }

private:
    template <bool Fold>
    std::size_t FindFolded(std::string_view content, std::size_t from, std::size_t end) const {
        // The pattern must hold at least one byte, or its last byte could not be read;
        // SearchFileText turns an empty text away first.
        const std::size_t m = m_pattern.size();
        if (from + m > end)
            return std::string_view::npos;
        const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
        const unsigned char* pattern = m_pattern.data();
        const unsigned char last = pattern[m - 1];
        // `tail` is the window's last byte; the window's other bytes are compared from the back.
        const unsigned char* const stop = bytes + end;
        for (const unsigned char* tail = bytes + from + m - 1; tail < stop;) {
            const unsigned char byte = Fold ? m_fold[*tail] : *tail;
            if (byte == last) {
                std::size_t i = m - 1;
                // At i = m - 1 the index is -1, the byte before the window's last. Reaching i = 0
                // means that the whole window agrees.
                while (i > 0 && (Fold ? m_fold[tail[i - m]] : tail[i - m]) == pattern[i - 1])
                    --i;
                const std::size_t at = static_cast<std::size_t>(tail - bytes) + 1 - m;
                // The word boundaries are tested after the bytes agree. When they fail, the search
                // moves on by the usual skip.
                if (i == 0 && (!m_options.wholeWord || MatchesAt(content, at, m_options)))
                    return at;
            }
            tail += m_skip[byte];
        }
        return std::string_view::npos;
    }

    // Held by reference, so the options have to outlive the searcher.
    const FindInFilesOptions& m_options;
    std::array<unsigned char, 256> m_fold{};
    std::array<std::size_t, 256> m_skip{};
    std::vector<unsigned char> m_pattern;
};

// The line feeds in [begin, end), sixteen bytes at a time: each block's comparison gives -1 per
// feed, summed per byte lane for up to 255 blocks before the lanes are added up.
int CountLineFeeds(const char* begin, const char* end) {
    using Lanes = unsigned char __attribute__((vector_size(16)));
    int count = 0;
    while (end - begin >= 16) {
        Lanes sums{};
        // After 255 blocks a lane can hold 255, the most an unsigned char takes; one block more
        // could wrap it to 0.
        const char* const stop = begin + 16 * std::min<std::ptrdiff_t>((end - begin) / 16, 255);
        for (; begin != stop; begin += 16) {
            Lanes block;
            // The text may start at any address, and memcpy loads a block without needing
            // alignment.
            std::memcpy(&block, begin, sizeof block);
            sums -= reinterpret_cast<Lanes>(block == '\n');
        }
        for (int lane = 0; lane < 16; ++lane)
            count += sums[lane];
    }
    for (; begin != end; ++begin)
        count += *begin == '\n' ? 1 : 0;
    return count;
}

// The content is searched in blocks of this many bytes, the stop asked for between two.
constexpr std::size_t kSearchBlock = std::size_t{1} << 18;

} // namespace

int SearchFileText(std::string_view content, const FindInFilesOptions& options,
                   const std::atomic<bool>* running, const std::function<void(int, std::string_view)>& hit) {
    if (options.text.empty() || options.text.size() > content.size())
        return 0;
    const TextSearcher searcher(options);
    const auto stopped = [running] {
        return running != nullptr && !running->load(std::memory_order_relaxed);
    };
    const std::size_t length = options.text.size();
    int matches = 0;
    // The line feeds before `counted` are in `line`.
    int line = 1;
    std::size_t counted = 0;
    std::size_t from = 0;
    while (from + length <= content.size()) {
        if (stopped())
            return matches;
        // A match that starts in this block may end in the next.
        const std::size_t blockEnd = std::min(content.size(), from + kSearchBlock + length - 1);
        const std::size_t at = searcher.Find(content, from, blockEnd);
        if (at == std::string_view::npos) {
            // The next block starts at the first offset not yet tried, 262144 further on for a
            // full block. At the end of the content this leaves fewer bytes than the text has,
            // which ends the loop.
            from = blockEnd - (length - 1);
            continue;
        }
        line += CountLineFeeds(content.data() + counted, content.data() + at);
        const std::size_t feedBefore = content.rfind('\n', at);
        const std::size_t lineStart = feedBefore == std::string_view::npos ? 0 : feedBefore + 1;
        const std::size_t feedAfter = content.find('\n', at);
        const std::size_t lineEnd = feedAfter == std::string_view::npos ? content.size() : feedAfter;
        ++matches;
        if (hit)
            hit(line, content.substr(lineStart, lineEnd - lineStart));
        if (feedAfter == std::string_view::npos)
            break;
        // The feed that ends this line is counted here, and counting resumes after it so that it
        // is not counted twice.
        ++line;
        counted = feedAfter + 1;
        from = feedAfter + 1;
    }
    return matches;
}

std::string FindHitLogLine(const std::string& path, int line, std::string_view text) {
    std::string out;
    out.reserve(path.size() + text.size() + 32);
    const std::string place = path + "(" + std::to_string(line) + ")";
    // Angle brackets in a path would upset the link's markup, so such a path is logged as plain
    // text without a link.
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
        // Erasing invalidates the iterator, so the loop is left at once. With a, b, c in the
        // history, searching for b gives b, a, c.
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
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here.
    Wait();
}

void FindInFilesSearch::Wait() {
    // A thread that joined itself would wait forever. Nothing is joinable before the first start
    // or after an earlier join.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool FindInFilesSearch::Start(const FindInFilesOptions& options, FindLookIn lookIn,
                              std::vector<std::string> files) {
    if (m_searching || options.text.empty())
        return false;
    // A finished search leaves its thread joinable, and assigning a new thread over it would end
    // the program.
    Wait();
    // Both flags are set before the thread exists, so a second Start is refused at once and the
    // search does not begin with a stop request.
    m_searching = true;
    m_running = true;
    m_thread = std::thread([this, options, lookIn, files = std::move(files), hook = m_threadStartHook]() mutable {
        // Below the user interface's priority, so that the window stays responsive.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
        if (hook)
            hook();
        RunFileSearch(options, lookIn, files, m_running);
        m_running = false;
        // Cleared last, after the summary is logged: from here a new Start is accepted and first
        // joins this thread.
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
                // The totals passed on cover the files before this one; the lines of the current
                // file come separately until it is finished.
                if (progress)
                    progress(counts, count);
            });
        }
        // A file that could not be read counts as searched, and so does one left part way by a
        // stop.
        ++counts.searched;
        counts.lines += count;
        counts.matchingFiles += count > 0 ? 1 : 0;
    }
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "Total found: %i    Matching files: %i   Total files searched: %i\n", counts.lines,
                  counts.matchingFiles, counts.searched);
    LogUi(summary);
    // A stopped search still logs its totals so far, followed by this line.
    if (!running)
        LogUi("Find was stopped in progress.\n");
    return counts;
}
