#include "Kivlang/KivObjectWalk.h"

#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/AFlatPointerSet.h"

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
    AFlatPointerSet<KivObject> visited;
    visited.Insert(root);
    // Bit 0: a folder; bit 1: of the class collected. Asked of every object met, by stamped class.
    KivClassTests tests{KivFolder::GetRuntimeClass(), runtimeClass};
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
        bool folder = false;
        bool wanted = false;
        if (const KivRuntimeClass* stamped = current->GetStampedRuntimeClass()) {
            const std::uint32_t bits = tests.Of(stamped);
            folder = (bits & 1u) != 0;
            wanted = (bits & 2u) != 0;
        } else {
            folder = current->IsKindOfFolder();
            wanted = current->IsDerivedFrom(runtimeClass);
        }
        if (!folder && !wanted)
            continue;
        if (!visited.Insert(current))
            continue;
        if (wanted)
            found.push_back(current);
        if (folder)
            pushMembers(static_cast<const KivFolder&>(*current));
    }
    return found;
}
