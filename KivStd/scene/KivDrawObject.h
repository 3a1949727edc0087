#pragma once
// KivDrawObject: the base of every drawing object of a model (drawings of frames, segments,
// joints, forces and muscles, charts, widgets, cameras). Every drawing has the members
//   Visible            switch, On     whether the object is shown at first
//   Opacity            number, 1.0    from 0 (transparent) to 1 (opaque)
//   Pickable           switch, On     whether clicking it in a model view selects it
//   PickableZOrdering  integer, 0     the pick order in the model view, before depth
// all Optional and evaluated at RuntimeVar.
//
// A model object that makes default drawings for itself marks them built-in (SetBuiltIn), so
// that they do not count as drawings the model declared. A derived drawing may hand a flag and
// a scale to the node that shows it (SetSceneFlag, SetSceneScale).
//
// Every drawing is also an ADrawObject, what the application's drawing scene asks of it after
// each step (kind 0 here, 1 for the rigid drawings). Its scene object is a ZEP::ZEPDrawObject
// (ZEPDrawObject.h) or a subclass, which keeps the common view in step with "Visible",
// "Opacity", the colour and the material at every update; a drawing class whose scene object
// draws geometry builds its own, the others get the base's.
//
// The drawing's materials (members of a KivStyleDrawMaterial class, or references to one) are in
// its material picker, in member order; a material overrides the drawing's colour setting.
//
// CollectDrawObjects gathers every drawing object below a folder for the model drawing.

#include "KivStd/scene/KivModelViewObject.h"
#include "zep/scene/ADrawObject.h"

#include <array>
#include <iosfwd>
#include <vector>

class KivIntVar;
class KivStyleDrawMaterial;
class KivSwitchVar;
class KivVar;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;

using KivMaterialPick = KivPick<KivStyleDrawMaterial, KivPick_PickPolicy<KivStyleDrawMaterial>>;

class KivDrawObject : public KivModelViewObject, public ADrawObject {
    KIV_RUNTIME_CLASS(KivDrawObject)
    // Builds the four members with their defaults; not built-in, scene flag false, scene
    // scale 1.0.
    KivDrawObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The object as a drawing object when its class is KivDrawObject or derives from it, else
    // null.
    static KivDrawObject* DynamicCast(KivObject* object);
    static const KivDrawObject* DynamicCast(const KivObject* object);

    KivSwitchVar& GetVisible() const { return *Made(m_visible); }
    KivVar& GetOpacity() const { return *Made(m_opacity); }
    KivSwitchVar& GetPickable() const { return *Made(m_pickable); }
    KivIntVar& GetPickableZOrdering() const { return *Made(m_pickableZOrdering); }
    // Sets "Visible" (a model object setting its own drawing's default); on a drawing whose
    // members are put off, when they are made.
    void SetVisibleOn(bool on);
    // Whether the model text set "Visible"; a drawing whose members are put off was set by none.
    bool IsVisibleDefinedInModel() const;
    // The materials among the drawing's members (made first when they were put off).
    KivMaterialPick& GetMaterials() const { return *Made(m_materials); }

    // --- The settings while the members are put off -------------------------------------------------

    // The drawing's view reads these instead of the members while HasMembersPutOff(), so that
    // showing a drawing makes nothing: the members hold the defaults below then, and what an
    // owner set on the drawing meanwhile, exactly as they will once made. A drawing whose members
    // are put off has no materials, no expressions and nothing that the model text named.
    static constexpr double kDefaultOpacity = 1.0;
    static constexpr int kDefaultPickableZOrdering = 0;
    // Whether "Visible" is On: what an owner set while the members were put off (On unless it set
    // Off), else the member's own state.
    bool IsVisibleSetOn() const;
    // The first number of "Opacity": the default while the members are put off.
    double GetOpacitySetting() const;
    // Whether "Pickable" is On, and "PickableZOrdering": the defaults (On, 0) while the members
    // are put off. What picks in a model view reads these, so that hovering over a drawing or
    // clicking it makes nothing (it may hold the scene's lock while the worker is at its work).
    bool IsPickableSetOn() const;
    int GetPickableZOrderingSetting() const;

    // Whether a model object made this drawing for itself (false unless it marks it).
    bool IsBuiltIn() const { return m_builtIn; }
    void SetBuiltIn(bool builtIn) { m_builtIn = builtIn; }

    // The flag and the scale that the drawing hands to its scene node (false and 1.0 at first).
    void SetSceneFlag(bool flag) { m_sceneFlag = flag; }
    bool GetSceneFlag() const override { return m_sceneFlag; }
    void SetSceneScale(double scale) { m_sceneScale = scale; }
    double GetSceneScale() const { return m_sceneScale; }
    double GetSceneScalar() const override { return m_sceneScale; }

    // --- What the drawing scene asks (ADrawObject) ------------------------------------------------

    // The drawing's own values need no preparation here; the drawing classes that compute
    // something from them override these, and StepsDrawingData with UpdateDrawingData.
    void UpdateDrawingData() override {}
    bool StepsDrawingData() const override { return false; }
    void FinishDrawingData() override {}
    // A drawing without an extent of its own is the point where it is drawn (GetDrawPosition).
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // What the drawing's scene object shows of the drawing itself, as the view draws it (the
    // leaves' own writers, ZEP::ZEPPrimitive::WriteVrml); the drawings inside it write their own.
    // Without a scene object nothing. The drawing classes with a writer of their own override it.
    void WriteVrml(std::ostream& out) override;

    // A ZEP::ZEPDrawObject of this drawing, linked to it and stored as its scene object, with the
    // scene objects of the member folders that draw something; the caller adds it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // --- The model-view text ------------------------------------------------------------------------

    // When the user changed the drawing in the interactive view (its scene object no longer
    // follows the model there), six lines that say so and how to undo it; then the configuration
    // dependencies as every configuration folder writes them.
    void WriteConfigurationDependencies(std::ostream& out, int mode) const override;

protected:
    // A drawing class whose members are made when something first needs them (see
    // KivFolder::HasMembersPutOff) builds its base with this: the three counters and the four
    // members are put off too, unless putting off is not allowed; the class makes its own members in its
    // constructor only when HasMembersPutOff() is false, and else in its MakeMembersPutOff after the base's.
    // Most drawings of a model are never shown nor named, and a drawing holds dozens of members.
    struct PutOff {};
    KivDrawObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff);
    // Makes the members put off: the counters, every class its own (MakeDrawingMembers), then
    // what an owner set on the drawing meanwhile (ApplySettingsWhenMade).
    void MakeMembersPutOff() final;
    // A class that puts off its members makes those of its base here first, then its own.
    virtual void MakeDrawingMembers() { MakeDrawMembers(); }
    // Sets what an owner set on the drawing while its members were put off ("Visible" here).
    virtual void ApplySettingsWhenMade();

private:
    void MakeDrawMembers();

    KivSwitchVar* m_visible = nullptr;
    KivVar* m_opacity = nullptr;
    KivSwitchVar* m_pickable = nullptr;
    KivIntVar* m_pickableZOrdering = nullptr;
    // Owned by the drawing's picker list; made with the members when they are put off, since
    // there are no materials to pick before.
    KivMaterialPick* m_materials = nullptr;
    bool m_builtIn = false;
    // "Visible" when the members put off are made.
    bool m_visibleWhenMade = true;
    bool m_sceneFlag = false;
    double m_sceneScale = 1.0;
};

// Appends to `drawObjects` every drawing object below `folder`, depth first in member order,
// a drawing before the drawings inside it (pre-order). The folder itself is not included;
// references are neither followed nor collected.
void CollectDrawObjects(const KivFolder& folder, std::vector<KivDrawObject*>& drawObjects);
// The same among the members made so far only, leaving out the members put off in place (the
// default drawings of model objects, which a load that draws nothing never makes); answers
// whether a folder on the way put members off so.
bool CollectDrawObjectsMade(const KivFolder& folder, std::vector<KivDrawObject*>& drawObjects);
