// The small dialogs the worker asks for: the input box's size and controls and its answers, the
// choice box's width and answers, and the progress bar that stops at its upper bound.

#include "gui/kit/CComboBoxDlg.h"
#include "gui/kit/CFolderDialog.h"
#include "gui/kit/CProgressDlg.h"
#include "gui/kit/CQboxDlg.h"
#include "gui/shell/DpiHelpers.h"

#include "Kivlang/WorkerDialogRequests.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Drives the small modal dialogs without a user and checks both their layout and their answers.
// The fixture owns the application object that the widgets and font metrics depend on, so each
// test starts with a fresh one. Layout tests build a dialog and compare its geometry with values
// computed from the same dialog font; answer tests queue an action, run the dialog modally, then
// read the result and the stored answer. The progress bar and the folder picker are driven
// directly, with no modal loop.
class SmallDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { application = std::make_unique<QApplication>(argc, argv); }

    // Runs the dialog modally while `act` works on it once its loop runs; its result.
    static int RunWith(KivDialog& dialog, std::function<void()> act) {
        // Queued before DoModal, because that call blocks until the dialog closes: the timer fires
        // on the first turn of the loop. With the dialog as its context, the action is dropped if
        // the dialog is destroyed first. An action that closes nothing would leave the test
        // hanging.
        QTimer::singleShot(0, &dialog, std::move(act));
        return dialog.DoModal();
    }

    static int RowHeight() {
        // Three pixels are added to the font height before scaling, and the product is truncated.
        // A font 15 high gives 18 at 96 dpi and 27 at 144 dpi.
        return static_cast<int>(GetScreenDpi().y / 96.0 *
                                (QFontMetrics(KivDialog::GetDialogFont()).height() + 3));
    }

    // The label comes before the note here, while the layout test's table lists the note first;
    // all are plain strings, so a swap would compile.
    static void Fill(IKivano::TextInputRequest& request, const char* message, const char* label,
                     const char* note, const char* value) {
        request.title.SetText("Input");
        request.text.SetText(message);
        request.label.SetText(label);
        request.extraText.SetText(note);
        request.value.SetText(value);
    }

    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlast it.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

} // namespace

TEST_F(SmallDialogsTest, TheInputBoxIsAsHighAsItsLinesAndPlacesItsEditAfterTheLabel) {
    struct Case {
        const char* message;
        const char* note;
        const char* label;
        int rows;
    };
    // Rows are the message lines, plus the note lines, plus one for the edit. An empty text still
    // takes a row, so the last case has three.
    const Case cases[] = {
        {"first\nsecond\nthird", "", "", 3 + 1 + 1},
        {"one", "note 1\nnote 2", "Name:", 1 + 2 + 1},
        {"", "", "Value of the length", 1 + 1 + 1},
    };
    const int r = RowHeight();
    ASSERT_GT(r, 0);
    const int cw = QFontMetrics(KivDialog::GetDialogFont()).averageCharWidth();
    for (const Case& c : cases) {
        IKivano::TextInputRequest request;
        Fill(request, c.message, c.label, c.note, "42");
        CQboxDlg dialog(request);
        dialog.EnsureCreated();
        EXPECT_EQ(dialog.GetRowHeight(), r);
        // The fixed 124 is not scaled with the font: five rows of 18 give 214.
        EXPECT_EQ(dialog.height(), c.rows * r + 124) << c.message;
        EXPECT_EQ(dialog.windowTitle(), "Input");
        // Counts bytes, which equal characters only while the labels are ASCII. With an average
        // width of 7, "Name:" is 35 wide and puts the edit at x 65; an empty label leaves it at
        // 30.
        const int n = static_cast<int>(std::strlen(c.label));
        EXPECT_EQ(dialog.GetEdit()->x(), 30 + n * cw) << c.label;
        EXPECT_EQ(dialog.GetLabel()->width(), n * cw) << c.label;
        EXPECT_EQ(dialog.GetEdit()->text(), "42");
        EXPECT_EQ(dialog.GetMessage()->text().toStdString(), c.message);
        EXPECT_EQ(dialog.GetNote()->text().toStdString(), c.note);
        const int half = dialog.width() / 2;
        // The buttons lie 15 to either side of the middle and end 20 above the bottom edge. In a
        // dialog 400 wide, OK starts at 85 and Cancel at 215.
        EXPECT_EQ(dialog.GetOk()->geometry(), QRect(half - 115, dialog.height() - 48, 100, 28));
        EXPECT_EQ(dialog.GetCancel()->geometry(), QRect(half + 15, dialog.height() - 48, 100, 28));
    }
}

TEST_F(SmallDialogsTest, TheInputBoxAnswersWhatWasTypedOrKeepsTheDefault) {
    struct Case {
        const char* name;
        std::function<void(CQboxDlg&)> act;
        int result;
        const char* answer;
    };
    const Case cases[] = {
        {"Cancel", [](CQboxDlg& d) { QTest::mouseClick(d.GetCancel(), Qt::LeftButton); }, 2, "default"},
        {"Cancel after typing",
         [](CQboxDlg& d) {
             // Typing alone must not reach the request: after Cancel it still holds the default.
             d.GetEdit()->setText("typed");
             QTest::mouseClick(d.GetCancel(), Qt::LeftButton);
         },
         2, "default"},
        {"Escape", [](CQboxDlg& d) { QTest::keyClick(d.GetEdit(), Qt::Key_Escape); }, 2, "default"},
        {"OK", [](CQboxDlg& d) { QTest::mouseClick(d.GetOk(), Qt::LeftButton); }, 1, "default"},
        {"typed and Enter",
         [](CQboxDlg& d) {
             // Without the selection the typed keys would join the default text instead of
             // replacing it.
             d.GetEdit()->selectAll();
             QTest::keyClicks(d.GetEdit(), "12.5 mm");
             QTest::keyClick(d.GetEdit(), Qt::Key_Return);
         },
         1, "12.5 mm"},
        {"UTF-8 text and OK",
         [](CQboxDlg& d) {
             d.GetEdit()->setText(QString::fromUtf8("r\xC3\xA9sum\xC3\xA9"));
             QTest::mouseClick(d.GetOk(), Qt::LeftButton);
         },
         1, "r\xC3\xA9sum\xC3\xA9"},
    };
    for (const Case& c : cases) {
        IKivano::TextInputRequest request;
        Fill(request, "Give a value", "Value:", "", "default");
        CQboxDlg dialog(request);
        EXPECT_EQ(RunWith(dialog, [&] { c.act(dialog); }), c.result) << c.name;
        // The answer is read from the request, not from the dialog, since the request is what the
        // caller keeps.
        EXPECT_STREQ(request.value.GetText(), c.answer) << c.name;
    }
}

TEST_F(SmallDialogsTest, TheChoiceBoxIsSizedByItsWidestTextOrItsTitle) {
    IKivano::IAString_Impl first("first"), second("a much longer second choice"), third("3");
    IKivano::IAString* items[] = {&first, &second, &third};
    const QFontMetrics metrics(KivDialog::GetDialogFont());
    const int average = metrics.averageCharWidth();
    // The widest entry sets the combo width, with room for one average character, 4 pixels and a
    // scroll bar.
    const int combo = metrics.horizontalAdvance("a much longer second choice") + average + 4 +
                      QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    struct Case {
        const char* title;
        int width;
    };
    // Kept in a named string because the table holds only a pointer to its characters.
    const std::string wide(200, 'W');
    // The short title leaves the width at one and a half combo widths, truncated, so 201 gives
    // 301. The long title needs more than that and sets the width itself.
    const Case cases[] = {{"Pick", static_cast<int>(1.5 * combo)},
                          {wide.c_str(), metrics.horizontalAdvance(QString::fromStdString(wide)) + average}};
    for (const Case& c : cases) {
        CComboBoxDlg dialog(c.title, 3, items);
        dialog.EnsureCreated();
        EXPECT_EQ(dialog.GetComboWidth(), combo);
        EXPECT_EQ(dialog.GetDialogWidth(), c.width);
        EXPECT_EQ(dialog.width(), c.width);
        EXPECT_EQ(dialog.height(), 10 * metrics.height());
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.title);
        EXPECT_EQ(dialog.GetComboBox()->count(), 3);
    }
    // Shows that the two cases really take different branches of the sizing.
    EXPECT_GT(cases[1].width, cases[0].width);
}

TEST_F(SmallDialogsTest, TheChoiceBoxAnswersTheChosenEntry) {
    IKivano::IAString_Impl first("first"), second("second"), third("third");
    IKivano::IAString* items[] = {&first, &second, &third};
    struct Case {
        const char* name;
        std::function<void(CComboBoxDlg&)> act;
        int result;
        int index;
        const char* text;
    };
    // A cancelled box reports index 0 and an empty text, even after another entry was chosen.
    // Index 0 alone therefore doesn't tell a cancel from the first entry; the result or the text
    // does.
    const Case cases[] = {
        {"OK unchanged", [](CComboBoxDlg& d) { QTest::mouseClick(d.GetOk(), Qt::LeftButton); },
         KivDialog::IdOk, 0, "first"},
        {"third chosen",
         [](CComboBoxDlg& d) {
             d.GetComboBox()->setCurrentIndex(2);
             QTest::mouseClick(d.GetOk(), Qt::LeftButton);
         },
         KivDialog::IdOk, 2, "third"},
        {"Cancel after choosing",
         [](CComboBoxDlg& d) {
             d.GetComboBox()->setCurrentIndex(1);
             QTest::mouseClick(d.GetCancel(), Qt::LeftButton);
         },
         KivDialog::IdCancel, 0, ""},
        {"Escape", [](CComboBoxDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, KivDialog::IdCancel, 0, ""},
    };
    for (const Case& c : cases) {
        CComboBoxDlg dialog("Pick", 3, items);
        EXPECT_EQ(RunWith(dialog, [&] { c.act(dialog); }), c.result) << c.name;
        EXPECT_EQ(dialog.GetSelectedIndex(), c.index) << c.name;
        EXPECT_EQ(dialog.GetSelectedText(), c.text) << c.name;
    }
    // With no entries there is nothing to choose, so even OK answers as a cancel.
    CComboBoxDlg empty("Nothing", 0, nullptr);
    EXPECT_EQ(RunWith(empty, [&] { QTest::mouseClick(empty.GetOk(), Qt::LeftButton); }), KivDialog::IdCancel);
}

TEST_F(SmallDialogsTest, ProgressStepsStopAtTheUpperBound) {
    CProgressDlg dialog("Loading the model", 0, 100);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Loading the model");
    EXPECT_EQ(dialog.GetPosition(), 0);
    for (int i = 0; i < 37; ++i)
        dialog.Step();
    EXPECT_EQ(dialog.GetPosition(), 37);
    // These steps would reach 187 if nothing held the position at 100.
    for (int i = 0; i < 150; ++i)
        dialog.Step();
    EXPECT_EQ(dialog.GetPosition(), 100);
}

TEST_F(SmallDialogsTest, TheFolderPickerRemembersTheFolderShown) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    CFolderDialog dialog("Choose the target folder", base.string());
    EXPECT_EQ(dialog.windowTitle(), "Choose the target folder");
    EXPECT_EQ(dialog.GetFolderPath(), base.string());
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Select");
    // Qt's own widgets are used, so the test doesn't depend on the platform's folder dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const std::filesystem::path root("/");
    dialog.setDirectory(QString::fromStdString(root.string()));
    // Emitted by hand to stand for a user entering the folder. The path must follow at once, as
    // the dialog is never accepted here.
    emit dialog.directoryEntered(QString::fromStdString(root.string()));
    EXPECT_EQ(dialog.GetFolderPath(), root.string());
}
