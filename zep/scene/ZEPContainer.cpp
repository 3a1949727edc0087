/*
 * Holds a scene tree and runs what acts on it as a whole: the scene lock, the current view, the
 * selection and the history of view actions. SetRoots hands over the tree, AttachRootNode builds
 * its nodes once, and UpdateRoot passes updates down from the root. Selection and history calls
 * change the objects directly; applying a history entry also ends in an update of the whole tree.
 * The selection and the model and overlay roots are plain pointers into the owned tree, so they
 * have to be dropped when it goes.
 */
#include "zep/scene/ZEPContainer.h"

#include "core/LogSystem.h"

#include "Kivlang/KivFolder.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPLink.h"

#include <osg/Material>
#include <osg/Node>
#include <osg/Notify>

#include <algorithm>

namespace ZEP {

namespace {

// The visible extent at the look-at point: an eye 10 units away with a ratio of 0.5 gives 5.
double EyeDistanceTimesRatio(const ViewportState& state) {
    return (state.eyePosition - state.lookAtCentre).length() * state.heightToDistance;
}

} // namespace

double GetViewportWidth(const ViewportState& state) {
    return EyeDistanceTimesRatio(state);
}

// Force-drawing settings and viewport size count as changed on any difference, the zoom only
// beyond one percent.
bool ViewportStateChanged(const ViewportState& current, const ViewportState& last) {
    if (current.ShowTotalForces != last.ShowTotalForces ||
        current.ShowComponentForces != last.ShowComponentForces || current.ForceScale != last.ForceScale ||
        current.ComponentScale != last.ComponentScale ||
        current.MomentToForceScale != last.MomentToForceScale ||
        current.MaximumForceLength != last.MaximumForceLength ||
        current.MinimumForceLength != last.MinimumForceLength ||
        current.ReactionForceColor != last.ReactionForceColor ||
        current.AppliedForceColor != last.AppliedForceColor || current.viewportWidth != last.viewportWidth ||
        current.viewportHeight != last.viewportHeight)
        return true;
    const double now = EyeDistanceTimesRatio(current);
    const double before = EyeDistanceTimesRatio(last);
    // A zero extent gives no base for a relative comparison, so it counts as changed, even when
    // both are zero.
    if (now == 0.0 || before == 0.0)
        return true;
    // With 100 before, 100.5 is still unchanged, while 102 or 98 is a change.
    return now < 0.99 * before || now > 1.01 * before;
}

// The depth is touched only while the lock is held. Only the outermost Lock records the owner, so
// after two nested calls the first Unlock (2 to 1) keeps the owner and the queued work, and the
// second (1 to 0) releases both.
void ZEPContainer::Lock() {
    m_sceneLock->lock();
    if (m_lockDepth++ == 0)
        m_lockOwner = std::this_thread::get_id();
}

bool ZEPContainer::TryLock() {
    // A failed attempt must leave depth and owner alone: they belong to the thread that holds the
    // lock.
    if (!m_sceneLock->try_lock())
        return false;
    if (m_lockDepth++ == 0)
        m_lockOwner = std::this_thread::get_id();
    return true;
}

// The caller must hold the lock. The queued work is swapped out while the lock is still held, so
// no other thread can touch the queue meanwhile, and it runs after the release, in the order
// queued, so a task may take the lock again or queue more work.
void ZEPContainer::Unlock() {
    std::vector<std::function<void()>> work;
    if (--m_lockDepth == 0) {
        m_lockOwner = std::thread::id();
        work.swap(m_afterUnlock);
    }
    m_sceneLock->unlock();
    // Unlock runs in lock guards' destructors: a failure is logged, never thrown on.
    for (const std::function<void()>& task : work) {
        // Caught per task, so that one failure doesn't keep the later tasks from running.
        try {
            task();
        } catch (const std::exception& error) {
            LogSystem::Instance().Log("UI", std::string("Model View Update: ") + error.what() + "\n",
                                      LogError);
        }
    }
}

// Queues the work if the calling thread holds the lock; the queue needs no guard of its own, as
// only the owner adds to it. Any other thread runs the work at once, even while someone else holds
// the lock, and gets its exceptions directly.
void ZEPContainer::RunWhenUnlocked(std::function<void()> work) {
    if (m_lockOwner.load() == std::this_thread::get_id())
        m_afterUnlock.push_back(std::move(work));
    else
        work();
}

ZEPContainer::ZEPContainer() : m_sceneLock(std::make_unique<critical_section_sync>()) {
    // ALWAYS is the lowest OSG notify level, so it silences warnings and information messages, for
    // the whole process.
    osg::setNotifyLevel(osg::ALWAYS);
    m_selectionMaterial = new osg::Material;
    m_selectionMaterial->setColorMode(osg::Material::AMBIENT_AND_DIFFUSE);
    // The red is emitted light, so a selected object shows it whatever the lighting.
    m_selectionMaterial->setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(0.8f, 0.0f, 0.0f, 1.0f));
}

ZEPContainer::~ZEPContainer() {
    // The history goes with the container: the tree's teardown has no entry to write out.
    m_firstEntryIsScene = false;
    m_rootOwner.reset();
    m_root = m_model = m_overlay = nullptr;
}

osg::Material* ZEPContainer::GetSelectionMaterial() const {
    return m_selectionMaterial.get();
}

// --- Roots -----------------------------------------------------------------------------------

void ZEPContainer::SetRoots(std::unique_ptr<ZEPCompositeObject> root, ZEPCompositeObject* model,
                            ZEPCompositeObject* overlay) {
    // Has to come before the old tree is replaced, while m_model still points into it.
    NoteViewStateChange();
    m_rootOwner = std::move(root);
    m_root = m_rootOwner.get();
    m_model = model;
    m_overlay = overlay;
}

// Returns the node only on the call that builds it, and null without a root or on a later call, so
// a caller that adds the result to its graph adds it once.
osg::Node* ZEPContainer::AttachRootNode() {
    if (m_root == nullptr || m_rootNode != nullptr)
        return nullptr;
    m_rootNode = m_root->BuildNode();
    return m_rootNode.get();
}

osg::Node* ZEPContainer::GetRootNode() const {
    return m_rootNode.get();
}

void ZEPContainer::UpdateRoot(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (m_root != nullptr)
        m_root->Update(rebuildGeometry, stateChanged, fullRedraw);
}

void ZEPContainer::CaptureViewState() {
    if (m_model != nullptr)
        m_model->CaptureViewState();
}

void ZEPContainer::ClearScene() {
    // A history that outlives the scene (a reload of the same model) holds the names and
    // settings of the scene that goes.
    NoteViewStateChange();
    m_sceneBuilt = false;
    // Must precede the deletion of the tree, because deselecting calls into the selected objects.
    ClearSelection();
    m_rootOwner.reset();
    m_root = m_model = m_overlay = nullptr;
    m_rootNode = nullptr;
    // The settings and the folder belong to the model that goes with the scene.
    m_forceDrawingSettings = nullptr;
    m_modelFolder = nullptr;
}

ZEPCompositeObject* ZEPContainer::FindLinkOf(ZEPObject* primitive) const {
    if (primitive == nullptr || primitive->GetParent() == nullptr)
        return nullptr;
    return primitive->GetParent()->FindLink();
}

// The folder linked by the model root takes precedence; m_modelFolder serves when there is no
// model root or it links to no folder.
KivFolder* ZEPContainer::GetModelFolder() const {
    if (const auto* link = dynamic_cast<const ZEPLink*>(m_model);
        link != nullptr && link->GetObject() != nullptr && link->GetObject()->IsFolder())
        return static_cast<KivFolder*>(link->GetObject());
    return m_modelFolder;
}

// --- Current view ----------------------------------------------------------------------------

void ZEPContainer::SetCurrentView(int view) {
    if (view == m_currentView)
        return;
    // Stored before the tree is told, since a composite's current record mirrors the container's
    // view.
    m_currentView = view;
    if (m_root != nullptr)
        m_root->SetCurrentView(view);
}

// --- Selection -------------------------------------------------------------------------------

bool ZEPContainer::SelectObject(ZEPObject* object, int view, int filter) {
    // Views other than the interactive one only get the mark on the object; they never enter
    // m_selection, and the result is false.
    if (view != InteractiveView) {
        if (object != nullptr && object->MatchesFilter(filter))
            object->SetSelected(true, view);
        return false;
    }
    if (object == nullptr || std::find(m_selection.begin(), m_selection.end(), object) != m_selection.end())
        return false;
    if (object->MatchesFilter(filter)) {
        m_selection.push_back(object);
        object->SetSelected(true, InteractiveView);
    }
    return true;
}

bool ZEPContainer::Deselect(ZEPObject* object, int view) {
    if (object == nullptr)
        return false;
    if (view != InteractiveView) {
        object->SetSelected(false, view);
        return false;
    }
    const auto found = std::find(m_selection.begin(), m_selection.end(), object);
    if (found == m_selection.end())
        return false;
    object->SetSelected(false, InteractiveView);
    m_selection.erase(found);
    return true;
}

bool ZEPContainer::ClearSelection() {
    if (!m_selection.empty()) {
        for (ZEPObject* object : m_selection)
            object->SetSelected(false, m_currentView);
        m_selection.clear();
        m_sceneChanged = true;
    }
    return true;
}

// Unlike the other operations on the selection, this one also empties it.
bool ZEPContainer::HideSelection() {
    for (ZEPObject* object : m_selection)
        object->SetVisible(false, InteractiveView, FilterAll);
    return ClearSelection();
}

bool ZEPContainer::ShowSelection() {
    for (ZEPObject* object : m_selection)
        object->SetVisible(true, InteractiveView, FilterAll);
    return true;
}

bool ZEPContainer::ResetSelection() {
    for (ZEPObject* object : m_selection)
        object->ResetView(InteractiveView, FilterAll);
    return true;
}

bool ZEPContainer::SetSelectionTransparency(double transparency) {
    // A transparency of 0.3 becomes an opacity of 0.7.
    for (ZEPObject* object : m_selection)
        object->SetOpacity(1.0 - transparency, InteractiveView, FilterAll);
    return true;
}

bool ZEPContainer::SelectionContains(const ZEPCompositeObject* object) const {
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [object](ZEPObject* selected) { return selected->Contains(object); });
}

// Keeps the order of selection but leaves out objects that are no link or link to nothing, so the
// result can be shorter than the selection.
std::vector<KivObject*> ZEPContainer::GetSelectedObjects() const {
    std::vector<KivObject*> objects;
    for (ZEPObject* selected : m_selection)
        if (const auto* link = dynamic_cast<const ZEPLink*>(selected);
            link != nullptr && link->GetObject() != nullptr)
            objects.push_back(link->GetObject());
    return objects;
}

// --- View-action history ---------------------------------------------------------------------

void ZEPContainer::PushViewState() {
    if (m_model == nullptr)
        return;
    if (m_history.empty()) {
        // The first entry stays empty and merely stands for the scene as it is; WriteOutFirstEntry
        // fills it once the scene is about to change.
        m_history.emplace_back();
        m_historyCurrent = 0;
        m_firstEntryIsScene = true;
        return;
    }
    // An entry that still stands for the scene holds what the walk below finds.
    NoteViewStateChange();
    ViewState state;
    m_model->GetViewState(state);
    // A new action drops the entries that could be redone: with four entries and the second
    // current (index 1), the last two go and the new state becomes index 2.
    if (m_historyCurrent < m_history.size())
        m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(m_historyCurrent) + 1,
                        m_history.end());
    m_history.push_back(std::move(state));
    m_historyCurrent = m_history.size() - 1;
}

bool ZEPContainer::CanUndoViewAction() const {
    return m_history.size() >= 2 && m_historyCurrent != 0 && m_historyCurrent < m_history.size();
}

bool ZEPContainer::CanRedoViewAction() const {
    return m_history.size() >= 2 && m_historyCurrent + 1 < m_history.size();
}

// The model is reset before the earlier entry is applied, whereas RedoViewAction applies its entry
// on top of the present state. The first entry is no longer a placeholder here, because pushing
// the second one had it written out.
void ZEPContainer::UndoViewAction() {
    if (!CanUndoViewAction())
        return;
    --m_historyCurrent;
    ClearSelection();
    if (m_model != nullptr)
        m_model->ResetView(InteractiveView, FilterAll);
    ApplyViewStateEntry(m_history[m_historyCurrent]);
}

void ZEPContainer::RedoViewAction() {
    if (!CanRedoViewAction())
        return;
    ++m_historyCurrent;
    ApplyViewStateEntry(m_history[m_historyCurrent]);
}

void ZEPContainer::ResetView() {
    if (!CanUndoViewAction())
        return;
    m_historyCurrent = 0;
    ClearSelection();
    if (m_model != nullptr)
        m_model->ResetView(InteractiveView, FilterAll);
    ApplyViewStateEntry(m_history[m_historyCurrent]);
}

void ZEPContainer::ReapplyViewAction() {
    // A sole entry may still be the empty placeholder, so it has to be written out before it is
    // applied.
    NoteViewStateChange();
    if (m_historyCurrent < m_history.size())
        ApplyViewStateEntry(m_history[m_historyCurrent]);
}

void ZEPContainer::ClearViewHistory() {
    m_firstEntryIsScene = false;
    m_history.clear();
    m_historyCurrent = 0;
}

void ZEPContainer::WriteOutFirstEntry() const {
    // Cleared first: the walk reads the scene only, but a change it met would come back here.
    m_firstEntryIsScene = false;
    if (m_model != nullptr && !m_history.empty())
        m_model->GetViewState(m_history.front());
}

// Entries are matched by name against the member folders of the model folder. The update then
// starts at the root, so it takes in the overlay too.
void ZEPContainer::ApplyViewStateEntry(const ViewState& entry) {
    if (m_model != nullptr)
        m_model->ApplyViewState(entry, GetModelFolder());
    m_sceneChanged = true;
    if (m_root != nullptr)
        m_root->Update(m_rebuildGeometry, m_stateChanged, m_fullRedraw);
}

BoundingBox ZEPContainer::GetSceneBoxOfUpdate() {
    if (!m_sceneBoxValid) {
        // Covers hidden objects as well. The box is kept while m_sceneBoxValid is set, including
        // the default box of a container without a root.
        m_sceneBox = m_root != nullptr ? m_root->GetBoundingBox(false, 0.0) : BoundingBox{};
        m_sceneBoxValid = true;
    }
    return m_sceneBox;
}

} // namespace ZEP
