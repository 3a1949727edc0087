#pragma once
// ZEP::ZEPViewAids: the overlay sub-root of a model view's scene with the viewing aids under it:
// the overlay text, the global reference (model scene only), the pivot point, the trackball and
// the zoom box (single-object scene only), in this drawing order, all hidden in the common view.
// The scene builders make it (ZEPSceneBuild.h); the model views show, hide and move the aids
// through it in the interactive view.
//
// It is a composite of the scene tree like any other: the container knows it only as its overlay
// root, ClearScene deletes it with the tree, and the aids of the next build start hidden. Whoever
// calls it holds the scene lock.

#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPTypes.h"

#include <string_view>

namespace ZEP {

class ZEPContainer;
class ZEPGlobalRef;
class ZEPPivotPoint;
class ZEPProjectionOverlayText;
class ZEPTrackball;
class ZEPZoomBox;

// The aids under the overlay root (children of it, owned by it); null for those the scene has not.
struct OverlayObjects {
    ZEPProjectionOverlayText* overlayText = nullptr;
    ZEPGlobalRef* globalRef = nullptr;
    ZEPPivotPoint* pivotPoint = nullptr;
    ZEPTrackball* trackball = nullptr;
    ZEPZoomBox* zoomBox = nullptr;
};

class ZEPViewAids : public ZEPCompositeObject {
public:
    // An overlay without aids below `root`, which the caller adds it to (AddChild) before MakeAids.
    ZEPViewAids(ZEPContainer* container, ZEPCompositeObject* root);

    // The aids of the container's scene: its overlay root when a scene builder made it; null
    // without a scene (before the first build, after ClearScene) and for an overlay of another kind.
    static ZEPViewAids* Of(const ZEPContainer& container);

    // Makes the aids, each hidden in the common view: the overlay text; the global reference
    // when asked for; the pivot point (its grey sphere made at once) and the trackball (grey
    // wire, 0.6 opaque), both with `root` as their parent; the zoom box when asked for, with
    // `root` as its parent. Once, on an overlay without aids.
    void MakeAids(ZEPCompositeObject& root, bool globalReference, bool zoomBox);
    const OverlayObjects& GetObjects() const { return m_objects; }

    // The aids start hidden in the common view; these operations show, hide and move them in
    // the interactive view and set the container's overlayChanged when they change something.
    void SetOverlayText(std::string_view text);
    // Shows the overlay text and hides the model sub-root's node (or shows it again): the model
    // view's message in place of the model. Nothing without an overlay text.
    void SetModelHidden(bool hidden);
    // True when the global reference changed from hidden to shown or back.
    bool ShowGlobalReference(bool show);
    // Shown, the pivot point sits at the centre, its sphere of radius `size`; true when it
    // changed from hidden to shown or back.
    bool ShowPivotPoint(bool show, const Vec3d& centre, double size);
    // Shown, the trackball sits at the centre with radius `size`; true as for the pivot point.
    bool ShowTrackball(bool show, const Vec3d& centre, double size);
    bool IsGlobalReferenceShown() const { return m_globalRefShown; }
    bool IsPivotPointShown() const { return m_pivotShown; }
    bool IsTrackballShown() const { return m_trackballShown; }
    // The zoom box follows a drag over the view, in viewport coordinates scaled to 0..1 (x from
    // the left, y from the bottom): shown at the start, hidden at the end. Nothing without one.
    void StartZoomBox(double x, double y);
    void DragZoomBox(double x, double y);
    void EndZoomBox(double x, double y);

private:
    void MarkOverlayChanged();

    OverlayObjects m_objects;
    bool m_pivotShown = false;
    bool m_trackballShown = false;
    bool m_globalRefShown = false;
};

} // namespace ZEP
