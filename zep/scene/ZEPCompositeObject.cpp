/*
 * Holds one node of the scene tree: the children it owns, an appearance record per view, the group
 * and transform that carry the children's nodes, and cached bounding spheres. A setter writes the
 * view's record, builds those waiting children that the change concerns, passes the call down and,
 * for most settings, works out again whether the view still follows the common one. Children are
 * listed first and join the group later, through AttachPendingChildren or a full BuildNode. A
 * child put off is just an entry with a place in the list, until BuildPutOffAt turns it into a
 * listed child there.
 */
#include "zep/scene/ZEPCompositeObject.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "zep/scene/NonFiniteCoordinate.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"
#include "zep/scene/ZEPLink.h"
#include "zep/scene/ZEPPutOffScene.h"
#include "zep/scene/ZEPWidgetBase.h"

#include <osg/Group>
#include <osg/MatrixTransform>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZEP {

// Keeps container and parent as plain pointers and does not enter itself in the parent's list;
// that is left to AddChild.
ZEPCompositeObject::ZEPCompositeObject(ZEPContainer* container, ZEPCompositeObject* parent,
                                       bool constructionFlag, bool part)
    : m_group(new osg::Group), m_container(container), m_parent(parent),
      m_transform(new osg::MatrixTransform), m_constructionFlag(constructionFlag), m_part(part) {
    // Both nodes change while the scene is shown, and DYNAMIC tells OpenSceneGraph so: its
    // optimiser must not flatten them, and a threaded viewer must not overlap their update with
    // their drawing.
    m_group->setDataVariance(osg::Object::DYNAMIC);
    m_transform->setDataVariance(osg::Object::DYNAMIC);
    // The group hangs below the transform, so the transform is the node handed to the parent and
    // its matrix moves all the children's nodes at once.
    m_transform->addChild(m_group.get());
}

// The composite owns its listed children. Entries still waiting hold pointers to folders that
// belong to the model, so nothing is deleted for them.
ZEPCompositeObject::~ZEPCompositeObject() {
    for (ZEPObject* child : m_children)
        delete child;
}

// --- Records ---------------------------------------------------------------------------------

ViewRecord& ZEPCompositeObject::GetViewRecord(int view) {
    if (auto found = m_viewRecords.find(view); found != m_viewRecords.end())
        return found->second;
    // The common record is where the other views start from: it is made from the defaults, and it
    // ends the recursion below.
    if (view == CommonView) {
        ViewRecord record;
        record.view = view;
        return m_viewRecords.emplace(view, record).first->second;
    }
    // Copied straight from view 1's record, which stays where it is while the map grows.
    ViewRecord& record = m_viewRecords.emplace(view, GetViewRecord(CommonView)).first->second;
    // The copy brought the common view's number along, so it is replaced by the view's own.
    record.view = view;
    return record;
}

// The container's current view goes before the one stored here, which counts for a composite
// without a container.
int ZEPCompositeObject::SceneCurrentView() const {
    return m_container != nullptr ? m_container->GetCurrentView() : m_currentView;
}

// Applies one change wherever it has to arrive. With view 3 current, a write to view 3 changes its
// record and the working copy m_current, not the common record. A write to the common view changes
// the common record and the record of each view that still follows it, and m_current too when view
// 3 is among those.
template <typename Write> void ZEPCompositeObject::WriteRecords(int view, Write write) {
    write(GetViewRecord(view));
    const int current = SceneCurrentView();
    if (view == current)
        write(m_current);
    // Views other than the common one have no followers, so the change ends here.
    if (view != CommonView)
        return;
    for (auto& [otherView, record] : m_viewRecords) {
        if (otherView == CommonView || !record.followsCommon)
            continue;
        write(record);
        if (otherView == current)
            write(m_current);
    }
}

// Filters choose whom a setting reaches: this composite's own record is written for FilterAll and
// FilterParts, while the children are asked in either case, so a filter can match further down.
void ZEPCompositeObject::SetVisible(bool visible, int view, int filter) {
    // Makes the record even when the filter leaves it unwritten: UpdateFollowState at the end does
    // nothing for a view without one.
    GetViewRecord(view);
    if (filter == FilterAll || filter == FilterParts)
        WriteRecords(view, [visible](ViewRecord& record) { record.visible = visible; });
    const bool matches = MatchesFilter(filter);
    // The hook runs once, at the first show that matches, and before the waiting children are
    // built and the children are shown.
    if (visible && !m_shownOnce && matches) {
        OnFirstShow();
        m_shownOnce = true;
    }
    // A hide in a view that does not remember the user's settings leaves a hidden child as it is.
    if (m_putOff != nullptr && (visible || view == InteractiveView))
        BuildPutOffMatching(filter, matches);
    // Below a match everything is shown or hidden, so the filter widens to FilterAll. FilterParts
    // instead stays as it is and goes to the parts alone.
    for (ZEPObject* child : m_children) {
        if (filter == FilterParts) {
            if (child->IsPart())
                child->SetVisible(visible, view, FilterParts);
        } else {
            child->SetVisible(visible, view, matches ? FilterAll : filter);
        }
    }
    UpdateFollowState(view);
}

// Works as SetVisible does, except that the waiting children that match are built for any opacity
// and in any view, as they have to take the value into their own records.
void ZEPCompositeObject::SetOpacity(double opacity, int view, int filter) {
    GetViewRecord(view);
    if (filter == FilterAll || filter == FilterParts)
        WriteRecords(view, [opacity](ViewRecord& record) { record.opacity = opacity; });
    const bool matches = MatchesFilter(filter);
    // Has to come before the walk over the children, so that a child built here gets the opacity
    // with the others.
    if (m_putOff != nullptr)
        BuildPutOffMatching(filter, matches);
    for (ZEPObject* child : m_children) {
        if (filter == FilterParts) {
            if (child->IsPart())
                child->SetOpacity(opacity, view, FilterParts);
        } else {
            child->SetOpacity(opacity, view, matches ? FilterAll : filter);
        }
    }
    UpdateFollowState(view);
}

namespace {

// What a colour writes into a record: the colour as ambient and diffuse, the specular the
// highlight's share of the way to white, no emission and the shininess of a coloured object.
auto ColourWriter(const Vec3d& colour, double highlight) {
    // Each channel moves from the colour towards 1 by the highlight: 0.3 with a highlight of 0.5
    // gives 0.3 + 0.7 * 0.5 = 0.65. A highlight of 0 leaves the colour itself, and 1 gives white.
    Vec3d specular;
    for (int i = 0; i < 3; ++i)
        specular[i] = colour[i] + (1.0 - colour[i]) * highlight;
    // Captures copies, not references, because the writer is used after this function has returned
    // and its local specular is gone.
    return [colour, specular](ViewRecord& record) {
        record.ambient = colour;
        record.diffuse = colour;
        record.specular = specular;
        record.emission = Vec3d(0.0, 0.0, 0.0);
        record.shininess = 90.0;
    };
}

} // namespace

// Writes the colour into this composite's records alone. SetColor is the one that also reaches the
// children.
void ZEPCompositeObject::WriteColour(const Vec3d& colour, double highlight, int view) {
    // A writer of its own: each of the two writings of a colour is compiled where it is asked
    // for, as a colour set at every update wants it.
    WriteRecords(view, [write = ColourWriter(colour, highlight)](ViewRecord& record) { write(record); });
}

// A colour has no filter, so every waiting child is built first; one built later would otherwise
// miss the colour.
void ZEPCompositeObject::SetColor(const Vec3d& colour, double highlight, int view) {
    WriteRecords(view, ColourWriter(colour, highlight));
    BuildPutOffChildren();
    for (ZEPObject* child : m_children)
        child->SetColor(colour, highlight, view);
    UpdateFollowState(view);
}

// The filter does not decide about this composite's own records, which take the block in any case.
// It is handed to the children unchanged, without the widening that SetVisible does.
void ZEPCompositeObject::SetMaterial(const MaterialBlock& block, int view, int filter) {
    WriteRecords(view, [&block](ViewRecord& record) { record.SetMaterial(block); });
    BuildPutOffChildren();
    for (ZEPObject* child : m_children)
        child->SetMaterial(block, view, filter);
    UpdateFollowState(view);
}

// Like a colour, the wireframe setting goes to the whole subtree, the waiting children included.
void ZEPCompositeObject::SetWireframe(bool wireframe, int view) {
    WriteRecords(view, [wireframe](ViewRecord& record) { record.wireframe = wireframe; });
    BuildPutOffChildren();
    for (ZEPObject* child : m_children)
        child->SetWireframe(wireframe, view);
    UpdateFollowState(view);
}

// The follow state is not worked out again here, unlike after the other settings.
void ZEPCompositeObject::SetSelected(bool selected, int view) {
    WriteRecords(view, [selected](ViewRecord& record) { record.selected = selected; });
    // A child hidden in every view was never selected: a deselection leaves it so.
    if (selected)
        BuildPutOffChildren();
    for (ZEPObject* child : m_children)
        child->SetSelected(selected, view);
}

// Asks the record of the interactive view, which is made from the common one if it does not exist
// yet.
bool ZEPCompositeObject::IsSelected() {
    return GetViewRecord(InteractiveView).selected;
}

// Decides bottom-up whether a view still takes over changes of the common view. WriteRecords reads
// the flag set here, so one child that has gone its own way stops common changes from reaching
// this composite's record for that view.
void ZEPCompositeObject::UpdateFollowState(int view) {
    auto found = m_viewRecords.find(view);
    if (found == m_viewRecords.end())
        return;
    // The children must be up to date before they are asked below, since their answers rest on
    // flags of their own.
    for (ZEPObject* child : m_children)
        child->UpdateFollowState(view);
    // Starts from true, so a composite without children counts as following; the first child that
    // does not follow ends the search.
    bool follows = true;
    for (auto child = m_children.begin(); follows && child != m_children.end(); ++child)
        follows = (*child)->FollowsCommonView(view);
    found->second.followsCommon = follows;
}

// A view without a record answers false, and asking does not make one.
bool ZEPCompositeObject::FollowsCommonView(int view) {
    auto found = m_viewRecords.find(view);
    return found != m_viewRecords.end() && found->second.followsCommon;
}

// Puts a view back to the common settings. The common view is itself the source, so for it there
// is nothing to do.
void ZEPCompositeObject::ResetView(int view, int filter) {
    if (view == CommonView)
        return;
    if (filter == FilterAll || filter == FilterParts) {
        // Copied into a local first, because the view number must be corrected before the record
        // goes to the map and to m_current.
        ViewRecord reset = GetViewRecord(CommonView);
        reset.view = view;
        GetViewRecord(view) = reset;
        if (view == SceneCurrentView())
            m_current = reset;
    }
    const bool matches = MatchesFilter(filter);
    for (ZEPObject* child : m_children) {
        if (filter == FilterParts) {
            if (child->IsPart())
                child->ResetView(view, FilterParts);
        } else {
            child->ResetView(view, matches ? FilterAll : filter);
        }
    }
    UpdateFollowState(view);
}

// Takes a working copy of the view's record. WriteRecords keeps m_current in step afterwards, as
// it is not a reference into the map.
void ZEPCompositeObject::SetCurrentView(int view) {
    m_current = GetViewRecord(view);
    m_currentView = view;
    for (ZEPObject* child : m_children)
        child->SetCurrentView(view);
}

// Replaces all records by those of another scene object, here and in the whole subtree.
void ZEPCompositeObject::AdoptViewRecords(const ViewRecordMap& records, int view) {
    // Set before the waiting children are built, because BuildPutOffAt hands m_currentView to the
    // child it builds.
    m_currentView = view;
    // The caller may pass this composite's own map, to spread it over the children; copying it
    // onto itself would be wasted work.
    if (&records != &m_viewRecords)
        m_viewRecords = records;
    BuildPutOffChildren();
    for (ZEPObject* child : m_children)
        child->AdoptViewRecords(records, view);
    // Read from the adopted map; if that has no record for the view, one is made from the common
    // record.
    m_current = GetViewRecord(view);
}

bool ZEPCompositeObject::MatchesFilter(int filter) const {
    return filter == FilterAll || filter == FilterParts;
}

// A composite is as visible as its children: one visible child is enough, and without listed
// children the answer is false, whatever its own record says.
bool ZEPCompositeObject::IsVisible(int view) {
    return std::any_of(m_children.begin(), m_children.end(),
                       [view](ZEPObject* child) { return child->IsVisible(view); });
}

// --- Nodes -----------------------------------------------------------------------------------

osg::Node* ZEPCompositeObject::BuildNode() {
    // A repeated build starts from an empty group; otherwise the children's nodes would hang in it
    // twice.
    if (m_group->getNumChildren() != 0)
        m_group->removeChildren(0, m_group->getNumChildren());
    for (ZEPObject* child : m_children)
        m_group->addChild(child->BuildNode());
    // Every listed child has just been added, so nothing may stay pending, or
    // AttachPendingChildren would add its node a second time.
    m_pending.clear();
    m_nodeBuilt = true;
    ZEPDrawnOnlyCull::NoteGraphChanged();
    return GetTransform();
}

// Builds the nodes at the first request and afterwards returns the existing transform, which stays
// the same object through a rebuild.
osg::Node* ZEPCompositeObject::GetNode() {
    return m_nodeBuilt ? GetTransform() : BuildNode();
}

osg::MatrixTransform* ZEPCompositeObject::GetTransform() const {
    return m_transform.get();
}

osg::Group* ZEPCompositeObject::GetGroup() const {
    return m_group.get();
}

// Works through the node mask: with all bits cleared OpenSceneGraph's traversals pass over the
// transform and everything below it. An unchanged mask returns early, so that no graph change is
// reported for nothing.
void ZEPCompositeObject::SetNodeShown(bool shown) {
    const osg::Node::NodeMask mask = shown ? ~0u : 0u;
    if (m_transform->getNodeMask() == mask)
        return;
    m_transform->setNodeMask(mask);
    ZEPDrawnOnlyCull::NoteGraphChanged();
}

void ZEPCompositeObject::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // A child that the model shows now is built, to be updated with the others.
    for (std::size_t entry = 0; m_putOff != nullptr && entry < m_putOff->entries.size();) {
        // Building an entry takes it out of the list and the next one moves to the same index, so
        // the index advances just when nothing was built.
        const PutOffChildEntry& waiting = m_putOff->entries[entry];
        if (waiting.answers->NeedsScene(*waiting.folder))
            BuildPutOffAt(entry);
        else
            ++entry;
    }
    if (m_children.empty())
        return;
    // The container's own flag decides about the caches, not the rebuildGeometry argument, which
    // is passed on to the children. Both caches go, as moved geometry changes the visible spheres
    // as well as all of them.
    if (m_container != nullptr && m_container->GetRebuildGeometry()) {
        m_sphereCacheValid = false;
        m_visibleSphereCacheValid = false;
    }
    for (ZEPObject* child : m_children)
        child->Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Children --------------------------------------------------------------------------------

namespace {

// Below this many children a search of the list is as quick as the index.
constexpr std::size_t kIndexedChildren = 32;

} // namespace

// Answers from the hash set once there is one, so that adding thousands of children does not
// search the whole list for each.
bool ZEPCompositeObject::Lists(const ZEPObject* child) const {
    if (m_childIndex != nullptr)
        return m_childIndex->contains(child);
    return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

void ZEPCompositeObject::Unlist(const ZEPObject* child) {
    if (m_childIndex != nullptr)
        m_childIndex->erase(child);
}

// Must be called before the child enters m_children, hence the + 1: with 31 children listed, the
// 32nd makes the set from those 31 and then adds itself. A set once made is kept up to date, also
// when the list shrinks again.
void ZEPCompositeObject::Index(const ZEPObject* child) {
    if (m_childIndex != nullptr) {
        m_childIndex->insert(child);
    } else if (m_children.size() + 1 >= kIndexedChildren) {
        m_childIndex =
            std::make_unique<std::unordered_set<const ZEPObject*>>(m_children.begin(), m_children.end());
        m_childIndex->insert(child);
    }
}

// Reports a change that can alter the view state: a child that is a composite and no part has an
// entry there, and while children wait any change can shift their places. The child is asked for
// its kind, so this must run before it is deleted.
void ZEPCompositeObject::NoteChildChange(ZEPObject* child) const {
    if (m_container == nullptr || !m_container->IsFirstEntryOpen() || child == nullptr)
        return;
    if (GetPutOffChildCount() != 0 || (!child->IsPart() && child->AsComposite() != nullptr))
        m_container->NoteViewStateChange();
}

// Refuses a child that is already listed. A new one belongs to the composite from here on, but its
// node joins the group later, from the pending list.
bool ZEPCompositeObject::AddChild(ZEPObject* child) {
    if (Lists(child))
        return false;
    NoteChildChange(child);
    // Uses the room announced by ReserveChildren: with 10 children and 5 announced, m_childRoom is
    // 15, so the list reserves 15 places and the pending list 5 more than it holds. Setting it to
    // 0 makes this happen once per announcement.
    if (m_childRoom > m_children.size()) {
        m_pending.reserve(m_pending.size() + (m_childRoom - m_children.size()));
        m_children.reserve(m_childRoom);
        m_childRoom = 0;
    }
    Index(child);
    m_children.push_back(child);
    m_pending.push_back(child);
    return true;
}

void ZEPCompositeObject::ReserveChildren(std::size_t count) {
    // The room is made when the first of them comes: most drawings, whose member folders draw
    // nothing, add none.
    m_childRoom = m_children.size() + count;
}

// Adds the nodes of the children that came since the last attach, at the end of the group and in
// the order they were added; GetNode builds those that have none yet.
void ZEPCompositeObject::AttachPendingChildren() {
    if (m_pending.empty())
        return;
    for (ZEPObject* child : m_pending)
        m_group->addChild(child->GetNode());
    m_pending.clear();
    ZEPDrawnOnlyCull::NoteGraphChanged();
}

// Does nothing for this composite itself; the call travels down through the composites to the
// overrides that have normals to show.
void ZEPCompositeObject::ShowNormals() {
    for (ZEPObject* child : m_children)
        if (ZEPCompositeObject* composite = child->AsComposite())
            composite->ShowNormals();
}

void ZEPCompositeObject::HideNormals() {
    for (ZEPObject* child : m_children)
        if (ZEPCompositeObject* composite = child->AsComposite())
            composite->HideNormals();
}

// Takes a child out of the selection, the group and all lists, and deletes it. False means that it
// was not listed here, and then it is not deleted.
bool ZEPCompositeObject::RemoveChild(ZEPObject* child) {
    if (m_container != nullptr)
        m_container->Deselect(child, InteractiveView);
    if (child == nullptr)
        return false;
    const auto listed = std::find(m_children.begin(), m_children.end(), child);
    // The group's removeChild answers false for a node it does not hold, so a child that was still
    // pending reports no graph change.
    if (listed != m_children.end() && m_group->removeChild(child->GetNode()))
        ZEPDrawnOnlyCull::NoteGraphChanged();
    if (auto pending = std::find(m_pending.begin(), m_pending.end(), child); pending != m_pending.end())
        m_pending.erase(pending);
    if (listed == m_children.end())
        return false;
    NoteChildChange(child);
    // The index is taken from the iterator, so it has to be worked out before the erase makes the
    // iterator invalid.
    MovePutOffUp(static_cast<std::size_t>(listed - m_children.begin()));
    m_children.erase(listed);
    Unlist(child);
    delete child;
    return true;
}

// Gives a child away without deleting it: after true the caller is responsible for it. The group
// is not touched here, unlike in RemoveChild.
bool ZEPCompositeObject::ReleaseChild(ZEPObject* child) {
    if (auto pending = std::find(m_pending.begin(), m_pending.end(), child); pending != m_pending.end())
        m_pending.erase(pending);
    const auto listed = std::find(m_children.begin(), m_children.end(), child);
    if (listed == m_children.end())
        return false;
    NoteChildChange(child);
    MovePutOffUp(static_cast<std::size_t>(listed - m_children.begin()));
    m_children.erase(listed);
    Unlist(child);
    return true;
}

bool ZEPCompositeObject::DeleteChildren() {
    // A pass of its own, so that all children still exist while they are asked for their kind.
    for (ZEPObject* child : m_children)
        NoteChildChange(child);
    if (m_putOff != nullptr && m_container != nullptr)
        m_container->NoteViewStateChange();
    for (ZEPObject* child : m_children)
        delete child;
    m_children.clear();
    // The set holds the addresses just deleted. It goes as a whole and is made again once the list
    // has grown long enough.
    m_childIndex.reset();
    m_pending.clear();
    m_putOff.reset();
    return true;
}

// --- Children whose scene objects wait ---------------------------------------------------------

bool ZEPCompositeObject::PutOffChild(KivFolder& folder, bool part, const ZEPPutOffScene& answers) {
    // While BuildPutOffAt has a folder build its scene object, nothing may be put off; false tells
    // the caller that the child was not taken.
    if (m_putOff != nullptr && m_putOff->building)
        return false;
    // Parts have no entry in the view state, so putting one off changes nothing there.
    if (!part && m_container != nullptr)
        m_container->NoteViewStateChange();
    if (m_putOff == nullptr)
        m_putOff = std::make_unique<PutOffChildren>();
    // The number of children listed so far is the entry's place: it belongs before the child that
    // takes that index next. Folder and answers are kept as pointers and must outlive the entry.
    m_putOff->entries.push_back({&folder, &answers, m_children.size(), part});
    return true;
}

bool ZEPCompositeObject::HoldsPutOffChild(const KivFolder& folder) const {
    return m_putOff != nullptr &&
           std::any_of(m_putOff->entries.begin(), m_putOff->entries.end(),
                       [&folder](const PutOffChildEntry& entry) { return entry.folder == &folder; });
}

std::size_t ZEPCompositeObject::GetPutOffChildCount() const {
    return m_putOff != nullptr ? m_putOff->entries.size() : 0;
}

// Returns right after building, since the entry has left the list; a folder that does not wait
// here is passed over.
void ZEPCompositeObject::BuildPutOffChild(KivFolder& folder) {
    for (std::size_t entry = 0; m_putOff != nullptr && entry < m_putOff->entries.size(); ++entry) {
        if (m_putOff->entries[entry].folder == &folder) {
            BuildPutOffAt(entry);
            return;
        }
    }
}

// Takes the first entry again and again until none is left, so the children come in the order in
// which they were put off.
void ZEPCompositeObject::BuildPutOffChildren() {
    while (m_putOff != nullptr && !m_putOff->entries.empty())
        BuildPutOffAt(0);
}

void ZEPCompositeObject::BuildPutOffMatching(int filter, bool matches) {
    for (std::size_t entry = 0; m_putOff != nullptr && entry < m_putOff->entries.size();) {
        // As the setters pass the filter on: the parts alone, or all below a match.
        const PutOffChildEntry& waiting = m_putOff->entries[entry];
        // For FilterParts the entry's part flag alone counts. Otherwise a match of the composite
        // itself takes every entry, and without one each entry answers for its own folder.
        if (filter == FilterParts ? waiting.part : matches || waiting.answers->MatchesFilter(filter))
            BuildPutOffAt(entry);
        else
            ++entry;
    }
}

// Keeps the waiting places right when a listed child leaves. With children A, B, C and an entry at
// place 2, between B and C, removing A at index 0 moves the entry to 1, while removing C at index
// 2 leaves it at 2.
void ZEPCompositeObject::MovePutOffUp(std::size_t removed) {
    if (m_putOff == nullptr)
        return;
    for (PutOffChildEntry& entry : m_putOff->entries)
        if (entry.position > removed)
            --entry.position;
}

void ZEPCompositeObject::BuildPutOffAt(std::size_t entry) {
    std::vector<PutOffChildEntry>& entries = m_putOff->entries;
    // A copy, not a reference: the erase below moves the later entries over this one.
    const PutOffChildEntry waiting = entries[entry];
    // The scene object built may answer otherwise than the place that waited.
    if (!waiting.part && m_container != nullptr)
        m_container->NoteViewStateChange();
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry));
    ZEPObject* child = nullptr;
    {
        // The folder builds its scene object now instead of putting it off again.
        struct Building {
            // Refers to the flag so that the destructor can clear it on every way out of the
            // block, an exception from the folder's build included. Left set, it would make
            // PutOffChild refuse from then on.
            bool& flag;
            ~Building() { flag = false; }
        } building{m_putOff->building};
        building.flag = true;
        child = waiting.folder->BuildSceneComposite(m_container, this, waiting.part);
    }
    // The folder may give no scene object, or one that was added to this list during the build;
    // neither may be inserted again.
    if (child == nullptr || Lists(child))
        return;
    // Those waiting after it come one place later.
    for (std::size_t later = entry; later < entries.size(); ++later)
        ++entries[later].position;
    // Limits the place to the end of the list, as an insert beyond it would be undefined.
    const std::size_t position = std::min(waiting.position, m_children.size());
    Index(child);
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), child);
    // With the nodes already built the child's node goes straight to its place in the group. If 2
    // of 5 children before it are still pending, the group holds 3 of them and the node is
    // inserted at index 3.
    if (m_nodeBuilt) {
        // The group holds the nodes of the children before it that wait for no attach.
        const auto attached =
            std::count_if(m_children.begin(), m_children.begin() + static_cast<std::ptrdiff_t>(position),
                          [this](ZEPObject* before) {
                              return std::find(m_pending.begin(), m_pending.end(), before) == m_pending.end();
                          });
        m_group->insertChild(std::min(static_cast<unsigned int>(attached), m_group->getNumChildren()),
                             child->GetNode());
    } else {
        m_pending.push_back(child);
    }
    // The child missed the SetCurrentView that went down before it was built, so it is told now.
    if (m_currentView != 0)
        child->SetCurrentView(m_currentView);
    if (m_container != nullptr)
        m_container->SetSceneChanged(true);
}

// --- Bounding spheres ------------------------------------------------------------------------

std::vector<BoundingSphere> ZEPCompositeObject::GetBoundingSpheres(bool visibleOnly, double minLevel) {
    // Gives the children's spheres in the parent's coordinates. Only the answer for a minLevel of
    // 0 or less is cached, with a cache each for all spheres and for the visible ones; any other
    // level is worked out anew.
    std::vector<BoundingSphere>& cache = visibleOnly ? m_visibleSphereCache : m_sphereCache;
    bool& cacheValid = visibleOnly ? m_visibleSphereCacheValid : m_sphereCacheValid;
    if (minLevel <= 0.0 && cacheValid)
        return cache;
    const osg::Matrixd& matrix = m_transform->getMatrix();
    // The scale is read off the matrix when the first sphere comes: asked for the visible spheres
    // alone, most composites of a model's hidden drawings have none.
    double largestScale = 0.0;
    bool scaleRead = false;
    std::vector<BoundingSphere> spheres;
    for (ZEPObject* child : m_children) {
        // Taken by value, because the sphere is scaled and moved before it is stored.
        for (BoundingSphere sphere : child->GetBoundingSpheres(visibleOnly, minLevel)) {
            if (!scaleRead) {
                const Vec3d scale = matrix.getScale();
                largestScale = std::max({scale.x(), scale.y(), scale.z()});
                scaleRead = true;
            }
            // A sphere stays a sphere even when the matrix scales the axes differently, so the
            // largest scale is used to keep it enclosing: radius 3 under the scales 1, 2, 1
            // becomes 6.
            sphere.radius *= largestScale;
            sphere.centre = sphere.centre * matrix; // row vector times matrix
            spheres.push_back(sphere);
        }
    }
    if (minLevel <= 0.0) {
        cache = spheres;
        cacheValid = true;
    }
    return spheres;
}

void ZEPCompositeObject::AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                                               double minLevel) {
    const bool cacheValid = visibleOnly ? m_visibleSphereCacheValid : m_sphereCacheValid;
    if (minLevel <= 0.0 && cacheValid) {
        const std::vector<BoundingSphere>& cache = visibleOnly ? m_visibleSphereCache : m_sphereCache;
        spheres.insert(spheres.end(), cache.begin(), cache.end());
        return;
    }
    for (ZEPObject* child : m_children)
        child->AppendBoundingSpheres(spheres, visibleOnly, minLevel);
}

// The spheres gathered here come from the children, so a new level outdates both caches. The call
// goes downwards alone; the caches of the composites above are not reached.
void ZEPCompositeObject::SetBoundingSphereLevel(double level) {
    for (ZEPObject* child : m_children)
        child->SetBoundingSphereLevel(level);
    m_sphereCacheValid = false;
    m_visibleSphereCacheValid = false;
}

// Clears the caches of the whole subtree, because a composite gathers its spheres from its
// children, whose own caches would otherwise give the old ones back.
void ZEPCompositeObject::InvalidateBoundingSpheres() {
    for (ZEPObject* child : m_children)
        child->InvalidateBoundingSpheres();
    m_sphereCacheValid = false;
    m_visibleSphereCacheValid = false;
}

BoundingBox ZEPCompositeObject::GetBoundingBox(bool visibleOnly, double minLevel) {
    // Starts with the limits turned round, so that the first sphere sets all six: centre x 1 and
    // radius 2 give 3 as maximum and -1 as minimum.
    Vec3d max(-1e50, -1e50, -1e50);
    Vec3d min(1e50, 1e50, 1e50);
    for (const BoundingSphere& sphere : GetBoundingSpheres(visibleOnly, minLevel)) {
        for (int i = 0; i < 3; ++i) {
            max[i] = std::max(max[i], sphere.centre[i] + sphere.radius);
            min[i] = std::min(min[i], sphere.centre[i] - sphere.radius);
        }
    }
    // Without any sphere the limits are still turned round, and the default box is returned. The
    // same holds for a box without extent along one axis, such as that of a single sphere of
    // radius 0.
    if (max.x() > min.x() && max.y() > min.y() && max.z() > min.z())
        return {max, min};
    return {};
}

void ZEPCompositeObject::ShowBoundingSpheres() {
    for (ZEPObject* marker : m_sphereMarkers) {
        if (m_container != nullptr)
            m_container->Deselect(marker, InteractiveView);
        if (m_group->removeChild(marker->GetNode()))
            ZEPDrawnOnlyCull::NoteGraphChanged();
        if (auto pending = std::find(m_pending.begin(), m_pending.end(), marker); pending != m_pending.end())
            m_pending.erase(pending);
        if (auto listed = std::find(m_children.begin(), m_children.end(), marker);
            listed != m_children.end()) {
            NoteChildChange(marker);
            m_children.erase(listed);
            Unlist(marker);
            delete marker;
        }
    }
    m_sphereMarkers.clear();
    const BoundingSphereMarkerFactory makeMarker =
        m_container != nullptr ? m_container->GetBoundingSphereMarkerFactory() : nullptr;
    // Without a factory the call has just taken the old markers away.
    if (makeMarker == nullptr)
        return;
    // The loop runs over a returned copy, so adding markers to the children does not disturb it.
    for (const BoundingSphere& sphere : GetBoundingSpheres(false, 0.0)) {
        // The factory's unique pointer gives up the marker, which then belongs to the child list;
        // m_sphereMarkers just remembers which children are markers.
        ZEPObject* marker = makeMarker(m_container, *this, sphere, m_viewRecords).release();
        if (marker == nullptr)
            continue;
        AddChild(marker);
        marker->SetParent(this);
        marker->SetColor(Vec3d(0.3, 0.3, 0.9), 1.0, CommonView);
        marker->SetOpacity(0.6, CommonView, FilterAll);
        marker->SetCurrentView(m_container != nullptr ? m_container->GetCurrentView() : m_currentView);
        m_sphereMarkers.push_back(marker);
    }
}

// --- View state ------------------------------------------------------------------------------

void ZEPCompositeObject::GetViewState(ViewState& state) {
    // Clears whatever the caller's state held, its name included, so an override that sets the
    // name has to do so after this call.
    state = ViewState{};
    // One entry per linked child (an unlinked one's entries take its place), those that wait
    // among them in their places.
    const std::size_t waiting = GetPutOffChildCount();
    const auto entries = std::count_if(m_children.begin(), m_children.end(), [](ZEPObject* child) {
        return !child->IsPart() && child->AsComposite() != nullptr;
    });
    if (entries == 0 && waiting == 0)
        return;
    state.children.reserve(static_cast<std::size_t>(entries) + waiting);
    std::size_t next = 0;
    // Adds the waiting entries whose place has been reached; next runs on between the calls, so no
    // entry comes twice. With children A and B and an entry at place 1 the order is A, the entry,
    // B.
    const auto addWaiting = [&](std::size_t position) {
        for (; next < waiting && m_putOff->entries[next].position <= position; ++next) {
            // The history skips parts.
            const PutOffChildEntry& entry = m_putOff->entries[next];
            if (!entry.part)
                entry.answers->GetViewState(*entry.folder, state.children.emplace_back());
        }
    };
    for (std::size_t index = 0; index < m_children.size(); ++index) {
        addWaiting(index);
        ZEPObject* child = m_children[index];
        if (child->IsPart())
            continue;
        ZEPCompositeObject* composite = child->AsComposite();
        if (composite == nullptr)
            continue;
        ViewState childState;
        composite->GetViewState(childState);
        // An empty name marks a composite that is not linked to a folder.
        if (!childState.name.empty()) {
            state.children.push_back(std::move(childState));
            continue;
        }
        // An unlinked composite stands for no folder: its linked descendants take its place.
        for (ViewState& grandChild : childState.children)
            state.children.push_back(std::move(grandChild));
    }
    // Entries put off after the last listed child have its index plus one as their place, which
    // the loop does not reach.
    addWaiting(m_children.size());
}

bool ZEPCompositeObject::ApplyViewState(const ViewState& state, KivFolder* folder) {
    bool result = true;
    // With no folder to search or no states to apply there is nothing that could fail, so the
    // answer is true.
    if (folder == nullptr || state.children.empty())
        return result;
    // The member folders by complete name, each name built once: a folder of a large model holds
    // thousands of members and its entry as many states, so matching each state against every
    // member's name would cost an undo the square of the model. A state goes to the members of
    // its name in member order, as they stand when it comes (a member made meanwhile counts).
    std::unordered_map<std::string, std::vector<KivFolder*>> byName;
    const KivMemberList* indexed = nullptr;
    std::size_t indexedCount = 0;
    const auto index = [&] {
        const KivMemberList& members = folder->GetMembers();
        // Made again when the list is another one or its length has changed, as applying a state
        // may add members.
        if (indexed == &members && indexedCount == members.size())
            return;
        byName.clear();
        byName.reserve(members.size());
        for (KivObject* member : members)
            if (member->IsFolder())
                byName[KivObject::GetCompleteName(member)].push_back(static_cast<KivFolder*>(member));
        indexed = &members;
        indexedCount = members.size();
    };
    for (const ViewState& childState : state.children) {
        index();
        const auto named = byName.find(childState.name);
        // A state whose folder no longer exists is passed over and does not count as a failure.
        if (named == byName.end())
            continue;
        // The map is changed in index() alone, which runs between two states, so the found list
        // stays valid during this loop.
        for (KivFolder* memberFolder : named->second) {
            // A scene object that waits holds the state any entry of it can give.
            if (HoldsPutOffChild(*memberFolder))
                continue;
            ZEPObject* memberScene = memberFolder->GetSceneComposite();
            ZEPCompositeObject* sceneObject = memberScene != nullptr ? memberScene->AsComposite() : nullptr;
            if (sceneObject == nullptr)
                continue;
            // The call stands before the && on purpose: the other way round, the first failure
            // would keep the remaining folders from getting their states.
            result = sceneObject->ApplyViewState(childState, memberFolder) && result;
        }
    }
    return result;
}

// Stores nothing itself but passes the call to the child composites, leaving out parts as
// GetViewState does.
void ZEPCompositeObject::CaptureViewState() {
    for (ZEPObject* child : m_children) {
        if (child->IsPart())
            continue;
        if (ZEPCompositeObject* composite = child->AsComposite())
            composite->CaptureViewState();
    }
}

// --- Links and widgets -----------------------------------------------------------------------

ZEPCompositeObject* ZEPCompositeObject::FindLink() {
    // The composite itself is tried first, so a linked one finds itself; from a part the search
    // climbs to the nearest linked composite, and gives null above the root.
    if (AsLink() != nullptr)
        return this;
    return m_parent != nullptr ? m_parent->FindLink() : nullptr;
}

ZEPCompositeObject* ZEPCompositeObject::FindIllustrator() {
    return m_parent != nullptr ? m_parent->FindIllustrator() : nullptr;
}

// The arguments that describe the pick do not matter here: the name is that of the nearest linked
// model object, or empty when there is none.
std::string ZEPCompositeObject::GetLinkedName(ZEPObject*, double, double, const Vec3d&, int) {
    ZEPCompositeObject* linked = FindLink();
    const ZEPLink* link = linked != nullptr ? linked->AsLink() : nullptr;
    if (link == nullptr || link->GetObject() == nullptr)
        return {};
    return KivObject::GetCompleteName(link->GetObject());
}

bool ZEPCompositeObject::Contains(const ZEPObject* object) {
    bool contains = object == this;
    // Asks the child before looking at the result so far, so the whole subtree is walked even
    // after a hit.
    for (ZEPObject* child : m_children)
        contains = child->Contains(object) || contains;
    return contains;
}

ZEPWidgetBase* ZEPCompositeObject::FindWidget(const ZEPCompositeObject* object) {
    // The handles of the added widgets go first, because a handle may lie inside this composite,
    // where the single widget below would claim it. The widget returned still belongs to this
    // composite.
    for (const std::unique_ptr<ZEPWidgetBase>& widget : m_widgets) {
        for (ZEPCompositeObject* handle : widget->GetHandleObjects())
            if (handle != nullptr && handle->Contains(object))
                return widget.get();
    }
    if (m_widget != nullptr && Contains(object))
        return m_widget.get();
    return nullptr;
}

void ZEPCompositeObject::AddWidget(std::unique_ptr<ZEPWidgetBase> widget) {
    m_widgets.push_back(std::move(widget));
}

// Replaces the single widget and destroys the former one, whereas AddWidget collects.
void ZEPCompositeObject::SetWidget(std::unique_ptr<ZEPWidgetBase> widget) {
    m_widget = std::move(widget);
}

// The check of IsFolder is what permits the static_cast; other model objects give null.
ZEPObject* ZEPCompositeObject::GetSceneObjectOf(KivObject* object) const {
    if (object == nullptr || !object->IsFolder())
        return nullptr;
    return static_cast<KivFolder*>(object)->GetSceneComposite();
}

// --- Geometry on demand and walks --------------------------------------------------------------

void ZEPCompositeObject::LoadGeometry(int filter) {
    // Parts are not singled out as in the setters: FilterParts matches here too, and everything
    // below a match gets FilterAll. Waiting children are not built for it.
    const bool matches = MatchesFilter(filter);
    if (matches)
        CreateGeometry();
    for (ZEPObject* child : m_children)
        if (ZEPCompositeObject* composite = child->AsComposite())
            composite->LoadGeometry(matches ? FilterAll : filter);
}

// The counterpart of LoadGeometry, with the same filter rule; the composite discards its own
// geometry before its children do.
void ZEPCompositeObject::UnloadGeometry(int filter) {
    const bool matches = MatchesFilter(filter);
    if (matches)
        DiscardGeometry();
    for (ZEPObject* child : m_children)
        if (ZEPCompositeObject* composite = child->AsComposite())
            composite->UnloadGeometry(matches ? FilterAll : filter);
}

void ZEPCompositeObject::RefreshMaterial() {
    for (ZEPObject* child : m_children)
        child->RefreshMaterial();
}

namespace {

// Passes the export on to every child; a child's coordinate that is no finite number is told
// with the complete name of the nearest model object that the failing scene object belongs to.
template <typename Write>
void WriteChildren(ZEPCompositeObject& composite, const std::vector<ZEPObject*>& children, Write write) {
    try {
        for (ZEPObject* child : children)
            write(*child);
    } catch (const NonFiniteCoordinate& error) {
        const ZEPLink* link = composite.AsLink();
        // A name already given comes from a composite further down, nearer to the failure, and is
        // kept. Without a link there is no name to give, so the error goes up unchanged to the
        // next composite.
        if (!error.GetObjectName().empty() || link == nullptr || link->GetObject() == nullptr)
            throw;
        throw NonFiniteCoordinate(KivObject::GetCompleteName(link->GetObject()));
    }
}

} // namespace

void ZEPCompositeObject::WriteVrml(std::ostream& out) {
    // The exports hold the hidden drawings too.
    BuildPutOffChildren();
    WriteChildren(*this, m_children, [&out](ZEPObject& child) { child.WriteVrml(out); });
}

// Builds the waiting children for the same reason as the VRML export, and names a failing
// coordinate in the same way.
void ZEPCompositeObject::WriteX3d(std::ostream& out) {
    BuildPutOffChildren();
    WriteChildren(*this, m_children, [&out](ZEPObject& child) { child.WriteX3d(out); });
}

void ZEPCompositeObject::SetMarked(bool marked) {
    m_marked = marked;
    // Unmarking leaves the waiting children alone, while marking builds them so that they take the
    // mark too.
    if (marked)
        BuildPutOffChildren();
    for (ZEPObject* child : m_children)
        child->SetMarked(marked);
}

} // namespace ZEP
