#pragma once
// ZEP::ZEPDrawObject: the scene object of a drawing object of the model (KivDrawObject), and the
// base of the scene objects of every drawing class. It lives beside the language drawing
// classes because it reads them; the scene layer itself (zep/) knows drawings only through
// ZEPLink.
//
// The common view (1) follows the model: at every Update the object re-reads "Visible" and
// "Opacity" of its drawing, the "RGB" of a formatted drawing (KivDrawObjectRigidFormatted) and
// the drawing's first material (a KivStyleDrawMaterial member): the wireframe switch of a
// creased material and the colours, shininess and opacity of a one-colour material
// (KivStyleDrawMaterial1). A material colour or opacity that the model leaves undefined gives way
// to the drawing's own when the model defines that. Values are written only when they differ
// from the common record, except the colour of a formatted drawing without a one-colour
// material, which is written at every update.
//
// The interactive view (2) is the user's: the object remembers what the user set there through
// a filter it matches (visibility, opacity, selection) for the view-action history, and what the
// model prescribed when the history entry was made. An entry is applied again only while the
// model still prescribes the same view-2 values as when it was captured.
//
// The object does not add itself to its parent and leaves its link empty: the drawing's
// BuildSceneComposite links it, stores it in the drawing, gives it its primitives and member
// scene objects and answers it to the caller, who adds it to the parent.

#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPLink.h"

#include <optional>
#include <string>

class KivDrawObject;
class KivDrawObjectRigidFormatted;
class KivStyleDrawMaterial1;
class KivStyleDrawMaterialCrease;

namespace ZEP {

class ZEPPrimitive;

class ZEPDrawObject : public ZEPCompositeObject, public ZEPLink {
public:
    // Takes the drawing's "Visible" and "Opacity" into the common record and its colour ("RGB"
    // of a formatted drawing, else black); finds its material. A null drawing leaves the
    // record's visibility and opacity as they are and the colour black.
    ZEPDrawObject(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawObject* drawObject,
                  bool constructionFlag, bool part);
    ~ZEPDrawObject() override;
    ZEPLink* AsLink() final { return this; }

    // --- The scene object's protocol -------------------------------------------------------------
    // Each remembers what a view-2 call through a matching filter set, then does what every
    // composite does.
    void SetVisible(bool visible, int view, int filter) override;
    void SetOpacity(double opacity, int view, int filter) override;
    void SetSelected(bool selected, int view) override;
    // A reset of view 2 through a matching filter forgets the user's settings and takes the
    // model's visibility and opacity again.
    void ResetView(int view, int filter) override;
    // Follows the drawing in the common view (see above), updates the children and lets them
    // apply their materials again.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    // --- The view history ------------------------------------------------------------------------
    // The children's states, then this object's: its complete name, the user's settings, the
    // model's visibility and opacity and those captured from view 2.
    void GetViewState(ViewState& state) override;
    // Restores the state's visibility (opacity) in views 1 and 2 when its captured view-2
    // visibility (opacity) equals this object's, selects or deselects it in view 2, and goes on
    // with the member folders. False when a captured value differed (that part stays as it is)
    // or a member failed.
    bool ApplyViewState(const ViewState& state, KivFolder* folder) override;
    // Remembers view 2's visibility and opacity, then those of the children.
    void CaptureViewState() override;

    // --- The drawing ---------------------------------------------------------------------------
    KivDrawObject* GetDrawObject() const override { return m_drawObject; }
    // The drawing's first material; null without one.
    virtual KivObject* GetMaterialStyle() const { return m_materialStyle; }
    // The next Update applies the material even when it is unchanged.
    virtual void InvalidateMaterial() { m_materialDirty = true; }

    // The main primitive of the drawing classes that have one (a child of this object, owned as
    // every child; the rigid drawings place it at their frame). Null at first.
    void SetPrimitive(ZEPPrimitive* primitive) { m_primitive = primitive; }
    ZEPPrimitive* GetPrimitive() const { return m_primitive; }

    // What the object remembers for the view history. The name is the drawing's complete name,
    // built when asked (empty without a drawing).
    std::string GetName() const;
    std::optional<bool> GetInteractiveVisible() const { return m_interactiveVisible; }
    std::optional<double> GetInteractiveOpacity() const { return m_interactiveOpacity; }
    bool GetSelectedInteractively() const { return m_selected; }
    bool GetCommonVisible() const { return m_commonVisible; }
    double GetCommonOpacity() const { return m_commonOpacity; }
    bool GetCapturedVisible() const { return m_capturedVisible; }
    double GetCapturedOpacity() const { return m_capturedOpacity; }

private:
    // The material block of the one-colour material, each colour and the opacity taken from the
    // drawing where the material leaves it undefined and the drawing defines it.
    MaterialBlock BuildMaterialBlock() const;
    // One of the settings below is about to change: the container's history hears of it first.
    void NoteHistoryChange() const;

    KivDrawObject* m_drawObject;
    KivObject* m_materialStyle = nullptr;
    KivStyleDrawMaterialCrease* m_creaseStyle = nullptr;
    KivStyleDrawMaterial1* m_material1Style = nullptr;
    KivDrawObjectRigidFormatted* m_formatted = nullptr;
    ZEPPrimitive* m_primitive = nullptr;
    bool m_materialDirty = true;
    // --- The interactive view, for the history ---
    std::optional<bool> m_interactiveVisible;
    bool m_selected = false;
    std::optional<double> m_interactiveOpacity;
    bool m_commonVisible = true;
    double m_commonOpacity = 1.0;
    bool m_capturedVisible = false;
    double m_capturedOpacity = 1.0;
};

} // namespace ZEP
