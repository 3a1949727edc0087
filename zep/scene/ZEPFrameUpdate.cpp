/*
 * Runs the ordered passes of one frame's update, and the full update after a model step. Both take
 * the scene lock; the frame first tries the data lock and, without it, does only the camera and
 * overlay work. The overlay, widget, viewport and model passes go through RunPass, which turns a
 * std::exception into a log entry and false, and the frame then returns at once with `failed` set.
 * The update flags are cleared here only after a model pass or a step update has succeeded, so a
 * frame that could not do the work leaves them for a later one.
 */
#include "zep/scene/ZEPFrameUpdate.h"

#include "Kivlang/ADataLock.h"
#include "core/LogSystem.h"
#include "zep/scene/ZEPCompositeObject.h"

#include <exception>
#include <mutex>
#include <string>

namespace ZEP {

namespace {

// Runs one pass; a failure is logged with the pass's text and answers false.
template <typename Pass> bool RunPass(const char* failureText, Pass pass) {
    try {
        pass();
        return true;
    } catch (const std::exception& error) {
        LogSystem::Instance().Log(
            "UI", std::string("Model View Update: ") + failureText + " " + error.what() + "\n", LogError);
    }
    return false;
}

// Holds the data lock when it could be taken without waiting.
class TryDataLock {
public:
    // A null lock counts as held: with no worker to wait for, the model can be read at once.
    explicit TryDataLock(ADataLock* lock) : m_lock(lock), m_held(lock == nullptr || lock->try_lock()) {}
    ~TryDataLock() {
        // Both tests are needed, as m_held is also true for a null lock, and a lock that was not
        // obtained must not be released.
        if (m_lock != nullptr && m_held)
            m_lock->unlock();
    }
    TryDataLock(const TryDataLock&) = delete;
    TryDataLock& operator=(const TryDataLock&) = delete;
    bool Held() const { return m_held; }

private:
    ADataLock* m_lock;
    bool m_held;
};

} // namespace

FramePasses RunFramePasses(ZEPContainer& container, const FrameRequest& request) {
    FramePasses passes;
    // The data lock before the scene lock (ZEPContainer.h).
    const TryDataLock dataLock(request.dataLock);
    const bool modelReadable = dataLock.Held();
    passes.modelSkipped = !modelReadable;
    // This lock waits, unlike the data lock. Being declared later it is released first, on every
    // return below.
    std::lock_guard<ZEPContainer> sceneLock(container);

    // The camera under the scene lock: the worker's step update reads it in the screen-sized
    // objects.
    container.SetCameraState(request.camera);
    const ViewportState& camera = request.camera;
    container.SetEyePosition(camera.eyePosition);
    container.SetHeightToDistance(camera.heightToDistance);
    container.SetPerspective(camera.perspective);
    container.SetLookAtCentre(camera.lookAtCentre);
    // When the data lock is busy these flags stay set in the container, so the rebuild is put off
    // and not lost.
    if (request.reloaded) {
        container.SetRebuildGeometry(true);
        container.SetStateChanged(true);
        container.SetFullRedraw(true);
    }
    // Only a reload of the same model sets it; read at every frame, a restore that a busy data
    // lock put off still happens at the next frame that runs the model pass.
    const bool restore = container.IsRestorePending();

    // Runs before the test of modelReadable, so the overlay is updated even while the worker holds
    // the data lock. It leaves the update flags alone, because the model pass below still needs
    // them.
    if (container.IsOverlayChanged() && container.GetOverlayRoot() != nullptr) {
        passes.overlay = true;
        if (!RunPass("Viewaid graph could not be updated.", [&] {
                container.GetOverlayRoot()->Update(container.GetRebuildGeometry(),
                                                   container.GetStateChanged(), container.GetFullRedraw());
            }))
            return passes.failed = true, passes;
    }
    if (!modelReadable)
        return passes;

    ZEPCompositeObject* model = container.GetModelRoot();
    if (!container.IsWidgetUpdateRunning() && container.IsWidgetPassEnabled() && model != nullptr) {
        passes.widget = true;
        container.SetWidgetUpdateRunning(true);
        const bool done =
            RunPass("Model view widgets could not be updated.", [&] { model->Update(false, false, false); });
        // Reset before the result is looked at; left set after a logged failure, it would keep the
        // widget pass from running in the next frames.
        container.SetWidgetUpdateRunning(false);
        if (!done)
            return passes.failed = true, passes;
    }
    // Compares this frame's camera with the one stored by the last viewport pass that succeeded,
    // not with the previous frame's, so small movements add up until they count.
    if (container.IsViewportPassEnabled() &&
        ViewportStateChanged(container.GetCameraState(), container.GetViewportCameraState())) {
        passes.viewport = true;
        container.SetViewportUpdateRunning(true);
        const bool done = RunPass("Model view viewport dependent objects could not be updated.",
                                  [&] { container.UpdateRoot(false, false, false); });
        container.SetViewportUpdateRunning(false);
        if (!done)
            return passes.failed = true, passes;
        // Stored only on success: after a failure the old state stays, the difference remains, and
        // the next frame tries again.
        container.SetViewportCameraState(container.GetCameraState());
    }
    if ((request.modelPass || container.IsSceneChanged()) && model != nullptr) {
        passes.model = true;
        if (!RunPass("Model graph could not be updated.", [&] {
                model->Update(container.GetRebuildGeometry(), container.GetStateChanged(),
                              container.GetFullRedraw());
            }))
            return passes.failed = true, passes;
        // Reached only when the update succeeded; after a failure sceneChanged and the flags keep
        // their values for the next model pass.
        if (container.IsSceneChanged())
            container.SetSceneChanged(false);
        container.SetRebuildGeometry(false);
        container.SetStateChanged(false);
        container.SetFullRedraw(false);
        container.SetWidgetUpdateRunning(false);
        container.SetViewportUpdateRunning(false);
    }
    // Comes last, so that the state is reapplied to objects the passes above have brought up to
    // date. A return before this point leaves the request pending for a later frame.
    if (restore) {
        passes.restore = true;
        container.CaptureViewState();
        container.ReapplyViewAction();
        container.SetRestorePending(false);
    }
    return passes;
}

void UpdateSceneAfterStep(ZEPContainer& container) {
    std::lock_guard<ZEPContainer> sceneLock(container);
    // The flags are set in the container as well as passed to UpdateRoot, so code that asks the
    // container during the update gets the same answer as the arguments.
    container.SetRebuildGeometry(true);
    container.SetStateChanged(true);
    container.SetFullRedraw(true);
    container.UpdateRoot(true, true, true);
    if (container.IsSceneChanged())
        container.SetSceneChanged(false);
    container.SetRebuildGeometry(false);
    container.SetStateChanged(false);
    container.SetFullRedraw(false);
}

} // namespace ZEP
