#pragma once
// What the operation tree computes over a loaded model, without windows: whether an object is or
// holds an operation, the shallowest depth of a class, the operations a depth lists, the
// operation selected after a load, and the lists the operations toolbar offers (a short initial
// list, every operation, and a current list that Show More deepens and Show Less shortens).

#include "gui/browser/ObjectContainment.h"

#include <cstddef>
#include <optional>
#include <vector>

class KivObject;
class KivRuntimeClass;

using KivClassList = std::vector<const KivRuntimeClass*>;

// Whether an object is an operation or holds one, through folders and references (values are
// not searched), by the rules of ObjectContainment.
class OperationContainment {
public:
    OperationContainment();
    bool ContainsOperation(KivObject* object) { return m_containment.Contains(object); }
    void Clear() { m_containment.Clear(); }
    // An answer that a walk over the model settled (see OperationLists::Build).
    bool Keep(const KivObject* object, bool contains) { return m_containment.Keep(object, contains); }
    // Whether an answer is kept for the object, and it holds or leads to an operation.
    bool IsKeptContaining(const KivObject* object) const { return m_containment.IsKeptTrue(object); }
    // After such a walk: every object below the root without a kept answer holds no operation.
    void SettleBelow(const KivObject* root) { m_containment.SettleBelow(root); }
    // The answer given without a search (kept, or settled below a root); none otherwise.
    std::optional<bool> GetKept(const KivObject* object) const { return m_containment.GetKept(object); }
    // The number of kept answers (those settled below a root without one not counted).
    std::size_t GetKeptCount() const { return m_containment.GetCachedCount(); }

private:
    ObjectContainment m_containment;
};

// The object itself when it is no reference, else the reference's target (may be null).
KivObject* OperationTarget(KivObject* object);
// True when the object's class, or its reference target's, derives from one of the classes.
bool MatchesClasses(KivObject* object, const KivClassList& classes);
// 0 when the object (or its reference target) matches, else the fewest folder levels down to a
// member that matches, within `budget` levels (-1: no limit); -1 when there is none.
int MinimalClassDepth(KivObject* object, const KivClassList& classes, int budget);
// The objects whose name paths the tree reveals for the classes down to `budget` levels; with
// `study`, a matching folder's first member stands for it. With `madeOnly` the walk leaves the
// members that folders put off unmade, for classes that none of those can match (the caller reads
// the members made so far only while no making can change them, see KivFolder::MadeMembersReading).
void CollectRevealedObjects(KivObject* object, const KivClassList& classes, int budget, bool study,
                            std::vector<KivObject*>& out, bool madeOnly = false);

struct CollectedLevel {
    int deepest = -1; // the deepest level below the object with a listed operation
    bool found = false;
};
// Appends the operations listed within `budget` levels (-1: no limit) below the object, itself
// included: a PriorityHigh operation always, a PriorityLow never (nor, unless PriorityHigh,
// anything below it), others only within the budget (with `study`, a non-study's members at the
// last level are beyond it). Operations whose access is not Normal are never listed.
CollectedLevel CollectOperations(KivObject* object, int budget, bool study, bool lowPriority, bool beyond,
                                 std::vector<KivObject*>& out);
// The operation selected after a load: the last Normal operation with SelectOnLoad On in
// depth-first order, cleared by a later reference to such an operation; null when none.
KivObject* FindDefaultOperation(KivObject* root);

// The lists of a loaded model.
class OperationLists {
public:
    // A load begins: every list and the default are emptied, the depth is 0.
    void Clear();
    // A load ended: the lists and the default over the model root; the objects to reveal are
    // given in `revealed`. The same walk answers `containment` for every object below the root:
    // it keeps the answers of those that lead to an operation (through references too, on a
    // cycle of them as well) and settles the others as holding none (SettleBelow). Only what
    // lies outside the tree, where a reference leads, is searched.
    void Build(KivObject* root, std::vector<KivObject*>* revealed = nullptr,
               OperationContainment* containment = nullptr);

    const std::vector<KivObject*>& GetInitialOperations() const { return m_initial; }
    const std::vector<KivObject*>& GetCurrentOperations() const { return m_current; }
    const std::vector<KivObject*>& GetAllOperations() const { return m_all; }
    KivObject* GetDefaultOperation() const { return m_default; }
    int GetCurrentDepth() const { return m_depth; }
    bool IsStudyMode() const { return m_studyMode; }

    std::vector<KivObject*> ShowMore();
    std::vector<KivObject*> ShowLess();
    bool CanShowMore() const { return m_current.size() < m_all.size(); }
    bool CanShowLess() const { return m_initial.size() < m_current.size(); }

private:
    void CollectCurrent();

    KivObject* m_root = nullptr;
    std::vector<KivObject*> m_initial;
    std::vector<KivObject*> m_current;
    std::vector<KivObject*> m_all;
    KivObject* m_default = nullptr;
    int m_depth = 0;
    int m_deepest = 0;
    bool m_studyMode = false;
};
