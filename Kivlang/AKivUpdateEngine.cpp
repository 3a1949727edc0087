#include "Kivlang/AKivUpdateEngine.h"

#include <algorithm>
#include <cstring>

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

void AKivUpdateEngine::SkipWhenStateIs(const std::uint64_t* current, const bool* enabled) {
    const bool on = current != nullptr && enabled != nullptr;
    m_currentStamp = on ? current : nullptr;
    m_skipEnabled = on ? enabled : nullptr;
}

void AKivUpdateEngine::Run() const {
    if (m_skipEnabled != nullptr && *m_skipEnabled) {
        RunSkippingCurrent();
        return;
    }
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

void AKivUpdateEngine::RunSkippingCurrent() const {
    // Most states are current: the run reads the stamps, which it asks for eight entries ahead,
    // and reaches an object only when its state turns out stale. Each pair is judged by the switch
    // and the current stamp as the operation itself would read them: only an operation can change
    // them, so they are read before the first pair and again after every call.
    constexpr std::size_t kAhead = 8;
    const std::size_t count = m_calls.size();
    const Lines* lines = m_lines.data();
    bool skip = *m_skipEnabled;
    std::uint64_t current = *m_currentStamp;
    const auto runPair = [&](std::size_t i) {
        const char* state = lines[i].state;
        if (state != nullptr && skip) {
            std::uint64_t stamp;
            std::memcpy(&stamp, state, sizeof(stamp));
            if (stamp == current)
                return;
        }
        const Call& call = m_calls[i];
        call.invoke(call.object, call.operation);
        skip = *m_skipEnabled;
        current = *m_currentStamp;
    };
    // The pairs with one kAhead entries on, then the last ones. (Asking for the line of a pair
    // without a state asks for address 0, which a prefetch passes by without a fault.)
    const std::size_t withAhead = count > kAhead ? count - kAhead : 0;
    std::size_t i = 0;
    for (; i < withAhead; ++i) {
        __builtin_prefetch(lines[i + kAhead].state);
        runPair(i);
    }
    for (; i < count; ++i)
        runPair(i);
}
