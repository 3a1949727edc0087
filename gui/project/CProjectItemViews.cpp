/*
 * Shows the description of a selected project item and turns clicks on its buttons into calls to
 * the engine, the scene, the chart pane or the loader, all reached through replaceable services.
 * SetObject casts the object to the view's kind, shows its description, lays out the button strip
 * and then computes the button states; in the views with buttons, an object of another kind leaves
 * a null pointer, which hides them. OnUpdate later resets the view or computes the states again.
 * The views hold plain pointers to objects they do not own, and the model load notification is
 * what clears them.
 */
#include "gui/project/CProjectItemViews.h"

#include "gui/charts/CChartPane.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/CIconButton.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/RedrawLock.h"
#include "gui/kit/UpdateManager.h"
#include "gui/project/ProjectDescriptionBrowser.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/views/CModelView.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/projects/KivProject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/values/LanguageCast.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/LogPrintf.h"
#include "core/ProductVersionInfo.h"
#include "gui/charts/ZavuvChart.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPObjectLists.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// AddButton stores these ids in the button's "commandId" property. Clicks are connected directly
// to the methods, so no dispatch here depends on them, and 1802 can serve both "Set Model View"
// and "Load Model".
constexpr int kCmdExecuteTask = 1801;
constexpr int kCmdLoadOrSetView = 1802;
constexpr int kCmdSetTaskView = 1803;
constexpr int kCmdNewChart = 1804;
constexpr int kCmdSetChartView = 1805;
constexpr int kMargin = 8;

// A definition carried out with everything hidden first, whatever its own HideAllFirst says.
class HideAllFirstDefinition : public ZEP::IModelViewDefinition {
public:
    // Holds only a reference, so the wrapped definition must outlive this object. OnSetTaskView
    // keeps it on the stack for a single call.
    explicit HideAllFirstDefinition(ZEP::IModelViewDefinition& inner) : m_inner(inner) {}
    bool IsHideAllFirst() const override { return true; }
    int CountDrawGroups() const override { return m_inner.CountDrawGroups(); }
    std::vector<KivObject*> GetDrawGroupObjects(int group) override {
        return m_inner.GetDrawGroupObjects(group);
    }
    std::vector<ZEP::ModelViewAction> GetDrawGroupActions(int group) const override {
        return m_inner.GetDrawGroupActions(group);
    }

private:
    ZEP::IModelViewDefinition& m_inner;
};

// An id other than BreakIcon gets the play icon.
QIcon IconOf(int icon) {
    return QApplication::style()->standardIcon(icon == ProjectItemViewBase::BreakIcon ? QStyle::SP_MediaStop
                                                                                      : QStyle::SP_MediaPlay);
}

void RedrawModelViews(const ProjectItemServices& services) {
    if (!services.modelViews)
        return;
    // Null entries are skipped, so the service may return a list with gaps.
    for (CModelView* view : services.modelViews())
        if (view != nullptr)
            view->Redraw(true);
}

} // namespace

// Fills only what is unset, so a caller can replace single services. loadModel, modelViews,
// showModelViewPane, chartPane and addIdleFunction get no default here and may stay empty: test
// them before calling, since calling an empty std::function throws.
ProjectItemServices CompleteProjectItemServices(ProjectItemServices services) {
    // The instance is looked up at each call and not stored, so the views see the engine as it is
    // at that moment and must be ready for null.
    if (!services.engine)
        services.engine = [] { return IKivano::I2KivanoApp::Instance(); };
    if (!services.openScriptFile)
        services.openScriptFile = [](const std::string& path) { OpenScriptFile(path); };
    if (!services.sceneContainer)
        services.sceneContainer = []() -> ZEP::ZEPContainer* {
            KivSceneHost* host = KivSceneHost::Get();
            return host != nullptr ? host->GetSceneContainer() : nullptr;
        };
    if (!services.waitForSelection) {
        // The engine function and the bound are copied because the lambda outlives this local
        // `services`. This step must come after the engine default is filled in, or the copy would
        // be an empty function.
        const auto engine = services.engine;
        const int bound = services.selectionBoundMs;
        // The worker reports its change of jobs to this thread and waits for it: the wait handles
        // events, so that the selection can be taken at all. The head job is the operation's
        // before the worker has finished taking it, and until then the run is refused: the wait
        // lasts until the worker is idle again.
        services.waitForSelection = [engine, bound](KivOperation* operation) {
            IKivano::I2KivanoApp* app = engine();
            if (app == nullptr)
                return false;
            // The steady clock keeps the bound independent of changes to the system time. The
            // deadline is tested once per pass, so an event handler that takes long can stretch
            // the wait beyond the bound.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
            // All three conditions must hold in the same pass. A selected operation with a busy
            // worker or a waiting request keeps the loop going.
            while (!app->IsOperationSelected(operation) || !app->IsIdle() || !app->NoGUIRequestPending()) {
                if (std::chrono::steady_clock::now() > giveUp)
                    return false;
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            }
            return true;
        };
    }
    return services;
}

// --- The shared part -----------------------------------------------------------------------------

ProjectItemViewBase::ProjectItemViewBase(QWidget* parent, ProjectItemServices services,
                                         const char* initialText)
    : QWidget(parent), m_services(CompleteProjectItemServices(std::move(services))),
      m_browser(new ProjectDescriptionBrowser(this)) {
    // The text is escaped before it goes into the markup, so a "<" or "&" in it shows as a
    // character.
    m_browser->setHtml(QStringLiteral("<body id=\"default_body\">%1</body>")
                           .arg(QString::fromUtf8(initialText).toHtmlEscaped()));
}

ProjectItemViewBase::~ProjectItemViewBase() = default;

// m_buttons and m_sizes grow together because LayOut uses one index for both. The new entry has
// size 0 x 0, so the button stays hidden until the view gives it a size, and it starts disabled.
// The button is a child of this widget, which deletes it.
CIconButton* ProjectItemViewBase::AddButton(const char* caption, int commandId) {
    auto* button = new CIconButton(this);
    button->setProperty("commandId", commandId);
    SetButton(*button, caption, ActionIcon, false);
    m_buttons.push_back(button);
    m_sizes.push_back({});
    return button;
}

void ProjectItemViewBase::SetButton(CIconButton& button, const char* caption, int icon, bool enabled) {
    button.setText(QString::fromUtf8(caption));
    button.SetIcon(IconOf(icon), 16, 16);
    // A QIcon cannot be turned back into an id, so the id is kept as a property for GetIconId.
    button.setProperty("iconId", icon);
    button.setEnabled(enabled);
}

int ProjectItemViewBase::GetIconId(const CIconButton& button) {
    // A button without the property yields 0, which is neither ActionIcon nor BreakIcon.
    return button.property("iconId").toInt();
}

void ProjectItemViewBase::ShowDescription(KivObject* object) {
    m_browser->ShowDescription(dynamic_cast<KivProjectDescriptionObject*>(object));
}

// Stacks the shown buttons upward from the bottom right corner and gives the browser the rest.
// Example: height 200, margin 8 and two buttons 20 high. The first brings the strip to 28 and
// stands at y 172, the second brings it to 56 and stands at y 144; the closing margin makes 64, so
// the browser is 136 high.
void ProjectItemViewBase::LayOut() {
    int strip = 0;
    int shown = 0;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const bool visible = m_sizes[i].width > 0 && m_sizes[i].height > 0;
        m_buttons[i]->setVisible(visible);
        if (!visible)
            continue;
        // The lower button stands in the corner, each further one a margin and its height higher.
        strip += m_margin + m_sizes[i].height;
        m_buttons[i]->setGeometry(width() - m_margin - m_sizes[i].width, height() - strip, m_sizes[i].width,
                                  m_sizes[i].height);
        ++shown;
    }
    // The closing margin separates the top button from the browser. With no button shown the strip
    // stays 0 and the browser fills the view.
    if (shown > 0)
        strip += m_margin;
    // A view lower than its strip would give a negative height, so the browser shrinks to 0
    // instead.
    m_browser->setGeometry(0, 0, width(), std::max(0, height() - strip));
}

void ProjectItemViewBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void ProjectItemViewBase::paintEvent(QPaintEvent*) {
    // Only the button strip: the browser paints itself.
    QPainter painter(this);
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a browser 136 high ends
    // at row 135 and the strip starts at 136.
    const int top = m_browser->geometry().bottom() + 1;
    painter.fillRect(QRect(0, top, width(), height() - top), palette().window());
}

// After a load hint the object pointers are null, so a later worker notification leaves the
// buttons disabled until SetObject brings a new object. The sizes are not touched, so the buttons
// remain visible but disabled, and the browser keeps its text. Other hints are ignored.
void ProjectItemViewBase::OnUpdate(const void*, std::int64_t hint, void*) {
    if (hint == HintModelLoadAboutToBeRequested) {
        ResetControls();
        ForgetObject();
        update();
    } else if (hint == HintWorkerNotify) {
        UpdateControls();
    }
}

// Runs the command at once, so commands may capture locals by reference. A failure ends here and
// is not passed to the caller; a caller that must know the outcome has the command set a captured
// flag, as OnExecuteTask does. The outer guard also encloses the two handlers.
void ProjectItemViewBase::Guarded(const char* context, const char* failure,
                                  const std::function<void()>& command) {
    UserCallbackGuard([&] {
        try {
            command();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            AUsrIO::AUsrMsg::WriteToLog(message);
            LogPrintf(message.GetLogTarget(), "  %s\n", context);
            std::fflush(stdout);
        } catch (...) {
            // The exception is still current only inside this handler, so its text is fetched
            // here. The string view passed on points into `text`, which lives to the end of the
            // block; an exception without a text is logged with none.
            const std::optional<std::string> text = GetCurrentExceptionMessage();
            AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
                text ? std::optional<std::string_view>(*text) : std::nullopt, context, failure));
        }
    });
}

// --- Model view ------------------------------------------------------------------------------------

CProjectModelView::CProjectModelView(QWidget* parent, ProjectItemServices services)
    : ProjectItemViewBase(parent, std::move(services), "Model View Definition") {
    CIconButton* button = AddButton("Set Model View", kCmdLoadOrSetView);
    connect(button, &QPushButton::clicked, this, [this] { OnSetModelView(); });
    // Must follow AddButton, which creates the entry m_sizes[0] that UpdateLayout writes. Without
    // a definition it hides the button.
    UpdateLayout();
}

void CProjectModelView::SetObject(KivObject* object) {
    // An object of another kind gives null here, but its description is still shown below, just
    // without a button.
    m_definition = dynamic_cast<KivProjectModelViewDefinition*>(object);
    ShowDescription(object);
    UpdateLayout();
    update();
    UpdateControls();
}

void CProjectModelView::UpdateLayout() {
    const bool shown = m_definition != nullptr;
    m_sizes[0] = shown ? Size{130, 20} : Size{};
    m_margin = shown ? kMargin : 0;
    LayOut();
}

void CProjectModelView::ResetControls() {
    SetButton(*GetButtons()[0], "Set Model View", ActionIcon, false);
}

void CProjectModelView::UpdateControls() {
    GetButtons()[0]->setEnabled(m_definition != nullptr);
}

void CProjectModelView::OnSetModelView() {
    if (m_definition == nullptr)
        return;
    // Without a container nothing is applied, yet the model views are still redrawn.
    if (ZEP::ZEPContainer* container = m_services.sceneContainer())
        container->ApplyModelViewDefinition(m_definition, 2);
    RedrawModelViews(m_services);
}

// --- Chart view ------------------------------------------------------------------------------------

CProjectChartView::CProjectChartView(QWidget* parent, ProjectItemServices services)
    : ProjectItemViewBase(parent, std::move(services), "Chart") {
    CIconButton* set = AddButton("Set Chart View", kCmdSetChartView);
    CIconButton* open = AddButton("Open New Chart View", kCmdNewChart);
    connect(set, &QPushButton::clicked, this, [this] { OnSetChartView(); });
    // The declared error of a failed command shows in an error box.
    connect(open, &QPushButton::clicked, this,
            [this] { UserCallbackGuardShowing<ExceptionDecl<1>>([this] { OnButtonNewChart(); }); });
    UpdateLayout();
}

void CProjectChartView::SetObject(KivObject* object) {
    m_chart = dynamic_cast<KivProjectChart*>(object);
    ShowDescription(object);
    UpdateLayout();
    update();
    UpdateControls();
}

void CProjectChartView::UpdateLayout() {
    const bool shown = m_chart != nullptr;
    m_sizes[0] = m_sizes[1] = shown ? Size{170, 20} : Size{};
    m_margin = shown ? kMargin : 0;
    LayOut();
}

void CProjectChartView::ResetControls() {
    SetButton(*GetButtons()[0], "Set Chart View", ActionIcon, false);
    SetButton(*GetButtons()[1], "Open New Chart View", ActionIcon, false);
}

void CProjectChartView::UpdateControls() {
    for (CIconButton* button : GetButtons())
        button->setEnabled(m_chart != nullptr);
}

void CProjectChartView::OnSetChartView() {
    if (m_chart == nullptr)
        return;
    Guarded("KivChart View", "Opening KivChart View failed.", [this] {
        // The chart is reached through a pointer variable that may be missing, hold no element or
        // point to something that is not a KivChart. Each case ends the command without a message.
        KivObjectPtrVar* pointer = m_chart->GetChart();
        KivChart* chart = pointer != nullptr && pointer->Data().GetCount() > 0
                              ? LanguageCast<KivChart>(pointer->GetObjectAt(0))
                              : nullptr;
        if (chart == nullptr)
            return;
        // The pane is asked for only once there is a chart, so the warning appears only when
        // something could have been shown.
        CChartPane* pane = m_services.chartPane ? m_services.chartPane() : nullptr;
        if (pane == nullptr) {
            ShowMessageBox("There is no chart view to show the chart in.", {}, MessageBoxIcon::Warning);
            return;
        }
        pane->LoadChartDefinition(chart);
        RedrawModelViews(m_services);
    });
}

std::string CProjectChartView::NewChartErrorText() {
    // The line and function are fixed literals, so only the version text can vary.
    return std::string("Open new chart not implemented") + "\n\n\n" + "Detailed information:\n" +
           GetVersionText(VersionFormatBuild) + "\n" + "ProjectChartView" + "\nLine:  " + "292" +
           "\nFunction:  " + "CProjectChartView::OnButtonNewChart";
}

void CProjectChartView::OnButtonNewChart() {
    // Nothing in this method catches the exception: the guard around the click connection does.
    // Another caller has to handle it itself.
    throw ExceptionDecl<1>(NewChartErrorText());
}

// --- Task views ------------------------------------------------------------------------------------

void CProjectTaskBaseView::SetObject(KivObject* object) {
    // The task is set first because LayoutControls decides from it which buttons to show.
    SetTask(object);
    {
        // The lock covers the change of text and layout together, and its scope ends before
        // update() asks for the repaint.
        const RedrawLock lock(this);
        ShowDescription(object);
        LayoutControls();
    }
    update();
    UpdateControls();
}

CProjectTaskLoadView::CProjectTaskLoadView(QWidget* parent, ProjectItemServices services)
    : CProjectTaskBaseView(parent, std::move(services), "Load Model Task") {
    CIconButton* button = AddButton("Load Model", kCmdLoadOrSetView);
    connect(button, &QPushButton::clicked, this, [this] { OnLoadModel(); });
    // Virtual calls made in a constructor reach this class's own versions, so both calls work on
    // the button just added.
    ResetControls();
    LayoutControls();
}

void CProjectTaskLoadView::SetTask(KivObject* object) {
    m_task = dynamic_cast<KivProjectTaskLoadModel*>(object);
}

std::string CProjectTaskLoadView::GetMainFilePath() const {
    KivFileVar* file = m_task != nullptr ? m_task->GetMainFile() : nullptr;
    // A missing variable and one without elements both count as no main file. The empty path hides
    // the button in LayoutControls and makes OnLoadModel return at once.
    if (file == nullptr || file->Data().GetCount() == 0)
        return {};
    return std::string(file->GetFileName().GetView());
}

void CProjectTaskLoadView::ResetControls() {
    SetButton(*GetButtons()[0], "Load Model", ActionIcon, false);
}

void CProjectTaskLoadView::UpdateControls() {
    if (m_task == nullptr) {
        GetButtons()[0]->setEnabled(false);
        return;
    }
    // The task alone decides the enabled state. A task without a main file has its button enabled
    // but laid out with size 0, so it cannot be clicked.
    SetButton(*GetButtons()[0], "Load Model", ActionIcon, true);
}

void CProjectTaskLoadView::LayoutControls() {
    const bool shown = !GetMainFilePath().empty();
    m_sizes[0] = shown ? Size{120, 20} : Size{};
    m_margin = shown ? kMargin : 0;
    LayOut();
}

void CProjectTaskLoadView::OnLoadModel() {
    // The path is a copy, so it stays valid even if opening or loading makes the view forget its
    // task.
    const std::string path = GetMainFilePath();
    if (path.empty())
        return;
    Guarded("Task Load Model", "Loading Model from KivProject Task failed.", [this, &path] {
        // Tells no argument from an empty one: without an argument loadModel gets null, with an
        // empty string it gets a pointer to "". The pointer is valid only during the call, because
        // the string is local to this command.
        std::optional<std::string> argument;
        if (KivStringVar* arguments = m_task->GetArguments();
            arguments != nullptr && arguments->Data().GetCount() > 0)
            argument = std::string(arguments->GetStringAt(0).GetView());
        if (KivSwitchVar* show = m_task->GetShowMainFile(); show != nullptr && show->IsOn())
            m_services.openScriptFile(path);
        if (m_services.loadModel)
            m_services.loadModel(path, argument ? argument->c_str() : nullptr);
    });
}

CProjectTaskOperationView::CProjectTaskOperationView(QWidget* parent, ProjectItemServices services)
    : CProjectTaskBaseView(parent, std::move(services), "Operation Task") {
    CIconButton* execute = AddButton("Execute Task", kCmdExecuteTask);
    CIconButton* view = AddButton("Set Task View", kCmdSetTaskView);
    connect(execute, &QPushButton::clicked, this, [this] { OnExecuteTask(); });
    connect(view, &QPushButton::clicked, this, [this] { OnSetTaskView(); });
    LayoutControls();
    // Without this service the buttons change only through SetObject, OnUpdate and clicks. The
    // registration ends with m_idle, which is destroyed before the buttons in the base class, so
    // the function cannot run on a view that is half gone.
    if (m_services.addIdleFunction)
        m_idle = m_services.addIdleFunction([this] {
            // Only while a task is held and a button may change: a disabled pair waits for the
            // notification that gives it back.
            if (m_task != nullptr && (GetExecuteButton().isEnabled() || GetTaskViewButton().isEnabled()))
                UpdateControls();
            return false;
        });
}

// Defined here because the header only declares OnIdleFunction, and destroying the unique_ptr
// needs the complete type.
CProjectTaskOperationView::~CProjectTaskOperationView() = default;

void CProjectTaskOperationView::SetTask(KivObject* object) {
    auto* task = dynamic_cast<KivProjectTaskOperation*>(object);
    // A task without an operation is treated as no task, so its task view is dropped too and both
    // buttons disappear. A task with an operation but no view keeps "Execute Task" alone.
    if (task != nullptr && task->GetOperation() != nullptr) {
        m_task = task;
        m_taskView = task->GetTaskView();
    } else {
        m_task = nullptr;
        m_taskView = nullptr;
    }
}

void CProjectTaskOperationView::ResetControls() {
    SetButton(GetExecuteButton(), "Execute Task", ActionIcon, false);
    SetButton(GetTaskViewButton(), "Set Task View", ActionIcon, false);
}

void CProjectTaskOperationView::UpdateControls() {
    // Comes before the engine checks because setting the view does not depend on the engine's
    // state.
    GetTaskViewButton().setEnabled(m_taskView != nullptr);
    CIconButton& execute = GetExecuteButton();
    IKivano::I2KivanoApp* engine = m_services.engine();
    if (m_task == nullptr || m_task->GetOperation() == nullptr || engine == nullptr) {
        execute.setEnabled(false);
        return;
    }
    // The order matters: if a run is possible the button offers it, even when a break would be
    // allowed too. "Break Task" appears only when neither selecting nor running is possible.
    // OnExecuteTask tests the same conditions in the same order, so keep the two in step.
    if (engine->MaySelectOperation() || engine->CanRun())
        SetButton(execute, "Execute Task", ActionIcon, true);
    else if (engine->MayBreak())
        SetButton(execute, "Break Task", BreakIcon, true);
    else
        SetButton(execute, "Execute Task", ActionIcon, false);
}

void CProjectTaskOperationView::LayoutControls() {
    const bool view = m_taskView != nullptr;
    const bool execute = m_task != nullptr;
    // Strip order: "Execute Task" in the corner, "Set Task View" above it.
    m_sizes[0] = execute ? Size{130, 20} : Size{};
    m_sizes[1] = view ? Size{130, 20} : Size{};
    m_margin = view || execute ? kMargin : 0;
    LayOut();
}

void CProjectTaskOperationView::OnExecuteTask() {
    IKivano::I2KivanoApp* engine = m_services.engine();
    if (m_task == nullptr || engine == nullptr)
        return;
    // The engine is asked again instead of trusting the caption, since its state may have changed
    // after the button was last updated.
    if (!engine->MaySelectOperation() && !engine->CanRun()) {
        if (engine->MayBreak()) {
            // With both buttons disabled the idle function does nothing, so they wait for the next
            // worker notification.
            GetExecuteButton().setEnabled(false);
            GetTaskViewButton().setEnabled(false);
            engine->BreakOperation();
        }
        return;
    }
    // Both states are saved before the buttons are disabled, because a refused run has to put them
    // back. They are disabled first since the default waitForSelection handles events, clicks
    // included.
    const bool executeWasEnabled = GetExecuteButton().isEnabled();
    const bool viewWasEnabled = GetTaskViewButton().isEnabled();
    GetExecuteButton().setEnabled(false);
    GetTaskViewButton().setEnabled(false);
    // Stays false when Execute throws, because Guarded swallows the exception. A failure is
    // therefore logged and then also restores the buttons and shows the box, just like a refused
    // selection.
    bool ran = false;
    Guarded("Project Execute Operation", "Executing Operation from KivProject failed.",
            [this, &ran] { ran = m_task->Execute(m_services.waitForSelection); });
    if (!ran) {
        // Nothing started, so no notification gives the buttons back: they stay as they were.
        GetExecuteButton().setEnabled(executeWasEnabled);
        GetTaskViewButton().setEnabled(viewWasEnabled);
        ShowMessageBox("The operation of the task could not be selected; it was not run.", {},
                       MessageBoxIcon::Warning);
    }
}

void CProjectTaskOperationView::OnSetTaskView() {
    // Done before the check below, so the pane comes up even for a task without a view.
    if (m_services.showModelViewPane)
        m_services.showModelViewPane();
    if (m_taskView == nullptr)
        return;
    Guarded("Model View Definition", "Setting ModelView Definition failed.", [this] {
        ZEP::ZEPContainer* container = m_services.sceneContainer();
        if (container == nullptr)
            return;
        // Every folder hidden first; then each group's switches. The groups are shown side by
        // side in the scene, so that a later group does not hide an earlier one.
        HideAllFirstDefinition definition(*m_taskView);
        container->ApplyModelViewDefinition(&definition, 2);
        RedrawModelViews(m_services);
        // Pushed after the definition is applied, so the pushed state includes it. If applying
        // throws, this is skipped and no state is pushed.
        container->PushViewState();
    });
}

CProjectTaskDefaultBaseView::CProjectTaskDefaultBaseView(QWidget* parent, ProjectItemServices services)
    : CProjectTaskBaseView(parent, std::move(services), "Project Task") {
    // This view adds no buttons, so the browser takes the whole area. The layout is called
    // directly because LayoutControls is empty in this class.
    LayOut();
}

CProjectDefaultView::CProjectDefaultView(QWidget* parent, ProjectItemServices services)
    : ProjectItemViewBase(parent, std::move(services), "Project") {
    // No buttons here either: the browser fills the view and shows the initial text "Project".
    LayOut();
}
