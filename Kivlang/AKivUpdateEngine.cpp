#include "Kivlang/AKivUpdateEngine.h"

#include <algorithm>

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback, const void* state) {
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
    m_lines.push_back({object, static_cast<const char*>(state)});
}

void AKivUpdateEngine::Run() const {
    // The callbacks and their objects lie far apart in a large model: the run asks early for the
    // callback eight entries on and for the object (and the state lines it was registered with)
    // four entries on, so that the waits for them overlap with the calls before.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = m_entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 2 * kAhead < count)
            __builtin_prefetch(m_entries[i + 2 * kAhead].get());
        if (i + kAhead < count) {
            const Lines& lines = m_lines[i + kAhead];
            __builtin_prefetch(lines.object);
            if (lines.state != nullptr) {
                __builtin_prefetch(lines.state);
                __builtin_prefetch(lines.state + 64);
            }
        }
        m_entries[i]->Invoke();
    }
}
