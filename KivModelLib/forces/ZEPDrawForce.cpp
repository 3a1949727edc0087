/*
 * Turns the results a force holds into arrows in the scene, through a tree three levels deep: the
 * force, its reference frames, and pairs of one force arrow and one moment arrow. Each level makes
 * its children on its first show, and a built flag keeps a second show from making them again.
 * Updates then run from the top down to the pairs, where the work is done: a pair resolves the
 * settings, picks its row of the force's arrays by frame index and component, and sets length,
 * direction and position of its arrows. Nothing is cached from the arrays, so a geometry pass
 * shows what they hold at that moment. Visibility comes from both sides, the frame's remembered
 * state and the settings.
 */
#include "KivModelLib/forces/ZEPDrawForce.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPArrow.h"
#include "zep/scene/ZEPContainer.h"

#include <cmath>

namespace ZEP {

namespace {

// Arrows shorter than this (force: the scaled length; moment: the magnitude) are hidden.
constexpr double ShortestArrow = 0.0001;

// Goes by the runtime class chain, so classes derived from T count as well. A null object, or one
// without a runtime class, is of no kind.
template <typename T> bool IsKindOf(const KivObject* object) {
    if (object == nullptr)
        return false;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(T::GetRuntimeClass());
}

Vec3d ColourOf(const KivRGB& rgb) {
    return {rgb.Data()[0], rgb.Data()[1], rgb.Data()[2]};
}

// The first-show steps of the force's composites: build, take the container's view, ask for a
// rebuild pass and attach the new children.
template <typename Composite> void FinishFirstBuild(Composite& composite) {
    // Without a container there is no view to take and no pass to ask for, but the pending
    // children are attached all the same.
    if (ZEPContainer* container = composite.GetContainer()) {
        composite.SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    composite.AttachPendingChildren();
}

} // namespace

ForceDrawingSettings ResolveForceDrawingSettings(const ZEPContainer* container,
                                                 const KivDrawForce* drawForce) {
    // Starts from the defaults of the struct, which stand where neither a container nor a drawing
    // gives a value.
    ForceDrawingSettings settings;
    const KivObject* viewSettings = container != nullptr ? container->GetForceDrawingSettings() : nullptr;
    // The cast gives null both for a missing settings object and for one of another class, so
    // either case falls through to the camera state below.
    if (const auto* view = dynamic_cast<const KivSceneForceDrawing*>(viewSettings)) {
        settings.showTotalForces = view->GetShowTotalForces().IsOn();
        settings.showComponentForces = view->GetShowComponentForces().IsOn();
        settings.forceScale = view->GetForceScale().Data()[0];
        settings.componentScale = view->GetComponentScale().Data()[0];
        settings.maximumForceLength = view->GetMaximumForceLength().Data()[0];
        settings.minimumForceLength = view->GetMinimumForceLength().Data()[0];
        settings.reactionForceColor = ColourOf(view->GetReactionForceColor());
        settings.appliedForceColor = ColourOf(view->GetAppliedForceColor());
    } else if (container != nullptr) {
        const ViewportState& state = container->GetCameraState();
        settings.showTotalForces = state.ShowTotalForces;
        settings.showComponentForces = state.ShowComponentForces;
        settings.forceScale = state.ForceScale;
        settings.componentScale = state.ComponentScale;
        settings.maximumForceLength = state.MaximumForceLength;
        settings.minimumForceLength = state.MinimumForceLength;
        settings.reactionForceColor = state.ReactionForceColor;
        settings.appliedForceColor = state.AppliedForceColor;
    }
    // scaleToView is still true here, since neither branch above touches it.
    if (drawForce == nullptr)
        return settings;
    // Only a value defined in the model replaces the view's. Copying the member regardless would
    // let its default override what the user set for the view.
    const auto number = [](const KivVar& member, double& target) {
        if (member.IsDefinedInModel())
            target = member.Data()[0];
    };
    if (drawForce->GetShowTotalForces().IsDefinedInModel())
        settings.showTotalForces = drawForce->GetShowTotalForces().IsOn();
    if (drawForce->GetShowComponentForces().IsDefinedInModel())
        settings.showComponentForces = drawForce->GetShowComponentForces().IsOn();
    number(drawForce->GetForceScale(), settings.forceScale);
    number(drawForce->GetComponentScale(), settings.componentScale);
    number(drawForce->GetMaximumForceLength(), settings.maximumForceLength);
    number(drawForce->GetMinimumForceLength(), settings.minimumForceLength);
    if (drawForce->GetReactionForceColor().IsDefinedInModel())
        settings.reactionForceColor = ColourOf(drawForce->GetReactionForceColor());
    if (drawForce->GetAppliedForceColor().IsDefinedInModel())
        settings.appliedForceColor = ColourOf(drawForce->GetAppliedForceColor());
    // Taken without asking whether the model defines it: no view setting is read for it above, so
    // there is nothing that the member's default could wrongly replace.
    settings.scaleToView = drawForce->GetScaleToView().IsOn();
    return settings;
}

Vec3d ComponentBodyColour(std::size_t dimension) {
    static const Vec3d colours[7] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},      {1, 1, 0},
                                     {0, 1, 1}, {1, 0, 1}, {0.7, 0.7, 0.7}};
    // The remainder keeps the index inside the table for forces of more than seven dimensions:
    // dimension 7 is red again, dimension 9 blue.
    return colours[dimension % 7];
}

// --- The force -----------------------------------------------------------------------------------

ZEPDrawForceBase::ZEPDrawForceBase(ZEPContainer* container, ZEPCompositeObject* parent, KivForceBase* force,
                                   KivDrawForce* drawForce, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawForce, constructionFlag, part), m_force(force),
      m_drawForce(drawForce) {
    // A null force leaves the list size at 0, and BuildGeometry then makes no frame objects.
    if (m_force == nullptr)
        return;
    const std::vector<KivRefFrame*>& frames = m_force->GetDepRefFrames();
    // Counts null entries too, unlike m_refFrames. For the list {A, null, B} the size is 3 while
    // m_refFrames holds two, so a place in m_refFrames is not a row of the force's results.
    m_frameListSize = frames.size();
    for (KivRefFrame* frame : frames)
        if (frame != nullptr)
            m_refFrames.push_back(frame);
}

ZEPDrawForceBase::~ZEPDrawForceBase() = default;

bool ZEPDrawForceBase::MatchesFilter(int filter) const {
    return filter == FilterForces || ZEPDrawObject::MatchesFilter(filter);
}

bool ZEPDrawForceBase::OnFirstShow() {
    // False tells that nothing was built by this call; the steps after the build must run once
    // only.
    if (m_built)
        return false;
    BuildGeometry(GetViewRecord(SceneCurrentView()).visible);
    FinishFirstBuild(*this);
    return true;
}

void ZEPDrawForceBase::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    const ZEPContainer* container = GetContainer();
    // All three flags must be clear. The call by class name then passes over ZEPDrawObject::Update
    // and goes straight to the composite's, through which the pairs get their turn.
    if (!rebuildGeometry && !stateChanged && !fullRedraw && container != nullptr &&
        container->IsViewportUpdateRunning()) {
        ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
        return;
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

void ZEPDrawForceBase::BuildGeometry(bool visible) {
    if (m_built)
        return;
    // The frame index is the frame's place in the force's list: the row of its results.
    const std::vector<KivRefFrame*>& frames =
        m_force != nullptr ? m_force->GetDepRefFrames() : std::vector<KivRefFrame*>{};
    // The list is read afresh here and may differ in length from the one the constructor saw. The
    // second bound leaves out frames added since, the first keeps to the entries that exist.
    for (std::size_t i = 0; i < frames.size() && i < m_frameListSize; ++i) {
        if (frames[i] == nullptr)
            continue;
        // Passes i and not the number of objects made so far: in {A, null, B} the frame B is the
        // second object but has index 2, and its total force is at elements 6 to 8.
        auto* frame = new ZEPDrawRefFrameForce(GetContainer(), this, m_force, this, frames[i], i,
                                               GetConstructionFlag(), true);
        AddChild(frame);
        m_frameObjects.push_back(frame);
        // FilterAll makes the frame record this as its shown state, which its pairs ask for at
        // each geometry pass.
        frame->SetVisible(visible, CommonView, FilterAll);
    }
    m_built = true;
    SetShownOnce(true);
}

// --- One frame -----------------------------------------------------------------------------------

ZEPDrawRefFrameForce::ZEPDrawRefFrameForce(ZEPContainer* container, ZEPCompositeObject* parent,
                                           KivForceBase* force, ZEPDrawForceBase* forceBase,
                                           KivRefFrame* refFrame, std::size_t frameIndex,
                                           bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_force(force), m_forceBase(forceBase),
      m_refFrame(refFrame), m_frameIndex(frameIndex) {}

ZEPDrawRefFrameForce::~ZEPDrawRefFrameForce() = default;

void ZEPDrawRefFrameForce::SetVisible(bool visible, int view, int filter) {
    // Other filters go on to the base class without changing m_shown, so they do not alter what
    // the pairs take as the frame's visibility.
    if (filter == FilterAll || filter == FilterParts) {
        m_shown = visible;
        // The pairs work out their visibility in their own update, so a built frame needs a pass
        // for the change to take effect. Before the build there are no pairs to refresh.
        if (m_built && GetContainer() != nullptr)
            GetContainer()->SetRebuildGeometry(true);
    }
    ZEPCompositeObject::SetVisible(visible, view, filter);
}

bool ZEPDrawRefFrameForce::OnFirstShow() {
    if (m_built)
        return false;
    Build(GetViewRecord(SceneCurrentView()).visible);
    FinishFirstBuild(*this);
    return true;
}

void ZEPDrawRefFrameForce::Build(bool visible) {
    if (m_built)
        return;
    // A null force or a negative dimension counts as 0, which leaves the total pair alone.
    const int n = m_force != nullptr ? std::max(m_force->GetDim(), 0) : 0;
    // Runs to n inclusive, giving n + 1 pairs. With n = 3, i = 0 is the total pair and i = 1 to 3
    // are components 0 to 2.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(n); ++i) {
        auto* pair = new ZEPDrawForceComponent(GetContainer(), this, m_force, this, i == 0 ? 0 : i - 1,
                                               i != 0, GetConstructionFlag(), true);
        AddChild(pair);
        m_pairs.push_back(pair);
        pair->SetVisible(visible, CommonView, FilterAll);
    }
    m_built = true;
}

// --- One pair ------------------------------------------------------------------------------------

ZEPDrawForceComponent::ZEPDrawForceComponent(ZEPContainer* container, ZEPCompositeObject* parent,
                                             KivForceBase* force, ZEPDrawRefFrameForce* frameDraw,
                                             std::size_t componentIndex, bool isComponent,
                                             bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_force(force), m_frameDraw(frameDraw),
      m_bodyColour(isComponent ? ComponentBodyColour(componentIndex) : Vec3d(0.1, 0.1, 0.1)),
      m_componentIndex(componentIndex), m_isComponent(isComponent) {
    // The kind is settled once, at construction. A force of neither kind keeps both flags false,
    // and Update then never recolours its black tips.
    if (IsKindOf<KivReacForce>(force)) {
        m_isReaction = true;
        // Only a starting colour: the first geometry pass compares it with the colour of the
        // settings and replaces it where they differ.
        m_tipColour = container != nullptr ? container->GetAxisColorX() : Vec3d(0.8, 0.3, 0.3);
    } else if (IsKindOf<KivAppliedForce>(force)) {
        m_isApplied = true;
        m_tipColour = container != nullptr ? container->GetAxisColorY() : Vec3d(0.3, 0.8, 0.3);
    }
}

ZEPDrawForceComponent::~ZEPDrawForceComponent() = default;

bool ZEPDrawForceComponent::OnFirstShow() {
    if (m_built)
        return false;
    Build(GetViewRecord(SceneCurrentView()).visible);
    FinishFirstBuild(*this);
    return true;
}

void ZEPDrawForceComponent::Build(bool visible) {
    if (m_built)
        return;
    ZEPContainer* container = GetContainer();
    m_forceArrow = new ZEPArrow(container, this, m_bodyColour, 1, true, GetConstructionFlag(), true);
    if (container != nullptr)
        container->SetViewportPassEnabled(true);
    m_momentArrow = new ZEPArrow(container, this, m_bodyColour, 2, true, GetConstructionFlag(), true);
    // Both arrows get the same treatment; the tip colour is m_tipColour, so that Update can later
    // compare against that one field for the two of them.
    for (ZEPArrow* arrow : {m_forceArrow, m_momentArrow}) {
        arrow->SetViewportDependent(true);
        arrow->SetTipColor(m_tipColour);
        AddChild(arrow);
        arrow->SetVisible(visible, CommonView, FilterAll);
        arrow->OnFirstShow();
    }
    m_built = true;
}

const double* ZEPDrawForceComponent::ForceVector() const {
    if (m_force == nullptr)
        return nullptr;
    // The frame's place in the force's list, nulls included, as BuildGeometry handed it down.
    const std::size_t j = m_frameDraw->GetFrameIndex();
    if (m_isComponent) {
        const double* jacobians = m_force->GetJacobians();
        const auto n = static_cast<std::size_t>(std::max(m_force->GetDim(), 0));
        // The Jacobians come as a bare pointer, so their extent is worked out from the number of
        // frames, the dimension and six values per row.
        const std::size_t available = m_force->GetDepRefFrames().size() * n * 6;
        // Rows are ordered by frame, then by component. With two frames and n = 3, component 2 at
        // frame 1 starts at (1 * 3 + 2) * 6 = 30; its end, 36, equals the 36 available, so it is
        // accepted.
        const std::size_t row = (j * n + m_componentIndex) * 6;
        return jacobians != nullptr && row + 6 <= available ? jacobians + row : nullptr;
    }
    const AFloatData& totals = m_force->GetFrameForces().Data();
    const std::size_t count = static_cast<std::size_t>(std::max(totals.GetCount(), 0));
    // Three values per frame: frame 1 reads elements 3 to 5 and needs a count of at least 6. A
    // shorter array gives null instead of a read past its end.
    return 3 * j + 3 <= count ? m_force->GetFrameForces().Data().DoubleElements() + 3 * j : nullptr;
}

const double* ZEPDrawForceComponent::MomentVector() const {
    if (m_force == nullptr)
        return nullptr;
    if (m_isComponent) {
        // Force and moment share one row of six, the force in the first three values and the
        // moment in the last three. The null test must come before the offset, or a missing row
        // would turn into a non-null pointer.
        const double* row = ForceVector();
        return row != nullptr ? row + 3 : nullptr;
    }
    const std::size_t j = m_frameDraw->GetFrameIndex();
    const AFloatData& totals = m_force->GetFrameMoments().Data();
    const std::size_t count = static_cast<std::size_t>(std::max(totals.GetCount(), 0));
    return 3 * j + 3 <= count ? m_force->GetFrameMoments().Data().DoubleElements() + 3 * j : nullptr;
}

void ZEPDrawForceComponent::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    ZEPContainer* container = GetContainer();
    const ForceDrawingSettings settings =
        ResolveForceDrawingSettings(container, m_frameDraw->GetForceBase()->GetDrawForce());
    // The view's width enters the lengths only through the clamping, so without ScaleToView a
    // viewport pass has nothing to recompute here.
    const bool viewportPass =
        container != nullptr && container->IsViewportUpdateRunning() && settings.scaleToView;
    // The arrows are null until Build has run; up to then only the base update at the end takes
    // place.
    if ((rebuildGeometry || viewportPass) && m_forceArrow != nullptr && m_momentArrow != nullptr) {
        // The tips show the kind of force in the colour of the settings.
        if (m_isReaction || m_isApplied) {
            const Vec3d wanted = m_isReaction ? settings.reactionForceColor : settings.appliedForceColor;
            // The arrows are touched only when the colour really changes, which spares them the
            // work on every viewport pass.
            if (wanted != m_tipColour) {
                m_tipColour = wanted;
                for (ZEPArrow* arrow : {m_forceArrow, m_momentArrow}) {
                    arrow->SetTipColor(wanted);
                    arrow->ApplyTipColor();
                }
            }
        }
        const int view = container != nullptr ? container->GetCurrentView() : GetCurrentView();
        // The frame's own state has to take part, otherwise a pass would show the pairs of a
        // hidden frame again.
        const bool wanted = (m_isComponent ? settings.showComponentForces : settings.showTotalForces) &&
                            m_frameDraw->IsShown();
        // The pair's own record, not its arrows': an arrow hidden for its length leaves the pair
        // shown.
        if (wanted != GetViewRecord(view).visible) {
            m_shownState = wanted;
            SetVisible(wanted, CommonView, FilterAll);
        }
        const double scale = m_isComponent ? settings.componentScale : settings.forceScale;
        const double width = container != nullptr ? GetViewportWidth(container->GetCameraState()) : 0.0;
        // The minimum is a share of the maximum, not of the width: a width of 2 with the default
        // 0.25 and 0.2 gives limits of 0.5 and 0.1. Without a container the width and both limits
        // are 0.
        const double maxLength = width * settings.maximumForceLength;
        const double minLength = maxLength * settings.minimumForceLength;
        struct ArrowJob {
            ZEPArrow* arrow;
            const double* vector;
            bool byMagnitude;
            bool* saved;
            bool* hidden;
        };
        // Each job points to the flags of its own arrow, so one arrow of the pair can be hidden
        // for its length while the other stays.
        const ArrowJob jobs[2] = {
            {m_forceArrow, ForceVector(), false, &m_forceArrowSavedVisible, &m_forceArrowHiddenByLength},
            {m_momentArrow, MomentVector(), true, &m_momentArrowSavedVisible, &m_momentArrowHiddenByLength}};
        for (const ArrowJob& job : jobs) {
            ZEPArrow& arrow = *job.arrow;
            const Vec3d v =
                job.vector != nullptr ? Vec3d(job.vector[0], job.vector[1], job.vector[2]) : Vec3d();
            const double magnitude = v.length();
            const double length = magnitude * scale;
            // With a scale of 0.001, a force of 0.05 has length 0.00005 and is hidden, while a
            // moment of 0.05 is judged unscaled and stays. Whatever passes has a magnitude above
            // zero, which the division for the direction below relies on.
            if ((job.byMagnitude ? magnitude : length) <= ShortestArrow) {
                // An arrow already hidden is left alone, so later passes do not overwrite the
                // saved state, and one hidden for another reason is not marked as hidden for its
                // length.
                if (arrow.IsVisible(view)) {
                    *job.saved = true;
                    *job.hidden = true;
                    arrow.SetVisible(false, CommonView, FilterAll);
                }
                // Length, direction and position keep their last values while the arrow is hidden.
                continue;
            }
            if (*job.hidden) {
                // Given back once: from then on the pair's own visibility rules the arrow.
                *job.hidden = false;
                arrow.SetVisible(*job.saved, CommonView, FilterAll);
            }
            double drawn = length;
            double headWidth = length * 0.03;
            if (settings.scaleToView) {
                // With limits 0.1 and 0.5, a length of 2 is drawn as 0.5, one of 0.05 as 0.1, and
                // 0.3 stays as it is.
                drawn = length > maxLength ? maxLength : length < minLength ? minLength : length;
                // Based on the limit rather than the drawn length, so that all arrows clamped to
                // one view have heads of the same size.
                headWidth = maxLength * 0.03;
            }
            arrow.SetLength(drawn);
            arrow.SetHeadWidth(headWidth);
            arrow.SetValueLength(length);
            arrow.SetDirection(v / magnitude);
            if (const KivRefFrame* frame = m_frameDraw->GetRefFrame()) {
                const std::array<double, 3> p = frame->GetDrawPosition();
                arrow.SetPosition(Vec3d(p[0], p[1], p[2]));
            }
        }
    }
    // Comes last so that the arrows are updated with the values just set, and runs even when the
    // block above was skipped.
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
