#pragma once
// The grouping that the component trees show: the folders of the loaded model whose classes the
// tree is set to, each placed under the component it belongs to. A folder becomes a component by
// holding a KivComponentDefinition; the definition names the component (NameCast, else the
// folder's name), nests it under an enclosing component or not (IsBranch), and splits its members
// into sub-groups by a Perl expression over their names relative to the component
// (SubGroupRegexSearch, whose match SubGroupRegexReplace turns into the sub-group's path).
//
// The rebuild is a function of the model, the class set, the filter mode and the optional
// free-text filter; it makes no window and is the whole work of a tree's refill. The walk over
// the model's folders is made once per model load and shared by every component tree.
// User-interface thread only.

#include "gui/browser/TreeElement.h"

#include "Kivlang/ALibraryRegistry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class KivFolder;
class KivObject;
class KivRuntimeClass;

// The classes a component tree shows, ordered by class name (the order of the filter menu's
// entries).
using ComponentClassSet = ALibraryRegistry::ClassSet;

// The filter modes: how far up the class tree of a folder a selected class may stand.
inline constexpr int ComponentModeExactlyTheSame = 0;
inline constexpr int ComponentModeSameMajorGroup = 1;
inline constexpr int ComponentModeAllSubClasses = 2;
// Their names in the filter menu: ClassFilterModes (gui/kit/FixedTexts.h).

// The text with a backslash before each character that a regular expression reads as a pattern
// (. ^ $ | ( ) [ ] { } * + ? and the backslash itself).
std::string EscapeRegexText(std::string_view text);

// The free-text filter of a component tree: the typed text, matched anywhere in a name, case
// ignored, every character standing for itself. Compiled once when made.
class ComponentFreeText {
public:
    explicit ComponentFreeText(std::string_view typed);
    ~ComponentFreeText();
    ComponentFreeText(const ComponentFreeText&) = delete;
    ComponentFreeText& operator=(const ComponentFreeText&) = delete;

    const std::string& GetText() const { return m_text; }
    // True when the name holds the text.
    bool Matches(std::string_view name) const;

private:
    struct Expression;
    std::string m_text;
    std::unique_ptr<Expression> m_expression;
};

// Every folder of the loaded model, the main folder first, in the order of a depth-first walk
// over the members (which the rebuild keeps: it is stable across rebuilds of one load, where an
// order by address would carry no meaning either). Refilled at the first rebuild after a new load
// began, emptied while no model is loaded. One cache for all component trees.
class ComponentFolderCache {
public:
    static ComponentFolderCache& Instance();

    // The folders of the model below `mainFolder`, walked anew when the count of loads begun
    // differs from the one of the last walk or when the list is empty. With `made` true the
    // folders made so far are enough (see WalkModelFolders); with false the list holds every
    // folder, and a list of those made so far is walked again making the rest.
    const std::vector<KivFolder*>& GetFolders(KivFolder& mainFolder, std::int64_t loadCount,
                                              bool made = false);
    void Clear();
    // Forgets the list and the count of its load (Kivano's shut-down: the next start counts loads
    // anew).
    void Reset();
    // How many walks were made (the tests' and the benchmarks' measure).
    std::int64_t GetWalkCount() const { return m_walks; }
    std::int64_t GetLoadCount() const { return m_loadCount; }

private:
    std::vector<KivFolder*> m_folders;
    // Whether m_folders went through the members made so far only.
    bool m_madeOnly = false;
    std::int64_t m_loadCount = -1;
    std::int64_t m_walks = 0;
};

// The folders of the model below `mainFolder`, the main folder first, depth first. With `made`
// true only those made so far: the walk makes none of the members that folders put off, and what
// it leaves out is of the classes such members have (KivFolder::ClassesBuiltPutOff); the folders
// it lists stand in the order of the whole walk.
std::vector<KivFolder*> WalkModelFolders(KivFolder& mainFolder, bool made = false);

// Whether a folder that a making of members put off builds could take part in the grouping of
// the query's classes and mode: a folder the tree would list, or a component's definition.
bool MembersPutOffMayBeGrouped(const ComponentClassSet& classes, int mode,
                               const std::set<const KivRuntimeClass*>& majorGroups);

// What one rebuild reads.
struct ComponentTreeQuery {
    // The model's main folder; null when there is none.
    KivFolder* mainFolder = nullptr;
    // The model's load state (WorkerProtocol::ModelLoadState): anything but Loaded shows "Not
    // Loaded".
    int loadState = 0;
    // The count of model loads begun, which tells the folder cache that a new model is there.
    std::int64_t loadCount = 0;
    const ComponentClassSet* classes = nullptr;
    int mode = ComponentModeSameMajorGroup;
    // The free-text filter; null while there is none.
    const ComponentFreeText* freeText = nullptr;
    // The heads of the major class groups, which mode 1 does not cross.
    const std::set<const KivRuntimeClass*>* majorGroups = nullptr;
    // The shared folder cache; the process's when null.
    ComponentFolderCache* cache = nullptr;
};

// Whether the class walk of mode `mode` accepts an object of the class: hidden classes stand for
// their base, a selected class accepts, mode 0 looks no further, mode 1 stops at a major group
// that is not selected, mode 2 goes up to the root.
bool AcceptsComponentClass(const KivRuntimeClass* objectClass, const ComponentClassSet& classes, int mode,
                           const std::set<const KivRuntimeClass*>& majorGroups);

// The virtual tree of the component grouping: "/Not Loaded" without a loaded model, "/Empty" when
// no folder passes the filters. A sub-group expression that is malformed or fails is reported on
// "UI" ("ERROR: <component path> regex error encountered: <reason>") once for each folder it
// would have grouped, and those folders stand directly in their component.
VirtualTreeMap RebuildComponentTree(const ComponentTreeQuery& query);
