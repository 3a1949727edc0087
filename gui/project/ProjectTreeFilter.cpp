#include "gui/project/ProjectTreeFilter.h"

#include "KivStd/projects/KivProject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivValue.h"

#include <optional>

namespace {

bool IsA(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    const KivRuntimeClass* own = object == nullptr ? nullptr : object->GetDynamicRuntimeClass();
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

bool IsProjectItemClass(const KivRuntimeClass& own) {
    for (const KivRuntimeClass* runtimeClass :
         {KivProjectChart::GetRuntimeClass(), KivProjectOutputFolder::GetRuntimeClass(),
          KivProjectModelViewDefinition::GetRuntimeClass(), KivProjectModelViewFolder::GetRuntimeClass(),
          KivProjectTaskFolder::GetRuntimeClass(), KivProjectTaskLoadModel::GetRuntimeClass(),
          KivProjectTaskOperation::GetRuntimeClass(), KivProject::GetRuntimeClass(),
          KivProjectAutos::GetRuntimeClass(), KivProjectFiles::GetRuntimeClass()}) {
        if (own.IsDerivedFrom(runtimeClass))
            return true;
    }
    return false;
}

bool IsProjectItem(const KivObject* object) {
    const KivRuntimeClass* own = object == nullptr ? nullptr : object->GetDynamicRuntimeClass();
    return own != nullptr && IsProjectItemClass(*own);
}

// Whether what a making of members put off builds could show: every object it builds is a value
// or of a class KivFolder::ClassesBuiltPutOff lists, so none shows unless one of those classes is
// a project item or a reference (whose target may show), or the folder that puts the members off
// shows its values ("Files", "Autos").
bool MembersPutOffMayShow() {
    for (const KivRuntimeClass* built : KivFolder::ClassesBuiltPutOff())
        if (IsProjectItemClass(*built) || built->IsDerivedFrom(KivRefObject::GetRuntimeClass()))
            return true;
    return false;
}

} // namespace

bool ProjectTreeFilter::ShowsObject(KivObject* object, std::uint64_t generation) {
    if (!m_hasGeneration || generation != m_generation) {
        m_cache.clear();
        m_chain.clear();
        m_generation = generation;
        m_hasGeneration = true;
        m_putOffMayShow = MembersPutOffMayShow();
    }
    if (object == nullptr)
        return false;
    // The members put off are made only when one of them could show, and the members made so far
    // are read only while no making can change them.
    const KivFolder* folder = KivFolder::DynamicCast(object);
    if (folder == nullptr)
        folder = object->GetOwner();
    std::optional<KivFolder::MadeMembersReading> reading;
    if (folder != nullptr && !m_putOffMayShow)
        reading.emplace(*folder);
    const bool madeOnly = m_madeOnly;
    m_madeOnly = reading.has_value() && reading->Holds();
    const bool shows = Query(object).shows;
    m_madeOnly = madeOnly;
    return shows;
}

std::vector<KivObject*> ProjectTreeFilter::GetChildObjects(KivObject* object, std::uint64_t generation) {
    std::vector<KivObject*> children;
    if (object == nullptr || !IsA(object, KivFolder::GetRuntimeClass()))
        return children;
    const auto& folder = static_cast<const KivFolder&>(*object);
    for (std::size_t i = 0; i < folder.GetMemberCount(); ++i) {
        KivObject* member = folder.GetMember(i);
        if (ShowsObject(member, generation))
            children.push_back(member);
    }
    return children;
}

ProjectTreeFilter::Answer ProjectTreeFilter::Query(KivObject* object) {
    if (const auto found = m_cache.find(object); found != m_cache.end())
        return {found->second, true};
    // Reached again while it is examined: this way leads to nothing new.
    if (!m_chain.insert(object).second)
        return {false, false};
    const Answer answer = Examine(object);
    m_chain.erase(object);
    // A yes is always final; a no only when no chain was cut below, or when this object was the
    // one cut (the cycle closed here, so the whole of it has been seen).
    if (answer.shows || answer.final)
        m_cache[object] = answer.shows;
    return answer;
}

ProjectTreeFilter::Answer ProjectTreeFilter::Examine(KivObject* object) {
    if (IsProjectItem(object))
        return {true, true};
    if (IsA(object, KivFolder::GetRuntimeClass())) {
        const auto& folder = static_cast<const KivFolder&>(*object);
        const KivMemberList& members = !m_madeOnly || IsA(object, KivProjectAutos::GetRuntimeClass()) ||
                                               IsA(object, KivProjectFiles::GetRuntimeClass())
                                           ? folder.GetMembers()
                                           : folder.GetMembersMade();
        bool final = true;
        for (KivObject* member : members) {
            if (member == nullptr || member->IsValue())
                continue;
            const Answer answer = Query(member);
            if (answer.shows)
                return {true, true};
            final = final && answer.final;
        }
        return {false, final};
    }
    if (IsA(object, KivRefObject::GetRuntimeClass())) {
        auto* reference = static_cast<KivRefObject*>(object);
        KivObject* target = reference->GetTarget();
        if (target == nullptr || target == object)
            return {false, true};
        return Query(target);
    }
    const KivObject* owner = object->GetOwner();
    return {object->IsValue() && (IsA(owner, KivProjectAutos::GetRuntimeClass()) ||
                                  IsA(owner, KivProjectFiles::GetRuntimeClass())),
            true};
}
