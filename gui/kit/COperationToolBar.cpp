/*
 * Builds a toolbar from a fixed table of buttons and keeps it in step with the engine, the replay
 * and the loaded model. The constructor creates the actions, and UpdateButtons, run once there and
 * then through the registered idle function, polls the services and writes the differences into
 * them. Presses go through OnCommand to the engine or replay, and a choice in the drop-down goes
 * through OnOperationCloseUp to the selection service. The free functions at the end change
 * buttons by command id on any ToolBar and set a "needsRepaint" property, which UpdateButtons
 * turns into a single repaint at the end of its pass.
 */
#include "gui/kit/COperationToolBar.h"

#include "gui/kit/FixedTexts.h"
#include "gui/kit/ImageStrips.h"
#include "gui/kit/ReplayInterface.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <utility>

// OnOperationCloseUp compares a chosen entry with these texts exactly, leading spaces included.
// After trimming, the "<<" at the start tells them from operation names, so a new entry of this
// sort needs it too.
const char* const COperationToolBar::ShowMoreText = "  << Show More >>";
const char* const COperationToolBar::ShowLessText = "  << Show Less >>";
const char* const COperationToolBar::OpenOperationTreeText = "  << Open Operation Tree >>";

namespace {

// The trailing spaces pad each text to eight characters. They are part of the value: OnUserToolTip
// finds its tip by exact comparison, so these constants and the texts in the Buttons table must
// stay identical.
const char* const ExecuteText = "Execute ";
const char* const BreakText = "Break   ";
const char* const StepText = "Step    ";
const char* const ResetText = "Reset   ";

// Image numbers start at 20, so 30 is the picture at index 10 of OperationImages.
constexpr int ImageExecute = 30;
constexpr int ImageBreak = 31;
constexpr int ImageReplayRun = 37;
constexpr int ImageReplayPause = 38;

// Picks the branch of the constructor that builds the entry.
enum class Kind { Button, Edit, DropDown, Menu };

// Only the Button branch reads text, prompt and checkable, so the other kinds may leave the two
// strings null. The image is read for Button and Menu alone; the values 0 and -1 of the edit and
// the drop-down are not used.
struct ButtonSpec {
    int id;
    Kind kind;
    int image;
    const char* text;
    const char* prompt;
    bool checkable;
};

// The buttons in the order every bar creates them.
constexpr std::array<ButtonSpec, 19> Buttons = {{
    {CommandId::OperationBarNavigateBackward, Kind::Button, 21, "Navigate Backward",
     "Selects the previouse selected element.", false},
    {CommandId::OperationBarNavigateForward, Kind::Button, 22, "Navigate Forward",
     "Selects the element that was selected after this one.", false},
    {CommandId::OperationBarAlphabeticalSorting, Kind::Button, 20, "Alphabetical Sorting",
     "Toggles Sorting On/Off.", true},
    {CommandId::OperationBarFilter, Kind::Button, 25, "Filter", "Filtering.", true},
    {CommandId::OperationBarFilterText, Kind::Edit, 0, nullptr, nullptr, false},
    {CommandId::OperationBarOperationTree, Kind::Button, 34, "Operation Tree", "Open Operations Tree.",
     false},
    {CommandId::OperationBarOperation, Kind::DropDown, -1, nullptr, nullptr, false},
    {CommandId::OperationBarExecute, Kind::Button, 30, "Execute ", "Execute ", false},
    {CommandId::OperationBarStep, Kind::Button, 32, "Step    ", "Step    ", false},
    {CommandId::OperationBarReset, Kind::Button, 29, "Reset   ", "Reset   ", false},
    {CommandId::OperationBarRunOperation, Kind::Button, 24, "Run Operation (including select)",
     "The operation is selected first and the it is executed.", false},
    {CommandId::OperationBarPlotValue, Kind::Button, 27, "Plot value",
     "Creates a new plot series based on what is selected.", false},
    {CommandId::OperationBarModelViewMenu, Kind::Menu, 28, nullptr, nullptr, false},
    {CommandId::OperationBarOpenPlugin, Kind::Button, 23, "Open Plug-in",
     "Starts a plug-in\nWhat the plugin is capable of doing is defined by the plugin itself.", false},
    {CommandId::OperationBarOpenDocumentation, Kind::Button, 26, "Open Documentation",
     "Lookup the actual class in the Reference Manual.", false},
    {CommandId::OperationBarReplayReset, Kind::Button, 36, "Replay Reset", "Resets the Replay.", false},
    {CommandId::OperationBarReplayBackward, Kind::Button, 35, "Replay backward",
     "Single step backwards in the Replay.", false},
    {CommandId::OperationBarReplay, Kind::Button, 37, "Replay", "Run or pause the Replay.", false},
    {CommandId::OperationBarReplayForward, Kind::Button, 39, "Replay forward",
     "Single Step forward in Replay.", false},
}};

// The items of the model-view menu; their commands go to the bar's owner.
constexpr std::array<std::pair<int, const char*>, 5> ModelViewMenuItems = {
    {{CommandId::ModelViewMenuShow, "Show"},
     {CommandId::ModelViewMenuHide, "Hide"},
     {CommandId::ModelViewMenuSelect, "Select"},
     {CommandId::ModelViewMenuTransparent, "Transparent"},
     {CommandId::ModelViewMenuReset, "Reset"}}};

// The pictures of the image numbers 20 to 39: strips 1, 2 and 3 one after the other, cut once.
const std::vector<QIcon>& OperationImages() {
    // Built on the first call and kept for the life of the process, so the scale in force at that
    // moment decides the pictures. An unsupported scale leaves the list empty, and OperationImage
    // then returns empty icons.
    static const std::vector<QIcon> images = [] {
        std::vector<QIcon> icons;
        const int step = GetDpiExtraPixels();
        // Strips exist for the drawn scales only; a larger scale shows no pictures.
        if (step < 0 || step >= ImageStripScaleSteps)
            return icons;
        // The order of the strips matters: a picture's position in the joined list plus 20 is its
        // image number.
        for (const int list : {OperationToolBarStrip, OperationToolBarStrip2, OperationToolBarStrip3})
            for (const QImage& cell : CutImageStrip(LoadImageStrip(list, step), 0, false))
                icons.emplace_back(QPixmap::fromImage(cell));
        return icons;
    }();
    return images;
}

// Image 20 gives index 0 and image 39 gives index 19. A number outside the loaded pictures gives
// an empty icon and not an error.
QIcon OperationImage(int image) {
    const std::vector<QIcon>& images = OperationImages();
    const int index = image - 20;
    return index >= 0 && index < static_cast<int>(images.size()) ? images[static_cast<std::size_t>(index)]
                                                                 : QIcon();
}

// Painting is deferred: several changes in one pass set the same flag, and UpdateButtons repaints
// once for all of them.
void MarkForRepaint(ToolBar& bar) {
    bar.setProperty("needsRepaint", true);
}

// Calls visit for every action with the id, not just the first, passing its position in the bar's
// action list. The list is a copy, so the visitor may change the actions.
template <typename Visit> void ForEachButton(ToolBar& bar, int commandId, Visit visit) {
    const QList<QAction*> actions = bar.actions();
    for (int index = 0; index < actions.size(); ++index)
        if (CommandIdOf(actions[index]) == commandId)
            visit(index, *actions[index]);
}

// Without an application the state is 0. UpdateOperationCombo compares the result with
// KivMainFolder::Loaded.
int DefaultLoadState(KivlangApp* language) {
    return language != nullptr ? language->GetMainFolder().GetLoadState() : 0;
}

// Cuts the first five characters without looking at them: "Main.Robot.Move" becomes "Robot.Move",
// and a name of five characters or fewer becomes empty. OnOperationCloseUp puts "Main." back, so
// the two must change together.
QString ShortName(const std::string& completeName) {
    // The drop-down lists names without the root's "Main." prefix.
    return QString::fromStdString(completeName.size() > 5 ? completeName.substr(5) : std::string());
}

// A missing application, a settings root of another type or an absent entry all read as off. The
// constructor asks once, so a later change of the setting does not reach an existing bar through
// this function.
bool SortModelTreesSetting(KivlangApp* language) {
    auto* root = language != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(language->GetSettingsRoot(false))
                                     : nullptr;
    return root != nullptr && root->Environment != nullptr &&
           root->Environment->Sort_model_trees != nullptr && root->Environment->Sort_model_trees->IsOn();
}

} // namespace

// Serves as the set of ids the bar manages: the constructor makes them all visible, and
// UpdateButtons leaves actions with other ids alone. The position of the buttons on the bar comes
// from the Buttons table instead, so a new button needs an entry in both.
const std::vector<int>& COperationToolBar::CommandOrder() {
    static const std::vector<int> order = {CmdAlphabeticalSorting,
                                           CmdNavigateBackward,
                                           CmdNavigateForward,
                                           CmdOperationTree,
                                           CmdExecute,
                                           CmdStep,
                                           CmdReset,
                                           CmdRunOperation,
                                           CmdPlotValue,
                                           CmdOpenPlugin,
                                           CmdOpenDocumentation,
                                           CmdOperation,
                                           CmdReplayReset,
                                           CmdReplayBackward,
                                           CmdReplay,
                                           CmdReplayForward,
                                           CmdFilter,
                                           CmdFilterText,
                                           CmdModelViewMenu};
    return order;
}

// The services are stored before the body runs, because Application and the prompt registration
// already use them. The idle function is registered last, once every widget that UpdateButtons
// touches exists.
COperationToolBar::COperationToolBar(int id, QWidget* parent, OperationToolBarServices services)
    : ToolBar(QString(), id, parent), m_services(std::move(services)) {
    SetKeepEnabledStates(true);
    setMovable(false);
    setFloatable(false);
    // Each extra step adds a quarter of the base size: 0 gives 16 pixels, 1 gives 16 * 120 / 96 =
    // 20, and 2 gives 24. A negative step counts as 0.
    setIconSize(QSize(16, 16) * (96 + 24 * std::max(0, GetDpiExtraPixels())) / 96);
    const bool sorted = SortModelTreesSetting(Application());
    for (const ButtonSpec& spec : Buttons) {
        switch (spec.kind) {
        case Kind::Edit: {
            m_filterEdit = new QLineEdit(this);
            m_filterEdit->setFixedWidth(250);
            // The widget action takes ownership of the edit. Visibility has to be switched on the
            // action, as UpdateButtons does, and not on the edit itself.
            auto* action = new QWidgetAction(this);
            action->setDefaultWidget(m_filterEdit);
            action->setData(spec.id);
            addAction(action);
            break;
        }
        case Kind::DropDown: {
            m_combo = new QComboBox(this);
            m_combo->setObjectName(QStringLiteral("operation%1").arg(spec.id));
            m_combo->setEditable(false);
            m_combo->setFixedWidth(500);
            auto* action = new QWidgetAction(this);
            action->setDefaultWidget(m_combo);
            action->setData(spec.id);
            addAction(action);
            // The drop-down closing on an item.
            connect(m_combo, &QComboBox::activated, this, [this] { OnOperationCloseUp(); });
            break;
        }
        case Kind::Menu: {
            m_modelViewMenu = new MenuButton(spec.id, OperationImage(spec.image), QString(), this);
            for (const auto& [item, text] : ModelViewMenuItems) {
                auto* entry = new QAction(QString::fromUtf8(text), m_modelViewMenu);
                entry->setData(item);
                m_modelViewMenu->AddItem(entry);
            }
            m_modelViewMenu->CreatePopupMenu();
            // Records the number of the picture already set, so that GetToolBarButtonImage can
            // report it and SetToolBarButtonImage can skip an equal one.
            m_modelViewMenu->setProperty("image", spec.image);
            addAction(m_modelViewMenu);
            // A press on the face opens the menu as the arrow does.
            if (QToolButton* button = GetButton(spec.id))
                button->setPopupMode(QToolButton::InstantPopup);
            break;
        }
        case Kind::Button: {
            const QString text = QString::fromUtf8(spec.text);
            // The status prompt goes to the service while the same string also becomes the
            // action's tooltip. For Execute, Step and Reset, OnUserToolTip later replaces the
            // prompt with a fuller one.
            if (m_services.setCommandPrompt)
                m_services.setCommandPrompt(spec.id, QString::fromUtf8(spec.prompt));
            auto* action = new ToolBarButton(spec.id, OperationImage(spec.image), text, this);
            action->setIconText(text);
            action->setToolTip(QString::fromUtf8(spec.prompt));
            action->setCheckable(spec.checkable);
            action->setProperty("image", spec.image);
            if (spec.id == CmdAlphabeticalSorting && sorted)
                action->setChecked(true);
            addAction(action);
            break;
        }
        }
    }
    // Connects the commands that the bar carries out itself. This has to follow the loop above,
    // since GetAction returns null until the action has been added.
    for (const int command : {CmdExecute, CmdStep, CmdReset, CmdReplayBackward, CmdReplayReset, CmdReplay,
                              CmdReplayForward, CmdOperationTree})
        connect(GetAction(command), &QAction::triggered, this, [this, command] { OnCommand(command); });
    const std::vector<int>& order = CommandOrder();
    // Every button starts visible. As m_shown starts true as well, the first update does not call
    // setVisible on the bar.
    m_visible = std::set<int>(order.begin(), order.end());
    UpdateButtons();
    if (m_services.addIdleFunction)
        m_idle = m_services.addIdleFunction([this] { return UpdateButtons(); });
}

COperationToolBar::~COperationToolBar() {
    // The idle registration is released here explicitly. Members are destroyed in reverse order of
    // declaration, so m_visible would otherwise go before m_idle while the callback that reads it
    // was still registered.
    m_visible.clear();
    m_idle.reset();
}

// Looked up on each call and not cached, so an engine that appears after the bar was built is
// picked up by the next update. The result may be null, and callers check it.
IKivano::I2KivanoApp* COperationToolBar::Engine() const {
    return m_services.engine != nullptr ? m_services.engine : IKivano::I2KivanoApp::Instance();
}

// The application given in the services wins over the engine's. Null when neither is there.
KivlangApp* COperationToolBar::Application() const {
    if (m_services.application != nullptr)
        return m_services.application;
    IKivano::I2KivanoApp* engine = Engine();
    return engine != nullptr ? engine->GetApplication() : nullptr;
}

void COperationToolBar::SetVisibleButtons(const std::vector<int>& commands) {
    m_visible = std::set<int>(commands.begin(), commands.end());
    UpdateButtons();
}

std::vector<int> COperationToolBar::GetVisibleCommandIds() const {
    std::vector<int> ids;
    // Asks each action's own flag, so the ids are listed even while the bar itself is hidden.
    // Separators and actions without a command id are left out.
    for (QAction* action : actions())
        if (action->isVisible() && !action->isSeparator() && CommandIdOf(action) != 0)
            ids.push_back(CommandIdOf(action));
    return ids;
}

bool COperationToolBar::UpdateButtons() {
    // Compared with the remembered state so that setVisible is called only when the set turns
    // empty or stops being empty, not on every idle pass.
    const bool shown = !m_visible.empty();
    if (shown != m_shown) {
        m_shown = shown;
        setVisible(shown);
    }
    // The first action of each command in the order shows exactly when the command is visible;
    // one pass over the actions finds them.
    bool layoutChanged = false;
    const std::vector<int>& order = CommandOrder();
    // Ids already handled in this pass. A second action with the same id keeps its visibility,
    // because only the first one is managed.
    std::vector<int> met;
    for (QAction* action : actions()) {
        const int id = CommandIdOf(action);
        if (std::find(order.begin(), order.end(), id) == order.end() ||
            std::find(met.begin(), met.end(), id) != met.end())
            continue;
        met.push_back(id);
        const bool visible = m_visible.count(id) != 0;
        if (action->isVisible() != visible) {
            action->setVisible(visible);
            layoutChanged = true;
        }
    }
    if (layoutChanged)
        updateGeometry();

    IKivano::I2KivanoApp* engine = Engine();
    // Without an engine these buttons keep the state they had.
    if (engine != nullptr) {
        SetToolBarButtonEnabled(*this, CmdReset, engine->MayReset());
        const bool run = engine->CanRun();
        const bool brk = engine->MayBreak();
        // Execute and Break share one button. When the engine can run, it shows Execute, enabled;
        // when it can neither run nor break, it shows Execute, disabled; only when it cannot run
        // but may break does it show Break. OnCommand tests in the same order, so a press does
        // what the face says.
        if (run || !brk) {
            SetToolBarButtonImage(*this, CmdExecute, ImageExecute);
            SetToolBarButtonText(*this, CmdExecute, ExecuteText);
            SetToolBarButtonEnabled(*this, CmdExecute, run);
        } else {
            SetToolBarButtonImage(*this, CmdExecute, ImageBreak);
            SetToolBarButtonText(*this, CmdExecute, BreakText);
            SetToolBarButtonEnabled(*this, CmdExecute, true);
        }
        SetToolBarButtonEnabled(*this, CmdStep, engine->CanStep());
    }

    if (ReplayInterface* replay = m_services.replay ? m_services.replay() : nullptr) {
        const bool playing = replay->IsBusy();
        const bool available = replay->IsEnabled();
        SetToolBarButtonImage(*this, CmdReplay, playing ? ImageReplayPause : ImageReplayRun);
        // At position 0 there is nothing to go back to, so Reset and Backward are both off. At
        // position 3 during playback Reset stays on, since it stops the replay first, while
        // Backward is off until playback ends.
        const bool back = available && replay->GetPosition() > 0;
        SetToolBarButtonEnabled(*this, CmdReplayReset, back);
        SetToolBarButtonEnabled(*this, CmdReplayBackward, back && !playing);
        SetToolBarButtonEnabled(*this, CmdReplay, available);
        SetToolBarButtonEnabled(*this, CmdReplayForward, available && !playing && replay->CanStepForward());
    }

    if (engine != nullptr)
        SetToolBarButtonEnabled(*this, CmdRunOperation, engine->MaySelectOperation());
    // While the drop-down is hidden its load count is not refreshed either, so a model loaded in
    // the meantime is noticed on the first pass after it shows again.
    if (m_visible.count(CmdOperation) != 0)
        UpdateOperationCombo(engine);

    // Collects the changes of the whole pass, so this must stay after the last button update.
    if (ToolBarNeedsRepaint(*this)) {
        setProperty("needsRepaint", false);
        repaint();
    }
    return false;
}

// Works in three steps: empty the list when a new load has begun, refill it once the model is
// loaded, then move the current entry to the application's selected operation. The enabled state
// is set at the end in every case.
void COperationToolBar::UpdateOperationCombo(IKivano::I2KivanoApp* engine) {
    const std::int64_t loads = m_services.loadCount ? m_services.loadCount() : GetWorkerNotifyCount();
    // The names of the previous model go as soon as the count changes, before the new model is
    // complete. With the list empty the drop-down is disabled below. The refill flag also starts
    // true, so a model whose count is still 0 gets its list as well.
    if (loads != m_lastLoadCount) {
        m_lastLoadCount = loads;
        m_combo->clear();
        m_comboNeedsRefill = true;
        InvalidateToolBarButtons(*this, CmdOperation);
    }
    const int loadState = m_services.loadState ? m_services.loadState() : DefaultLoadState(Application());
    if (loadState == KivMainFolder::Loaded) {
        OperationListSource* lists = m_services.operationLists ? m_services.operationLists() : nullptr;
        if (m_comboNeedsRefill && lists != nullptr) {
            m_combo->clear();
            const std::vector<KivObject*> initial = lists->GetInitialOperations();
            // An empty answer leaves the refill flag set, and the next pass asks again.
            if (!initial.empty()) {
                m_comboNeedsRefill = false;
                FillCombo(initial, false, true);
                InvalidateToolBarButtons(*this, CmdOperation);
                KivObject* byDefault = lists->GetDefaultOperation();
                const bool hasSelected = m_services.hasSelectedOperation && m_services.hasSelectedOperation();
                // The default is chosen only when the application has no valid selection, so a
                // refill does not override an existing one. It is read back as the selected name
                // further down in the same pass.
                if (byDefault != nullptr && !hasSelected && m_services.selectOperation)
                    m_services.selectOperation(KivObject::GetCompleteName(byDefault));
            }
        }
        // The drop-down follows the application's selected operation.
        const bool open = m_combo->view() != nullptr && m_combo->view()->isVisible();
        const std::string selected =
            m_services.selectedOperationName ? m_services.selectedOperationName() : "";
        // An open list is left alone, so that the entry does not move while the user is choosing.
        if (!open && !selected.empty()) {
            const QString target = ShortName(selected);
            if (m_combo->count() == 0 || m_combo->currentText() != target) {
                int index = m_combo->findText(target, Qt::MatchExactly);
                // The initial list may lack the selected operation. If the name is a real
                // operation of the model, it is appended after the fixed entries so that it can be
                // shown; a name that is not one adds nothing.
                if (index < 0 && m_services.hasSelectedOperation && m_services.hasSelectedOperation()) {
                    m_combo->addItem(target);
                    index = m_combo->count() - 1;
                    WidenDropList();
                }
                // Setting the index from code does not emit activated, so following the selection
                // does not run OnOperationCloseUp and select again.
                if (index >= 0)
                    m_combo->setCurrentIndex(index);
                InvalidateToolBarButtons(*this, CmdOperation);
            }
        }
        if (!open && m_combo->currentIndex() >= 0 &&
            m_combo->currentText() != m_combo->itemText(m_combo->currentIndex()))
            m_combo->setCurrentIndex(m_combo->currentIndex());
    }
    const bool enabled = m_combo->count() > 0 && engine != nullptr && engine->MaySelectOperation();
    SetToolBarButtonEnabled(*this, CmdOperation, enabled);
}

// Replaces the whole list: the operations in the given order, a blank entry, the optional Show
// Less and Show More, and the operation tree entry last. The list is never empty afterwards, even
// without operations.
void COperationToolBar::FillCombo(const std::vector<KivObject*>& operations, bool withShowLess,
                                  bool withShowMore) {
    // Keeps the combo's own signals quiet until the function returns, since clearing and adding
    // also change the current index.
    const QSignalBlocker quiet(m_combo);
    m_combo->clear();
    for (const KivObject* operation : operations)
        m_combo->addItem(ShortName(KivObject::GetCompleteName(operation)));
    // A separator that can still be picked; it trims to an empty name, which OnOperationCloseUp
    // ignores.
    m_combo->addItem(QStringLiteral(" "));
    if (withShowLess)
        m_combo->addItem(QString::fromUtf8(ShowLessText));
    if (withShowMore)
        m_combo->addItem(QString::fromUtf8(ShowMoreText));
    m_combo->addItem(QString::fromUtf8(OpenOperationTreeText));
    WidenDropList();
}

// Makes the open list wide enough for its longest entry, whatever the fixed width of the closed
// box. With a widest text of 600 pixels, a frame of 1 and a scroll bar of 16, the minimum is 600 +
// 2 + 16 = 618. Call it again after adding entries.
void COperationToolBar::WidenDropList() {
    const QFontMetrics metrics(m_combo->view() != nullptr ? m_combo->view()->font() : m_combo->font());
    int widest = 0;
    for (int i = 0; i < m_combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_combo->itemText(i)));
    QStyle* style = m_combo->style();
    const int width = widest + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                      style->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (m_combo->view() != nullptr)
        m_combo->view()->setMinimumWidth(width);
}

// Turns the buttons off before the engine gets the request, so that a second press cannot follow
// while it is being handled. The repaint is immediate because the engine call comes next, before
// the next idle pass. UpdateButtons later restores the states from the engine.
void COperationToolBar::DisableRunButtons() {
    SetToolBarButtonEnabled(*this, CmdReset, false);
    SetToolBarButtonEnabled(*this, CmdExecute, false);
    SetToolBarButtonEnabled(*this, CmdStep, false);
    setProperty("needsRepaint", false);
    repaint();
}

// True means that the command belongs to the bar, not that something happened: a missing engine or
// replay still gives true.
bool COperationToolBar::OnCommand(int commandId) {
    IKivano::I2KivanoApp* engine = Engine();
    ReplayInterface* replay = m_services.replay ? m_services.replay() : nullptr;
    switch (commandId) {
    case CmdExecute:
        if (engine == nullptr)
            return true;
        // The engine is asked again at the moment of the press, since its state may have changed
        // since the last update. If it can neither run nor break, the press does nothing.
        if (engine->CanRun()) {
            DisableRunButtons();
            engine->RunOperation();
        } else if (engine->MayBreak()) {
            DisableRunButtons();
            engine->BreakOperation();
        }
        return true;
    case CmdStep:
        DisableRunButtons();
        if (engine != nullptr)
            engine->StepOperation();
        return true;
    case CmdReset:
        DisableRunButtons();
        if (engine != nullptr)
            engine->ResetOperation();
        return true;
    // Relies on UpdateButtons, which enables this button only at a position above 0 with the
    // replay not playing.
    case CmdReplayBackward:
        if (replay != nullptr)
            replay->SeekTo(replay->GetPosition() - 1);
        return true;
    case CmdReplayForward:
        if (replay != nullptr)
            replay->SeekTo(replay->GetPosition() + 1);
        return true;
    case CmdReplayReset:
        if (replay != nullptr) {
            // Playback stops before the seek, so that it does not carry on from the start.
            replay->Stop();
            replay->SeekTo(0);
        }
        return true;
    case CmdReplay:
        if (replay == nullptr)
            return true;
        // The same button pauses and plays; a press during playback only stops it.
        if (replay->IsBusy()) {
            replay->Stop();
            return true;
        }
        // At the end there is nothing left to play, so the replay goes back first: with a maximum
        // of 50 and the position at 50, it seeks to 0 and then plays to 50. Anywhere else it goes
        // on from the current position.
        if (!replay->CanStepForward()) {
            replay->SeekTo(0);
            replay->Update();
        }
        replay->PlayTo(replay->GetMaximum());
        return true;
    case CmdModelViewMenu:
        if (QToolButton* button = GetButton(CmdModelViewMenu))
            button->showMenu();
        return true;
    case CmdOperationTree:
        if (m_services.showOperationsPane)
            m_services.showOperationsPane();
        return true;
    default:
        return false;
    }
}

// Runs only when the user picks an entry. Show More and Show Less produce a new list; any other
// entry leaves the list empty and ends in the branch below.
void COperationToolBar::OnOperationCloseUp() {
    const int index = m_combo->currentIndex();
    if (index < 0)
        return;
    const QString text = m_combo->itemText(index);
    OperationListSource* lists = m_services.operationLists ? m_services.operationLists() : nullptr;
    std::vector<KivObject*> list;
    if (lists != nullptr && text == QString::fromUtf8(ShowMoreText))
        list = lists->ShowMore();
    else if (lists != nullptr && text == QString::fromUtf8(ShowLessText))
        list = lists->ShowLess();
    else if (text == QString::fromUtf8(OpenOperationTreeText))
        OnCommand(CmdOperationTree);
    // Also reached when Show More or Show Less returned nothing, and after the operation tree was
    // opened. Such an entry stays current only until UpdateOperationCombo next puts back the name
    // of the selected operation.
    if (list.empty()) {
        const QString name = text.trimmed();
        // The blank separator and the entries that name no operation select nothing.
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("<<")) && m_services.selectOperation)
            m_services.selectOperation("Main." + name.toStdString());
        return;
    }
    // A list with content can only have come from the source, so lists is not null here. The
    // source is asked after the change, so the entries offered match the new extent.
    FillCombo(list, lists->CanShowLess(), lists->CanShowMore());
    // No entry counts as chosen in the new list until the user picks one.
    m_combo->setCurrentIndex(-1);
    // Queued so that the list opens again from the event loop, after the handling of the current
    // choice has finished. With the combo as context, the call is dropped if the combo is
    // destroyed first.
    QMetaObject::invokeMethod(
        m_combo, [combo = m_combo] { combo->showPopup(); }, Qt::QueuedConnection);
}

// Goes by the text and not the id, because Execute and Break are the same command. Registering the
// prompt on each request keeps it in line with the face the button shows at that moment.
bool COperationToolBar::OnUserToolTip(QAction* button, QString& tip) {
    if (button == nullptr)
        return false;
    static const std::array<std::array<const char*, 3>, 4> tips = {{
        {ResetText, "Reset", "Reset the selected Operation."},
        {ExecuteText, "Run", "Run the selected Operation."},
        {StepText, "Step", "Single Step the selected Operation."},
        {BreakText, "Break", "Break the current Operation."},
    }};
    for (const auto& [text, shortTip, prompt] : tips) {
        if (button->text() != QString::fromUtf8(text))
            continue;
        tip = QString::fromUtf8(shortTip);
        if (m_services.setCommandPrompt)
            m_services.setCommandPrompt(CommandIdOf(button), QString::fromUtf8(prompt));
        return true;
    }
    return false;
}

bool COperationToolBar::event(QEvent* event) {
    // Only the buttons known to OnUserToolTip are answered here; for the rest the base class
    // handles the event with the tooltip set on the action.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString tip;
        if (OnUserToolTip(actionAt(help->pos()), tip)) {
            QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
    }
    return ToolBar::event(event);
}

QAction* COperationToolBar::GetAction(int commandId) const {
    for (QAction* action : actions())
        if (CommandIdOf(action) == commandId)
            return action;
    return nullptr;
}

// A command the bar does not have reads as unchecked.
bool COperationToolBar::IsButtonChecked(int commandId) const {
    const QAction* action = GetAction(commandId);
    return action != nullptr && action->isChecked();
}

void COperationToolBar::SetButtonChecked(int commandId, bool checked) {
    if (QAction* action = GetAction(commandId))
        action->setChecked(checked);
}

int COperationToolBar::GetFixedHeight() const {
    return sizeHint().height();
}

void COperationToolBar::SetButtonText(int commandId, const QString& text) {
    SetToolBarButtonText(*this, commandId, text);
}

// Lasts only for buttons that UpdateButtons does not govern. The state of Execute, Step, Reset,
// Run Operation, the drop-down or a replay button is set anew from its source on the next pass.
void COperationToolBar::SetButtonEnabled(int commandId, bool enabled) {
    SetToolBarButtonEnabled(*this, commandId, enabled);
}

// --- Functions on any toolbar ----------------------------------------------------------------------

void SetToolBarButtonEnabled(ToolBar& bar, int commandId, bool enabled) {
    for (QAction* action : bar.actions()) {
        if (CommandIdOf(action) != commandId)
            continue;
        // A hidden action reads as disabled whatever it was set to: its own state is set, and
        // shows when the button shows again.
        if (!action->isVisible()) {
            // No repaint is marked, since a hidden button has nothing to redraw.
            action->setEnabled(enabled);
            continue;
        }
        if (action->isEnabled() == enabled)
            continue;
        bar.SetKeepEnabledStates(true);
        action->setEnabled(enabled);
        MarkForRepaint(bar);
    }
}

void SetToolBarButtonImage(ToolBar& bar, int commandId, int image) {
    ForEachButton(bar, commandId, [&bar, image](int, QAction& action) {
        // A button without a recorded number counts as different, so the first call always sets
        // the picture.
        if (action.property("image").isValid() && action.property("image").toInt() == image)
            return;
        action.setProperty("image", image);
        action.setIcon(OperationImage(image));
        MarkForRepaint(bar);
    });
}

void SetToolBarButtonText(ToolBar& bar, int commandId, const QString& text) {
    ForEachButton(bar, commandId, [&bar, &text](int, QAction& action) {
        if (action.text() == text)
            return;
        // Both texts are kept equal: the button's face uses the icon text, while OnUserToolTip
        // compares the action's text.
        action.setText(text);
        action.setIconText(text);
        MarkForRepaint(bar);
    });
}

void InvalidateToolBarButtons(ToolBar& bar, int commandId) {
    ForEachButton(bar, commandId, [&bar](int index, QAction&) {
        // An action may have no widget in the bar; the bar is marked all the same.
        if (QWidget* widget = bar.widgetForAction(bar.actions()[index]))
            widget->update();
        MarkForRepaint(bar);
    });
}

int GetToolBarButtonImage(const ToolBar& bar, int commandId) {
    // The first action with the id decides. A missing button and a button without a number both
    // give -1.
    for (QAction* action : bar.actions())
        if (CommandIdOf(action) == commandId)
            return action->property("image").isValid() ? action->property("image").toInt() : -1;
    return -1;
}

bool ToolBarNeedsRepaint(const ToolBar& bar) {
    // A bar that was never marked has no such property, which reads as false.
    return bar.property("needsRepaint").toBool();
}
