// Find in files: the line scan against grep over a fixture folder, whole words and case folding,
// the hit lines as editor links that nothing in a line can turn into other markup, the history,
// the options kept with the GUI settings, stopping, and the dialog's look-in buttons.

#include "gui/editor/FindInFiles.h"
#include "gui/editor/CFindInFilesDialog.h"
#include "gui/kit/MarkupParser.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/workspace/ZavuvStringVector.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using guitest::GuiTest;

// The stream is a temporary, so it is flushed and closed when the statement ends and a search
// started on the next line reads the whole text. Binary mode keeps carriage returns and line feeds
// byte for byte. The folder must exist already, as a stream makes none.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Makes one shell word of any text. Inside single quotes the shell treats only the quote itself as
// special, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty text becomes '', still an argument.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A hit as "path:line:text", grep's form.
using Hits = std::vector<std::string>;

// Debian's grep over the files: fixed string, line numbers, file names, bytes (C locale).
Hits GrepHits(const std::string& text, bool matchCase, const std::vector<std::string>& files) {
    // In the C locale -i folds only A to Z, the same folding the line scan has, so the two can be
    // compared. -H prints the path even when a single file is given.
    std::string command = "LC_ALL=C grep -n -H -F ";
    command += matchCase ? "" : "-i ";
    // -e keeps a text that begins with a dash from being read as an option.
    command += "-e " + Quoted(text);
    // The order of the files here is the order of the hits, which ScanHits follows too, so the two
    // lists compare without sorting.
    for (const std::string& file : files)
        command += " " + Quoted(file);
    Hits hits;
    // Without a pipe the list stays empty, and a row that has hits then fails in the comparison
    // instead of crashing here.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return hits;
    std::string all;
    char buffer[4096];
    // The blocks are joined before the text is cut into lines, so a line that falls across two
    // reads of 4096 bytes stays whole. A read of zero bytes ends the loop.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        all.append(buffer, got);
    pclose(pipe);
    std::istringstream lines(all);
    // grep ends every line it prints with a line feed, also the last line of a file that has none,
    // and getline takes it off again. The hits therefore have the same form as those of ScanHits.
    for (std::string line; std::getline(lines, line);)
        hits.push_back(line);
    return hits;
}

// Runs the line scan file by file and writes each hit in grep's form. Whole words are off, because
// the grep command has no such option set.
Hits ScanHits(const std::string& text, bool matchCase, const std::vector<std::string>& files) {
    Hits hits;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the compiler
        // reads the line as the declaration of a function.
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The found line comes as a view, so it is copied into the hit, which outlives the content
        // read in this pass of the loop.
        SearchFileText(content, {text, matchCase, false}, nullptr, [&](int line, std::string_view found) {
            hits.push_back(file + ":" + std::to_string(line) + ":" + std::string(found));
        });
    }
    return hits;
}

// Returns the number of matching lines, not of occurrences: "abc abc abc" searched for "abc" gives
// 1. The empty callback means that only the count is wanted.
int Matches(const std::string& content, const std::string& text, bool matchCase, bool wholeWord) {
    return SearchFileText(content, {text, matchCase, wholeWord}, nullptr, {});
}

class FindInFilesTest : public GuiTest {
protected:
    // The base fixture is set up before the application is made, and TearDown takes them down in
    // the opposite order.
    void SetUp() override {
        GuiTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        // The search is a single instance shared by the tests. Waiting here keeps its thread from
        // running on while the application and the fixture go away, or into the next test.
        FindInFilesSearch::Instance().Wait();
        application.reset();
        GuiTest::TearDown();
    }

    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and outlast each test's application. The name is an array because argv needs writable
    // characters.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;

    // The fixture: a main file, two includes and a file whose last line has no line feed.
    std::vector<std::string> MakeFixture() {
        const fs::path models = folder / "models";
        fs::create_directories(models);
        // The second line inside Main has "Seg" twice in "KivSeg SSeg" and so tests that a line
        // counts once. With case, "Seg" is on two lines here, one in Seg.kiv and one in Joint.kiv:
        // 4 lines in 3 files.
        WriteText(models / "Main.main.kiv",
                  "#include \"Seg.kiv\"\n#include \"Joint.kiv\"\n"
                  "Main = {\n  KivSeg SSeg = {Mass = 1;};\n  Abc aab = 1; // aaab\n};\n");
        // Mixed and lower case spellings, three occurrences on one line and an empty line at the
        // end. Without case "seg" is on the first three lines, which with two in the main file,
        // one in Joint.kiv and one in Tail.kiv makes 7 lines in 4 files.
        WriteText(models / "Seg.kiv", "// segments\nKivSeg Seg1 = {};\nkivseg lower = {}; seg seg seg\n"
                                      "x abc y\n\n");
        WriteText(models / "Joint.kiv", "KivRevoluteJoint J = {\n  Seg = &..Seg1;\n};\n");
        WriteText(models / "Tail.kiv", "first line\nlast SEG line without a line feed");
        std::vector<std::string> files;
        // Tests use this order by index: 0 is the main file and 1 is Seg.kiv, whose second line
        // they look for in the log.
        for (const char* name : {"Main.main.kiv", "Seg.kiv", "Joint.kiv", "Tail.kiv"})
            files.push_back((models / name).string());
        return files;
    }

    // Each call gives a separate root, so a test can write one to a file and load that file into
    // another. The runtime class is set before the root is handed out.
    std::unique_ptr<KivWinGUISettingsRoot> MakeSettings() {
        auto root = std::make_unique<KivWinGUISettingsRoot>();
        root->SetRuntimeClass(KivWinGUISettingsRoot::GetRuntimeClass());
        return root;
    }
};

TEST_F(FindInFilesTest, MatchingLinesAndCountsAreGrepsOverTheFixture) {
    const std::vector<std::string> files = MakeFixture();
    const struct Row {
        const char* text;
        bool matchCase;
    } rows[] = {{"Seg", true},   {"Seg", false}, {"seg", true}, {"aab", true},           {"ABC", false},
                {"line", false}, {"feed", true}, {"=", true},   {"nothing here", false}, {" ", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.matchCase ? " (case)" : ""));
        const Hits expected = GrepHits(row.text, row.matchCase, files);
        EXPECT_EQ(ScanHits(row.text, row.matchCase, files), expected);

        // The whole search logs the summary with grep's counts.
        std::map<std::string, int> perFile;
        // Only the number of keys matters: one for each file with a hit. Cutting at the first
        // colon gives the path as long as the fixture's paths hold no colon.
        for (const std::string& hit : expected)
            ++perFile[hit.substr(0, hit.find(':'))];
        // The flag stays true for the whole search, so no row is cut short; the check after the
        // loop confirms that no stop was logged.
        std::atomic<bool> running{true};
        const FindInFilesCounts counts =
            RunFileSearch({row.text, row.matchCase, false}, FindInLoadedFiles, files, running);
        EXPECT_EQ(counts.lines, static_cast<int>(expected.size()));
        EXPECT_EQ(counts.matchingFiles, static_cast<int>(perFile.size()));
        // Files without a hit count as searched too, so this is 4 even for the row that finds
        // nothing.
        EXPECT_EQ(counts.searched, 4);
        char summary[160];
        std::snprintf(summary, sizeof summary,
                      "Total found: %i    Matching files: %i   Total files searched: %i",
                      static_cast<int>(expected.size()), static_cast<int>(perFile.size()), 4);
        // At least one and not exactly one, since the log collects the summaries of all rows and
        // two rows can have equal counts: "aab" and "feed" are each on one line of one file.
        EXPECT_GE(log.Count(summary), 1) << summary;
    }
    EXPECT_EQ(log.Count("Find was stopped in progress."), 0);
}

TEST_F(FindInFilesTest, OverlapsWholeWordsAndCaseFolding) {
    // The rule for whole words differs on the two sides. A digit before the text leaves it a word,
    // so "1abc" gives 1, but a digit after it does not, so "abc1" gives 0. Letters and underscores
    // join on both sides.
    const struct Row {
        const char* content;
        const char* text;
        bool matchCase;
        bool wholeWord;
        int lines;
    } rows[] = {
        {"SSeg\n", "Seg", true, false, 1},
        {"aaab\n", "aab", true, false, 1},
        {"x abc y\n", "abc", true, true, 1},
        {"1abc\n", "abc", true, true, 1},
        {"abc is first", "abc", true, true, 1},
        {"abc1\n", "abc", true, true, 0},
        {"_abc\n", "abc", true, true, 0},
        {"abc_\n", "abc", true, true, 0},
        {"abcd\n", "abc", true, true, 0},
        {"xabc\n", "abc", true, true, 0},
        {"abc\n", "ABC", false, false, 1},
        {"abc\n", "ABC", true, false, 0},
        {"\xC3\xA4\n", "\xC3\x84", false, false, 0}, // a-umlaut: only A to Z fold
        {"[\n", "{", false, false, 0},               // "[" is "{" minus 32, not a letter
        {"abc abc abc\n", "abc", true, false, 1},
        {"abc\nabc\nx\nabc", "abc", true, false, 3},
        {"", "abc", true, false, 0},
    };
    // The first two rows need a search that tries every start. In "aaab" the text "aab" fails at
    // the first byte and fits at the second, so a scan that skips the bytes already compared would
    // miss it.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in \"" + row.content + "\"");
        EXPECT_EQ(Matches(row.content, row.text, row.matchCase, row.wholeWord), row.lines);
    }
    // Three hits on one line report that line once, with its number and text.
    std::vector<std::pair<int, std::string>> hits;
    SearchFileText("none\nabc abc abc\r\nlast", {"abc", true, false}, nullptr,
                   [&](int line, std::string_view text) { hits.emplace_back(line, std::string(text)); });
    ASSERT_EQ(hits.size(), 1u);
    // Only the line feed ends a line, so the carriage return before it stays in the reported text.
    EXPECT_EQ(hits[0], std::make_pair(2, std::string("abc abc abc\r")));
}

// The lines that match by the definition itself, looked at line by line and position by position.
std::vector<int> ReferenceLines(const std::string& content, const FindInFilesOptions& options) {
    // With case matching on, bytes pass unchanged; otherwise only A to Z change, so the bytes of
    // UTF-8 letters stay as they are.
    const auto fold = [&options](char c) {
        return !options.matchCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // The flag tells whether digits count as part of a word. It is false for the byte before a hit
    // and true for the byte after it, which gives the uneven rule of the table above.
    const auto wordByte = [](char c, bool digits) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
               (digits && c >= '0' && c <= '9');
    };
    std::vector<int> lines;
    int number = 1;
    // The bound includes the content's size, so empty content and the empty line after a final
    // line feed still get a pass. They have no start positions and add nothing. "abc\nabc\nx\nabc"
    // searched for "abc" gives 1, 2 and 4.
    for (std::size_t start = 0; start <= content.size(); ++number) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        // A hit must start before the line's end but may run past it: "c\na" belongs to the line
        // that holds its "c".
        for (std::size_t at = start; at + options.text.size() <= content.size() && at < end; ++at) {
            bool equal = true;
            for (std::size_t i = 0; equal && i < options.text.size(); ++i)
                equal = fold(content[at + i]) == fold(options.text[i]);
            const std::size_t after = at + options.text.size();
            // The start and the end of the content count as word borders. A neighbouring line feed
            // is no word byte, so line ends are borders as well.
            if (equal && options.wholeWord)
                equal = (at == 0 || !wordByte(content[at - 1], false)) &&
                        (after == content.size() || !wordByte(content[after], true));
            if (equal) {
                // The first hit settles the line; leaving the loop keeps a line with several hits
                // from being listed again.
                lines.push_back(number);
                break;
            }
        }
        if (end == content.size())
            break;
        start = end + 1;
    }
    return lines;
}

// Generated text of 700 kB over a few letters, digits, "_" and blanks, with a text written across
// the end of the search's first block, searched with every option: the lines found are those of
// the definition.
TEST_F(FindInFilesTest, LongTextsGiveTheLinesOfTheDefinitionAcrossTheSearchBlocks) {
    // The fixed seed repeats the same text on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 generator(1215);
    std::uniform_int_distribution<int> length(0, 90);
    // Picks 0 to 9 for the ten characters of the alphabet and so never its closing zero. "c" and
    // the blank stand there twice and come up twice as often. Lengths from 0 give empty lines too.
    std::uniform_int_distribution<int> pick(0, 9);
    const char alphabet[] = "abcAB_1 c ";
    std::string content;
    while (content.size() < 700000) {
        for (int n = length(generator); n > 0; --n)
            content += alphabet[pick(generator)];
        content += '\n';
    }
    // Found only if the search looks past the end of its first block (of 256 kB).
    content.replace((std::size_t{1} << 18) - 1, 3, "Zz9");
    // The text now ends in a hit without a line feed, which tests the bounds at the very end and
    // the word check with no byte after it.
    content += "ABC";
    // "c\na" crosses a line end. "zZ9" fits the "Zz9" written above only when case is folded, as
    // the alphabet has no z.
    for (const char* text : {"abc", "aBc_", "ab", "c", "ABC", "b_1", "c\na", "zZ9"})
        for (const bool matchCase : {true, false})
            for (const bool wholeWord : {true, false}) {
                const FindInFilesOptions options{text, matchCase, wholeWord};
                SCOPED_TRACE(std::string(text) + (matchCase ? " case" : "") + (wholeWord ? " word" : ""));
                std::vector<int> lines;
                const int count =
                    SearchFileText(content, options, nullptr,
                                   [&lines](int line, std::string_view) { lines.push_back(line); });
                const std::vector<int> expected = ReferenceLines(content, options);
                // The returned count must equal the number of callbacks, whichever options are
                // set.
                EXPECT_EQ(count, static_cast<int>(lines.size()));
                EXPECT_EQ(lines, expected);
            }
}

// Records the runs of rendered markup.
class ResultRunRecorder : public MarkupRunSink {
public:
    struct Run {
        std::string tag, text, target;
        int style;
    };
    std::vector<Run> runs;
    // The views are copied into strings so the runs can be read after rendering. The last argument
    // is not recorded.
    void AppendRun(std::string_view tag, std::string_view text, int style, std::string_view target,
                   std::string_view) override {
        runs.push_back({std::string(tag), std::string(text), std::string(target), style});
    }
    bool HoldsText() const override { return !runs.empty(); }
    // Plain text comes with an empty tag and is not counted, so any markup that slips out of a
    // line's text raises this number.
    int Tagged() const {
        int count = 0;
        for (const Run& run : runs)
            count += run.tag.empty() ? 0 : 1;
        return count;
    }
};

TEST_F(FindInFilesTest, EachHitIsOneEditorLinkAndNoLineTextBecomesMarkup) {
    const struct Row {
        const char* path;
        const char* text;
        // A path with an angle bracket gives 0: the hit then shows as plain text without a link.
        int links;
    } rows[] = {
        {"/m/Main.kiv", "Seg = 1;", 1},
        {"/m/Main.kiv", "// <kv:cmd cmd=\"rm\">run</kv:cmd> Seg", 1},
        {"/m/Main.kiv", "// <a href=\"http://x\">x</a> <kv:edt>/etc/passwd(1)</kv:edt> Seg", 1},
        {"/m/Main.kiv", "// </kv:edt><kv:b>Seg", 1},
        {"/m/a<kv:cmd>b.kiv", "Seg", 0},
        {"/m/a>b.kiv", "Seg", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " : " + row.text);
        ResultRunRecorder recorder;
        MarkupParser::RenderBody(FindHitLogLine(row.path, 12, row.text), &recorder);
        // The count must match exactly. A tag in the line's text that took effect would make a
        // second tagged run.
        EXPECT_EQ(recorder.Tagged(), row.links);
        if (row.links == 1) {
            EXPECT_EQ(recorder.runs.front().tag, "kv:edt");
            EXPECT_EQ(recorder.runs.front().text, std::string(row.path) + "(12)");
        }
        // Every byte of the line's text shows (the word joiners are invisible).
        std::string shown;
        for (const ResultRunRecorder::Run& run : recorder.runs)
            shown += run.text;
        std::string visible;
        // A word joiner is three bytes long. Adding 2 here and 1 in the loop's step passes over
        // it; other bytes are kept one by one.
        for (std::size_t at = 0; at < shown.size(); ++at) {
            if (shown.compare(at, 3, "\xE2\x81\xA0") == 0)
                at += 2;
            else
                visible += shown[at];
        }
        // Looked for rather than compared whole, since the path and the line number come before
        // the line's text.
        EXPECT_NE(visible.find(row.text), std::string::npos) << visible;
    }
}

TEST_F(FindInFilesTest, TheSearchedTextInTheHeaderIsNoMarkupEither) {
    for (const FindLookIn lookIn : {FindInLoadedFiles, FindInOpenFiles}) {
        ResultRunRecorder recorder;
        MarkupParser::RenderBody(FindHeaderLogLine("<kv:cmd cmd=\"x\">go</kv:cmd>", lookIn), &recorder);
        EXPECT_EQ(recorder.Tagged(), 0);
    }
    // The two headers differ at the end as well: the one for open files has a blank before its
    // line feed.
    EXPECT_EQ(FindHeaderLogLine("Seg", FindInOpenFiles), "Find \"Seg\" in open files: \n");
    EXPECT_EQ(FindHeaderLogLine("Seg", FindInLoadedFiles), "Find \"Seg\" in loaded files:\n");
}

TEST_F(FindInFilesTest, HistoryKeepsFiftyOneTextsTheLatestFirst) {
    std::vector<std::string> history;
    for (int i = 0; i < 60; ++i)
        UpdateFindHistory(history, "t" + std::to_string(i));
    // Of t0 to t59 the latest 51 stay, t59 down to t9; the nine oldest fall off the end.
    ASSERT_EQ(history.size(), 51u);
    EXPECT_EQ(history.front(), "t59");
    EXPECT_EQ(history.back(), "t9");
    // A text already in the history moves to the front instead of being added again, so the size
    // stays 51 and t59 becomes second.
    UpdateFindHistory(history, "t30");
    EXPECT_EQ(history.size(), 51u);
    EXPECT_EQ(history[0], "t30");
    EXPECT_EQ(history[1], "t59");
    EXPECT_EQ(std::count(history.begin(), history.end(), "t30"), 1);
    // An empty text leaves the history as it was.
    UpdateFindHistory(history, "");
    EXPECT_EQ(history[0], "t30");
}

TEST_F(FindInFilesTest, OptionsReadBackAfterTheSettingsAreSavedAndLoaded) {
    auto root = MakeSettings();
    ZavuvSettingsFind_In_Files_Dialog& settings = *root->Find_In_Files_Dialog;
    EXPECT_FALSE(settings.MatchCase->IsOn());
    EXPECT_FALSE(settings.MatchWholeWorld->IsOn());
    EXPECT_EQ(settings.LookIn->Data()[0], 0);
    // A history never written reads as one empty text, not as an empty list.
    EXPECT_EQ(ReadFindHistory(settings), std::vector<std::string>{""});
    settings.MatchCase->SetOn(true);
    settings.MatchWholeWorld->SetOn(true);
    settings.LookIn->Data()[0] = 1;
    // The quotes inside the first text must survive being written to the settings script and read
    // back.
    WriteFindHistory(settings, {"Seg \"one\"", "abc"});
    const std::string path = (folder / "Settings.kivst").string();
    ASSERT_TRUE(root->WriteSettingsScript(path));

    // Loading into a second root proves that the values come from the file and not from the object
    // that was written.
    auto fresh = MakeSettings();
    ASSERT_TRUE(fresh->LoadSettingsScript(path)) << log.Text();
    ZavuvSettingsFind_In_Files_Dialog& loaded = *fresh->Find_In_Files_Dialog;
    EXPECT_TRUE(loaded.MatchCase->IsOn());
    EXPECT_TRUE(loaded.MatchWholeWorld->IsOn());
    EXPECT_EQ(loaded.LookIn->Data()[0], 1);
    EXPECT_EQ(ReadFindHistory(loaded), (std::vector<std::string>{"Seg \"one\"", "abc"}));
}

TEST_F(FindInFilesTest, StopLogsTheCountsSoFarAndThatTheSearchWasStopped) {
    const std::vector<std::string> files = MakeFixture();
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += "KivSeg S" + std::to_string(i) + " = {};\n";
    const fs::path big = folder / "large.kiv";
    WriteText(big, large);
    // The main file has one line with "KivSeg"; the large file is stopped part way, and the last
    // file must not be reached.
    std::vector<std::string> searched = {files[0], big.string(), files[1]};
    std::atomic<bool> running{true};
    // Stop while the large file is scanned, after its third hit.
    const FindInFilesCounts counts =
        RunFileSearch({"KivSeg", true, false}, FindInOpenFiles, searched, running,
                      [&running](const FindInFilesCounts& before, int fileLines) {
                          // One file is done and the large one has three hits. Clearing the flag
                          // from inside the search fixes the stopping point, where a second thread
                          // would make it a matter of timing.
                          if (before.searched == 1 && fileLines == 3)
                              running = false;
                      });
    // One line from the main file and three from the large one. The file that was cut short counts
    // as both matching and searched, which gives 2 and 2.
    EXPECT_EQ(counts.lines, 4);
    EXPECT_EQ(counts.matchingFiles, 2);
    EXPECT_EQ(counts.searched, 2);
    EXPECT_EQ(log.Count("Find \"KivSeg\" in open files:"), 1);
    EXPECT_EQ(log.Count("Total found: 4    Matching files: 2   Total files searched: 2"), 1);
    EXPECT_EQ(log.Count("Find was stopped in progress."), 1);
    EXPECT_EQ(log.Count("large.kiv(4)"), 0);
}

TEST_F(FindInFilesTest, TheBackgroundSearchLogsEveryHitAsALink) {
    const std::vector<std::string> files = MakeFixture();
    FindInFilesSearch& search = FindInFilesSearch::Instance();
    // The first search is held before it searches, so the second start finds it running.
    std::promise<void> release;
    // A shared future can be copied into the hook, which a plain one cannot.
    std::shared_future<void> released = release.get_future().share();
    search.SetThreadStartHookForTests([released] { released.wait(); });
    ASSERT_TRUE(search.Start({"Seg", true, false}, FindInLoadedFiles, files));
    search.SetThreadStartHookForTests({});
    EXPECT_TRUE(search.IsSearching());
    // The thread still waits at the hook, so the search is certain to be running when the second
    // start is refused.
    EXPECT_FALSE(search.Start({"Seg", true, false}, FindInLoadedFiles, files));
    release.set_value();
    search.Wait();
    EXPECT_FALSE(search.IsSearching());
    EXPECT_EQ(log.Count("<kv:edt>" + files[1] + "(2)</kv:edt> : KivSeg Seg1 = {};"), 1);
    // Exactly one header: the refused start has logged nothing.
    EXPECT_EQ(log.Count("Find \"Seg\" in loaded files:"), 1);
    // With no model loaded the caller passes no files: nothing is searched.
    ASSERT_TRUE(search.Start({"Seg", true, false}, FindInLoadedFiles, {}));
    search.Wait();
    EXPECT_EQ(log.Count("Total found: 0    Matching files: 0   Total files searched: 0"), 1);
    // Nothing starts without a text.
    EXPECT_FALSE(search.Start({"", true, false}, FindInLoadedFiles, files));
}

TEST_F(FindInFilesTest, TheLookInButtonsFollowDocumentAndModel) {
    auto root = MakeSettings();
    ZavuvSettingsFind_In_Files_Dialog& settings = *root->Find_In_Files_Dialog;
    const struct Row {
        bool document, model;
        // The saved choice: 1 stands for the open files and 0 for the loaded ones.
        int lookIn;
        bool openChecked, openEnabled, loadedChecked, loadedEnabled;
    } rows[] = {
        {true, true, 1, true, true, false, true},      {true, true, 0, false, true, true, true},
        {true, false, 0, true, true, false, false},    {false, true, 1, false, false, true, true},
        {false, false, 0, false, false, false, false},
    };
    // The saved choice holds only if its button is enabled. With a document but no model a saved 0
    // still checks open files; with neither, both buttons are unchecked and disabled.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.document) + std::to_string(row.model) + std::to_string(row.lookIn));
        // Set before the dialog is made, since the checks follow directly on its construction.
        settings.LookIn->Data()[0] = row.lookIn;
        CFindInFilesDialog::Context context;
        context.hasDocument = row.document;
        context.hasModel = row.model;
        CFindInFilesDialog dialog(settings, context);
        EXPECT_EQ(dialog.OpenFilesButton()->isChecked(), row.openChecked);
        EXPECT_EQ(dialog.OpenFilesButton()->isEnabled(), row.openEnabled);
        EXPECT_EQ(dialog.LoadedFilesButton()->isChecked(), row.loadedChecked);
        EXPECT_EQ(dialog.LoadedFilesButton()->isEnabled(), row.loadedEnabled);
    }
}

TEST_F(FindInFilesTest, TheDialogKeepsOptionsOnCloseAndNothingOnEscape) {
    auto root = MakeSettings();
    ZavuvSettingsFind_In_Files_Dialog& settings = *root->Find_In_Files_Dialog;
    // The empty first entry must not appear in the dialog's list, so the box below holds 2 entries
    // and not 3.
    WriteFindHistory(settings, {"", "old", "older"});
    CFindInFilesDialog::Context context;
    context.hasDocument = true;
    context.selection = "picked";
    {
        CFindInFilesDialog dialog(settings, context);
        // The selection fills the edit line without becoming an entry of the list.
        EXPECT_EQ(dialog.FindWhatBox()->currentText(), "picked");
        EXPECT_EQ(dialog.FindWhatBox()->count(), 2);
        EXPECT_TRUE(dialog.FindButton()->isEnabled());
        EXPECT_FALSE(dialog.StopButton()->isEnabled());
        dialog.MatchCaseBox()->setChecked(true);
        dialog.reject();
    }
    // Rejecting drops both the changed check box and the picked text, and the history keeps its
    // empty entry.
    EXPECT_EQ(ReadFindHistory(settings), (std::vector<std::string>{"", "old", "older"}));
    EXPECT_FALSE(settings.MatchCase->IsOn());
    {
        CFindInFilesDialog dialog(settings, context);
        dialog.MatchCaseBox()->setChecked(true);
        dialog.FindWhatBox()->setEditText("older");
        dialog.accept();
    }
    // "older" moves to the front because it was the text on closing, and the empty entry is gone.
    EXPECT_EQ(ReadFindHistory(settings), (std::vector<std::string>{"older", "old"}));
    EXPECT_TRUE(settings.MatchCase->IsOn());
    // With a document and no model only the open files can be chosen, so closing stores 1.
    EXPECT_EQ(settings.LookIn->Data()[0], 1);
    {
        // Without a selection the latest text shows; an empty text disables Find.
        CFindInFilesDialog dialog(settings, {});
        EXPECT_EQ(dialog.FindWhatBox()->currentText(), "older");
        dialog.FindWhatBox()->setEditText("");
        EXPECT_FALSE(dialog.FindButton()->isEnabled());
    }
}

} // namespace
