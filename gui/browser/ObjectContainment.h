#pragma once
// Whether a language object is one of the objects a tree looks for, or leads to one through its
// members and references. The operation and output-variable trees ask it for every member they
// might show.

#include "core/AFlatPointerMap.h"

#include <functional>
#include <vector>

class KivObject;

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
    };
    explicit ObjectContainment(Rules rules);

    // True when the object is sought, or is a folder with a member that leads to one, or is a
    // reference whose target does.
    bool Contains(KivObject* object);
    void Clear() { m_cache = AFlatPointerMap<KivObject, bool>(); }
    // Keeps an answer found elsewhere (a walk over the whole model that settled it), which
    // Contains then gives without searching; an answer kept already stays.
    void Keep(const KivObject* object, bool answer) { m_cache.TryEmplace(object, answer); }
    // The number of kept answers.
    std::size_t GetCachedCount() const { return m_cache.Size(); }

private:
    bool Search(KivObject* object, std::vector<const KivObject*>& path, bool& cut);

    Rules m_rules;
    // One answer per object asked about: a tree asks about every folder of a large model.
    AFlatPointerMap<KivObject, bool> m_cache;
};
