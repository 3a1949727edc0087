#include "gui/browser/ObjectContainment.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"

#include <algorithm>

ObjectContainment::ObjectContainment(Rules rules) : m_rules(std::move(rules)) {}

bool ObjectContainment::Contains(KivObject* object) {
    // A kept or settled answer needs no search, nor the reading of made members that one may take.
    if (const bool* found = m_cache.Find(object))
        return *found;
    if (m_settledRoot != nullptr && IsSettled(object))
        return false;
    std::vector<const KivObject*> path;
    bool cut = false;
    if (object == nullptr || m_madeOnly || !m_rules.soughtClass || m_rules.searchValues || PutOffMayLead())
        return Search(object, path, cut);
    // The members made so far are read only while no making can change them.
    const KivFolder* folder = object->IsFolder() ? static_cast<const KivFolder*>(object) : object->GetOwner();
    if (folder == nullptr)
        return Search(object, path, cut);
    const KivFolder::MadeMembersReading reading(*folder);
    m_madeOnly = reading.Holds();
    const bool found = Search(object, path, cut);
    m_madeOnly = false;
    return found;
}

bool ObjectContainment::IsSettled(const KivObject* object) const {
    for (const KivObject* at = object; at != nullptr; at = at->GetOwner())
        if (at == m_settledRoot)
            return true;
    return false;
}

bool ObjectContainment::PutOffMayLead() {
    if (!m_putOffMayLead) {
        m_putOffMayLead = false;
        for (const KivRuntimeClass* built : KivFolder::ClassesBuiltPutOff())
            if (m_rules.soughtClass(*built) || built->IsDerivedFrom(KivRefObject::GetRuntimeClass()))
                m_putOffMayLead = true;
    }
    return *m_putOffMayLead;
}

bool ObjectContainment::Search(KivObject* object, std::vector<const KivObject*>& path, bool& cut) {
    if (object == nullptr)
        return false;
    // (Settled answers are taken where a query starts: a search that enters the settled tree
    // from outside it is rare and finds the same answers.)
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
        const auto* folder = static_cast<const KivFolder*>(object);
        for (KivObject* member : m_madeOnly ? folder->GetMembersMade() : folder->GetMembers()) {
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
