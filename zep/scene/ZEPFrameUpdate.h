#pragma once
// The per-frame update of a scene and the per-step update after the worker's model step. The
// model view runs RunFramePasses before it draws each frame; tests and the offscreen recorder run
// it the same way.

#include "zep/scene/ZEPContainer.h"

class ADataLock;

namespace ZEP {

// What the view hands to one frame's update.
struct FrameRequest {
    // The camera and force-drawing settings of this frame (stored with SetCameraState).
    ViewportState camera;
    // The view asks for the model pass whatever sceneChanged says.
    bool modelPass = false;
    // A model was reloaded: rebuild everything, and restore the remembered interactive state
    // when the container asks for it.
    bool reloaded = false;
    // The model's data lock, when the scene mirrors a model that a worker changes: the frame
    // takes it with try_lock before the scene lock, and while the worker holds it, the passes
    // that re-read the model (widget, viewport, model, restore) wait for a later frame.
    ADataLock* dataLock = nullptr;
};

// Which passes one frame ran.
struct FramePasses {
    bool overlay = false;
    bool widget = false;
    bool viewport = false;
    bool model = false;
    bool restore = false;
    // The data lock was busy: the model passes were left for a later frame.
    bool modelSkipped = false;
    // A pass failed: the failure is in the log and the frame's update ended there.
    bool failed = false;
};

// One frame's update, in order, all under the scene lock: the camera state is stored, then the
// overlay pass (when the overlay changed), the widget pass (when enabled and not running), the
// viewport pass (when enabled and the viewport changed beyond ViewportStateChanged's rule), the
// model pass (when asked for or the scene changed; it clears the update flags), and the restore
// of the remembered interactive state after a reload. A failing pass is logged under
// "Model View Update" and ends the frame's update.
FramePasses RunFramePasses(ZEPContainer& container, const FrameRequest& request);

// The update after a model step (the worker, which holds the model's data lock): under the scene
// lock the root is updated with the three update flags set, then sceneChanged and the flags are
// cleared.
void UpdateSceneAfterStep(ZEPContainer& container);

} // namespace ZEP
