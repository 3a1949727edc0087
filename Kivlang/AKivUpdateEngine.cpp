#include "Kivlang/AKivUpdateEngine.h"

#include <algorithm>

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback) {
    if (!callback)
        return;
    const bool known =
        std::any_of(m_entries.begin(), m_entries.end(),
                    [&](const std::unique_ptr<KivBoundCallback>& e) { return e->IsSame(*callback); });
    if (!known)
        m_entries.push_back(std::move(callback));
}

void AKivUpdateEngine::Run() const {
    for (const std::unique_ptr<KivBoundCallback>& entry : m_entries)
        entry->Invoke();
}
