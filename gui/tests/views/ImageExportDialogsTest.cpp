// The image export dialogs driven through their widgets: the size dialog's arithmetic between
// ratio, width and height, its refusal of too big a picture, the anti-aliasing clamp and the
// ratio's arrows; the series names and the series dialog's question about an existing series.

#include "gui/tests/GuiTestSupport.h"

#include "gui/shell/MessageBoxes.h"
#include "gui/views/CBitmapExportDlg.h"
#include "gui/views/CExportImageSeriesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets its own QApplication, created after the base set-up and destroyed before the base
// tear-down. Dialogs and message box recorders are locals of the tests, so they are gone before
// the application is.
class ImageExportDialogs : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        application.reset();
        guitest::GuiTest::TearDown();
    }
    static QLineEdit* Field(QWidget& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Pastes `text` over a field's text, as a user replaces it in one edit.
    static void Paste(QWidget& dialog, const char* field, const QString& text) {
        // Going through the clipboard makes the new text arrive as a single user edit. Typing
        // 30000 key by key would pass through 3, 30 and so on, each a size of its own, and setText
        // would not emit textEdited.
        QLineEdit* edit = Field(dialog, field);
        ASSERT_NE(edit, nullptr) << field;
        QGuiApplication::clipboard()->setText(text);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    static std::vector<std::string> Fields(QWidget& dialog) {
        std::vector<std::string> texts;
        // This order is the order of SizeCase::fields, so the two must change together.
        for (const char* name : {"SizeRatio", "Width", "Height", "EstimatedBytes", "AntiAlias"})
            texts.push_back(Field(dialog, name)->text().toStdString());
        return texts;
    }
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

// One edit of the size dialog (base 800 x 600, anti-aliasing 4) and the fields after it.
struct SizeCase {
    const char* what;
    // Applied in order, all of them before the arrow is clicked.
    std::vector<std::pair<const char*, const char*>> pastes; // field, text
    const char* arrow;                                       // "RatioUp", "RatioDown" or null
    std::vector<std::string> fields;                         // ratio, width, height, bytes, anti-aliasing
    // Texts of the message boxes expected during the case, in order; empty when none may appear.
    std::vector<std::string> boxes;
};

TEST_F(ImageExportDialogs, TheSizeFieldsFollowOneAnotherAndTooBigIsRefused) {
    const char* const tooBig = "Image too big -  please re-enter valid values";
    // The byte count is width x height x 3, so 800 x 600 gives 1440000. A pasted width sets the
    // ratio and then the height: 400 / 800 = 0.5 and 600 x 0.5 = 300. In the 30000 case the width
    // gives ratio 37.5 and height 22500, which still fits; height 30000 would then need ratio 50
    // and width 40000, or 3600000000 bytes, so it is refused and the earlier values return. Width
    // -3 gives height -2.25, shown as -2, and 18 bytes.
    const SizeCase cases[] = {
        {"start", {}, nullptr, {"1", "800", "600", "1440000", "4"}, {}},
        {"ratio 2", {{"SizeRatio", "2"}}, nullptr, {"2", "1600", "1200", "5760000", "4"}, {}},
        {"width 400", {{"Width", "400"}}, nullptr, {"0.5", "400", "300", "360000", "4"}, {}},
        {"height 1200", {{"Height", "1200"}}, nullptr, {"2", "1600", "1200", "5760000", "4"}, {}},
        {"30000 x 30000",
         {{"Width", "30000"}, {"Height", "30000"}},
         nullptr,
         {"37.5", "30000", "22500", "2025000000", "4"},
         {tooBig}},
        {"width 0", {{"Width", "0"}}, nullptr, {"0", "0", "0", "0", "4"}, {}},
        {"width -3", {{"Width", "-3"}}, nullptr, {"-0.00375", "-3", "-2", "18", "4"}, {}},
        {"anti-aliasing 20", {{"AntiAlias", "20"}}, nullptr, {"1", "800", "600", "1440000", "16"}, {}},
        {"anti-aliasing -2", {{"AntiAlias", "-2"}}, nullptr, {"1", "800", "600", "1440000", "0"}, {}},
        {"up arrow", {}, "RatioUp", {"2", "1600", "1200", "5760000", "4"}, {}},
        {"down arrow", {{"SizeRatio", "3"}}, "RatioDown", {"2", "1600", "1200", "5760000", "4"}, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the dialog, so it exists during the dialog's whole life and is destroyed
        // after it.
        MessageBoxRecorder boxes;
        CBitmapExportDlg dialog(800, 600, 4, nullptr);
        // Shown with show() and not exec(), which would block in its own event loop before the
        // test could edit anything.
        dialog.show();
        for (const auto& [field, text] : c.pastes)
            Paste(dialog, field, QString::fromLatin1(text));
        if (c.arrow != nullptr)
            dialog.findChild<QToolButton*>(QString::fromLatin1(c.arrow))->click();
        EXPECT_EQ(Fields(dialog), c.fields);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        // This holds for the refused size too: the dialog must not keep values that it has just
        // rejected.
        EXPECT_TRUE(CBitmapExportDlg::IsSizeValid(dialog.GetWidth(), dialog.GetHeight()));
        EXPECT_FALSE(Field(dialog, "EstimatedBytes")->isEnabled());
    }
}

TEST_F(ImageExportDialogs, TheSizeLimitCountsSizesBelowOneAsOne) {
    struct Case {
        std::int64_t width, height;
        bool valid;
    };
    // The cases sit around 2147483647 bytes at 3 bytes a pixel, which is 715827882 whole pixels.
    // So 2 x 357913941 just fits and 2 x 357913942 does not, while 26754 x 26755 = 715803270 lies
    // a little below. With 0 and -5 taken as 1, their cases land exactly on the limit.
    const Case cases[] = {{0, 715827882, true}, {-5, 715827882, true}, {1, 715827883, false},
                          {2, 357913941, true}, {2, 357913942, false}, {30000, 30000, false},
                          {26754, 26755, true}, {0, 0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(CBitmapExportDlg::IsSizeValid(c.width, c.height), c.valid) << c.width << " x " << c.height;
}

TEST_F(ImageExportDialogs, OkGivesTheFieldsAndANonNumberKeepsTheDialogOpen) {
    MessageBoxRecorder boxes;
    CBitmapExportDlg dialog(320, 240, 20, nullptr);
    dialog.show();
    // The setting beyond the range is offered clamped only once the user edits it; the caller
    // clamps its own value.
    Paste(dialog, "AntiAlias", QStringLiteral("8"));
    dialog.findChild<QCheckBox*>(QStringLiteral("AlphaChannel"))->setChecked(true);
    // The bad text stays in the field until OK is pressed; over both steps exactly one box may
    // appear.
    Paste(dialog, "Width", QStringLiteral("abc"));
    dialog.findChild<QPushButton*>(QStringLiteral("OK"))->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer."});
    // The box left the dialog usable: 640 is twice the initial 320, so the ratio becomes 2 and the
    // height 480.
    Paste(dialog, "Width", QStringLiteral("640"));
    dialog.findChild<QPushButton*>(QStringLiteral("OK"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetWidth(), 640);
    EXPECT_EQ(dialog.GetHeight(), 480);
    EXPECT_EQ(dialog.GetSizeRatio(), 2.0f);
    EXPECT_EQ(dialog.GetAntiAlias(), 8);
    EXPECT_TRUE(dialog.GetAlphaChannel());
}

TEST_F(ImageExportDialogs, EnsureNumberPatternPutsTheFrameNumberBeforeTheExtension) {
    struct Case {
        const char* name;
        const char* result;
        // 1 if the name already ended in a frame number or the pattern, 0 if the pattern had to be
        // added.
        int answer;
    };
    // Only an underscore with exactly four digits, or nnnn, after some other text counts as a
    // number. Thus walk_0007 has its digits replaced, walk_00a7 gets the pattern appended, and
    // _0001 is kept as a name because nothing stands before its underscore.
    const Case cases[] = {
        {"walk.png", "walk_nnnn.png", 0},
        {"walk_0007.png", "walk_nnnn.png", 1},
        {"walk_nnnn.png", "walk_nnnn.png", 1},
        {"walk_test.png", "walk_test_nnnn.png", 0},
        {"walk", "walk_nnnn", 0},
        {"walk_0012", "walk_nnnn", 1},
        {"walk_00a7.png", "walk_00a7_nnnn.png", 0},
        {"_0001.png", "_0001_nnnn.png", 0},
        {"/data/run.1/walk_0003.png", "/data/run.1/walk_nnnn.png", 1},
        // A dot in a folder's name is no extension of the file.
        {"/data/run.1/walk", "/data/run.1/walk_nnnn", 0},
        {"/data/run_0001.d/walk", "/data/run_0001.d/walk_nnnn", 0},
    };
    for (const Case& c : cases) {
        // The function rewrites its argument in place, so it gets a copy of the table's text.
        std::string name = c.name;
        EXPECT_EQ(EnsureNumberPattern(name), c.answer) << c.name;
        EXPECT_EQ(name, c.result) << c.name;
    }
    // Frame numbers are padded to four digits; a longer one such as 12345 is written whole, not
    // cut.
    EXPECT_EQ(SeriesFrameName("/a/walk_nnnn.png", 7), "/a/walk_0007.png");
    EXPECT_EQ(SeriesFrameName("/a/walk_nnnn.png", 12345), "/a/walk_12345.png");
}

TEST_F(ImageExportDialogs, AnExistingSeriesIsCountedAndNoKeepsTheDialogOpen) {
    for (int i = 0; i < 10; ++i)
        filetest::WriteFile(folder / ("walk_000" + std::to_string(i) + ".png"), "x");
    // Names that are no frame of the series.
    for (const char* other : {"walk_00001.png", "walk_0001.jpg", "walk.png", "Walk_0001.png"})
        filetest::WriteFile(folder / other, "x");
    // The ten files 0000 to 0009 count. The others differ in one respect apiece: five digits,
    // another extension, no number, a capital letter.
    EXPECT_EQ(CountSeriesFiles((folder / "walk_nnnn.png").string()), 10);
    EXPECT_EQ(CountSeriesFiles((folder / "run_nnnn.png").string()), 0);

    // Python's glob finds as many.
    const std::string script =
        "import glob, os, sys\n"
        "sys.exit(len(glob.glob(os.path.join(glob.escape(sys.argv[1]), 'walk_????.png'))))";
    // The script hands its count back as the exit code, which works because 10 fits the 0 to 255
    // range. Escaping the folder keeps special characters in its path from acting as wildcards.
    EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromStdString(script),
                                 QString::fromStdString(folder.string())}),
              10);

    // Used up in order: the first press of Save gets No, the second Yes.
    const std::vector<MessageBoxAnswer> answers = {MessageBoxAnswer::No, MessageBoxAnswer::Yes};
    MessageBoxRecorder boxes(answers);
    CExportImageSeriesDialog dialog(nullptr);
    dialog.setDirectory(QString::fromStdString(folder.string()));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Image File Series"));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("unnamed"));
    // The typed name is a plain file name; the dialog turns it into walk_nnnn.png before looking
    // for existing frames, hence the question about ten files.
    edit->setText(QStringLiteral("walk.png"));
    QPushButton* save =
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save);
    save->click();
    EXPECT_TRUE(dialog.isVisible());
    const std::string series = (folder / "walk_nnnn.png").string();
    // A fatal check, since the lines below index the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Series : " + series +
                  " \nconsisting of 10 image files already exist.\nDo you want to replace it?");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Export Series Of Image Files");
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Warning);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MessageBoxButtons::YesNo);
    save->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The result is the pattern, not the name of a frame, and the extension comes without its dot.
    EXPECT_EQ(dialog.GetSeriesName(), series);
    EXPECT_EQ(dialog.GetFileExt(), "png");

    // A new series is taken without a question; the default extension completes the name.
    MessageBoxRecorder none;
    CExportImageSeriesDialog fresh(nullptr);
    fresh.setDirectory(QString::fromStdString(folder.string()));
    fresh.show();
    // No run_ frames exist in the folder, as the count of 0 above shows, so Save closes without
    // asking. The name grows from run to run.png to run_nnnn.png.
    fresh.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("run"));
    fresh.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save)->click();
    EXPECT_TRUE(none.Boxes().empty());
    EXPECT_EQ(fresh.GetSeriesName(), (folder / "run_nnnn.png").string());
}

} // namespace
