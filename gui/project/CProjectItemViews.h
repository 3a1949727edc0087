#pragma once
// The project item views: the small windows the information pane shows for the item selected in
// the "Projects" pane. Each shows the item's description in a browser (ProjectDescriptionBrowser:
// no scripts, nothing loaded from the web) and carries the buttons of what the item stands for:
//   CProjectModelView          "Set Model View": the definition applied to the model view
//   CProjectChartView          "Set Chart View": the chart put into the chart pane's document;
//                              "Open New Chart View" (not available: it says so)
//   CProjectTaskLoadView       "Load Model": the task's main file loaded (opened in the editor
//                              first when ShowMainFile is On); no button without a main file
//   CProjectTaskOperationView  "Execute Task" ("Break Task" while the operation runs) and
//                              "Set Task View": every folder hidden, then the task's definition
//   CProjectTaskDefaultBaseView  any other task: its description alone
//   CProjectDefaultView        a view without object
// The buttons sit in a strip along the bottom edge, the lower one in the corner, a second one a
// margin above it; the browser fills the rest. A model load about to start (hint 204) disables
// every button with its default caption and forgets the object; a worker notification (hint 400)
// computes the buttons' states again. User-interface thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChartPane;
class CIconButton;
class CModelView;
class KivObject;
class KivOperation;
class KivProjectChart;
class KivProjectModelViewDefinition;
class KivProjectTaskLoadModel;
class KivProjectTaskOperation;
class OnIdleFunction;
class ProjectDescriptionBrowser;

namespace IKivano {
class I2KivanoApp;
}
namespace ZEP {
class ZEPContainer;
}

// What the views reach beyond themselves; each unset entry has a default (in brackets).
struct ProjectItemServices {
    // The engine [the process's engine interface].
    std::function<IKivano::I2KivanoApp*()> engine;
    // Starts a model load from the user interface with the main file and the load argument (null:
    // none) [nothing].
    std::function<void(const std::string& path, const char* argument)> loadModel;
    // Opens a model file in the editor [the editor's OpenScriptFile].
    std::function<void(const std::string& path)> openScriptFile;
    // The application's scene container, made on first use [the scene host's].
    std::function<ZEP::ZEPContainer*()> sceneContainer;
    // The model views to redraw after a view was set [none].
    std::function<std::vector<CModelView*>()> modelViews;
    // Brings the first model-view pane on screen [nothing].
    std::function<void()> showModelViewPane;
    // The chart pane whose document "Set Chart View" fills [none: the button says so].
    std::function<CChartPane*()> chartPane;
    // Waits until the worker has taken the selection of the operation and is done with it [a loop
    // that handles events until the engine's IsOperationSelected holds with the worker idle and
    // no request waiting, for at most selectionBoundMs].
    std::function<bool(KivOperation*)> waitForSelection;
    int selectionBoundMs = 1000;
    // Registers a function with the application's idle processing for as long as the result
    // lives [none: the operation view follows the engine at worker notifications only].
    std::function<std::unique_ptr<OnIdleFunction>(std::function<bool()>)> addIdleFunction;
};
// The services with every unset entry filled with its default.
ProjectItemServices CompleteProjectItemServices(ProjectItemServices services);

// The part every project item view shares: the browser, the buttons and their strip.
class ProjectItemViewBase : public QWidget {
    Q_OBJECT
public:
    // The control id of the views' windows in the information pane.
    static constexpr int ControlId = 165;
    // The icons of the buttons: the action, and the break of a running operation.
    static constexpr int ActionIcon = 10009;
    static constexpr int BreakIcon = 10011;

    ProjectItemViewBase(QWidget* parent, ProjectItemServices services, const char* initialText);
    ~ProjectItemViewBase() override;

    ProjectDescriptionBrowser& GetBrowser() const { return *m_browser; }
    // The view's buttons in strip order (the lower one first).
    const std::vector<CIconButton*>& GetButtons() const { return m_buttons; }
    // The update-bus entry: hint 204 resets, hint 400 computes the buttons again.
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    // The caption, icon and enabled state of a button.
    static void SetButton(CIconButton& button, const char* caption, int icon, bool enabled);
    // The icon id a button shows.
    static int GetIconId(const CIconButton& button);

protected:
    CIconButton* AddButton(const char* caption, int commandId);
    // Shows the object's description; an object without one keeps the browser's content.
    void ShowDescription(KivObject* object);
    // Lays the browser and the shown buttons out: each shown button is `width` x `height`
    // (index as in GetButtons), with the margin; hidden buttons take no room.
    void LayOut();
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    virtual void ResetControls() = 0;
    virtual void UpdateControls() = 0;
    virtual void ForgetObject() = 0;
    // Runs a button's command in the guard of the views: a user message is logged with the
    // context line, any other failure as an unknown error with the failure text.
    void Guarded(const char* context, const char* failure, const std::function<void()>& command);

    ProjectItemServices m_services;
    struct Size {
        int width = 0;
        int height = 0;
    };
    std::vector<Size> m_sizes;
    int m_margin = 0;

private:
    ProjectDescriptionBrowser* m_browser;
    std::vector<CIconButton*> m_buttons;
};

class CProjectModelView : public ProjectItemViewBase {
    Q_OBJECT
public:
    explicit CProjectModelView(QWidget* parent = nullptr, ProjectItemServices services = {});
    // Keeps the object when it is a project model-view definition, shows its description and
    // enables "Set Model View" exactly then.
    void SetObject(KivObject* object);
    KivProjectModelViewDefinition* GetDefinition() const { return m_definition; }
    // "Set Model View": the definition applied to the user interface's view of the scene (its
    // HideAllFirst honoured), then the model views redrawn.
    void OnSetModelView();

protected:
    void ResetControls() override;
    void UpdateControls() override;
    void ForgetObject() override { m_definition = nullptr; }

private:
    void UpdateLayout();
    KivProjectModelViewDefinition* m_definition = nullptr;
};

class CProjectChartView : public ProjectItemViewBase {
    Q_OBJECT
public:
    explicit CProjectChartView(QWidget* parent = nullptr, ProjectItemServices services = {});
    void SetObject(KivObject* object);
    KivProjectChart* GetChart() const { return m_chart; }
    // "Set Chart View": the chart's series and values copied into the chart pane's document, the
    // pane redrawn. Failures are logged ("Opening KivChart View failed.").
    void OnSetChartView();
    // "Open New Chart View": always fails with ExceptionDecl<1> and its detail block.
    void OnButtonNewChart();
    // The text of that failure.
    static std::string NewChartErrorText();

protected:
    void ResetControls() override;
    void UpdateControls() override;
    void ForgetObject() override { m_chart = nullptr; }

private:
    void UpdateLayout();
    KivProjectChart* m_chart = nullptr;
};

// The task views: the object goes through SetTask, which keeps it only when it is of the view's
// kind.
class CProjectTaskBaseView : public ProjectItemViewBase {
    Q_OBJECT
public:
    using ProjectItemViewBase::ProjectItemViewBase;
    void SetObject(KivObject* object);

protected:
    virtual void SetTask(KivObject* object) = 0;
    virtual void LayoutControls() = 0;
    void ForgetObject() override { SetTask(nullptr); }
};

class CProjectTaskLoadView : public CProjectTaskBaseView {
    Q_OBJECT
public:
    explicit CProjectTaskLoadView(QWidget* parent = nullptr, ProjectItemServices services = {});
    KivProjectTaskLoadModel* GetTask() const { return m_task; }
    // "Load Model": with ShowMainFile On the main file opens in the editor first; then the load
    // starts with the task's arguments.
    void OnLoadModel();
    // The task's main file; empty without one.
    std::string GetMainFilePath() const;

protected:
    void ResetControls() override;
    void UpdateControls() override;
    void SetTask(KivObject* object) override;
    void LayoutControls() override;

private:
    KivProjectTaskLoadModel* m_task = nullptr;
};

class CProjectTaskOperationView : public CProjectTaskBaseView {
    Q_OBJECT
public:
    explicit CProjectTaskOperationView(QWidget* parent = nullptr, ProjectItemServices services = {});
    ~CProjectTaskOperationView() override;
    KivProjectTaskOperation* GetTask() const { return m_task; }
    KivProjectModelViewDefinition* GetTaskView() const { return m_taskView; }
    CIconButton& GetExecuteButton() const { return *GetButtons()[0]; }
    CIconButton& GetTaskViewButton() const { return *GetButtons()[1]; }
    // "Execute Task": breaks a running operation when the engine allows only that; else selects
    // and runs the task's operation. A refused selection gives the buttons back and says so.
    void OnExecuteTask();
    // "Set Task View": every folder of the model hidden and deselected in the view, whatever the
    // definition's HideAllFirst, then each draw group's actions, groups shown side by side.
    void OnSetTaskView();

protected:
    void ResetControls() override;
    void UpdateControls() override;
    void SetTask(KivObject* object) override;
    void LayoutControls() override;

private:
    KivProjectTaskOperation* m_task = nullptr;
    KivProjectModelViewDefinition* m_taskView = nullptr;
    // The engine's state changes without a notification once a run has begun (Break Task).
    std::unique_ptr<OnIdleFunction> m_idle;
};

class CProjectTaskDefaultBaseView : public CProjectTaskBaseView {
    Q_OBJECT
public:
    explicit CProjectTaskDefaultBaseView(QWidget* parent = nullptr, ProjectItemServices services = {});

protected:
    void ResetControls() override {}
    void UpdateControls() override {}
    void SetTask(KivObject*) override {}
    void LayoutControls() override {}
};

class CProjectDefaultView : public ProjectItemViewBase {
    Q_OBJECT
public:
    explicit CProjectDefaultView(QWidget* parent = nullptr, ProjectItemServices services = {});

protected:
    void ResetControls() override {}
    void UpdateControls() override {}
    void ForgetObject() override {}
};
