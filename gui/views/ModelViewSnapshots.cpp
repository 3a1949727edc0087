/*
 * Single images, clipboard copies and recorded series share one route here: the view record
 * supplies the matrices, RenderOffscreen draws the scene into the offscreen renderer's image, and
 * the caller then writes or copies that image. The renderer and its image are kept between calls,
 * so a picture has to be used before the next one is rendered. A series begins in
 * StartImageSeries, receives its frames through TakeDrawnFrame and ends in StopImageSeries. It
 * shares the series record, the last camera and the recording flag, which also registers the view
 * as a step recorder.
 */
#include "gui/views/ModelViewSnapshots.h"

#include "gui/kit/StepHandoff.h"

#include "KivStd/scene/KivScene.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/LogPrintf.h"
#include "gui/kit/WorkerNotify.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/views/CBitmapExportDlg.h"
#include "gui/views/CExportImageSeriesDialog.h"
#include "gui/views/CModelView.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/output/AOffscreenRenderer.h"
#include "zep/output/WriteImageFile.h"
#include "zep/scene/ZEPContainer.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QStringList>

#include <osg/Camera>
#include <osg/Image>
#include <osg/Matrixd>
#include <osgViewer/Viewer>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace {

const char* const kSnapshotFailureCaption = "Image Snapshot failure";
const char* const kSnapshotFailureText =
    "Creation of Framebuffer Object graphics context failed.\nThis error may be caused by using a graphics "
    "adapter which is incompatible with OpenGL 3.0.\nAnother cause of this error can be that the Kivano "
    "Modeling System is running through a remote desktop connection which doesn't support the required "
    "OpenGL functionality. Please consult the Kivano Installation Guide for instructions on how to install a "
    "software OpenGL renderer.";
const char* const kSnapshotAborted =
    "Framebuffer Object graphics context not created correctly. Image snapshot aborted";
const char* const kSeriesCaption = "Export Series Of Image Files";

// The wait cursor for as long as the object lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take one override too many off Qt's cursor
    // stack.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Logs a failure of the offscreen frame: a user message with the context below it, any other
// exception as an unknown error of the snapshot.
void LogSnapshotFailure() {
    const char* const context = "Model View ImageSnap";
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type. This
        // is valid only inside a catch block; called with no exception in flight, the bare throw
        // ends the program.
        throw;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        LogPrintf(message.GetLogTarget(), "  %s\n", context);
    } catch (...) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        // The string view points into `text`, which therefore has to outlive this call. An
        // exception without a message passes nullopt instead.
        AUsrIO::AUsrMsg::WriteToLog(
            ASystemMessages::AError_UnknownError(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                                 "ImageSnap was unable to generate image.", context));
    }
}

// The projection and view matrices of the view record, side by side.
std::array<double, 32> CameraOf(const ZEP::ZEPView& view) {
    const osg::Matrixd projection = CModelView::ProjectionMatrix(view);
    const osg::Matrixd viewMatrix = CModelView::ViewMatrix(view);
    std::array<double, 32> camera{};
    std::copy_n(projection.ptr(), 16, camera.begin());
    std::copy_n(viewMatrix.ptr(), 16, camera.begin() + 16);
    return camera;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

ModelViewSnapshots::ModelViewSnapshots(CModelView& view) : m_view(view) {}

ModelViewSnapshots::~ModelViewSnapshots() {
    // A view destroyed while it records still takes its step recorder back; otherwise the
    // registration would outlive it.
    MarkRecording(false);
}

void ModelViewSnapshots::MarkRecording(bool recording) {
    // The early return keeps AddEveryStepRecorder and RemoveEveryStepRecorder in pairs: marking
    // the same state twice, as a stop followed by the destructor does, changes the registration
    // once.
    if (recording == m_recording)
        return;
    m_recording = recording;
    if (recording)
        StepHandoff::AddEveryStepRecorder();
    else
        StepHandoff::RemoveEveryStepRecorder();
}

void ModelViewSnapshots::Shutdown() {
    if (m_offscreen != nullptr)
        m_offscreen->Shutdown();
    // With the pointer null, a later RenderOffscreen takes the size as different and builds a new
    // renderer.
    m_offscreen.reset();
}

int ModelViewSnapshots::SnapshotAntiAlias() const {
    return ViewerHost::SamplesForAntiAlias(
        ViewerHost::AntiAliasSetting(!m_view.IsModelView(), m_view.GetApplication()));
}

void ModelViewSnapshots::NotifyRecording() {
    // The handler is optional; calling an empty std::function would throw.
    if (m_recordingHandler)
        m_recordingHandler(m_recording, m_series.frameCounter);
}

bool ModelViewSnapshots::RenderOffscreen(int width, int height, const osg::Matrixd& projection,
                                         const osg::Matrixd& viewMatrix, float sizeRatio, bool alpha,
                                         int samples) {
    // A model view's picture depends on the view record alone; the ratio scales a chart's texts.
    (void)sizeRatio;
    // No picture of no pixels: the renderer is not asked for one.
    if (width < 1 || height < 1)
        return false;
    QOpenGLContext* const widgetContext = m_view.context();
    // Noted before anything touches the offscreen context, because afterwards it could no longer
    // be told whether the widget's context was the current one.
    const bool widgetCurrent = widgetContext != nullptr && QOpenGLContext::currentContext() == widgetContext;
    // Whatever happens below, the widget's context is current again afterwards when it was.
    struct RestoreContext {
        CModelView* view;
        bool current;
        // Being a destructor, this also runs on the early returns below, such as the one after a
        // failed context. When the widget's context was not current at the start, nothing is made
        // current here.
        ~RestoreContext() {
            if (current) {
                view->context()->doneCurrent();
                view->makeCurrent();
            }
        }
    } restore{&m_view, widgetCurrent};

    const bool sizeDiffers =
        m_offscreen == nullptr || m_offscreen->GetWidth() != width || m_offscreen->GetHeight() != height;
    // The flag stays false until a context of the new size has been made, so a failure below
    // cannot leave the old size's success standing.
    if (sizeDiffers)
        m_offscreenWorks = false;
    // Three outcomes follow. After an 800 x 600 picture without alpha, a request for the same size
    // and samples reuses everything; the same size with alpha goes to SetAttachment; 400 x 300
    // replaces the whole renderer. The first call creates one, since there is no renderer yet.
    const bool attachmentNeeded =
        sizeDiffers || samples != m_attachmentSamples || alpha != m_attachmentAlpha || m_offscreenMustCreate;
    if (attachmentNeeded && (sizeDiffers || m_offscreenMustCreate)) {
        if (m_offscreen != nullptr)
            m_offscreen->Shutdown();
        m_offscreen.reset();
        // The new renderer stays local until its context exists. On failure it is destroyed on
        // return and m_offscreen remains null.
        auto renderer = std::make_unique<ZEP::AOffscreenRenderer>(width, height, alpha, samples);
        renderer->SetDisplayName(m_offscreenDisplay);
        if (!renderer->CreateContext()) {
            // The next snapshot tries again.
            m_offscreenMustCreate = true;
            ShowMessageBox(kSnapshotFailureText, kSnapshotFailureCaption, MessageBoxIcon::Error);
            KivlangApp* app = m_view.GetApplication();
            KivErrorInObject_IncompleteCodedError(app != nullptr ? &app->GetMainFolder() : nullptr,
                                                  kSnapshotAborted, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
            return false;
        }
        m_offscreen = std::move(renderer);
        m_offscreenMustCreate = false;
        m_offscreenWorks = true;
        // Remembered so that the next call can tell whether samples or alpha have changed.
        m_attachmentSamples = samples;
        m_attachmentAlpha = alpha;
    } else if (attachmentNeeded) {
        m_offscreen->SetAttachment(alpha, samples);
        m_attachmentSamples = samples;
        m_attachmentAlpha = alpha;
    }
    if (!m_offscreenWorks)
        return false;

    ZEP::ZEPContainer* container = m_view.ViewContainer();
    ViewerHost* host = m_view.GetViewerHost();
    // The viewer's scene root comes first; the container's root node stands in when there is no
    // host or the host has no root.
    osg::Node* scene = host != nullptr ? host->GetSceneRoot() : nullptr;
    if (scene == nullptr && container != nullptr)
        scene = container->GetRootNode();
    if (m_offscreen->GetScene() != scene)
        m_offscreen->SetScene(scene);
    osg::Camera* camera = m_offscreen->GetViewer()->getCamera();
    const KivRGB& background = m_view.Properties().GetScene().GetBackgroundColor();
    const osg::Vec4 clear(background.Data()[0], background.Data()[1], background.Data()[2], 0.0f);
    bool rendered = false;
    // A camera with node mask 0 is skipped by OSG's traversals. The mask is opened for this one
    // frame and closed again below, also after an exception, since the handler does not rethrow.
    camera->setNodeMask(~0u);
    try {
        // A default-constructed lock owns nothing, so a view without a container renders unlocked.
        // Otherwise the container stays locked for the whole frame and is released before the
        // handler logs a failure.
        std::unique_lock<ZEP::ZEPContainer> lock;
        if (container != nullptr)
            lock = std::unique_lock<ZEP::ZEPContainer>(*container);
        rendered = m_offscreen->RenderFrame(projection, viewMatrix, clear);
    } catch (...) {
        LogSnapshotFailure();
        rendered = false;
    }
    camera->setNodeMask(0u);
    return rendered;
}

bool ModelViewSnapshots::SaveImage(const osg::Image& image, const std::string& path,
                                   const std::string& extension) {
    // The writer answers null for success and otherwise the text to show.
    const char* failure = ZEP::WriteImageFile(image, path, extension, true);
    if (failure == nullptr)
        return true;
    ShowMessageBox(failure);
    return false;
}

void ModelViewSnapshots::ExportImage() {
    QFileDialog dialog(&m_view);
    dialog.setObjectName(QStringLiteral("ExportImageFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt appends this suffix when the typed name has none: "untitled" becomes "untitled.png", so
    // the format passed on below is "png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    QStringList filters;
    for (const std::string& filter : FileFilterToQt(CExportImageSeriesDialog::ImageFilter))
        filters << QString::fromStdString(filter);
    dialog.setNameFilters(filters);
    dialog.setWindowTitle(QStringLiteral("Export Image File"));
    dialog.selectFile(QStringLiteral("untitled"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo chosen(dialog.selectedFiles().first());
    // The format follows the text after the last dot of the chosen name, not the selected filter:
    // "a.b.jpg" gives "jpg".
    SnapshotToFile(chosen.absoluteFilePath().toStdString(), chosen.suffix().toStdString());
}

void ModelViewSnapshots::SnapshotToFile(const std::string& path, const std::string& extension) {
    ZEP::ZEPView& record = m_view.GetView();
    // The record has to be loaded first, because the dialog's proposed size and both matrices are
    // read from it.
    m_view.LoadCameraIntoView(record);
    CBitmapExportDlg dialog(static_cast<int>(record.viewportWidth), static_cast<int>(record.viewportHeight),
                            SnapshotAntiAlias(), DialogParent());
    if (dialog.DoModal() != CBitmapExportDlg::IdOk) {
        ShowMessageBox("Snapshot function canceled.");
        return;
    }
    if (dialog.GetWidth() < 1 || dialog.GetHeight() < 1) {
        ShowMessageBox("Image is zero size. Snapshot function canceled.");
        return;
    }
    // Created after the dialog has closed, so the user does not answer it under the wait cursor.
    const WaitCursor wait;
    if (RenderOffscreen(dialog.GetWidth(), dialog.GetHeight(), CModelView::ProjectionMatrix(record),
                        CModelView::ViewMatrix(record), dialog.GetSizeRatio(), dialog.GetAlphaChannel(),
                        ViewerHost::SamplesForAntiAlias(dialog.GetAntiAlias())))
        SaveImage(*m_offscreen->GetImage(), path, extension);
}

bool ModelViewSnapshots::CopyToClipboard(double scale) {
    const WaitCursor wait;
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    // Both casts cut off fractions: a width of 333 at scale 1.5 gives 499. A scale small enough to
    // give 0 makes RenderOffscreen answer false, and the clipboard keeps its content.
    const int width = static_cast<int>(static_cast<int>(record.viewportWidth) * scale);
    const int height = static_cast<int>(static_cast<int>(record.viewportHeight) * scale);
    if (!RenderOffscreen(width, height, CModelView::ProjectionMatrix(record), CModelView::ViewMatrix(record),
                         static_cast<float>(scale), false, SnapshotAntiAlias()))
        return false;
    const osg::Image& image = *m_offscreen->GetImage();
    // The rendered rows come bottom first, packed without gaps; the clipboard's picture is the
    // whole width, top row first, without alpha.
    QImage picture(image.s(), image.t(), QImage::Format_RGB888);
    // In a picture 300 rows high, row 0 is read from source row 299. Rows are copied one by one
    // because QImage pads each line to four bytes: 333 pixels take 999 bytes in a line of 1000.
    for (int row = 0; row < image.t(); ++row)
        std::copy_n(image.data(0, image.t() - 1 - row), static_cast<std::size_t>(image.s()) * 3,
                    picture.scanLine(row));
    QGuiApplication::clipboard()->setImage(picture);
    return true;
}

bool ModelViewSnapshots::StartImageSeries() {
    CExportImageSeriesDialog names(&m_view);
    if (names.exec() != QDialog::Accepted)
        return false;
    const std::string extension = Lower(names.GetFileExt());
    const std::string baseFileName = names.GetSeriesName();
    ZEP::ZEPView& record = m_view.GetView();
    m_view.LoadCameraIntoView(record);
    CBitmapExportDlg size(static_cast<int>(record.viewportWidth), static_cast<int>(record.viewportHeight),
                          SnapshotAntiAlias(), DialogParent());
    if (size.DoModal() != CBitmapExportDlg::IdOk)
        return false;
    // A series of pictures without pixels would only count frames it cannot write.
    if (size.GetWidth() < 1 || size.GetHeight() < 1) {
        ShowMessageBox("Image is zero size. Snapshot function canceled.");
        return false;
    }
    // The record is changed only after both dialogs were accepted with a usable size, so a
    // cancelled start leaves the previous series' names and count as they were.
    m_series.extension = extension;
    m_series.baseFileName = baseFileName;
    m_series.width = size.GetWidth();
    m_series.height = size.GetHeight();
    m_series.alpha = size.GetAlphaChannel();
    m_series.samples = ViewerHost::SamplesForAntiAlias(size.GetAntiAlias());
    m_series.frameCounter = 0;
    // The camera the series starts with: a frame from the same camera adds nothing while the
    // worker is idle.
    m_seriesCamera = CameraOf(record);
    MarkRecording(true);
    return true;
}

void ModelViewSnapshots::OnRecord() {
    // The flag is tested first, so a second Record during a series opens no dialog.
    if (m_recording || !StartImageSeries())
        return;
    NotifyRecording();
    m_view.UpdateCommandActions();
}

bool ModelViewSnapshots::SeriesTakesFrame(bool stepFrame) const {
    if (stepFrame)
        return true;
    // While the engine is busy, only step frames count, so repaints between steps add no pictures.
    // Without an engine instance the worker is taken as idle and the camera decides.
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine != nullptr && !engine->IsIdle())
        return false;
    return CameraOf(m_view.GetView()) != m_seriesCamera;
}

void ModelViewSnapshots::TakeDrawnFrame(bool stepFrame) {
    if (!m_recording || !SeriesTakesFrame(stepFrame))
        return;
    CaptureSeriesFrame();
    NotifyRecording();
}

void ModelViewSnapshots::CaptureSeriesFrame() {
    const ZEP::ZEPView& record = m_view.GetView();
    // Stored before rendering, so a failed picture is not tried again on each repaint from the
    // same camera.
    m_seriesCamera = CameraOf(record);
    const bool rendered =
        RenderOffscreen(m_series.width, m_series.height, CModelView::ProjectionMatrix(record),
                        CModelView::ViewMatrix(record), 1.0f, m_series.alpha, m_series.samples);
    // The name uses the counter before it advances, so numbering starts at 0. If the second of
    // three pictures cannot be rendered, its number is left out and the counter still ends at 3.
    const std::string file = SeriesFrameName(m_series.baseFileName, m_series.frameCounter);
    ++m_series.frameCounter;
    if (rendered)
        SaveImage(*m_offscreen->GetImage(), file, m_series.extension);
}

void ModelViewSnapshots::StopImageSeries() {
    // Recording ends before the question is asked, so frames drawn while the box is open are not
    // added to the series.
    MarkRecording(false);
    NotifyRecording();
    m_view.UpdateCommandActions();
    char text[4096];
    std::snprintf(text, sizeof text, "Do you want to keep series : %s \nconsisting of %i image files?",
                  m_series.baseFileName.c_str(), m_series.frameCounter);
    // Only an explicit No goes on to the deletion; any other answer keeps the files.
    if (ShowMessageBox(text, kSeriesCaption, MessageBoxIcon::Warning, MessageBoxButtons::YesNo) !=
        MessageBoxAnswer::No)
        return;
    int failures = 0;
    for (int frame = 0; frame < m_series.frameCounter; ++frame) {
        std::error_code error;
        // The names are rebuilt from 0 to the counter minus one, as in CaptureSeriesFrame. The
        // error_code overload reports through its result instead of throwing, so one failure does
        // not stop the loop; a name without a file answers false and is counted too.
        if (!std::filesystem::remove(SeriesFrameName(m_series.baseFileName, frame), error) || error)
            ++failures;
    }
    if (failures == 0)
        return;
    std::snprintf(text, sizeof text, "Failed to remove %i out of %i recorded files", failures,
                  m_series.frameCounter);
    ShowMessageBox(text, kSeriesCaption, MessageBoxIcon::Warning);
}

QWidget* ModelViewSnapshots::DialogParent() const {
    return m_view.parentWidget() != nullptr ? m_view.parentWidget() : &m_view;
}
