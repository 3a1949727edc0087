// The information pane's views: the description page of selected objects (its first hint with the
// page margins, the descriptions in order, the model's text escaped so that it places no link),
// the file preview (file, text, folder, unreadable file), copying from both, the link tip's place
// and the markup style codes.

#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/AToolTipsCtrl.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/CommandIds.h"
#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/KivObject.h"
#include "core/ATex.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Checks the information pane from the HTML it is given to what Qt finally shows. Model text is
// loaded through the base fixture, its objects are looked up by path and handed to the description
// view, and the result is read as body HTML, as plain text or from the parsed document. The
// preview is driven through ShowFile alone, one view taking several inputs in turn. The tip
// placement and style code tests are plain tables that need no fixture.
class DescriptionViewsTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        application.reset();
        GuiTest::TearDown();
    }
    // Handling one event may post another, so several passes are made; the fixed count keeps the
    // wait bounded.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // White space at both ends is cut, so a page without text compares equal to the empty string.
    static std::string Shown(const CObjectDescriptionView& view) {
        return view.GetBrowser()->GetBrowser()->toPlainText().trimmed().toStdString();
    }
    KivObject* Find(const char* name) { return app->GetMainFolder().FindMember(name); }

    // These must outlive the application object, which refers to them and does not copy argc.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

// The comment holds a double-quoted link and the value a single-quoted one, each with its own
// host, so a failed check shows which of the two got through as markup.
const char* const describedModel =
    "Main = {\n"
    "  KivVar First = 1;\n"
    "  // A <img src=\"x.png\"> & <a href=\"https://comment.example.org\">link</a>\n"
    "  KivStringVar Second = \"<a href='https://value.example.org'>x</a> & <b>\";\n"
    "};\n";

} // namespace

TEST_F(DescriptionViewsTest, TheFirstHintShowsWithThePageMargins) {
    CObjectDescriptionView view;
    view.resize(400, 300);
    Settle();
    EXPECT_EQ(Shown(view), CObjectDescriptionView::InitialText);
    const QTextDocument* document = view.GetBrowser()->GetBrowser()->document();
    // When the text is not found, the search returns a null cursor whose block is invalid; the
    // next check stops there before any margin is read.
    const QTextBlock block = document->find(QString::fromUtf8(CObjectDescriptionView::InitialText)).block();
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(block.blockFormat().leftMargin(), 12.0);
    EXPECT_EQ(block.blockFormat().topMargin(), 12.0);
}

TEST_F(DescriptionViewsTest, SelectedObjectsShareOnePageInOrderAndNoneGivesAnEmptyPage) {
    const auto message = LoadModelText(describedModel);
    ASSERT_FALSE(message) << message->ToString();
    KivObject* first = Find("Main.First");
    KivObject* second = Find("Main.Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The expected page is built by asking each object directly. The test thus fixes how the
    // pieces are joined, not what a single description says.
    std::ostringstream firstPage;
    first->WriteHtmlDescription(firstPage, ATex::HtmlLinks);
    std::ostringstream secondPage;
    second->WriteHtmlDescription(secondPage, ATex::HtmlLinks);
    // An empty description would let the comparisons below pass without showing anything.
    ASSERT_FALSE(firstPage.str().empty());
    // The objects are given in reverse of their order in the model: the page follows the list, not
    // the model.
    EXPECT_EQ(CObjectDescriptionView::DescriptionsHtml({second, first}), secondPage.str() + firstPage.str());

    CObjectDescriptionView view;
    // Pending events are run first, so nothing left over from building the view can replace the
    // page shown next.
    Settle();
    view.ShowObjects({first, second});
    const std::string both = Shown(view);
    const std::size_t at1 = both.find("Main.First");
    const std::size_t at2 = both.find("Main.Second");
    EXPECT_NE(at1, std::string::npos) << both;
    EXPECT_NE(at2, std::string::npos) << both;
    EXPECT_LT(at1, at2);
    // The descriptions follow each other inside a single div, with nothing in between.
    EXPECT_EQ(view.GetBrowser()->GetBodyHTML(),
              "<div class=\"\">" + firstPage.str() + secondPage.str() + "</div>");
    // The name in the blue top box is written in white.
    const QTextDocument* document = view.GetBrowser()->GetBrowser()->document();
    // The search selects the word it finds, and the character format read from that cursor is the
    // format of the word's last letter.
    const QTextCursor name = document->find(QStringLiteral("First"));
    ASSERT_FALSE(name.isNull());
    EXPECT_EQ(name.charFormat().foreground().color(), QColor(Qt::white));
    // The blue belongs to the whole block, while the white belongs to the characters, so the two
    // are read from different formats.
    EXPECT_EQ(name.block().blockFormat().background().color(), QColor(68, 114, 196));
    // An empty selection clears the page; the first hint does not come back.
    view.ShowObjects({});
    EXPECT_EQ(Shown(view), "");
}

TEST_F(DescriptionViewsTest, TheModelsTextPlacesNoLinkOnThePage) {
    const auto message = LoadModelText(describedModel);
    ASSERT_FALSE(message) << message->ToString();
    const std::string page =
        CObjectDescriptionView::DescriptionsHtml({Find("Main.First"), Find("Main.Second")});
    // The last entry includes the quote that ends the string value, which tells the value's tag
    // from a bold tag the page may use itself.
    for (const char* placed : {"<img", "<a href=\"https://comment", "<a href='https://value", "<b>\""})
        EXPECT_EQ(page.find(placed), std::string::npos) << placed << "\n" << page;
    CObjectDescriptionView view;
    Settle();
    view.ShowObjects({Find("Main.First"), Find("Main.Second")});
    // Qt writes this HTML anew from the parsed document. A real link would appear with a
    // double-quoted href, while quotes that are mere text come out as entities, so a match here
    // would mean a live link.
    const std::string html = view.GetBrowser()->GetBrowser()->toHtml().toStdString();
    EXPECT_EQ(html.find("href=\"https://comment"), std::string::npos);
    EXPECT_EQ(html.find("href=\"https://value"), std::string::npos);
    EXPECT_EQ(html.find("<a href='https://value"), std::string::npos);
    // The value must still be readable character for character: it is escaped, not removed.
    EXPECT_NE(Shown(view).find("<a href='https://value.example.org'>x</a> & <b>"), std::string::npos)
        << Shown(view);
}

TEST_F(DescriptionViewsTest, CopyTakesTheSelectionInBothViews) {
    CObjectDescriptionView description;
    Settle();
    QTextBrowser* browser = description.GetBrowser()->GetBrowser();
    browser->selectAll();
    // The clipboard is emptied first, so text left by an earlier copy cannot satisfy the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(browser, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().trimmed().toStdString(), CObjectDescriptionView::InitialText);
    // The menu is built while the text is still selected, and its copy entry is therefore enabled.
    const std::unique_ptr<QMenu> menu = description.BuildContextMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    // Qt shows what follows the tab as the shortcut column of the menu.
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "&Copy\tCtrl+C");
    EXPECT_EQ(menu->actions()[0]->data().toInt(), CommandId::EditCopy);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());

    CFilePreviewView preview;
    // With true as second argument the first is shown as text and not opened as a path.
    preview.ShowFile("alpha beta", true);
    EXPECT_FALSE(preview.CanCopy());
    ARichEditCtrl* text = preview.GetTextControl().GetRichEdit();
    QTextCursor cursor = text->textCursor();
    // In "alpha beta" the second word takes positions 6 to 9, so a selection from 6 to 10 holds
    // exactly "beta".
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    // textCursor returns a copy; the selection takes effect only when the cursor is set back.
    text->setTextCursor(cursor);
    EXPECT_TRUE(preview.CanCopy());
    QApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "beta");
    EXPECT_TRUE(text->isReadOnly());
}

TEST_F(DescriptionViewsTest, PreviewOfFilesTextsFoldersAndUnreadableFiles) {
    fs::create_directories(folder / "sub");
    // Binary mode keeps the line ends as written on every platform. The temporary stream closes at
    // the end of the statement, so the file is complete before the preview reads it.
    std::ofstream(folder / "a.kiv", std::ios::binary) << "Main = {\n  KivVar x = 1;\n};\n";
    CFilePreviewView preview;
    struct Row {
        std::string text;
        bool showText;
        const char* shown;
    };
    // The order of the rows matters, since one view goes through them all. The missing file must
    // leave the text of the row before it, and the file is shown again before the empty name so
    // that the last row has something to clear.
    const Row rows[] = {
        {(folder / "a.kiv").string(), false, "Main = {\n  KivVar x = 1;\n};\n"},
        {(folder / "missing.kiv").string(), false, "Main = {\n  KivVar x = 1;\n};\n"}, // unchanged
        {"System and load argument definitions (Virtual File)", true,
         "System and load argument definitions (Virtual File)"},
        {(folder / "sub").string(), false, ""},
        {(folder / "a.kiv").string(), false, "Main = {\n  KivVar x = 1;\n};\n"},
        {"", false, ""},
    };
    for (const Row& row : rows) {
        preview.ShowFile(row.text, row.showText);
        EXPECT_EQ(preview.GetText(), row.shown) << row.text;
    }
}

// The tip starts 15 right of and 1 below the mouse and is 2 larger than its text each way. In the
// second row it would span 195 to 247 in a control 200 wide, so it starts at 200 - 52 = 148
// instead. In the last row 200 - 302 is negative, and the left edge is held at 0.
TEST(AToolTipsCtrl, TipPlaceKeepsInsideTheControl) {
    struct Row {
        QPoint mouse;
        QSize text;
        int clientWidth;
        QRect tip;
    };
    const Row rows[] = {
        {{10, 5}, {50, 12}, 200, {25, 6, 52, 14}},
        {{180, 40}, {50, 12}, 200, {148, 41, 52, 14}}, // moved left to end at the edge
        {{150, 0}, {33, 10}, 200, {165, 1, 35, 12}},   // ends exactly at the edge
        {{20, 3}, {300, 12}, 200, {0, 4, 302, 14}},    // wider than the control: from the left edge
    };
    for (const Row& row : rows)
        EXPECT_EQ(AToolTipsCtrl::TipRect(row.mouse, row.text, row.clientWidth), row.tip)
            << row.mouse.x() << "," << row.mouse.y();
}

TEST_F(DescriptionViewsTest, TipShowsOverItsOwnerAndGoes) {
    QWidget owner;
    owner.resize(200, 100);
    AToolTipsCtrl tips;
    // The mouse is 10 pixels from the right edge, so the tip fits only if it is moved left.
    tips.ShowTip("/models/a.kiv (12)", &owner, QPoint(190, 10));
    ASSERT_NE(tips.GetTip(), nullptr);
    EXPECT_EQ(tips.GetTip()->text().toStdString(), "/models/a.kiv (12)");
    EXPECT_EQ(tips.GetTip()->parentWidget(), &owner);
    // QRect's right() is the last pixel inside the rectangle; adding 1 gives the edge itself.
    EXPECT_LE(tips.GetTip()->geometry().right() + 1, 200);
    EXPECT_GE(tips.GetTip()->geometry().left(), 0);
    tips.HideTip();
    EXPECT_EQ(tips.GetTip(), nullptr);
    // No events run after HideTip, so a label merely marked for later deletion would still be
    // found here.
    EXPECT_TRUE(owner.findChildren<QLabel*>().isEmpty());
}

TEST(ApplyRichTextStyle, TableOfCodes) {
    // Every run starts from the control's base font in black; the code adds its look.
    QFont base(QStringLiteral("Sans"));
    // A base size of 10 lets the factors be read off the table: 15 is 1.5 times the base, 12.5 is
    // 1.25 times and 11 is 1.1 times.
    base.setPointSizeF(10.0);
    struct Row {
        int code;
        double size;
        bool bold;
        bool italic;
        bool underline;
        const char* family;
        QColor colour;
    };
    // Codes 1 to 4 are bold at falling sizes, and 6 to 8 share a font and differ in colour. Code
    // 42 has no look of its own and gets the plain base style.
    const Row rows[] = {
        {0, 10, false, false, false, "Sans", QColor(0, 0, 0)},
        {1, 15, true, false, false, "Sans", QColor(0, 0, 0)},
        {2, 12.5, true, false, false, "Sans", QColor(0, 0, 0)},
        {3, 11, true, false, false, "Sans", QColor(0, 0, 0)},
        {4, 10, true, false, false, "Sans", QColor(0, 0, 0)},
        {5, 10, false, true, false, "Sans", QColor(0, 0, 0)},
        {6, 10, false, false, false, "Courier", QColor(0, 0, 0)},
        {7, 10, false, false, false, "Courier", QColor(0, 127, 0)},
        {8, 10, false, false, false, "Courier", QColor(0, 0, 255)},
        {9, 10, false, false, true, "Sans", QColor(0, 0, 255)},
        {42, 10, false, false, false, "Sans", QColor(0, 0, 0)},
    };
    for (const Row& row : rows) {
        QTextCharFormat format;
        // The format starts out with values that would fail wherever the code does not ask for
        // them, so attributes left over from an earlier run must be overwritten.
        format.setFontItalic(true); // reset first
        format.setFontPointSize(99);
        // The return value is 1 for the unknown code as well, so it cannot be used to detect one.
        EXPECT_EQ(ApplyRichTextStyle(row.code, format, base), 1);
        EXPECT_DOUBLE_EQ(format.fontPointSize(), row.size) << row.code;
        EXPECT_EQ(format.fontWeight() == QFont::Bold, row.bold) << row.code;
        EXPECT_EQ(format.fontItalic(), row.italic) << row.code;
        EXPECT_EQ(format.fontUnderline(), row.underline) << row.code;
        const QStringList families = format.fontFamilies().toStringList();
        // A format without a family gives an empty name, which fails the comparison instead of
        // reading the front of an empty list.
        EXPECT_EQ(families.isEmpty() ? std::string() : families.front().toStdString(), row.family)
            << row.code;
        EXPECT_EQ(format.foreground().color(), row.colour) << row.code;
    }
}
