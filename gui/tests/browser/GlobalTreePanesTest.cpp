// The "Globals" and "Functions" panes of the main window over the standard global root: the
// items against a walk of "Global", the recorded expansions, the names inserted and copied, the
// Copy shortcut only in the focused pane, a class operation run from the menu, the overload
// labels and F1 on a function.

#include "gui/browser/GlobalTreePanes.h"
#include "gui/browser/ObjectClassOperations.h"
#include "gui/browser/ZavuvGlobalsViewData.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the two panes against expectations computed from the live engine objects, so that no
// fixed list of library names is needed. The free helpers turn the object tree and the item tree
// into comparable texts, find an item by its object and gather the functions. The fixture fetches
// both panes from the main window, shows it and gives a pane the focus where keys or the clipboard
// are involved. The cases then act through commands, clicks and key presses, and read the result
// from item labels, the recorded state, the clipboard or the log.
KivFolder& Global() {
    return *KivlangApp::GetApp()->GetGlobalRoot();
}

// The expected tree of the globals pane, as "name[child,child]": the folders and values that
// hold a value, functions left out.
std::string ExpectedGlobals(KivObject& object) {
    // Asked before the folder test, because a function has members too and must yield nothing,
    // whatever it contains.
    if (dynamic_cast<KivFunction*>(&object) != nullptr)
        return {};
    std::string children;
    bool holdsValue = dynamic_cast<KivValue*>(&object) != nullptr;
    if (auto* folder = dynamic_cast<KivFolder*>(&object)) {
        // Looks for a value at any depth and stops at the first. It makes no exception for
        // functions, so a folder can count as holding a value although none of its children are
        // listed; it then appears as a bare name. It is a std::function because it has to call
        // itself.
        std::function<bool(KivObject&)> anyValue = [&](KivObject& o) {
            if (dynamic_cast<KivValue*>(&o) != nullptr)
                return true;
            if (auto* f = dynamic_cast<KivFolder*>(&o))
                for (KivObject* member : f->GetMembers())
                    if (anyValue(*member))
                        return true;
            return false;
        };
        holdsValue = anyValue(object);
        // Members that yield an empty text are skipped together with their comma. A folder A
        // holding a value x and a folder B without values gives "A[x]".
        for (KivObject* member : folder->GetMembers()) {
            const std::string child = ExpectedGlobals(*member);
            if (!child.empty())
                children += (children.empty() ? "" : ",") + child;
        }
    }
    if (!holdsValue)
        return {};
    return std::string(object.GetName().GetString()) + (children.empty() ? "" : "[" + children + "]");
}

// Uses the same notation as ExpectedGlobals, so one string comparison covers names, order and
// nesting.
std::string ShownItems(const QTreeWidgetItem* item) {
    std::string text = item->text(0).toStdString();
    if (item->childCount() == 0)
        return text;
    text += "[";
    for (int child = 0; child < item->childCount(); ++child)
        text += (child > 0 ? "," : "") + ShownItems(item->child(child));
    return text + "]";
}

// Compares object pointers, not labels, so equal names in different folders aren't confused. The
// search is depth first, and null means that no item below the given one stands for the object.
QTreeWidgetItem* FindItem(QTreeWidgetItem* item, KivObject* object) {
    if (ObjectTreePane::ItemObject(item) == object)
        return item;
    for (int child = 0; child < item->childCount(); ++child)
        if (QTreeWidgetItem* found = FindItem(item->child(child), object))
            return found;
    return nullptr;
}

// Stops at a function and doesn't enter it, so its overloads are not gathered. The results are
// appended in member order; the vector isn't cleared first.
void CollectFunctions(KivObject& object, std::vector<KivFunction*>& functions) {
    if (auto* function = dynamic_cast<KivFunction*>(&object)) {
        functions.push_back(function);
        return;
    }
    if (auto* folder = dynamic_cast<KivFolder*>(&object))
        for (KivObject* member : folder->GetMembers())
            CollectFunctions(*member, functions);
}

class GlobalTreePanesTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        globals = dynamic_cast<GlobalsTreePane*>(frame->GetPane(GlobalsTreePane::PaneId));
        functions = dynamic_cast<GlobalFunctionsTreePane*>(frame->GetPane(GlobalFunctionsTreePane::PaneId));
        ASSERT_NE(globals, nullptr) << "the factory puts the globals tree in the \"Globals\" pane";
        ASSERT_NE(functions, nullptr) << "the factory puts the functions tree in the \"Functions\" pane";
        // The window must be shown for the cases that click on items or need the keyboard focus.
        frame->show();
    }
    static QTreeWidgetItem* Root(ObjectTreePane* pane) { return pane->GetTreeCtrl().topLevelItem(0); }
    // The pane is brought up and its window made active before the tree takes the focus, since a
    // widget in an inactive window doesn't really hold it. The events are processed so that the
    // change has arrived before a key is sent.
    void Focus(ObjectTreePane* pane) {
        ShowAndActivatePane(pane);
        QApplication::setActiveWindow(frame.get());
        pane->GetTreeCtrl().setFocus();
        QApplication::processEvents();
    }
    // Moves the caret only. A case that needs the focus as well has to call Focus, too.
    static void Select(ObjectTreePane* pane, QTreeWidgetItem* item) {
        pane->GetTreeCtrl().SetCaretItem(item);
    }

    GlobalsTreePane* globals = nullptr;
    GlobalFunctionsTreePane* functions = nullptr;
};

TEST_F(GlobalTreePanesTest, GlobalsShowsTheFoldersAndValuesThatHoldValuesCollapsedAtFirst) {
    KivTreeCtrl& tree = globals->GetTreeCtrl();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(Root(globals)->text(0).toStdString(), "Global");
    EXPECT_FALSE(Root(globals)->isExpanded());
    EXPECT_EQ(ShownItems(Root(globals)), ExpectedGlobals(Global()));
    // Without a child, the comparison above could be satisfied by two bare "Global" texts.
    EXPECT_GT(Root(globals)->childCount(), 0);
    std::vector<KivFunction*> all;
    CollectFunctions(Global(), all);
    ASSERT_FALSE(all.empty());
    for (KivFunction* function : all)
        EXPECT_EQ(FindItem(Root(globals), function), nullptr) << function->GetName().GetString();
}

TEST_F(GlobalTreePanesTest, ExpansionsAreRecordedAndRemovedOnePathAtATime) {
    ZavuvCompositeNameVector& paths = globals->GetState().GetTreeExpansions();
    KivTreeCtrl& tree = globals->GetTreeCtrl();
    // Reads the live list on each call, so every step sees what the steps before it left behind.
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const ANamePath& path : paths.GetItems())
            out.push_back(path.ToString());
        return out;
    };
    QTreeWidgetItem* folderItem = nullptr;
    for (int child = 0; child < Root(globals)->childCount() && folderItem == nullptr; ++child)
        if (Root(globals)->child(child)->childCount() > 0)
            folderItem = Root(globals)->child(child);
    ASSERT_NE(folderItem, nullptr);
    // Two parts are enough, because the folder is a direct child of the root.
    const std::string folderPath = "Global." + folderItem->text(0).toStdString();

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> paths;
    };
    // The steps share one list and run in this order, so each expected list builds on the one
    // before. Moving or removing a step changes what the later ones must find.
    const std::vector<Step> steps = {
        {"expand the root", [&] { tree.TreeExpand(Root(globals), true); }, {"Global"}},
        {"collapse and expand again",
         [&] {
             tree.TreeExpand(Root(globals), false);
             tree.TreeExpand(Root(globals), true);
         },
         {"Global"}},
        {"a stale path is kept",
         [&] { paths.AddItem("Global.NoSuchMember"); },
         {"Global", "Global.NoSuchMember"}},
        {"expand a folder",
         [&] { tree.TreeExpand(folderItem, true); },
         {"Global", "Global.NoSuchMember", folderPath}},
        {"two paths to one object",
         [&] { paths.AddItem("Global"); },
         {"Global", "Global.NoSuchMember", folderPath, "Global"}},
        {"one collapse removes the first",
         [&] { tree.TreeExpand(Root(globals), false); },
         {"Global.NoSuchMember", folderPath, "Global"}},
        {"collapse the folder",
         [&] { tree.TreeExpand(folderItem, false); },
         {"Global.NoSuchMember", "Global"}},
        {"a collapse of an unrecorded path",
         [&] {
             // The expansion adds the folder's path and the first collapse takes it away. The
             // second collapse finds no entry and must not remove another one in its place.
             tree.TreeExpand(folderItem, true);
             tree.TreeExpand(folderItem, false);
             tree.TreeExpand(folderItem, false);
         },
         {"Global.NoSuchMember", "Global"}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(texts(), step.paths) << step.what;
    }
}

TEST_F(GlobalTreePanesTest, GlobalsNamesAreInsertedAndCopied) {
    // A value at least two levels below the root.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> deepLeaf =
        [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        // A leaf directly below the root is passed over, and so is a root without children, which
        // has no parent. The name sought thus has at least two parts.
        if (item->childCount() == 0)
            return item->parent() != nullptr && item->parent() != Root(globals) ? item : nullptr;
        for (int child = 0; child < item->childCount(); ++child)
            if (QTreeWidgetItem* found = deepLeaf(item->child(child)))
                return found;
        return nullptr;
    };
    QTreeWidgetItem* value = deepLeaf(Root(globals));
    ASSERT_NE(value, nullptr) << ShownItems(Root(globals));
    std::string relative = value->text(0).toStdString();
    // Goes up and puts each parent in front, stopping before the root: a leaf c in a folder b
    // gives "b.c", without "Global.".
    for (QTreeWidgetItem* up = value->parent(); up != Root(globals); up = up->parent())
        relative = up->text(0).toStdString() + "." + relative;

    Select(globals, value);
    ASSERT_TRUE(globals->RunCommand(ObjectTreePane::CmdInsertObjectName));
    EXPECT_EQ(globals->GetLastInsertedText(), relative);
    Select(globals, Root(globals));
    // The text inserted before was not empty, so the check below also shows that it is replaced
    // and doesn't linger.
    globals->RunCommand(ObjectTreePane::CmdInsertObjectName);
    EXPECT_EQ(globals->GetLastInsertedText(), "") << "the root's name relative to itself";

    // The copying below goes through the pane that has the focus, and the key press needs it as
    // well.
    Focus(globals);
    Select(globals, value);
    QApplication::clipboard()->setText("before");
    ASSERT_TRUE(globals->RunCommand(ObjectTreePane::CmdCopyCompleteName));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Global." + relative);
    // The shortcut copies the last part of the name only, whereas the command above put the
    // complete name on the clipboard.
    QTest::keyClick(&globals->GetTreeCtrl(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), value->text(0).toStdString());

    // With another window focused the pane does not take Ctrl+C.
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    QApplication::processEvents();
    QApplication::clipboard()->setText("kept");
    // The line edit is empty, so its own copy has nothing to put on the clipboard. The marker
    // could only be lost if the pane reacted.
    QTest::keyClick(&other, Qt::Key_C, Qt::ControlModifier);
    // The value is still selected in the pane; it is the missing focus that makes the copy refuse.
    EXPECT_FALSE(globals->CopySelectedName());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
}

TEST_F(GlobalTreePanesTest, AClassOperationFromTheMenuRunsThroughTheEngine) {
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete on disk before it is loaded.
    std::ofstream(folder / "tiny.kiv") << "Main = { KivVar v = 1; };\n";
    ASSERT_TRUE(Load((folder / "tiny.kiv").string()));
    Focus(globals);
    KivTreeCtrl& tree = globals->GetTreeCtrl();
    // The root starts collapsed, and its first child has no rectangle to click in until the branch
    // is open.
    tree.TreeExpand(Root(globals), true);
    QTreeWidgetItem* item = Root(globals)->child(0);
    KivObject* object = ObjectTreePane::ItemObject(item);
    ASSERT_NE(object, nullptr);
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(item).center());
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> labels;
    QAction* dump = nullptr;
    for (QAction* action : menu->actions()) {
        // Separators are entered as "-", so that an index into the labels is also the position in
        // the menu.
        labels.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        if (action->text() == "Dump")
            dump = action;
    }
    // Guards the range of three labels taken below, and asks for at least one entry after the
    // separator.
    ASSERT_GE(labels.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 3),
              (std::vector<std::string>{"Insert Object Name", "Copy ", "-"}));
    ASSERT_NE(dump, nullptr) << "the object's class operations follow";
    // The class-operation entries begin with the separator at position 2 of the menu.
    const auto dumpIndex = std::find(labels.begin(), labels.end(), "Dump") - labels.begin();
    // The ids count on from the separator, which takes the first one. With "Dump" right after it,
    // at position 3, the id is ClassOperationMenuFirst + 1.
    EXPECT_EQ(dump->data().toInt(), ClassOperationMenuFirst + static_cast<int>(dumpIndex - 2));
    // The right click also moves the caret, so the command acts on the item under the mouse.
    EXPECT_EQ(tree.GetCaretItem(), item);
    // The search below starts at this length, so that an earlier mention of the object's name in
    // the log can't satisfy it.
    const std::size_t before = log.Text().size();
    dump->trigger();
    menu->close();
    // The operation runs on the worker. The log is read only once the worker is idle and no
    // request to the GUI is left waiting.
    ASSERT_TRUE(enginetest::PumpUntil([this] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    EXPECT_NE(log.Text().find(object->GetName().GetString(), before), std::string::npos) << log.Text();
}

// A pane of the test's own over "Global" whose one menu command breaks with an error derived
// from the run-time error.
class BreakingTreePane : public ObjectTreePane {
public:
    explicit BreakingTreePane(QWidget* parent) : ObjectTreePane(QStringLiteral("Breaking"), 9101, parent) {
        // No parent is given, so this becomes the pane's top-level item, the one the case
        // right-clicks.
        InsertObjectItem(nullptr, &Global());
    }
    int commands = 0;

protected:
    void FillMenu(QMenu& menu, QTreeWidgetItem*) override { AddCommand(menu, 1, "Break"); }
    // The call is counted before the throw, so the counter proves that the command was reached
    // although it never returns a value.
    bool OnCommand(int) override {
        ++commands;
        // std::underflow_error derives from std::runtime_error. The log is expected to name the
        // base class, and the text given here is part of the line the case counts.
        throw std::underflow_error("the pane has nothing to break");
    }
};

TEST_F(GlobalTreePanesTest, AMenuCommandThatBreaksIsLoggedOnceAndThePaneGoesOn) {
    BreakingTreePane pane(frame.get());
    pane.resize(300, 200);
    pane.show();
    KivTreeCtrl& tree = pane.GetTreeCtrl();
    QTreeWidgetItem* item = Root(&pane);
    ASSERT_NE(item, nullptr);
    // The second round shows that the failure leaves the pane working: the menu opens, the command
    // runs and the error is logged again. After round 2 both counts must be 2.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(item).center());
        QApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "the menu opens again after the failed command";
        ASSERT_EQ(menu->actions().size(), 1);
        // The exception has to be caught between the command and the caller of the action; one
        // that escaped would fail here.
        ASSERT_NO_THROW(menu->actions()[0]->trigger());
        menu->close();
        QApplication::processEvents();
        EXPECT_EQ(pane.commands, round);
        // The derived error is named as the run-time error.
        EXPECT_EQ(
            log.Count(
                "UI CRITICAL  Error in user callback (std::runtime_error) : the pane has nothing to break"),
            round)
            << log.Text();
        // The shorter text must occur just as often as the full line, which rules out a second
        // report of the same error under another name.
        EXPECT_EQ(log.Count("Error in user callback"), round) << log.Text();
    }
}

TEST_F(GlobalTreePanesTest, FunctionsShowEveryOverloadWithItsArgumentClasses) {
    std::vector<KivFunction*> all;
    CollectFunctions(Global(), all);
    ASSERT_FALSE(all.empty());
    bool sawNoArguments = false;
    for (KivFunction* function : all) {
        SCOPED_TRACE(function->GetName().GetString());
        QTreeWidgetItem* item = FindItem(Root(functions), function);
        ASSERT_NE(item, nullptr);
        std::vector<std::string> expected;
        for (KivObject* member : function->GetMembers()) {
            auto* overload = dynamic_cast<KivMonoFunction*>(member);
            // A member that isn't an overload gets no expected label, so an item shown for it
            // would make the comparison fail.
            if (overload == nullptr)
                continue;
            std::string label = std::string(function->GetName().GetString()) + "(";
            const auto& arguments = overload->GetArgList()->GetMembers();
            // Labels hold the arguments' class names, not their own names: two arguments of
            // classes A and B of a function f give "f(A, B)".
            for (std::size_t index = 0; index < arguments.size(); ++index)
                label += (index > 0 ? ", " : "") + arguments[index]->GetDynamicRuntimeClass()->GetClassName();
            sawNoArguments = sawNoArguments || arguments.empty();
            expected.push_back(label + ")");
        }
        std::vector<std::string> shown;
        for (int child = 0; child < item->childCount(); ++child)
            shown.push_back(item->child(child)->text(0).toStdString());
        // Compares the whole lists, so a missing, extra or reordered overload fails as well as a
        // wrong label.
        EXPECT_EQ(shown, expected);
    }
    // Makes sure that the label without arguments really occurred; otherwise that form would go
    // untested.
    EXPECT_TRUE(sawNoArguments) << "some overload takes no arguments and shows \"()\"";
}

TEST_F(GlobalTreePanesTest, FunctionNamesAreInsertedAndCopiedAndF1OpensTheirPage) {
    // The first overload with arguments.
    std::vector<KivFunction*> all;
    CollectFunctions(Global(), all);
    QTreeWidgetItem* overloadItem = nullptr;
    KivMonoFunction* overload = nullptr;
    for (KivFunction* function : all) {
        QTreeWidgetItem* item = FindItem(Root(functions), function);
        // Ends at the first match, and is skipped when the function has no item. The item and the
        // overload are set together, so they stay a pair.
        for (int child = 0; item != nullptr && child < item->childCount() && overload == nullptr; ++child) {
            auto* candidate = dynamic_cast<KivMonoFunction*>(ObjectTreePane::ItemObject(item->child(child)));
            if (candidate != nullptr && !candidate->GetArgList()->GetMembers().empty()) {
                overloadItem = item->child(child);
                overload = candidate;
            }
        }
        if (overload != nullptr)
            break;
    }
    ASSERT_NE(overload, nullptr);
    // The owner of the overload is its function, whose name the insert, the copy and the manual
    // page are based on.
    KivObject* function = overload->GetOwner();
    std::string arguments;
    // Fills the string passed in. It can't be empty here, as the overload was chosen for having
    // arguments.
    overload->ArgumentListText(arguments);
    ASSERT_FALSE(arguments.empty());

    Select(functions, overloadItem);
    functions->RunCommand(ObjectTreePane::CmdInsertObjectName);
    // The name is relative to "Global" and carries the argument list. The complete name copied
    // further down begins at the root and has no arguments, even though the same overload is
    // selected.
    EXPECT_EQ(functions->GetLastInsertedText(),
              KivObject::GetCompleteName(function, &Global()) + "(" + arguments + ")");

    Focus(functions);
    Select(functions, overloadItem);
    EXPECT_TRUE(functions->CopySelectedName());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), overload->GetName().GetString())
        << "the overload's own name";
    functions->RunCommand(ObjectTreePane::CmdCopyCompleteName);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), KivObject::GetCompleteName(function));

    std::vector<std::string> pages;
    // Takes the place of the pane's own opener, so no page is opened. The address is built from
    // the values passed in, which lets it be compared with the expected one below.
    functions->SetReferenceManualOpener([&](int kind, std::string name, std::string anchor) {
        pages.push_back(ReferenceManualAddress("", "/doc", kind, name, anchor));
        return true;
    });
    // The overload is still selected, yet the page asked for is that of the function, with an
    // empty anchor.
    QTest::keyClick(&functions->GetTreeCtrl(), Qt::Key_F1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0],
              ReferenceManualAddress("", "/doc", ReferenceFunction, function->GetName().GetString(), ""));
    // The two addresses compared above come from the same builder, so this checks separately that
    // the result says something about functions.
    EXPECT_NE(pages[0].find("function"), std::string::npos) << pages[0];
}

} // namespace
