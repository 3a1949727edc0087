#include "gui/browser/ObjectContainment.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"

#include <algorithm>

ObjectContainment::ObjectContainment(Rules rules) : m_rules(std::move(rules)) {}

bool ObjectContainment::Contains(KivObject* object) {
    std::vector<const KivObject*> path;
    bool cut = false;
    return Search(object, path, cut);
}

bool ObjectContainment::Search(KivObject* object, std::vector<const KivObject*>& path, bool& cut) {
    if (object == nullptr)
        return false;
    if (const bool* found = m_cache.Find(object))
        return *found;
    if (std::find(path.begin(), path.end(), object) != path.end()) {
        cut = true; // a cycle: this path adds nothing, but the answer is not the object's own
        return false;
    }
    bool answer = false;
    bool cutBelow = false;
    path.push_back(object);
    if (m_rules.sought && m_rules.sought(object)) {
        answer = true;
    } else if (object->IsFolder()) {
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers()) {
            if (member == nullptr || (!m_rules.searchValues && member->IsValue()))
                continue;
            if (Search(member, path, cutBelow)) {
                answer = true;
                break;
            }
        }
    } else if (object->IsReference()) {
        answer = Search(object->GetLinkedTarget(), path, cutBelow);
    }
    path.pop_back();
    if (answer || !cutBelow)
        m_cache.TryEmplace(object, answer);
    cut = cut || (cutBelow && !answer);
    return answer;
}
