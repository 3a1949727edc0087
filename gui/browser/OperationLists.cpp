#include "gui/browser/OperationLists.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/operations/KivOprSetUI.h"
#include "KivStd/operations/KivStudy.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRefObject.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace {

bool IsOperation(const KivObject* object) {
    const KivRuntimeClass* runtimeClass = object == nullptr ? nullptr : object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivOperation::GetRuntimeClass());
}

bool IsStudy(const KivObject* object) {
    const KivRuntimeClass* runtimeClass = object == nullptr ? nullptr : object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivStudy::GetRuntimeClass());
}

// An operation that takes part in the lists: its access state is Normal.
const KivOperation* ListableOperation(const KivObject* object) {
    if (!IsOperation(object) || object->GetMemberSpec().GetAccess() != AccessLevel::Normal)
        return nullptr;
    return static_cast<const KivOperation*>(object);
}

std::string_view PriorityOf(const KivOperation& operation) {
    return operation.GetSettings().GetDisplayPriority().GetFirstStateName().GetView();
}

bool SelectsOnLoad(const KivObject* object) {
    return IsOperation(object) && static_cast<const KivOperation*>(object)->GetSettings().IsSelectOnLoadOn();
}

const KivMemberList* MembersOf(const KivObject* object) {
    if (object == nullptr || !object->IsFolder())
        return nullptr;
    return &static_cast<const KivFolder*>(object)->GetMembers();
}

// The height of the folder tree below the object: a bound for the depths worth trying.
int FolderHeight(const KivObject* object) {
    const KivMemberList* members = MembersOf(object);
    int height = 0;
    if (members != nullptr)
        for (const KivObject* member : *members)
            if (member->IsFolder())
                height = std::max(height, FolderHeight(member) + 1);
    return height;
}

} // namespace

// --- Containment ------------------------------------------------------------------------------------

OperationContainment::OperationContainment()
    : m_containment({[](const KivObject* object) { return IsOperation(object); }, false,
                     [](const KivRuntimeClass& runtimeClass) {
                         return runtimeClass.IsDerivedFrom(KivOperation::GetRuntimeClass());
                     }}) {}

// --- Depths and revealing ---------------------------------------------------------------------------

KivObject* OperationTarget(KivObject* object) {
    if (object != nullptr && object->IsReference())
        return object->GetLinkedTarget();
    return object;
}

bool MatchesClasses(KivObject* object, const KivClassList& classes) {
    for (KivObject* candidate : {object, OperationTarget(object)}) {
        const KivRuntimeClass* runtimeClass =
            candidate == nullptr ? nullptr : candidate->GetDynamicRuntimeClass();
        if (runtimeClass == nullptr)
            continue;
        for (const KivRuntimeClass* wanted : classes)
            if (runtimeClass->IsDerivedFrom(wanted))
                return true;
    }
    return false;
}

int MinimalClassDepth(KivObject* object, const KivClassList& classes, int budget) {
    if (MatchesClasses(object, classes))
        return 0;
    const KivMemberList* members = MembersOf(object);
    if (budget == 0 || members == nullptr)
        return -1;
    int best = -1;
    for (KivObject* member : *members) {
        const int depth = MinimalClassDepth(member, classes, budget - 1);
        if (depth != -1 && (best == -1 || depth < best))
            best = depth;
        if (depth == 0)
            break;
    }
    return best == -1 ? -1 : best + 1;
}

void CollectRevealedObjects(KivObject* object, const KivClassList& classes, int budget, bool study,
                            std::vector<KivObject*>& out, bool madeOnly) {
    if (MatchesClasses(object, classes)) {
        const KivMemberList* members = MembersOf(object);
        out.push_back(study && members != nullptr && !members->empty() ? members->front() : object);
    }
    if (budget == 0)
        return;
    const KivMemberList* members = !madeOnly || !object->IsFolder()
                                       ? MembersOf(object)
                                       : &static_cast<const KivFolder*>(object)->GetMembersMade();
    if (members == nullptr)
        return;
    for (KivObject* member : *members)
        CollectRevealedObjects(member, classes, budget - 1, study, out, madeOnly);
}

// --- Collecting -------------------------------------------------------------------------------------

CollectedLevel CollectOperations(KivObject* object, int budget, bool study, bool lowPriority, bool beyond,
                                 std::vector<KivObject*>& out) {
    CollectedLevel level;
    if (object == nullptr)
        return level;
    if (const KivOperation* operation = ListableOperation(OperationTarget(object))) {
        const std::string_view priority = PriorityOf(*operation);
        bool listed = false;
        if (priority == "PriorityLow")
            lowPriority = true;
        else if (priority == "PriorityHigh")
            listed = true;
        else
            listed = !beyond && !lowPriority;
        if (listed) {
            out.push_back(object);
            level = {0, true};
        }
    }
    if (budget == 0 || (budget == 1 && study && !IsStudy(object)))
        beyond = true;
    if (const KivMemberList* members = MembersOf(object)) {
        for (KivObject* member : *members) {
            const CollectedLevel below =
                CollectOperations(member, budget - 1, study, lowPriority, beyond, out);
            if (below.found) {
                level.found = true;
                level.deepest = std::max(level.deepest, below.deepest + 1);
            }
        }
    }
    return level;
}

namespace {

void WalkForDefault(const KivObject* folder, KivObject*& chosen) {
    const KivMemberList* members = MembersOf(folder);
    if (members == nullptr)
        return;
    for (KivObject* member : *members) {
        if (ListableOperation(member) != nullptr && SelectsOnLoad(member))
            chosen = member;
        else if (member->IsReference() && SelectsOnLoad(member->GetLinkedTarget()))
            chosen = nullptr;
        WalkForDefault(member, chosen);
    }
}

} // namespace

KivObject* FindDefaultOperation(KivObject* root) {
    KivObject* chosen = nullptr;
    WalkForDefault(root, chosen);
    return chosen;
}

// --- The lists --------------------------------------------------------------------------------------

void OperationLists::Clear() {
    m_root = nullptr;
    m_initial.clear();
    m_current.clear();
    m_all.clear();
    m_default = nullptr;
    m_depth = 0;
    m_deepest = 0;
    m_studyMode = false;
}

namespace {

// An operation that some list shows, met in depth-first order, with what decides whether the
// initial list shows it.
struct SurveyedOperation {
    KivObject* object; // as listed: a reference stays the reference
    int depth;
    bool high;         // PriorityHigh: shown at any depth
    bool inLevelStudy; // its member of the root is a study
};

struct PendingReference {
    KivObject* reference;
    KivObject* target;
};

// What the lists need of the whole tree, found in one walk: the shallowest operation and study
// (MinimalClassDepth), the operations of the complete list (CollectOperations without a budget),
// the operation selected on load (FindDefaultOperation) and the height of the folder tree.
struct TreeSurvey {
    // Whether a class is an operation's or a study's, judged once per class: the walk meets
    // every object of the model, most of them values of a few classes.
    enum Kind : std::uint8_t { kOperation = 1, kStudy = 2, kReference = 4 };
    std::uint8_t KindOf(const KivObject* object) {
        // Most objects carry their class's stamp, read without a call, and a model has a few
        // dozen classes: a small table by the class's address answers most objects inline.
        const KivRuntimeClass* runtimeClass = object == nullptr ? nullptr : object->GetStampedRuntimeClass();
        if (runtimeClass != nullptr) {
            const RecentKind& known = recent[Slot(runtimeClass)];
            if (known.runtimeClass == runtimeClass)
                return known.kind;
        }
        return KindOfOther(object, runtimeClass);
    }
    // KindOf for an object without a stamp or of a class the table does not hold: the map.
    [[gnu::noinline]] std::uint8_t KindOfOther(const KivObject* object, const KivRuntimeClass* runtimeClass) {
        if (object == nullptr)
            return 0;
        if (runtimeClass == nullptr)
            runtimeClass = object->GetDynamicRuntimeClass();
        if (runtimeClass == nullptr)
            return 0;
        RecentKind& known = recent[Slot(runtimeClass)];
        if (known.runtimeClass == runtimeClass)
            return known.kind;
        auto [entry, added] = kinds.try_emplace(runtimeClass, std::uint8_t{0});
        if (added)
            entry->second =
                static_cast<std::uint8_t>((runtimeClass->IsDerivedFrom(operationClass) ? kOperation : 0) |
                                          (runtimeClass->IsDerivedFrom(studyClass) ? kStudy : 0) |
                                          (runtimeClass->IsDerivedFrom(referenceClass) ? kReference : 0));
        known = {runtimeClass, entry->second};
        return entry->second;
    }
    // The descriptors lie at regular distances in memory: the address is mixed before its bits
    // pick the slot.
    static std::size_t Slot(const KivRuntimeClass* runtimeClass) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(runtimeClass) * 0x9E3779B97F4A7C15ull) >>
                                        58);
    }
    // ListableOperation, the object's class judged through the kinds (`kind` is KindOf(object)).
    static const KivOperation* Listable(const KivObject* object, std::uint8_t kind) {
        if ((kind & kOperation) == 0 || object->GetMemberSpec().GetAccess() != AccessLevel::Normal)
            return nullptr;
        return static_cast<const KivOperation*>(object);
    }
    static bool SelectsOnLoad(const KivObject* object, std::uint8_t kind) {
        return (kind & kOperation) != 0 &&
               static_cast<const KivOperation*>(object)->GetSettings().IsSelectOnLoadOn();
    }

    const KivRuntimeClass* operationClass = KivOperation::GetRuntimeClass();
    const KivRuntimeClass* studyClass = KivStudy::GetRuntimeClass();
    const KivRuntimeClass* referenceClass = KivRefObject::GetRuntimeClass();
    std::unordered_map<const KivRuntimeClass*, std::uint8_t> kinds;
    struct RecentKind {
        const KivRuntimeClass* runtimeClass = nullptr;
        std::uint8_t kind = 0;
    };
    static constexpr std::size_t kRecentSlots = 64; // the 6 bits Slot keeps
    std::array<RecentKind, kRecentSlots> recent{};
    int operationDepth = -1;
    int studyDepth = -1;
    // The operations and studies, and the references to them, in depth-first order with their
    // depths and kinds: those the tree reveals are among them.
    struct Matched {
        KivObject* object;
        int depth;
        std::uint8_t kinds;
    };
    std::vector<Matched> matched;
    std::vector<SurveyedOperation> listed;
    // The references the walk met, with their targets, whose containment waits for the walk's end,
    // and whether one of them leads to a reference (which the language does not link).
    std::vector<PendingReference> pending;
    bool leadsToReference = false;
    KivObject* chosen = nullptr;
    // Whether the walk goes through the members made so far only (see MembersPutOffMaySurvey).
    bool madeOnly = false;
    // The containment whose answers the walk settles (none: the lists alone).
    OperationContainment* containment = nullptr;
};

// Whether what a making of members put off builds could add to the survey: every object it builds
// is a value or of a class of KivFolder::ClassesBuiltPutOff, and the walk finds nothing but
// operations, studies and what references lead to (the height of the folder tree only bounds how
// deep a longer list is looked for: nothing is listed below the deepest operation).
bool MembersPutOffMaySurvey() {
    for (const KivRuntimeClass* built : KivFolder::ClassesBuiltPutOff())
        if (built->IsDerivedFrom(KivOperation::GetRuntimeClass()) ||
            built->IsDerivedFrom(KivStudy::GetRuntimeClass()) ||
            built->IsDerivedFrom(KivRefObject::GetRuntimeClass()))
            return true;
    return false;
}

void KeepShallowest(int& shallowest, int depth) {
    if (shallowest == -1 || depth < shallowest)
        shallowest = depth;
}

// What the walk found below an object: the height of the folder tree (FolderHeight), and whether
// an operation is reached through the object's members and references as OperationContainment
// searches them (values not searched), as far as the references met so far tell: one whose
// target is not yet known to lead to an operation waits in TreeSurvey::pending.
struct Surveyed {
    int height = 0;
    bool contains = false;
};

// What the folders above pass down: below a low-priority operation; within a study that is a
// member of the root.
enum Inherited : std::uint8_t { kBelowLowPriority = 1, kInLevelStudy = 2 };

Surveyed Survey(KivObject* object, int depth, std::uint8_t inherited, TreeSurvey& survey) {
    OperationContainment* containment = survey.containment;
    bool lowPriority = (inherited & kBelowLowPriority) != 0;
    bool inLevelStudy = (inherited & kInLevelStudy) != 0;
    // The object's kind and its reference target's, each judged once (most objects of a model
    // are values that are neither).
    const std::uint8_t own = survey.KindOf(object);
    const bool reference = object->IsReference();
    KivObject* target = reference ? object->GetLinkedTarget() : object;
    const std::uint8_t targetKind = target == object ? own : survey.KindOf(target);
    const std::uint8_t matches = own | targetKind;
    if ((matches & TreeSurvey::kOperation) != 0)
        KeepShallowest(survey.operationDepth, depth);
    if ((matches & TreeSurvey::kStudy) != 0)
        KeepShallowest(survey.studyDepth, depth);
    if ((matches & (TreeSurvey::kOperation | TreeSurvey::kStudy)) != 0)
        survey.matched.push_back({object, depth, matches});
    if (const KivOperation* operation = TreeSurvey::Listable(target, targetKind)) {
        const std::string_view priority = PriorityOf(*operation);
        if (priority == "PriorityLow")
            lowPriority = true;
        else if (priority == "PriorityHigh")
            survey.listed.push_back({object, depth, true, inLevelStudy});
        else if (!lowPriority)
            survey.listed.push_back({object, depth, false, inLevelStudy});
    }
    // The root itself is never the operation selected on load.
    if (depth > 0) {
        if (TreeSurvey::Listable(object, own) != nullptr && TreeSurvey::SelectsOnLoad(object, own))
            survey.chosen = object;
        else if (reference && TreeSurvey::SelectsOnLoad(target, targetKind))
            survey.chosen = nullptr;
    }
    if (depth == 1)
        inLevelStudy = (own & TreeSurvey::kStudy) != 0;
    const auto passed =
        static_cast<std::uint8_t>((lowPriority ? kBelowLowPriority : 0) | (inLevelStudy ? kInLevelStudy : 0));
    Surveyed surveyed;
    surveyed.contains = (own & TreeSurvey::kOperation) != 0;
    const KivMemberList* members = !survey.madeOnly || !object->IsFolder()
                                       ? MembersOf(object)
                                       : &static_cast<const KivFolder*>(object)->GetMembersMade();
    // Whether a reference leads to an operation is told once the walk has been everywhere.
    if (!surveyed.contains && members == nullptr && reference && target != nullptr && containment != nullptr) {
        survey.pending.push_back({object, target});
        survey.leadsToReference = survey.leadsToReference || (targetKind & TreeSurvey::kReference) != 0;
    }
    if (members != nullptr) {
        for (KivObject* member : *members) {
            if (member->IsFolder()) {
                const Surveyed below = Survey(member, depth + 1, passed, survey);
                surveyed.height = std::max(surveyed.height, below.height + 1);
                if (below.contains && !member->IsValue())
                    surveyed.contains = true;
                continue;
            }
            // A member that is no folder and no reference (most are values) adds nothing to what
            // the walk finds: operations and studies are folders, and no value is a reference.
            if (member->IsValue() || !member->IsReference())
                continue;
            // Most references are of neither kind and lead to objects of neither: they only wait
            // for their containment, as the reference's own survey would leave them.
            KivObject* linked = member->GetLinkedTarget();
            const std::uint8_t linkedKind = survey.KindOf(linked);
            if (((survey.KindOf(member) | linkedKind) & (TreeSurvey::kOperation | TreeSurvey::kStudy)) == 0) {
                if (linked != nullptr && containment != nullptr) {
                    survey.pending.push_back({member, linked});
                    survey.leadsToReference = survey.leadsToReference || (linkedKind & TreeSurvey::kReference) != 0;
                }
                continue;
            }
            if (Survey(member, depth + 1, passed, survey).contains)
                surveyed.contains = true;
        }
    }
    if (containment != nullptr && surveyed.contains)
        containment->Keep(object, true);
    return surveyed;
}

// Keeps that the reference leads to an operation, and so do the folders that hold it, up to the
// root or to a value (the search passes through no value to its folder). The whole way up: a
// search outside the tree may have kept a folder on its path without the folders above it. True
// when it kept a folder that had no answer (or the reference, when `targets` says references may
// be targets): what another reference may lead to.
bool KeepLeading(KivObject* reference, const KivObject* root, bool targets, OperationContainment& containment) {
    bool added = containment.Keep(reference, true) && targets;
    for (KivObject* at = reference; at != root && !at->IsValue();) {
        at = at->GetOwner();
        if (at == nullptr)
            break;
        added = containment.Keep(at, true) || added;
    }
    return added;
}

// Keeps the references waiting in `pending` that lead to an operation, with the folders holding
// them, until no more do: the answers left unkept are then those of objects that hold none (a
// search from any of them reaches no operation, a cycle of references included). A reference
// whose target lies outside the tree is answered by the containment's own search.
void SettlePendingReferences(std::vector<PendingReference>& pending, bool leadsToReference, const KivObject* root,
                             OperationContainment& containment) {
    // A round over the references still waiting is needed again only when the last one kept
    // something that a reference may lead to.
    const auto keepLeadingUntilSettled = [&] {
        for (bool grew = true; grew && !pending.empty();) {
            grew = false;
            std::size_t left = 0;
            for (const PendingReference& waiting : pending) {
                if (containment.IsKeptContaining(waiting.target))
                    grew = KeepLeading(waiting.reference, root, leadsToReference, containment) || grew;
                else
                    pending[left++] = waiting;
            }
            pending.resize(left);
        }
    };
    keepLeadingUntilSettled();
    bool outside = false;
    for (const PendingReference& waiting : pending) {
        bool below = false;
        for (const KivObject* at = waiting.target; at != nullptr && !below; at = at->GetOwner())
            below = at == root;
        if (!below && containment.ContainsOperation(waiting.target)) {
            KeepLeading(waiting.reference, root, leadsToReference, containment);
            outside = true;
        }
    }
    if (outside)
        keepLeadingUntilSettled();
    pending.clear();
}

} // namespace

void OperationLists::Build(KivObject* root, std::vector<KivObject*>* revealed,
                           OperationContainment* containment) {
    Clear();
    m_root = root;
    if (root == nullptr)
        return;
    // One walk over the whole tree finds what the lists need, the objects to reveal included.
    TreeSurvey survey;
    // The members put off are made only when one of them could add to what is found, and those
    // made so far are read only while no making can change them.
    std::optional<KivFolder::MadeMembersReading> reading;
    if (root->IsFolder() && !MembersPutOffMaySurvey())
        reading.emplace(*static_cast<const KivFolder*>(root));
    survey.madeOnly = reading.has_value() && reading->Holds();
    survey.containment = containment;
    const int height = Survey(root, 0, 0, survey).height;
    int depth = survey.operationDepth;
    // What CollectRevealedObjects finds within the depth: the walk met every object that matches,
    // in the same order.
    std::vector<KivObject*> reveal;
    if (survey.studyDepth == 1) {
        for (const TreeSurvey::Matched& match : survey.matched) {
            if (match.depth > 1 || (match.kinds & TreeSurvey::kStudy) == 0)
                continue;
            const KivMemberList* members = MembersOf(match.object);
            reveal.push_back(members != nullptr && !members->empty() ? members->front() : match.object);
        }
        m_studyMode = true;
        depth = 2;
    } else if (depth != -1) {
        for (const TreeSurvey::Matched& match : survey.matched)
            if (match.depth <= depth && (match.kinds & TreeSurvey::kOperation) != 0)
                reveal.push_back(match.object);
    }
    reading.reset();
    // The references that lead to an operation through others or outside the tree, after the
    // walk's reading (a search outside the tree reads what it needs as it goes).
    if (containment != nullptr) {
        SettlePendingReferences(survey.pending, survey.leadsToReference, root, *containment);
        containment->SettleBelow(root);
    }
    if (revealed != nullptr)
        *revealed = std::move(reveal);
    m_depth = depth;
    // The initial list: what CollectOperations lists within the depth. Below the depth only the
    // high-priority operations are listed; in study mode the depth reaches the root's studies'
    // members and no further below the root's other members.
    for (const SurveyedOperation& operation : survey.listed) {
        m_all.push_back(operation.object);
        const bool withinDepth =
            m_studyMode ? operation.depth <= 1 || (operation.depth == 2 && operation.inLevelStudy)
                        : depth == -1 || operation.depth <= depth;
        if (operation.high || withinDepth)
            m_initial.push_back(operation.object);
    }
    m_current = m_initial;
    m_default = survey.chosen;
    if (m_default == nullptr && !m_initial.empty())
        m_default = m_initial.back();
    m_deepest = height + 1;
}

void OperationLists::CollectCurrent() {
    m_current.clear();
    CollectOperations(m_root, m_depth, false, false, false, m_current);
}

std::vector<KivObject*> OperationLists::ShowMore() {
    if (m_current.size() < m_all.size()) {
        const std::size_t before = m_current.size();
        // Deeper than the folder tree nothing more is listed; the bound keeps a list that cannot
        // grow from looping.
        while (m_current.size() <= before && m_depth <= m_deepest) {
            ++m_depth;
            CollectCurrent();
        }
    }
    return m_current;
}

std::vector<KivObject*> OperationLists::ShowLess() {
    if (m_current.size() > m_initial.size()) {
        const std::size_t before = m_current.size();
        while (m_current.size() >= before && m_depth > 0) {
            --m_depth;
            CollectCurrent();
        }
    }
    return m_current.size() < m_initial.size() ? m_initial : m_current;
}
