#pragma once
// The model view's drawing: the frame the view draws at every paint, and the step's frame.
//
// A frame, on the user-interface thread: the drawing context checked once per process, the time
// budget's decision (ModelViewTimeBudget), then the scene container's passes (ZEP::RunFramePasses:
// the model's data lock first, taken only when free, then the scene lock), a fit of the camera
// when one was asked for, and the camera with its projection and view matrix and one viewer frame
// under the scene lock; a frame an image series takes is written after it (ModelViewSnapshots).
// A view without a built scene, without drawings or with a broken scene draws its background
// alone; an inactive view or one without a viewer draws nothing. A failing pass or frame is
// logged, marks the scene broken, and has the view recreate it once. However a frame ends (drawn,
// skipped, refused, failed, or left by an exception), its bookkeeping is done once, by its
// ModelViewFrameGuard.
//
// The step's frame: at a step end of a running operation the view asks for a paint and the worker
// goes on (RequestStepFrame); the paint draws the scene graph as the worker's step end left it,
// the model's data lock being the worker's. A frame the time budget refuses is skipped at once,
// without a paint. While an image series records, the view draws the
// model's present state, read afresh, before the worker goes on (DrawModelState).
//
// A part of CModelView, which owns it; user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CModelView;
namespace ZEP {
class ZEPContainer;
struct FrameRequest;
struct ViewportState;
} // namespace ZEP

// The share of wall-clock time a view's updates may take while the worker runs: a measuring
// window restarts whenever the engine is idle, the mouse moves the view, the scene was missing,
// or a load or operation begins or ends; within a window a frame is allowed when the time spent
// so far over the window's length is not above the limit. An update's time is its wall-clock
// time, or the CPU time the program took during it outside the worker's thread when that is more
// (a software renderer draws a frame on every core).
struct ModelViewTimeBudget {
    double accumulated = 0.0; // seconds spent in updates in this window
    double elapsed = 0.0;     // the window's length so far, seconds
    bool restartWindow = true;
    bool sceneWasMissing = false;
    double windowStart = 0.0; // the clock's seconds

    // Whether the frame starting at `now` may draw; restarts the window as the rule says.
    bool Allow(double now, bool idle, bool inMouseMove, double limit);
    // Counts an update's time (drawn or skipped).
    void Add(double seconds) { accumulated += seconds; }
    // A load began or ended, an operation ended.
    void Restart() {
        accumulated = elapsed = 0.0;
        restartWindow = true;
    }
};

// What a view keeps of its frames: written as each frame ends (ModelViewFrameGuard), read by the
// next frame, the update bus and the tests.
struct ModelViewFrameBooks {
    // True from the time budget's yes to the frame's end.
    bool busy = false;
    // The last frame was skipped by the time budget.
    bool drawSkipped = false;
    // A paint arrived while a frame was drawn; it is passed on after the frame.
    bool paintPending = false;
    // The paints that arrived while a frame was drawn, since the last model frame.
    int paintWhileBusy = 0;
    // The time budget, which counts the time of every frame.
    ModelViewTimeBudget budget;
};

// The bookkeeping of one frame, done once when the guard ends, whichever way the frame ends (a
// return of any kind, or an exception): the view is no longer busy when the frame made it busy
// (Begin); the skipped flag says whether the time budget skipped this frame (Skip); the frame's
// time, from the guard's start to its end on `clock` (or on `cpuClock`, the CPU time outside the
// worker's thread, when given and more), is counted in the time budget; then a paint that arrived
// during the frame is passed on (`showPending`, which finds the view no longer busy). The guard
// keeps references: the books, the clocks and showPending outlive it.
class ModelViewFrameGuard {
public:
    ModelViewFrameGuard(ModelViewFrameBooks& books, const std::function<double()>& clock,
                        const std::function<void()>& showPending,
                        const std::function<double()>* cpuClock = nullptr);
    ~ModelViewFrameGuard();
    ModelViewFrameGuard(const ModelViewFrameGuard&) = delete;
    ModelViewFrameGuard& operator=(const ModelViewFrameGuard&) = delete;

    // The clock's time when the frame started.
    double Start() const { return m_start; }
    // The frame draws: the view is busy until the guard ends.
    void Begin();
    // The time budget skipped the frame.
    void Skip() { m_skipped = true; }

private:
    ModelViewFrameBooks& m_books;
    const std::function<double()>& m_clock;
    const std::function<void()>& m_showPending;
    const std::function<double()>* m_cpuClock;
    double m_start;
    double m_cpuStart;
    bool m_began = false;
    bool m_skipped = false;
};

class ModelViewDrawing {
public:
    explicit ModelViewDrawing(CModelView& view);
    ModelViewDrawing(const ModelViewDrawing&) = delete;
    ModelViewDrawing& operator=(const ModelViewDrawing&) = delete;

    // The paint: before the worker's first notification the window's colour alone; otherwise a
    // frame (the first paint draws three). A failure that escapes the frame is logged and marks
    // the scene broken.
    void Paint();
    // Draws the model's present state now: the view's camera stored, the scene it shows read
    // afresh; a series frame is one an image series records.
    void DrawModelState(bool seriesFrame);
    // A forced repaint of the model just brought to a step outside a run (the replay player's
    // step): the frame is one an image series takes, as a running operation's step end is.
    void RedrawStep();
    // A running operation's step ended: the view's next paint draws the newest state, as the
    // worker left the scene graph, without holding the worker back; paints come at most once per
    // refresh of the window, and the states in between are not drawn. A frame that the time
    // budget refuses now is skipped at once, its time counted, and no paint is asked for (the
    // window would be composed again for nothing).
    void RequestStepFrame();
    // Whether a step's frame asked for waits for its paint.
    bool IsStepFramePending() const { return m_stepFramePending; }
    // Whether steps' frames were asked for since the last call (an operation's end asks): their
    // paints drew the graph as the worker left it, which may lag behind the last step.
    bool TakeStepFramesAsked() { return std::exchange(m_stepFramesAsked, false); }

    // --- What the next frame does -----------------------------------------------------------
    // The next frame draws whatever the time budget says.
    void ForceDraw() { m_forceDraw = true; }
    // The next frame runs the model pass.
    void ForceModelUpdate() { m_forceModelUpdate = true; }
    // The next frame attaches the container's scene to the viewer again and rebuilds it.
    void RequestReattach() { m_reinitialise = true; }
    // The next frame that can fit the camera fits it (ZoomAll).
    void RequestZoomAll() { m_zoomAllRequested = true; }
    // The text shown in place of the drawings from the next frame on; ClearOverlay shows the
    // drawings again.
    void ShowOverlay(const std::string& text);
    void ClearOverlay();
    // A frame asked of a view that draws none (out of sight): the next frame reads the model's
    // present state afresh, as the step's frame would have.
    void MissFrame() { m_stateMissed = true; }
    bool IsFrameMissed() const { return m_stateMissed; }
    // A load began or ended, an operation ended: the time budget's window starts again.
    void RestartBudget() { m_books.budget.Restart(); }

    // True while the view draws a frame.
    bool IsBusy() const { return m_books.busy; }
    // Whether the last frame was skipped by the time budget.
    bool IsDrawSkipped() const { return m_books.drawSkipped; }
    // Viewer frames rendered with the model (not the background-only frames).
    std::int64_t GetModelFrameCount() const { return m_modelFrames; }
    // Every viewer frame rendered.
    std::int64_t GetFrameCount() const { return m_frames; }
    // Paints asked for while a frame was being drawn, since the last model frame.
    int GetPaintWhileBusyCount() const { return m_books.paintWhileBusy; }
    // Whether a paint that arrived during a frame still waits to be passed on.
    bool IsPaintPending() const { return m_books.paintPending; }

    // --- What the tests read and set ---------------------------------------------------------
    ModelViewTimeBudget& GetTimeBudget() { return m_books.budget; }
    // The clock of the time budget, seconds; the steady clock unless a test sets another. A test's
    // clock counts the frames' wall-clock time alone until the test sets a CPU clock as well.
    static void SetClockForTests(std::function<double()> clock);
    // The CPU time the program has used outside the worker's thread, seconds, as the time budget
    // reads it; the process's CPU clock less the worker's unless a test sets another (empty: none
    // counted).
    static void SetCpuClockForTests(std::function<double()> clock);
    // Whether the drawing context was tested and found usable (process-wide).
    static bool IsContextTested();
    static bool IsContextUsable();
    static void ResetContextCheckForTests();
    // Runs `probe` inside the next update, as a drawing's update would (a test's way to break
    // the model pass or to paint while busy).
    void SetUpdateProbeForTests(std::function<void()> probe) { m_updateProbe = std::move(probe); }
    // Keeps a copy of every rendered frame (RGBA rows, bottom row first), read back right after
    // the frame; a test reads it without painting again.
    void SetFrameCaptureForTests(bool capture) { m_capture = capture; }
    const std::vector<std::uint8_t>& GetCapturedFrame() const { return m_captured; }
    int GetCapturedWidth() const { return m_capturedWidth; }
    int GetCapturedHeight() const { return m_capturedHeight; }

private:
    // One frame, or the count of a paint that arrives during one; a failed frame has the view
    // recreate its scene once the frame's bookkeeping is done.
    void UpdateAndDraw();
    // The frame's steps, under its guard. False when the scene failed (a pass, the layout under
    // the fitted camera, or the drawing).
    bool DrawFrame();
    // The drawing context, tested once per process: false when it was found unusable (told once
    // as an important warning).
    bool CheckContext();
    // The container the frame draws: the application's for a model view (made when the model's
    // data lock is free), the host's own for a chart view; null without one.
    ZEP::ZEPContainer* FrameContainer();
    // Hands a changed overlay message to a built scene.
    void PassOverlay(ZEP::ZEPContainer* container);
    // Whether the frame shows the model: a built scene, not broken, with its drawing objects.
    bool ShowsModel(const ZEP::ZEPContainer* container) const;
    // A frame of the background alone.
    void DrawBackground();
    // The fit asked for before the passes, the overlay markers of the view's mode, and the
    // request of the frame's passes (the camera, a reattached scene rebuilt, the model pass).
    ZEP::FrameRequest PrepareFrame(ZEP::ZEPContainer& container);
    // The overlay markers of the view's mode: the pivot point, the trackball, the global frame.
    void ShowMarkers(ZEP::ZEPContainer& container);
    // The scene passes, then the fit asked for after them. False when a pass failed.
    bool RunPasses(ZEP::ZEPContainer& container, ZEP::FrameRequest& request);
    // The camera and one viewer frame of the model under the scene lock; a frame an image series
    // takes is also its next picture. False when the drawing failed (reported).
    bool DrawModel(ZEP::ZEPContainer& container);
    // The camera state of a frame: the view record's camera and the force-drawing settings.
    ZEP::ViewportState FrameCamera() const;
    // After a fit in a frame whose passes laid the drawings out under request.camera: lays them
    // out under the fitted camera and fits again, until the fit moves the pixel size no more, a
    // round no longer shrinks the move, or 32 rounds have run. False when a pass failed.
    bool LayOutUnderFittedCamera(ZEP::ZEPContainer& container, ZEP::FrameRequest& request);
    // The time budget and the draw decision.
    bool DecideDraw(double start);
    // The draw decision apart from a forced draw (which DecideDraw takes).
    bool BudgetAllows(double start);
    void RenderFrame(bool modelFrame);
    void CaptureFrame();
    void SetBackgroundClear();
    // Passes on a paint that arrived during a frame, once the frame is over.
    void ShowPending();
    // The next frame reads the model whole into the scene it shows (a model view's: the shared
    // graph, all its update flags raised).
    void ReadModelAfresh();
    double ModelViewRenderFraction() const;

    CModelView& m_view;
    // What the next frame does.
    bool m_forceDraw = false;
    bool m_forceModelUpdate = true;
    bool m_reinitialise = false;
    bool m_zoomAllRequested = false;
    bool m_overlay = false;
    bool m_overlayPending = false;
    std::string m_overlayText;
    // The frames' bookkeeping.
    ModelViewFrameBooks m_books;
    const std::function<void()> m_showPending;
    bool m_firstPaint = true;
    bool m_lastPivot = false;
    bool m_lastTrackball = false;
    // The step end whose frame is being drawn (set around the step-end repaint).
    bool m_stepFrame = false;
    // A frame was asked for while the view drew none.
    bool m_stateMissed = false;
    // A step's frame waits for the next paint; steps' frames were asked for since the last take.
    bool m_stepFramePending = false;
    bool m_stepFramesAsked = false;
    std::int64_t m_frames = 0;
    std::int64_t m_modelFrames = 0;
    // What the tests read.
    std::function<void()> m_updateProbe;
    bool m_capture = false;
    std::vector<std::uint8_t> m_captured;
    int m_capturedWidth = 0;
    int m_capturedHeight = 0;
};
