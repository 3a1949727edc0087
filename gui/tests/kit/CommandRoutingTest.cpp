// The commands the main window leaves to its panes: the panes from the focus window up first,
// shown or not, then the other panes that show, in the frame's order; a pane's hosted window takes
// them as a command target. The recreate command reaches a model view's pane by its key.

#include "gui/kit/CommandRouting.h"
#include "gui/app/CMainFrame.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/tests/kit/FrameTestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QVBoxLayout>

#include <map>
#include <string>
#include <vector>

namespace {

// A hosted window that counts the commands it takes; it declines every command while `refuse`.
class CountingTarget : public QWidget, public CommandTarget {
public:
    explicit CountingTarget(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        inner = new QLineEdit(this);
        layout->addWidget(inner);
    }
    bool OnCmdMsg(unsigned int id) override {
        if (refuse || id != RecreateSceneCommand)
            return false;
        ++taken;
        return true;
    }
    QLineEdit* inner;
    int taken = 0;
    bool refuse = false;
};

class CommandRoutingTest : public frametest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        // The first three model-view panes host targets.
        for (int id : {2001, 2002, 2003}) {
            auto* pane = qobject_cast<DockablePaneWnd*>(frame->GetPane(id));
            ASSERT_NE(pane, nullptr) << id;
            targets[id] = new CountingTarget(pane);
            pane->SetHostedWindow(targets[id]);
        }
        frame->show();
    }
    void TearDown() override {
        frame.reset();
        WidgetTest::TearDown();
    }
    QWidget* Pane(int id) const { return frame->GetPane(id); }
    // Shows exactly the panes named, of the three.
    void Show(std::vector<int> shown) {
        for (int id : {2001, 2002, 2003}) {
            const bool show = std::find(shown.begin(), shown.end(), id) != shown.end();
            Pane(id)->setVisible(show);
        }
    }
    std::string Taken() const {
        std::string taken;
        for (const auto& [id, target] : targets)
            taken += std::to_string(id) + ":" + std::to_string(target->taken) + " ";
        return taken;
    }

    std::unique_ptr<CMainFrame> frame;
    std::map<int, CountingTarget*> targets;
};

TEST_F(CommandRoutingTest, TheFocusPaneFirstThenThePanesThatShowInOrder) {
    struct Case {
        const char* name;
        std::vector<int> shown;
        int focusPane; // 0: no focus window
        int refusing;  // the pane whose target declines, 0: none
        bool taken;
        std::string expected;
    };
    const Case cases[] = {
        {"the focus pane, though hidden", {2001, 2003}, 2002, 0, true, "2001:0 2002:1 2003:0 "},
        {"no focus: the first pane that shows", {2002, 2003}, 0, 0, true, "2001:0 2002:1 2003:0 "},
        {"the focus pane declines: the others that show",
         {2001, 2003},
         2001,
         2001,
         true,
         "2001:0 2002:0 2003:1 "},
        {"no focus, nothing shows", {}, 0, 0, false, "2001:0 2002:0 2003:0 "},
        {"another command", {2001, 2002, 2003}, 2001, 0, false, "2001:0 2002:0 2003:0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.shown);
        for (auto& [id, target] : targets) {
            target->taken = 0;
            target->refuse = id == c.refusing;
        }
        QWidget* focus = c.focusPane != 0 ? targets[c.focusPane]->inner : nullptr;
        const unsigned int command = std::string(c.name) == "another command" ? 32810u : RecreateSceneCommand;
        EXPECT_EQ(RouteCommandToPanes(frame->panes, command, focus), c.taken);
        EXPECT_EQ(Taken(), c.expected);
    }
}

TEST_F(CommandRoutingTest, TheRecreateCommandHasItsKeyAndReachesThePanes) {
    QAction* recreate = frame->GetCommands()->GetAction(static_cast<int>(RecreateSceneCommand));
    ASSERT_NE(recreate, nullptr);
    EXPECT_EQ(recreate->shortcut(), QKeySequence("Ctrl+F12"));
    EXPECT_TRUE(frame->actions().contains(recreate)); // its key works outside the menus
    Show({2003});
    recreate->trigger();
    EXPECT_EQ(Taken(), "2001:0 2002:0 2003:1 ");
}

} // namespace
