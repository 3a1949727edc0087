/*
 * Creates the viewing aids of a scene and switches them in the interactive view, over the hidden
 * state MakeAids gives them in the common view. The aids are null until MakeAids runs, and each
 * operation does nothing when the aid it needs is missing. Three flags remember what is shown, so
 * that the Show operations can tell a change of visibility from a mere move, and
 * MarkOverlayChanged passes changes on to the container.
 */
#include "zep/interaction/ZEPViewAids.h"

#include "zep/interaction/ZEPGlobalRef.h"
#include "zep/interaction/ZEPPivotPoint.h"
#include "zep/interaction/ZEPTrackball.h"
#include "zep/interaction/ZEPZoomBox.h"
#include "zep/primitives/ZEPProjectionOverlayText.h"
#include "zep/scene/ZEPContainer.h"

namespace ZEP {

namespace {

const Vec3d AidGrey{0.6, 0.6, 0.6};

} // namespace

ZEPViewAids::ZEPViewAids(ZEPContainer* container, ZEPCompositeObject* root)
    : ZEPCompositeObject(container, root, false, false) {}

ZEPViewAids* ZEPViewAids::Of(const ZEPContainer& container) {
    return dynamic_cast<ZEPViewAids*>(container.GetOverlayRoot());
}

void ZEPViewAids::MakeAids(ZEPCompositeObject& root, bool globalReference, bool zoomBox) {
    ZEPContainer* container = GetContainer();
    m_objects.overlayText = new ZEPProjectionOverlayText(container, nullptr, false);
    AddChild(m_objects.overlayText);
    m_objects.overlayText->SetVisible(false, CommonView, FilterAll);

    if (globalReference) {
        m_objects.globalRef = new ZEPGlobalRef(container, nullptr, false);
        AddChild(m_objects.globalRef);
        m_objects.globalRef->SetVisible(false, CommonView, FilterAll);
    }

    m_objects.pivotPoint = new ZEPPivotPoint(container, nullptr, false, false);
    m_objects.pivotPoint->OnFirstShow();
    AddChild(m_objects.pivotPoint);
    // The pivot point is a child of this overlay, yet has `root` as its parent; set after
    // AddChild, this parent is the one that stays.
    m_objects.pivotPoint->SetParent(&root);
    m_objects.pivotPoint->SetColor(AidGrey, 1.0, CommonView);
    m_objects.pivotPoint->SetVisible(false, CommonView, FilterAll);

    m_objects.trackball = new ZEPTrackball(container, nullptr, false);
    AddChild(m_objects.trackball);
    m_objects.trackball->SetParent(&root);
    m_objects.trackball->SetWireColor(AidGrey.x(), AidGrey.y(), AidGrey.z());
    m_objects.trackball->SetVisible(false, CommonView, FilterAll);
    m_objects.trackball->SetOpacity(0.6, CommonView, FilterAll);

    if (zoomBox) {
        m_objects.zoomBox = new ZEPZoomBox(container, nullptr, false);
        AddChild(m_objects.zoomBox);
        m_objects.zoomBox->SetParent(&root);
        m_objects.zoomBox->SetVisible(false, CommonView, FilterAll);
    }
}

void ZEPViewAids::MarkOverlayChanged() {
    if (ZEPContainer* container = GetContainer())
        container->SetOverlayChanged(true);
}

void ZEPViewAids::SetOverlayText(std::string_view text) {
    if (m_objects.overlayText != nullptr)
        m_objects.overlayText->SetText(text);
}

void ZEPViewAids::SetModelHidden(bool hidden) {
    if (m_objects.overlayText == nullptr)
        return;
    // The text is made visible for either value of `hidden`; only the model's node follows the
    // flag.
    m_objects.overlayText->SetVisible(true, InteractiveView, FilterAll);
    ZEPContainer* container = GetContainer();
    if (ZEPCompositeObject* model = container != nullptr ? container->GetModelRoot() : nullptr)
        model->SetNodeShown(!hidden);
}

bool ZEPViewAids::ShowGlobalReference(bool show) {
    ZEPGlobalRef* globalRef = m_objects.globalRef;
    // Asking for the state the reference already has leaves both it and the container untouched.
    if (globalRef == nullptr || show == m_globalRefShown)
        return false;
    globalRef->SetVisible(show, InteractiveView, FilterAll);
    m_globalRefShown = show;
    MarkOverlayChanged();
    return true;
}

// The answer tells of a change of visibility only: a first show answers true, a second one at
// another centre moves the sphere and answers false, a hide answers true and a repeated hide
// false. A hide ignores `centre` and `size`.
bool ZEPViewAids::ShowPivotPoint(bool show, const Vec3d& centre, double size) {
    ZEPPivotPoint* pivot = m_objects.pivotPoint;
    if (pivot == nullptr)
        return false;
    if (!show) {
        if (!m_pivotShown)
            return false;
        pivot->SetVisible(false, InteractiveView, FilterAll);
        MarkOverlayChanged();
        m_pivotShown = false;
        return true;
    }
    if (m_pivotShown) {
        pivot->SetPosition(centre);
        pivot->SetScale(Vec3d(size, size, size));
        MarkOverlayChanged();
        return false;
    }
    pivot->SetVisible(true, InteractiveView, FilterAll);
    pivot->SetScale(Vec3d(size, size, size));
    pivot->SetPosition(centre);
    MarkOverlayChanged();
    m_pivotShown = true;
    return true;
}

// Takes the same three paths as ShowPivotPoint, but with a flag of its own, so both aids can be
// shown at once.
bool ZEPViewAids::ShowTrackball(bool show, const Vec3d& centre, double size) {
    ZEPTrackball* trackball = m_objects.trackball;
    if (trackball == nullptr)
        return false;
    if (!show) {
        if (!m_trackballShown)
            return false;
        trackball->SetVisible(false, InteractiveView, FilterAll);
        MarkOverlayChanged();
        m_trackballShown = false;
        return true;
    }
    if (m_trackballShown) {
        trackball->SetPosition(centre);
        // SetSize only stores the radius; the trackball's Update brings it into the matrix.
        trackball->SetSize(size);
        MarkOverlayChanged();
        return false;
    }
    trackball->SetVisible(true, InteractiveView, FilterAll);
    trackball->SetSize(size);
    trackball->SetPosition(centre);
    MarkOverlayChanged();
    m_trackballShown = true;
    return true;
}

void ZEPViewAids::StartZoomBox(double x, double y) {
    ZEPZoomBox* zoomBox = m_objects.zoomBox;
    if (zoomBox == nullptr)
        return;
    zoomBox->SetFirstCorner(x, y);
    // Both corners start at the pointer before the box is shown, so it opens without extent and
    // shows no corner of an earlier drag.
    zoomBox->SetSecondCorner(x, y);
    zoomBox->SetVisible(true, InteractiveView, FilterAll);
    MarkOverlayChanged();
}

void ZEPViewAids::DragZoomBox(double x, double y) {
    if (m_objects.zoomBox == nullptr)
        return;
    // The first corner stays: a start at (0.2, 0.3) and a drag to (0.6, 0.7) span 0.4 by 0.4 of
    // the view.
    m_objects.zoomBox->SetSecondCorner(x, y);
    MarkOverlayChanged();
}

void ZEPViewAids::EndZoomBox(double x, double y) {
    ZEPZoomBox* zoomBox = m_objects.zoomBox;
    if (zoomBox == nullptr)
        return;
    // The box gets its final corner before it is hidden; the next StartZoomBox sets both corners
    // anew.
    zoomBox->SetSecondCorner(x, y);
    zoomBox->SetVisible(false, InteractiveView, FilterAll);
    MarkOverlayChanged();
}

} // namespace ZEP
