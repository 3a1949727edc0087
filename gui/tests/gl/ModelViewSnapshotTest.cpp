// The model view's pictures of the loaded pendulum: Export as through its file and size dialogs
// (the default name, BMP by the name's extension, the alpha channel, the cancelled dialog, a zero
// size, a picture larger than the renderer allows, a display that does not exist), the clipboard
// copy of a view 1001 pixels wide, and an image series recorded at the step ends of an analysis
// and at the user's turns of the view, with its clean-up. The files are read back by PIL and numpy
// (check_snapshot_images.py).

#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/gl/ModelViewGLSupport.h"

#include "gui/kit/StepHandoff.h"

#include "gui/shell/MessageBoxes.h"
#include "gui/views/CBitmapExportDlg.h"
#include "gui/views/CExportImageSeriesDialog.h"
#include "zep/output/AOffscreenRenderer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <osg/Camera>
#include <osg/Image>
#include <osgViewer/Viewer>

#include <cmath>
#include <functional>
#include <sstream>

namespace {

using namespace viewgltest;
using enginetest::ModalResponder;

const char* const kSnapshotAborted =
    "Framebuffer Object graphics context not created correctly. Image snapshot aborted";

// Types `name` (the offered name when null) with the folder before it into the file dialog's
// name field and presses Save; the name the dialog offered goes to `offered`.
void SaveAs(QWidget* modal, const std::filesystem::path& folder, const QString& name,
            QString* offered = nullptr) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    if (offered != nullptr)
        *offered = edit->text();
    const QString file = name.isNull() ? edit->text() : name;
    edit->setText(QString::fromStdString((folder / file.toStdString()).string()));
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::Save)
        ->click();
}

// Replaces a field's text by typing `text`.
void Type(QWidget* dialog, const char* field, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(field));
    ASSERT_NE(edit, nullptr) << field;
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void Press(QWidget* dialog, const char* button) {
    auto* push = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(push, nullptr) << button;
    push->click();
}

class ModelViewSnapshot : public ModelViewGL {
protected:
    // Runs the checks of the expectation lines through python3 (argument list, no shell).
    int Check(const std::string& lines) {
        const std::filesystem::path spec = folder / "expect.txt";
        {
            std::ofstream out(spec);
            out << lines;
        }
        const QString script =
            QString::fromStdString(std::string(KIVANO_TEST_DATA_DIR) + "/../gl/check_snapshot_images.py");
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("/usr/bin/python3"), {script, QString::fromStdString(spec.string())});
        python.waitForFinished(120000);
        output = python.readAll().toStdString();
        return python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    }
    // Export as, with the file dialog answered by `file` and the size dialog by `size`.
    void Export(const std::function<void(QWidget*)>& file, const std::function<void(QWidget*)>& size) {
        ModalResponder files("QFileDialog", file);
        std::optional<ModalResponder> sizes;
        if (size)
            sizes.emplace("CBitmapExportDlg", size);
        views.front()->OnCmdMsg(ModelViewCommand::ExportImage);
        EXPECT_TRUE(files.Acted());
        if (sizes) {
            EXPECT_TRUE(sizes->Acted());
        }
    }
    // The expectation lines of the rod's point and the corners of a picture of the view's size.
    static std::string RodAndCorners(const CModelView& view, double t, double s) {
        const osg::Vec3d window = WindowPoint(view, RodPoint(Theta(t), s));
        const int width = static_cast<int>(view.GetView().viewportWidth);
        const int height = static_cast<int>(view.GetView().viewportHeight);
        std::ostringstream lines;
        lines << "rod " << static_cast<int>(std::floor(window.x())) << " "
              << height - 1 - static_cast<int>(std::floor(window.y())) << "\n";
        for (const auto& [x, y] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}})
            lines << "background " << x << " " << y << "\n";
        return lines.str();
    }
    std::string output;
};

TEST_F(ModelViewSnapshot, ExportAsWritesThePictureOfTheChosenSizeInTheFormatOfTheName) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    MessageBoxRecorder boxes;

    // The default name and extension, at the view's size: the screen's colours at the rod's
    // points.
    QString offered;
    Export([&](QWidget* modal) { SaveAs(modal, folder, QString(), &offered); },
           [](QWidget* modal) { Press(modal, "OK"); });
    EXPECT_EQ(offered, QStringLiteral("untitled"));
    const QImage screen = view.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(screen.width(), 320);
    std::ostringstream lines;
    lines << "image " << (folder / "untitled.png").string() << " 320 240 RGB PNG\n"
          << RodAndCorners(view, 0.0, -0.25);
    for (const double s : {0.0, -0.25}) {
        const osg::Vec3d window = WindowPoint(view, RodPoint(Theta(0.0), s));
        const int x = static_cast<int>(std::floor(window.x()));
        const int y = 239 - static_cast<int>(std::floor(window.y()));
        const QColor colour = screen.pixelColor(x, y);
        lines << "pixel " << x << " " << y << " " << colour.red() << " " << colour.green() << " "
              << colour.blue() << " 0\n";
    }
    EXPECT_EQ(Check(lines.str()), 0) << output;
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_NE(view.GetSnapshots().GetOffscreenRenderer(), nullptr);
    // The offscreen camera draws only while a snapshot renders.
    EXPECT_EQ(view.GetSnapshots().GetOffscreenRenderer()->GetViewer()->getCamera()->getNodeMask(), 0u);

    // A name ending in .bmp writes a BMP; twice the ratio doubles the size.
    Export([&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("picture.bmp")); },
           [](QWidget* modal) {
               Type(modal, "SizeRatio", QStringLiteral("2"));
               Press(modal, "OK");
           });
    // The alpha channel: an RGBA PNG whose background is transparent.
    Export([&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("alpha.png")); },
           [](QWidget* modal) {
               modal->findChild<QCheckBox*>(QStringLiteral("AlphaChannel"))->setChecked(true);
               Press(modal, "OK");
           });
    std::ostringstream more;
    more << "image " << (folder / "picture.bmp").string() << " 640 480 RGB BMP\n"
         << "background 0 0\nbackground 639 479\n"
         << "image " << (folder / "alpha.png").string() << " 320 240 RGBA PNG\n"
         << "alpha 0 0 0\n"
         << RodAndCorners(view, 0.0, -0.25);
    EXPECT_EQ(Check(more.str()), 0) << output;
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(view.GetSnapshots().GetOffscreenRenderer()->HasAlpha());
}

TEST_F(ModelViewSnapshot, ACancelledOrEmptySizeOrAnImpossiblePictureWritesNoFile) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    struct Case {
        const char* name;
        std::function<void(QWidget*)> size;
        const char* box;
    };
    const Case cases[] = {
        {"cancelled.png", [](QWidget* modal) { Press(modal, "Cancel"); }, "Snapshot function canceled."},
        {"zero.png",
         [](QWidget* modal) {
             Type(modal, "Width", QStringLiteral("0"));
             Press(modal, "OK");
         },
         "Image is zero size. Snapshot function canceled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        Export([&](QWidget* modal) { SaveAs(modal, folder, QString::fromLatin1(c.name)); }, c.size);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
        EXPECT_FALSE(std::filesystem::exists(folder / c.name));
    }

    // Wider than the renderer's largest frame buffer: nothing is rendered, nothing crashes, and
    // the next snapshot renders again.
    {
        MessageBoxRecorder boxes;
        const ZEP::ZEPView& record = view.GetView();
        EXPECT_FALSE(view.GetSnapshots().RenderOffscreen(20000, 10, CModelView::ProjectionMatrix(record),
                                                         CModelView::ViewMatrix(record), 1.0f, false, 0));
        // The context is made; its frame buffers are smaller (16384 under Xvfb), so nothing is
        // drawn and no box is shown.
        ASSERT_NE(view.GetSnapshots().GetOffscreenRenderer(), nullptr);
        EXPECT_GT(view.GetSnapshots().GetOffscreenRenderer()->GetMaxSize(), 0);
        EXPECT_LT(view.GetSnapshots().GetOffscreenRenderer()->GetMaxSize(), 20000);
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_TRUE(view.GetSnapshots().RenderOffscreen(320, 240, CModelView::ProjectionMatrix(record),
                                                        CModelView::ViewMatrix(record), 1.0f, false, 0));
    }

    // A display that does not exist: the failure box and the important warning, no file; the
    // next export tries again.
    view.GetSnapshots().SetOffscreenDisplayForTests(":4711");
    {
        MessageBoxRecorder boxes;
        Export([&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("nodisplay.png")); },
               [](QWidget* modal) {
                   Type(modal, "Width", QStringLiteral("300"));
                   Press(modal, "OK");
               });
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Image Snapshot failure");
        EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("Creation of Framebuffer Object graphics context failed.\n", 0),
                  0u);
        EXPECT_GE(log.Count(kSnapshotAborted), 1) << log.Text();
        EXPECT_FALSE(std::filesystem::exists(folder / "nodisplay.png"));
        EXPECT_FALSE(view.GetSnapshots().IsOffscreenContextWorking());
    }
    view.GetSnapshots().SetOffscreenDisplayForTests("");
    {
        MessageBoxRecorder boxes;
        Export([&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("again.png")); },
               [](QWidget* modal) {
                   Type(modal, "Width", QStringLiteral("300"));
                   Press(modal, "OK");
               });
        EXPECT_TRUE(boxes.Boxes().empty());
        std::ostringstream lines;
        lines << "image " << (folder / "again.png").string() << " 300 225 RGB PNG\nbackground 0 0\n";
        EXPECT_EQ(Check(lines.str()), 0) << output;
    }
}

TEST_F(ModelViewSnapshot, CopyPutsTheWholeWidthWithoutAlphaOnTheClipboard) {
    CModelView& view = MakeView(1001, 240);
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(view.OnCmdMsg(ModelViewCommand::Copy));
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.width(), 1001);
    EXPECT_EQ(image.height(), 240);
    EXPECT_FALSE(image.hasAlphaChannel());
    // The rightmost column is the background, as on the screen; the rod shows where it does there.
    const QImage screen = view.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    const QImage copied = image.convertToFormat(QImage::Format_RGB888);
    for (const auto& [x, y] : {std::pair{1000, 0}, {1000, 239}, {0, 120}})
        EXPECT_EQ(copied.pixelColor(x, y), QColor(230, 230, 240)) << x << "," << y;
    const osg::Vec3d window = WindowPoint(view, RodPoint(Theta(0.0), -0.25));
    const int x = static_cast<int>(std::floor(window.x()));
    const int y = 239 - static_cast<int>(std::floor(window.y()));
    EXPECT_EQ(copied.pixelColor(x, y), screen.pixelColor(x, y));
    EXPECT_FALSE(Background(
        {copied.pixelColor(x, y).red(), copied.pixelColor(x, y).green(), copied.pixelColor(x, y).blue()}));
}

// One step-end frame of the recorded analysis.
struct SeriesStep {
    int step;
    int counter;
    osg::Vec3d tip;
};

TEST_F(ModelViewSnapshot, ASeriesWritesOneNumberedFilePerStepEndAndNoDeletesIt) {
    double now = 0.0;
    ModelViewDrawing::SetClockForTests([&] { return now; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 3;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    std::vector<std::pair<bool, int>> told;
    view.GetSnapshots().SetRecordingHandler(
        [&](bool recording, int frames) { told.emplace_back(recording, frames); });

    {
        ModalResponder names("CExportImageSeriesDialog",
                             [&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("walk.png")); });
        ModalResponder size("CBitmapExportDlg", [](QWidget* modal) { Press(modal, "OK"); });
        view.OnCmdMsg(ModelViewCommand::Record);
    }
    ASSERT_TRUE(view.GetSnapshots().IsRecording());
    // While the series records, the worker hands every step over to the windows.
    EXPECT_TRUE(StepHandoff::IsEveryStepRecorded());
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().baseFileName, (folder / "walk_nnnn.png").string());
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().extension, "png");
    EXPECT_FALSE(view.GetCommandState(ModelViewCommand::Record).enabled);
    EXPECT_TRUE(view.GetCommandState(ModelViewCommand::StopRecording).enabled);
    EXPECT_TRUE(view.GetCommandState(ModelViewCommand::RecordingIndicator).checked);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(true, 0));
    // A repaint from the camera the series started with shows nothing new.
    view.Redraw(true);
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().frameCounter, 0);

    // Every step is over the time budget: a recording draws them all the same. A repaint between
    // two step ends (the worker running) is no frame of the series.
    std::vector<SeriesStep> steps;
    std::vector<int> afterRepaint;
    beforeNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!IsOperationStepFrame(code) || phase.stepCount != 3)
            return;
        ModelViewTimeBudget& budget = view.GetDrawing().GetTimeBudget();
        budget.restartWindow = false;
        budget.sceneWasMissing = false;
        budget.windowStart = now;
        budget.accumulated = 1.0;
        now += 2.0;
    };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!IsOperationStepFrame(code) || phase.stepCount != 3)
            return;
        steps.push_back({phase.step, view.GetSnapshots().GetImageSeries().frameCounter,
                         WindowPoint(view, RodPoint(Theta(phase.step / 2.0), -0.4))});
        const std::int64_t drawn = view.GetModelFrameCount();
        view.Redraw(true);
        EXPECT_GT(view.GetModelFrameCount(), drawn);
        afterRepaint.push_back(view.GetSnapshots().GetImageSeries().frameCounter);
    };
    Run("Study.Kinematics");
    beforeNotify = nullptr;
    afterNotify = nullptr;
    ASSERT_EQ(steps.size(), 3u);
    // Exactly one file per step end: the frames the analysis's start and end draw are none.
    const int frames = view.GetSnapshots().GetImageSeries().frameCounter;
    EXPECT_EQ(frames, 3);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].step, static_cast<int>(i));
        EXPECT_EQ(steps[i].counter, static_cast<int>(i) + 1);
        EXPECT_EQ(afterRepaint[i], steps[i].counter);
    }
    EXPECT_EQ(told.back(), std::make_pair(true, 3));
    std::ostringstream lines;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SeriesStep& s = steps[i];
        lines << "image " << (folder / ("walk_000" + std::to_string(i) + ".png")).string()
              << " 320 240 RGB PNG\nbackground 0 0\nrod " << static_cast<int>(std::floor(s.tip.x())) << " "
              << 239 - static_cast<int>(std::floor(s.tip.y())) << "\n";
    }
    lines << "count " << folder.string() << " walk_????.png 3\n";
    EXPECT_EQ(Check(lines.str()), 0) << output;

    // With the worker idle, a repaint from the same camera writes nothing; the user turning the
    // view writes a frame per new camera.
    view.Redraw(true);
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().frameCounter, 3);
    view.OnCmdMsg(ModelViewCommand::Rotate90);
    RunUntil([&] { return view.GetSnapshots().GetImageSeries().frameCounter == 4; });
    view.Redraw(true);
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().frameCounter, 4);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "walk_0003.png"));
    EXPECT_EQ(told.back(), std::make_pair(true, 4));
    const int recorded = view.GetSnapshots().GetImageSeries().frameCounter;

    // Stop: the keep question, answered No, deletes the files.
    {
        MessageBoxRecorder boxes({MessageBoxAnswer::No});
        view.OnCmdMsg(ModelViewCommand::StopRecording);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Do you want to keep series : " + (folder / "walk_nnnn.png").string() +
                      " \nconsisting of " + std::to_string(recorded) + " image files?");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Export Series Of Image Files");
        EXPECT_EQ(boxes.Boxes()[0].buttons, MessageBoxButtons::YesNo);
    }
    EXPECT_FALSE(view.GetSnapshots().IsRecording());
    EXPECT_FALSE(StepHandoff::IsEveryStepRecorded());
    EXPECT_EQ(told.back(), std::make_pair(false, recorded));
    for (int i = 0; i < recorded; ++i)
        EXPECT_FALSE(
            std::filesystem::exists(SeriesFrameName(view.GetSnapshots().GetImageSeries().baseFileName, i)))
            << i;
    EXPECT_TRUE(view.GetCommandState(ModelViewCommand::Record).enabled);
    EXPECT_FALSE(view.GetCommandState(ModelViewCommand::StopRecording).enabled);
}

TEST_F(ModelViewSnapshot, ASeriesCountsFilesItCannotDeleteAndNumbersBeyondFourDigits) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });

    // A size below one pixel is refused when the series starts.
    {
        MessageBoxRecorder boxes;
        ModalResponder names("CExportImageSeriesDialog",
                             [&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("walk.png")); });
        ModalResponder size("CBitmapExportDlg", [](QWidget* modal) {
            Type(modal, "Height", QStringLiteral("0"));
            Press(modal, "OK");
        });
        view.OnCmdMsg(ModelViewCommand::Record);
        EXPECT_FALSE(view.GetSnapshots().IsRecording());
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Image is zero size. Snapshot function canceled."});
    }
    {
        ModalResponder names("CExportImageSeriesDialog",
                             [&](QWidget* modal) { SaveAs(modal, folder, QStringLiteral("walk.png")); });
        ModalResponder size("CBitmapExportDlg", [](QWidget* modal) {
            Type(modal, "Width", QStringLiteral("160"));
            Press(modal, "OK");
        });
        view.OnCmdMsg(ModelViewCommand::Record);
    }
    ASSERT_TRUE(view.GetSnapshots().IsRecording());
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().width, 160);
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().height, 120);
    view.GetSnapshots().SetRecording(false); // the test draws the frames itself
    const std::string base = view.GetSnapshots().GetImageSeries().baseFileName;
    view.GetSnapshots().GetImageSeries().frameCounter = 0;
    for (int i = 0; i < 3; ++i)
        view.GetSnapshots().CaptureSeriesFrame();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::is_regular_file(SeriesFrameName(base, i))) << i;
    // A non-empty folder in place of the second file.
    const std::filesystem::path second = SeriesFrameName(base, 1);
    std::filesystem::remove(second);
    std::filesystem::create_directories(second / "inside");
    view.GetSnapshots().SetRecording(true);
    {
        MessageBoxRecorder boxes({MessageBoxAnswer::No});
        view.GetSnapshots().StopImageSeries();
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[1].text, "Failed to remove 1 out of 3 recorded files");
        EXPECT_EQ(boxes.Boxes()[1].caption, "Export Series Of Image Files");
    }
    EXPECT_FALSE(std::filesystem::exists(SeriesFrameName(base, 0)));
    EXPECT_TRUE(std::filesystem::is_directory(second));

    // The counter formats with at least four digits.
    view.GetSnapshots().GetImageSeries().frameCounter = 12345;
    view.GetSnapshots().CaptureSeriesFrame();
    std::ostringstream lines;
    lines << "image " << (folder / "walk_12345.png").string() << " 160 120 RGB PNG\nbackground 0 0\n";
    EXPECT_EQ(Check(lines.str()), 0) << output;
    EXPECT_EQ(view.GetSnapshots().GetImageSeries().frameCounter, 12346);
}

} // namespace
