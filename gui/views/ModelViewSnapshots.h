#pragma once
// The model view's pictures: "Export as..." (32935) asks for a file and a size and writes one
// image; Copy puts the view's picture on the clipboard; Record... (32823) asks for a series name
// and a size, after which every frame the series takes is written as the series' next numbered
// file; Stop Recording (32907) asks whether to keep the files. Every picture renders the view's
// camera offscreen at a size of its own, on the view's background colour.
//
// The frames a series takes: the frame drawn at every step end of a running operation (the
// frame drawn for the scene's step-end update, never skipped by the time budget; not those of
// the operations it runs inside itself) and of the replay player (RedrawStep), and, while no
// operation runs, every frame drawn from a camera other than the last written one (the user
// turning, moving or zooming the view); repaints that show nothing new write nothing. The view's
// drawing hands each frame it drew to TakeDrawnFrame.
//
// A part of CModelView, which owns it and routes the commands to it; user-interface thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>

class CModelView;
class QWidget;
namespace osg {
class Image;
class Matrixd;
} // namespace osg
namespace ZEP {
class AOffscreenRenderer;
}

// An image series being recorded (or the last one): the file name with "nnnn" where the frame
// numbers go, the extension in lower case, the picture's size, alpha and multisampling, and the
// frames written so far (kept after the stop until the next start).
struct ImageSeriesRecord {
    std::string baseFileName;
    std::string extension;
    int width = 0;
    int height = 0;
    int frameCounter = 0;
    bool alpha = false;
    int samples = 0;
};

class ModelViewSnapshots {
public:
    explicit ModelViewSnapshots(CModelView& view);
    ~ModelViewSnapshots();
    ModelViewSnapshots(const ModelViewSnapshots&) = delete;
    ModelViewSnapshots& operator=(const ModelViewSnapshots&) = delete;

    // Export as...: asks for a file and writes one image (SnapshotToFile).
    void ExportImage();
    // Asks for size, anti-aliasing and alpha and writes one image to `path` in the format of
    // `extension`; the cancelled dialog and a zero size are told in a message box.
    void SnapshotToFile(const std::string& path, const std::string& extension);
    // Renders at the view's size times `scale` without alpha and puts the picture, as wide as
    // rendered, on the clipboard. False when nothing was rendered.
    bool CopyToClipboard(double scale);

    // Asks for the series name and size and starts the series: true when it started. A size
    // below one pixel is refused as Export as refuses it.
    bool StartImageSeries();
    // Record...: starts a series and tells the pane (the recording handler).
    void OnRecord();
    // Stop Recording: tells the pane, asks whether to keep the files, and deletes them when not
    // (a file that cannot be deleted is counted and told at the end).
    void StopImageSeries();
    // Writes the series' next frame (the view's current camera); the counter advances whether
    // or not the picture could be rendered.
    void CaptureSeriesFrame();
    // Whether the frame just drawn is one of the series': a step end's frame (`stepFrame`: of a
    // running operation, or RedrawStep), or, while the worker is idle, a frame whose camera
    // differs from the one the series last wrote (or started with).
    bool SeriesTakesFrame(bool stepFrame) const;
    // A frame the view drew: while recording, a frame the series takes is also its next picture,
    // and the pane's counter follows.
    void TakeDrawnFrame(bool stepFrame);
    // The pane's way to follow the recording: called with true and 0 at the start, with true and
    // the frames written after each frame, with false and the frames written at the stop.
    void SetRecordingHandler(std::function<void(bool recording, int frames)> handler) {
        m_recordingHandler = std::move(handler);
    }
    bool IsRecording() const { return m_recording; }
    // A test's way to have the view record (or not) without the dialogs.
    void SetRecording(bool recording) { MarkRecording(recording); }
    ImageSeriesRecord& GetImageSeries() { return m_series; }

    // Renders the scene offscreen at width x height through the matrices on the background
    // colour, into the renderer's image (RGBA with `alpha`, `samples` multisamples): the context
    // is made again only for a new size, the image again for new samples or alpha. False when
    // nothing was rendered (a context that cannot be made is told in a box and an important
    // warning; the next call tries again). The widget's own context is current again afterwards
    // when it was before.
    bool RenderOffscreen(int width, int height, const osg::Matrixd& projection,
                         const osg::Matrixd& viewMatrix, float sizeRatio, bool alpha, int samples);
    // Writes the image in the format of `extension` (an RGBA image keeps its alpha where the
    // format has one); the writer's failure is told in a message box and answers false.
    bool SaveImage(const osg::Image& image, const std::string& path, const std::string& extension);
    // Ends the offscreen context (the view's end).
    void Shutdown();

    // The offscreen renderer (null before the first picture); what the tests read.
    ZEP::AOffscreenRenderer* GetOffscreenRenderer() const { return m_offscreen.get(); }
    bool IsOffscreenContextWorking() const { return m_offscreenWorks; }
    // The X display the offscreen context is made on; empty for DISPLAY's (a test's way to ask
    // for a display that does not exist).
    void SetOffscreenDisplayForTests(std::string display) { m_offscreenDisplay = std::move(display); }

private:
    // The "AntiAlias" setting of the view's kind, clamped to 0..16.
    int SnapshotAntiAlias() const;
    void NotifyRecording();
    // The series records or stops; while it records, the worker hands every step over
    // (StepHandoff), so that the series has each step's frame.
    void MarkRecording(bool recording);
    // The parent of the size dialogs: the view's pane, else the view.
    QWidget* DialogParent() const;

    CModelView& m_view;
    std::unique_ptr<ZEP::AOffscreenRenderer> m_offscreen;
    bool m_offscreenMustCreate = true;
    bool m_offscreenWorks = false;
    int m_attachmentSamples = 0;
    bool m_attachmentAlpha = false;
    std::string m_offscreenDisplay;
    bool m_recording = false;
    ImageSeriesRecord m_series;
    // The projection and view matrices of the series' last frame (or of its start).
    std::array<double, 32> m_seriesCamera{};
    std::function<void(bool, int)> m_recordingHandler;
};
