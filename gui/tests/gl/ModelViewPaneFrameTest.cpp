// The main window's model-view and chart panes on a real X server, with the real worker: the
// eight panes of the pane table with their View-menu entries, RefreshAllViews over both lists,
// the Copy route of the pane holding the focus, the model still drawn after its pane is floated
// and docked again, a pane behind another tab drawing only once brought forward, a replay step redrawing both
// shown model views (and writing a recording view's next frame), and an image series recorded through the
// pane's video toolbar with its REC counter; the File menu's exports of the view's picture and of the model
// scene.

#include "gui/app/CKivanoApp.h"
#include "gui/charts/CChartPane.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/Messages.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"
#include "gui/views/CPlayerToolBar.h"
#include "gui/views/CVideoRecorderToolBar.h"

#include "Kivlang/KivInt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTest>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ModelViewPaneFrame : public enginetest::EngineTest {
protected:
    void ShowFrame() {
        frame->resize(1200, 900);
        frame->show();
        ASSERT_TRUE(enginetest::PumpUntil([this] { return frame->isVisible(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    CModelViewPane* ModelViewPane(int id) { return qobject_cast<CModelViewPane*>(frame->GetPane(id)); }
    // Puts the pane beside the others so that it shows together with the first model view: out of
    // its tab group first, where it would stay behind the group's front tab.
    void ShowBeside(DockablePaneBasicWnd* pane) {
        frame->removeDockWidget(pane);
        frame->addDockWidget(Qt::RightDockWidgetArea, pane);
        // The right side holds other panes: the view takes a height the user can see.
        frame->resizeDocks({pane}, {400}, Qt::Vertical);
        pane->show();
        pane->raise();
    }
    void Settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The drawn pendulum loaded with the application's commands connected, as the program's start
    // connects them, and the main window shown: Model View 1 once it has drawn the model.
    CModelViewPane* ShowDrawnPendulum() {
        qt->GetCommands().ConnectCommands(*frame);
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv", folder / "pendulum_drawn.kiv");
        EXPECT_TRUE(Load((folder / "pendulum_drawn.kiv").string())) << log.Text();
        ShowFrame();
        CModelViewPane* first = ModelViewPane(2001);
        if (first == nullptr) {
            ADD_FAILURE() << "no Model View 1";
            return nullptr;
        }
        // Its tab in front of its group: a view draws only once it is seen.
        first->raise();
        EXPECT_TRUE(enginetest::PumpUntil(
            [&] { return first->GetView().IsSeen() && first->GetView().GetModelFrameCount() > 0; }));
        Settle();
        return first;
    }
};

// A pane of a list that records when it is refreshed.
class RefreshRecordingPane : public DockablePaneBasicWnd {
public:
    RefreshRecordingPane(const char* name, std::vector<std::string>& order)
        : DockablePaneBasicWnd(name, 9999, nullptr), m_name(name), m_order(order) {}
    void Refresh() override { m_order.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_order;
};

TEST_F(ModelViewPaneFrame, TheEightPanesComeWithTheirCaptionsIdsAndViewMenuEntries) {
    ShowFrame();
    struct Row {
        int id;
        const char* caption;
        bool chart;
        bool shownAtFirst;
    };
    const Row rows[] = {{2001, "Model View 1", false, true},  {2002, "Model View 2", false, true},
                        {2003, "Model View 3", false, false}, {2004, "Model View 4", false, false},
                        {3001, "Chart 1", true, true},        {3002, "Chart 2", true, true},
                        {3003, "Chart 3", true, false},       {3004, "Chart 4", true, false}};
    ASSERT_EQ(frame->modelViewPanes.size(), 4u);
    ASSERT_EQ(frame->chartPanes.size(), 4u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        DockablePaneBasicWnd* pane = frame->GetPane(row.id);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->windowTitle().toStdString(), row.caption);
        const auto& list = row.chart ? frame->chartPanes : frame->modelViewPanes;
        EXPECT_EQ(list[static_cast<std::size_t>(row.id % 1000 - 1)], pane);
        if (auto* chart = qobject_cast<CChartPane*>(pane); chart != nullptr && row.shownAtFirst) {
            // Shown: the output tree 180 wide, the series grid 60.
            chart->raise();
            ASSERT_TRUE(enginetest::PumpUntil([&] { return chart->GetOuterSplitter().isVisible(); }));
            Settle();
            EXPECT_EQ(chart->GetOuterSplitter().sizes().value(0), CChartPane::OutputTreeWidth);
            EXPECT_EQ(chart->GetInnerSplitter().sizes().value(0), CChartPane::SerieGridWidth);
        }
        if (row.chart)
            EXPECT_NE(qobject_cast<CChartPane*>(pane), nullptr);
        else
            EXPECT_NE(qobject_cast<CModelViewPane*>(pane), nullptr);
        EXPECT_EQ(pane->isHidden(), !row.shownAtFirst);
        // The View menu's entry shows a hidden pane and hides a shown one.
        QAction* entry = frame->GetCommands()->GetAction(row.id);
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        Settle();
        EXPECT_EQ(pane->isHidden(), row.shownAtFirst);
        entry->trigger();
        Settle();
        EXPECT_EQ(pane->isHidden(), !row.shownAtFirst);
    }
}

TEST_F(ModelViewPaneFrame, RefreshAllViewsGoesThroughTheModelViewsThenTheCharts) {
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", folder / "pendulum10.kiv");
    ASSERT_TRUE(Load((folder / "pendulum10.kiv").string()));
    ShowFrame();
    ShowBeside(ModelViewPane(2001));
    std::vector<std::string> order;
    RefreshRecordingPane modelViewLast("model view 5", order);
    RefreshRecordingPane chartFirst("chart 0", order);
    frame->modelViewPanes.push_back(&modelViewLast);
    frame->chartPanes.insert(frame->chartPanes.begin(), &chartFirst);
    CModelView& first = ModelViewPane(2001)->GetView();
    // The view seen and its first frame drawn: its surface, a window of its own, draws when the
    // window system has shown it, after the events that asked for the frame.
    ASSERT_TRUE(enginetest::PumpUntil([&] { return first.IsSeen() && first.GetModelFrameCount() > 0; }));
    Settle();
    const std::int64_t frames = first.GetFrameCount();
    frame->RefreshAllViews();
    Settle();
    frame->modelViewPanes.pop_back();
    frame->chartPanes.erase(frame->chartPanes.begin());
    EXPECT_EQ(order, (std::vector<std::string>{"model view 5", "chart 0"}));
    EXPECT_TRUE(enginetest::PumpUntil([&] { return first.GetFrameCount() > frames; }))
        << "the shown model view drew its properties again";
}

TEST_F(ModelViewPaneFrame, TheCopyRouteReachesOnlyThePaneThatHoldsTheFocus) {
    ShowFrame();
    CModelViewPane* first = ModelViewPane(2001);
    CModelViewPane* second = ModelViewPane(2002);
    ShowBeside(second);
    Settle();
    std::vector<int> copies;
    first->SetCopyHandler([&copies] { copies.push_back(2001); });
    second->SetCopyHandler([&copies] { copies.push_back(2002); });
    frame->activateWindow();
    second->GetView().setFocus();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return QApplication::focusWidget() == &second->GetView(); }));
    EXPECT_EQ(first->OnCopy(IdEditCopy), 0);
    EXPECT_TRUE(DispatchMessageRoutes(WmCommand, IdEditCopy, &second->GetView()));
    EXPECT_EQ(copies, (std::vector<int>{2002}));
    // The focus elsewhere: no model-view pane answers.
    copies.clear();
    auto* chart = qobject_cast<CChartPane*>(frame->GetPane(3001));
    ASSERT_NE(chart, nullptr);
    chart->GetArea()->setFocusPolicy(Qt::StrongFocus);
    chart->GetArea()->setFocus();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return QApplication::focusWidget() == chart->GetArea(); }));
    EXPECT_EQ(first->OnCopy(IdEditCopy), 0);
    EXPECT_EQ(second->OnCopy(IdEditCopy), 0);
    EXPECT_TRUE(copies.empty());
}

// Whether the rod of the drawn pendulum shows at its loaded angle (0.5 rad about the pivot at
// (0, 1.5, 0)) in the view's last frame, once one is drawn at the view's present size: a
// rod-coloured pixel within one pixel of the projections of its centre of mass and of a point
// half-way to its lower end.
bool RodShown(const CModelView& view) {
    if (!enginetest::PumpUntil([&] { return viewgltest::DrawnAtItsSize(view); }))
        ADD_FAILURE() << "no frame at the view's size: last drawn at " << view.GetDrawing().GetCapturedWidth()
                      << " x " << view.GetDrawing().GetCapturedHeight() << ", its viewport "
                      << view.GetView().viewportWidth << " x " << view.GetView().viewportHeight;
    const ZEP::ZEPView& record = view.GetView();
    const osg::Matrixd toClip = CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record);
    for (const double s : {0.0, -0.25}) {
        const double theta = 0.5;
        const osg::Vec3d point(0.5 * std::sin(theta) - s * std::sin(theta),
                               1.5 - 0.5 * std::cos(theta) + s * std::cos(theta), 0.0);
        const osg::Vec3d ndc = point * toClip;
        const osg::Vec3d window(record.viewportX0 + (ndc.x() + 1.0) * 0.5 * record.viewportWidth,
                                record.viewportY0 + (ndc.y() + 1.0) * 0.5 * record.viewportHeight, 0.0);
        // The rod's lit colour keeps red and green well above blue; the background has blue highest.
        if (!viewgltest::AnyPixelNear(
                view, window, [](const viewgltest::Rgb& p) { return p[0] > p[2] + 20 && p[1] > p[2] + 20; }))
            return false;
    }
    return true;
}

// The main window made after the model views' "AntiAlias" is set to 0: their captured frames are
// read back from single-sampled frame buffers.
class ModelViewPaneFloat : public ModelViewPaneFrame {
protected:
    void SetUp() override {
        withFrame = false;
        ModelViewPaneFrame::SetUp();
        auto* settings = dynamic_cast<KivWinGUISettingsRoot*>(guiApp->GetSettingsRoot(true));
        ASSERT_NE(settings, nullptr);
        settings->Model_View->AntiAlias->Data()[0] = 0;
        MakeFrame();
    }
};

// The user floats "Model View 1" with the float button of its caption and docks it again with
// "Dock" of the floating caption's window-position menu: the view draws the rod after each move
// (the widget draws in a new context every time its window changes).
TEST_F(ModelViewPaneFloat, AModelViewFloatedAndDockedAgainKeepsDrawingTheModel) {
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv", folder / "pendulum_drawn.kiv");
    ASSERT_TRUE(Load((folder / "pendulum_drawn.kiv").string())) << log.Text();
    ShowFrame();
    CModelViewPane* pane = ModelViewPane(2001);
    ASSERT_NE(pane, nullptr);
    // Model View 1 in front of its tab group, where the user sees it.
    pane->raise();
    CModelView& view = pane->GetView();
    view.GetDrawing().SetFrameCaptureForTests(true);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return view.isVisible() && view.GetModelFrameCount() > 0; }));
    // A frame drawn after the action that changes the view's window, once the window shows.
    const auto drawnAfter = [&](const std::function<void()>& action, bool floating) {
        const std::int64_t before = view.GetModelFrameCount();
        action();
        return enginetest::PumpUntil([&] {
            return pane->isFloating() == floating && view.isVisible() && view.context() != nullptr &&
                   view.GetModelFrameCount() > before;
        });
    };
    ASSERT_TRUE(drawnAfter([&] { view.Redraw(true); }, false));
    Settle();
    ASSERT_TRUE(RodShown(view)) << "docked";

    auto* floatButton = pane->findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    ASSERT_NE(floatButton, nullptr);
    ASSERT_TRUE(floatButton->isVisible());
    ASSERT_TRUE(drawnAfter([&] { QTest::mouseClick(floatButton, Qt::LeftButton); }, true));
    Settle();
    EXPECT_TRUE(RodShown(view)) << "floating";

    CustomMultiPaneFrameWnd* caption = pane->GetFloatingCaption();
    ASSERT_NE(caption, nullptr);
    QAction* const dock = menutest::MenuEntry(*caption->GetPositionMenu(), "Dock");
    ASSERT_NE(dock, nullptr);
    // Docked again, the pane is a tab of its group once more: the user brings it forward.
    ASSERT_TRUE(drawnAfter(
        [&] {
            dock->trigger();
            pane->raise();
        },
        false));
    Settle();
    EXPECT_TRUE(RodShown(view)) << "docked again";
    // A frame asked for afterwards draws it too.
    ASSERT_TRUE(drawnAfter([&] { view.Redraw(true); }, false));
    EXPECT_TRUE(RodShown(view)) << "redrawn";
}

// "Model View 2" stays behind "Model View 1", the front tab of their group, while a model loads:
// it draws no frame the user could not see, and brought forward (its tab clicked) it draws the
// model loaded meanwhile.
TEST_F(ModelViewPaneFloat, AModelViewBehindAnotherTabDrawsTheModelWhenBroughtForward) {
    const fs::path empty = folder / "empty.kiv";
    std::ofstream(empty, std::ios::binary) << "Main = {\n  KivVar a = 1.0;\n};\n";
    ASSERT_TRUE(Load(empty.string())) << log.Text();
    ShowFrame();
    CModelViewPane* front = ModelViewPane(2001);
    CModelViewPane* behind = ModelViewPane(2002);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(behind, nullptr);
    front->raise();
    CModelView& seen = front->GetView();
    CModelView& hidden = behind->GetView();
    hidden.GetDrawing().SetFrameCaptureForTests(true);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return seen.isVisible() && seen.GetFrameCount() > 0; }));
    Settle();
    ASSERT_TRUE(hidden.IsShowing()) << "the pane behind the front tab is visible to Qt";
    ASSERT_FALSE(hidden.IsSeen()) << "and out of the user's sight";

    const std::int64_t seenFrames = seen.GetModelFrameCount();
    const std::int64_t hiddenFrames = hidden.GetFrameCount();
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv", folder / "pendulum_drawn.kiv");
    ASSERT_TRUE(Load((folder / "pendulum_drawn.kiv").string())) << log.Text();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return seen.GetModelFrameCount() > seenFrames; }));
    Settle();
    EXPECT_EQ(hidden.GetFrameCount(), hiddenFrames) << "no frame drawn out of sight";

    behind->raise();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return hidden.IsSeen() && hidden.GetModelFrameCount() > 0; }));
    Settle();
    EXPECT_TRUE(RodShown(hidden));
}

TEST_F(ModelViewPaneFrame, AReplayStepRedrawsBothShownModelViews) {
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", folder / "pendulum10.kiv");
    ASSERT_TRUE(Load((folder / "pendulum10.kiv").string()));
    ShowFrame();
    CModelView& first = ModelViewPane(2001)->GetView();
    CModelView& second = ModelViewPane(2002)->GetView();
    ShowBeside(ModelViewPane(2002));
    // The first view's tab in front of its group: both views are seen and have drawn the model.
    ModelViewPane(2001)->raise();
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        return first.IsSeen() && second.IsSeen() && first.GetModelFrameCount() > 0 &&
               second.GetModelFrameCount() > 0;
    }));
    CPlayerToolBar* replay = frame->InstallReplayToolBar();
    ASSERT_NE(replay, nullptr);
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_NE(kinematics, nullptr);
    qt->SetSelectedOperationName("Main.Study.Kinematics");
    ASSERT_TRUE(ChooseAndRun(kinematics));
    ASSERT_EQ(replay->GetMaximum(), 9);
    EXPECT_FALSE(replay->Update());
    Settle();
    // The first view records a series: a repaint from the camera it last wrote adds nothing, the
    // replay step's frame is the series' next.
    ImageSeriesRecord& series = first.GetSnapshots().GetImageSeries();
    series.baseFileName = (folder / "replay_nnnn.png").string();
    series.extension = "png";
    series.width = 64;
    series.height = 48;
    series.frameCounter = 0;
    first.GetSnapshots().CaptureSeriesFrame();
    first.GetSnapshots().SetRecording(true);
    first.Redraw(true);
    EXPECT_EQ(series.frameCounter, 1);
    const std::int64_t firstFrames = first.GetFrameCount();
    const std::int64_t secondFrames = second.GetFrameCount();
    replay->GetSlider().setValue(3);
    ASSERT_EQ(replay->GetPosition(), 3);
    Settle();
    EXPECT_GT(first.GetFrameCount(), firstFrames);
    EXPECT_GT(second.GetFrameCount(), secondFrames);
    first.GetSnapshots().SetRecording(false);
    EXPECT_EQ(series.frameCounter, 2);
    EXPECT_TRUE(fs::is_regular_file(folder / "replay_0001.png"));
    EXPECT_FALSE(fs::exists(folder / "replay_0002.png"));
}

// The action of the pane's video toolbar that carries the command.
QAction* VideoAction(CModelViewPane& pane, unsigned int command) {
    for (QAction* action : pane.GetVideoToolBar().actions())
        if (action->data().toUInt() == command)
            return action;
    ADD_FAILURE() << "no action for " << command;
    return nullptr;
}

TEST_F(ModelViewPaneFrame, ASeriesRecordedThroughThePaneCountsItsStepEndsOnTheRecButton) {
    // The pendulum with its drawings, in three steps.
    std::ifstream in(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("nStep = 11;");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "nStep = 3;");
    {
        std::ofstream out(folder / "pendulum_drawn.kiv", std::ios::binary);
        out << text;
    }
    ASSERT_TRUE(Load((folder / "pendulum_drawn.kiv").string())) << log.Text();
    ShowFrame();
    CModelViewPane* pane = ModelViewPane(2001);
    ASSERT_NE(pane, nullptr);
    CModelView& view = pane->GetView();
    // Its tab in front of its group: a view draws only once it is seen.
    pane->raise();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return view.IsSeen() && view.GetModelFrameCount() > 0; }));
    TextColorToolBarButton* rec = pane->GetVideoToolBar().GetRecButton();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->text().toStdString(), " REC  0000 ");

    // Record... through the toolbar: the series' name, then its size at the view's own.
    {
        enginetest::ModalResponder names("CExportImageSeriesDialog", [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString((folder / "walk.png").string()));
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Save)
                ->click();
        });
        enginetest::ModalResponder size("CBitmapExportDlg", [](QWidget* modal) {
            modal->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        });
        QAction* record = VideoAction(*pane, ModelViewCommand::Record);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->isEnabled());
        record->trigger();
        EXPECT_TRUE(names.Acted());
        EXPECT_TRUE(size.Acted());
    }
    ASSERT_TRUE(view.GetSnapshots().IsRecording());
    EXPECT_TRUE(pane->GetVideoToolBar().IsRecording());

    // The analysis's three step ends are the series' three frames.
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_NE(kinematics, nullptr);
    qt->SetSelectedOperationName("Main.Study.Kinematics");
    ASSERT_TRUE(ChooseAndRun(kinematics));
    Settle();
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().frameCounter, 3);
    EXPECT_EQ(rec->text().toStdString(), " REC  0003 ");
    for (const char* name : {"walk_0000.png", "walk_0001.png", "walk_0002.png"})
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "walk_0003.png"));

    // Stop Recording through the toolbar, answered No: the three files go.
    {
        MessageBoxRecorder boxes({MessageBoxAnswer::No});
        QAction* stop = VideoAction(*pane, ModelViewCommand::StopRecording);
        ASSERT_NE(stop, nullptr);
        ASSERT_TRUE(stop->isEnabled());
        stop->trigger();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Do you want to keep series : " + (folder / "walk_nnnn.png").string() +
                      " \nconsisting of 3 image files?");
    }
    EXPECT_FALSE(view.GetSnapshots().IsRecording());
    EXPECT_FALSE(pane->GetVideoToolBar().IsRecording());
    for (const char* name : {"walk_0000.png", "walk_0001.png", "walk_0002.png"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST_F(ModelViewPaneFrame, FileExportModelViewImageWritesThePictureOfTheViewWorkedIn) {
    CModelViewPane* const first = ShowDrawnPendulum();
    ASSERT_FALSE(HasFailure());
    // File, Export Model View Image..., the file named, the size dialog confirmed.
    const auto exportTo = [&](const std::string& name) {
        QAction* item = menutest::MenuItem(*frame->menuBar(), {"File", "Export Model View Image..."});
        ASSERT_NE(item, nullptr) << "the File menu exports the model view's picture";
        ASSERT_TRUE(item->isEnabled());
        enginetest::ModalResponder file("QFileDialog", [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString((folder / name).string()));
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Save)
                ->click();
        });
        enginetest::ModalResponder size("CBitmapExportDlg", [](QWidget* modal) {
            modal->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        });
        item->trigger();
        EXPECT_TRUE(file.Acted());
        EXPECT_TRUE(size.Acted());
    };
    // The picture has the view's size and shows the model: more than the background's colour.
    const auto expectPictureOf = [&](const CModelView& view, const std::string& name) {
        const QImage picture(QString::fromStdString((folder / name).string()));
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.size(), view.size() * view.devicePixelRatio()) << name;
        const QRgb background = picture.pixel(0, 0);
        int other = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                other += picture.pixel(x, y) != background ? 1 : 0;
        EXPECT_GT(other, 50) << name << ": the rod and its frame are drawn";
    };
    // The view that holds the focus.
    frame->activateWindow();
    first->GetView().setFocus();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return QApplication::focusWidget() == &first->GetView(); }));
    exportTo("focused.png");
    expectPictureOf(first->GetView(), "focused.png");
    // Without a model view in focus: the first that shows.
    first->GetView().clearFocus();
    Settle();
    exportTo("first.png");
    expectPictureOf(first->GetView(), "first.png");
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File, Export Model Scene..., answered as a person does: the type chosen in the dialog's type box
// with the keys (when one is given), the name typed and Return pressed. A dialog still open after
// that is closed, so that a failed answer fails the test instead of holding it.
class SceneExportAnswer : public enginetest::ModalResponder {
public:
    SceneExportAnswer(fs::path folder, QString name, QString type)
        : enginetest::ModalResponder("QFileDialog", [folder, name, type](QWidget* widget) {
              auto* dialog = static_cast<QFileDialog*>(widget);
              EXPECT_EQ(dialog->windowTitle().toStdString(), "Export Model Scene");
              dialog->setDirectory(QString::fromStdString(folder.string()));
              if (!type.isEmpty()) {
                  auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                  const int wanted = types != nullptr ? types->findText(type) : -1;
                  EXPECT_GE(wanted, 0) << type.toStdString();
                  if (wanted >= 0) {
                      types->setFocus();
                      for (int i = 0; i < 5 && types->currentIndex() != wanted; ++i)
                          QTest::keyClick(types, types->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
                      EXPECT_EQ(types->currentIndex(), wanted);
                  }
              }
              if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                  edit->clear();
                  QTest::keyClicks(edit, name);
                  QTest::keyClick(edit, Qt::Key_Return);
              }
              if (dialog->isVisible())
                  static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
          }) {}
};

// A folder that takes no new file: made read-only by its mode, or for root (who writes through
// modes) by a read-only bind mount over itself.
class ClosedFolder {
public:
    explicit ClosedFolder(const fs::path& at) : m_at(at) {
        fs::create_directories(at);
        if (geteuid() != 0) {
            fs::permissions(at, fs::perms::owner_read | fs::perms::owner_exec);
            m_closed = true;
            return;
        }
        m_mounted = mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        m_closed =
            m_mounted && mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ClosedFolder() {
        if (m_mounted)
            umount2(m_at.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::permissions(m_at, fs::perms::owner_all, ignored);
    }
    bool IsClosed() const { return m_closed; }

private:
    fs::path m_at;
    bool m_mounted = false;
    bool m_closed = false;
};

// The meshes of an X3D file as zep/tests/tools/read_x3d_meshes.py reads them, one JSON object each.
std::vector<QJsonObject> X3dMeshes(const fs::path& file) {
    const fs::path reader = fs::path(KIVANO_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "zep" /
                            "tests" / "tools" / "read_x3d_meshes.py";
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QString::fromStdString(reader.string()), QString::fromStdString(file.string())});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<QJsonObject> meshes;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            meshes.push_back(QJsonDocument::fromJson(line).object());
    return meshes;
}

TEST_F(ModelViewPaneFrame, FileExportModelSceneWritesWhatTheViewDrawsInTheFormatChosen) {
    ASSERT_NE(ShowDrawnPendulum(), nullptr);
    ASSERT_FALSE(HasFailure());
    QAction* item = menutest::MenuItem(*frame->menuBar(), {"File", "Export Model Scene..."});
    ASSERT_NE(item, nullptr) << "the File menu exports the model scene";
    ASSERT_TRUE(item->isEnabled());
    const auto exportTo = [&](const fs::path& where, const QString& name, const QString& type) {
        SceneExportAnswer answer(where, name, type);
        item->trigger();
        EXPECT_TRUE(answer.Acted());
    };

    // The type chosen names the format of a bare name; a name's own extension wins.
    struct Row {
        const char* typed;
        const char* type; // empty: the dialog's first, X3D
        const char* written;
    };
    const Row rows[] = {{"pendulum", "", "pendulum.x3d"},
                        {"pendulum", "VRML files (*.wrl)", "pendulum.wrl"},
                        {"pendulum", "OpenSceneGraph files (*.osgt)", "pendulum.osgt"},
                        {"scene.wrl", "X3D files (*.x3d)", "scene.wrl"}};
    {
        MessageBoxRecorder boxes;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.typed);
            exportTo(folder, QString::fromUtf8(row.typed), QString::fromUtf8(row.type));
            EXPECT_TRUE(fs::is_regular_file(folder / row.written)) << row.written;
        }
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    }
    const std::string x3d = ReadText(folder / "pendulum.x3d");
    EXPECT_TRUE(x3d.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << x3d.substr(0, 80);
    const std::string wrl = ReadText(folder / "pendulum.wrl");
    EXPECT_TRUE(wrl.starts_with("#VRML V2.0 utf8\n")) << wrl.substr(0, 80);
    EXPECT_EQ(ReadText(folder / "scene.wrl"), wrl);
    // The OpenSceneGraph file holds the frame's arrows (cylinders and cones) and the ellipsoid.
    const std::string osgt = ReadText(folder / "pendulum.osgt");
    EXPECT_TRUE(osgt.starts_with("#Ascii Scene")) << osgt.substr(0, 80);
    for (const char* shape : {"osg::Cylinder", "osg::Cone", "osg::Sphere"})
        EXPECT_NE(osgt.find(shape), std::string::npos) << shape;

    // What the view draws: the rod's frame and inertia ellipsoid at its centre of mass, placed
    // where the loaded model puts it (theta0 0.5, l 1, the pivot at (0, 1.5, 0)). The largest
    // closed mesh is the ellipsoid, centred there to the file's six significant digits; the
    // VRML file holds the same meshes.
    const std::vector<QJsonObject> meshes = X3dMeshes(folder / "pendulum.x3d");
    ASSERT_GE(meshes.size(), 2u) << "the ellipsoid and the frame's arrows";
    const QJsonObject* largest = nullptr;
    for (const QJsonObject& mesh : meshes) {
        if (!mesh["closed"].toBool())
            continue;
        EXPECT_GT(mesh["volume"].toDouble(), 0.0) << "a closed mesh faces outwards";
        if (largest == nullptr || mesh["volume"].toDouble() > (*largest)["volume"].toDouble())
            largest = &mesh;
    }
    ASSERT_NE(largest, nullptr) << "the inertia ellipsoid is a closed mesh";
    const double com[3] = {0.5 * std::sin(0.5), 1.5 - 0.5 * std::cos(0.5), 0.0};
    for (int axis = 0; axis < 3; ++axis) {
        const double centre =
            ((*largest)["min"].toArray()[axis].toDouble() + (*largest)["max"].toArray()[axis].toDouble()) / 2;
        EXPECT_NEAR(centre, com[axis], 1e-5) << "axis " << axis;
    }
    std::size_t vrmlMeshes = 0;
    for (std::size_t at = wrl.find("geometry IndexedFaceSet"); at != std::string::npos;
         at = wrl.find("geometry IndexedFaceSet", at + 1))
        ++vrmlMeshes;
    EXPECT_EQ(vrmlMeshes, meshes.size());

    // A folder that takes no file: the failure is told with its reason, nothing is written.
    const fs::path closed = folder / "closed";
    const ClosedFolder closing(closed);
    ASSERT_TRUE(closing.IsClosed()) << "the folder could not be made read-only";
    {
        MessageBoxRecorder boxes;
        exportTo(closed, QStringLiteral("pendulum"), QString());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const std::string& text = boxes.Boxes()[0].text;
        EXPECT_TRUE(text.starts_with("The model scene could not be exported to '" +
                                     (closed / "pendulum.x3d").string() + "'. "))
            << text;
        EXPECT_TRUE(text.find("Permission denied") != std::string::npos ||
                    text.find("Read-only file system") != std::string::npos)
            << text;
        EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
    }
    EXPECT_TRUE(fs::is_empty(closed));
}

} // namespace
