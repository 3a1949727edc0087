#pragma once
// The scene objects of a force's drawing (KivDrawForce): arrows at every reference frame the
// force acts on.
//
//   ZEP::ZEPDrawForceBase      the drawing's scene object; one ZEPDrawRefFrameForce per frame of
//                              the force's Jacobians (in the force's order, none for a null entry)
//   ZEP::ZEPDrawRefFrameForce  what is drawn at one frame: the total pair (the resultant force and
//                              moment on the frame) and one component pair per dimension of the
//                              generalised force (its Jacobian row at the frame)
//   ZEP::ZEPDrawForceComponent one pair: a force arrow (one head) and a moment arrow (two heads)
//
// All three build on first show, so a hidden force costs no scene nodes. A component pair's body
// is red, green, blue, yellow, cyan, magenta, grey by its dimension (repeating after seven), the
// total pair's dark grey; the tips show the kind: reaction forces ReactionForceColor, applied
// forces AppliedForceColor, other forces black.
//
// Settings, resolved at every update, each on its own: the model view's force drawing settings
// (the container's KivSceneForceDrawing when it has one, else the force settings of its camera
// state), overridden by each member of the force's KivDrawForce that the model defines. The
// drawing's ScaleToView (On without a drawing) clamps the drawn length to between
// MaximumForceLength x MinimumForceLength and MaximumForceLength times the view's width, with a
// head 3 % of the largest length; then the arrows follow every viewport pass. Without it the
// length is the scaled magnitude, with a head 3 % of it. The thin line of an arrow always shows
// the unclamped length. The moment arrows take the force arrows' scale: MomentToForceScale scales
// nothing here.
//
// An arrow whose scaled length (force) or magnitude (moment) is 0.0001 or less is hidden rather
// than drawn degenerate, and gets back the visibility it had once it grows again, only once: the
// component's own visibility, decided later, is not undone by it.

#include "KivStd/scene/ZEPDrawObject.h"

#include <cstddef>
#include <vector>

class KivDrawForce;
class KivForceBase;
class KivRefFrame;

namespace ZEP {

class ZEPArrow;
class ZEPDrawRefFrameForce;

// The settings of one update.
struct ForceDrawingSettings {
    bool showTotalForces = true;
    bool showComponentForces = false;
    double forceScale = 0.001;
    double componentScale = 0.2;
    double maximumForceLength = 0.25;
    double minimumForceLength = 0.2;
    Vec3d reactionForceColor{0.8, 0.3, 0.3};
    Vec3d appliedForceColor{0.3, 0.8, 0.3};
    bool scaleToView = true;
};

// The settings for the force drawing in this container (see above); a null drawing takes the
// view's.
ForceDrawingSettings ResolveForceDrawingSettings(const ZEPContainer* container,
                                                 const KivDrawForce* drawForce);

// The body colour of component pair `dimension`.
Vec3d ComponentBodyColour(std::size_t dimension);

class ZEPDrawForceBase : public ZEPDrawObject {
public:
    ZEPDrawForceBase(ZEPContainer* container, ZEPCompositeObject* parent, KivForceBase* force,
                     KivDrawForce* drawForce, bool constructionFlag, bool part);
    ~ZEPDrawForceBase() override;

    // A show or hide through the forces' class filter (5) reaches it.
    bool MatchesFilter(int filter) const override;
    bool OnFirstShow() override;
    // A viewport pass alone (no update flag set) moves the arrows only; every other update also
    // follows the drawing's visibility, opacity and material as every drawing does.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // One frame object per frame, shown as given in every view.
    virtual void BuildGeometry(bool visible);

    KivForceBase* GetForce() const { return m_force; }
    KivDrawForce* GetDrawForce() const { return m_drawForce; }
    const std::vector<KivRefFrame*>& GetRefFrames() const { return m_refFrames; }
    std::size_t GetFrameListSize() const { return m_frameListSize; }
    ZEPDrawRefFrameForce* GetFrameObject(std::size_t i) const { return m_frameObjects.at(i); }
    bool IsBuilt() const { return m_built; }

private:
    KivForceBase* m_force;
    KivDrawForce* m_drawForce;
    std::vector<KivRefFrame*> m_refFrames;
    std::size_t m_frameListSize = 0;
    std::vector<ZEPDrawRefFrameForce*> m_frameObjects; // children
    bool m_built = false;
};

class ZEPDrawForceComponent;

class ZEPDrawRefFrameForce : public ZEPCompositeObject {
public:
    ZEPDrawRefFrameForce(ZEPContainer* container, ZEPCompositeObject* parent, KivForceBase* force,
                         ZEPDrawForceBase* forceBase, KivRefFrame* refFrame, std::size_t frameIndex,
                         bool constructionFlag, bool part);
    ~ZEPDrawRefFrameForce() override;

    // Remembers the visibility given through filters 0 and 1 and asks for a geometry pass once built.
    void SetVisible(bool visible, int view, int filter) override;
    bool OnFirstShow() override;
    // The total pair, then one component pair per dimension of the force.
    virtual void Build(bool visible);

    KivRefFrame* GetRefFrame() const { return m_refFrame; }
    std::size_t GetFrameIndex() const { return m_frameIndex; }
    ZEPDrawForceBase* GetForceBase() const { return m_forceBase; }
    bool IsShown() const { return m_shown; }
    // 0: the total pair; 1 + l: the pair of dimension l.
    ZEPDrawForceComponent* GetPair(std::size_t i) const { return m_pairs.at(i); }
    std::size_t GetPairCount() const { return m_pairs.size(); }
    bool IsBuilt() const { return m_built; }

private:
    KivForceBase* m_force;
    ZEPDrawForceBase* m_forceBase;
    KivRefFrame* m_refFrame;
    std::size_t m_frameIndex;
    bool m_shown = false;
    std::vector<ZEPDrawForceComponent*> m_pairs; // children
    bool m_built = false;
};

class ZEPDrawForceComponent : public ZEPCompositeObject {
public:
    ZEPDrawForceComponent(ZEPContainer* container, ZEPCompositeObject* parent, KivForceBase* force,
                          ZEPDrawRefFrameForce* frameDraw, std::size_t componentIndex, bool isComponent,
                          bool constructionFlag, bool part);
    ~ZEPDrawForceComponent() override;

    // With RebuildGeometry, or in the viewport pass with ScaleToView: settings, tip colour,
    // visibility, then both arrows from the force's current arrays; then the children.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    // The two arrows; enables the container's viewport pass.
    virtual void Build(bool visible);

    ZEPArrow* GetForceArrow() const { return m_forceArrow; }
    ZEPArrow* GetMomentArrow() const { return m_momentArrow; }
    Vec3d GetBodyColour() const { return m_bodyColour; }
    Vec3d GetTipColour() const { return m_tipColour; }
    bool IsReaction() const { return m_isReaction; }
    bool IsApplied() const { return m_isApplied; }
    bool IsBuilt() const { return m_built; }

private:
    // The rows of the force's arrays that this pair shows (null while the force has none).
    const double* ForceVector() const;
    const double* MomentVector() const;

    ZEPArrow* m_forceArrow = nullptr;
    ZEPArrow* m_momentArrow = nullptr;
    KivForceBase* m_force;
    ZEPDrawRefFrameForce* m_frameDraw;
    Vec3d m_bodyColour;
    Vec3d m_tipColour{0.0, 0.0, 0.0};
    std::size_t m_componentIndex;
    bool m_forceArrowSavedVisible = false;
    bool m_momentArrowSavedVisible = false;
    bool m_forceArrowHiddenByLength = false;
    bool m_momentArrowHiddenByLength = false;
    bool m_isComponent;
    bool m_shownState = true;
    bool m_isReaction = false;
    bool m_isApplied = false;
    bool m_built = false;
};

} // namespace ZEP
