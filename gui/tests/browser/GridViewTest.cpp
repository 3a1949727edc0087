// The grid views on a loaded model: the data view's rows and navigation, in-place editing with
// the text editor and the choice list, layout and keys, painting, clipboard, menus and update
// hints, driven through the real widgets.

#include "gui/browser/CDataViewGridView.h"
#include "gui/browser/ZavuvGridEditors.h"
#include "gui/browser/ZavuvGridView.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/ZavuvGridViewData.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/browser/GridTestSupport.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRealObject.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/AData.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <sstream>

namespace {

using gridtest::Column;
using gridtest::Texts;

// A grid of the base class with the data view's cells, that lists at most `limit` members.
class LimitedGrid : public ZavuvEditGridView {
public:
    // The weights rise to 1.0 because they place the columns' right borders and are not widths: in
    // 600 pixels they give 180, 360 and 600, the borders that TheLayoutFollowsTheColumnKinds
    // expects of the data view. Without a callback GetValueColumn() is -1, so a test that edits
    // has to pass one, even if it does nothing.
    explicit LimitedGrid(std::function<void()> callback = {}) {
        TPositionDescriptor record;
        record.weight = 0.3;
        AddColumn("Class Name", record);
        record.weight = 0.6;
        AddColumn("Object Name", record);
        record.weight = 1.0;
        AddColumn("Value", record, std::move(callback));
    }
    // The check comes before the row is added and counts the rows already there, so with a limit
    // of 5 the self row and four members get in and later members are dropped silently.
    void AddMemberRow(KivObject* member) override {
        if (GetRows().size() < limit)
            AddClassNameValueMemberRow(*this, member);
    }
    // Element rows ignore `limit`; it cuts short a folder's members, not an array's elements.
    void AddElementRow(KivValue* value, const std::vector<int>& path) override {
        AddClassNameValueElementRow(*this, value, path);
    }
    // The most rows, the self row included.
    std::size_t limit = 1000;
};

// Gives each test a freshly loaded grid.kiv. `main` and `F` point into that model and are assigned
// in SetUp alone, so a test that loads the model again must not use them, or Member(), afterwards.
class GridViewTest : public enginetest::EngineTest {
protected:
    // Load needs the engine that the base set-up prepares, and the lookups need the loaded model.
    // A failed ASSERT in here makes the framework skip the test's body, so the tests may use `F`
    // without checking it.
    void SetUp() override {
        withFrame = false;
        enginetest::EngineTest::SetUp();
        ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "grid.kiv").string()));
        main = &KivlangApp::GetApp()->GetMainFolder();
        F = main->FindMemberByNameText(ACollectedStr::Collect("F"));
        ASSERT_NE(F, nullptr);
        // The clipboard outlives a test; clearing it keeps a text copied by one test from enabling
        // Paste in the next.
        QGuiApplication::clipboard()->clear();
    }
    // Callers dereference the result, or the cast of it, without a check, so `name` has to be a
    // member that the folder F of grid.kiv really has.
    KivObject* Member(const char* name) const {
        return F->FindMemberByNameText(ACollectedStr::Collect(name));
    }
    // Shows the grid in a window of its own whose viewport is `width` pixels wide.
    static void Place(QWidget& host, ZavuvGridView& grid, int width = 600, int height = 400) {
        // Adding the grid to the layout makes it a child of `host`. A grid on the stack must
        // therefore be declared after its host: it is then destroyed first and takes itself out of
        // the host, which would otherwise delete it as its child.
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&grid);
        host.show();
        // What the frame and scroll bars take is known only once the host is shown and laid out.
        // If the grid is 610 wide round a viewport of 596, `extra` is 14 and the host becomes 614
        // wide to leave 600 for the viewport. This adds up because the layout's margins are zero.
        const int extra = grid.width() - grid.viewport()->width();
        const int extraHeight = grid.height() - grid.viewport()->height();
        host.resize(width + extra, height + extraHeight);
        // Focus moves only within an active window, and the test of writing on focus loss depends
        // on that. The events handled next bring the new size to the grid before a test measures
        // or clicks.
        QApplication::setActiveWindow(&host);
        QCoreApplication::processEvents();
    }
    // The header takes the first row height, hence row + 1: with a height of 14, row 2 has its
    // middle at 3 * 14 + 7 = 49. Scrolling is not taken into account, so the rows must stand at
    // the top. The x of 10 lies in the first column.
    static QPoint RowPoint(const ZavuvGridView& grid, int row) {
        return QPoint(10, (row + 1) * grid.GetRowHeight() + grid.GetRowHeight() / 2);
    }
    static void ClickRow(ZavuvGridView& grid, int row) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, RowPoint(grid, row));
    }
    // Compares the stored object names and returns the first match; the empty name finds the self
    // row, 0. A missing name gives -1, which RowPoint turns into the middle of the header, so a
    // click on it meets no row.
    static int RowOf(const ZavuvGridView& grid, const std::string& name) {
        const Texts names = Column(grid, 1);
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    // Reads on the test's own thread, which fits moments when the worker is not writing the value;
    // after an edit use ReadThroughEngine. The elements lie row by row, three to a row, so M[1][2]
    // is 1 * 3 + 2 = 5.
    double ElementOfM(int flat) const {
        return KivValue::DynamicCast(Member("M"))->GetData()->DoubleElements()[flat];
    }
    std::string TextOf(const char* name) const {
        std::string text;
        KivValue::DynamicCast(Member(name))->GetData()->ElementToText(text, 0, nullptr, false);
        return text;
    }
    KivFolder* main = nullptr;
    KivObject* F = nullptr;
};

// Row 0 is the self row, with "." for a class and no name; the members follow it, so F's six
// members give seven rows. A folder's value is shown as "{...}" and not written out.
TEST_F(GridViewTest, TheDataViewListsTheMembersOfAFolderWithClassNameAndValue) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    grid.ShowObject(F);
    EXPECT_EQ(Column(grid, 0), (Texts{".", "KivFolder", "KivStringVar", "KivMatrix", "KivKinSolverType",
                                      "KivMatrix", "KivStringVar"}));
    EXPECT_EQ(Column(grid, 1), (Texts{"", "Sub", "S", "M", "E", "Long", "Q"}));
    const Texts values = Column(grid, 2);
    EXPECT_EQ(values[1], "{...}");
    EXPECT_EQ(values[2], "plain text");
    EXPECT_EQ(values[3], "{{1, 2, 3}, {4, 5, 6}}");
    EXPECT_EQ(values[4], "KinSolOff");
    // The long matrix's own text breaks its second row onto a line of its own; the cell does not.
    ModelTextOptions options;
    options.value = 1;
    std::ostringstream own;
    Member("Long")->WriteDefinition(own, 0, &options);
    // Guards the check that follows: if the matrix's own text had no line break, a cell without
    // one would prove nothing.
    ASSERT_NE(own.str().find('\n'), std::string::npos);
    EXPECT_EQ(values[5].find('\n'), std::string::npos);
    // 16.5 ends the first row of Long and 1.5 begins the second, so this finds the place where the
    // break would be and shows that a plain ", " joins the rows there.
    EXPECT_NE(values[5].find("16.5}, {1.5"), std::string::npos) << values[5];
}

// Goes down from F to M to M[1] and back up to Main, by Enter and by double click. On the way up
// the row just left must become the current one, so that the user keeps their place.
TEST_F(GridViewTest, ActivatingRowsOpensArraysAndTheSelfRowGoesBackUp) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    grid.ShowObject(F);
    ClickRow(grid, RowOf(grid, "M"));
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(Column(grid, 1), (Texts{"", "M[0]", "M[1]"}));
    EXPECT_EQ(Column(grid, 2), (Texts{"", "{1, 2, 3}", "{4, 5, 6}"}));
    // Row 2 is M[1], since the self row is 0 and M[0] is 1. The double click has to open it just
    // as Enter opened M.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, RowPoint(grid, 2));
    EXPECT_EQ(Column(grid, 1), (Texts{"", "M[1][0]", "M[1][1]", "M[1][2]"}));
    EXPECT_EQ(Column(grid, 2), (Texts{"", "4", "5", "6"}));
    // The self row: back to the rows of M with M[1] current, then to Main with F current.
    ClickRow(grid, 0);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(Column(grid, 1), (Texts{"", "M[0]", "M[1]"}));
    EXPECT_EQ(grid.GetCurrentRow(), 2u);
    ClickRow(grid, 0);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(grid.GetCurrentRow(), static_cast<std::uint64_t>(RowOf(grid, "M")));
    ClickRow(grid, 0);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(grid.GetShownObject(), main);
    // Main is the top of the model, so there is no row that leads further up, and its first member
    // stands in row 0.
    EXPECT_FALSE(grid.IsSelfRowShown());
    // Has to be fatal, because the next line uses the current row as an index.
    ASSERT_LT(grid.GetCurrentRow(), grid.GetRows().size());
    EXPECT_EQ(grid.GetRows()[grid.GetCurrentRow()]->object, F);
}

// S and E are the members for which the editable grid opens its text editor and its choice list.
// Both kinds of widget are looked for under the viewport, where an open editor would be.
TEST_F(GridViewTest, TheDataViewEditsNothingOnEnter) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    grid.ShowObject(F);
    for (const char* name : {"S", "E"}) {
        SCOPED_TRACE(name);
        ClickRow(grid, RowOf(grid, name));
        QTest::keyClick(&grid, Qt::Key_Return);
        EXPECT_EQ(grid.GetShownObject(), F);
        EXPECT_EQ(grid.viewport()->findChild<QLineEdit*>(), nullptr);
        EXPECT_EQ(grid.viewport()->findChild<QListWidget*>(), nullptr);
    }
}

// Runs a grid with an edit callback, so that its values can be edited, and counts in `edits` how
// often the grid calls it. The callback captures the fixture; TearDown destroys the grid before
// the fixture goes.
class EditTest : public GridViewTest {
protected:
    void SetUp() override {
        GridViewTest::SetUp();
        grid = std::make_unique<LimitedGrid>([this] { ++edits; });
        grid->SetApplication(guiApp);
        host = std::make_unique<QWidget>();
        Place(*host, *grid);
        // A second widget that can take the focus from an editor. It belongs to `host` and stays
        // out of the layout, lying over the header's corner; the clicks are sent straight to the
        // viewport, so it does not catch them.
        other = new QLineEdit(host.get());
        other->setGeometry(0, 0, 10, 10);
        other->show();
        grid->ShowObject(F);
    }
    void TearDown() override {
        // The grid goes first because it is also a child of `host`: deleting the host first would
        // delete the grid, and the unique_ptr would then delete it again. Both go before the base
        // class takes down the engine. A test may already have reset the grid, which does no harm.
        grid.reset();
        host.reset();
        GridViewTest::TearDown();
    }
    // Opens the element (1, 2) of M: the rows M[1][0..2], with M[1][2] current.
    void OpenM12() {
        // Starts again from F so that it works wherever the grid stood. Row 2 is M[1] among the
        // rows of M, and row 3 is M[1][2] among the rows of M[1]. The final ASSERT leaves this
        // helper alone, not the test that called it.
        grid->ShowObject(F);
        ClickRow(*grid, RowOf(*grid, "M"));
        QTest::keyClick(grid.get(), Qt::Key_Return);
        ClickRow(*grid, 2);
        QTest::keyClick(grid.get(), Qt::Key_Return);
        ClickRow(*grid, 3);
        ASSERT_EQ(Column(*grid, 1)[3], "M[1][2]");
    }
    // Asked for at each use and not kept, because Return, Escape and a loss of focus close the
    // editor.
    CMenuEdit* Editor() { return grid->GetCellEdit().GetWindow(); }
    // Selecting the old text first makes the first key replace it, so typing 7.5 over 6 leaves
    // "7.5" in the field. Nothing is written yet: the caller ends the edit with Return, Escape or
    // a change of focus.
    void Type(const char* text) {
        ASSERT_NE(Editor(), nullptr);
        Editor()->selectAll();
        QTest::keyClicks(Editor(), text);
    }
    // Handles events until the worker has answered every edit of a model value.
    void AwaitEngine() {
        // Events must be handled while waiting. The worker waits for the user interface when it
        // begins to set a value, so a wait that blocked this thread would leave both waiting for
        // each other.
        ASSERT_TRUE(enginetest::PumpUntil([this] { return !grid->IsSetValuePending(); }));
    }
    // Element `flat` of the member's data and whether it was set by hand, read on the worker.
    std::pair<std::string, bool> ReadThroughEngine(const char* name, int flat) {
        std::pair<std::string, bool> read;
        KivValue* value = KivValue::DynamicCast(Member(name));
        // The read takes its turn on the worker, so it does not overlap an edit being set there.
        // The lambda fills locals by reference and therefore has to have run when OnWorker
        // returns. It is an EXPECT because a fatal assertion cannot stand in a function that
        // returns a value; on failure the result is an empty text and false.
        EXPECT_TRUE(OnWorker([&] {
            value->GetData()->ElementToText(read.first, flat, nullptr, false);
            read.second = value->WasSet();
        }));
        return read;
    }
    std::unique_ptr<QWidget> host;
    std::unique_ptr<LimitedGrid> grid;
    QLineEdit* other = nullptr;
    int edits = 0;
};

TEST_F(EditTest, EnterSetsTheModelValueThroughTheEngineAndTheCellFollowsItsAnswer) {
    // Stands before the edit, so that a message raised by the engine's answer is recorded and the
    // check for no boxes at the end means something.
    MessageBoxRecorder boxes;
    OpenM12();
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "6");
    Type("7.5");
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_FALSE(grid->GetCellEdit().IsOpen());
    // The worker sets the value; it tells the user interface when it begins and waits for it, so
    // nothing has changed before the events are handled.
    EXPECT_TRUE(grid->IsSetValuePending());
    // The direct read is sound here: the edit cannot get past its start until this thread handles
    // events.
    EXPECT_EQ(ElementOfM(5), 6.0);
    EXPECT_EQ(Column(*grid, 2)[3], "6");
    EXPECT_EQ(edits, 0);
    AwaitEngine();
    EXPECT_EQ(ReadThroughEngine("M", 5), std::make_pair(std::string("7.5"), true));
    // The neighbour M[1][1] must keep its 5, which shows that the edit went to one element and not
    // to the whole matrix.
    EXPECT_EQ(ReadThroughEngine("M", 4).first, "5");
    EXPECT_EQ(Column(*grid, 2)[3], "7.5");
    // The callback comes with the engine's answer, not with the key: the count was still 0 after
    // Return and is 1 now.
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(EditTest, EditsMadeWhileTheEngineIsBusyReachTheModelInTheOrderMade) {
    // The worker is held in work of its own while the user makes two edits of one element.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    // The posted work uses the test's locals by reference. They outlast it because the test
    // releases it and then waits for edits that are queued behind it.
    worker->PostFunction(
        [&] {
            std::unique_lock<std::mutex> guard(lock);
            started = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can read `started` and set `released`
            // meanwhile. The condition covers a wake-up without cause and a release that comes
            // before the wait.
            changed.wait(guard, [&] { return released; });
        },
        0);
    // Without this wait the first edit could reach the worker before the blocking work does, and
    // the test would no longer show two edits waiting together.
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        const std::lock_guard<std::mutex> guard(lock);
        return started;
    }));
    OpenM12();
    // The second edit is made before the first is answered, so the editor has to open again on the
    // same cell while a value is still pending.
    for (const char* typed : {"7.5", "8.5"}) {
        QTest::keyClick(grid.get(), Qt::Key_Return);
        Type(typed);
        QTest::keyClick(Editor(), Qt::Key_Return);
    }
    EXPECT_EQ(ElementOfM(5), 6.0);
    {
        // Changing the flag under the mutex keeps the change from falling between the worker's
        // check of it and its sleep, where the wake-up would be lost.
        const std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    AwaitEngine();
    // The order shows in the value left behind: the later edit gives 8.5, while the reverse order
    // would end with 7.5. Both edits are answered, hence two callbacks.
    EXPECT_EQ(ReadThroughEngine("M", 5).first, "8.5");
    EXPECT_EQ(Column(*grid, 2)[3], "8.5");
    EXPECT_EQ(edits, 2);
}

TEST_F(EditTest, AGridClosedWhileItsEditIsWithTheEngineLeavesTheEditToTheModel) {
    MessageBoxRecorder boxes;
    OpenM12();
    QTest::keyClick(grid.get(), Qt::Key_Return);
    Type("7.5");
    QTest::keyClick(Editor(), Qt::Key_Return);
    // Destroys the grid after it has sent the edit and before the answer can be handled, since no
    // events have run since Return.
    grid.reset();
    // AwaitEngine cannot serve here because it asks the grid. The test asks the model instead,
    // again and again, until the value has arrived there.
    EXPECT_TRUE(enginetest::PumpUntil([this] { return ReadThroughEngine("M", 5).first == "7.5"; }));
    QCoreApplication::processEvents(); // the answer, for a grid that is gone
    // The callback belonged to the grid, so the late answer must find nobody to call.
    EXPECT_EQ(edits, 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(EditTest, ATypedTextReachesATextValueAsTyped) {
    // Quotes and ampersands are the text's own, not the reader's.
    const char* typed = "say \"a & b\" &#34;";
    ClickRow(*grid, RowOf(*grid, "S"));
    QTest::keyClick(grid.get(), Qt::Key_Return);
    Type(typed);
    QTest::keyClick(Editor(), Qt::Key_Return);
    AwaitEngine();
    // The five characters `&#34;` must come back as they are and not as a quotation mark; the
    // second half of the pair shows that the value now counts as set.
    EXPECT_EQ(ReadThroughEngine("S", 0), std::make_pair(std::string(typed), true));
    EXPECT_EQ(Column(*grid, 2)[static_cast<std::size_t>(RowOf(*grid, "S"))], typed);
    EXPECT_EQ(edits, 1);
}

TEST_F(EditTest, EscapeClosesWithoutWritingAndTheNextEditWritesOnFocusLoss) {
    OpenM12();
    QTest::keyClick(grid.get(), Qt::Key_Return);
    Type("9");
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->GetCellEdit().IsOpen());
    // Escape must drop the text before it goes to the engine; a pending edit here would still
    // change the model later, although the element reads 6 now.
    EXPECT_FALSE(grid->IsSetValuePending());
    EXPECT_EQ(ElementOfM(5), 6.0);
    EXPECT_EQ(edits, 0);
    // A second edit that merely loses the focus still writes.
    QTest::keyClick(grid.get(), Qt::Key_Return);
    Type("8.5");
    // Needs the active window that Place set up. The events handled next let the editor see that
    // it lost the focus, write its text and close.
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->GetCellEdit().IsOpen());
    AwaitEngine();
    EXPECT_EQ(ReadThroughEngine("M", 5).first, "8.5");
    EXPECT_EQ(Column(*grid, 2)[3], "8.5");
    EXPECT_EQ(edits, 1);
}

// Covers two grounds for refusal: a text that is no number and a value that may not be set. In
// both the engine refuses and not the editor, so the editor opens and accepts the typing as usual.
TEST_F(EditTest, ARefusedEditShowsTheEnginesMessageAndKeepsTheOldValue) {
    struct Case {
        const char* name;
        const char* member;
        int row;  // the element [1][row - 1], under the "." row
        int flat; // its index in the data
        const char* typed;
        const char* old;
        const char* said; // a part of the engine's message
    };
    // Both cases go through row 2, the element [1], to one of its elements. For M, row 3 is
    // [1][2], at 1 * 3 + 2 = 5. Long has 16 elements to a row, so row 1, its [1][0], is at 1 * 16
    // + 0 = 16.
    const Case cases[] = {
        {"a text the value does not read", "M", 3, 5, "abc", "6", "'abc'  :  Illegal type conversion"},
        {"a constant, which may not be set", "Long", 1, 16, "7.5", "1.5",
         "is not available in the object's present state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder for each case, so that the count of one box below concerns this edit alone.
        MessageBoxRecorder boxes;
        grid->ShowObject(F);
        ClickRow(*grid, RowOf(*grid, c.member));
        QTest::keyClick(grid.get(), Qt::Key_Return);
        ClickRow(*grid, 2);
        QTest::keyClick(grid.get(), Qt::Key_Return);
        ClickRow(*grid, c.row);
        QTest::keyClick(grid.get(), Qt::Key_Return);
        // Kept before the typing, so that the comparison after the answer shows the cell's own
        // text unchanged.
        const std::string cell = Column(*grid, 2)[static_cast<std::size_t>(c.row)];
        Type(c.typed);
        QTest::keyClick(Editor(), Qt::Key_Return);
        AwaitEngine();
        // The false matters as much as the old value: a refused edit must not leave the value
        // marked as set by hand.
        EXPECT_EQ(ReadThroughEngine(c.member, c.flat), std::make_pair(std::string(c.old), false));
        EXPECT_EQ(Column(*grid, 2)[static_cast<std::size_t>(c.row)], cell);
        EXPECT_EQ(edits, 0);
        // Fatal because the next lines look into the first box. It also catches a message shown
        // twice for one edit.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
        EXPECT_NE(boxes.Texts()[0].find(c.said), std::string::npos) << boxes.Texts()[0];
    }
}

TEST_F(EditTest, AQuotedCellOpensWithoutItsQuotes) {
    // A single value shown by itself has its text in row 1, under the self row. The cell prints
    // the quotes, while the editor gets the bare text.
    grid->ShowObject(Member("Q"));
    ASSERT_EQ(Column(*grid, 2), (Texts{"", "\"a b\""}));
    ClickRow(*grid, 1);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "a b");
    QTest::keyClick(Editor(), Qt::Key_Escape);
}

// The list is placed so that its current entry lies over the cell being edited, and committing
// takes the same way through the engine as a typed text.
TEST_F(EditTest, TheChoiceListOpensOverTheCellAndADoubleClickCommits) {
    const int row = RowOf(*grid, "E");
    ClickRow(*grid, row);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    QListWidget* list = grid->GetEnumListEdit().GetWindow();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->currentItem()->text(), "KinSolOff");
    const int h = grid->GetRowHeight();
    // E is row 4, so under the header its cell begins at 5 * h. The current entry is number 2, so
    // the list begins two rows higher, at 3 * h, and "KinSolOff" comes to lie on the cell.
    EXPECT_EQ(list->geometry().top(), (row + 1) * h - 2 * h);
    EXPECT_EQ(list->geometry().height(), 10 + 5 * h);
    const QRect item = list->visualItemRect(list->item(3));
    // The single click must leave the list open, because the double click goes to the same
    // viewport. The entry's rectangle was taken beforehand, while the list was sure to exist.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_FALSE(grid->GetEnumListEdit().IsOpen());
    AwaitEngine();
    EXPECT_EQ(ReadThroughEngine("E", 0), std::make_pair(std::string("KinSolDeterminate2"), true));
    EXPECT_EQ(Column(*grid, 2)[static_cast<std::size_t>(row)], "KinSolDeterminate2");
    EXPECT_EQ(edits, 1);
}

TEST_F(EditTest, CtrlZUndoesInTheTextEditor) {
    OpenM12();
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    // End puts the caret behind the text and drops a selection, so the 1 is appended and gives
    // "61" and does not replace the 6.
    QTest::keyClick(Editor(), Qt::Key_End);
    QTest::keyClicks(Editor(), "1");
    EXPECT_EQ(Editor()->text(), "61");
    QTest::keyClick(Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor()->text(), "6");
    QTest::keyClick(Editor(), Qt::Key_Escape);
}

// `undo` is both what the menu is told and what its entry must show. Paste depends on two things:
// a text on the clipboard and a field that can be written to.
TEST_F(EditTest, TheEditFieldMenuGreysPasteAndUndo) {
    struct Case {
        const char* name;
        const char* clipboard;
        bool readOnly;
        bool undo;
        bool pasteEnabled;
    };
    const Case cases[] = {
        {"empty clipboard", "", false, false, false},
        {"text, editable", "x", false, true, true},
        {"text, read-only", "x", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        const auto menu = BuildEditContextMenu(2, c.readOnly, c.undo, false, {});
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->text() == "Paste") {
                EXPECT_EQ(action->isEnabled(), c.pasteEnabled);
            }
            if (action->text() == "Undo") {
                EXPECT_EQ(action->isEnabled(), c.undo);
            }
        }
        // The entries and their order are the same in each case: what cannot be used is greyed and
        // does not disappear.
        EXPECT_EQ(texts, (QStringList{"Undo", "-", "Cut", "Copy", "Delete", "Paste"}));
    }
}

TEST_F(EditTest, TheEditorsContextMenuRunsOnTheField) {
    OpenM12();
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    // Paste must be grey because the clipboard is empty, and Undo because nothing has been typed
    // into the field yet.
    QGuiApplication::clipboard()->clear();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), Editor()->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(Editor(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        if (action->text() == "Paste" || action->text() == "Undo") {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    menu->close();
    // The key goes to Editor() once more, so the field has to outlast its own menu, although
    // losing the focus otherwise closes it.
    QTest::keyClick(Editor(), Qt::Key_Escape);
}

TEST_F(GridViewTest, TheLayoutFollowsTheColumnKinds) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid, 600);
    // The expected borders are pixels of a viewport exactly 600 wide, so another width has to stop
    // the test here.
    ASSERT_EQ(grid.viewport()->width(), 600);
    std::vector<int> borders;
    for (const auto& record : grid.GetColumnLayout())
        borders.push_back(record.position);
    // The list starts with the left edge and then gives the right border of each column, so three
    // columns have four entries: 0.3, 0.6 and 1.0 of 600 after the 0.
    EXPECT_EQ(borders, (std::vector<int>{0, 180, 360, 600}));
    QFont font = grid.GetGridFont();
    font.setPixelSize(12);
    grid.SetGridFont(font);
    // A row is 4 pixels higher than the font's pixel size: 12 gives 16 here, and 10 gives the 14
    // that the test of the keys counts with.
    EXPECT_EQ(grid.GetRowHeight(), 16);
}

// A grid of shared-width sample columns after a fixed one, and an auto-fit column.
class SampleGrid : public ZavuvGridView {
public:
    // Kind 1 is a width in pixels and kind 2 follows the heading's text. The start of the numbered
    // columns is marked after "Name", so that "Name" keeps its own width while the three sample
    // columns share one.
    SampleGrid() {
        TPositionDescriptor fixed;
        fixed.kind = 1;
        fixed.pixels = 100;
        AddColumn("Name", fixed, 0);
        MarkNumberedColumnsStart();
        AddNumberedColumns(3);
        TPositionDescriptor fit;
        fit.kind = 2;
        fit.pixels = 10;
        AddColumn("Fit", fit, 0);
    }
    std::vector<int> Borders() const {
        std::vector<int> borders;
        for (const auto& record : GetColumnLayout())
            borders.push_back(record.position);
        return borders;
    }
};

TEST_F(GridViewTest, DraggingBordersResizesColumns) {
    QWidget host;
    SampleGrid grid;
    Place(host, grid, 600);
    grid.RecalcColumnLayout();
    // The heading's text plus 6 pixels, taken from the grid's own font so that the test does not
    // depend on the fonts of the machine.
    const int fitWidth = QFontMetrics(grid.GetGridFont()).horizontalAdvance("Fit") + 6;
    EXPECT_EQ(grid.Borders(), (std::vector<int>{0, 100, 140, 180, 220, 220 + fitWidth}));
    const int y = grid.GetRowHeight() / 2;
    // The border after the first sample column, dragged to its left border + 30: stays at 40.
    QTest::mouseMove(grid.viewport(), QPoint(140, y));
    // Border 2 is the right edge of the first sample column, as 0 is the left edge and 1 ends
    // "Name". The mouse has to move there first, because the grid notes the border under the mouse
    // while the mouse moves.
    ASSERT_EQ(grid.GetBorderUnderMouse(), 2);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(140, y));
    QTest::mouseMove(grid.viewport(), QPoint(130, y));
    // 130 is 30 pixels from the column's left border at 100, less than the smallest width of 40,
    // so nothing moves.
    EXPECT_EQ(grid.GetSharedColumnWidth(), 40);
    EXPECT_EQ(grid.Borders(), (std::vector<int>{0, 100, 140, 180, 220, 220 + fitWidth}));
    // Dragged to its left border + 60: every sample column follows.
    QTest::mouseMove(grid.viewport(), QPoint(160, y));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(160, y));
    // 160 - 100 = 60. The width is shared, so the three sample borders go to 160, 220 and 280, and
    // the auto-fit column moves along with its width unchanged.
    EXPECT_EQ(grid.GetSharedColumnWidth(), 60);
    EXPECT_EQ(grid.Borders(), (std::vector<int>{0, 100, 160, 220, 280, 280 + fitWidth}));
    EXPECT_FALSE(grid.IsResizing());
    // The auto-fit border becomes fixed after a drag and no longer grows with its text.
    const int fitBorder = 280 + fitWidth;
    QTest::mouseMove(grid.viewport(), QPoint(fitBorder, y));
    ASSERT_EQ(grid.GetBorderUnderMouse(), -1); // the outer edge is never dragged
    // The last border cannot be taken hold of, so this column stays an auto-fit one;
    // AnAutoFitBorderBecomesFixedAfterADrag puts another column behind it to drag it.
    EXPECT_EQ(grid.GetColumnLayout()[5].kind, 2);
}

// An auto-fit column takes its heading's width in the grid's font of the moment, laid out once or
// again, whichever smaller fonts the grid had before (an auto-fit column only grows).
TEST_F(GridViewTest, AnAutoFitColumnFollowsItsHeadingInEachFont) {
    QWidget host;
    SampleGrid grid;
    QFont smallest = grid.GetGridFont();
    smallest.setPixelSize(6);
    grid.SetGridFont(smallest);
    Place(host, grid, 600);
    // The sizes must rise. As the column only grows, a smaller font after a larger one would keep
    // the larger width and miss the expected one.
    for (const int pixelSize : {10, 20, 30}) {
        SCOPED_TRACE(testing::Message() << "pixel size " << pixelSize);
        QFont font = grid.GetGridFont();
        font.setPixelSize(pixelSize);
        grid.SetGridFont(font);
        const int fitWidth = QFontMetrics(font).horizontalAdvance("Fit") + 6;
        // The second round lays out a column that already has its final width and shows that
        // repeating the layout adds nothing to it. The 220 before it are 100 for "Name" and three
        // times 40.
        for (int layout = 0; layout < 2; ++layout) {
            grid.RecalcColumnLayout();
            EXPECT_EQ(grid.Borders().back(), 220 + fitWidth);
        }
    }
}

TEST_F(GridViewTest, AnAutoFitBorderBecomesFixedAfterADrag) {
    QWidget host;
    SampleGrid grid;
    ZavuvGridView::TPositionDescriptor last;
    last.kind = 1;
    last.pixels = 50;
    // With a column behind it, the auto-fit column's right border is no longer the outer edge and
    // can be dragged.
    grid.AddColumn("Last", last, 0);
    Place(host, grid, 600);
    grid.RecalcColumnLayout();
    // A reference on purpose: the checks after the drag read the grid's layout as it is then.
    // `border` is a copy and keeps the position from before the drag.
    const auto& layout = grid.GetColumnLayout();
    const int border = layout[5].position;
    const int y = grid.GetRowHeight() / 2;
    QTest::mouseMove(grid.viewport(), QPoint(border, y));
    ASSERT_EQ(grid.GetBorderUnderMouse(), 5);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(border, y));
    QTest::mouseMove(grid.viewport(), QPoint(border + 20, y));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(border + 20, y));
    EXPECT_EQ(layout[5].kind, 1);
    EXPECT_EQ(layout[5].position, border + 20);
    // A wider header text no longer widens it.
    grid.GetHeaderRow()->GetCell(4)->text = "A much wider title than before";
    grid.RecalcColumnLayout();
    EXPECT_EQ(layout[5].position, border + 20);
}

TEST_F(GridViewTest, KeysMoveTheCurrentRowWithinTheRows) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    QFont font = grid.GetGridFont();
    font.setPixelSize(10);
    grid.SetGridFont(font); // row height 14
    // 47 pixels hold three whole heights of 14, which matches the steps of 3 in the paging cases:
    // 5 goes up to 2 and 1 goes down to 4. Near the ends the step is cut short, so 1 - 3 stops at
    // 0 and 5 + 3 at 6.
    Place(host, grid, 600, 3 * 14 + 5);
    grid.ShowObject(F); // 7 rows, a page of 3
    struct Case {
        const char* name;
        int from;
        Qt::Key key;
        int to;
    };
    const Case cases[] = {
        {"Up on the first row", 0, Qt::Key_Up, 0},
        {"Up", 3, Qt::Key_Up, 2},
        {"Down on the last row", 6, Qt::Key_Down, 6},
        {"Down", 3, Qt::Key_Down, 4},
        {"Page Up near the top", 1, Qt::Key_PageUp, 0},
        {"Page Up", 5, Qt::Key_PageUp, 2},
        {"Page Down near the bottom", 5, Qt::Key_PageDown, 6},
        {"Page Down", 1, Qt::Key_PageDown, 4},
        {"Home", 4, Qt::Key_Home, 0},
        {"End", 1, Qt::Key_End, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SelectRow(static_cast<std::uint64_t>(c.from));
        QTest::keyClick(&grid, c.key);
        EXPECT_EQ(grid.GetCurrentRow(), static_cast<std::uint64_t>(c.to));
    }
}

TEST_F(GridViewTest, ARefillKeepsTheCurrentRowWithinTheNewRows) {
    QWidget host;
    LimitedGrid grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    struct Case {
        std::size_t rows;
        std::uint64_t current;
    };
    // From row 4 of five, a refill with four rows goes to the last one, 3, but a refill with two
    // rows goes to row 0 and not to row 1. The rule is therefore not simply the nearest row that
    // is left.
    for (const Case c : {Case{4, 3}, Case{2, 0}}) {
        SCOPED_TRACE(c.rows);
        // Set before ShowObject, because the limit is read while the rows are added. Each case
        // starts again from five rows with the last one current.
        grid.limit = 5; // the self row and four members
        grid.ShowObject(F);
        ASSERT_EQ(grid.GetRows().size(), 5u);
        grid.SelectRow(4);
        grid.limit = c.rows;
        grid.ShowObject(F);
        ASSERT_EQ(grid.GetRows().size(), c.rows);
        EXPECT_EQ(grid.GetCurrentRow(), c.current);
    }
}

TEST_F(GridViewTest, PaintingFramesTheHeaderAndAlignsTexts) {
    // A text keeps 3 pixels from its cell's border. On the right that is 200 - 3 - 20 = 177 for a
    // text 20 wide, and on the left 100 + 3 = 103.
    EXPECT_EQ(ZavuvGridCell::TextX(100, 200, 1, 20), 177);
    EXPECT_EQ(ZavuvGridCell::TextX(100, 200, 0, 20), 103);
    QWidget host;
    SampleGrid grid;
    Place(host, grid, 600);
    grid.setFocus();
    grid.ShowObject(nullptr);
    // A row of our own: a right-aligned text in the first column and a callback cell.
    ZavuvFolderGridRow& row = grid.AddFolderRow(nullptr, 0, -1);
    row.AddTextCell(0, "W", {}, 1);
    int calls = 0;
    // The callback writes into the text handed to it, and painting must store the result in the
    // cell: the user value 7 becomes "cb7", which the last line finds in the cell. `calls` is
    // captured by reference, so the row must not be painted after the test's end.
    row.AddCallbackCell(1, 0, 7, nullptr, [&calls](std::string& text, ZavuvGridCell& cell, ZavuvGridView&) {
        ++calls;
        text = "cb" + std::to_string(cell.userValue);
    });
    // The rows were added by hand and not by ShowObject, so the grid has to be told to work out
    // its scroll range again.
    grid.UpdateScrollSizes();
    grid.SelectRow(0);
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    // A start colour unlike the grid's own makes a pixel that was left unpainted fail the checks
    // below.
    image.fill(Qt::magenta);
    grid.viewport()->render(&image);
    const int h = grid.GetRowHeight();
    // Header: the header background inside a cell, the text colour on its frame, whatever row
    // is current.
    EXPECT_EQ(QColor(image.pixel(102, h - 3)).rgb(), grid.m_headerColor.rgb());
    // The first column ends at 100, so x = 99 is its last pixel, where the frame runs; 102 above
    // lies just inside the next cell.
    EXPECT_EQ(QColor(image.pixel(99, h / 2)).rgb(), grid.m_textColor.rgb());
    // The selected row is filled with the selection colour; the text starts at its computed x.
    const int textWidth = QFontMetrics(grid.GetGridFont()).horizontalAdvance("W");
    const int x = ZavuvGridCell::TextX(0, 100, 1, textWidth);
    // Three pixels before the text, inside the first row, which begins at h under the header. The
    // pixel must show the bare fill, so a text that starts too far left would fail here.
    EXPECT_EQ(QColor(image.pixel(x - 3, h + h / 2)).rgb(), grid.m_selectionColor.rgb());
    // Looks for a pixel of another colour from the text's start to the cell's end. Which pixels
    // the letter covers depends on the font, so no single one is tested.
    bool inked = false;
    for (int px = x; px < 100; ++px)
        for (int py = h; py < 2 * h; ++py)
            inked = inked || QColor(image.pixel(px, py)).rgb() != grid.m_selectionColor.rgb();
    EXPECT_TRUE(inked);
    // At least one and not exactly one, because showing and rendering the grid may paint it more
    // than once.
    EXPECT_GE(calls, 1);
    EXPECT_EQ(row.GetCell(1)->text, "cb7");
}

// The click falls into the class column, yet the key copies the value: the current row decides,
// not the column clicked.
TEST_F(GridViewTest, CtrlCCopiesTheValueCell) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    grid.ShowObject(F);
    ClickRow(grid, RowOf(grid, "S"));
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "plain text");
}

TEST_F(GridViewTest, WithoutAValueColumnTheClipboardKeysDoNothing) {
    QWidget host;
    LimitedGrid grid; // the value column comes only with an edit callback
    grid.SetApplication(guiApp);
    Place(host, grid);
    ASSERT_EQ(grid.GetValueColumn(), -1);
    grid.ShowObject(Member("M"));
    ClickRow(grid, 1);
    // A mark for all three keys: copying or cutting would replace the 9 on the clipboard, and
    // pasting would put it into M[0], whose first element and cell are checked below.
    QGuiApplication::clipboard()->setText("9");
    for (Qt::Key key : {Qt::Key_C, Qt::Key_X, Qt::Key_V})
        QTest::keyClick(&grid, key, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "9");
    EXPECT_EQ(ElementOfM(0), 1.0);
    EXPECT_EQ(Column(grid, 2)[1], "{1, 2, 3}");
}

TEST_F(GridViewTest, TheReadOnlyGridsMenuHoldsCopyAlone) {
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    // Gives null when no menu came up. The event is handled within sendEvent, so the menu is
    // already there when the next line looks for it.
    const auto openMenu = [&grid] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                grid.viewport()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(grid.viewport(), &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    EXPECT_EQ(openMenu(), nullptr); // no rows
    grid.ShowObject(F);
    struct Case {
        const char* row;
        bool enabled;
    };
    // The empty name selects the self row, whose value is empty, so Copy is grey there; the row of
    // S has a text to copy.
    for (const Case& c : {Case{"", false}, Case{"S", true}}) {
        SCOPED_TRACE(c.row);
        grid.SelectRow(static_cast<std::uint64_t>(RowOf(grid, c.row)));
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy");
        EXPECT_EQ(menu->actions()[0]->isEnabled(), c.enabled);
        // Closed before the next case, or its search for the open menu could find this one.
        menu->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(GridViewTest, UpdateHintsRebuildFromTheViewDataAndDropTheModel) {
    for (std::int64_t hint : {std::int64_t{0}, std::int64_t{201}, std::int64_t{209}}) {
        SCOPED_TRACE(hint);
        CDataViewGridView grid;
        grid.SetApplication(guiApp);
        grid.ShowObject(F);
        ASSERT_FALSE(grid.GetRows().empty());
        grid.OnUpdate(nullptr, hint, nullptr);
        EXPECT_TRUE(grid.GetRows().empty()); // the view data recalls no object
        EXPECT_EQ(grid.GetShownObject(), nullptr);
    }
    QWidget host;
    CDataViewGridView grid;
    grid.SetApplication(guiApp);
    Place(host, grid);
    grid.ShowObject(Member("M"));
    // The notice comes before the load, while the old objects still exist. The grid must let go of
    // its rows, its shown object and its selected object now, because the load takes them away.
    grid.OnUpdate(nullptr, HintModelLoadAboutToBeRequested, nullptr);
    EXPECT_TRUE(grid.GetRows().empty());
    EXPECT_EQ(grid.GetShownObject(), nullptr);
    EXPECT_EQ(grid.GetSelectedRowObject(), nullptr);
    // The engine closes and loads the model again; the grid painted meanwhile touches nothing.
    ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "grid.kiv").string()));
    // Paints at once, without waiting for events, and so tests the grid between the two hints,
    // when it must not reach for an old object.
    grid.viewport()->repaint();
    grid.OnUpdate(nullptr, HintModelLoadRequested, nullptr);
    EXPECT_TRUE(grid.GetRows().empty());
}

TEST_F(GridViewTest, MissingRowsAndColumnsEditNothing) {
    QWidget host;
    LimitedGrid grid; // edit column −1
    grid.SetApplication(guiApp);
    Place(host, grid);
    // The edit menu on an empty grid, and the edit entry points without an edit column.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            grid.viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(grid.viewport(), &event);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(grid.GetEditCellRect().isNull());
    grid.ShowObject(Member("M"));
    // Called directly, without the keys, so the refusal has to come from BeginEdit itself when
    // there is no edit column.
    grid.BeginEdit(KivValue::DynamicCast(Member("M")));
    EXPECT_FALSE(grid.GetCellEdit().IsOpen());
    EXPECT_FALSE(grid.GetEnumListEdit().IsOpen());
    // An editable grid with no rows: the menu opens with Cut and Copy disabled.
    QWidget settingsHost;
    // In contrast to the grid above, which opens no menu while empty, this one can be edited and
    // must offer its menu even without rows.
    CGUISettingsGridView settings({});
    Place(settingsHost, settings);
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(5, 5),
                            settings.viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(settings.viewport(), &again);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->close();
    QCoreApplication::processEvents();
}

// An object that is neither a value, a folder nor a reference.
class PlainObject : public KivRealObject {
public:
    // Has no owner, which is what makes Enter on its self row leave the grid empty.
    PlainObject()
        : KivRealObject(nullptr, ACollectedStr::Collect("Plain"),
                        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)) {}
};

TEST_F(GridViewTest, AnObjectThatIsNoValueFolderOrReferenceGetsAPlainSelfRow) {
    QWidget host;
    // The callback does nothing but has to be there: it gives the grid its value column, so that
    // Enter would have the means to edit and is seen not to.
    LimitedGrid grid([] {});
    grid.SetApplication(guiApp);
    Place(host, grid);
    // Both objects are declared after the grid and so are destroyed before it. Each case ends with
    // an empty grid, which means that no row still points to them then.
    PlainObject plain;
    KivRefObject unlinked(nullptr, ACollectedStr::Collect("R"),
                          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    struct Case {
        const char* name;
        KivObject* object;
    };
    for (const Case& c : {Case{"plain", &plain}, Case{"unlinked reference", &unlinked}}) {
        SCOPED_TRACE(c.name);
        grid.ShowObject(c.object);
        ASSERT_EQ(grid.GetRows().size(), 1u);
        EXPECT_EQ(grid.GetRows()[0]->object, c.object);
        EXPECT_EQ(Column(grid, 0), (Texts{"."}));
        EXPECT_EQ(Column(grid, 2), (Texts{""}));
        // Enter goes up to the owner, which there is none of: the grid is empty, nothing edits.
        QTest::keyClick(&grid, Qt::Key_Return);
        EXPECT_FALSE(grid.GetCellEdit().IsOpen());
        EXPECT_TRUE(grid.GetRows().empty());
    }
}

TEST_F(GridViewTest, TheViewDataDescriptorsStandUnderTheOneWayGridsData) {
    const KivRuntimeClass* one = ZavuvGridViewData_1DScroll::GetRuntimeClass();
    EXPECT_EQ(one->GetBaseClass(), KivFolder::GetRuntimeClass());
    // The descriptor of the one-way data makes no objects and gives null; it stands as the base of
    // the two classes checked next.
    EXPECT_EQ(one->CreateInstance(nullptr, ACollectedStr::Collect("x"),
                                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
              nullptr);
    EXPECT_EQ(ZavuvGridViewData_2DScroll::GetRuntimeClass()->GetBaseClass(), one);
    EXPECT_EQ(CChartSerieGridViewData::GetRuntimeClass()->GetBaseClass(), one);
    ZavuvGridViewData_2DScroll data(nullptr, ACollectedStr::Collect("Data"),
                                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    data.SetHScrollPos(17);
    EXPECT_EQ(data.GetHScrollPos(), 17);
    // Starts with a real object and a path that is not empty, so the checks for null and empty
    // hold only if the recall clears both, even straight after F was to be remembered.
    KivObject* object = F;
    std::vector<int> path{1};
    data.RememberShownObject(F, path);
    data.RecallShownObject(object, path);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(path.empty());
}

} // namespace
