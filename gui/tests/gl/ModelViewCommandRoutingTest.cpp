// The main window's actions of the model views' commands (under Xvfb): triggered from the frame,
// a command goes to the model view whose pane holds the focus, else to the first model-view pane
// that shows; each action shows the enabled state and check mark of the view that would take it.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "gui/app/CMainFrame.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"

#include <QAction>
#include <QApplication>

#include <map>

namespace {

using namespace viewgltest;

class ModelViewCommandRouting : public ModelViewGL {
protected:
    void SetUp() override {
        ModelViewGL::SetUp();
        ModelViewNavigator::SetModifierKeysQuery([] { return ModifierKeys{}; });
    }
    void TearDown() override {
        frame.reset();
        ModelViewNavigator::SetModifierKeysQuery(nullptr);
        ModelViewGL::TearDown();
    }
    // The frame shown with the three model-view panes, each hosting a model view.
    void MakeFrame() {
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        for (int id : {2001, 2002, 2003}) {
            auto* pane = qobject_cast<DockablePaneWnd*>(frame->GetPane(id));
            ASSERT_NE(pane, nullptr) << id;
            paneViews[id] = new CModelView(pane, ModelViewServices{.application = guiApp});
            pane->SetHostedWindow(paneViews[id]);
        }
        frame->resize(1200, 800);
        frame->show();
        for (int id : {2001, 2002, 2003})
            frame->GetPane(id)->setVisible(true);
        RunUntil([&] {
            for (const auto& [id, view] : paneViews)
                if (!view->isVisible())
                    return false;
            return true;
        });
        QApplication::setActiveWindow(frame.get());
    }
    void Focus(int id) {
        paneViews.at(id)->setFocus();
        RunUntil([&] { return QApplication::focusWidget() == paneViews.at(id); });
    }
    QAction& Action(unsigned int id) {
        QAction* action = frame->GetCommands()->GetAction(static_cast<int>(id));
        EXPECT_NE(action, nullptr) << id;
        return *action;
    }
    int Mode(int id) { return paneViews.at(id)->GetNavigationMode(); }
    bool Active(int id) { return paneViews.at(id)->GetCommandState(ModelViewCommand::Active).checked; }

    std::unique_ptr<CMainFrame> frame;
    std::map<int, CModelView*> paneViews;
};

TEST_F(ModelViewCommandRouting, TheFrameGivesTheViewCommandsToTheFocusedViewAndShowsItsState) {
    MakeFrame();
    ASSERT_EQ(paneViews.size(), 3u);
    // Every command of the views' toolbar has its action in the frame, whose keys work anywhere.
    for (const unsigned int id : PaneCommands()) {
        SCOPED_TRACE(id);
        QAction& action = Action(id);
        EXPECT_TRUE(frame->actions().contains(&action));
        const std::string text = ModelViewCommandText(id);
        if (!text.empty()) {
            EXPECT_EQ(action.statusTip().toStdString() + "\n" + action.text().toStdString(), text);
        }
    }
    struct Step {
        const char* name;
        int focus; // the pane of the focused view; 0: the focus outside the panes
        unsigned int command;
        std::map<int, int> modes;
    };
    const Step steps[] = {
        {"move in the second view", 2002, ModelViewCommand::Move, {{2001, 2}, {2002, 0}, {2003, 2}}},
        {"zoom in the third view", 2003, ModelViewCommand::Zoom, {{2001, 2}, {2002, 0}, {2003, 1}}},
        {"without a focused view the first that shows",
         0,
         ModelViewCommand::Move,
         {{2001, 0}, {2002, 0}, {2003, 1}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.focus != 0)
            Focus(step.focus);
        else
            frame->setFocus();
        Action(step.command).trigger();
        for (const auto& [id, mode] : step.modes)
            EXPECT_EQ(Mode(id), mode) << id;
    }
    // The check marks and enabled states follow the focused view.
    Focus(2003);
    frame->GetCommands()->RunUpdates();
    EXPECT_TRUE(Action(ModelViewCommand::Zoom).isChecked());
    EXPECT_FALSE(Action(ModelViewCommand::Move).isChecked());
    EXPECT_FALSE(Action(ModelViewCommand::Undo).isEnabled()) << "no view history";
    EXPECT_TRUE(Action(ModelViewCommand::ZoomAll).isEnabled());
    Action(ModelViewCommand::Active).trigger();
    EXPECT_FALSE(Active(2003));
    EXPECT_TRUE(Active(2001));
    frame->GetCommands()->RunUpdates();
    EXPECT_FALSE(Action(ModelViewCommand::Active).isChecked());
    Focus(2001);
    frame->GetCommands()->RunUpdates();
    EXPECT_TRUE(Action(ModelViewCommand::Active).isChecked());
    EXPECT_TRUE(Action(ModelViewCommand::Move).isChecked());
    // With no model-view pane showing, nothing takes them and the actions are greyed.
    for (int id : {2001, 2002, 2003})
        frame->GetPane(id)->setVisible(false);
    frame->setFocus();
    frame->GetCommands()->RunUpdates();
    EXPECT_FALSE(Action(ModelViewCommand::Rotate).isEnabled());
    EXPECT_FALSE(QueryPaneCommandState(frame->panes, ModelViewCommand::Rotate, nullptr).has_value());
}

} // namespace
