// The worker's dialogs: request records sent to the user interface, and the console fallbacks.

#include "WorkerTestSupport.h"

#include "FileTestSupport.h"
#include "Kivlang/WorkerDialogRequests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using filetest::ReadFile;
using namespace workertest;

namespace {

// 70 columns and a line break make 71 characters, the length at which tests below cut the output
// to get the first banner.
const std::string kEmptyBanner = "||" + std::string(68, '=') + "\n";

// Builds a 70-column line whose title starts at the given column, counted from 0. The columns
// passed by the tests centre the title, rounding down: "Message Dialog" has 14 characters, and (70
// - 14) / 2 = 28. The column must be at least 2 and the title must end by column 70, or the
// unsigned subtractions wrap around.
std::string Banner(const std::string& title, std::size_t column) {
    std::string line = "||" + std::string(column - 2, '=') + title;
    return line + std::string(70 - line.size(), '=') + "\n";
}

TEST(AWorkerDialogs, ConsoleTextWindowsAreFramedByBanners) {
    AWorker worker;
    const std::string out =
        CaptureOutput([&] { worker.ShowTextWindow("first line\nsecond", false, false, "Message Dialog"); });
    EXPECT_EQ(out, Banner("Message Dialog", 28) + "||  first line\n||  second\n" + kEmptyBanner);

    const std::string longTitle(75, 'T');
    const std::string banner =
        CaptureOutput([&] { worker.ShowTextWindow(nullptr, false, false, longTitle.c_str()); });
    EXPECT_EQ(banner, "||========" + std::string(60, 'T') + "\n" + kEmptyBanner);
    const std::string shortTitle = CaptureOutput([&] { worker.ShowTextWindow(nullptr, false, false, "ab"); });
    EXPECT_EQ(shortTitle.substr(0, 71), Banner("ab", 34));
}

TEST(AWorkerDialogs, ConsoleMessageBoxesReadKeysAndTakeTheEndOfInputAsCancel) {
    struct Case {
        int type;
        const char* keys;
        int answer;
        const char* prompt;
        const char* word;
    };
    // A word keeps its number across types: Cancel is 2 for types 1 and 3, Retry is 4 for types 2
    // and 5.
    const Case cases[] = {
        {0, "x", 1, "< OK (Any Key) > : ", "OK\n"},
        {1, "ab\n", 1, "< OK (Enter) > < Cancel (Esc) > : ", "OK\n"},
        {1, "\x1b", 2, "< OK (Enter) > < Cancel (Esc) > : ", "Cancel\n"},
        {1, "zz", 2, "< OK (Enter) > < Cancel (Esc) > : ", "Cancel\n"},
        {2, "r", 4, "< Abort (Esc) > < Retry (Space) > < Ignore (Enter) > : ", "Retry\n"},
        {2, "qI", 5, "< Abort (Esc) > < Retry (Space) > < Ignore (Enter) > : ", "Ignore\n"},
        {2, "", 3, "< Abort (Esc) > < Retry (Space) > < Ignore (Enter) > : ", "Abort\n"},
        {3, "Y", 6, "< Yes (y) > < No (n) > <Cancel (Esc) > : ", "Yes\n"},
        {3, "", 2, "< Yes (y) > < No (n) > <Cancel (Esc) > : ", "Cancel\n"},
        {4, "qn", 7, "< Yes (y) > < No (n) > : ", "No\n"},
        {4, "", 7, "< Yes (y) > < No (n) > : ", "No\n"},
        {5, "\n", 4, "< Retry (Enter) > < Cancel (Esc) > : ", "Retry\n"},
        {7, "y", 0, "", ""},
    };
    for (const Case& c : cases) {
        AWorker worker;
        ConsoleInput input(worker, c.keys);
        // No case expects -1, so a match proves that the call delivered the answer, even the 0 of
        // type 7.
        int answer = -1;
        const std::string out = CaptureOutput([&] { answer = worker.ShowMessageBox("Overwrite?", c.type); });
        EXPECT_EQ(answer, c.answer) << c.type << " " << c.keys;
        EXPECT_EQ(out, Banner("Message Dialog", 28) + "||  Overwrite?\n||  Press : " + c.prompt + c.word +
                           kEmptyBanner)
            << c.type << " " << c.keys;
    }
}

TEST(AWorkerDialogs, ConsoleChoicesAskUntilAValidIndexOrCancel) {
    struct Case {
        const char* lines;
        int index;
        int questions;
    };
    // With three items, 5 and 7 are out of range and "knee" is no number, so each brings a new
    // question. Entering -1 cancels at once. The end of the input also gives -1, which is why the
    // case with 7 asks twice and ends without a choice.
    const Case cases[] = {
        {"5\n1\n", 1, 2}, {"-1\n", -1, 1}, {"knee\n0\n", 0, 2}, {"7\n", -1, 2}, {"", -1, 1}};
    const std::vector<std::string> items = {"hip", "knee", "ankle"};
    for (const Case& c : cases) {
        AWorker worker;
        ConsoleInput input(worker, c.lines);
        // The console path sets the index alone. With a user interface the text is filled in too,
        // so a caller that must work with both should go by the index.
        std::string text = "unchanged";
        int index = 3;
        const std::string out = CaptureOutput([&] { worker.AskChoice("Joint", items, text, index); });
        EXPECT_EQ(index, c.index) << c.lines;
        EXPECT_EQ(text, "unchanged");
        // 71 characters of banner, then 8 + 9 + 10 for the three item lines with their trailing
        // space and line break.
        EXPECT_EQ(out.substr(0, 71 + 27), Banner("ComboBox Dialog", 27) + "0: hip \n1: knee \n2: ankle \n");
        std::size_t asked = 0;
        for (std::size_t at = out.find("Enter the index number"); at != std::string::npos;
             at = out.find("Enter the index number", at + 1))
            ++asked;
        EXPECT_EQ(asked, static_cast<std::size_t>(c.questions)) << c.lines;
    }
}

TEST(AWorkerDialogs, ConsoleTextAndFolderQuestions) {
    AWorker worker;
    TempFolder folder;
    std::string value = "1.5";
    {
        ConsoleInput input(worker, "2.5\n");
        const std::string out = CaptureOutput(
            [&] { EXPECT_EQ(worker.AskText("Set Value", "Main.a", "Value:", "Give a number", value), 1); });
        EXPECT_EQ(value, "2.5");
        // The hint comes before the banner. The typed answer is not part of the captured output,
        // so the closing banner follows the last "Value:" directly.
        EXPECT_EQ(out, "Give a number\n" + Banner("Set Value", 30) +
                           "||  Main.a\n||  Value: 1.5\n||  Value:" + kEmptyBanner);
    }
    {
        // The end of the input returns 2 and leaves the value from the block above, 2.5,
        // untouched.
        ConsoleInput input(worker, "");
        CaptureOutput([&] { EXPECT_EQ(worker.AskText("Set Value", "Main.a", "Value:", nullptr, value), 2); });
        EXPECT_EQ(value, "2.5");
    }
    {
        // The first path does not exist, so it is reported and the question is asked again for the
        // second.
        const std::string missing = (folder.Path() / "missing").string();
        ConsoleInput input(worker, missing + "\n" + folder.Path().string() + "\n");
        std::string chosen;
        const std::string out = CaptureOutput([&] { worker.AskFolder("Output folder", chosen); });
        EXPECT_EQ(chosen, folder.Path().string());
        EXPECT_NE(out.find("Folder : " + missing + " : doesn't exist.\n"), std::string::npos) << out;
    }
    {
        ConsoleInput input(worker, "");
        std::string chosen = "kept";
        CaptureOutput([&] { worker.AskFolder("Output folder", chosen); });
        EXPECT_EQ(chosen, "kept");
    }
}

// The dialog only obtains a name. Even a confirmed overwrite leaves the file's contents alone, and
// a new name creates no file; writing is up to the caller.
TEST(AWorkerDialogs, TheConsoleSaveDialogNeverEmptiesAnExistingFile) {
    AWorker worker;
    TempFolder folder;
    const std::filesystem::path existing = folder.Path() / "values.kivset";
    std::ofstream(existing) << "Main.a = 1;\n";
    const std::string name = existing.string();

    struct Case {
        std::string input;
        std::string fullPath;
    };
    // The overwrite answer is a single key read without Enter, so in the second case the new path
    // follows the n directly. An empty line and the end of the input both cancel, which leaves the
    // name and the path empty.
    const Case cases[] = {
        {name + "\ny", name}, // overwrite confirmed
        {name + "\nn" + (folder.Path() / "new.kivset").string() + "\n",
         (folder.Path() / "new.kivset").string()},
        {name + "\n", ""}, // the input ends: cancelled
        {"\n", ""},
    };
    for (const Case& c : cases) {
        ConsoleInput input(worker, c.input);
        std::string fileName;
        std::string fullPath;
        const std::string out = CaptureOutput(
            [&] { worker.AskFileName(fileName, fullPath, false, "kivset", "Save values", 0, "*.kivset"); });
        EXPECT_EQ(fullPath, c.fullPath) << out;
        EXPECT_EQ(fileName, c.fullPath.empty() ? "" : std::filesystem::path(c.fullPath).filename().string());
        EXPECT_EQ(ReadFile(existing), "Main.a = 1;\n");
        EXPECT_NE(out.find(c.fullPath.empty() ? "||  Canceled.\n"
                                              : "||  File name acquired : \"" + c.fullPath + "\"\n"),
                  std::string::npos)
            << out;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "new.kivset"));

    // When opening, a missing file is reported and asked for again. The second name is accepted
    // although its extension is not the requested kiv.
    ConsoleInput input(worker, (folder.Path() / "none.kiv").string() + "\n" + name + "\n");
    std::string fileName;
    std::string fullPath;
    const std::string out =
        CaptureOutput([&] { worker.AskFileName(fileName, fullPath, true, "kiv", "Open model", 0, "*.kiv"); });
    EXPECT_EQ(fullPath, name);
    EXPECT_EQ(fileName, "values.kivset");
    EXPECT_NE(out.find("||  File : " + (folder.Path() / "none.kiv").string() + " : was not found.\n"),
              std::string::npos)
        << out;
}

// With a callback set, each dialog call passes a record and its code to the interface. The handler
// writes its answers into that record, and the worker copies them to the caller's variables once
// the callback returns, so a handler has to fill them in before it returns.
TEST(AWorkerDialogs, WithAUserInterfaceEachDialogIsARequestRecord) {
    AWorker worker;
    NotificationRecorder ui;
    std::vector<std::string> seen;
    // The code alone tells which record type the pointer refers to, so each cast must match its
    // case label.
    ui.answerDialog = [&](std::uint32_t code, void* data) {
        switch (code) {
        case WorkerNotification::TextWindow: {
            auto* r = static_cast<IKivano::TextWindowRequest*>(data);
            seen.push_back(std::string("text ") + r->title.GetText() + "|" + r->text.GetText() +
                           std::to_string(r->firstFlag) + std::to_string(r->secondFlag));
            break;
        }
        case WorkerNotification::MessageBox: {
            auto* r = static_cast<IKivano::MessageBoxRequest*>(data);
            seen.push_back(std::string("box ") + r->message.GetText() + "|" + std::to_string(r->type));
            r->answer = 6;
            break;
        }
        case WorkerNotification::TextInput: {
            auto* r = static_cast<IKivano::TextInputRequest*>(data);
            seen.push_back(std::string("input ") + r->label.GetText() + "|" + r->value.GetText());
            r->value.SetText("3.5");
            r->answer = 1;
            break;
        }
        case WorkerNotification::FileDialog: {
            auto* r = static_cast<IKivano::FileDialogRequest*>(data);
            seen.push_back(std::string("file ") + r->title.GetText() + "|" + r->defaultExtension.GetText() +
                           "|" + std::to_string(r->open));
            r->fileName.SetText("arm.kiv");
            r->fullPath.SetText("/m/arm.kiv");
            break;
        }
        case WorkerNotification::Choice: {
            auto* r = static_cast<IKivano::ChoiceRequest*>(data);
            seen.push_back(std::string("choice ") + r->title.GetText() + "|" + std::to_string(r->itemCount) +
                           "|" + r->items[1]->GetText());
            r->selectedIndex = 1;
            r->selectedText.SetText(r->items[1]->GetText());
            break;
        }
        case WorkerNotification::Folder:
            static_cast<IKivano::FolderRequest*>(data)->folder.SetText("/out");
            seen.push_back("folder");
            break;
        // The three progress notifications end up here; the data pointer is left alone because no
        // request record is expected with them.
        default:
            seen.push_back("other");
        }
    };
    worker.SetGUICallback(ui.Callback());
    worker.ShowTextWindow("body", true, false, "Title");
    EXPECT_EQ(worker.ShowMessageBox("Sure?", 4), 6);
    std::string value = "1";
    EXPECT_EQ(worker.AskText("T", "t", "Value:", nullptr, value), 1);
    EXPECT_EQ(value, "3.5");
    std::string fileName;
    std::string fullPath;
    worker.AskFileName(fileName, fullPath, true, "kiv", "Open", 0, "*.kiv");
    EXPECT_EQ(fileName, "arm.kiv");
    EXPECT_EQ(fullPath, "/m/arm.kiv");
    std::string text;
    int index = -1;
    worker.AskChoice("Pick", {"a", "b"}, text, index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(text, "b");
    std::string folder;
    worker.AskFolder("Where", folder);
    EXPECT_EQ(folder, "/out");
    worker.BeginProgress("Loading", 1, 2, 3);
    worker.SetProgress(50); // no job: the bare code
    worker.EndProgress();
    // The flags true and false print as 1 and 0, hence "body10". The last three entries are the
    // progress calls.
    EXPECT_EQ(seen, (std::vector<std::string>{"text Title|body10", "box Sure?|4", "input Value:|1",
                                              "file Open|kiv|1", "choice Pick|2|b", "folder", "other",
                                              "other", "other"}));
    const std::vector<std::uint32_t> codes = ui.TakeCodes();
    // Six dialogs come first, so the progress codes sit at 6 to 8. The size check has to stop the
    // test on failure, as the indexing below would otherwise run past the end.
    ASSERT_EQ(codes.size(), 9u);
    EXPECT_EQ(codes[6], WorkerNotification::ProgressBegin);
    EXPECT_EQ(codes[7], WorkerNotification::ProgressStep);
    EXPECT_EQ(codes[8], WorkerNotification::ProgressEnd);
}

} // namespace
