/*
 * Turns the folders of a loaded model into a map of tree nodes keyed by path. RebuildComponentTree
 * takes a flat folder list from the cache, indexes the component definitions by the folder that
 * owns them, filters by class and free text, and places each remaining folder under its nearest
 * component, in a sub-group when the definition's expression yields one. The cache reuses its walk
 * while the load count stays the same, so changing a filter need not walk the model again. It
 * holds plain pointers, which are good only as long as that model exists.
 */
#include "gui/browser/ComponentTreeRebuild.h"

#include "gui/browser/VirtualTree.h"

#include "KivStd/scene/KivObjectLayer.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/WorkerNotificationCodes.h"
#include "core/ACollectedStr.h"
#include "core/LogSystem.h"
#include "core/ScopeTimer.h"

#include <boost/regex.hpp>

#include <optional>
#include <unordered_map>
#include <utility>

std::string EscapeRegexText(std::string_view text) {
    static const boost::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In sed format the doubled backslash gives one backslash and & the matched character, so
    // "a.b" becomes "a\.b".
    return boost::regex_replace(std::string(text), special, R"(\\&)", boost::format_sed);
}

// --- The free-text filter -----------------------------------------------------------------------------

struct ComponentFreeText::Expression {
    boost::regex regex;
};

// The typed text is escaped, so it is matched literally and cannot be a malformed expression. Case
// is ignored: "pump" finds "MainPump2", and an empty text matches every name.
ComponentFreeText::ComponentFreeText(std::string_view typed)
    : m_text(typed), m_expression(std::make_unique<Expression>(Expression{boost::regex(
                         ".*" + EscapeRegexText(typed) + ".*", boost::regex::perl | boost::regex::icase)})) {}

// Defined here because Expression is complete only in this file, and the unique_ptr needs the full
// type to delete it.
ComponentFreeText::~ComponentFreeText() = default;

bool ComponentFreeText::Matches(std::string_view name) const {
    return boost::regex_search(name.begin(), name.end(), m_expression->regex);
}

// --- The folder cache ---------------------------------------------------------------------------------

ComponentFolderCache& ComponentFolderCache::Instance() {
    static ComponentFolderCache cache;
    return cache;
}

std::vector<KivFolder*> WalkModelFolders(KivFolder& mainFolder, bool made) {
    std::vector<KivFolder*> folders;
    // An explicit stack replaces recursion, so deeply nested models do not use up the call stack.
    std::vector<KivObject*> pending{&mainFolder};
    while (!pending.empty()) {
        KivObject* object = pending.back();
        pending.pop_back();
        if (object == nullptr || !object->IsKindOfFolder())
            continue;
        auto* folder = static_cast<KivFolder*>(object);
        folders.push_back(folder);
        const auto& members = made ? folder->GetMembersMade() : folder->GetMembers();
        // Pushed in reverse so that members are popped in their own order, each folder before its
        // contents: a main folder with A (holding C) and B gives main, A, C, B. ComponentTable
        // relies on this order when it keeps the first definition met.
        for (auto member = members.rbegin(); member != members.rend(); ++member)
            pending.push_back(*member);
    }
    return folders;
}

const std::vector<KivFolder*>& ComponentFolderCache::GetFolders(KivFolder& mainFolder, std::int64_t loadCount,
                                                                bool made) {
    // A new load count means the stored pointers belong to another load, so they are dropped
    // before anything reads them.
    if (loadCount != m_loadCount) {
        m_folders.clear();
        m_loadCount = loadCount;
    }
    // A list of every folder serves a query that the folders made so far serve as well: what it
    // holds besides is of the classes of members put off.
    if (m_folders.empty() || (m_madeOnly && !made)) {
        // Stays in scope for the whole walk. If the reading does not hold, the walk falls back to
        // the full member lists.
        const KivFolder::MadeMembersReading reading(mainFolder);
        const bool madeOnly = made && reading.Holds();
        // A walk that had to leave members put off (KivFolder::MakeOnlyWhenFree) lists the
        // folders made so far and no more: it is walked again for a list of every folder.
        const std::uint64_t refused = KivFolder::MakeOnlyWhenFree::RefusedOnThread();
        // The refusal counter was sampled just before this; a different value afterwards marks the
        // list as partial, even if a full one was asked for.
        m_folders = WalkModelFolders(mainFolder, madeOnly);
        m_madeOnly = madeOnly || KivFolder::MakeOnlyWhenFree::RefusedOnThread() != refused;
        ++m_walks;
    }
    // The reference is to the cache's own list, so its contents change with the next walk, Clear
    // or Reset.
    return m_folders;
}

void ComponentFolderCache::Clear() {
    // The load count is kept; the empty list alone makes the next GetFolders walk again.
    m_folders.clear();
    m_madeOnly = false;
}

void ComponentFolderCache::Reset() {
    Clear();
    m_loadCount = -1;
}

// --- The rebuild --------------------------------------------------------------------------------------

bool AcceptsComponentClass(const KivRuntimeClass* objectClass, const ComponentClassSet& classes, int mode,
                           const std::set<const KivRuntimeClass*>& majorGroups) {
    static const KivRuntimeClass* const root = KivObject::GetRuntimeClass();
    // Climbs from the object's class and stops short of KivObject, so having KivObject in the set
    // accepts nothing by itself. A null class is refused.
    for (const KivRuntimeClass* current = objectClass; current != nullptr && current != root;
         current = current->GetBaseClass()) {
        // Skipped before the set is consulted, so a hidden class neither matches nor uses up the
        // single test of the exact mode: for a hidden class derived from B, B is the one compared.
        if (current->GetKind() == KivClassKind::Hidden)
            continue;
        if (classes.count(current) != 0)
            return true;
        if (mode == ComponentModeExactlyTheSame)
            return false;
        // Comes after the set test, so a major group that was itself asked for still accepts; one
        // that was not ends the climb, and classes above it cannot match.
        if (mode == ComponentModeSameMajorGroup && majorGroups.count(current) != 0)
            return false;
    }
    return false;
}

bool MembersPutOffMayBeGrouped(const ComponentClassSet& classes, int mode,
                               const std::set<const KivRuntimeClass*>& majorGroups) {
    static const KivRuntimeClass* const definitionClass = KivComponentDefinition::GetRuntimeClass();
    // Definitions count even when nobody asked for their class, because component paths and
    // sub-groups depend on them.
    for (const KivRuntimeClass* builtClass : KivFolder::ClassesBuiltPutOff())
        if (builtClass->IsDerivedFrom(definitionClass) ||
            AcceptsComponentClass(builtClass, classes, mode, majorGroups))
            return true;
    return false;
}

namespace {

ScopeTimerRecord& RebuildTimerRecord() {
    static ScopeTimerRecord record("ModelComponentTree::preTreeReload_MakeVirtualTree::146");
    return record;
}

// A component: the folder holding a definition, the definition and the component's path.
struct Component {
    KivFolder* folder;
    KivComponentDefinition* definition;
    // Empty until ComponentTable::MakePaths has run.
    std::string path;
};

// The components of the model in walk order, found by their folders.
class ComponentTable {
public:
    explicit ComponentTable(const std::vector<KivFolder*>& folders) {
        // Of several definitions in one folder the first one met applies.
        for (KivFolder* folder : folders) {
            // The definition is itself a folder, but the folder that owns it is what becomes the
            // component; a definition without an owner is left out.
            auto* definition = dynamic_cast<KivComponentDefinition*>(folder);
            KivFolder* owner = folder->GetOwner();
            if (definition == nullptr || owner == nullptr || m_index.count(owner) != 0)
                continue;
            // Must precede the push_back, since the current size is the position the new element
            // will take.
            m_index.emplace(owner, m_components.size());
            m_components.push_back({owner, definition, std::string()});
        }
    }

    const Component* Find(const KivObject* folder) const {
        const auto found = m_index.find(folder);
        return found == m_index.end() ? nullptr : &m_components[found->second];
    }

    // Gives every component its path: the display names up to the main folder, a component above
    // adding "/" when it is a branch and "." when not, a plain folder above adding ".".
    void MakePaths(const KivFolder* mainFolder) {
        for (Component& component : m_components) {
            // Names are prepended while climbing. For Pump inside branch component Plant inside
            // plain folder Area, the steps are "Pump", "Plant/Pump", "Area.Plant/Pump", and the
            // path is "/Area.Plant/Pump". If Plant were no branch it would end in "Plant.Pump".
            std::string name = DisplayName(component);
            for (const KivFolder* above = component.folder->GetOwner();
                 above != nullptr && above != mainFolder; above = above->GetOwner()) {
                if (const Component* enclosing = Find(above))
                    name = DisplayName(*enclosing) +
                           (enclosing->definition->GetIsBranch().IsOn() ? "/" : ".") + name;
                else
                    name = std::string(above->GetName().GetView()) + "." + name;
            }
            component.path = "/" + name;
        }
    }

    const std::vector<Component>& GetComponents() const { return m_components; }

private:
    static std::string DisplayName(const Component& component) {
        const std::string_view cast = component.definition->GetNameCast().GetStringAt(0).GetView();
        // The definition's name cast wins over the folder's name unless it is empty.
        return std::string(cast.empty() ? component.folder->GetName().GetView() : cast);
    }

    std::vector<Component> m_components;
    // Holds positions, not pointers, because the vector may move its elements while it grows.
    std::unordered_map<const KivObject*, std::size_t> m_index;
};

// The sub-group expressions of the components, compiled once per rebuild; a malformed one keeps
// its compiler's reason.
class SubGroupExpressions {
public:
    struct Compiled {
        std::optional<boost::regex> regex;
        std::string error;
    };

    const Compiled& Get(const KivComponentDefinition& definition) {
        // `made` is true only on the first request for a definition, so a malformed expression is
        // not compiled again; later calls return the stored error.
        auto [entry, made] = m_compiled.try_emplace(&definition);
        if (made) {
            try {
                entry->second.regex.emplace(
                    std::string(definition.GetSubGroupRegexSearch().GetStringAt(0).GetView()),
                    boost::regex::perl);
            } catch (const boost::regex_error& error) {
                entry->second.error = error.what();
            }
        }
        // The reference stays valid when later entries are added, as an unordered_map does not
        // move its elements on a rehash.
        return entry->second;
    }

private:
    std::unordered_map<const KivComponentDefinition*, Compiled> m_compiled;
};

// The sub-group path of a member whose name relative to its component is `relative`: the
// replacement expanded against the first match; empty without a match. Throws the expression's
// error.
std::string SubGroupOf(const SubGroupExpressions::Compiled& compiled,
                       const KivComponentDefinition& definition, const std::string& relative) {
    if (!compiled.regex)
        throw boost::regex_error(compiled.error);
    boost::smatch match;
    // A match anywhere in the name is enough, and only the expanded replacement is returned:
    // "^(\w+)\." with "$1" turns "Motor.Speed" into "Motor".
    if (!boost::regex_search(relative, match, *compiled.regex))
        return std::string();
    return match.format(std::string(definition.GetSubGroupRegexReplace().GetStringAt(0).GetView()),
                        boost::format_all);
}

void Place(VirtualTreeMap& map, const std::string& path, KivObject* object, std::string label) {
    std::shared_ptr<VirtualTreeNode>& item = VirtualTreeMap::GetOrCreateItem(map, path);
    if (item != nullptr)
        item->children.insert(TreeElement(object, std::move(label)));
}

} // namespace

VirtualTreeMap RebuildComponentTree(const ComponentTreeQuery& query) {
    ScopeTimer timer(RebuildTimerRecord());
    VirtualTreeMap map;
    ComponentFolderCache& cache = query.cache != nullptr ? *query.cache : ComponentFolderCache::Instance();
    if (query.loadState != WorkerProtocol::Loaded || query.mainFolder == nullptr) {
        // Without a usable model the stored folder pointers must not be kept for a later query.
        cache.Clear();
        // A loaded state without a main folder is shown as no model; any other state is passed
        // through as it is.
        MakePlaceholderTree(map, query.loadState == WorkerProtocol::Loaded ? WorkerProtocol::NoModel
                                                                           : query.loadState);
        return map;
    }
    // Static, so that the reference below can bind to it when the query brings no major groups.
    static const std::set<const KivRuntimeClass*> noGroups;
    const std::set<const KivRuntimeClass*>& majorGroups =
        query.majorGroups != nullptr ? *query.majorGroups : noGroups;
    // The members that folders put off are made only when one of them could be grouped.
    const bool madeSoFar = query.classes == nullptr || query.classes->empty() ||
                           !MembersPutOffMayBeGrouped(*query.classes, query.mode, majorGroups);
    const std::vector<KivFolder*>& folders = cache.GetFolders(*query.mainFolder, query.loadCount, madeSoFar);
    if (folders.empty() || query.classes == nullptr || query.classes->empty()) {
        MakePlaceholderTree(map, WorkerProtocol::Loaded);
        return map;
    }

    ComponentTable table(folders);
    // Needs the complete table, since a component's path looks up the components that enclose it.
    table.MakePaths(query.mainFolder);
    SubGroupExpressions expressions;

    for (KivFolder* folder : folders) {
        const KivRuntimeClass* folderClass = folder->GetDynamicRuntimeClass();
        if (!AcceptsComponentClass(folderClass, *query.classes, query.mode, majorGroups))
            continue;
        // Either the folder's name or its class name may match; a folder is dropped only when both
        // fail.
        if (query.freeText != nullptr && !query.freeText->Matches(folder->GetName().GetView()) &&
            (folderClass == nullptr || !query.freeText->Matches(folderClass->GetClassName())))
            continue;
        const Component* component = nullptr;
        // The search starts at the owner, so a component's own folder goes under the component
        // around it, not under itself. It stops before the main folder, and the first hit is the
        // nearest component.
        for (const KivFolder* above = folder->GetOwner(); above != nullptr && above != query.mainFolder;
             above = above->GetOwner())
            if ((component = table.Find(above)) != nullptr)
                break;
        if (component == nullptr) {
            // Folders outside any component go to the root item.
            Place(map, "", folder, std::string());
            continue;
        }
        const std::string relative = KivObject::GetCompleteName(folder, component->folder);
        std::string group;
        try {
            group = SubGroupOf(expressions.Get(*component->definition), *component->definition, relative);
        } catch (const boost::regex_error& error) {
            LogSystem::Instance().Log(
                "UI", "ERROR: " + component->path + " regex error encountered: " + error.what() + "\n",
                LogError);
            // A failed expression leaves the member visible, placed directly under its component.
            group.clear();
        }
        if (group.empty()) {
            // Directly under the component the label is the name relative to it.
            Place(map, component->path, folder, relative);
            continue;
        }
        // Component "/Pump" with sub-group "Motor" gives "/Pump/Motor"; the folder is also
        // recorded among that item's objects.
        const std::string path = component->path + "/" + group;
        Place(map, path, folder, std::string());
        const auto item = map.find(path);
        if (item != map.end() && item->second != nullptr)
            item->second->info.objects.push_back(folder);
    }
    // Runs after the placement because the items exist only then. It uses find, which creates
    // nothing, so a component without an item at its path does not gain one here.
    for (const Component& component : table.GetComponents()) {
        const auto item = map.find(component.path);
        if (item != map.end() && item->second != nullptr)
            item->second->info.objects.push_back(component.definition);
    }
    // Reached with an empty map when no folder passed the filters; the tree then shows a
    // placeholder instead of nothing.
    if (map.empty())
        MakePlaceholderTree(map, WorkerProtocol::Loaded);
    return map;
}
