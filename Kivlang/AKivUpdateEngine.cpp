#include "Kivlang/AKivUpdateEngine.h"

#include <algorithm>

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback) {
    if (!callback)
        return;
    const void* object = callback->GetBoundObject();
    const auto [first, last] = m_byObject.equal_range(object);
    const bool known = std::any_of(
        first, last, [&](const auto& entry) { return m_entries[entry.second]->IsSame(*callback); });
    if (known)
        return;
    m_byObject.emplace(object, m_entries.size());
    m_entries.push_back(std::move(callback));
}

void AKivUpdateEngine::Run() const {
    for (const std::unique_ptr<KivBoundCallback>& entry : m_entries)
        entry->Invoke();
}
