#include "Kivlang/KivObjectWalk.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"

#include <unordered_set>

KivObjectWalk::KivObjectWalk(KivObject* start) : KivObjectWalk(start, nullptr) {}

KivObjectWalk::KivObjectWalk(KivObject* start, bool (*stopsAt)(const KivObject&)) : m_stopsAt(stopsAt) {
    if (start == nullptr)
        return;
    m_stack.push_back(start);
    if (m_stopsAt != nullptr && !m_stopsAt(*start))
        Advance();
}

void KivObjectWalk::Advance() {
    while (!m_stack.empty()) {
        KivObject* top = m_stack.back();
        m_stack.pop_back();
        if (top->IsFolder()) {
            const auto& members = static_cast<const KivFolder*>(top)->GetMembersMade();
            m_stack.insert(m_stack.end(), members.begin(), members.end());
        }
        if (m_stack.empty() || m_stopsAt == nullptr || m_stopsAt(*m_stack.back()))
            return;
    }
}

namespace {

// Every value sets the is-value flag when it is built, so the flag answers the class test.
bool IsAValue(const KivObject& object) {
    return object.IsValue();
}

} // namespace

KivValueWalk::KivValueWalk(KivObject* start) : KivObjectWalk(start, &IsAValue) {}

std::vector<KivObject*> CollectObjectsOfClass(KivObject* root, const KivRuntimeClass* runtimeClass) {
    std::vector<KivObject*> found;
    if (root == nullptr || runtimeClass == nullptr || !root->IsKindOfFolder())
        return found;
    std::unordered_set<const KivObject*> visited{root};
    std::vector<KivObject*> stack;
    const auto pushMembers = [&stack](const KivFolder& folder) {
        const KivMemberList& members = folder.GetMembersMade();
        stack.insert(stack.end(), members.rbegin(), members.rend());
    };
    pushMembers(static_cast<const KivFolder&>(*root));
    while (!stack.empty()) {
        KivObject* current = stack.back();
        stack.pop_back();
        if (current->IsReferenceFlagSet())
            current = current->GetLinkedTarget();
        if (current == nullptr)
            continue;
        // Only what is collected or entered can be met twice to any effect: the other leaves
        // (most of a model's values) pass without a look-up.
        const bool folder = current->IsKindOfFolder();
        const bool wanted = current->IsDerivedFrom(runtimeClass);
        if (!folder && !wanted)
            continue;
        if (!visited.insert(current).second)
            continue;
        if (wanted)
            found.push_back(current);
        if (folder)
            pushMembers(static_cast<const KivFolder&>(*current));
    }
    return found;
}
