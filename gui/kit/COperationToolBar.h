#pragma once
// The one toolbar of every operation-related button row: the main window's operation toolbar
// (operation drop-down, Execute/Break, Step, Reset, Operation Tree), its replay toolbar, and the
// toolbar that heads every tree window (navigation, sorting, filter, run, plot, plug-in,
// documentation, the model-view menu). Every bar holds the same nineteen buttons in a fixed order;
// its owner chooses which show, and the bar shows only while that set is not empty. On every idle
// pass the bar brings its buttons in line with what the engine and the replay allow, keeps the
// drop-down filled with the loaded model's operations and follows the application's selected
// operation with it. Presses of Execute/Break, Step and Reset become requests to the engine.
// User-interface thread only.

#include "gui/kit/CommandIds.h"
#include "gui/kit/ToolBar.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KivObject;
class KivlangApp;
class MenuButton;
class OnIdleFunction;
class QComboBox;
class QLineEdit;
class ReplayInterface;

namespace IKivano {
class I2KivanoApp;
}

// The lists of operations a drop-down offers, as the operation tree computes them for the loaded
// model.
class OperationListSource {
public:
    virtual ~OperationListSource() = default;
    virtual std::vector<KivObject*> GetInitialOperations() const = 0;
    virtual std::vector<KivObject*> ShowMore() = 0;
    virtual std::vector<KivObject*> ShowLess() = 0;
    virtual bool CanShowMore() const = 0;
    virtual bool CanShowLess() const = 0;
    // The operation selected after a load; null when none.
    virtual KivObject* GetDefaultOperation() const = 0;
};

// What a bar needs of the program; an unset entry leaves its part out (no idle registration, no
// replay, no drop-down refill, no selection, no prompts).
struct OperationToolBarServices {
    // The engine; the process's engine interface when null.
    IKivano::I2KivanoApp* engine = nullptr;
    // The language application whose model the bar serves; the engine's when null.
    KivlangApp* application = nullptr;
    // Registers the bar's update with the idle processing for as long as the result lives.
    std::function<std::unique_ptr<OnIdleFunction>(std::function<bool()>)> addIdleFunction;
    std::function<ReplayInterface*()> replay;
    // The count of model loads begun; the worker notifications' count when unset.
    std::function<std::int64_t()> loadCount;
    // The model's load stage (WorkerProtocol::Loaded: complete); the language application's when unset.
    std::function<int()> loadState;
    std::function<OperationListSource*()> operationLists;
    // Selects the operation of a complete name, quietly; true when selected.
    std::function<bool(const std::string&)> selectOperation;
    // The application's selected operation name, and whether it names an operation of the model.
    std::function<std::string()> selectedOperationName;
    std::function<bool()> hasSelectedOperation;
    // Shows the pane of the operation tree.
    std::function<void()> showOperationsPane;
    // Registers the status-line prompt of a command.
    std::function<void(int, const QString&)> setCommandPrompt;
};

class COperationToolBar : public ToolBar {
    Q_OBJECT
public:
    static constexpr int CmdOperation = CommandId::OperationBarOperation;
    static constexpr int CmdExecute = CommandId::OperationBarExecute;
    static constexpr int CmdStep = CommandId::OperationBarStep;
    static constexpr int CmdRunOperation = CommandId::OperationBarRunOperation;
    static constexpr int CmdReset = CommandId::OperationBarReset;
    static constexpr int CmdAlphabeticalSorting = CommandId::OperationBarAlphabeticalSorting;
    static constexpr int CmdReplayBackward = CommandId::OperationBarReplayBackward;
    static constexpr int CmdReplayReset = CommandId::OperationBarReplayReset;
    static constexpr int CmdReplay = CommandId::OperationBarReplay;
    static constexpr int CmdReplayForward = CommandId::OperationBarReplayForward;
    static constexpr int CmdNavigateBackward = CommandId::OperationBarNavigateBackward;
    static constexpr int CmdNavigateForward = CommandId::OperationBarNavigateForward;
    static constexpr int CmdPlotValue = CommandId::OperationBarPlotValue;
    static constexpr int CmdOpenDocumentation = CommandId::OperationBarOpenDocumentation;
    static constexpr int CmdOpenPlugin = CommandId::OperationBarOpenPlugin;
    static constexpr int CmdFilter = CommandId::OperationBarFilter;
    static constexpr int CmdModelViewMenu = CommandId::OperationBarModelViewMenu;
    static constexpr int CmdFilterText = CommandId::OperationBarFilterText;
    static constexpr int CmdOperationTree = CommandId::OperationBarOperationTree;

    // The drop-down's entries after the operations.
    static const char* const ShowMoreText;
    static const char* const ShowLessText;
    static const char* const OpenOperationTreeText;

    // The nineteen command ids in the order the update walks them.
    static const std::vector<int>& CommandOrder();

    // Builds the nineteen buttons, all visible, and registers the update with the idle processing.
    COperationToolBar(int id, QWidget* parent, OperationToolBarServices services = {});
    ~COperationToolBar() override;

    // Shows exactly the buttons of the list (the bar only when it is not empty), then updates.
    void SetVisibleButtons(const std::vector<int>& commands);
    void SetVisibleCommands(std::set<int> commands) { m_visible = std::move(commands); }
    const std::set<int>& GetVisibleCommands() const { return m_visible; }
    // Applies the visible set and updates the buttons.
    void ApplyVisibleCommands() { UpdateButtons(); }
    // The command ids of the visible buttons in the bar's order.
    std::vector<int> GetVisibleCommandIds() const;
    // The idle update: shown state, visibility, the engine's and the replay's button states, the
    // drop-down. Asks for no further idle time (false).
    bool UpdateButtons();
    bool IsShown() const { return m_shown; }
    // The bar's own commands (1602, 1603, 1606, 1612, 1613, 1614, 1616, 1623, 1626); false for
    // any other.
    bool OnCommand(int commandId);
    // The drop-down closed on an item: an operation is selected, Show More/Less refill the list
    // and open it again, the last entry shows the operation tree.
    void OnOperationCloseUp();
    // The tip of a button by its text ("Run", "Step", "Reset", "Break"), registering the matching
    // prompt; false for other buttons.
    bool OnUserToolTip(QAction* button, QString& tip);

    // The action of a command, null when the bar has none.
    QAction* GetAction(int commandId) const;
    QComboBox* GetOperationCombo() const { return m_combo; }
    QLineEdit* GetFilterEdit() const { return m_filterEdit; }
    MenuButton* GetModelViewMenu() const { return m_modelViewMenu; }
    void SetButtonText(int commandId, const QString& text);
    void SetButtonEnabled(int commandId, bool enabled);
    bool IsButtonChecked(int commandId) const;
    void SetButtonChecked(int commandId, bool checked);
    // The height of the bar laid out along the top edge.
    int GetFixedHeight() const;

protected:
    bool event(QEvent* event) override;

private:
    IKivano::I2KivanoApp* Engine() const;
    KivlangApp* Application() const;
    void UpdateOperationCombo(IKivano::I2KivanoApp* engine);
    void FillCombo(const std::vector<KivObject*>& operations, bool withShowLess, bool withShowMore);
    void WidenDropList();
    void DisableRunButtons();

    OperationToolBarServices m_services;
    std::unique_ptr<OnIdleFunction> m_idle;
    std::set<int> m_visible;
    bool m_shown = true;
    QComboBox* m_combo = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    MenuButton* m_modelViewMenu = nullptr;
    bool m_comboNeedsRefill = true;
    std::int64_t m_lastLoadCount = 0;
};

// Functions on the buttons of any toolbar; each touches only buttons whose state differs and
// then marks the bar for a repaint.
void SetToolBarButtonEnabled(ToolBar& bar, int commandId, bool enabled);
// The picture of an operation toolbar image number (20 to 39).
void SetToolBarButtonImage(ToolBar& bar, int commandId, int image);
void SetToolBarButtonText(ToolBar& bar, int commandId, const QString& text);
void InvalidateToolBarButtons(ToolBar& bar, int commandId);
// The image number a button shows (-1: none given).
int GetToolBarButtonImage(const ToolBar& bar, int commandId);
// Whether a button changed since the bar's last repaint; the repaint clears it.
bool ToolBarNeedsRepaint(const ToolBar& bar);
