#include "Kivlang/AKivUpdateEngine.h"

#include <algorithm>

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback, const void* state) {
    if (!callback)
        return;
    KivBoundCallback* bound = callback.get();
    Register(std::move(callback), state, Call{bound, &InvokeCallback, {}});
}

void AKivUpdateEngine::Register(std::unique_ptr<KivBoundCallback> callback, const void* state,
                                const Call& call) {
    const void* object = callback->GetBoundObject();
    const auto [first, last] = m_byObject.equal_range(object);
    const bool known = std::any_of(
        first, last, [&](const auto& entry) { return m_entries[entry.second]->IsSame(*callback); });
    if (known)
        return;
    m_byObject.emplace(object, m_entries.size());
    m_entries.push_back(std::move(callback));
    m_calls.push_back(call);
    m_lines.push_back({object, static_cast<const char*>(state)});
}

void AKivUpdateEngine::Run() const {
    // The objects lie far apart in a large model: the run asks early for the object (and the state
    // lines it was registered with) four entries on, so that the waits for them overlap with the
    // calls before.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = m_calls.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const Lines& lines = m_lines[i + kAhead];
            __builtin_prefetch(lines.object);
            if (lines.state != nullptr) {
                __builtin_prefetch(lines.state);
                __builtin_prefetch(lines.state + 64);
            }
        }
        const Call& call = m_calls[i];
        call.invoke(call.object, call.operation);
    }
}
