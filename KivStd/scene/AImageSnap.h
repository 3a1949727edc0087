#pragma once
// AImageSnap: the image maker of one camera recorder (KivCamRecorder). At every end of a step
// that updates the model scene, a triggered recorder renders the model's scene through its
// camera into an offscreen picture of its own size and multisampling, writes it to the file its
// FileName names (the format by the extension, see zep/output/WriteImageFile.h) and counts the image.
// The application keeps one per recorder of the loaded model (made by the load with the
// recorder's pxWidth, pxHeight and AntiAlias, so a change of those takes effect at the next
// load) and deletes them at the close.
//
// The renderer (an OpenGL pixel buffer, see zep/output/AOffscreenRenderer.h) is made at the first
// triggered step after the load. Without one (no X display, no OpenGL pixel buffer) the recorder
// reports so once and neither renders nor counts until the model is loaded again.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class KivCamRecorder;
class KivViewStateSource;
namespace ZEP {
class AOffscreenRenderer;
class ZEPContainer;
struct ZEPSnapFrame;
struct ZEPView;
} // namespace ZEP

class AImageSnap {
public:
    // The text reported about a recorder that gets no renderer.
    static constexpr const char* NoContextText = "Framebuffer Object graphics context could not be created. "
                                                 "This KivCamRecorder will not export images. "
                                                 "This can occur when running on virtual machines or on a "
                                                 "remote desktop connection without a graphics "
                                                 "card (such as the Nvidia Quadro series) with driver "
                                                 "support for remote desktop OpenGL usage.  Please "
                                                 "consult the Kivano Installation Guide for instructions on "
                                                 "how to install a software OpenGL renderer.";

    AImageSnap(KivCamRecorder& recorder, int width, int height, int samples, bool alpha = false);
    ~AImageSnap();
    AImageSnap(const AImageSnap&) = delete;
    AImageSnap& operator=(const AImageSnap&) = delete;

    // The first call makes the renderer showing the container's scene (none when the container
    // is null) and answers whether it is usable; a renderer that cannot be made is reported once
    // (NoContextText, an error about the recorder). Every later call answers the same.
    bool EnsureRenderer(ZEP::ZEPContainer* container);

    // The recording of one triggered step, after EnsureRenderer answered true: the camera fills
    // the view record; with a container the camera's view state becomes current and the picture
    // is rendered and written to FileName (a failure to write is reported as an error in the
    // file about FileName, "Failed to save image data to file."). The caller holds the scene
    // lock and counts the image.
    void Record(ZEP::ZEPView& view, ZEP::ZEPContainer* container, KivViewStateSource* viewStates);

    // Renders the picture of the view record and writes it to `path` in the format of
    // `extension`: null on success or when there is nothing to do (no renderer, a failed render,
    // which is logged), else the failure text. Runs the container's viewport-dependent update
    // first when the picture's camera state asks for it.
    const char* Snap(ZEP::ZEPContainer& container, ZEP::ZEPView& view, std::string_view path,
                     std::string_view extension);
    // One frame of the picture's camera (ZEP::ZEPView::Snap) on its background (alpha 0). False
    // without a renderer or when the frame failed (logged).
    bool RenderFrame(const ZEP::ZEPSnapFrame& frame);

    // Stops and releases the renderer (the model is closed).
    void Shutdown();

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetSamples() const { return m_samples; }
    bool IsTried() const { return m_tried; }
    bool IsUsable() const { return m_usable; }
    KivCamRecorder& GetRecorder() const { return *m_recorder; }
    ZEP::AOffscreenRenderer* GetRenderer() const { return m_renderer.get(); }

private:
    // The viewport-dependent objects follow the picture's camera (force arrows, screen-sized
    // frames); false when their update failed (logged).
    bool UpdateViewportObjects(ZEP::ZEPContainer& container, const ZEP::ZEPView& view);

    int m_width;
    int m_height;
    std::unique_ptr<ZEP::AOffscreenRenderer> m_renderer;
    bool m_tried = false;
    bool m_usable = false;
    bool m_alpha;
    int m_samples;
    KivCamRecorder* m_recorder;
};

// The recorders' step at the end of a model-scene update, one AImageSnap per recorder, in list
// order: ResetTrig On sets Counter to 0; a recorder whose Trig is not On, or that has no
// renderer, is done (its Counter stays); otherwise it records (AImageSnap::Record) and its
// Counter advances, also when writing failed. `sceneContainer` answers the application's scene
// container, building it at the first call after a load (null when there is none); once there is
// one, its scene lock is taken (it is re-entrant: a caller may hold it already) and held to the
// end of the step. `viewStates` answers the source of the cameras' own view states (null without
// a container).
void RecordCameraImages(const std::vector<std::unique_ptr<AImageSnap>>& snaps,
                        const std::function<ZEP::ZEPContainer*()>& sceneContainer,
                        const std::function<KivViewStateSource*()>& viewStates);
