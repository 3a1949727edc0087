// The model view's commands that need no drawing: the navigation modes under the modifier keys
// and the toolbar, their check marks, and the commands as actions with their texts.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "gui/views/CModelView.h"

#include <QAction>
#include <QApplication>

#include <memory>
#include <stdexcept>

namespace {

ModifierKeys g_keys;

class ModelViewCommands : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        application = std::make_unique<QApplication>(argc, argv);
        g_keys = {};
        ModelViewNavigator::SetModifierKeysQuery([] { return g_keys; });
        view = std::make_unique<CModelView>(nullptr, ModelViewServices{.application = guiApp.get()});
    }
    void TearDown() override {
        view.reset();
        ModelViewNavigator::SetModifierKeysQuery(nullptr);
        application.reset();
        guiApp.reset();
        guitest::GuiTest::TearDown();
    }
    // The check marks of move, zoom and rotate, refreshed as the toolbar refreshes them.
    std::array<bool, 3> Marks() {
        return {view->GetCommandState(ModelViewCommand::Move).checked,
                view->GetCommandState(ModelViewCommand::Zoom).checked,
                view->GetCommandState(ModelViewCommand::Rotate).checked};
    }
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<CModelView> view;
};

// A sequence of key states and toolbar commands with the mode each leaves, in order: the keys
// override the toolbar while held, releasing one gives the other's mode at the next refresh,
// releasing both returns to the toolbar's mode, and the toolbar is refused while a key is held.
TEST_F(ModelViewCommands, ModifierKeysOverrideTheToolbarModeUntilReleased) {
    struct Step {
        const char* name;
        ModifierKeys keys;
        unsigned int command; // 0: none
        int mode;
        int index;
    };
    const Step steps[] = {
        {"at first the toolbar rotates", {}, 0, NavigationMode::Rotate, 0},
        {"the toolbar's move", {}, ModelViewCommand::Move, NavigationMode::Move, 0},
        {"Shift zooms", {true, false}, 0, NavigationMode::Zoom, 1},
        {"Shift and Ctrl rotate", {true, true}, 0, NavigationMode::Rotate, 1},
        {"releasing Shift leaves Ctrl's move", {false, true}, 0, NavigationMode::Move, 1},
        {"the toolbar is refused while Ctrl is held",
         {false, true},
         ModelViewCommand::Zoom,
         NavigationMode::Move,
         1},
        {"Ctrl and then Shift alone", {true, false}, 0, NavigationMode::Zoom, 1},
        {"releasing both returns to the toolbar's move", {}, 0, NavigationMode::Move, 0},
        {"the toolbar's zoom", {}, ModelViewCommand::Zoom, NavigationMode::Zoom, 0},
        {"the toolbar's rotate", {}, ModelViewCommand::Rotate, NavigationMode::Rotate, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        g_keys = step.keys;
        if (step.command != 0) {
            EXPECT_TRUE(view->OnCmdMsg(step.command));
        }
        const std::array<bool, 3> marks = Marks();
        EXPECT_EQ(view->GetNavigationMode(), step.mode);
        EXPECT_EQ(view->GetNavigator().GetModeIndex(), step.index);
        for (int mode = 0; mode < 3; ++mode)
            EXPECT_EQ(marks[static_cast<std::size_t>(mode)], mode == step.mode) << mode;
    }
}

TEST_F(ModelViewCommands, TheActiveCommandTogglesItsCheckMark) {
    EXPECT_TRUE(view->GetCommandState(ModelViewCommand::Active).checked);
    EXPECT_TRUE(view->OnCmdMsg(ModelViewCommand::Active));
    EXPECT_FALSE(view->GetCommandState(ModelViewCommand::Active).checked);
    QAction* active = view->GetCommandAction(ModelViewCommand::Active);
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(active->isChecked());
    active->trigger();
    EXPECT_TRUE(active->isChecked());
    EXPECT_TRUE(view->GetCommandState(ModelViewCommand::Active).checked);
}

// A view whose activation breaks: the viewer list refuses it with an error derived from the
// run-time error.
class RefusingActivationView : public CModelView {
public:
    void ToggleActive() override { throw std::overflow_error("the viewer list is full"); }
};

TEST_F(ModelViewCommands, AFailingCommandIsLoggedOnceAsARunTimeErrorAndTheViewGoesOn) {
    auto failing = std::make_unique<RefusingActivationView>();
    QAction* active = failing->GetCommandAction(ModelViewCommand::Active);
    ASSERT_NE(active, nullptr);
    ASSERT_NO_THROW(active->trigger());
    // The derived error is named as the run-time error it is.
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : the viewer list is full"),
              1)
        << log.Text();
    EXPECT_EQ(log.Count("Error in user callback"), 1) << log.Text();
    EXPECT_TRUE(failing->GetCommandState(ModelViewCommand::Active).checked);
    EXPECT_TRUE(active->isChecked()) << "the action shows the state the view kept";

    // The other commands still work, and the failed one counts as not handled.
    failing->GetCommandAction(ModelViewCommand::Zoom)->trigger();
    EXPECT_TRUE(failing->GetCommandState(ModelViewCommand::Zoom).checked);
    EXPECT_FALSE(failing->OnCmdMsg(ModelViewCommand::Active));
    EXPECT_EQ(log.Count("Error in user callback"), 2) << log.Text();
}

// The actions carry the tooltip as their text and the prompt as their status tip; without a
// scene the history commands are disabled.
TEST_F(ModelViewCommands, CommandsAsActionsWithTheirTexts) {
    struct Case {
        unsigned int id;
        const char* text;
        const char* prompt;
        bool enabled;
    };
    const Case cases[] = {
        {ModelViewCommand::ZoomAll, "Zoom all", "Zoom the view to fit model extents.", true},
        {ModelViewCommand::Move, "Move (Hold Ctrl)", "Move the view.", true},
        {ModelViewCommand::Rotate90, "Rotate 90 degrees", "Rotate the view 90 degrees counterclockwise.",
         true},
        {ModelViewCommand::Undo, "Undo", "Undo the last Modelview action.", false},
        {ModelViewCommand::Redo, "Redo", "Redo the last undone action.", false},
        {ModelViewCommand::Reset, "Reset", "Reset the Modelview to loadtime state.", false},
        {ModelViewCommand::ClearSelection, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* action = view->GetCommandAction(c.id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().toStdString(), c.text);
        EXPECT_EQ(action->statusTip().toStdString(), c.prompt);
        EXPECT_EQ(action->isEnabled(), c.enabled);
        EXPECT_EQ(view->GetCommandAction(c.id), action);
    }
    EXPECT_EQ(view->GetCommandAction(12345), nullptr);
    EXPECT_FALSE(view->OnCmdMsg(12345));
}

} // namespace
