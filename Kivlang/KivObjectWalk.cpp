#include "Kivlang/KivObjectWalk.h"

#include "Kivlang/KivFolder.h"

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
            const auto& members = static_cast<const KivFolder*>(top)->GetMembers();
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
