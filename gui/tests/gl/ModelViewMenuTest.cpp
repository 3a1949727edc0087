// The model view's context menus on the loaded pendulum, opened by a right click and read from
// the open pop-up, and their commands: the menu over empty space, over the rod's drawing, over
// the selection and without history; the selection, hide, tree, export and recreate commands;
// the object's description through the engine and the main window, and its declaration in the
// editor.

#include "gui/kit/CommandIds.h"
#include "gui/tests/gl/ModelViewGLSupport.h"

#include "Kivlang/KivFolder.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/editor/SelectionPopups.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPMenuFactory.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>

namespace {

using namespace viewgltest;

// One entry of a menu as the user sees it: its text, number, whether it is enabled and checked,
// and the entries of its sub-menu.
struct Entry {
    std::string text;
    int number = 0;
    bool enabled = true;
    bool checked = false;
    std::vector<Entry> children;
};

std::vector<Entry> Read(const QMenu& menu) {
    std::vector<Entry> entries;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        Entry entry{action->text().toStdString(),
                    action->data().toInt(),
                    action->isEnabled(),
                    action->isChecked(),
                    {}};
        if (action->menu() != nullptr)
            entry.children = Read(*action->menu());
        entries.push_back(entry);
    }
    return entries;
}

const Entry* FindEntry(const std::vector<Entry>& entries, const std::string& text) {
    for (const Entry& entry : entries)
        if (entry.text == text)
            return &entry;
    return nullptr;
}

class ModelViewMenu : public ModelViewGL {
protected:
    void SetUp() override {
        ModelViewGL::SetUp();
        ModelViewNavigator::SetModifierKeysQuery([] { return ModifierKeys{}; });
    }
    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        ModelViewNavigator::SetModifierKeysQuery(nullptr);
        ModelViewGL::TearDown();
    }
    // The pendulum, the text `replace` replaced by `by` when given, in a view.
    CModelView& LoadedView(const std::string& replace = {}, const std::string& by = {}) {
        CModelView& view = MakeView(400, 400);
        Load(Fixture(replace, by));
        RunUntil([&] { return view.GetModelFrameCount() > 0; });
        ZEP::ZEPView& record = view.GetView();
        const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        record.SetOrientation(identity);
        const osg::Vec3d com = RodPoint(Theta(0.0), 0.0);
        for (int i = 0; i < 3; ++i)
            record.centre[i] = static_cast<float>(com[i]);
        record.focalHeight = 2.5f * record.focalDistance / record.distance;
        view.StoreViewIntoCamera(record);
        const std::int64_t frames = view.GetModelFrameCount();
        view.Redraw(true);
        RunUntil([&] { return view.GetModelFrameCount() > frames; });
        return view;
    }
    static QPoint Com(const CModelView& view) {
        const osg::Vec3d window = WindowPoint(view, RodPoint(Theta(0.0), 0.0));
        return {static_cast<int>(std::lround(window.x())),
                static_cast<int>(std::lround(view.GetView().viewportHeight - window.y()))};
    }
    static void Move(CModelView& view, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    // A right click where the pointer stands; the menu it opens, read and left open.
    static std::vector<Entry> RightClick(CModelView& view, QPoint at) {
        Move(view, at);
        QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, at);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu";
            return {};
        }
        return Read(*menu);
    }
    static void CloseMenu() {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    KivObject* Find(const char* path) { return guiApp->GetMainFolder().FindByPath(path); }
};

TEST_F(ModelViewMenu, TheMenusOverEmptySpaceTheRodAndTheSelection) {
    CModelView& view = LoadedView();
    ZEP::ZEPContainer* container = view.GetViewContainer();
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->ClearViewHistory();
    }
    struct Case {
        const char* name;
        bool onRod;
        bool selectFirst;
        std::vector<std::string> submenus;
    };
    const Case cases[] = {
        {"empty space", false, false, {"Main"}},
        {"the rod's frame drawing", true, false, {"Main", "Main.Rod", "Main.Rod.viewRefFrame"}},
        {"the selected drawing", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selectFirst) {
            Move(view, Com(view));
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, Com(view));
            ASSERT_EQ(container->GetSelectedObjects().size(), 1u);
            const std::lock_guard<ZEP::ZEPContainer> lock(*container);
            container->ClearViewHistory();
        }
        const std::vector<Entry> menu = RightClick(view, c.onRod ? Com(view) : QPoint(3, 3));
        ASSERT_GE(menu.size(), 6u);
        EXPECT_EQ(menu[0].text, "Copy to clipboard (CTRL+C)");
        EXPECT_EQ(menu[0].number, CommandId::ModelViewMenuCopy);
        EXPECT_EQ(menu[1].number, 33538);
        // Without history Undo and Reset are greyed; Redo too.
        for (const char* greyed : {"Undo View Action", "Redo View Action", "Reset view"}) {
            const Entry* entry = FindEntry(menu, greyed);
            ASSERT_NE(entry, nullptr) << greyed;
            EXPECT_FALSE(entry->enabled) << greyed;
        }
        EXPECT_EQ(menu.back().text, "Force recreate view");
        EXPECT_EQ(menu.back().number, 33554);
        std::vector<std::string> submenus;
        for (const Entry& entry : menu)
            if (!entry.children.empty())
                submenus.push_back(entry.text);
        EXPECT_EQ(submenus, c.submenus);
        for (std::size_t k = 1; k <= c.submenus.size(); ++k) {
            const Entry* object = FindEntry(menu, c.submenus[k - 1]);
            const Entry* zoom = FindEntry(object->children, "Zoom viewport");
            ASSERT_NE(zoom, nullptr);
            EXPECT_EQ(zoom->number, static_cast<int>(400 * k + 33576));
            EXPECT_EQ(FindEntry(object->children, "Locate in Model Tree")->number,
                      static_cast<int>(400 * k + 33571));
            ASSERT_NE(FindEntry(object->children, "Refframes"), nullptr);
            EXPECT_EQ(FindEntry(FindEntry(object->children, "Refframes")->children, "Hide")->number,
                      static_cast<int>(ZEP::ZEPMenuFactory::ModelViewBase + 400 * k + 20 * 7 + 7));
        }
        if (!c.onRod) {
            EXPECT_EQ(FindEntry(FindEntry(menu, "Main")->children, "Locate in Model Tree")->number, 33971);
            EXPECT_EQ(FindEntry(menu, "Locate in Kivlang"), nullptr)
                << "no innermost actions without a drawing";
        } else if (!c.selectFirst) {
            // The innermost object's own actions come first: the third collected object.
            EXPECT_EQ(FindEntry(menu, "Zoom viewport")->number, 400 * 3 + 33576);
            EXPECT_EQ(FindEntry(menu, "Hide")->number, 400 * 3 + 33563);
        } else {
            for (const char* text :
                 {"Center viewport - selection", "Zoom viewport - selection", "Reset - selection",
                  "Show - selection", "Hide - selection", "Transparent - selection"})
                EXPECT_NE(FindEntry(menu, text), nullptr) << text;
            EXPECT_EQ(FindEntry(menu, "Zoom viewport - selection")->number, 33556);
            EXPECT_EQ(FindEntry(menu, "Hide"), nullptr);
        }
        CloseMenu();
    }
    // With history Undo and Reset are offered.
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->PushViewState();
        container->PushViewState();
    }
    const std::vector<Entry> menu = RightClick(view, QPoint(3, 3));
    EXPECT_TRUE(FindEntry(menu, "Undo View Action")->enabled);
    EXPECT_TRUE(FindEntry(menu, "Reset view")->enabled);
    EXPECT_FALSE(FindEntry(menu, "Redo View Action")->enabled);
    CloseMenu();
}

// The commands of a menu, each after the menu it belongs to: reading back the numbers the menu
// handed out.
TEST_F(ModelViewMenu, CommandsOfTheMenu) {
    CModelView& view = LoadedView();
    ZEP::ZEPContainer* container = view.GetViewContainer();
    auto* frame = dynamic_cast<KivFolder*>(Find("Rod.viewRefFrame"));
    auto* inertia = dynamic_cast<KivFolder*>(Find("Rod.viewInertia"));
    auto visible = [&](KivFolder* drawing) {
        return drawing->GetSceneComposite()->IsVisible(ZEP::InteractiveView);
    };

    // 33538 clears the selection.
    Move(view, Com(view));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, Com(view));
    ASSERT_FALSE(container->GetSelectedObjects().empty());
    RightClick(view, QPoint(3, 3));
    CloseMenu();
    EXPECT_TRUE(view.OnCmdMsg(33538));
    EXPECT_TRUE(container->GetSelectedObjects().empty());

    // Object 1 (Main), scope 1 (it and every folder below), action 6: hide.
    RightClick(view, QPoint(3, 3));
    CloseMenu();
    EXPECT_EQ(view.GetViewerHost()->GetPickHandler()->GetMenuFactory().GetCollectedObject(0),
              &guiApp->GetMainFolder());
    EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 + 20 + 6));
    EXPECT_FALSE(visible(frame));
    EXPECT_FALSE(visible(inertia));
    // Undo brings them back.
    EXPECT_TRUE(view.OnCmdMsg(33547));
    EXPECT_TRUE(visible(frame));
    EXPECT_TRUE(visible(inertia));
    // Redo hides them again, and a second undo shows them.
    EXPECT_TRUE(view.OnCmdMsg(33548));
    EXPECT_FALSE(visible(frame));
    EXPECT_FALSE(visible(inertia));
    EXPECT_TRUE(view.OnCmdMsg(33547));
    EXPECT_TRUE(visible(frame));

    // 14: the object in the model tree.
    std::vector<KivObject*> shown;
    {
        ScopedModelTreeHooks hooks({[&](KivObject& object) { shown.push_back(&object); }, {}});
        RightClick(view, Com(view));
        CloseMenu();
        EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 * 2 + 20 + 14));
    }
    EXPECT_EQ(shown, std::vector<KivObject*>{Find("Rod")});

    // 15: the scene as X3D, in the working folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    RightClick(view, QPoint(3, 3));
    CloseMenu();
    EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 + 20 + 15));
    std::filesystem::current_path(previous);
    ASSERT_TRUE(std::filesystem::exists(folder / "snapshot.x3d"));
    const std::string lint = "xmllint --noout " + (folder / "snapshot.x3d").string();
    EXPECT_EQ(std::system(lint.c_str()), 0) << lint;

    // 17: the scene anew, and no history.
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->PushViewState();
        container->PushViewState();
    }
    RightClick(view, QPoint(3, 3));
    CloseMenu();
    EXPECT_TRUE(view.OnCmdMsg(33554));
    EXPECT_EQ(container->GetHistorySize(), 0u);
    EXPECT_FALSE(view.IsSceneBroken());

    // A number past the collected objects does nothing.
    RightClick(view, QPoint(3, 3));
    CloseMenu();
    EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 * 5 + 20 + 6));
}

// Action 12 runs "Object Description" on the worker; its text window is the worker's request,
// which the main window's handler shows as a modal window while the worker waits.
TEST_F(ModelViewMenu, TheObjectDescriptionRunsThroughTheEngineAndReachesTheMainWindow) {
    CModelView& view = LoadedView();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    dialogRequest = [&frame](std::uint32_t code, void* data) { frame->OnWorkerNotify(code, data); };
    std::string title;
    std::string text;
    bool parentIsFrame = false;
    QTimer responder;
    responder.setInterval(5);
    QObject::connect(&responder, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->inherits("CTextBrowserDlg") || !title.empty())
            return;
        title = modal->windowTitle().toStdString();
        text = modal->findChild<QTextEdit*>()->toPlainText().toStdString();
        parentIsFrame = modal->parentWidget() == frame.get();
        static_cast<QDialog*>(modal)->reject();
    });
    responder.start();
    RightClick(view, Com(view));
    CloseMenu();
    EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 * 2 + 20 + 12));
    RunUntil([&] { return !title.empty() && worker->IsIdle() && worker->NoGUIRequestPending(); });
    EXPECT_EQ(title, "Object Description");
    EXPECT_TRUE(parentIsFrame);
    EXPECT_NE(text.find("Main.Rod"), std::string::npos) << text;
    responder.stop();
}

// Action 13 opens the model file where the object is declared, at its line, when there is one
// place (the rod's frame drawing, named once, on line 33); the rod, declared on line 32 and opened
// again in an included file and further down, offers these places for a choice and opens nothing
// yet. The places that only use the rod (the hinge's reference, the output's values) are none of
// them.
TEST_F(ModelViewMenu, LocateOpensTheOnePlaceOfTheDeclarationOrOffersTheSeveral) {
    QMdiArea area;
    area.resize(600, 400);
    SetScriptDocumentArea(&area);
    std::vector<std::vector<std::string>> offered;
    {
        ScopedSelectionPopupHooks hooks(
            {[&](const std::vector<std::string>& locations) { offered.push_back(locations); }, {}, {}});
        filetest::WriteFile(folder / "rod_notes.kiv", "Rod = { KivVar more = 2; };\n");
        CModelView& view = LoadedView("  KivRevoluteJoint Hinge = {", "  #include \"rod_notes.kiv\"\n"
                                                                      "  Rod = { KivVar note = 1; };\n"
                                                                      "  KivRevoluteJoint Hinge = {");
        RightClick(view, Com(view));
        CloseMenu();
        // The rod, the second collected object.
        EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 * 2 + 20 + 13));
        EXPECT_TRUE(GetOpenScriptDocuments().empty());
        ASSERT_EQ(offered.size(), 1u);
        const std::string file = (folder / "pendulum_drawn.kiv").string();
        EXPECT_EQ(offered[0],
                  (std::vector<std::string>{file + " ( 32 )", (folder / "rod_notes.kiv").string() + " ( 1 )",
                                            file + " ( 53 )"}));
        // The frame drawing, the third.
        EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 * 3 + 20 + 13));
    }
    EXPECT_EQ(offered.size(), 1u);
    const std::vector<CScriptDocument*> open = GetOpenScriptDocuments();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(std::filesystem::path(open[0]->GetFilePath()), folder / "pendulum_drawn.kiv");
    EXPECT_EQ(open[0]->GetFirstScriptView()->GetCaretLine(), 33);
    CloseAllScriptDocuments();
    SetScriptDocumentArea(nullptr);
}

} // namespace
