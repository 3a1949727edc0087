// The "Files" pane of the main window over gui/tests/data/files/main.kiv, which includes b.kiv
// and a.kiv, b.kiv including a.kiv at two lines: the items and their images, the open branches
// kept across loads (each include line its own entry), the preview and the kept selection, the
// editor opened at the include line, locating a file with a choice among its including files,
// and the scroll positions saved when the tree loses the focus.

#include "gui/browser/CFileTreeView.h"
#include "gui/browser/ZavuvFileTreeData.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/editor/SelectionPopups.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/UpdateManager.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/workspace/ZavuvFileVector.h"
#include "gui/workspace/ZavuvIntVector.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/Parser/AIncludeTree2Gen.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the file tree pane of a real main window on copies of three small scripts in the test's
// own folder. A case normally loads the main script through the fixture, picks items by their
// fixed position under the root, acts on the tree control and then checks the pane's state object,
// its preview or the script editor. Items are looked up afresh through the fixture's accessors,
// while the state object is held by reference across several loads. Most checks therefore depend
// on a load having succeeded first, and the positions on the order of the include statements in
// the scripts.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FileTreeTest : public enginetest::EngineTest {
protected:
    // The base set-up comes first, because the window and the folder used below belong to it. A
    // failed ASSERT here keeps the test body from running, so the cases can use `files` without a
    // null check.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        for (const char* name : {"main.kiv", "a.kiv", "b.kiv"})
            fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "files" / name, folder / name);
        // Full paths are kept as strings because file items show them as their text and the state
        // stores them as the selection name.
        mainFile = (folder / "main.kiv").string();
        aFile = (folder / "a.kiv").string();
        bFile = (folder / "b.kiv").string();
        files = dynamic_cast<CFileTreeView*>(frame->GetPane(CFileTreeView::PaneId));
        ASSERT_NE(files, nullptr) << "the main window's factory puts the file tree in the \"Files\" pane";
    }

    // Events are processed after the load so that queued work is done before a case reads the
    // items. The result is that of the load alone.
    bool LoadMain() {
        const bool loaded = Load(mainFile);
        QApplication::processEvents();
        return loaded;
    }
    KivTreeCtrl& Tree() const { return files->GetTreeCtrl(); }
    // Looked up on each call, so no item pointer is carried over a load. The accessors for the
    // includes count on the children that a successful load of main.kiv gives the root.
    QTreeWidgetItem* Root() const { return Tree().topLevelItem(0); }
    // The items: Main/[main.kiv, definitions, b, a]; b/[b.kiv, a (line 2), a (line 5)].
    QTreeWidgetItem* IncludeOfB() const { return Root()->child(2); }
    QTreeWidgetItem* IncludeOfA() const { return Root()->child(3); }
    static std::string Text(const QTreeWidgetItem* item) { return item->text(0).toStdString(); }

    // Text, image and children of an item, as one line: "text:image[child,child]".
    std::string Shape(const QTreeWidgetItem* item) const {
        // An include of a.kiv gives "a.kiv:1[<path of a.kiv>:0]": image 1 on the include item, 0
        // on the file item below it. The root has image 2. A leaf gets no brackets, so an empty
        // branch can't pass for a filled one.
        std::string text = Text(item) + ":" + std::to_string(Tree().GetItemImage(item));
        if (item->childCount() == 0)
            return text;
        text += "[";
        for (int child = 0; child < item->childCount(); ++child)
            text += (child > 0 ? "," : "") + Shape(item->child(child));
        return text + "]";
    }

    // The click goes to a point in the viewport, not to the item. The tree must be shown and the
    // item's branch expanded beforehand, or the item has no rectangle to click in.
    void DoubleClick(QTreeWidgetItem* item) {
        const QPoint centre = Tree().visualItemRect(item).center();
        QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, centre);
        QApplication::processEvents();
    }

    std::string mainFile, aFile, bFile;
    CFileTreeView* files = nullptr;
};

TEST_F(FileTreeTest, BeforeAnyLoadTheTreeHoldsMainAlone) {
    // Only the update notification is sent here, without a model. The root must then be there,
    // expanded and without children.
    GetUpdateManager().NotifyAll(0, nullptr);
    ASSERT_EQ(Tree().topLevelItemCount(), 1);
    EXPECT_EQ(Shape(Root()), "Main:2");
    EXPECT_TRUE(Root()->isExpanded());
}

TEST_F(FileTreeTest, ItemsShowTheFilesAndTheirIncludesInOrder) {
    ASSERT_TRUE(LoadMain());
    ASSERT_EQ(Tree().topLevelItemCount(), 1);
    ASSERT_EQ(Root()->childCount(), 4) << Shape(Root());
    // The virtual definitions file comes first among the main file's includes.
    QTreeWidgetItem* definitions = Root()->child(1);
    ASSERT_EQ(definitions->childCount(), 1);
    const auto virtualNode = files->GetNode(definitions->child(0));
    ASSERT_NE(virtualNode, nullptr);
    EXPECT_TRUE(virtualNode->IsVirtual());
    EXPECT_EQ(Tree().GetItemImage(definitions), 1);
    EXPECT_EQ(files->GetDefinitionsText(), *virtualNode->GetText());
    // The part for the definitions is taken from the tree itself, so this comparison does not
    // prove it. The checks above cover it: one child, a virtual node and image 1.
    const std::string expected = "Main:2[" + mainFile + ":0," + Shape(definitions) + ",b.kiv:1[" + bFile +
                                 ":0,a.kiv:1[" + aFile + ":0],a.kiv:1[" + aFile + ":0]],a.kiv:1[" + aFile +
                                 ":0]]";
    EXPECT_EQ(Shape(Root()), expected);
    // The include items stand for the included file, at the line of their include statement.
    EXPECT_EQ(files->GetNode(IncludeOfB()->child(1))->GetIncludeLine(), 2);
    EXPECT_EQ(files->GetNode(IncludeOfB()->child(2))->GetIncludeLine(), 5);
    EXPECT_EQ(files->GetNode(IncludeOfA())->GetIncludeLine(), 4);
    // The root stands for no include statement, so it has no node. Code that asks for an item's
    // node has to expect null.
    EXPECT_EQ(files->GetNode(Root()), nullptr);
    EXPECT_FALSE(IncludeOfB()->isExpanded()) << "no branch was opened yet";
}

TEST_F(FileTreeTest, OpenBranchesStayOpenAcrossLoadsEachIncludeLineItsOwnEntry) {
    ASSERT_TRUE(LoadMain());
    Tree().TreeExpand(IncludeOfB(), true);
    Tree().TreeExpand(IncludeOfB()->child(2), true); // a.kiv at line 5
    ZavuvFileVector& expansions = files->GetState().GetTreeExpansions();
    ASSERT_EQ(expansions.GetIncludeLineNums().GetItems(), (std::vector<int>{3, 5}));

    // The second load must restore the branches from the recorded entries. The accessors below
    // fetch the items again.
    ASSERT_TRUE(LoadMain());
    EXPECT_TRUE(IncludeOfB()->isExpanded());
    EXPECT_FALSE(IncludeOfB()->child(1)->isExpanded()) << "line 2 was never opened";
    EXPECT_TRUE(IncludeOfB()->child(2)->isExpanded());
    EXPECT_FALSE(IncludeOfA()->isExpanded()) << "the main file's own a.kiv is another branch";

    // A collapse takes back one entry; the collapsed branch comes back closed.
    Tree().TreeExpand(IncludeOfB()->child(2), false);
    EXPECT_EQ(expansions.GetIncludeLineNums().GetItems(), (std::vector<int>{3}));
    // The inner branch was closed first, which left {3}. Closing the outer one empties the list,
    // so the next load has nothing to reopen.
    Tree().TreeExpand(IncludeOfB(), false);
    EXPECT_EQ(expansions.GetIncludeLineNums().GetCount(), 0u);
    ASSERT_TRUE(LoadMain());
    EXPECT_FALSE(IncludeOfB()->isExpanded());
    EXPECT_FALSE(IncludeOfB()->child(2)->isExpanded());
}

TEST_F(FileTreeTest, SelectionPreviewsTheFileAndTheStateKeepsTheVirtualFile) {
    ASSERT_TRUE(LoadMain());
    // One reference serves all the loads of this case, so the pane must keep the same state object
    // throughout.
    ZavuvFileTreeData& state = files->GetState();
    Tree().SetCaretItem(IncludeOfA()->child(0));
    EXPECT_EQ(files->GetPreview()->GetText(), ReadAll(aFile));
    EXPECT_EQ(state.GetSelectionName(), aFile);
    EXPECT_EQ(state.GetSystemDefinitionsSelected(), 0);

    // An include item clears the selection and the preview.
    Tree().SetCaretItem(IncludeOfA());
    EXPECT_EQ(files->GetPreview()->GetText(), "");
    EXPECT_EQ(state.GetSelectionName(), "");

    // The virtual file has a fixed title where other files have a path, and the flag of 1 marks it
    // in the state.
    Tree().SetCaretItem(Root()->child(1)->child(0));
    EXPECT_EQ(state.GetSelectionName(), CFileTreeView::VirtualFileTitle);
    EXPECT_EQ(state.GetSystemDefinitionsSelected(), 1);
    EXPECT_EQ(files->GetPreview()->GetText(), files->GetDefinitionsText());
    ASSERT_TRUE(LoadMain());
    EXPECT_EQ(state.GetSelectionName(), CFileTreeView::VirtualFileTitle) << "the flag keeps it";
    EXPECT_EQ(state.GetSystemDefinitionsSelected(), 1);

    // A file of the model is kept; a name no file of the new model has is cleared.
    state.SetSelection(bFile, 0);
    ASSERT_TRUE(LoadMain());
    EXPECT_EQ(state.GetSelectionName(), bFile);
    // The name is written straight into the state and no such file is created, so the load itself
    // has to find that it matches nothing and clear it.
    state.SetSelection((folder / "gone.kiv").string(), 0);
    ASSERT_TRUE(LoadMain());
    EXPECT_EQ(state.GetSelectionName(), "");
    EXPECT_EQ(state.GetSystemDefinitionsSelected(), 0);
}

TEST_F(FileTreeTest, DoubleClickOpensTheFileOrTheIncludingFileAtTheIncludeLine) {
    ASSERT_TRUE(LoadMain());
    frame->show();
    ShowAndActivatePane(files);
    Tree().TreeExpand(IncludeOfB(), true);
    Tree().TreeExpand(IncludeOfA(), true);
    QApplication::processEvents();
    DoubleClick(IncludeOfB()->child(2));
    CScriptDocument* document = FindScriptDocument(bFile);
    ASSERT_NE(document, nullptr) << "the including file opens";
    ASSERT_NE(GetActiveScriptView(), nullptr);
    EXPECT_EQ(GetActiveScriptView()->GetCaretLine(), 5);

    DoubleClick(IncludeOfA()->child(0));
    ASSERT_NE(FindScriptDocument(aFile), nullptr) << "a file item opens its own file";
    EXPECT_EQ(GetActiveScriptDocument(), FindScriptDocument(aFile));
}

TEST_F(FileTreeTest, LocateOffersTheIncludingFilesAndShowsTheChosenItemBold) {
    ASSERT_TRUE(LoadMain());
    ASSERT_TRUE(GetScriptFrameHooks().locateFileInFilesTree) << "the editor's command reaches the pane";
    struct Case {
        int answer;
        bool located;
    };
    // The answer -1 chooses nothing and must leave the located item as it was. Answer 2 followed
    // by 0 moves the highlight from the last item to the first, which shows that the earlier one
    // loses its bold state.
    for (const Case& c : {Case{-1, false}, Case{2, true}, Case{0, true}}) {
        SCOPED_TRACE(c.answer);
        std::vector<std::string> offered;
        // The hook replaces the choice popup: it notes the offered texts and returns the answer of
        // the case at once.
        ScopedSelectionPopupHooks hooks({.chooseText = [&](const std::vector<std::string>& texts) {
            offered = texts;
            return c.answer;
        }});
        QTreeWidgetItem* before = files->GetLocatedItem();
        frame->show();
        // The pane is hidden first, so that its being visible afterwards is the work of the locate
        // command.
        files->hide();
        LocateFileInFilesTree(aFile);
        QApplication::processEvents();
        EXPECT_TRUE(files->isVisible()) << "the pane is shown";
        // b.kiv is offered twice, once for each of its include lines, 2 and 5. The main file
        // appears under the root's name.
        EXPECT_EQ(offered, (std::vector<std::string>{"b.kiv", "b.kiv", "Main"}));
        if (!c.located) {
            EXPECT_EQ(files->GetLocatedItem(), before);
            continue;
        }
        const std::vector<QTreeWidgetItem*> items = {
            IncludeOfB()->child(1)->child(0), IncludeOfB()->child(2)->child(0), IncludeOfA()->child(0)};
        QTreeWidgetItem* chosen = items[static_cast<std::size_t>(c.answer)];
        EXPECT_EQ(files->GetLocatedItem(), chosen);
        EXPECT_EQ(Tree().GetCaretItem(), chosen);
        for (QTreeWidgetItem* item : items)
            EXPECT_EQ(Tree().GetItemState(item, TreeStateBold) != 0, item == chosen);
        EXPECT_TRUE(chosen->parent()->isExpanded());
    }
    // A file of the tree found once is highlighted without a question.
    bool asked = false;
    // The answer would be -1, so a question asked by mistake would show both in the flag and in a
    // failed locate.
    ScopedSelectionPopupHooks hooks({.chooseText = [&](const std::vector<std::string>&) {
        asked = true;
        return -1;
    }});
    EXPECT_TRUE(files->LocateFile(Root(), mainFile));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(files->LocateFile(Root(), (folder / "none.kiv").string()));
}

TEST_F(FileTreeTest, ScrollPositionsAreKeptWhenTheTreeLosesTheFocus) {
    ASSERT_TRUE(LoadMain());
    for (QTreeWidgetItem* item : {IncludeOfB(), IncludeOfB()->child(1), IncludeOfB()->child(2), IncludeOfA()})
        Tree().TreeExpand(item, true);
    // A floating pane of 80 by 60 is too small for the expanded branches, which gives the vertical
    // scroll bar a range to move in.
    files->setFloating(true);
    files->resize(80, 60);
    files->show();
    QApplication::processEvents();
    Tree().SetScrollPos(Qt::Vertical, 2);
    // The position is read back, not assumed to be 2, because the control may limit it to its
    // range.
    const int position = Tree().GetScrollPos(Qt::Vertical);
    ASSERT_GT(position, 0) << "the small pane scrolls";
    // Scrolling alone writes nothing to the state; the value is still 0 until the focus leaves.
    EXPECT_EQ(files->GetState().GetVScrollPos().Data()[0], 0);
    QFocusEvent focusOut(QEvent::FocusOut);
    // Sent directly, so the handler has run when the call returns and the case doesn't depend on
    // the window system moving the focus.
    QApplication::sendEvent(&Tree(), &focusOut);
    EXPECT_EQ(files->GetState().GetVScrollPos().Data()[0], position);
}

TEST_F(FileTreeTest, CopyPutsTheSelectedItemsTextOnTheClipboard) {
    ASSERT_TRUE(LoadMain());
    EXPECT_FALSE(files->CanLocate());
    // The marker text shows whether a copy took place: it has to survive both the copy without a
    // selected item and the key press in the unfocused tree.
    QApplication::clipboard()->setText("before");
    EXPECT_FALSE(files->Copy());
    Tree().SetCaretItem(IncludeOfB());
    EXPECT_TRUE(files->CanLocate());
    // Ctrl+C in the main window reaches the tree only while it has the focus.
    frame->show();
    ShowAndActivatePane(files);
    QApplication::setActiveWindow(frame.get());
    QTest::keyClick(frame.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    Tree().setFocus();
    QApplication::processEvents();
    QTest::keyClick(&Tree(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "b.kiv");
}

} // namespace
