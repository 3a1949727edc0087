#include "KivStd/scene/ZEPDrawObject.h"

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/scene/ZEPContainer.h"

namespace ZEP {

namespace {

// The object as a T when its language class is T or derives from it, else null.
template <typename T> T* AsClass(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(T::GetRuntimeClass()))
        return nullptr;
    return static_cast<T*>(object);
}

// The first colour of a colour value; black when the value holds none (an empty colour is no
// error of the model).
Vec3d ColourOf(const KivFloat& value) {
    const std::vector<double>& elements = value.Data().ElementVector();
    if (elements.size() < 3)
        return {0.0, 0.0, 0.0};
    return {elements[0], elements[1], elements[2]};
}

// The first number of a value; `fallback` when it holds none.
double NumberOf(const KivFloat& value, double fallback) {
    const std::vector<double>& elements = value.Data().ElementVector();
    return elements.empty() ? fallback : elements[0];
}

// Whether a switch holds On. A switch holds the global Off (0) or On (1): its state's number tells
// them apart without looking the global constants up at every update of every drawing.
bool IsOn(const KivSwitchVar& flag) {
    return flag.GetValue() == 1;
}

// The drawing's settings as the view shows them. A drawing whose members are put off answers
// them without making the members: they hold what they will hold once made.
bool IsVisibleInModel(const KivDrawObject& drawing) {
    return drawing.HasMembersPutOff() ? drawing.IsVisibleSetOn() : IsOn(drawing.GetVisible());
}

double OpacityInModel(const KivDrawObject& drawing) {
    return drawing.HasMembersPutOff() ? KivDrawObject::kDefaultOpacity : NumberOf(drawing.GetOpacity(), 1.0);
}

Vec3d ColourInModel(const KivDrawObjectRigidFormatted& drawing) {
    if (!drawing.HasMembersPutOff())
        return ColourOf(drawing.GetRGB());
    const std::array<double, 3> rgb = drawing.GetRGBWhilePutOff();
    return {rgb[0], rgb[1], rgb[2]};
}

} // namespace

ZEPDrawObject::ZEPDrawObject(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawObject* drawObject,
                             bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_drawObject(drawObject),
      m_formatted(AsClass<KivDrawObjectRigidFormatted>(drawObject)) {
    ViewRecord& common = GetViewRecord(CommonView);
    if (drawObject != nullptr) {
        common.opacity = OpacityInModel(*drawObject);
        common.visible = IsVisibleInModel(*drawObject);
        // A drawing whose members are put off has no materials.
        if (!drawObject->HasMembersPutOff()) {
            KivMaterialPick& materials = drawObject->GetMaterials();
            if (materials.GetSize() > 0) {
                m_materialStyle = materials.GetAt(0);
                m_creaseStyle = AsClass<KivStyleDrawMaterialCrease>(m_materialStyle);
                m_material1Style = AsClass<KivStyleDrawMaterial1>(m_materialStyle);
            }
        }
    }
    // The object has no children yet and the common record follows itself: the colour goes
    // into the records alone.
    const Vec3d colour = m_formatted != nullptr ? ColourInModel(*m_formatted) : Vec3d(0.0, 0.0, 0.0);
    WriteColour(colour, 1.0, CommonView);
    m_commonVisible = common.visible;
    m_commonOpacity = common.opacity;
}

ZEPDrawObject::~ZEPDrawObject() = default;

std::string ZEPDrawObject::GetName() const {
    return m_drawObject != nullptr ? KivObject::GetCompleteName(m_drawObject) : std::string();
}

// --- The common view follows the drawing --------------------------------------------------------

void ZEPDrawObject::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    ViewRecord& common = GetViewRecord(CommonView);
    if (m_drawObject != nullptr) {
        const bool visible = IsVisibleInModel(*m_drawObject);
        const double opacity = OpacityInModel(*m_drawObject);
        if (visible != common.visible)
            SetVisible(visible, CommonView, FilterAll);
        // A NaN on either side counts as a change.
        if (!(opacity == common.opacity))
            SetOpacity(opacity, CommonView, FilterAll);
    }
    if (m_formatted != nullptr && m_material1Style == nullptr)
        SetColor(ColourInModel(*m_formatted), 1.0, CommonView);
    if (m_creaseStyle != nullptr) {
        const bool wireframe = IsOn(m_creaseStyle->GetEnableWireframe());
        if (wireframe != common.wireframe)
            SetWireframe(wireframe, CommonView);
    }
    if (m_material1Style != nullptr) {
        const MaterialBlock block = BuildMaterialBlock();
        // Exact comparison: the model's own numbers are compared with the ones written last.
        if (m_materialDirty || !(block == common.GetMaterial())) {
            m_materialDirty = false;
            SetMaterial(block, CommonView, FilterAll);
        }
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
    RefreshMaterial();
}

MaterialBlock ZEPDrawObject::BuildMaterialBlock() const {
    const KivStyleDrawMaterial1& style = *m_material1Style;
    const bool formattedColour = m_formatted != nullptr && m_formatted->GetRGB().IsDefinedInModel();
    MaterialBlock block;
    block.ambient = !style.GetRGB().IsDefinedInModel() && formattedColour ? ColourOf(m_formatted->GetRGB())
                                                                          : ColourOf(style.GetRGB());
    block.diffuse = !style.GetDiffuseRGB().IsDefinedInModel() && formattedColour
                        ? ColourOf(m_formatted->GetRGB())
                        : ColourOf(style.GetDiffuseRGB());
    block.specular = ColourOf(style.GetSpecularRGB());
    block.emission = ColourOf(style.GetEmissionRGB());
    block.shininess = NumberOf(style.GetShininess(), block.shininess);
    const bool drawingOpacity = m_drawObject != nullptr && m_drawObject->GetOpacity().IsDefinedInModel();
    block.opacity = !style.GetOpacity().IsDefinedInModel() && drawingOpacity
                        ? NumberOf(m_drawObject->GetOpacity(), 1.0)
                        : NumberOf(style.GetOpacity(), 1.0);
    return block;
}

// --- The interactive view ------------------------------------------------------------------------

void ZEPDrawObject::SetVisible(bool visible, int view, int filter) {
    if (view == InteractiveView && MatchesFilter(filter)) {
        if (m_interactiveVisible != visible)
            NoteHistoryChange();
        m_interactiveVisible = visible;
    }
    ZEPCompositeObject::SetVisible(visible, view, filter);
}

void ZEPDrawObject::SetOpacity(double opacity, int view, int filter) {
    if (view == InteractiveView && MatchesFilter(filter)) {
        // A NaN on either side counts as a change.
        if (!(m_interactiveOpacity == opacity))
            NoteHistoryChange();
        m_interactiveOpacity = opacity;
    }
    ZEPCompositeObject::SetOpacity(opacity, view, filter);
}

void ZEPDrawObject::SetSelected(bool selected, int view) {
    if (view == InteractiveView) {
        if (m_selected != selected)
            NoteHistoryChange();
        m_selected = selected;
    }
    ZEPCompositeObject::SetSelected(selected, view);
}

void ZEPDrawObject::ResetView(int view, int filter) {
    if (view == InteractiveView && MatchesFilter(filter)) {
        const ViewRecord& common = GetViewRecord(CommonView);
        if (m_interactiveVisible.has_value() || m_interactiveOpacity.has_value() || m_selected ||
            m_commonVisible != common.visible || !(m_commonOpacity == common.opacity))
            NoteHistoryChange();
        m_interactiveVisible.reset();
        m_interactiveOpacity.reset();
        m_selected = false;
        m_commonVisible = common.visible;
        m_commonOpacity = common.opacity;
    }
    ZEPCompositeObject::ResetView(view, filter);
}

// --- The view history ----------------------------------------------------------------------------

void ZEPDrawObject::NoteHistoryChange() const {
    if (const ZEPContainer* container = GetContainer())
        container->NoteViewStateChange();
}

void ZEPDrawObject::CaptureViewState() {
    const ViewRecord& interactive = GetViewRecord(InteractiveView);
    if (m_capturedVisible != interactive.visible || !(m_capturedOpacity == interactive.opacity))
        NoteHistoryChange();
    m_capturedVisible = interactive.visible;
    m_capturedOpacity = interactive.opacity;
    ZEPCompositeObject::CaptureViewState();
}

void ZEPDrawObject::GetViewState(ViewState& state) {
    ZEPCompositeObject::GetViewState(state);
    state.interactiveVisible = m_interactiveVisible;
    state.selected = m_selected;
    state.interactiveOpacity = m_interactiveOpacity;
    state.name = GetName();
    state.commonVisible = m_commonVisible;
    state.commonOpacity = m_commonOpacity;
    state.capturedVisible = m_capturedVisible;
    state.capturedOpacity = m_capturedOpacity;
}

bool ZEPDrawObject::ApplyViewState(const ViewState& state, KivFolder* folder) {
    bool ok = true;
    if (state.capturedVisible.has_value() && *state.capturedVisible == m_capturedVisible) {
        if (state.commonVisible.has_value())
            SetVisible(*state.commonVisible, CommonView, FilterAll);
        if (state.interactiveVisible.has_value())
            SetVisible(*state.interactiveVisible, InteractiveView, FilterAll);
        else
            m_interactiveVisible.reset();
    } else {
        ok = false;
    }
    // Exact comparison: the captured opacity is a copy of the number compared with.
    if (state.capturedOpacity.has_value() && *state.capturedOpacity == m_capturedOpacity) {
        if (state.commonOpacity.has_value())
            SetOpacity(*state.commonOpacity, CommonView, FilterAll);
        if (state.interactiveOpacity.has_value())
            SetOpacity(*state.interactiveOpacity, InteractiveView, FilterAll);
        else
            m_interactiveOpacity.reset();
    } else {
        ok = false;
    }
    if (ZEPContainer* container = GetContainer()) {
        if (state.selected)
            container->SelectObject(this, InteractiveView, FilterAll);
        else
            container->Deselect(this, InteractiveView);
    }
    return ZEPCompositeObject::ApplyViewState(state, folder) && ok;
}

} // namespace ZEP
