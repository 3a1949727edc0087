#pragma once
// Whether a language object is one of the objects a tree looks for, or leads to one through its
// members and references. The operation and output-variable trees ask it for every member they
// might show.

#include "core/AFlatPointerMap.h"

#include <functional>
#include <optional>
#include <vector>

class KivObject;
class KivRuntimeClass;

// Each query guards against cycles with the objects on its own path only, so an object reached
// by a second path counts there as well; only answers that no cycle cut short are kept, so a
// later query from another place computes them afresh. The answers hold for one model: Clear
// them when a new load begins.
class ObjectContainment {
public:
    struct Rules {
        // The objects looked for.
        std::function<bool(const KivObject*)> sought;
        // Whether values among a folder's members are searched (they may be sought themselves).
        bool searchValues = true;
        // Where set, whether an object of the class may be sought: `sought` answers false for
        // every object of a class this answers false for. A search that no value takes part in
        // then leaves the members that folders put off unmade when none of them can be sought
        // or lead elsewhere (KivFolder::ClassesBuiltPutOff).
        std::function<bool(const KivRuntimeClass&)> soughtClass;
    };
    explicit ObjectContainment(Rules rules);

    // True when the object is sought, or is a folder with a member that leads to one, or is a
    // reference whose target does.
    bool Contains(KivObject* object);
    void Clear() {
        m_cache = AFlatPointerMap<KivObject, bool>();
        m_putOffMayLead.reset();
        m_settledRoot = nullptr;
    }
    // Keeps an answer found elsewhere (a walk over the whole model that settled it), which
    // Contains then gives without searching; an answer kept already stays. True when it was kept
    // now.
    bool Keep(const KivObject* object, bool answer) { return m_cache.TryEmplace(object, answer).second; }
    // A walk over the whole tree below `root` kept the answer of every object there that holds
    // what is sought: any other object below the root holds nothing (until Clear), without a
    // search. Objects elsewhere are searched as before.
    void SettleBelow(const KivObject* root) { m_settledRoot = root; }
    // The answer given without a search: kept, or settled below the root (SettleBelow); none
    // otherwise.
    std::optional<bool> GetKept(const KivObject* object) const {
        const bool* kept = m_cache.Find(object);
        if (kept != nullptr)
            return *kept;
        return m_settledRoot != nullptr && IsSettled(object) ? std::optional<bool>(false) : std::nullopt;
    }
    // Whether an answer is kept for the object, and it is true.
    bool IsKeptTrue(const KivObject* object) const {
        const bool* kept = m_cache.Find(object);
        return kept != nullptr && *kept;
    }
    // The number of kept answers (those settled below a root without one not counted).
    std::size_t GetCachedCount() const { return m_cache.Size(); }

private:
    // Whether the object lies below the root that SettleBelow gave (the root itself included; one
    // is given).
    bool IsSettled(const KivObject* object) const;
    bool Search(KivObject* object, std::vector<const KivObject*>& path, bool& cut);

    // Whether what a making of members put off builds may be sought or lead to what is.
    bool PutOffMayLead();

    Rules m_rules;
    // PutOffMayLead's answer, found at the first search since the answers were last cleared.
    std::optional<bool> m_putOffMayLead;
    // Whether the search under way reads the members made so far only.
    bool m_madeOnly = false;
    // One answer per object asked about: a tree asks about every folder of a large model.
    AFlatPointerMap<KivObject, bool> m_cache;
    // Below it, an object without a kept answer holds nothing sought (null: no such root).
    const KivObject* m_settledRoot = nullptr;
};
