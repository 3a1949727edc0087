// The "Classes" pane of the main window over the registered classes: the key classes with their
// descriptions, the classes kept out of the key groups, hidden classes looked through, the class
// list in name order, the class template of KivSeg loading in a model, the menu without an
// editor, and the root items that do nothing.

#include "gui/browser/ClassTreePane.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the class tree pane through its real tree widget, inside a frame that the fixture
// checks before use. The fixture hands out the three root items by position and swaps the manual
// opener for one that records addresses. The structure tests read items and compare them with the
// class registry, using a walk that visits an item before its children. The mouse tests must first
// show the frame, activate the pane and process events, because clicks are aimed at the rectangles
// of laid-out items.
void Walk(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& visit) {
    visit(item);
    for (int child = 0; child < item->childCount(); ++child)
        Walk(item->child(child), visit);
}

bool Holds(QTreeWidgetItem* root, const std::string& className) {
    bool found = false;
    Walk(root, [&](QTreeWidgetItem* item) {
        // An item may carry no class, so the descriptor is tested before its name is read. The
        // walk cannot stop early, so a match is kept by the "or" while the remaining items are
        // visited.
        const KivRuntimeClass* descriptor = ClassTreePane::ItemClass(item);
        found = found || (descriptor != nullptr && descriptor->GetClassName() == className);
    });
    return found;
}

// Starts at the base, so the class itself is never the answer. If C derives from hidden B and B
// from shown A, the result for C is A. It is null when the bases run out before a shown one is
// found.
const KivRuntimeClass* NearestShownAncestor(const KivRuntimeClass* descriptor) {
    const KivRuntimeClass* up = descriptor->GetBaseClass();
    while (up != nullptr && up->GetKind() == KivClassKind::Hidden)
        up = up->GetBaseClass();
    return up;
}

class ClassTreePaneTest : public enginetest::EngineTest {
protected:
    // The base set-up runs first because the frame is used right after it. A fatal failure here
    // keeps the test body from running, so the tests can use the pane without checking it again.
    // The check for three top-level items backs the fixed indices used by the root accessors.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        pane = dynamic_cast<ClassTreePane*>(frame->GetPane(ClassTreePane::PaneId));
        ASSERT_NE(pane, nullptr) << "the factory puts the class tree in the \"Classes\" pane";
        ASSERT_EQ(Tree().topLevelItemCount(), 3);
        // Each request for the manual becomes an address in the record and is reported as handled,
        // so a test can compare what was asked for.
        pane->SetReferenceManualOpener([this](int kind, std::string name, std::string anchor) {
            pages.push_back(ReferenceManualAddress("", "/doc", kind, name, anchor));
            return true;
        });
    }
    KivTreeCtrl& Tree() const { return pane->GetTreeCtrl(); }
    QTreeWidgetItem* Keys() const { return Tree().topLevelItem(0); }
    QTreeWidgetItem* Hierarchy() const { return Tree().topLevelItem(1); }
    QTreeWidgetItem* List() const { return Tree().topLevelItem(2); }
    // Returns the popup that the click opened, or null if there is none. The menu is still open on
    // return, so the caller closes it.
    QMenu* RightClick(QTreeWidgetItem* item) {
        // An item below a collapsed parent has no visible rectangle to click, so all its ancestors
        // are expanded before scrolling to it.
        for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
            up->setExpanded(true);
        Tree().scrollToItem(item);
        QApplication::processEvents();
        QTest::mouseClick(Tree().viewport(), Qt::RightButton, {}, Tree().visualItemRect(item).center());
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    ClassTreePane* pane = nullptr;
    std::vector<std::string> pages;
};

TEST_F(ClassTreePaneTest, KeyClassesStandInOrderWithTheirDescriptions) {
    EXPECT_EQ(Keys()->text(0).toStdString(), "Key Classes");
    EXPECT_EQ(Hierarchy()->text(0).toStdString(), "Class Tree");
    EXPECT_EQ(List()->text(0).toStdString(), "Class List");
    ASSERT_EQ(Keys()->childCount(), 11);
    const std::vector<std::string> texts = {"Study",
                                            "Value",
                                            "Force",
                                            "Joint",
                                            "Muscle",
                                            "Reference Frame",
                                            "Kinematic constraints",
                                            "Kinematic Measure",
                                            "Drawing",
                                            "Constitutive Model",
                                            "Data File"};
    for (int index = 0; index < 11; ++index) {
        QTreeWidgetItem* group = Keys()->child(index);
        EXPECT_EQ(ClassTreePane::ItemClass(group), KeyClasses()[static_cast<std::size_t>(index)]);
        EXPECT_EQ(group->text(0).toStdString(), texts[static_cast<std::size_t>(index)]);
        EXPECT_GT(group->childCount(), 0) << texts[static_cast<std::size_t>(index)];
    }
    // The group item shows the description, while its first child is the same class again under
    // its class name. The later mouse tests rely on this position 6.
    QTreeWidgetItem* constraints = Keys()->child(6);
    ASSERT_EQ(ClassTreePane::ItemClass(constraints)->GetClassName(), "KivKinEq");
    EXPECT_EQ(ClassTreePane::ItemClass(constraints->child(0))->GetClassName(), "KivKinEq");
    EXPECT_EQ(constraints->child(0)->text(0).toStdString(), "KivKinEq");
}

TEST_F(ClassTreePaneTest, ClassesKeptOutOfTheKeyGroupsStandInTheTreeAndTheList) {
    for (const char* name : {"KivShortestPathMuscle", "KivViaPointMuscle"}) {
        EXPECT_FALSE(Holds(Keys(), name)) << name;
        EXPECT_TRUE(Holds(Hierarchy(), name)) << name;
        EXPECT_TRUE(Holds(List(), name)) << name;
    }
    // Shows that the two names are missing from the key groups by choice and not because muscles
    // are missing altogether.
    EXPECT_TRUE(Holds(Keys(), "KivMuscleModel1D") || Holds(Keys(), "KivMuscle")) << "other muscles are there";
}

TEST_F(ClassTreePaneTest, HiddenClassesAreLookedThroughInTheClassTree) {
    ASSERT_EQ(Hierarchy()->childCount(), 1);
    EXPECT_EQ(ClassTreePane::ItemClass(Hierarchy()->child(0))->GetClassName(), "KivObject");
    int underHidden = 0;
    std::size_t shown = 0;
    Walk(Hierarchy()->child(0), [&](QTreeWidgetItem* item) {
        const KivRuntimeClass* descriptor = ClassTreePane::ItemClass(item);
        // A fatal assertion leaves only this visit of the lambda; the walk goes on to the next
        // item.
        ASSERT_NE(descriptor, nullptr);
        ++shown;
        EXPECT_NE(descriptor->GetKind(), KivClassKind::Hidden) << descriptor->GetClassName();
        // The topmost class hangs below the root item, which stands for no class, so the
        // comparison of parents starts one level further down.
        if (item == Hierarchy()->child(0))
            return;
        EXPECT_EQ(ClassTreePane::ItemClass(item->parent()), NearestShownAncestor(descriptor))
            << descriptor->GetClassName();
        // Counts classes whose direct base is hidden. Without at least one, the comparison of
        // parents would pass without a hidden class ever being skipped.
        if (descriptor->GetBaseClass()->GetKind() == KivClassKind::Hidden)
            ++underHidden;
    });
    EXPECT_GT(underHidden, 0) << "some class derives from a hidden class";
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // The walk counts items, not distinct classes, so a class shown twice raises the total and an
    // omitted one lowers it.
    EXPECT_EQ(shown, registry.GetCreatableClasses().size() + registry.GetAbstractClasses().size() + 0u)
        << "every creatable and abstract class once";
}

TEST_F(ClassTreePaneTest, TheClassListHoldsEveryCreatableClassInNameOrder) {
    std::vector<std::string> expected;
    for (const KivRuntimeClass* descriptor : ALibraryRegistry::Instance().GetCreatableClasses())
        expected.push_back(descriptor->GetClassName());
    std::vector<std::string> shown;
    for (int child = 0; child < List()->childCount(); ++child)
        shown.push_back(List()->child(child)->text(0).toStdString());
    // Equality ties the list to the registry's own order, and the next check separately requires
    // that order to be ascending by plain string comparison.
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

TEST_F(ClassTreePaneTest, TheTemplateOfASegmentLoadsInAModelWithoutMessages) {
    const KivRuntimeClass* segment = ALibraryRegistry::Instance().FindCreatable("KivSeg");
    ASSERT_NE(segment, nullptr);
    std::string text = ClassTreePane::ClassTemplateText(*segment);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    ASSERT_EQ(text.rfind("KivSeg <ObjectName> = ", 0), 0u) << text;
    // The placeholder is 12 characters long with its angle brackets, so the text now begins
    // "KivSeg Seg = ".
    text.replace(text.find("<ObjectName>"), 12, "Seg");
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before it is loaded.
    std::ofstream(folder / "template.kiv") << "Main = {\n" << text << "};\n";
    // Remembers the length of the log so that only messages from this load are examined. The
    // searches below are case-sensitive, hence both spellings of each word.
    const std::size_t before = log.Text().size();
    ASSERT_TRUE(Load((folder / "template.kiv").string())) << text << log.Text();
    const std::string messages = log.Text().substr(before);
    EXPECT_EQ(messages.find("WARNING"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("ERROR"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Warning"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
}

TEST_F(ClassTreePaneTest, WithoutAnEditorInsertIsGreyedAndTheManualStaysEnabled) {
    frame->show();
    ShowAndActivatePane(pane);
    QApplication::processEvents();
    ASSERT_EQ(GetActiveScriptDocument(), nullptr);
    QMenu* menu = RightClick(Keys()->child(6)->child(0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Insert Class Template");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Go To Reference Manual");
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    menu->close();
    // Comparing the whole record also proves that the menu command asked for the manual exactly
    // once.
    EXPECT_EQ(pages,
              (std::vector<std::string>{ReferenceManualAddress("", "/doc", ReferenceClass, "KivKinEq", "")}));
}

TEST_F(ClassTreePaneTest, WithAnEditorTheGroupOfConstraintsInsertsItsTemplate) {
    frame->show();
    std::ofstream(folder / "edit.kiv") << "Main = {\n};\n";
    ASSERT_NE(OpenScriptFile((folder / "edit.kiv").string()), nullptr);
    QApplication::setActiveWindow(frame.get());
    ShowAndActivatePane(pane);
    QApplication::processEvents();
    ASSERT_NE(GetActiveScriptDocument(), nullptr);
    QTreeWidgetItem* group = Keys()->child(6);
    Tree().scrollToItem(group);
    QApplication::processEvents();
    // A double click begins with a press, which makes the item the caret.
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, Tree().visualItemRect(group).center());
    QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, Tree().visualItemRect(group).center());
    QApplication::processEvents();
    // The group item, whose label is a description, still inserts the template under its class
    // name. The checks below look for the same text in the active script view.
    EXPECT_EQ(pane->GetLastInsertedText().rfind("KivKinEq <ObjectName> = ", 0), 0u)
        << pane->GetLastInsertedText();
    ASSERT_NE(GetActiveScriptView(), nullptr);
    EXPECT_NE(GetActiveScriptView()->GetAllText().find("KivKinEq <ObjectName> = "), std::string::npos);
    QMenu* menu = RightClick(List()->child(0));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[0]->isEnabled()) << "a creatable class with an active document";
    menu->close();
}

TEST_F(ClassTreePaneTest, TheRootItemsDoNothingAndF1OnThemIsHandled) {
    frame->show();
    std::ofstream(folder / "edit.kiv") << "Main = {\n};\n";
    ASSERT_NE(OpenScriptFile((folder / "edit.kiv").string()), nullptr);
    QApplication::setActiveWindow(frame.get());
    ShowAndActivatePane(pane);
    QApplication::processEvents();
    ASSERT_NE(GetActiveScriptDocument(), nullptr);
    for (QTreeWidgetItem* root : {Keys(), Hierarchy(), List()}) {
        SCOPED_TRACE(root->text(0).toStdString());
        EXPECT_EQ(RightClick(root), nullptr);
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, Tree().visualItemRect(root).center());
        QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, Tree().visualItemRect(root).center());
        // Sets the caret explicitly, so the command and the help request act on this root whatever
        // the clicks before did. Both must report themselves handled.
        Tree().SetCaretItem(root);
        EXPECT_TRUE(pane->RunCommand(ClassTreePane::CmdInsertClassTemplate));
        EXPECT_TRUE(pane->OnHelpInfo());
        // Collapses the root again so that its children take up no rows above the next root to be
        // clicked.
        root->setExpanded(false);
    }
    // Neither record is reset inside the loop, so these two checks cover all three roots together.
    EXPECT_EQ(pane->GetLastInsertedText(), "");
    EXPECT_TRUE(pages.empty());
}

} // namespace
