#pragma once
// Find in files: the search of the open or loaded model files for a text, line by line, on a
// thread of its own at lower priority. Its only output is the log ("UI", INFO): a header, one
// line per matching line whose first part is an editor link to the file and line, and a summary.
// One search runs at a time; the dialog that starts and stops it is CFindInFilesDialog.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct FindInFilesOptions {
    std::string text;
    bool matchCase = false;
    bool wholeWord = false;
};

// Where the search looks: the model's files or the open documents' files.
enum FindLookIn : int { FindInLoadedFiles = 0, FindInOpenFiles = 1 };

// Scans `content` (a file's bytes) for the text: calls `hit` with the number (from 1) and text
// (without its line feed) of each matching line, once per line, and answers how many lines
// matched. Bytes compare equal, or without match case equal after ASCII lower-casing. A whole
// word has neither a letter nor "_" before it and neither a letter, a digit nor "_" after it.
// The last line counts without a final line feed. The scan goes by blocks of 256 kB and stops
// before the next block or hit once `running` is cleared. An empty text matches nothing.
int SearchFileText(std::string_view content, const FindInFilesOptions& options,
                   const std::atomic<bool>* running, const std::function<void(int, std::string_view)>& hit);

// The log line of one hit: an editor link "path(line)" then " : " and the line's text. Every "<"
// of the text is followed by a word joiner (U+2060, invisible), so that no text of the line
// becomes markup; a path holding "<" or ">" cannot be a link and is written as plain text.
std::string FindHitLogLine(const std::string& path, int line, std::string_view text);

// The header line of a search of the text, with the same word joiners after each "<".
std::string FindHeaderLogLine(std::string_view text, FindLookIn lookIn);

// Puts `text` at the front of the search history: its first equal entry is removed, and at
// most 50 of the others stay after it. An empty text leaves the history as it is.
void UpdateFindHistory(std::vector<std::string>& history, const std::string& text);

// The counts of a search.
struct FindInFilesCounts {
    int lines = 0;         // matching lines
    int matchingFiles = 0; // files with at least one
    int searched = 0;      // files searched
};

// The search itself, on the calling thread: logs the header, each hit and the summary, and the
// stop line when `running` was cleared before the end. `progress`, when given, hears the counts
// after each logged hit (the current file's lines not yet added to `lines`) and may stop the
// search by clearing `running`.
FindInFilesCounts
RunFileSearch(const FindInFilesOptions& options, FindLookIn lookIn, const std::vector<std::string>& files,
              std::atomic<bool>& running,
              const std::function<void(const FindInFilesCounts&, int fileLines)>& progress = {});

// The one search of the process.
class FindInFilesSearch {
public:
    static FindInFilesSearch& Instance();
    ~FindInFilesSearch();

    // Starts the search of `files` (the loaded model's files, or the open documents' files);
    // false when a search runs already or the text is empty. With FindInLoadedFiles and no
    // model loaded, the caller passes no files: nothing is searched.
    bool Start(const FindInFilesOptions& options, FindLookIn lookIn, std::vector<std::string> files);
    // Asks the running search to stop; it logs its counts so far and that it was stopped.
    void Stop() { m_running = false; }
    // Whether a search thread runs (until it has logged its summary).
    bool IsSearching() const { return m_searching; }
    // Waits for the running search to end (its thread is joined).
    void Wait();
    // Called on the search thread before it searches (tests hold a search with it); empty by
    // default.
    void SetThreadStartHookForTests(std::function<void()> hook) { m_threadStartHook = std::move(hook); }

private:
    FindInFilesSearch() = default;

    std::function<void()> m_threadStartHook;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_searching{false};
    std::thread m_thread;
};
